#include "passes/pattern/template_tree.h"

namespace quorvel::passes::pattern {
namespace {

bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9');
}
bool is_quote(char c) {
  return c == '"' || c == '\'';
}

bool is_context_marker(const TemplateNode& v) {
  return v.is_node() && (v.text == "Load" || v.text == "Store" || v.text == "Del");
}

}  // namespace

TemplateNode TemplateNode::node(std::string name, std::vector<TemplateNode> children) {
  return TemplateNode{Kind::Node, std::move(name), std::move(children)};
}
TemplateNode TemplateNode::list(std::vector<TemplateNode> items) {
  return TemplateNode{Kind::List, {}, std::move(items)};
}
TemplateNode TemplateNode::leaf(std::string text) {
  return TemplateNode{Kind::Leaf, std::move(text), {}};
}
TemplateNode TemplateNode::hole() {
  return TemplateNode{};
}

void CanonReader::skip_spaces() {
  while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
}

void CanonReader::skip_quoted() {
  const char q = text_[pos_++];
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '\\') {
      pos_ = pos_ + 2 < text_.size() ? pos_ + 2 : text_.size();
    } else if (c == q) {
      ++pos_;
      return;
    } else {
      ++pos_;
    }
  }
}

TemplateNode CanonReader::read_node() {
  for (;;) {
    skip_spaces();
    if (at_end()) return TemplateNode::leaf("");
    const char c = text_[pos_];
    if (is_quote(c)) {
      const size_t start = pos_;
      skip_quoted();
      return TemplateNode::leaf(std::string(text_.substr(start, pos_ - start)));
    }
    if (c == '[') {
      if (depth_ >= MAX_TREE_DEPTH) return read_raw_value(pos_);
      ++pos_;
      ++depth_;
      TemplateNode list = TemplateNode::list(read_list(']'));
      --depth_;
      return list;
    }
    if (is_ident_start(c)) {
      const size_t start = pos_;
      while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
      std::string ident(text_.substr(start, pos_ - start));
      if (pos_ < text_.size() && text_[pos_] == '=') {
        ++pos_;  // a field key: its value stands in its place
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '(') {
        if (depth_ >= MAX_TREE_DEPTH) return read_raw_value(start);
        ++pos_;
        ++depth_;
        std::vector<TemplateNode> children = read_list(')');
        --depth_;
        std::erase_if(children, is_context_marker);
        return TemplateNode::node(std::move(ident), std::move(children));
      }
      if (pos_ < text_.size() && is_quote(text_[pos_])) {
        skip_quoted();  // a prefixed literal such as b'xy' is one token, as in the source
        return TemplateNode::leaf(std::string(text_.substr(start, pos_ - start)));
      }
      return TemplateNode::leaf(std::move(ident));
    }
    const size_t start = pos_;
    while (pos_ < text_.size()) {
      const char b = text_[pos_];
      if (b == ' ' || b == ')' || b == ',' || b == ']') break;
      ++pos_;
    }
    if (pos_ == start) ++pos_;  // a stray closer or comma is an item of its own
    return TemplateNode::leaf(std::string(text_.substr(start, pos_ - start)));
  }
}

TemplateNode CanonReader::read_raw_value(size_t start) {
  size_t depth = 0;
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (is_quote(c)) {
      skip_quoted();
      continue;
    }
    ++pos_;
    if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0 && --depth == 0) {
      break;
    }
  }
  return TemplateNode::leaf(std::string(text_.substr(start, pos_ - start)));
}

std::vector<TemplateNode> CanonReader::read_list(char close) {
  std::vector<TemplateNode> items;
  for (;;) {
    if (at_end()) break;
    skip_spaces();
    if (at_end()) break;
    if (text_[pos_] == close) {
      ++pos_;
      break;
    }
    const size_t item_start = pos_;
    items.push_back(read_node());
    if (at_end()) break;
    skip_spaces();
    if (at_end()) break;
    const char c = text_[pos_];
    if (c == ',') {
      ++pos_;
    } else if (c == close) {
      ++pos_;
      break;
    } else if (pos_ == item_start) {
      ++pos_;  // keep the loop moving on input no rule consumes
    }
  }
  return items;
}

void CanonReader::skip_value() {
  skip_spaces();
  size_t depth = 0;
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (is_quote(c)) {
      skip_quoted();
    } else if (c == '(' || c == '[') {
      ++depth;
      ++pos_;
    } else if (c == ')' || c == ']') {
      if (depth == 0) return;
      --depth;
      ++pos_;
    } else if (c == ',' && depth == 0) {
      ++pos_;
      return;
    } else {
      ++pos_;
    }
  }
}

namespace {

// CanonReader's walk, writing each value's shape rather than its tree: a leaf or a value cut
// at the depth limit as "?", a list as "[...]", a node as its name with the Async prefix off
// and, when it keeps any, its children in parentheses, context markers left out. Positions
// and depths move exactly as the reader's do.
class ShapeWriter {
 public:
  explicit ShapeWriter(std::string_view text, size_t pos) : text_(text), pos_(pos) {}

  std::vector<ItemShape> items(char close) {
    std::vector<ItemShape> out;
    for (;;) {
      if (at_end()) break;
      skip_spaces();
      if (at_end()) break;
      if (text_[pos_] == close) {
        ++pos_;
        break;
      }
      const size_t item_start = pos_;
      ItemShape item;
      item.begin = pos_;
      write_node(item.shape);
      item.end = pos_;
      out.push_back(std::move(item));
      if (!after_item(close, item_start)) break;
    }
    return out;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  void skip_spaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  // read_list's step over what follows an item; false when the list ends.
  bool after_item(char close, size_t item_start) {
    if (at_end()) return false;
    skip_spaces();
    if (at_end()) return false;
    const char c = text_[pos_];
    if (c == ',') {
      ++pos_;
    } else if (c == close) {
      ++pos_;
      return false;
    } else if (pos_ == item_start) {
      ++pos_;
    }
    return true;
  }

  void skip_quoted() {
    const char q = text_[pos_++];
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\\') {
        pos_ = pos_ + 2 < text_.size() ? pos_ + 2 : text_.size();
      } else if (c == q) {
        ++pos_;
        return;
      } else {
        ++pos_;
      }
    }
  }

  void skip_raw_value() {
    size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (is_quote(c)) {
        skip_quoted();
        continue;
      }
      ++pos_;
      if (c == '(' || c == '[') {
        ++depth;
      } else if ((c == ')' || c == ']') && depth > 0 && --depth == 0) {
        break;
      }
    }
  }

  // The items of a list or a node's children up to `close`, comma-separated; with
  // `drop_markers` a context marker leaves nothing. Whether any item was written.
  bool write_items(std::string& out, char close, bool drop_markers) {
    bool any = false;
    for (;;) {
      if (at_end()) break;
      skip_spaces();
      if (at_end()) break;
      if (text_[pos_] == close) {
        ++pos_;
        break;
      }
      const size_t item_start = pos_;
      const size_t mark = out.size();
      if (any) out += ',';
      if (write_node(out) && drop_markers) {
        out.resize(mark);
      } else {
        any = true;
      }
      if (!after_item(close, item_start)) break;
    }
    return any;
  }

  // Writes one value's shape; true when it is a context marker node.
  bool write_node(std::string& out) {
    for (;;) {
      skip_spaces();
      if (at_end()) {
        out += '?';
        return false;
      }
      const char c = text_[pos_];
      if (is_quote(c)) {
        skip_quoted();
        out += '?';
        return false;
      }
      if (c == '[') {
        if (depth_ >= MAX_TREE_DEPTH) {
          skip_raw_value();
          out += '?';
          return false;
        }
        ++pos_;
        ++depth_;
        out += '[';
        write_items(out, ']', false);
        out += ']';
        --depth_;
        return false;
      }
      if (is_ident_start(c)) {
        const size_t start = pos_;
        while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
        const std::string_view ident = text_.substr(start, pos_ - start);
        if (pos_ < text_.size() && text_[pos_] == '=') {
          ++pos_;
          continue;
        }
        if (pos_ < text_.size() && text_[pos_] == '(') {
          if (depth_ >= MAX_TREE_DEPTH) {
            skip_raw_value();
            out += '?';
            return false;
          }
          ++pos_;
          ++depth_;
          out += strip_async(ident);
          out += '(';
          const size_t open = out.size();
          if (write_items(out, ')', true)) {
            out += ')';
          } else {
            out.resize(open - 1);
          }
          --depth_;
          return ident == "Load" || ident == "Store" || ident == "Del";
        }
        if (pos_ < text_.size() && is_quote(text_[pos_])) skip_quoted();
        out += '?';
        return false;
      }
      const size_t start = pos_;
      while (pos_ < text_.size()) {
        const char b = text_[pos_];
        if (b == ' ' || b == ')' || b == ',' || b == ']') break;
        ++pos_;
      }
      if (pos_ == start) ++pos_;
      out += '?';
      return false;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t depth_ = 0;
};

}  // namespace

std::vector<ItemShape> list_item_shapes(std::string_view text, size_t pos, char close) {
  return ShapeWriter(text, pos).items(close);
}

std::vector<TemplateNode> clone_nodes(std::span<const TemplateNode> run) {
  return std::vector<TemplateNode>(run.begin(), run.end());
}

std::string_view strip_async(std::string_view name) {
  if (name.size() >= 5 && name.substr(0, 5) == "Async") return name.substr(5);
  return name;
}

std::vector<std::string_view> node_kind_names(std::string_view text) {
  std::vector<std::string_view> out;
  for_each_node_kind_name(text, [&](std::string_view name) {
    out.push_back(name);
    return true;
  });
  return out;
}

size_t count_node_kind_names(std::string_view text, size_t limit) {
  size_t count = 0;
  if (limit == 0) return 0;
  for_each_node_kind_name(text, [&](std::string_view) { return ++count < limit; });
  return count;
}

namespace {

void write_debug(const TemplateNode& v, std::string& out) {
  switch (v.kind) {
    case TemplateNode::Kind::Hole:
      out += '?';
      return;
    case TemplateNode::Kind::Leaf:
      out += v.text;
      return;
    case TemplateNode::Kind::List:
      out += '[';
      break;
    case TemplateNode::Kind::Node:
      out += v.text;
      out += '(';
      break;
  }
  for (size_t i = 0; i < v.children.size(); ++i) {
    if (i > 0) out += ", ";
    write_debug(v.children[i], out);
  }
  out += v.is_list() ? ']' : ')';
}

}  // namespace

std::string debug_text(const TemplateNode& v) {
  std::string out;
  write_debug(v, out);
  return out;
}

}  // namespace quorvel::passes::pattern
