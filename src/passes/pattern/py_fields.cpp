#include "passes/pattern/py_fields.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "passes/pattern/template_tree.h"

namespace quorvel::passes::pattern {
namespace {

struct Field {
  std::string_view name;
  bool list;  // absent as [], else as None
};

struct NodeFields {
  std::string_view name;
  size_t count;
  std::array<Field, 7> fields;
};

// CPython 3.13's field lists (`_fields`). A count leaves out the trailing
// fields the front end never writes (a constant's kind, type comments), which would only make
// every tree longer.
constexpr NodeFields kNodes[] = {
    {"AnnAssign",
     4,
     {{{"target", false}, {"annotation", false}, {"value", false}, {"simple", false}}}},
    {"Assert", 2, {{{"test", false}, {"msg", false}}}},
    {"Assign", 2, {{{"targets", true}, {"value", false}, {"type_comment", false}}}},
    {"AsyncFor",
     4,
     {{{"target", false},
       {"iter", false},
       {"body", true},
       {"orelse", true},
       {"type_comment", false}}}},
    {"AsyncFunctionDef",
     7,
     {{{"name", false},
       {"args", false},
       {"body", true},
       {"decorator_list", true},
       {"returns", false},
       {"type_comment", false},
       {"type_params", true}}}},
    {"AsyncWith", 2, {{{"items", true}, {"body", true}, {"type_comment", false}}}},
    {"Attribute", 3, {{{"value", false}, {"attr", false}, {"ctx", false}}}},
    {"AugAssign", 3, {{{"target", false}, {"op", false}, {"value", false}}}},
    {"Await", 1, {{{"value", false}}}},
    {"BinOp", 3, {{{"left", false}, {"op", false}, {"right", false}}}},
    {"BoolOp", 2, {{{"op", false}, {"values", true}}}},
    {"Call", 3, {{{"func", false}, {"args", true}, {"keywords", true}}}},
    {"ClassDef",
     6,
     {{{"name", false},
       {"bases", true},
       {"keywords", true},
       {"body", true},
       {"decorator_list", true},
       {"type_params", true}}}},
    {"Compare", 3, {{{"left", false}, {"ops", true}, {"comparators", true}}}},
    {"Constant", 1, {{{"value", false}, {"kind", false}}}},
    {"Delete", 1, {{{"targets", true}}}},
    {"Dict", 2, {{{"keys", true}, {"values", true}}}},
    {"DictComp", 3, {{{"key", false}, {"value", false}, {"generators", true}}}},
    {"ExceptHandler", 3, {{{"type", false}, {"name", false}, {"body", true}}}},
    {"Expr", 1, {{{"value", false}}}},
    {"For",
     4,
     {{{"target", false},
       {"iter", false},
       {"body", true},
       {"orelse", true},
       {"type_comment", false}}}},
    {"FormattedValue", 3, {{{"value", false}, {"conversion", false}, {"format_spec", false}}}},
    {"FunctionDef",
     7,
     {{{"name", false},
       {"args", false},
       {"body", true},
       {"decorator_list", true},
       {"returns", false},
       {"type_comment", false},
       {"type_params", true}}}},
    {"GeneratorExp", 2, {{{"elt", false}, {"generators", true}}}},
    {"Global", 1, {{{"names", true}}}},
    {"If", 3, {{{"test", false}, {"body", true}, {"orelse", true}}}},
    {"IfExp", 3, {{{"test", false}, {"body", false}, {"orelse", false}}}},
    {"Import", 1, {{{"names", true}}}},
    {"ImportFrom", 3, {{{"module", false}, {"names", true}, {"level", false}}}},
    {"JoinedStr", 1, {{{"values", true}}}},
    {"Lambda", 2, {{{"args", false}, {"body", false}}}},
    {"List", 2, {{{"elts", true}, {"ctx", false}}}},
    {"ListComp", 2, {{{"elt", false}, {"generators", true}}}},
    {"Match", 2, {{{"subject", false}, {"cases", true}}}},
    {"MatchAs", 2, {{{"pattern", false}, {"name", false}}}},
    {"MatchClass",
     4,
     {{{"cls", false}, {"patterns", true}, {"kwd_attrs", true}, {"kwd_patterns", true}}}},
    {"MatchMapping", 3, {{{"keys", true}, {"patterns", true}, {"rest", false}}}},
    {"MatchOr", 1, {{{"patterns", true}}}},
    {"MatchSequence", 1, {{{"patterns", true}}}},
    {"MatchSingleton", 1, {{{"value", false}}}},
    {"MatchStar", 1, {{{"name", false}}}},
    {"MatchValue", 1, {{{"value", false}}}},
    {"Name", 2, {{{"id", false}, {"ctx", false}}}},
    {"NamedExpr", 2, {{{"target", false}, {"value", false}}}},
    {"Nonlocal", 1, {{{"names", true}}}},
    {"ParamSpec", 2, {{{"name", false}, {"default_value", false}}}},
    {"Raise", 2, {{{"exc", false}, {"cause", false}}}},
    {"Return", 1, {{{"value", false}}}},
    {"Set", 1, {{{"elts", true}}}},
    {"SetComp", 2, {{{"elt", false}, {"generators", true}}}},
    {"Slice", 3, {{{"lower", false}, {"upper", false}, {"step", false}}}},
    {"Starred", 2, {{{"value", false}, {"ctx", false}}}},
    {"Subscript", 3, {{{"value", false}, {"slice", false}, {"ctx", false}}}},
    {"Try", 4, {{{"body", true}, {"handlers", true}, {"orelse", true}, {"finalbody", true}}}},
    {"TryStar", 4, {{{"body", true}, {"handlers", true}, {"orelse", true}, {"finalbody", true}}}},
    {"Tuple", 2, {{{"elts", true}, {"ctx", false}}}},
    {"TypeAlias", 3, {{{"name", false}, {"type_params", true}, {"value", false}}}},
    {"TypeVar", 3, {{{"name", false}, {"bound", false}, {"default_value", false}}}},
    {"TypeVarTuple", 2, {{{"name", false}, {"default_value", false}}}},
    {"UnaryOp", 2, {{{"op", false}, {"operand", false}}}},
    {"While", 3, {{{"test", false}, {"body", true}, {"orelse", true}}}},
    {"With", 2, {{{"items", true}, {"body", true}, {"type_comment", false}}}},
    {"Yield", 1, {{{"value", false}}}},
    {"YieldFrom", 1, {{{"value", false}}}},
    {"alias", 2, {{{"name", false}, {"asname", false}}}},
    {"arg", 2, {{{"arg", false}, {"annotation", false}, {"type_comment", false}}}},
    {"arguments",
     7,
     {{{"posonlyargs", true},
       {"args", true},
       {"vararg", false},
       {"kwonlyargs", true},
       {"kw_defaults", true},
       {"kwarg", false},
       {"defaults", true}}}},
    {"comprehension",
     4,
     {{{"target", false}, {"iter", false}, {"ifs", true}, {"is_async", false}}}},
    {"keyword", 2, {{{"arg", false}, {"value", false}}}},
    {"match_case", 3, {{{"pattern", false}, {"guard", false}, {"body", true}}}},
    {"withitem", 2, {{{"context_expr", false}, {"optional_vars", false}}}},
};

// Looked up once per node of every dump: an open-addressed table over a few bytes of the name,
// with a miss (a context marker, an unknown class) as cheap as a hit.
constexpr size_t kFieldSlots = 512;

constexpr size_t field_slot(std::string_view name) {
  return (name.size() * 131 + uint8_t(name[0]) * 31 + uint8_t(name.back()) * 7 +
          uint8_t(name[name.size() / 2])) &
         (kFieldSlots - 1);
}

// Per slot, 1 + the class's place in kNodes; 0 for an empty slot.
constexpr std::array<uint8_t, kFieldSlots> kFieldSlotOf = [] {
  std::array<uint8_t, kFieldSlots> table{};
  for (size_t k = 0; k < std::size(kNodes); ++k) {
    size_t at = field_slot(kNodes[k].name);
    while (table[at] != 0) at = (at + 1) & (kFieldSlots - 1);
    table[at] = uint8_t(k + 1);
  }
  return table;
}();
static_assert(std::size(kNodes) < 255);

inline const NodeFields* node_fields(std::string_view name) {
  if (name.empty()) return nullptr;
  for (size_t at = field_slot(name); kFieldSlotOf[at] != 0; at = (at + 1) & (kFieldSlots - 1)) {
    const NodeFields& n = kNodes[kFieldSlotOf[at] - 1];
    if (n.name.size() == name.size() && std::memcmp(n.name.data(), name.data(), name.size()) == 0) {
      return &n;
    }
  }
  return nullptr;
}

// The same look-up for a name that stands at `start` in a text with sixteen bytes or more from
// there: the name's bytes, read as two words with the bytes past it cleared, and its length
// identify a class of at most sixteen bytes without comparing strings.
struct NameWords {
  uint64_t lo = 0, hi = 0;
  uint64_t size = 0;
};

constexpr uint64_t low_bytes(uint64_t w, size_t count) {
  return count >= 8 ? w : w & ((uint64_t{1} << (8 * count)) - 1);
}

constexpr size_t word_slot(const NameWords& w) {
  const uint64_t h = (w.lo * 0x9E3779B97F4A7C15ull) ^ (w.hi * 0xC2B2AE3D27D4EB4Full) ^ w.size;
  return size_t(h ^ (h >> 31)) & (kFieldSlots - 1);
}

constexpr NameWords words_of(std::string_view name) {
  NameWords w;
  w.size = name.size();
  for (size_t i = 0; i < name.size() && i < 16; ++i) {
    (i < 8 ? w.lo : w.hi) |= uint64_t(uint8_t(name[i])) << (8 * (i % 8));
  }
  return w;
}

// Constructor names the Python front end writes that have no fields of their own to place:
// statements without fields, operators and a few newer classes. With the classes above, they
// give each name a kind id.
constexpr std::string_view kOtherKinds[] = {
    "Pass",   "Break",    "Continue", "Add",    "Sub",           "Mult",       "MatMult",
    "Div",    "Mod",      "Pow",      "LShift", "RShift",        "BitOr",      "BitXor",
    "BitAnd", "FloorDiv", "Invert",   "Not",    "UAdd",          "USub",       "Eq",
    "NotEq",  "Lt",       "LtE",      "Gt",     "GtE",           "Is",         "IsNot",
    "In",     "NotIn",    "And",      "Or",     "Interpolation", "TemplateStr"};
// Context markers: known names that are no constructor names.
constexpr std::string_view kMarkers[] = {"Load", "Store", "Del"};

struct WordSlot {
  NameWords words;
  uint8_t node = 0;  // 1 + the class's place in kNodes; 0 for none
  uint8_t kind = 0;  // 1 + the name's kind id; 0 for a name that is no constructor name
  bool used = false;
};

struct NameTable {
  std::array<WordSlot, kFieldSlots> slots{};
  std::vector<std::string_view> kinds;  // kind id -> name
};

const NameTable kNameTable = [] {
  NameTable t;
  auto add = [&](std::string_view name, uint8_t node) {
    const NameWords w = words_of(name);
    size_t at = word_slot(w);
    while (t.slots[at].used) at = (at + 1) & (kFieldSlots - 1);
    uint8_t kind = 0;
    if (node != 0 ? name[0] >= 'A' && name[0] <= 'Z'
                  : name != "Load" && name != "Store" && name != "Del") {
      t.kinds.push_back(name);
      kind = uint8_t(t.kinds.size());
    }
    t.slots[at] = {w, node, kind, true};
  };
  for (size_t k = 0; k < std::size(kNodes); ++k) add(kNodes[k].name, uint8_t(k + 1));
  for (std::string_view name : kOtherKinds) add(name, 0);
  for (std::string_view name : kMarkers) add(name, 0);
  return t;
}();
static_assert(std::size(kNodes) + std::size(kOtherKinds) < 255);

// The slot of the name of `size` bytes at `start`; null for a name the table does not know.
inline const WordSlot* name_slot(std::string_view text, size_t start, size_t size) {
  if (size == 0 || size > 16) return nullptr;
  NameWords w;
  if (text.size() - start >= 16) {
    w.size = size;
    std::memcpy(&w.lo, text.data() + start, 8);
    std::memcpy(&w.hi, text.data() + start + 8, 8);
    w.lo = low_bytes(w.lo, size);
    w.hi = size > 8 ? low_bytes(w.hi, size - 8) : 0;
  } else {
    w = words_of(text.substr(start, size));
  }
  for (size_t at = word_slot(w); kNameTable.slots[at].used; at = (at + 1) & (kFieldSlots - 1)) {
    const WordSlot& slot = kNameTable.slots[at];
    if (slot.words.lo == w.lo && slot.words.hi == w.hi && slot.words.size == w.size) return &slot;
  }
  return nullptr;
}

// What a node of a class with `items` of its fields written gets for the rest: ", None" or
// ", []" for each (without the first ", " when it has none written), made once per class and
// count.
std::string_view absent_tail(const NodeFields* fields, size_t items) {
  static const std::vector<std::vector<std::string>> tails = [] {
    std::vector<std::vector<std::string>> all(std::size(kNodes));
    for (size_t c = 0; c < std::size(kNodes); ++c) {
      const NodeFields& n = kNodes[c];
      for (size_t from = 0; from <= n.count; ++from) {
        std::string tail;
        for (size_t k = from; k < n.count; ++k) {
          if (k > 0) tail += ", ";
          tail += n.fields[k].list ? "[]" : "None";
        }
        all[c].push_back(std::move(tail));
      }
    }
    return all;
  }();
  return tails[size_t(fields - kNodes)][items];
}

bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9');
}
bool is_quote(char c) {
  return c == '"' || c == '\'';
}

// One pass over the text by the grammar the canonical reader knows. Every value is copied; a
// node of a known class has its fields put in their places.
class Positioner {
 public:
  explicit Positioner(std::string_view text) : text_(text) {}

  // Whether the body shapes asked of `run` were found: the plain walk wrote the whole output
  // and met nothing out of the ordinary within the body.
  bool shapes_kept() const { return shapes_kept_; }

  // `plain`, when given, tells whether the whole output is one value of the regular notation
  // (see python_positional_dump).
  // `kinds`, when given, gets the kind ids of the output's constructor names where the output
  // is regular and every name known (else it is left empty).
  std::string run(bool plain_first = true, bool* plain_out = nullptr,
                  PackedShapes* shapes = nullptr, std::vector<uint8_t>* kinds = nullptr) {
    shapes_ = shapes;
    shapes_kept_ = true;
    item_buffer_.clear();
    shape_base_ = statement_shape_ = nullptr;
    kinds_ = kinds;
    kinds_known_ = true;
    kind_buffer_.clear();
    if (kinds_ != nullptr) kinds_->clear();
    keyed_ = false;
    items_.clear();
    if (shapes_ != nullptr) {
      shapes_->items.clear();
      shapes_->bytes.clear();
    }
    std::string out;
    out.reserve(text_.size() + text_.size() / 4);  // absent fields make the text a little longer
    regular_ = plain_first;
    if (!plain_first || !plain(out)) {
      regular_ = false;
      out.clear();
      pos_ = 0;
      depth_ = 0;
      items_.clear();
      value(out);
      shapes_kept_ = false;
    }
    if (pos_ != text_.size()) regular_ = shapes_kept_ = false;
    // The shapes lie one after another in the thread's buffer: copied out at their size.
    if (shapes_ != nullptr && shapes_kept_ && shape_base_ != nullptr) {
      shapes_->items.assign(item_buffer_.begin(), item_buffer_.end());
      shapes_->bytes.assign(reinterpret_cast<const char*>(shape_base_),
                            size_t(statement_shape_ - shape_base_));
    }
    out.append(text_.substr(pos_));  // whatever follows the first value stays as it was
    if (plain_out != nullptr) *plain_out = regular_;
    // A regular output is the input with absent fields added, which hold no constructor name:
    // its names are those the plain walk opened, in order.
    if (kinds_ != nullptr && regular_ && kinds_known_) {
      kinds_->assign(kind_buffer_.begin(), kind_buffer_.end());
    }
    return out;
  }

 private:
  struct Frame {
    const NodeFields* fields;  // null for a list or an unknown class
    size_t start;              // where its name or "[" stands
    size_t out_size;           // the output and the copied input when it opened
    size_t flushed;
    size_t items;
    char close;
    // Within the function's body: whether a context marker node, whether an item's shape is
    // written yet, and where the shape stood before the latest item.
    bool marker = false;
    bool body = false;  // the list of the function's statements
    bool shaped_any = false;
    uint32_t shape_mark = 0;
  };
  // Far below the depth at which the general walk keeps values as written.
  static constexpr size_t kPlainDepth = MAX_TREE_DEPTH / 2;

  // Dumps as the front end writes them have items between ", " and no spaces elsewhere: there
  // the walk below writes each value as written, with a node's absent fields added before its
  // ")". Those stretches are copied whole rather than value by value. A node or list with a
  // keyed item is written by the general walk from its start; anything else out of the
  // ordinary leaves the whole text to it (false).
  bool plain(std::string& out) {
    std::vector<Frame>& frames = frames_;
    frames.clear();
    size_t flushed = 0;  // the input before this is in `out`
    const size_t n = text_.size();
    auto is_separator = [](char c) { return c == ' ' || c == ',' || c == ')' || c == ']'; };
    in_body_ = false;
    for (;;) {
      // At the start of a value.
      if (pos_ >= n) return false;
      const char c = text_[pos_];
      bool opened = false;
      const bool shaping = in_body_;
      if (shaping) begin_shape(out, flushed);
      last_marker_ = false;
      if (is_quote(c)) {
        if (!plain_quoted()) return false;
        if (shaping) *w_++ = u8'?';
      } else if (c == '[') {
        if (frames.size() >= kPlainDepth) return false;
        if (shaping) {
          *w_++ = u8'[';
        } else if (shapes_ != nullptr && frames.size() == 1 && frames[0].start == 0 &&
                   frames[0].items == 2 && is_function_def(frames[0].fields)) {
          if (n >= kMaxShapedText) {
            shapes_kept_ = false;
          } else {
            in_body_ = true;  // the function's statements
            if (keyed_ && !body_after_keys(out, flushed)) shapes_kept_ = false;
            // A shape is at most 3.2 times as long as its text (a bare "Try()" shows its four
            // absent lists), and a name is moved as sixteen bytes: room for every statement is
            // made once, and the shapes are written one after another.
            const size_t room = 4 * (n - pos_) + 256;
            if (shape_buffer_.size() < room) shape_buffer_.resize(room);
            shape_base_ = statement_shape_ = shape_buffer_.data();
          }
        }
        frames.push_back({nullptr, pos_, out.size(), flushed, 0, ']'});
        frames.back().body = in_body_ && !shaping;
        ++pos_;
        opened = true;
      } else if ((detail::kNameScanClass[uint8_t(c)] & 2) != 0) {
        const size_t start = pos_;
        pos_ = ident_end(start);
        if (pos_ < n && text_[pos_] == '(') {
          if (frames.size() >= kPlainDepth) return false;
          const WordSlot* slot = name_slot(text_, start, pos_ - start);
          frames.push_back({slot != nullptr && slot->node != 0 ? &kNodes[slot->node - 1] : nullptr,
                            start, out.size(), flushed, 0, ')'});
          if (kinds_ != nullptr && c >= 'A' && c <= 'Z') {
            if (slot == nullptr) {
              kinds_known_ = false;  // a name the table lacks: the text is scanned instead
            } else if (slot->kind != 0) {
              kind_buffer_.push_back(uint8_t(slot->kind - 1));
            }
          }
          if (shaping) shape_name(start, pos_ - start);
          ++pos_;
          opened = true;
        } else if (pos_ < n && text_[pos_] == '=') {
          // A keyed item: its node or list is written by the general walk. The places of the
          // statements are counted on from wherever the walk writes the keyed value; within
          // the body, the value's shape is read from what the walk wrote.
          regular_ = false;
          keyed_ = true;
          if (frames.empty()) return false;
          const Frame f = frames.back();
          frames.pop_back();
          out.resize(f.out_size);
          out.append(text_.substr(f.flushed, f.start - f.flushed));
          const size_t written = out.size();
          pos_ = f.start;
          depth_ = frames.size();
          items_.clear();
          value(out);
          flushed = pos_;
          if (in_body_ && (f.body || !shape_written(out, written, f.marker))) {
            shapes_kept_ = false;
            in_body_ = false;
          }
        } else {
          if (pos_ < n && is_quote(text_[pos_]) && !plain_quoted()) return false;
          if (shaping) *w_++ = u8'?';
        }
      } else if (is_separator(c)) {
        return false;
      } else {
        size_t p = pos_;
        while (p < n && !is_separator(text_[p])) {
          // A bracket or quote inside a bare token would make brackets miscount.
          if (text_[p] == '(' || text_[p] == '[' || is_quote(text_[p])) {
            regular_ = shapes_kept_ = false;
          }
          ++p;
        }
        pos_ = p;
        if (shaping) *w_++ = u8'?';
      }
      if (opened) {
        if (pos_ < n && text_[pos_] == frames.back().close) {
          close_frame(out, flushed);
        } else {
          continue;
        }
      }
      // After a value, which belongs to the innermost open node or list.
      for (;;) {
        if (frames.empty()) {
          out.append(text_.substr(flushed, pos_ - flushed));
          return true;
        }
        if (in_body_) end_shape(out, flushed);
        ++frames.back().items;
        if (pos_ >= n) return false;
        const char after = text_[pos_];
        if (after == ',') {
          if (pos_ + 2 >= n || text_[pos_ + 1] != ' ' || is_separator(text_[pos_ + 2])) {
            return false;
          }
          pos_ += 2;
          break;
        }
        if (after != frames.back().close) return false;
        close_frame(out, flushed);
      }
    }
  }

  // At the closer of the innermost frame: its absent fields, then past the closer.
  void close_frame(std::string& out, size_t& flushed) {
    Frame& f = frames_.back();
    const bool absent = f.fields != nullptr && f.items < f.fields->count;
    if (absent) {
      out.append(text_.substr(flushed, pos_ - flushed));
      flushed = pos_;
      out.append(absent_tail(f.fields, f.items));
    }
    if (in_body_) {
      if (!f.body) {
        close_shape(f, absent);
      } else {
        in_body_ = false;  // past the last statement
      }
    }
    ++pos_;
    frames_.pop_back();
  }

  // Where a key came up before the body, whether a reader of the output so far meets the
  // body's "[" where the walk stands, stepping over the name and arguments as
  // body_item_shapes does.
  bool body_after_keys(std::string& out, size_t& flushed) {
    out.append(text_.substr(flushed, pos_ - flushed));
    flushed = pos_;
    out.push_back('[');
    CanonReader reader(out);
    reader.set_pos(size_t(frames_[0].fields->name.size()) + 1);
    reader.skip_value();  // name
    reader.skip_value();  // arguments
    reader.skip_spaces();
    out.pop_back();
    return reader.pos() == out.size();
  }

  // The shape of the value the general walk wrote to `out` from `from` on, in place of the
  // node or list that opened as an item of the innermost frame; false where it does not read
  // as one value.
  bool shape_written(const std::string& out, size_t from, bool marker) {
    std::string list;
    list.reserve(out.size() - from + 2);
    list += '[';
    list.append(out, from);
    list += ']';
    const std::vector<ItemShape> items = list_item_shapes(list, 1, ']');
    if (items.size() != 1 || items[0].begin != 1 || items[0].end != list.size() - 1) return false;
    const std::string& shape = items[0].shape;
    const Frame& parent = frames_.back();
    w_ = parent.body ? statement_shape_ : shape_base_ + parent.shape_mark;
    if (size_t(shape_base_ + shape_buffer_.size() - w_) < shape.size() + 64) return false;
    if (!parent.body && parent.shaped_any) *w_++ = u8',';
    std::memcpy(w_, shape.data(), shape.size());
    w_ += shape.size();
    last_marker_ = marker;
    return true;
  }

  // The statement shapes of the function's body (see body_item_shapes), written as the walk
  // passes its values: the shape of the output, so an absent field shows as it is written
  // there.
  static bool is_function_def(const NodeFields* fields) {
    return fields != nullptr &&
           (fields->name == "FunctionDef" || fields->name == "AsyncFunctionDef");
  }

  // A value starts, an item of the innermost frame; `out` and `flushed` as in `plain`.
  void begin_shape(const std::string& out, size_t flushed) {
    Frame& f = frames_.back();
    if (f.body) {
      statement_begin_ = out.size() + pos_ - flushed;
      // The room made for the body holds every statement's shape; a shape put in place
      // after a key may take more, and the buffer then grows.
      const size_t written = size_t(statement_shape_ - shape_base_);
      const size_t room = 4 * (text_.size() - pos_) + 256;
      if (shape_buffer_.size() - written < room) {
        shape_buffer_.resize(written + room);
        shape_base_ = shape_buffer_.data();
        statement_shape_ = shape_base_ + written;
      }
      w_ = statement_shape_;
    } else {
      f.shape_mark = uint32_t(w_ - shape_base_);
      if (f.shaped_any) *w_++ = u8',';
    }
  }

  void shape_name(size_t start, size_t size) {
    Frame& f = frames_.back();
    const char* name = text_.data() + start;
    f.marker = (size == 4 && std::memcmp(name, "Load", 4) == 0) ||
               (size == 5 && std::memcmp(name, "Store", 5) == 0) ||
               (size == 3 && std::memcmp(name, "Del", 3) == 0);
    if (size >= 5 && std::memcmp(name, "Async", 5) == 0) {  // as strip_async
      name += 5;
      size -= 5;
    }
    if (size <= 16 && size_t(name - text_.data()) + 16 <= text_.size()) {
      std::memcpy(w_, name, 16);  // one fixed move; the bytes past the name are written over
    } else {
      std::memcpy(w_, name, size);
    }
    w_ += size;
    *w_++ = u8'(';
  }

  // The value that began last has ended.
  void end_shape(const std::string& out, size_t flushed) {
    Frame& f = frames_.back();
    if (f.body) {
      const size_t size = size_t(w_ - statement_shape_);
      item_buffer_.push_back({statement_begin_, out.size() + pos_ - flushed,
                              XXH3_64bits(statement_shape_, size),
                              uint32_t(statement_shape_ - shape_base_), uint32_t(size)});
      statement_shape_ = w_;
    } else if (last_marker_ && f.close == ')') {
      w_ = shape_base_ + f.shape_mark;  // a node's context marker leaves nothing
    } else {
      f.shaped_any = true;
    }
  }

  // A node or list within a statement closes; `absent` when the dump adds its absent fields.
  void close_shape(Frame& f, bool absent) {
    if (absent) {
      for (size_t k = f.items; k < f.fields->count; ++k) {
        if (f.shaped_any) *w_++ = u8',';
        if (f.fields->fields[k].list) {
          *w_++ = u8'[';
          *w_++ = u8']';
        } else {
          *w_++ = u8'?';
        }
        f.shaped_any = true;
      }
    }
    if (f.close == ']') {
      *w_++ = u8']';
    } else if (f.shaped_any) {
      *w_++ = u8')';
    } else {
      --w_;  // a node with no items shows its name alone
    }
    last_marker_ = f.marker;
  }

  // Past a quoted text; false when it is never closed. The walks keep their place in a local:
  // the output's bytes may alias the members.
  bool plain_quoted() {
    const size_t end = quoted_end(text_, pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end;
    return end != std::string_view::npos;
  }

  size_t ident_end(size_t p) const {
    const std::string_view t = text_;
    return detail::ident_end(t.data(), t.size(), p);
  }

  void skip_spaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  void quoted() {
    const size_t end = quoted_end(text_, pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end;
  }

  // Past the value that starts at the position, copied as written (deep nesting, odd input).
  void raw(std::string& out) {
    const size_t start = pos_;
    size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (is_quote(c)) {
        quoted();
        continue;
      }
      if (depth == 0 && (c == ',' || c == ')' || c == ']')) break;
      ++pos_;
      if (c == '(' || c == '[') {
        ++depth;
      } else if ((c == ')' || c == ']') && --depth == 0) {
        break;
      }
    }
    out.append(text_.substr(start, pos_ - start));
  }

  // A field key and "=" at the position, consumed; empty when there is none.
  std::string_view key() {
    size_t i = pos_;
    while (i < text_.size() && is_ident_char(text_[i])) ++i;
    if (i == pos_ || !is_ident_start(text_[pos_]) || i >= text_.size() || text_[i] != '=') {
      return {};
    }
    const std::string_view k = text_.substr(pos_, i - pos_);
    pos_ = i + 1;
    return k;
  }

  // The items of a list or node up to `close`, written to `out` one after another with ", "
  // between them; each item's key and place in `out` go to `items_`.
  void items(std::string& out, char close) {
    bool first = true;
    for (;;) {
      skip_spaces();
      if (pos_ >= text_.size()) return;
      if (text_[pos_] == close) {
        ++pos_;
        return;
      }
      const size_t before = pos_;
      if (!first) out += ", ";
      first = false;
      Item item{key(), out.size(), 0};
      value(out);
      skip_spaces();
      if (pos_ < text_.size() && pos_ == before && text_[pos_] != ',' && text_[pos_] != close) {
        out.push_back(text_[pos_++]);  // keep moving on input no rule takes
      }
      item.end = out.size();
      items_.push_back(item);
      if (pos_ >= text_.size()) return;
      if (text_[pos_] == ',') {
        ++pos_;
      } else if (text_[pos_] == close) {
        ++pos_;
        return;
      }
    }
  }

  // Written in one pass; only a node with keyed fields has its tail rewritten, from its first
  // keyed field on, so the text is copied about once however deep the nesting.
  void node(std::string& out, std::string_view name) {
    out += name;
    out += '(';
    const size_t base = items_.size();
    items(out, ')');
    const NodeFields* fields = node_fields(name);
    const size_t n = items_.size() - base;
    size_t keyed = n;  // the first item written with a key
    for (size_t i = 0; i < n && keyed == n; ++i) {
      if (!items_[base + i].key.empty()) keyed = i;
    }
    if (fields != nullptr && keyed == n) {
      for (size_t f = n; f < fields->count; ++f) {
        if (f > 0) out += ", ";
        out += fields->fields[f].list ? "[]" : "None";
      }
    } else if (fields != nullptr) {
      const size_t cut = keyed == 0 ? items_[base].start : items_[base + keyed - 1].end;
      tail_.assign(out, cut);
      const std::string& tail = tail_;
      const size_t shift = cut;
      out.resize(cut);
      std::vector<bool> used(n - keyed, false);
      auto text_of = [&](size_t i) {
        const Item& it = items_[base + i];
        return std::string_view(tail).substr(it.start - shift, it.end - it.start);
      };
      for (size_t f = keyed; f < fields->count; ++f) {
        if (f > 0) out += ", ";
        bool found = false;
        for (size_t i = keyed; i < n && !found; ++i) {
          if (!used[i - keyed] && items_[base + i].key == fields->fields[f].name) {
            used[i - keyed] = true;
            found = true;
            out += text_of(i);
          }
        }
        if (!found) out += fields->fields[f].list ? "[]" : "None";
      }
      for (size_t i = keyed; i < n; ++i) {
        if (used[i - keyed]) continue;
        out += ", ";  // more than the class has: kept after its fields
        out += text_of(i);
      }
    }
    items_.resize(base);
    out += ')';
  }

  void value(std::string& out) {
    skip_spaces();
    if (pos_ >= text_.size()) return;
    const char c = text_[pos_];
    if (is_quote(c)) {
      const size_t start = pos_;
      quoted();
      out.append(text_.substr(start, pos_ - start));
      return;
    }
    if (c == '[' || is_ident_start(c)) {
      if (depth_ >= MAX_TREE_DEPTH) {
        raw(out);
        return;
      }
    }
    if (c == '[') {
      ++pos_;
      ++depth_;
      out += '[';
      const size_t base = items_.size();
      items(out, ']');
      items_.resize(base);
      out += ']';
      --depth_;
      return;
    }
    if (is_ident_start(c)) {
      const size_t start = pos_;
      pos_ = detail::ident_end(text_.data(), text_.size(), pos_);
      const std::string_view ident = text_.substr(start, pos_ - start);
      if (pos_ < text_.size() && text_[pos_] == '(') {
        ++pos_;
        ++depth_;
        node(out, ident);
        --depth_;
        return;
      }
      out += ident;
      if (pos_ < text_.size() && is_quote(text_[pos_])) {  // a prefixed literal: b'xy'
        const size_t q = pos_;
        quoted();
        out.append(text_.substr(q, pos_ - q));
      }
      return;
    }
    const size_t start = pos_;
    while (pos_ < text_.size()) {
      const char b = text_[pos_];
      if (b == ' ' || b == ')' || b == ',' || b == ']') break;
      ++pos_;
    }
    out.append(text_.substr(start, pos_ - start));
  }

  struct Item {
    std::string_view key;
    size_t start, end;  // where the value stands in the output
  };

  // The walk's stacks, kept by each thread from one text to the next: grown afresh for every
  // text, they cost a run of allocations per function.
  struct Stacks {
    std::vector<Item> items;
    std::string tail;
    std::vector<Frame> frames;
  };
  static Stacks& thread_stacks() {
    static thread_local Stacks stacks;
    return stacks;
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t depth_ = 0;
  Stacks& stacks_ = thread_stacks();
  // The items of every open list and node, innermost last.
  std::vector<Item>& items_ = stacks_.items;
  // A node's keyed items while they are put in their places.
  std::string& tail_ = stacks_.tail;
  // The open nodes and lists of the plain walk.
  std::vector<Frame>& frames_ = stacks_.frames;
  bool regular_ = true;  // the plain walk alone wrote the output, with no odd token
  // The body's statement shapes, when asked for: the frame of the body's list while it is
  // open, the shape being written, and where the statement began in the output.
  PackedShapes* shapes_ = nullptr;
  bool in_body_ = false;     // within the body's list
  bool shapes_kept_ = true;  // the shapes found hold for the output
  bool keyed_ = false;       // a key came up
  size_t statement_begin_ = 0;
  bool last_marker_ = false;               // the value that ended last was a context marker node
  std::vector<uint8_t>* kinds_ = nullptr;  // the constructor names' kind ids, when asked for
  bool kinds_known_ = true;                // every name the plain walk opened was known
  char8_t* w_ = nullptr;
  char8_t* shape_base_ = nullptr;       // shape_buffer_'s bytes, once the body is met
  char8_t* statement_shape_ = nullptr;  // where the shape of the body's next statement goes
  static thread_local std::u8string shape_buffer_;
  // The body's statements as the walk meets them, copied out at its end.
  static thread_local std::vector<PackedShapes::Item> item_buffer_;
  // Texts from this size on are not shaped: the places in the shapes' block are 32-bit.
  static constexpr size_t kMaxShapedText = size_t{1} << 28;
  // The kind ids as the walk meets them, copied out at its end: one allocation of the right size.
  static thread_local std::vector<uint8_t> kind_buffer_;
};

thread_local std::u8string Positioner::shape_buffer_;
thread_local std::vector<PackedShapes::Item> Positioner::item_buffer_;
thread_local std::vector<uint8_t> Positioner::kind_buffer_;

}  // namespace

std::string python_positional_dump(std::string_view dump) {
  return Positioner(dump).run();
}

std::string python_positional_dump(std::string_view dump, bool& regular) {
  return Positioner(dump).run(true, &regular);
}

std::string python_positional_dump(std::string_view dump, bool& regular,
                                   std::optional<PackedShapes>& body_shapes,
                                   std::vector<uint8_t>* kinds) {
  PackedShapes& shapes = body_shapes.emplace();
  Positioner walk(dump);
  std::string out = walk.run(true, &regular, &shapes, kinds);
  if (!walk.shapes_kept()) body_shapes.reset();
  return out;
}

std::span<const std::string_view> python_kind_names() {
  return kNameTable.kinds;
}

std::string python_positional_dump_by_values(std::string_view dump) {
  return Positioner(dump).run(false);
}

}  // namespace quorvel::passes::pattern
