// Python source for templates read from the Python dump (every field in its place): one line
// for a helper text, or laid out with line breaks and indentation for a checker to parse.
#include <cstdint>
#include <limits>

#include "passes/pattern/dialect.h"

namespace quorvel::passes::pattern {
namespace {

using Children = std::vector<TemplateNode>;

// Binding strength of an expression, weakest first, as Python's grammar orders them. A value
// weaker than its place asks for is parenthesised, which never changes the tree it parses to.
enum Prec : int {
  NAMED = 1,
  TUPLE,
  YIELD,
  TEST,  // conditional expressions, lambda
  OR,
  AND,
  NOT,
  CMP,
  BOR,
  BXOR,
  BAND,
  SHIFT,
  ARITH,
  TERM,
  FACTOR,  // unary + - ~
  POWER,
  AWAIT,
  ATOM,
};

// Pattern places: inside `|` or `as`, an or-pattern or a capture with a pattern is grouped.
constexpr int kPatternOpen = 0;
constexpr int kPatternInner = 1;

// Returning null past the end lets every caller treat a short children list as a missing field
// rather than index out of range.
const TemplateNode* child(const Children& c, size_t i) {
  return i < c.size() ? &c[i] : nullptr;
}

// A missing field, or one the dump marks absent.
bool absent(const Children& c, size_t i) {
  // Only the leaf None counts as absent; a hole standing in the same place is not absent, so
  // optional parts such as an annotation or a `from` clause are then written with "?" in them.
  return i >= c.size() || (c[i].is_leaf() && c[i].text == "None");
}

// Null counts as empty, so a missing list field is skipped like []; a hole or a leaf in a list's
// place is not empty and gets written.
bool is_empty_list(const TemplateNode* v) {
  return v == nullptr || (v->is_list() && v->children.empty());
}

struct BinaryOperator {
  std::string_view name, symbol;
  int prec;
};

// Searched linearly by binary_operator; the prec column sets how BinOp and BoolOp operands are
// grouped, and the comparison rows serve Compare and AugAssign symbols.
constexpr BinaryOperator kBinaryOperators[] = {
    {"Add", "+", ARITH},      {"Sub", "-", ARITH},      {"Mult", "*", TERM},
    {"MatMult", "@", TERM},   {"Div", "/", TERM},       {"FloorDiv", "//", TERM},
    {"Mod", "%", TERM},       {"Pow", "**", POWER},     {"BitOr", "|", BOR},
    {"BitXor", "^", BXOR},    {"BitAnd", "&", BAND},    {"LShift", "<<", SHIFT},
    {"RShift", ">>", SHIFT},  {"And", "and", AND},      {"Or", "or", OR},
    {"Eq", "==", CMP},        {"NotEq", "!=", CMP},     {"Lt", "<", CMP},
    {"LtE", "<=", CMP},       {"Gt", ">", CMP},         {"GtE", ">=", CMP},
    {"Is", "is", CMP},        {"IsNot", "is not", CMP}, {"In", "in", CMP},
    {"NotIn", "not in", CMP},
};

// An operator child is a node such as Add() or, read back from a signature, the leaf Add.
std::string_view operator_name(const TemplateNode* v) {
  // A hole or list in an operator's place gives "?", which operator_symbol then writes as the
  // operator, so `a ? b` shows an operator that differs between members.
  if (v == nullptr || v->is_list() || v->is_hole()) return "?";
  return v->is_leaf() ? strip_quotes(v->text) : std::string_view(v->text);
}

const BinaryOperator* binary_operator(const TemplateNode* v) {
  const std::string_view name = operator_name(v);
  for (const BinaryOperator& op : kBinaryOperators) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

std::string_view operator_symbol(const TemplateNode* v) {
  const BinaryOperator* op = binary_operator(v);
  // Names outside the table, such as Not or USub, come back as the name itself.
  return op != nullptr ? op->symbol : operator_name(v);
}

// An unsigned decimal count of leading dots, when the text is one.
uint64_t import_level(const TemplateNode& v) {
  // Quotes are stripped and one leading '+' is skipped: "2" and "'+3'" give 2 and 3, while "",
  // "x", "-1" or a count that overflows uint64_t give 0, so no dots are written.
  std::string_view t = strip_quotes(v.text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return 0;
  uint64_t k = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return 0;
    // Each digit multiplies the running count by ten and adds the digit, with overflow checked at
    // both steps.
    if (__builtin_mul_overflow(k, uint64_t{10}, &k) ||
        __builtin_add_overflow(k, uint64_t(ch - '0'), &k)) {
      return 0;
    }
  }
  return k;
}

// Leaves that stand for a whole statement or pattern are written as Python writes them.
std::string_view py_leaf_text(std::string_view text) {
  // Only these bare leaf names are mapped; any other text, such as a name or a literal repr,
  // passes through unchanged.
  if (text == "Pass") return "pass";
  if (text == "Break") return "break";
  if (text == "Continue") return "continue";
  if (text == "MatchAs") return "_";
  if (text == "Ellipsis") return "...";
  return text;
}

// The body of a string literal as written between single quotes inside an f-string: the
// quotes of its repr dropped, a bare single quote escaped, braces doubled.
void append_fstring_literal(std::string_view repr, std::string& out) {
  // The f-string is always opened with a single quote, so a single quote from a double-quoted repr
  // must be escaped; in a single-quoted repr it arrives already escaped. Escape pairs are copied
  // whole so a backslash never pairs with the next copied character. Example: the repr "it's {x}"
  // becomes it\'s {{x}}.
  const bool double_quoted = !repr.empty() && repr.front() == '"';
  const std::string_view body = strip_quotes(repr);
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\\' && i + 1 < body.size()) {
      out += c;
      out += body[++i];
    } else if (c == '\'' && double_quoted) {
      out += "\\'";
    } else if (c == '{' || c == '}') {
      out += c;
      out += c;
    } else {
      out += c;
    }
  }
}

// Appends Python text to a caller's string while drawing on a caller's budget; depth_ counts open
// blocks and sets the indentation in layout mode.
class PyWriter {
 public:
  // `layout`: statements of a block on lines of their own, indented; else all on one line.
  PyWriter(std::string& out, RenderBudget& budget, bool layout)
      : out_(out), budget_(budget), layout_(layout) {}

  // One value, taking one unit of the budget; "…" once it is spent.
  void value(const TemplateNode& v, int prec) {
    if (!take_budget(budget_, out_)) return;
    // Lists come out as Python list literals with items at TEST; holes as "?"; nodes go to node(),
    // which picks the statement, expression, pattern or fallback form.
    switch (v.kind) {
      case TemplateNode::Kind::List:
        out_ += '[';
        join(v.children, ", ", TEST);
        out_ += ']';
        return;
      case TemplateNode::Kind::Leaf:
        out_ += py_leaf_text(v.text);
        return;
      case TemplateNode::Kind::Hole:
        out_ += '?';
        return;
      case TemplateNode::Kind::Node:
        node(v.text, v.children, prec);
        return;
    }
  }

  // The statements of a list at the current depth, one after another.
  void statements(const Children& stmts) {
    for (size_t i = 0; i < stmts.size(); ++i) {
      if (i > 0) statement_break();
      // The budget is checked before each statement, so once it is spent one ELLIPSIS follows the
      // break and the remaining statements are dropped.
      if (budget_ == 0) {
        out_ += ELLIPSIS;
        return;
      }
      // YIELD lets a bare yield stand as a statement while a NamedExpr, being weaker, is
      // parenthesised as Python requires at statement level.
      value(stmts[i], YIELD);
    }
  }

 private:
  // Values joined by `sep`, stopping at the first "…" once the budget is spent.
  void join(const Children& values, std::string_view sep, int prec) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += sep;
      if (budget_ == 0) {
        out_ += ELLIPSIS;
        return;
      }
      value(values[i], prec);
    }
  }

  // A field that should hold an expression: "?" when missing, nothing taken from the budget.
  void field(const Children& c, size_t i, int prec) {
    // Unlike value, the "?" written for a missing field draws nothing from the budget.
    if (i < c.size()) {
      value(c[i], prec);
    } else {
      out_ += '?';
    }
  }

  // A list field written as its items with `sep`; a hole in its place is "?".
  void items(const TemplateNode* v, std::string_view sep, int prec) {
    // A null field writes nothing; a hole or other non-list standing in the list's place is
    // written as one value.
    if (v == nullptr) return;
    if (v->is_list()) {
      join(v->children, sep, prec);
    } else {
      value(*v, prec);
    }
  }

  // A list field that may be empty, after other items: its separator only when it shows.
  void more_items(const TemplateNode* v, bool& first, int prec) {
    // Used in pairs, positional then keyword items, so `f(a, k=1)` gets exactly one ", " between
    // the two groups and none when either is empty.
    if (is_empty_list(v)) return;
    if (!first) out_ += ", ";
    first = false;
    items(v, ", ", prec);
  }

  void text_field(const Children& c, size_t i) { out_ += child_leaf_text(child(c, i)); }

  // In layout mode a newline plus four spaces per depth_; otherwise "; " keeps everything on one
  // line.
  void statement_break() {
    if (layout_) {
      out_ += '\n';
      out_.append(size_t(4) * depth_, ' ');
    } else {
      out_ += "; ";
    }
  }

  // ":" and a block: inline after one space, or on the following lines one level deeper.
  void body(const TemplateNode* v) {
    // depth_ rises before the break so the first statement lands one level deeper; at depth 1 in
    // layout mode this writes ":\n        " before it.
    out_ += ':';
    ++depth_;
    if (layout_) {
      statement_break();
    } else {
      out_ += ' ';
    }
    if (v == nullptr || v->is_hole()) {
      out_ += '?';
    } else if (v->is_list() && v->children.empty()) {
      // An empty block writes pass, since Python needs at least one statement there.
      out_ += "pass";
    } else if (v->is_list()) {
      statements(v->children);
    } else {
      value(*v, YIELD);
    }
    --depth_;
  }

  // A clause that continues a compound statement (else, except, finally).
  void clause(std::string_view keyword, std::string_view inline_sep) {
    // In layout mode the break comes after body() has lowered depth_, so the keyword lines up with
    // its header; inline, the caller picks the separator, " " for loops and if, "; " inside try.
    if (layout_) {
      statement_break();
    } else {
      out_ += inline_sep;
    }
    out_ += keyword;
  }

  void open_paren(bool on) {
    if (on) out_ += '(';
  }
  void close_paren(bool on) {
    if (on) out_ += ')';
  }

  // Each decorator is '@' and its expression, then a break so the next decorator or the def starts
  // its own line at the same depth, or a space when inline.
  void decorators(const TemplateNode* v) {
    if (is_empty_list(v)) return;
    auto one = [&](const TemplateNode& d) {
      out_ += '@';
      value(d, TEST);
      if (layout_) {
        statement_break();
      } else {
        out_ += ' ';
      }
    };
    if (!v->is_list()) {
      one(*v);
      return;
    }
    for (const TemplateNode& d : v->children) one(d);
  }

  void type_params(const TemplateNode* v) {
    if (is_empty_list(v)) return;
    out_ += '[';
    items(v, ", ", TEST);
    out_ += ']';
  }

  void arg(const TemplateNode& v) {
    // Anything other than an arg node, such as a hole, is written as one value; an arg writes its
    // name and, unless field 1 is None, ": " and the annotation.
    if (!v.is_node_named("arg")) {
      value(v, TEST);
      return;
    }
    text_field(v.children, 0);
    if (!absent(v.children, 1)) {
      out_ += ": ";
      value(v.children[1], TEST);
    }
  }

  // The parameters of a def or lambda: positional-only ones and "/", the others, the star
  // parameter or a bare "*" before keyword-only ones, and the double-star parameter, each
  // with its default.
  void arguments(const TemplateNode* v) {
    // Fields are read by position: 0 positional-only, 1 positional, 2 star parameter, 3
    // keyword-only, 4 their defaults, 5 double-star, 6 positional defaults.
    if (v == nullptr) return;
    if (!v->is_node_named("arguments")) {
      value(*v, TEST);
      return;
    }
    const Children& c = v->children;
    bool first = true;
    bool stop = false;
    // The comma goes before every item but the first; the budget is checked here and, when spent,
    // ELLIPSIS is written and stop set, which every caller checks before writing more.
    auto separator = [&] {
      if (!first) out_ += ", ";
      first = false;
      if (budget_ == 0) {
        out_ += ELLIPSIS;
        stop = true;
      }
    };
    auto list_of = [&](size_t i) -> const Children* {
      return i < c.size() && c[i].is_list() ? &c[i].children : nullptr;
    };
    // A list field replaced by a hole (not a list, not None) is written in the list's place as one
    // value.
    auto hole_at = [&](size_t i) {
      if (i < c.size() && !c[i].is_list() && !absent(c, i)) {
        separator();
        if (!stop) value(c[i], TEST);
      }
    };
    const Children* posonly = list_of(0);
    const Children* args = list_of(1);
    const Children* defaults = list_of(6);
    const size_t n_pos = (posonly ? posonly->size() : 0) + (args ? args->size() : 0);
    const size_t n_def = defaults ? defaults->size() : 0;
    size_t index = 0;
    auto positional = [&](const Children* list, bool slash_after) {
      if (list == nullptr) return;
      for (const TemplateNode& a : *list) {
        separator();
        if (stop) return;
        arg(a);
        // Defaults belong to the last n_def positional parameters across both lists. Example:
        // posonly [a], args [b, c], defaults [1, 2]: n_pos 3, n_def 2; a has 0+2 < 3, no default;
        // b gets defaults[0], c gets defaults[1], giving "a, /, b=1, c=2". Adding n_def to index
        // keeps the unsigned subtraction from wrapping.
        if (index + n_def >= n_pos && index + n_def - n_pos < n_def) {
          out_ += '=';
          value((*defaults)[index + n_def - n_pos], TEST);
        }
        ++index;
      }
      // The "/" follows only a non-empty positional-only list.
      if (slash_after && !list->empty()) {
        separator();
        if (!stop) out_ += '/';
      }
    };
    hole_at(0);
    positional(posonly, true);
    if (stop) return;
    hole_at(1);
    positional(args, false);
    if (stop) return;
    const Children* kwonly = list_of(3);
    // With no star parameter, a bare "*" is still needed before keyword-only parameters; with
    // neither, nothing is written.
    if (!absent(c, 2)) {
      separator();
      if (stop) return;
      out_ += '*';
      arg(c[2]);
    } else if (kwonly != nullptr && !kwonly->empty()) {
      separator();
      if (stop) return;
      out_ += '*';
    }
    hole_at(3);
    if (kwonly != nullptr) {
      const Children* kw_defaults = list_of(4);
      for (size_t i = 0; i < kwonly->size(); ++i) {
        separator();
        if (stop) return;
        arg((*kwonly)[i]);
        // kw_defaults holds one entry per keyword-only parameter, None where it has no default, so
        // each index is checked on its own.
        if (kw_defaults != nullptr && i < kw_defaults->size() && !absent(*kw_defaults, i)) {
          out_ += '=';
          value((*kw_defaults)[i], TEST);
        }
      }
    }
    if (!absent(c, 5)) {
      separator();
      if (stop) return;
      out_ += "**";
      arg(c[5]);
    }
  }

  // A comprehensions field that is not a list, such as a hole, is written after one " for ".
  void comprehensions(const TemplateNode* v) {
    if (v == nullptr) return;
    if (!v->is_list()) {
      out_ += " for ";
      value(*v, TEST);
      return;
    }
    for (const TemplateNode& g : v->children) {
      // Once the budget is spent the remaining generators become one " …".
      if (budget_ == 0) {
        out_ += ' ';
        out_ += ELLIPSIS;
        return;
      }
      if (!g.is_node_named("comprehension")) {
        out_ += " for ";
        value(g, TEST);
        continue;
      }
      const Children& c = g.children;
      // Field 3 is the async flag; only the leaf "1" selects "async for".
      const bool is_async = c.size() >= 4 && c[3].is_leaf() && c[3].text == "1";
      out_ += is_async ? " async for " : " for ";
      field(c, 0, TEST);
      out_ += " in ";
      // The iterable and each condition are written at OR, so a conditional expression or lambda
      // there is parenthesised rather than read as part of the comprehension.
      field(c, 1, OR);
      if (c.size() >= 3 && c[2].is_list()) {
        for (const TemplateNode& cond : c[2].children) {
          out_ += " if ";
          value(cond, OR);
        }
      } else if (c.size() >= 3) {
        out_ += " if ";
        value(c[2], OR);
      }
    }
  }

  // An f-string's parts, inside its quotes.
  void fstring_parts(const TemplateNode* v) {
    if (v == nullptr) return;
    if (!v->is_list()) {
      out_ += '{';
      value(*v, TEST);
      out_ += '}';
      return;
    }
    for (const TemplateNode& part : v->children) {
      // Literal pieces are written raw inside the quotes, a hole literal as "?", FormattedValue as
      // a replacement field, and anything else wrapped in braces as one expression.
      if (part.is_node_named("Constant") && !part.children.empty() && part.children[0].is_leaf()) {
        append_fstring_literal(part.children[0].text, out_);
      } else if (part.is_node_named("Constant") && !part.children.empty() &&
                 part.children[0].is_hole()) {
        out_ += '?';  // literal text that differs between the members
      } else if (part.is_node_named("FormattedValue")) {
        formatted_value(part.children);
      } else {
        out_ += '{';
        value(part, TEST);
        out_ += '}';
      }
    }
  }

  void formatted_value(const Children& c) {
    out_ += '{';
    // Remembers where the expression starts: if it begins with "{" (a dict or set), a space is
    // inserted, so {1: 2} comes out as "{ {1: 2}}" instead of an escaped brace.
    const size_t at = out_.size();
    // A lambda's colon would start the format spec, and "{{" would be a literal brace.
    const bool lambda = !c.empty() && c[0].is_node_named("Lambda");
    open_paren(lambda);
    field(c, 0, TEST);
    close_paren(lambda);
    if (out_.size() > at && out_[at] == '{') out_.insert(at, 1, ' ');
    // The conversion leaf is matched against three codes and written as !s, !r or !a; any other
    // leaf adds nothing, and a hole writes "!?".
    if (c.size() >= 2 && c[1].is_leaf()) {
      const std::string_view conversion = c[1].text;
      if (conversion == "115") out_ += "!s";
      if (conversion == "114") out_ += "!r";
      if (conversion == "97") out_ += "!a";
    } else if (c.size() >= 2 && c[1].is_hole()) {
      out_ += "!?";
    }
    // A JoinedStr format spec has its parts written straight after ":" without quotes of its own;
    // any other spec is written as one value.
    if (!absent(c, 2)) {
      out_ += ':';
      if (c[2].is_node_named("JoinedStr")) {
        fstring_parts(child(c[2].children, 0));
      } else {
        value(c[2], TEST);
      }
    }
    out_ += '}';
  }

  // Field 0 is the exception type, 1 the bound name, 2 the body; anything that is not an
  // ExceptHandler node is written as one value.
  void except_handler(const TemplateNode& h, bool star) {
    if (!h.is_node_named("ExceptHandler")) {
      value(h, YIELD);
      return;
    }
    const Children& c = h.children;
    out_ += star ? "except*" : "except";
    if (!absent(c, 0)) {
      out_ += ' ';
      value(c[0], TEST);
    }
    if (!absent(c, 1)) {
      out_ += " as ";
      text_field(c, 1);
    }
    body(child(c, 2));
  }

  // Values that are not nodes (holes, leaves, lists) are written as values; each Match class below
  // takes its unit by lowering budget_ directly, after the zero check, since it does not pass
  // through value().
  void pattern(const TemplateNode& v, int place) {
    if (!v.is_node()) {
      value(v, TEST);
      return;
    }
    if (budget_ == 0) {
      out_ += ELLIPSIS;
      return;
    }
    const Children& c = v.children;
    const std::string_view name = v.text;
    auto patterns = [&](const TemplateNode* list, bool& first) {
      if (is_empty_list(list)) return;
      if (!list->is_list()) {
        if (!first) out_ += ", ";
        first = false;
        value(*list, TEST);
        return;
      }
      for (const TemplateNode& p : list->children) {
        if (!first) out_ += ", ";
        first = false;
        pattern(p, kPatternOpen);
      }
    };
    if (name == "MatchAs") {
      --budget_;
      // Without a sub-pattern, MatchAs is a capture name or, when the name is None too, the
      // wildcard "_".
      if (absent(c, 0)) {
        out_ += absent(c, 1) ? std::string("_") : child_leaf_text(child(c, 1));
        return;
      }
      // Grouping only in the inner place turns `case 1 | 2 as x` into `case (1 | 2) as x` where
      // needed, and keeps nested alternatives apart.
      const bool group = place == kPatternInner;
      open_paren(group);
      pattern(c[0], kPatternInner);
      out_ += " as ";
      out_ += absent(c, 1) ? std::string("_") : child_leaf_text(child(c, 1));
      close_paren(group);
    } else if (name == "MatchOr") {
      --budget_;
      const bool group = place == kPatternInner;
      open_paren(group);
      // Each alternative goes in the inner place, so an as-pattern or nested or-pattern inside it
      // gets parentheses.
      if (!c.empty() && c[0].is_list()) {
        for (size_t i = 0; i < c[0].children.size(); ++i) {
          if (i > 0) out_ += " | ";
          pattern(c[0].children[i], kPatternInner);
        }
      } else {
        field(c, 0, TEST);
      }
      close_paren(group);
    } else if (name == "MatchSequence") {
      --budget_;
      bool first = true;
      out_ += '[';
      patterns(child(c, 0), first);
      out_ += ']';
    } else if (name == "MatchMapping") {
      --budget_;
      out_ += '{';
      bool first = true;
      const TemplateNode* keys = child(c, 0);
      const TemplateNode* pats = child(c, 1);
      // Keys and patterns are paired up to the shorter list; if either is a hole instead of a
      // list, "?: ?" stands for the entries. Field 2, the rest name, is written as "**name".
      if (keys != nullptr && pats != nullptr && keys->is_list() && pats->is_list()) {
        const size_t k = std::min(keys->children.size(), pats->children.size());
        for (size_t i = 0; i < k; ++i) {
          if (!first) out_ += ", ";
          first = false;
          value(keys->children[i], TEST);
          out_ += ": ";
          pattern(pats->children[i], kPatternOpen);
        }
      } else if (keys != nullptr || pats != nullptr) {
        out_ += "?: ?";
        first = false;
      }
      if (!absent(c, 2)) {
        if (!first) out_ += ", ";
        out_ += "**";
        text_field(c, 2);
      }
      out_ += '}';
    } else if (name == "MatchClass") {
      --budget_;
      // The class goes at ATOM; positional patterns come first, then keyword attributes paired
      // with their patterns up to the shorter list, or "?=?" when either is a hole.
      field(c, 0, ATOM);
      out_ += '(';
      bool first = true;
      patterns(child(c, 1), first);
      const TemplateNode* attrs = child(c, 2);
      const TemplateNode* kwd = child(c, 3);
      if (attrs != nullptr && kwd != nullptr && attrs->is_list() && kwd->is_list()) {
        const size_t k = std::min(attrs->children.size(), kwd->children.size());
        for (size_t i = 0; i < k; ++i) {
          if (!first) out_ += ", ";
          first = false;
          out_ += child_leaf_text(&attrs->children[i]);
          out_ += '=';
          pattern(kwd->children[i], kPatternOpen);
        }
      } else if (!is_empty_list(attrs) || !is_empty_list(kwd)) {
        if (!first) out_ += ", ";
        out_ += "?=?";
      }
      out_ += ')';
    } else if (name == "MatchStar") {
      --budget_;
      out_ += '*';
      out_ += absent(c, 0) ? std::string("_") : child_leaf_text(child(c, 0));
    } else if (name == "MatchValue" || name == "MatchSingleton") {
      --budget_;
      field(c, 0, TEST);
    } else {
      value(v, TEST);
    }
  }

  // Returns false for classes that are not statements so node() goes on to expressions; fields are
  // read by position, as python_positional_dump puts them in place.
  bool statement(std::string_view name, const Children& c) {
    const size_t n = c.size();
    if (name == "FunctionDef" || name == "AsyncFunctionDef") {
      decorators(child(c, 3));
      out_ += name == "AsyncFunctionDef" ? "async def " : "def ";
      text_field(c, 0);
      type_params(child(c, 6));
      out_ += '(';
      arguments(child(c, 1));
      out_ += ')';
      // The return annotation, field 4, is written only when present and not a list.
      if (!absent(c, 4) && !c[4].is_list()) {
        out_ += " -> ";
        value(c[4], TEST);
      }
      body(child(c, 2));
    } else if (name == "ClassDef") {
      decorators(child(c, 4));
      out_ += "class ";
      text_field(c, 0);
      type_params(child(c, 5));
      // Parentheses after the class name appear only when bases or keywords have items.
      if (!is_empty_list(child(c, 1)) || !is_empty_list(child(c, 2))) {
        out_ += '(';
        bool first = true;
        more_items(child(c, 1), first, TEST);
        more_items(child(c, 2), first, TEST);
        out_ += ')';
      }
      body(child(c, 3));
    } else if (name == "If") {
      out_ += "if ";
      field(c, 0, TEST);
      body(child(c, 1));
      // The else block of If, For and While is written only when its list is non-empty; an elif
      // arrives as an If inside that list and is written as a nested if under else.
      if (n >= 3 && !is_empty_list(&c[2])) {
        clause("else", " ");
        body(&c[2]);
      }
    } else if (name == "For" || name == "AsyncFor") {
      out_ += name == "AsyncFor" ? "async for " : "for ";
      field(c, 0, TEST);
      out_ += " in ";
      field(c, 1, TEST);
      body(child(c, 2));
      if (n >= 4 && !is_empty_list(&c[3])) {
        clause("else", " ");
        body(&c[3]);
      }
    } else if (name == "While") {
      out_ += "while ";
      field(c, 0, TEST);
      body(child(c, 1));
      if (n >= 3 && !is_empty_list(&c[2])) {
        clause("else", " ");
        body(&c[2]);
      }
    } else if (name == "With" || name == "AsyncWith") {
      out_ += name == "AsyncWith" ? "async with " : "with ";
      items(child(c, 0), ", ", TEST);
      body(child(c, 1));
    } else if (name == "withitem") {
      field(c, 0, TEST);
      if (!absent(c, 1)) {
        out_ += " as ";
        value(c[1], TEST);
      }
    } else if (name == "Try" || name == "TryStar") {
      out_ += "try";
      body(child(c, 0));
      // Each handler gets its own clause break, so inline this yields "try: a; except E: b"; a
      // hole in place of the handlers list is written as one value.
      if (n >= 2 && c[1].is_list()) {
        for (const TemplateNode& h : c[1].children) {
          clause("", "; ");
          except_handler(h, name == "TryStar");
        }
      } else if (n >= 2) {
        clause("", "; ");
        value(c[1], YIELD);
      }
      if (n >= 3 && !is_empty_list(&c[2])) {
        clause("else", "; ");
        body(&c[2]);
      }
      if (n >= 4 && !is_empty_list(&c[3])) {
        clause("finally", "; ");
        body(&c[3]);
      }
    } else if (name == "ExceptHandler") {
      // A bare ExceptHandler is rebuilt as a node so except_handler's class check passes; as it
      // stands alone, "except*" cannot be chosen and plain except is written.
      except_handler(TemplateNode::node("ExceptHandler", c), false);
    } else if (name == "Match") {
      out_ += "match ";
      field(c, 0, TEST);
      out_ += ':';
      // The cases go one level deeper like a block, but an empty case list writes nothing, not
      // pass.
      ++depth_;
      if (layout_) {
        statement_break();
      } else {
        out_ += ' ';
      }
      if (n >= 2 && c[1].is_list()) {
        statements(c[1].children);
      } else {
        field(c, 1, TEST);
      }
      --depth_;
    } else if (name == "match_case") {
      out_ += "case ";
      if (n >= 1) {
        pattern(c[0], kPatternOpen);
      } else {
        out_ += '?';
      }
      if (!absent(c, 1)) {
        out_ += " if ";
        value(c[1], TEST);
      }
      body(child(c, 2));
    } else if (name == "Pass") {
      out_ += "pass";
    } else if (name == "Break") {
      out_ += "break";
    } else if (name == "Continue") {
      out_ += "continue";
    } else if (name == "Return") {
      out_ += "return";
      if (!absent(c, 0)) {
        out_ += ' ';
        value(c[0], TEST);
      }
    } else if (name == "Raise") {
      out_ += "raise";
      if (!absent(c, 0)) {
        out_ += ' ';
        value(c[0], TEST);
      }
      if (!absent(c, 1)) {
        out_ += " from ";
        value(c[1], TEST);
      }
    } else if (name == "Assert") {
      out_ += "assert ";
      field(c, 0, TEST);
      if (!absent(c, 1)) {
        out_ += ", ";
        value(c[1], TEST);
      }
    } else if (name == "Delete") {
      out_ += "del ";
      items(child(c, 0), ", ", TEST);
    } else if (name == "Global" || name == "Nonlocal") {
      out_ += name == "Global" ? "global " : "nonlocal ";
      const TemplateNode* names = child(c, 0);
      if (names != nullptr && names->is_list()) {
        for (size_t i = 0; i < names->children.size(); ++i) {
          if (i > 0) out_ += ", ";
          out_ += child_leaf_text(&names->children[i]);
        }
      } else {
        out_ += '?';
      }
    } else if (name == "Import") {
      out_ += "import ";
      items(child(c, 0), ", ", TEST);
    } else if (name == "ImportFrom") {
      out_ += "from ";
      // Field 2 is the level; that many dots precede the module, and a None module leaves just the
      // dots, as in "from . import x".
      if (n >= 3 && c[2].is_leaf()) out_.append(import_level(c[2]), '.');
      if (!absent(c, 0)) text_field(c, 0);
      out_ += " import ";
      items(child(c, 1), ", ", TEST);
    } else if (name == "alias") {
      text_field(c, 0);
      if (!absent(c, 1)) {
        out_ += " as ";
        text_field(c, 1);
      }
    } else if (name == "Assign") {
      // Targets are joined by " = ", so a chained assignment comes out as "a = b = v"; the value
      // at YIELD lets "x = yield y" stay bare.
      items(child(c, 0), " = ", TEST);
      out_ += " = ";
      field(c, 1, YIELD);
    } else if (name == "AugAssign") {
      field(c, 0, TEST);
      out_ += ' ';
      // The operator's symbol and "=" form the augmented operator: Add gives "x += 1".
      out_ += operator_symbol(child(c, 1));
      out_ += "= ";
      field(c, 2, YIELD);
    } else if (name == "AnnAssign") {
      // simple 0: a plain name written in parentheses, which Python keeps apart.
      const bool grouped =
          n >= 4 && c[3].is_leaf() && c[3].text == "0" && n >= 1 && c[0].is_node_named("Name");
      open_paren(grouped);
      field(c, 0, TEST);
      close_paren(grouped);
      out_ += ": ";
      field(c, 1, TEST);
      if (!absent(c, 2)) {
        out_ += " = ";
        value(c[2], YIELD);
      }
    } else if (name == "TypeAlias") {
      out_ += "type ";
      field(c, 0, ATOM);
      type_params(child(c, 1));
      out_ += " = ";
      field(c, 2, TEST);
    } else if (name == "Expr") {
      field(c, 0, YIELD);
    } else {
      return false;
    }
    return true;
  }

  // Writes an expression node; returns its binding strength, or 0 when `name` is none.
  int expression_prec(std::string_view name, const Children& c) const {
    // An operator that cannot be identified, such as a hole, gets BOR for BinOp and OR for BoolOp;
    // every class not named here counts as ATOM.
    if (name == "BinOp") {
      const BinaryOperator* op = binary_operator(child(c, 1));
      return op != nullptr ? op->prec : BOR;
    }
    if (name == "BoolOp") {
      const BinaryOperator* op = binary_operator(child(c, 0));
      return op != nullptr ? op->prec : OR;
    }
    if (name == "UnaryOp") return operator_name(child(c, 0)) == "Not" ? NOT : FACTOR;
    if (name == "Compare") return CMP;
    if (name == "IfExp" || name == "Lambda") return TEST;
    if (name == "NamedExpr") return NAMED;
    if (name == "Yield" || name == "YieldFrom") return YIELD;
    if (name == "Await") return AWAIT;
    return ATOM;
  }

  bool expression(std::string_view name, const Children& c, int prec) {
    const size_t n = c.size();
    const int own = expression_prec(name, c);
    // A value is grouped when it binds more weakly than its place asks. Example: in (a + b) * c
    // the Mult asks TERM of its left operand; Add is ARITH, below TERM, so it is parenthesised.
    const bool group = own < prec;
    if (name == "Constant") {
      if (n == 0) {
        out_ += '?';
      } else if (c[0].is_leaf()) {
        // A leaf goes through py_leaf_text so Ellipsis writes "..."; a hole or other value in the
        // constant's place is written at ATOM.
        out_ += py_leaf_text(c[0].text);
      } else {
        value(c[0], ATOM);
      }
      return true;
    }
    if (name == "Name") {
      text_field(c, 0);
      return true;
    }
    if (name == "Attribute") {
      // 1.real would read as a float literal followed by a name.
      const bool number = n >= 1 && c[0].is_node_named("Constant") && !c[0].children.empty() &&
                          c[0].children[0].is_leaf() && !c[0].children[0].text.empty() &&
                          c[0].children[0].text[0] >= '0' && c[0].children[0].text[0] <= '9';
      open_paren(number);
      field(c, 0, ATOM);
      close_paren(number);
      out_ += '.';
      text_field(c, 1);
      return true;
    }
    if (name == "Subscript") {
      field(c, 0, ATOM);
      out_ += '[';
      // A non-empty tuple index goes without parentheses; because value() is not called on the
      // Tuple node, its budget unit is taken here, and one element gets a trailing comma, "x[a,]".
      if (n >= 2 && c[1].is_node_named("Tuple") && !c[1].children.empty() &&
          c[1].children[0].is_list() && !c[1].children[0].children.empty()) {
        // A tuple of indexes goes unparenthesised: slices may only stand there.
        if (budget_ > 0) --budget_;
        const Children& elts = c[1].children[0].children;
        join(elts, ", ", TEST);
        if (elts.size() == 1) out_ += ',';
      } else {
        // Any other index is written at TUPLE, so a NamedExpr, which binds more weakly, is
        // parenthesised.
        field(c, 1, TUPLE);
      }
      out_ += ']';
      return true;
    }
    if (name == "Slice") {
      // Missing bounds are left out: lower only gives "a:", step only gives "::2".
      if (!absent(c, 0)) value(c[0], TEST);
      out_ += ':';
      if (!absent(c, 1)) value(c[1], TEST);
      if (!absent(c, 2)) {
        out_ += ':';
        value(c[2], TEST);
      }
      return true;
    }
    if (name == "Call") {
      field(c, 0, ATOM);
      out_ += '(';
      bool first = true;
      more_items(child(c, 1), first, TEST);
      more_items(child(c, 2), first, TEST);
      out_ += ')';
      return true;
    }
    if (name == "keyword") {
      // A keyword whose name is None is a "**" unpacking.
      if (absent(c, 0)) {
        out_ += "**";
      } else {
        text_field(c, 0);
        out_ += '=';
      }
      field(c, 1, TEST);
      return true;
    }
    if (name == "Starred") {
      out_ += '*';
      // The starred value is written at BOR, so "*a or b" comes out as "*(a or b)".
      field(c, 0, BOR);
      return true;
    }
    if (name == "Tuple") {
      // A Tuple written here always has parentheses, and a one-element tuple keeps its comma,
      // "(a,)".
      out_ += '(';
      const TemplateNode* elts = child(c, 0);
      items(elts, ", ", TEST);
      if (elts != nullptr && elts->is_list() && elts->children.size() == 1) out_ += ',';
      out_ += ')';
      return true;
    }
    if (name == "List" || name == "Set") {
      out_ += name == "List" ? '[' : '{';
      items(child(c, 0), ", ", TEST);
      out_ += name == "List" ? ']' : '}';
      return true;
    }
    if (name == "Dict") {
      out_ += '{';
      const TemplateNode* keys = child(c, 0);
      const TemplateNode* values = child(c, 1);
      // Keys and values are paired up to the shorter list; a None key marks "**" unpacking of the
      // value at BOR, and a hole in place of either list writes "?: ?".
      if (keys != nullptr && values != nullptr && keys->is_list() && values->is_list()) {
        const size_t k = std::min(keys->children.size(), values->children.size());
        for (size_t i = 0; i < k; ++i) {
          if (i > 0) out_ += ", ";
          if (budget_ == 0) {
            out_ += ELLIPSIS;
            break;
          }
          if (absent(keys->children, i)) {
            out_ += "**";
            value(values->children[i], BOR);
          } else {
            value(keys->children[i], TEST);
            out_ += ": ";
            value(values->children[i], TEST);
          }
        }
      } else if (keys != nullptr || values != nullptr) {
        out_ += "?: ?";
      }
      out_ += '}';
      return true;
    }
    if (name == "ListComp" || name == "SetComp" || name == "GeneratorExp") {
      out_ += name == "ListComp" ? '[' : name == "SetComp" ? '{' : '(';
      field(c, 0, TEST);
      comprehensions(child(c, 1));
      out_ += name == "ListComp" ? ']' : name == "SetComp" ? '}' : ')';
      return true;
    }
    if (name == "DictComp") {
      out_ += '{';
      field(c, 0, TEST);
      out_ += ": ";
      field(c, 1, TEST);
      comprehensions(child(c, 2));
      out_ += '}';
      return true;
    }
    if (name == "JoinedStr") {
      // The f-string is opened with a single quote, which is why literal parts escape single
      // quotes.
      out_ += "f'";
      fstring_parts(child(c, 0));
      out_ += '\'';
      return true;
    }
    if (name == "FormattedValue") {
      // A FormattedValue met outside a JoinedStr is wrapped as a one-field f-string.
      out_ += "f'";
      formatted_value(c);
      out_ += '\'';
      return true;
    }
    // A name with no writing of its own reports false so node() tries patterns, type parameters
    // and the fallback; only operator classes reach the grouping below.
    if (own == ATOM) return false;
    open_paren(group);
    if (name == "BinOp") {
      // Power is right-associative: the left operand is asked POWER+1, the right POWER, so a ** b
      // ** c stays bare on the right while (a ** b) ** c and (-x) ** 2 get parentheses on the
      // left. Other operators ask own+1 on the right, keeping a - (b - c).
      const bool right_assoc = own == POWER;
      field(c, 0, right_assoc ? own + 1 : own);
      out_ += ' ';
      out_ += operator_symbol(child(c, 1));
      out_ += ' ';
      field(c, 2, right_assoc ? own : own + 1);
    } else if (name == "BoolOp") {
      if (n >= 2 && c[1].is_list()) {
        // Values are joined by " and " or " or " at own+1, so a nested BoolOp of the same operator
        // is parenthesised and its separate tree kept.
        const std::string sep = " " + std::string(operator_symbol(child(c, 0))) + " ";
        join(c[1].children, sep, own + 1);
      } else {
        field(c, 1, own + 1);
      }
    } else if (name == "UnaryOp") {
      const std::string_view op = operator_name(child(c, 0));
      out_ += op == "Not"      ? "not "
              : op == "USub"   ? "-"
              : op == "UAdd"   ? "+"
              : op == "Invert" ? "~"
                               : op;
      // The operand at own allows stacked prefixes such as "not not x" and "--x" without
      // parentheses.
      field(c, 1, own);
    } else if (name == "Compare") {
      // Every operand is asked CMP+1, so a nested Compare is parenthesised and (a < b) < c stays
      // distinct from a chained a < b < c; a hole in place of the operator or operand lists writes
      // " ? ?".
      field(c, 0, CMP + 1);
      if (n >= 3 && c[1].is_list() && c[2].is_list()) {
        const size_t k = std::min(c[1].children.size(), c[2].children.size());
        for (size_t i = 0; i < k; ++i) {
          out_ += ' ';
          out_ += operator_symbol(&c[1].children[i]);
          out_ += ' ';
          value(c[2].children[i], CMP + 1);
        }
      } else {
        out_ += " ? ?";
      }
    } else if (name == "IfExp") {
      // Field 1 is the body and field 0 the test, swapped into Python's order; the else branch at
      // TEST allows a chained conditional on the right.
      field(c, 1, TEST + 1);
      out_ += " if ";
      field(c, 0, TEST + 1);
      out_ += " else ";
      field(c, 2, TEST);
    } else if (name == "Lambda") {
      out_ += "lambda";
      // The space is removed again when arguments() wrote nothing after it, giving "lambda: x".
      const size_t at = out_.size();
      out_ += ' ';
      arguments(child(c, 0));
      if (out_.size() == at + 1) out_.pop_back();  // no parameters: "lambda: x"
      out_ += ": ";
      field(c, 1, TEST);
    } else if (name == "NamedExpr") {
      // The target at ATOM keeps anything but a plain name parenthesised.
      field(c, 0, ATOM);
      out_ += " := ";
      field(c, 1, TEST);
    } else if (name == "Yield") {
      out_ += "yield";
      if (!absent(c, 0)) {
        out_ += ' ';
        value(c[0], TEST);
      }
    } else if (name == "YieldFrom") {
      out_ += "yield from ";
      field(c, 0, TEST);
    } else if (name == "Await") {
      out_ += "await ";
      // The operand at ATOM parenthesises anything weaker, as in "await (a + b)".
      field(c, 0, ATOM);
    }
    close_paren(group);
    return true;
  }

  bool type_param(std::string_view name, const Children& c) {
    // TypeVar has its bound at field 1 and default at 2; ParamSpec and TypeVarTuple have only a
    // default at 1. Example: "T: int = str", "**P", "*Ts".
    if (name != "TypeVar" && name != "ParamSpec" && name != "TypeVarTuple") return false;
    out_ += name == "ParamSpec" ? "**" : name == "TypeVarTuple" ? "*" : "";
    text_field(c, 0);
    size_t default_at = 1;
    if (name == "TypeVar") {
      default_at = 2;
      if (!absent(c, 1)) {
        out_ += ": ";
        value(c[1], TEST);
      }
    }
    if (!absent(c, default_at)) {
      out_ += " = ";
      value(c[default_at], TEST);
    }
    return true;
  }

  // Tried in order: statements, expressions, Match patterns, type parameters, arguments, arg, then
  // the bare constructor form; the first that writes wins.
  void node(std::string_view name, const Children& c, int prec) {
    if (statement(name, c)) return;
    if (expression(name, c, prec)) return;
    if (name.starts_with("Match")) {
      // value() already took a unit for this node and pattern() takes its own, so one is returned
      // first to keep the total at one.
      ++budget_;  // the pattern takes its own unit
      pattern(TemplateNode::node(std::string(name), c), kPatternOpen);
      return;
    }
    if (type_param(name, c)) return;
    if (name == "arguments") {
      // arguments() takes a node pointer and checks its class name, so the children are rebuilt
      // into one.
      const TemplateNode whole = TemplateNode::node("arguments", c);
      arguments(&whole);
      return;
    }
    if (name == "arg") {
      arg(TemplateNode::node("arg", c));
      return;
    }
    // Operators shown alone, and classes no row names: the constructor as written.
    out_ += name;
    // A node without children, such as an operator shown alone, is written as its bare name:
    // "Add", not "Add()".
    if (c.empty()) return;
    out_ += '(';
    join(c, ", ", TEST);
    out_ += ')';
  }

  // References: the caller's string and budget must outlive the writer.
  std::string& out_;
  RenderBudget& budget_;
  bool layout_;
  size_t depth_ = 0;
};

}  // namespace

void render_py_node(const TemplateNode& v, std::string& out, RenderBudget& budget) {
  // One line with the caller's budget, so several renders can share one limit; YIELD lets a
  // statement stand bare.
  PyWriter(out, budget, false).value(v, YIELD);
}

void render_py_source(const TemplateNode& v, std::string& out) {
  // The largest budget in effect never cuts the text, so a checker gets complete, laid-out source;
  // a list is taken as a block of statements at depth 0.
  RenderBudget budget = std::numeric_limits<RenderBudget>::max();
  PyWriter w(out, budget, true);
  if (v.is_list()) {
    w.statements(v.children);
  } else {
    w.value(v, YIELD);
  }
}

}  // namespace quorvel::passes::pattern
