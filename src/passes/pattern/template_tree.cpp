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

std::vector<TemplateNode> clone_nodes(std::span<const TemplateNode> run) {
  return std::vector<TemplateNode>(run.begin(), run.end());
}

std::string_view strip_async(std::string_view name) {
  if (name.size() >= 5 && name.substr(0, 5) == "Async") return name.substr(5);
  return name;
}

std::vector<std::string_view> node_kind_names(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (is_quote(c)) {
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == '\\') {
          i += 2;
        } else if (text[i] == c) {
          ++i;
          closed = true;
          break;
        } else {
          ++i;
        }
      }
      if (!closed) break;
    } else if (is_ident_start(c)) {
      const size_t start = i;
      while (i < n && is_ident_char(text[i])) ++i;
      if (i >= n) break;
      const std::string_view ident = text.substr(start, i - start);
      if (c >= 'A' && c <= 'Z' && text[i] == '(' && ident != "Load" && ident != "Store" &&
          ident != "Del") {
        out.push_back(ident);
      }
    } else {
      ++i;
    }
  }
  return out;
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
