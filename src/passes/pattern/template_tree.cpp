#include "passes/pattern/template_tree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "passes/pattern/anti_unify.h"

namespace quorvel::passes::pattern {
namespace {

// The byte classes the constructor-name scan uses: one table look-up per byte.
bool is_ident_start(char c) {
  return (detail::kNameScanClass[static_cast<uint8_t>(c)] & 2) != 0;
}
bool is_ident_char(char c) {
  return (detail::kNameScanClass[static_cast<uint8_t>(c)] & 1) != 0;
}
bool is_quote(char c) {
  return detail::kNameScanClass[static_cast<uint8_t>(c)] == 4;
}

// Whether a name is one of the context markers Load, Store and Del: compared with constant
// lengths, so that no call is made per node.
bool is_marker_name(std::string_view name) {
  switch (name.size()) {
    case 3:
      return std::memcmp(name.data(), "Del", 3) == 0;
    case 4:
      return std::memcmp(name.data(), "Load", 4) == 0;
    case 5:
      return std::memcmp(name.data(), "Store", 5) == 0;
    default:
      return false;
  }
}

bool is_context_marker(const TemplateNode& v) {
  return v.is_node() && is_marker_name(v.text);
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

void CanonCursor::skip_quoted() {
  const size_t end = quoted_end(text_, pos_);
  pos_ = end == std::string_view::npos ? text_.size() : end;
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
      if (depth_ >= MAX_TREE_DEPTH) {
        const size_t start = pos_;
        skip_raw_value();
        return TemplateNode::leaf(std::string(text_.substr(start, pos_ - start)));
      }
      ++pos_;
      ++depth_;
      TemplateNode list = TemplateNode::list(read_list(']'));
      --depth_;
      return list;
    }
    if (is_ident_start(c)) {
      const size_t start = pos_;
      pos_ = detail::ident_end(text_.data(), text_.size(), pos_);
      const std::string_view ident = text_.substr(start, pos_ - start);
      if (pos_ < text_.size() && text_[pos_] == '=') {
        ++pos_;  // a field key: its value stands in its place
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '(') {
        if (depth_ >= MAX_TREE_DEPTH) {
          skip_raw_value();
          return TemplateNode::leaf(std::string(text_.substr(start, pos_ - start)));
        }
        ++pos_;
        ++depth_;
        std::vector<TemplateNode> children = read_items(')', true);
        while (more_children()) {
          std::vector<TemplateNode> more = read_items(')', true);
          std::move(more.begin(), more.end(), std::back_inserter(children));
        }
        --depth_;
        return TemplateNode::node(std::string(ident), std::move(children));
      }
      finish_ident_leaf();
      return TemplateNode::leaf(std::string(text_.substr(start, pos_ - start)));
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

void CanonCursor::skip_raw_value() {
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
      if (c == ')' && pos_ < text_.size() && text_[pos_] == '(') continue;
      break;
    }
  }
}

void CanonCursor::finish_ident_leaf() {
  if (pos_ >= text_.size()) return;
  const char c = text_[pos_];
  if (is_quote(c)) {
    skip_quoted();  // a prefixed literal such as b'xy' is one token, as in the source
    return;
  }
  // A bare word the identifier only begins, such as a qualified type name: one token.
  if (c == ' ' || c == ')' || c == ',' || c == ']' || c == '=' || c == '(' || c == '[') return;
  while (pos_ < text_.size()) {
    const char b = text_[pos_];
    if (b == ' ' || b == ')' || b == ',' || b == ']') break;
    ++pos_;
  }
}

bool CanonCursor::after_item(char close, size_t item_start) {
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

std::vector<TemplateNode> CanonReader::read_list(char close) {
  return read_items(close, false);
}

namespace {
// The items of the lists being read on this thread, innermost list last: each list's items are
// moved into a vector of their exact size when it closes, rather than grown into one.
thread_local std::vector<TemplateNode> read_stack;
}  // namespace

std::vector<TemplateNode> CanonReader::read_items(char close, bool drop_markers) {
  std::vector<TemplateNode>& stack = read_stack;
  const size_t base = stack.size();
  for (;;) {
    const ItemStart at = before_item(close);
    if (at == ItemStart::End) break;
    const size_t item_start = pos_;
    if (at == ItemStart::Absent) {
      stack.push_back(TemplateNode::absent());
    } else {
      stack.push_back(read_node());
      if (drop_markers && is_context_marker(stack.back())) stack.pop_back();
    }
    if (!after_item(close, item_start)) break;
  }
  std::vector<TemplateNode> items(std::make_move_iterator(stack.begin() + ptrdiff_t(base)),
                                  std::make_move_iterator(stack.end()));
  stack.resize(base);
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
class ShapeWriter : public CanonCursor {
 public:
  explicit ShapeWriter(std::string_view text, size_t pos) : CanonCursor(text, pos) {}

  std::vector<ItemShape> items(char close) {
    std::vector<ItemShape> out;
    for (;;) {
      const ItemStart at = before_item(close);
      if (at == ItemStart::End) break;
      const size_t item_start = pos_;
      ItemShape item;
      item.begin = pos_;
      if (at == ItemStart::Absent) {
        item.shape = "?";
      } else {
        write_node(&item.shape);
      }
      item.end = pos_;
      out.push_back(std::move(item));
      if (!after_item(close, item_start)) break;
    }
    return out;
  }

 protected:
  // The items of a list or a node's children up to `close`, comma-separated (after earlier
  // ones when `any`); with `drop_markers` a context marker leaves nothing. Whether any item was
  // written.
  bool write_items(std::string* out, char close, bool drop_markers, size_t* count = nullptr,
                   bool any = false) {
    for (;;) {
      const ItemStart at = before_item(close);
      if (at == ItemStart::End) break;
      const size_t item_start = pos_;
      if (count) ++*count;
      const size_t mark = out ? out->size() : 0;
      if (any && out) *out += ',';
      if (at == ItemStart::Absent) {
        if (out) *out += '?';
        any = true;
      } else if (write_node(out) && drop_markers) {
        if (out) out->resize(mark);
      } else {
        any = true;
      }
      if (!after_item(close, item_start)) break;
    }
    return any;
  }

  // Writes one value's shape, or only moves past it when `out` is null; true when it is a
  // context marker node.
  bool write_node(std::string* out) {
    auto put = [&](std::string_view piece) {
      if (out) *out += piece;
    };
    for (;;) {
      skip_spaces();
      if (at_end()) {
        put("?");
        return false;
      }
      const char c = text_[pos_];
      if (is_quote(c)) {
        skip_quoted();
        put("?");
        return false;
      }
      if (c == '[') {
        if (depth_ >= MAX_TREE_DEPTH) {
          skip_raw_value();
          put("?");
          return false;
        }
        ++pos_;
        ++depth_;
        put("[");
        if (spans_) {
          const size_t at = spans_->size();
          spans_->push_back({pos_, 0, 0});
          size_t count = 0;
          write_items(out, ']', false, &count);
          (*spans_)[at].count = count;
          (*spans_)[at].end = pos_;
        } else {
          write_items(out, ']', false);
        }
        put("]");
        --depth_;
        return false;
      }
      if (is_ident_start(c)) {
        const size_t start = pos_;
        pos_ = detail::ident_end(text_.data(), text_.size(), pos_);
        const std::string_view ident = text_.substr(start, pos_ - start);
        if (pos_ < text_.size() && text_[pos_] == '=') {
          ++pos_;
          continue;
        }
        if (pos_ < text_.size() && text_[pos_] == '(') {
          if (depth_ >= MAX_TREE_DEPTH) {
            skip_raw_value();
            put("?");
            return false;
          }
          ++pos_;
          ++depth_;
          put(strip_async(ident));
          put("(");
          const size_t open = out ? out->size() : 0;
          bool any = write_items(out, ')', true);
          while (more_children()) any = write_items(out, ')', true, nullptr, any);
          if (any) {
            put(")");
          } else if (out) {
            out->resize(open - 1);
          }
          --depth_;
          return is_marker_name(ident);
        }
        finish_ident_leaf();
        put("?");
        return false;
      }
      const size_t start = pos_;
      while (pos_ < text_.size()) {
        const char b = text_[pos_];
        if (b == ' ' || b == ')' || b == ',' || b == ']') break;
        ++pos_;
      }
      if (pos_ == start) ++pos_;
      put("?");
      return false;
    }
  }

  // A list walked through: where its items begin, how many there are, and where the walk
  // leaves it.
  struct ListSpan {
    size_t from;
    size_t count;
    size_t end;
  };

  size_t depth_ = 0;
  // While set, every list the walk goes through is recorded here, outer lists first.
  std::vector<ListSpan>* spans_ = nullptr;
};

// The positions of brackets and quotes (and, with `kCommas`, commas) in a text, in order, found
// sixteen bytes at a time: the regular notation's walks step from one to the next, and the
// bytes between them, most of a text, need no look of their own.
template <bool kCommas>
class BracketStops {
 public:
  BracketStops(const char* s, size_t n, size_t from)
      : s_(s), n_(n), block_(from), stops_(from < n ? stops_at(from) : 0) {}

  // The next stop; `n` or more when there is none.
  size_t next() {
    while (stops_ == 0) {
      block_ += 16;
      if (block_ >= n_) return n_;
      stops_ = stops_at(block_);
    }
    const size_t j = block_ + size_t(__builtin_ctz(stops_));
    stops_ &= stops_ - 1;
    return j;
  }

  // Continues from `p`, past the last stop given (a quoted stretch's stops are no stops).
  void resume_at(size_t p) {
    if (p < block_ + 16) {
      stops_ &= ~((uint32_t{1} << (p - block_)) - 1);
      return;
    }
    block_ = p;
    stops_ = p < n_ ? stops_at(p) : 0;
  }

 private:
  static bool is_stop(char c) {
    return c == '(' || c == '[' || c == ')' || c == ']' || c == '\'' || c == '"' ||
           (kCommas && c == ',');
  }
  uint32_t stops_at(size_t q) const {
#ifdef __SSE2__
    if (q + 16 <= n_) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + q));
      __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('(')),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8(')'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('[')),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8(']'))));
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
      if (kCommas) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(',')));
      return uint32_t(_mm_movemask_epi8(hit));
    }
#endif
    uint32_t bits = 0;
    for (size_t i = q; i < n_ && i < q + 16; ++i) {
      if (is_stop(s_[i])) bits |= uint32_t{1} << (i - q);
    }
    return bits;
  }

  const char* s_;
  size_t n_;
  size_t block_;  // the stops are those of the sixteen bytes from here on
  uint32_t stops_;
};

// Byte classes of the regular notation's bracket count.
enum : uint8_t { kPlainByte = 0, kOpen, kClose, kComma, kSpace, kQuote };
constexpr auto kRegularClass = [] {
  std::array<uint8_t, 256> t{};
  t[size_t('(')] = t[size_t('[')] = kOpen;
  t[size_t(')')] = t[size_t(']')] = kClose;
  t[size_t(',')] = kComma;
  t[size_t(' ')] = kSpace;
  t[size_t('"')] = t[size_t('\'')] = kQuote;
  return t;
}();

// In the regular notation, just past the value that starts at `p` (no space): a value ends at
// the closer that balances its first opener, or, holding none, before the comma, space or
// closer that follows it; the end of the text when it ends first.
size_t value_end_by_brackets(std::string_view text, size_t p) {
  const char* const s = text.data();
  const size_t n = text.size();
  // Up to the first opener the value may still end at a comma, space or closer.
  for (;;) {
    if (p >= n) return n;
    switch (kRegularClass[static_cast<uint8_t>(s[p])]) {
      case kPlainByte:
        ++p;
        continue;
      case kQuote: {
        const size_t end = quoted_end(text, p);
        p = end == std::string_view::npos ? n : end;
        continue;
      }
      case kOpen:
        ++p;
        break;
      default:  // a closer, comma or space ends a value that holds no opener
        return p;
    }
    break;
  }
  // Inside: only brackets and quotes count.
  size_t depth = 1;
  BracketStops<false> stops(s, n, p);
  for (;;) {
    const size_t j = stops.next();
    if (j >= n) return n;
    const char c = s[j];
    if (is_quote(c)) {
      const size_t end = quoted_end(text, j);
      if (end == std::string_view::npos) return n;
      stops.resume_at(end);
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (--depth == 0) {
      return j + 1;
    }
  }
}

// anti_unify_into against the tree CanonReader would read from the text, walking the text
// instead of building that tree: the template decides at each place what is to be known of the
// other tree, and values under a hole are only stepped over.
class TextUnifier : private ShapeWriter {
 public:
  TextUnifier(std::string_view text, size_t pos, bool regular, HoleWatch* watch = nullptr)
      : ShapeWriter(text, pos),
        regular_(regular),
        watch_(watch),
        borrowed_(!scratch().busy),
        spans_seen_(borrowed_ ? scratch().spans : own_.spans),
        open_(borrowed_ ? scratch().open : own_.open) {
    if (borrowed_) {
      scratch().busy = true;
      spans_seen_.clear();
      open_.clear();
    }
  }
  ~TextUnifier() {
    if (borrowed_) scratch().busy = false;
  }
  TextUnifier(const TextUnifier&) = delete;
  TextUnifier& operator=(const TextUnifier&) = delete;

  // Whether a watch stopped the walk.
  bool stopped() const { return stopped_; }

  void unify(TemplateNode& a) {
    if (stopped_) return;
    if (a.is_hole()) {
      skip();
      return;
    }
    for (;;) {
      skip_spaces();
      if (at_end()) {
        leaf(a, {});
        return;
      }
      const char c = text_[pos_];
      const size_t start = pos_;
      if (is_quote(c)) {
        skip_quoted();
        leaf(a, text_.substr(start, pos_ - start));
        return;
      }
      if (c == '[') {
        if (depth_ >= MAX_TREE_DEPTH) {
          skip_raw_value();
          leaf(a, text_.substr(start, pos_ - start));
          return;
        }
        list(a);
        return;
      }
      if (is_ident_start(c)) {
        pos_ = detail::ident_end(text_.data(), text_.size(), pos_);
        const std::string_view ident = text_.substr(start, pos_ - start);
        if (pos_ < text_.size() && text_[pos_] == '=') {
          ++pos_;
          continue;
        }
        if (pos_ < text_.size() && text_[pos_] == '(') {
          if (depth_ >= MAX_TREE_DEPTH) {
            skip_raw_value();
            leaf(a, text_.substr(start, pos_ - start));
            return;
          }
          node(a, ident);
          return;
        }
        finish_ident_leaf();
        leaf(a, text_.substr(start, pos_ - start));
        return;
      }
      while (pos_ < text_.size()) {
        const char b = text_[pos_];
        if (b == ' ' || b == ')' || b == ',' || b == ']') break;
        ++pos_;
      }
      if (pos_ == start) ++pos_;
      leaf(a, text_.substr(start, pos_ - start));
      return;
    }
  }

 private:
  void leaf(TemplateNode& a, std::string_view text) {
    if (!(a.is_leaf() && a.text == text)) {
      a = TemplateNode::hole();
      made_hole();
    }
  }

  // Tells the watch of a hole just made where `path_` stands.
  void made_hole() {
    if (watch_ != nullptr && !watch_->hole_made(path_)) stopped_ = true;
  }

  // Past the value at the position, as write_node(nullptr) moves.
  void skip() {
    if (!regular_ || at_end() || text_[pos_] == ' ') {
      write_node(nullptr);
      return;
    }
    pos_ = value_end_by_brackets(text_, pos_);
  }

  // In the regular notation, the list whose items begin at `from` and the lists inside it, in
  // text order, recorded as span_at records them.
  ListSpan regular_span_at(size_t from) {
    const char* const s = text_.data();
    const size_t n = text_.size();
    const size_t at = spans_seen_.size();
    std::vector<size_t>& open = open_;  // per open bracket: its record, or npos for a node
    open.clear();
    auto open_list = [&](size_t p) {
      open.push_back(spans_seen_.size());
      spans_seen_.push_back({p, p < n && s[p] != ']' ? size_t{1} : size_t{0}, n});
    };
    open_list(from);
    BracketStops<true> stops(s, n, from);
    while (!open.empty()) {
      const size_t p = stops.next();
      if (p >= n) break;
      const char c = s[p];
      switch (kRegularClass[static_cast<uint8_t>(c)]) {
        case kQuote: {
          const size_t end = quoted_end(text_, p);
          if (end == std::string_view::npos) {
            open.clear();
            continue;
          }
          stops.resume_at(end);
          continue;
        }
        case kOpen:
          if (c == '[') {
            open_list(p + 1);
          } else {
            open.push_back(std::string_view::npos);
          }
          continue;
        case kClose:
          if (open.back() != std::string_view::npos) spans_seen_[open.back()].end = p + 1;
          open.pop_back();
          continue;
        default:  // a comma
          if (open.back() != std::string_view::npos) ++spans_seen_[open.back()].count;
          continue;
      }
    }
    pos_ = from;
    next_span_ = at;
    return spans_seen_[at];
  }

  // At a list's "[": reads it as read_list does, pairing items when the lengths agree.
  void list(TemplateNode& a) {
    if (!a.is_list()) {
      a = TemplateNode::hole();
      made_hole();
      skip();
      return;
    }
    ++pos_;
    ++depth_;
    const size_t from = pos_;
    const ListSpan span = span_at(from);
    if (span.count == a.children.size()) {
      walk_items(']', &a.children, false);
    } else if (regular_) {
      align_regular_items(a.children, from, span);
      pos_ = span.end;
    } else {
      // Lists of other lengths are aligned on whole items: read them as trees.
      CanonReader reader(text_, from, depth_);
      TemplateNode b = TemplateNode::list(reader.read_list(']'));
      anti_unify_into(a, b);
      pos_ = span.end;
    }
    --depth_;
  }

  // What the alignment of two lists needs to know of an item: its kind, and a leaf's text or a
  // node's name.
  struct Head {
    TemplateNode::Kind kind;
    std::string_view text;
    size_t pos;  // where the item begins
  };

  // The head of the item at `p` in the regular notation, as read_node would read it.
  Head head_at(size_t p) const {
    const char* const s = text_.data();
    const size_t n = text_.size();
    auto quoted_to = [&](size_t q) {
      const size_t end = quoted_end(text_, q);
      return end == std::string_view::npos ? n : end;
    };
    const char c = s[p];
    if (is_quote(c)) return {TemplateNode::Kind::Leaf, text_.substr(p, quoted_to(p) - p), p};
    if (c == '[') return {TemplateNode::Kind::List, {}, p};
    size_t e = p;
    if (is_ident_start(c)) {
      e = detail::ident_end(s, n, e);
      if (e < n && s[e] == '(') return {TemplateNode::Kind::Node, text_.substr(p, e - p), p};
      if (e < n && is_quote(s[e])) e = quoted_to(e);
      return {TemplateNode::Kind::Leaf, text_.substr(p, e - p), p};
    }
    while (e < n && s[e] != ' ' && s[e] != ')' && s[e] != ',' && s[e] != ']') ++e;
    return {TemplateNode::Kind::Leaf, text_.substr(p, e - p), p};
  }

  // anti_unify's test of whether two items may be paired, against an item's head.
  static bool compatible(const TemplateNode& a, const Head& b) {
    if (a.is_hole()) return true;
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case TemplateNode::Kind::List:
        return true;
      case TemplateNode::Kind::Leaf:
        return a.text == b.text;
      case TemplateNode::Kind::Node:
        return equal_heads(a.text, b.text);
      case TemplateNode::Kind::Hole:
        return true;
    }
    return false;
  }

  // In the regular notation, the list of `span.count` items at `from` against the template's
  // items of another count: aligned as anti_unify aligns two lists, on the items' heads read
  // from the text, and each item paired with one of the template's unified by walking it.
  void align_regular_items(std::vector<TemplateNode>& a, size_t from, const ListSpan& span) {
    std::vector<Head> b;
    b.reserve(span.count);
    pos_ = from;
    for (size_t k = 0; k < span.count && !at_end(); ++k) {
      b.push_back(head_at(pos_));
      skip();
      if (pos_ < text_.size() && text_[pos_] == ',') pos_ += 2;  // past ", "
    }
    const size_t n = a.size();
    const size_t m = b.size();
    std::vector<TemplateNode> out;
    auto pair = [&](size_t i, size_t j) {
      out.push_back(std::move(a[i]));
      pos_ = b[j].pos;
      unify(out.back());
    };
    out.reserve(std::min(n, m) + 1);
    align_items(
        n, m, [&](size_t i, size_t j) { return compatible(a[i], b[j]); }, pair,
        [&] {
          out.push_back(TemplateNode::hole());
          made_hole();
        });
    a = std::move(out);
  }

  // The item count and end of the list whose items begin at `from` (the position, just past
  // the "[", where the walk stands). A list's count needs a walk through it; that walk records
  // the lists inside as well, so each byte is counted once however deep the lists nest. The
  // unifier meets lists in text order, so the records are searched from the last one found.
  ListSpan span_at(size_t from) {
    while (next_span_ < spans_seen_.size() && spans_seen_[next_span_].from < from) ++next_span_;
    if (next_span_ < spans_seen_.size() && spans_seen_[next_span_].from == from) {
      return spans_seen_[next_span_];
    }
    // Not inside a list walked yet: walk this one, recording it and its inner lists.
    if (regular_) return regular_span_at(from);
    const size_t at = spans_seen_.size();
    spans_seen_.push_back({from, 0, 0});
    spans_ = &spans_seen_;
    size_t count = 0;
    write_items(nullptr, ']', false, &count);
    spans_ = nullptr;
    spans_seen_[at].count = count;
    spans_seen_[at].end = pos_;
    pos_ = from;
    next_span_ = at;
    return spans_seen_[at];
  }

  // At a node's "(".
  void node(TemplateNode& a, std::string_view name) {
    if (!a.is_node() || !equal_heads(a.text, name)) {
      a = TemplateNode::hole();
      made_hole();
      if (regular_) {
        skip();  // from the "(": to the closer that balances it
        return;
      }
      ++pos_;
      ++depth_;
      write_items(nullptr, ')', true);
      while (more_children()) write_items(nullptr, ')', true);
      --depth_;
      return;
    }
    if (a.text != name) a.text = std::string(strip_async(a.text));
    ++pos_;
    ++depth_;
    if (watch_ != nullptr) path_.emplace_back(a.text, 0);
    size_t count = walk_items(')', &a.children, true);
    while (!stopped_ && more_children()) count = walk_items(')', &a.children, true, count);
    if (!stopped_ && count != a.children.size()) {
      // The children one node has beyond the other's: one hole stands for them.
      const size_t k = std::min(count, a.children.size());
      a.children.resize(k);
      a.children.push_back(TemplateNode::hole());
      if (watch_ != nullptr) path_.back().second = k;
      made_hole();
    }
    if (watch_ != nullptr) path_.pop_back();
    --depth_;
  }

  // Whether the value at the position reads as a context marker node, from its head alone
  // (past any keys, as read_node goes); the position stays.
  bool marker_ahead() const {
    size_t at = pos_;
    for (;;) {
      while (at < text_.size() && text_[at] == ' ') ++at;
      if (at >= text_.size() || !is_ident_start(text_[at])) return false;
      const size_t start = at;
      while (at < text_.size() && is_ident_char(text_[at])) ++at;
      if (at < text_.size() && text_[at] == '=') {
        ++at;
        continue;
      }
      if (at >= text_.size() || text_[at] != '(' || depth_ >= MAX_TREE_DEPTH) return false;
      return is_marker_name(text_.substr(start, at - start));
    }
  }

  // The list records and the open brackets of a walk: a thread's walks, one after another,
  // reuse one pair of buffers instead of growing their own from nothing each time.
  struct Scratch {
    std::vector<ListSpan> spans;
    std::vector<size_t> open;
    bool busy = false;
  };
  static Scratch& scratch() {
    thread_local Scratch buffers;
    return buffers;
  }

  size_t next_span_ = 0;
  bool regular_ = false;
  HoleWatch* watch_ = nullptr;
  bool stopped_ = false;
  // While watched: per node around the position, its name and the child being walked.
  std::vector<std::pair<std::string_view, size_t>> path_;
  bool borrowed_;                      // the thread's buffers are this walk's
  Scratch own_;                        // else its own
  std::vector<ListSpan>& spans_seen_;  // ascending `from`
  std::vector<size_t>& open_;

  // read_list's walk to `close`; the items (context markers left out with `drop_markers`) are
  // unified into `into` while it has them, else stepped over. Returns how many there were.
  // `count` items came before, in an earlier group of a node's children.
  size_t walk_items(char close, std::vector<TemplateNode>* into, bool drop_markers,
                    size_t count = 0) {
    for (;;) {
      const ItemStart at = before_item(close);
      if (at == ItemStart::End) break;
      const size_t item_start = pos_;
      if (at == ItemStart::Absent) {
        if (into != nullptr && count < into->size() && !(*into)[count].is_hole()) {
          if (watch_ != nullptr && drop_markers) path_.back().second = count;
          leaf((*into)[count], {});
          if (stopped_) return count;
        }
        ++count;
      } else if (drop_markers && marker_ahead()) {
        skip();
      } else {
        if (into != nullptr && count < into->size()) {
          if (watch_ != nullptr && drop_markers) path_.back().second = count;
          unify((*into)[count]);
          if (stopped_) return count;
        } else {
          skip();
        }
        ++count;
      }
      if (!after_item(close, item_start)) break;
    }
    return count;
  }
};

}  // namespace

std::vector<ItemShape> list_item_shapes(std::string_view text, size_t pos, char close) {
  return ShapeWriter(text, pos).items(close);
}

size_t regular_value_end(std::string_view text, size_t pos) {
  return value_end_by_brackets(text, std::min(pos, text.size()));
}

size_t regular_child_list_start(std::string_view text, size_t index) {
  constexpr size_t kNone = std::string_view::npos;
  const char* const s = text.data();
  const size_t n = text.size();
  if (n == 0 || !is_ident_start(s[0])) return kNone;
  size_t p = detail::ident_end(s, n, 0);
  if (p >= n || s[p] != '(') return kNone;
  ++p;
  for (size_t k = 0; k < index; ++k) {
    // A context marker is no child of the tree read.
    const std::string_view rest = text.substr(p);
    if (p >= n || s[p] == ' ' || rest.starts_with("Load(") || rest.starts_with("Store(") ||
        rest.starts_with("Del(")) {
      return kNone;
    }
    p = value_end_by_brackets(text, p);
    if (p + 1 >= n || s[p] != ',' || s[p + 1] != ' ') return kNone;
    p += 2;
  }
  if (p >= n || s[p] != '[') return kNone;
  return p + 1;
}

void anti_unify_into_text(TemplateNode& a, std::string_view text, size_t pos, bool regular) {
  TextUnifier(text, std::min(pos, text.size()), regular).unify(a);
}

bool anti_unify_into_text(TemplateNode& a, std::string_view text, size_t pos, bool regular,
                          HoleWatch& watch) {
  TextUnifier walk(text, std::min(pos, text.size()), regular, &watch);
  walk.unify(a);
  return !walk.stopped();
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
