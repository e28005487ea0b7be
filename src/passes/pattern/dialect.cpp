#include "passes/pattern/dialect.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

namespace quorvel::passes::pattern {
namespace {

struct RoleRow {
  std::string_view name;
  std::initializer_list<size_t> indexes;  // empty: every index
  ChildRole role;
};

ChildRole lookup_role(std::initializer_list<RoleRow> table, std::string_view name, size_t index) {
  for (const RoleRow& row : table) {
    if (row.name != name) continue;
    if (row.indexes.size() == 0) return row.role;
    for (size_t i : row.indexes) {
      if (i == index) return row.role;
    }
  }
  return ChildRole::Expr;
}

bool is_ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Skips spaces, then reads the leading label; true when it is one of `labels` followed by "(",
// leaving the reader just after the parenthesis.
bool enter_labelled(CanonReader& reader, std::initializer_list<std::string_view> labels) {
  reader.skip_spaces();
  const std::string_view text = reader.text();
  size_t i = reader.pos();
  const size_t start = i;
  while (i < text.size() && is_ident_char(text[i])) ++i;
  const std::string_view label = text.substr(start, i - start);
  bool known = false;
  for (std::string_view l : labels) known = known || l == label;
  if (!known || i >= text.size() || text[i] != '(') return false;
  reader.set_pos(i + 1);
  return true;
}

// The walk of list_item_shapes over a list as the positional Python dump writes it: items
// between ", ", no field keys, every quote closed, modest depth. On those texts it writes the
// same shapes in a tighter loop; on anything else it gives up, and the general walk reads the
// text.
class PlainShapes {
 public:
  PlainShapes(std::string_view text, size_t pos) : text_(text), pos_(pos) {}

  std::optional<std::vector<ItemShape>> items(char close) {
    // A shape is never longer than its text, and a walk that gives up writes at most one byte
    // for each open value beyond it: the buffer takes every shape with no check per byte.
    const size_t room = text_.size() - std::min(pos_, text_.size()) + kMaxDepth + 32;
    if (buffer_.size() < room) buffer_.resize(room);
    std::vector<ItemShape> out;
    for (;;) {
      skip_spaces();
      if (at_end()) return std::nullopt;
      if (text_[pos_] == close) {
        if (!out.empty()) return std::nullopt;  // after a comma: an absent item
        ++pos_;
        return out;
      }
      ItemShape item;
      item.begin = pos_;
      w_ = buffer_.data();
      value();
      item.end = pos_;
      if (!ok_) return std::nullopt;
      item.shape.assign(reinterpret_cast<const char*>(buffer_.data()), size_t(w_ - buffer_.data()));
      out.push_back(std::move(item));
      skip_spaces();
      if (at_end()) return std::nullopt;
      if (text_[pos_] == ',') {
        ++pos_;
      } else if (text_[pos_] == close) {
        ++pos_;
        return out;
      } else {
        return std::nullopt;
      }
    }
  }

 private:
  // Far below the depth at which the general walk cuts values.
  static constexpr size_t kMaxDepth = MAX_TREE_DEPTH / 2;

  bool at_end() const { return pos_ >= text_.size(); }
  void skip_spaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  // Stops the walk: every loop then finds the end of the text.
  void give_up() {
    ok_ = false;
    pos_ = text_.size();
  }

  void quoted() {
    const size_t end = quoted_end(text_, pos_);
    if (end == std::string_view::npos) return give_up();  // unclosed
    pos_ = end;
  }

  // One value's shape; true when it is a context marker node. The dumps write no space but the
  // one after each comma: a value that starts with one is left to the general walk.
  bool value() {
    if (at_end()) {
      give_up();
      return false;
    }
    const char c = text_[pos_];
    if (c == '\'' || c == '"') {
      quoted();
      *w_++ = u8'?';
      return false;
    }
    if (c == '[') {
      if (depth_ >= kMaxDepth) {
        give_up();
        return false;
      }
      ++pos_;
      ++depth_;
      *w_++ = u8'[';
      children(']', false);
      *w_++ = u8']';
      --depth_;
      return false;
    }
    if ((detail::kNameScanClass[uint8_t(c)] & 2) != 0) {
      const size_t start = pos_;
      const size_t n = text_.size();
      {
        size_t p = pos_;  // a local: the shape's bytes may alias the members
        p = detail::ident_end(text_.data(), n, p);
        pos_ = p;
      }
      if (pos_ == n) {
        *w_++ = u8'?';
        return false;
      }
      const char next = text_[pos_];
      if (next == '(') {
        if (depth_ >= kMaxDepth) {
          give_up();
          return false;
        }
        const char* name = text_.data() + start;
        size_t size = pos_ - start;
        const bool marker = (size == 4 && std::memcmp(name, "Load", 4) == 0) ||
                            (size == 5 && std::memcmp(name, "Store", 5) == 0) ||
                            (size == 3 && std::memcmp(name, "Del", 3) == 0);
        if (size >= 5 && std::memcmp(name, "Async", 5) == 0) {  // as strip_async
          name += 5;
          size -= 5;
        }
        if (size <= 16 && size_t(name - text_.data()) + 16 <= n) {
          std::memcpy(w_, name, 16);  // one fixed move; the bytes past the name are written over
        } else {
          std::memcpy(w_, name, size);
        }
        w_ += size;
        ++pos_;
        ++depth_;
        *w_++ = u8'(';
        if (children(')', true)) {
          *w_++ = u8')';
        } else {
          --w_;
        }
        --depth_;
        return marker;
      }
      if (next == '=') {
        give_up();  // a field key
        return false;
      }
      if (next == '\'' || next == '"') quoted();
      *w_++ = u8'?';
      return false;
    }
    if (c == ' ' || c == ',' || c == ')' || c == ']') {
      give_up();  // a space out of place, a stray closer or comma
      return false;
    }
    size_t p = pos_;
    while (p < text_.size()) {
      const char b = text_[p];
      if (b == ' ' || b == ')' || b == ',' || b == ']') break;
      ++p;
    }
    pos_ = p;
    *w_++ = u8'?';
    return false;
  }

  // The items up to `close`, each after ", "; with `drop_markers` a context marker leaves
  // nothing. Whether any item was written.
  bool children(char close, bool drop_markers) {
    const size_t n = text_.size();
    if (pos_ < n && text_[pos_] == close) {
      ++pos_;
      return false;
    }
    bool any = false;
    for (;;) {
      char8_t* const mark = w_;
      if (any) *w_++ = u8',';
      if (value() && drop_markers) {
        w_ = mark;
      } else {
        any = true;
      }
      if (pos_ >= n) {
        give_up();
        return any;
      }
      const char c = text_[pos_];
      if (c == ',' && pos_ + 1 < n && text_[pos_ + 1] == ' ') {
        pos_ += 2;
      } else if (c == close) {
        ++pos_;
        return any;
      } else {
        give_up();
        return any;
      }
    }
  }

  std::string_view text_;
  size_t pos_;
  size_t depth_ = 0;
  bool ok_ = true;
  // The shape is written as char8_t, which, unlike char, the compiler need not suspect of
  // aliasing the walk's own members: they stay in registers across the writes.
  char8_t* w_ = nullptr;
  static thread_local std::u8string buffer_;
};

thread_local std::u8string PlainShapes::buffer_;

}  // namespace

ChildRole PythonDialect::child_role(std::string_view node_name, size_t index) const {
  using enum ChildRole;
  const std::string_view name =
      node_name.size() > 4 && node_name.substr(0, 5) == "Async" ? node_name.substr(5) : node_name;
  return lookup_role({{"arg", {1}, Opaque},
                      {"AnnAssign", {1}, Opaque},
                      {"FunctionDef", {0, 4}, Opaque},
                      {"FunctionDef", {2}, Block},
                      {"If", {1, 2}, Block},
                      {"For", {2}, Block},
                      {"While", {1}, Block},
                      {"With", {1}, Block},
                      {"Try", {0, 1, 2, 3}, Block},
                      {"ExceptHandler", {2}, Block},
                      {"ClassDef", {3}, Block},
                      {"Module", {0}, Block},
                      {"keyword", {0}, Name},
                      {"Attribute", {1}, Name}},
                     name, index);
}

ChildRole RustDialect::child_role(std::string_view node_name, size_t index) const {
  using enum ChildRole;
  return lookup_role({{"Block", {}, Block},
                      {"Func", {0, 2, 3}, Opaque},
                      {"Param", {1}, Opaque},
                      {"PatType", {1}, Opaque},
                      {"FieldVal", {0}, Name},
                      {"PatField", {0}, Name},
                      {"Field", {1}, Name},
                      {"Method", {1}, Name}},
                     node_name, index);
}

ChildRole TypeScriptDialect::child_role(std::string_view node_name, size_t index) const {
  using enum ChildRole;
  return lookup_role(
      {{"Block", {}, Block},        {"If", {1, 2}, Block},        {"For", {3}, Block},
       {"ForIn", {2}, Block},       {"ForOf", {2}, Block},        {"ForAwaitOf", {2}, Block},
       {"While", {1}, Block},       {"DoWhile", {0}, Block},      {"With", {1}, Block},
       {"Label", {1}, Block},       {"Catch", {1}, Block},        {"Prop", {0}, Name},
       {"Method", {0}, Name},       {"ObjProp", {0}, Name},       {"BindProp", {0}, Name},
       {"TargetProp", {0}, Name},   {"Member", {1}, Name},        {"PrivateMember", {1}, Name},
       {"Func", {0, 3, 4}, Opaque}, {"Arrow", {2, 3, 4}, Opaque}, {"Decl", {0}, Opaque},
       {"TSAs", {1}, Opaque},       {"TSSat", {1}, Opaque},       {"TSAssert", {1}, Opaque}},
      node_name, index);
}

std::vector<TemplateNode> PythonDialect::function_body(std::string_view text) const {
  CanonReader reader(text);
  if (!enter_labelled(reader, {"FunctionDef", "AsyncFunctionDef"})) return {};
  reader.skip_value();  // name
  reader.skip_value();  // arguments
  reader.skip_spaces();
  if (reader.at_end() || text[reader.pos()] != '[') return {};
  reader.set_pos(reader.pos() + 1);
  return reader.read_list(']');
}

std::optional<std::vector<ItemShape>> PythonDialect::body_item_shapes(std::string_view text) const {
  // The walk of function_body up to its statement list; the reader stays at depth 0.
  CanonReader reader(text);
  if (!enter_labelled(reader, {"FunctionDef", "AsyncFunctionDef"})) return std::vector<ItemShape>{};
  reader.skip_value();  // name
  reader.skip_value();  // arguments
  reader.skip_spaces();
  if (reader.at_end() || text[reader.pos()] != '[') return std::vector<ItemShape>{};
  if (auto plain = PlainShapes(text, reader.pos() + 1).items(']')) return plain;
  return list_item_shapes(text, reader.pos() + 1, ']');
}

std::vector<TemplateNode> RustDialect::function_body(std::string_view text) const {
  CanonReader reader(text);
  if (!enter_labelled(reader, {"Func"})) return {};
  for (int i = 0; i < 4; ++i) reader.skip_value();  // name, parameters, return type, flags
  reader.skip_spaces();
  TemplateNode body = reader.read_node();
  if (!body.is_node_named("Block")) return {};
  return std::move(body.children);
}

std::vector<TemplateNode> TypeScriptDialect::function_body(std::string_view text) const {
  CanonReader reader(text);
  TemplateNode root = reader.read_node();
  const TemplateNode* v = &root;
  for (;;) {
    const auto& c = v->children;
    if (v->is_node_named("Var") && c.size() >= 2 && c[1].is_list() && !c[1].children.empty() &&
        c[1].children[0].is_node_named("Decl") && c[1].children[0].children.size() >= 2) {
      v = &c[1].children[0].children[1];
      continue;
    }
    if (v->is_node_named("Arrow") && c.size() >= 2 && c[1].is_node_named("Block")) {
      return c[1].children;
    }
    if (v->is_node_named("Func") && c.size() >= 3 && c[2].is_node_named("Block")) {
      return c[2].children;
    }
    return {};
  }
}

void PythonDialect::render_node(const TemplateNode& v, std::string& out,
                                RenderBudget& budget) const {
  render_py_node(v, out, budget);
}
void RustDialect::render_node(const TemplateNode& v, std::string& out, RenderBudget& budget) const {
  render_rs_node(v, out, budget);
}
uint64_t RustDialect::render_statements(const std::vector<TemplateNode>& stmts,
                                        std::string& out, RenderBudget& budget) const {
  return render_rs_statements(stmts, out, budget);
}
void TypeScriptDialect::render_node(const TemplateNode& v, std::string& out,
                                    RenderBudget& budget) const {
  render_ts_node(v, out, budget);
}

const PythonDialect& python_dialect() {
  static const PythonDialect d;
  return d;
}
const RustDialect& rust_dialect() {
  static const RustDialect d;
  return d;
}
const TypeScriptDialect& typescript_dialect() {
  static const TypeScriptDialect d;
  return d;
}

std::string_view strip_quotes(std::string_view text) {
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
      text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::string child_leaf_text(const TemplateNode* child) {
  if (child != nullptr && child->is_leaf()) return std::string(strip_quotes(child->text));
  return "?";
}

uint64_t PatternDialect::render_statements(const std::vector<TemplateNode>& stmts,
                                           std::string& out, RenderBudget& budget) const {
  const size_t start = out.size();
  for (size_t i = 0; i < stmts.size(); ++i) {
    if (i > 0) out += "; ";
    if (budget == 0) {
      out += ELLIPSIS;
      break;
    }
    render_node(stmts[i], out, budget);
  }
  return uint64_t(std::count(out.begin() + ptrdiff_t(start), out.end(), ';'));
}

}  // namespace quorvel::passes::pattern
