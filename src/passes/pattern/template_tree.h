// The generic tree the pattern pass compares, and the reader that builds it from a canonical text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quorvel::passes::pattern {

// A node with a name and children, a bracketed list, a leaf token kept as written, or a hole where
// generalised trees differ. `text` is a node's name or a leaf's text; `children` are a node's
// children or a list's items.
struct TemplateNode {
  enum class Kind : uint8_t { Node, List, Leaf, Hole };

  Kind kind = Kind::Hole;
  std::string text;
  std::vector<TemplateNode> children;

  static TemplateNode node(std::string name, std::vector<TemplateNode> children = {});
  static TemplateNode list(std::vector<TemplateNode> items = {});
  static TemplateNode leaf(std::string text);
  static TemplateNode hole();
  // A child or item written as nothing at all between its separators, as in "For(, , , x)":
  // a leaf with empty text, equal only to another absent value.
  static TemplateNode absent() { return leaf({}); }

  bool is_node() const { return kind == Kind::Node; }
  bool is_list() const { return kind == Kind::List; }
  bool is_leaf() const { return kind == Kind::Leaf; }
  bool is_hole() const { return kind == Kind::Hole; }
  bool is_node_named(std::string_view name) const { return is_node() && text == name; }
  bool is_absent() const { return is_leaf() && text.empty(); }

  friend bool operator==(const TemplateNode&, const TemplateNode&) = default;
};

// Nodes and lists nested deeper than this are kept as one leaf of their text as written, so that
// every recursive walk of a tree stays within a small, fixed stack depth.
inline constexpr size_t MAX_TREE_DEPTH = 2000;

namespace detail {

// The first position at or after `i` whose byte is `a` or `b`; `n` or more when there is none
// (exactly `i` when `i` is already past the end). Sixteen bytes at a time where the target has
// SSE2: the canonical texts are long and their quoted stretches (docstrings) longer still.
inline size_t find_either(const char* s, size_t n, size_t i, char a, char b) {
#ifdef __SSE2__
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const unsigned bits =
        unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
    if (bits != 0) return i + size_t(__builtin_ctz(bits));
    i += 16;
  }
#endif
  while (i < n && s[i] != a && s[i] != b) ++i;
  return i;
}

// The first position at or after `i` that holds "(" or a quote; as find_either.
inline size_t find_paren_or_quote(const char* s, size_t n, size_t i) {
#ifdef __SSE2__
  const __m128i paren = _mm_set1_epi8('(');
  const __m128i single = _mm_set1_epi8('\'');
  const __m128i dbl = _mm_set1_epi8('"');
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i hit = _mm_or_si128(
        _mm_cmpeq_epi8(v, paren), _mm_or_si128(_mm_cmpeq_epi8(v, single), _mm_cmpeq_epi8(v, dbl)));
    const unsigned bits = unsigned(_mm_movemask_epi8(hit));
    if (bits != 0) return i + size_t(__builtin_ctz(bits));
    i += 16;
  }
#endif
  while (i < n && s[i] != '(' && s[i] != '\'' && s[i] != '"') ++i;
  return i;
}

// The first position at or after `p` whose byte is no identifier byte (a letter, a digit or
// "_"); `n` when there is none.
inline size_t ident_end(const char* s, size_t n, size_t p) {
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  while (p + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    // x in [lo, lo + span] exactly when x - lo, saturated down by span, is 0.
    const __m128i letter = _mm_cmpeq_epi8(
        _mm_subs_epu8(_mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a')),
                      _mm_set1_epi8('z' - 'a')),
        zero);
    const __m128i digit = _mm_cmpeq_epi8(
        _mm_subs_epu8(_mm_sub_epi8(v, _mm_set1_epi8('0')), _mm_set1_epi8('9' - '0')), zero);
    const __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    const unsigned in =
        unsigned(_mm_movemask_epi8(_mm_or_si128(letter, _mm_or_si128(digit, under))));
    if (in != 0xFFFFu) return p + size_t(__builtin_ctz(~in));
    p += 16;
  }
#endif
  while (p < n) {
    const char c = s[p];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      break;
    ++p;
  }
  return p;
}

}  // namespace detail

// Just past the closing quote of the quoted text that opens at `pos`, a backslash escaping the
// byte after it; npos when the text ends first.
inline size_t quoted_end(std::string_view text, size_t pos) {
  const char q = text[pos++];
  for (;;) {
    pos = detail::find_either(text.data(), text.size(), pos, q, '\\');
    if (pos >= text.size()) return std::string_view::npos;
    if (text[pos] != '\\') return pos + 1;
    pos += 2;
  }
}

// A position in one canonical text and the lexical steps every walk of such a text shares.
class CanonCursor {
 public:
  CanonCursor(std::string_view text, size_t pos) : text_(text), pos_(pos) {}

  size_t pos() const { return pos_; }
  std::string_view text() const { return text_; }
  bool at_end() const { return pos_ >= text_.size(); }
  void skip_spaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

 protected:
  void skip_quoted();  // at an opening quote: moves past the closing one, or to the end
  // From a name or "[" at the depth limit: past the matching closer (and any further groups
  // of a node's children), or to the end.
  void skip_raw_value();
  // Just past an identifier that is no key and opens no node: past the rest of the leaf it
  // begins, a quoted literal it prefixes ("b'xy'") or the bare run it starts ("ns.Foo").
  void finish_ident_leaf();
  // Just past a node's closing parenthesis: whether a further group of its children follows
  // (as the type fallback "TS_Discriminant(17)()" writes it), consumed when it does.
  bool more_children() {
    if (pos_ >= text_.size() || text_[pos_] != '(') return false;
    ++pos_;
    return true;
  }

  // What the step of a list to its next item finds: the list's end (past `close`, or the end
  // of the text), an absent item (nothing before the next comma, or before `close` after a
  // comma; the position stays), or a value.
  enum class ItemStart : uint8_t { End, Absent, Value };
  ItemStart before_item(char close) {
    skip_spaces();
    if (at_end()) return ItemStart::End;
    const char c = text_[pos_];
    if (c == ',') return ItemStart::Absent;
    if (c != close) return ItemStart::Value;
    if (after_comma()) return ItemStart::Absent;  // the list's last item, written as nothing
    ++pos_;
    return ItemStart::End;
  }
  // The step of a list over what follows an item that began at `item_start`: past a comma, or
  // past `close` (false: the list has ended, as it has at the end of the text). A byte no rule
  // consumed is stepped over, so that the walk keeps moving.
  bool after_item(char close, size_t item_start);

  std::string_view text_;
  size_t pos_ = 0;

 private:
  // Whether the last byte before the position, spaces aside, is a comma.
  bool after_comma() const {
    size_t b = pos_;
    while (b > 0 && text_[b - 1] == ' ') --b;
    return b > 0 && text_[b - 1] == ',';
  }
};

// Reading state over one canonical text. Never fails: malformed or truncated text still reads as
// a tree, and reading at the end yields empty leaves.
class CanonReader : public CanonCursor {
 public:
  explicit CanonReader(std::string_view text) : CanonCursor(text, 0) {}
  // Reading on from `pos` as a reader would that has `depth` nodes and lists open there.
  CanonReader(std::string_view text, size_t pos, size_t depth)
      : CanonCursor(text, pos < text.size() ? pos : text.size()), depth_(depth) {}

  void set_pos(size_t pos) { pos_ = pos < text_.size() ? pos : text_.size(); }

  TemplateNode read_node();
  // The opening byte is already consumed; stops after `close` or at the end of the text.
  std::vector<TemplateNode> read_list(char close);
  // Moves over one value and the comma that ends it, stopping before an enclosing closer.
  void skip_value();

 private:
  // read_list's items; with `drop_markers` the context marker nodes among them left out.
  std::vector<TemplateNode> read_items(char close, bool drop_markers);

  size_t depth_ = 0;  // open nodes and lists around the position
};

// Where one item of a list stands in a canonical text, and its structure written as
// statement_shape writes it.
struct ItemShape {
  // Where a reader at depth 0 starts to read the item, and where it stops; an absent item
  // (begin == end) is read by no reader, its tree is TemplateNode::absent().
  size_t begin = 0;
  size_t end = 0;
  std::string shape;
  // XXH3 of `shape` where the walk that wrote it gave it, while the shape was in cache; 0 where
  // it did not, and then made by whoever needs it.
  uint64_t hash = 0;
};

// The items of the list whose opening byte ends just before `pos`, as a CanonReader at depth 0
// would read them with read_list(close), without building their trees: a reader at depth 0 set
// to an item's `begin` reads that item's tree with read_node.
std::vector<ItemShape> list_item_shapes(std::string_view text, size_t pos, char close);

// anti_unify_into(a, b) for the tree b that a reader at depth 0 set to `pos` reads with
// read_node, without building b. With `regular`, the text is one value in the regular notation
// of python_positional_dump and `pos` the start of a value in it: values and lists are then
// stepped over by counting brackets.
void anti_unify_into_text(TemplateNode& a, std::string_view text, size_t pos = 0,
                          bool regular = false);

// Told of each hole the walk below makes, with the nodes around it, outermost first: each
// one's name and the child the walk is in.
class HoleWatch {
 public:
  virtual ~HoleWatch() = default;
  // False stops the walk.
  virtual bool hole_made(std::span<const std::pair<std::string_view, size_t>> path) = 0;
};

// The same walk, telling `watch` of each hole it makes; false when the watch stopped it, and
// `a` is then left part way.
bool anti_unify_into_text(TemplateNode& a, std::string_view text, size_t pos, bool regular,
                          HoleWatch& watch);

// In the regular notation of python_positional_dump, just past the value that starts at `pos`
// (a value ends at the closer that balances its first opener, or, holding none, before the
// comma, space or closer after it); the items of a list follow one another apart by ", ".
size_t regular_value_end(std::string_view text, size_t pos);

// For a text in that notation holding one node, where the items of the list that is the
// node's child `index` begin: just past its "["; npos when that child is no list or the text
// is not of that form (a context marker among the children before it also counts as not of
// that form).
size_t regular_child_list_start(std::string_view text, size_t index);

std::vector<TemplateNode> clone_nodes(std::span<const TemplateNode> run);

// "Async" off the front of a name of at least 5 bytes that starts with it.
std::string_view strip_async(std::string_view name);

// Constructor names of a canonical text, as slices of it, in text order: capitalised identifiers
// directly followed by "(", outside quotes, except the context markers Load, Store and Del.
std::vector<std::string_view> node_kind_names(std::string_view text);
// How many there are, counting no further than `limit`.
size_t count_node_kind_names(std::string_view text, size_t limit);

namespace detail {
// Byte classes of the constructor-name scan: 1 an identifier byte, 2 one that may start an
// identifier, 4 a quote.
inline constexpr auto kNameScanClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[size_t(c)] = 3;
  for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = 3;
  t[size_t('_')] = 3;
  for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = 1;
  t[size_t('"')] = 4;
  t[size_t('\'')] = 4;
  return t;
}();
}  // namespace detail

// Calls `visit` with each constructor name in turn, while it returns true. Only "(" and quotes
// stop the scan: a name is the identifier that ends just before a "(", read back from there (an
// identifier never starts with a digit, so leading digits of the run belong to no name).
template <typename Visit>
void for_each_node_kind_name(std::string_view text, Visit&& visit) {
  const auto& cls = detail::kNameScanClass;
  const char* const s = text.data();
  const size_t n = text.size();
  size_t i = 0;
  // The stops of one block of sixteen bytes from `block` on, taken lowest first: stops are a
  // few bytes apart, so a block serves several.
  size_t block = 0;
  uint32_t stops = 0;
  size_t after = 0;  // just past the last stop handled: no quote or "(" from here to the next
  for (;;) {
    size_t j;
    if (stops != 0) {
      j = block + size_t(__builtin_ctz(stops));
      stops &= stops - 1;
    } else {
#ifdef __SSE2__
      if (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('(')),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
        block = i;
        stops = uint32_t(_mm_movemask_epi8(hit));
        if (stops == 0) i += 16;
        continue;
      }
#endif
      j = detail::find_paren_or_quote(s, n, i);
      if (j >= n) return;
    }
    if (s[j] != '(') {
      const size_t end = quoted_end(text, j);
      if (end == std::string_view::npos) return;  // never closed: nothing after it counts
      i = after = end;
      // Stops inside the quoted text are no stops.
      stops = i >= block + 16 ? 0 : stops & ~((uint32_t{1} << (i - block)) - 1);
      continue;
    }
    // The bytes from `after` on hold no quote and no "(": the run of identifier bytes before
    // the "(" stops there at the latest.
    size_t b = j;
    while (b > after && (cls[static_cast<uint8_t>(s[b - 1])] & 1) != 0) --b;
    while (b < j && (cls[static_cast<uint8_t>(s[b])] & 2) == 0) ++b;
    if (b < j && s[b] >= 'A' && s[b] <= 'Z') {
      const std::string_view ident(s + b, j - b);
      if (ident != "Load" && ident != "Store" && ident != "Del" && !visit(ident)) return;
    }
    i = after = j + 1;
  }
}

// Renders a tree back in the canonical notation; tests and diagnostics read it.
std::string debug_text(const TemplateNode& v);

}  // namespace quorvel::passes::pattern
