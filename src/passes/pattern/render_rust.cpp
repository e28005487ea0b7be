// Rust source for templates read from the Rust front end's labelled trees, on one line.
//
// The canonical text keeps no parentheses and no `mut` of bindings, so both are put back here:
// parentheses wherever Rust's binding strengths ask for them (and only there), `mut` on the
// bindings the template changes (see `binding`). Statements end as Rust ends them, so that a
// helper text with its holes filled parses as the members' code.
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "passes/pattern/dialect.h"

namespace quorvel::passes::pattern {
namespace {

using Children = std::vector<TemplateNode>;

// Binding strength of an expression, weakest first, as rustc orders them. A value weaker than
// its place asks for is parenthesised.
enum Prec : int {
  ANY = 0,
  JUMP,  // closures, return, break
  ASSIGN,
  RANGE,
  OR,
  AND,
  CMP,
  BOR,
  BXOR,
  BAND,
  SHIFT,
  ARITH,
  TERM,
  CAST,
  PREFIX,   // unary operators and borrows
  POSTFIX,  // calls, method calls, fields, indexes, `?`, `.await`
  ATOM,
};

struct BinaryOperator {
  std::string_view symbol;
  int prec;
};

constexpr BinaryOperator kBinaryOperators[] = {
    {"||", OR},     {"&&", AND},    {"==", CMP},     {"!=", CMP},     {"<", CMP},
    {"<=", CMP},    {">", CMP},     {">=", CMP},     {"|", BOR},      {"^", BXOR},
    {"&", BAND},    {"<<", SHIFT},  {">>", SHIFT},   {"+", ARITH},    {"-", ARITH},
    {"*", TERM},    {"/", TERM},    {"%", TERM},     {"=", ASSIGN},   {"+=", ASSIGN},
    {"-=", ASSIGN}, {"*=", ASSIGN}, {"/=", ASSIGN},  {"%=", ASSIGN},  {"^=", ASSIGN},
    {"&=", ASSIGN}, {"|=", ASSIGN}, {"<<=", ASSIGN}, {">>=", ASSIGN},
};

// Methods of the standard library that take `&mut self`: a binding they are called on is
// declared `mut` in the members' code. A guess where the method is someone else's; a wrong
// guess costs an unused `mut`, a missed one a binding that cannot be mutated.
constexpr std::string_view kMutatingMethods[] = {
    "append",
    "as_mut",
    "as_mut_slice",
    "by_ref",
    "clear",
    "dedup",
    "dedup_by",
    "dedup_by_key",
    "drain",
    "entry",
    "extend",
    "extend_from_slice",
    "fill",
    "first_mut",
    "flush",
    "get_mut",
    "insert",
    "insert_str",
    "iter_mut",
    "last_mut",
    "next",
    "next_back",
    "nth",
    "peek",
    "pop",
    "pop_back",
    "pop_first",
    "pop_front",
    "pop_last",
    "push",
    "push_back",
    "push_front",
    "push_str",
    "read",
    "read_exact",
    "read_line",
    "read_to_end",
    "read_to_string",
    "remove",
    "reserve",
    "resize",
    "retain",
    "reverse",
    "rotate_left",
    "rotate_right",
    "shrink_to_fit",
    "sort",
    "sort_by",
    "sort_by_key",
    "sort_unstable",
    "sort_unstable_by",
    "sort_unstable_by_key",
    "split_off",
    "swap",
    "swap_remove",
    "truncate",
    "values_mut",
    "write",
    "write_all",
    "write_fmt",
    "write_str",
};

const TemplateNode* child(const Children& c, size_t i) {
  return i < c.size() ? &c[i] : nullptr;
}

// A child the node does not have, or one the canonical text leaves empty.
bool absent(const TemplateNode* v) {
  return v == nullptr || v->is_absent();
}

std::string_view leaf_text(const TemplateNode* v) {
  return v != nullptr && v->is_leaf() ? strip_quotes(v->text) : std::string_view("?");
}

const BinaryOperator* binary_operator(const TemplateNode* op) {
  if (op == nullptr || !op->is_leaf()) return nullptr;
  const std::string_view symbol = strip_quotes(op->text);
  for (const BinaryOperator& b : kBinaryOperators) {
    if (b.symbol == symbol) return &b;
  }
  return nullptr;
}

bool is_mutating_method(std::string_view name) {
  // Beyond the list, the naming habits of `&mut self` methods: get_mut, as_mut_ptr, set_len.
  return std::find(std::begin(kMutatingMethods), std::end(kMutatingMethods), name) !=
             std::end(kMutatingMethods) ||
         name.ends_with("_mut") || name.find("_mut_") != std::string_view::npos ||
         name.starts_with("set_");
}

// Expressions that end in a block and stand as statements without ";".
bool is_block_like(const TemplateNode& v) {
  if (!v.is_node()) return false;
  static constexpr std::string_view kLabels[] = {
      "If", "Match", "Loop", "While", "For", "Block", "BlockExpr", "Unsafe", "Async", "TryBlock"};
  return std::find(std::begin(kLabels), std::end(kLabels), v.text) != std::end(kLabels);
}

// A float literal written with a bare trailing dot ("1.") would run into a following "." or "..".
bool is_dotted_float(const TemplateNode& v) {
  if (!v.is_node_named("Float") || v.children.empty()) return false;
  const std::string_view t = strip_quotes(v.children[0].text);
  return !t.empty() && t.back() == '.';
}

int own_prec(const TemplateNode& v) {
  if (!v.is_node()) return ATOM;
  const std::string_view name = v.text;
  const Children& c = v.children;
  if (name == "Bin") {
    const BinaryOperator* op = binary_operator(child(c, 1));
    return op != nullptr ? op->prec : CMP;
  }
  if (name == "Assign") return ASSIGN;
  if (name == "Range") return RANGE;
  if (name == "Cast") return CAST;
  if (name == "Unary" || name == "Ref" || name == "PatRef") return PREFIX;
  if (name == "Method" || name == "Field" || name == "Call" || name == "Index" || name == "Try" ||
      name == "Await") {
    return POSTFIX;
  }
  if (name == "Closure" || name == "Return" || name == "Break") return JUMP;
  if (name == "LetExpr") return CMP;
  if (name == "PatOr") return OR;
  if (name == "PatRange") return RANGE;
  return ATOM;
}

// The binding a place expression is rooted at (x in x.a[i].b), when it is a plain name.
std::string_view place_root(const TemplateNode& v) {
  const TemplateNode* p = &v;
  while (p->is_node() && (p->text == "Field" || p->text == "Index") && !p->children.empty()) {
    p = &p->children[0];
  }
  if (!p->is_node_named("Path") || p->children.empty() || !p->children[0].is_leaf()) return {};
  const std::string_view name = strip_quotes(p->children[0].text);
  return name.find("::") == std::string_view::npos ? name : std::string_view();
}

// What the template does to names: `changed` holds those it changes in place (assigned to,
// compound-assigned, borrowed `&mut`, or the receiver of a mutating method, directly or through
// fields and indexes); `reassigned` those it assigns or borrows `&mut` as a whole. An owned
// binding needs `mut` for either; a binding that holds a reference only for the second.
struct Mutations {
  std::set<std::string, std::less<>> changed;
  std::set<std::string, std::less<>> reassigned;
  // Plain assignments (`x = ...`) by name: a `let` without initialiser takes its first one.
  std::map<std::string, size_t, std::less<>> assignments;
  std::set<std::string, std::less<>> changed_otherwise;  // anything but a plain assignment
};

void collect_mutations(const TemplateNode& v, Mutations& out) {
  if (v.is_node()) {
    const Children& c = v.children;
    auto mark = [&](const TemplateNode* target, bool whole) {
      if (target == nullptr) return;
      if (target->is_node_named("Tuple") || target->is_node_named("Array")) {
        for (const TemplateNode& t : target->children) {  // destructuring assignment
          const std::string_view root = place_root(t);
          if (!root.empty()) out.changed.emplace(root);
          if (!root.empty() && t.is_node_named("Path")) out.reassigned.emplace(root);
        }
        return;
      }
      const std::string_view root = place_root(*target);
      if (root.empty()) return;
      out.changed.emplace(root);
      if (whole && target->is_node_named("Path")) out.reassigned.emplace(root);
    };
    auto other = [&](const TemplateNode* target) {
      if (target == nullptr) return;
      const std::string_view root = place_root(*target);
      if (!root.empty()) out.changed_otherwise.emplace(root);
    };
    if (v.text == "Assign") {
      mark(child(c, 0), true);
      const TemplateNode* target = child(c, 0);
      if (target != nullptr && target->is_node_named("Path")) {
        ++out.assignments[std::string(place_root(*target))];
      } else {
        other(target);
      }
    }
    if (v.text == "Bin") {
      const BinaryOperator* op = binary_operator(child(c, 1));
      if (op != nullptr && op->prec == ASSIGN) {
        mark(child(c, 0), true);
        other(child(c, 0));
      }
    }
    if (v.text == "Ref" && leaf_text(child(c, 0)) == "mut") {
      mark(child(c, 1), true);
      other(child(c, 1));
    }
    if (v.text == "Method" && is_mutating_method(leaf_text(child(c, 1)))) {
      mark(child(c, 0), false);
      other(child(c, 0));
    }
  }
  for (const TemplateNode& k : v.children) collect_mutations(k, out);
}

// A type or an initialiser that makes a binding hold a reference.
bool is_reference(const TemplateNode* v) {
  return v != nullptr && (v->is_node_named("TyRef") || v->is_node_named("Ref"));
}

// The value ends in a cast, whose type would take a following "<" or "<<" for generic arguments.
bool ends_with_cast(const TemplateNode& v) {
  const TemplateNode* p = &v;
  while (p->is_node_named("Bin") && p->children.size() >= 3) p = &p->children[2];
  return p->is_node_named("Cast");
}

void append_str_body(std::string_view canon, std::string& out) {
  // The canonical quoting escapes quotes, backslashes, tabs and line breaks but leaves double
  // quotes bare; inside a Rust string literal they need a backslash.
  for (size_t i = 0; i < canon.size(); ++i) {
    const char ch = canon[i];
    if (ch == '\\' && i + 1 < canon.size()) {
      out += ch;
      out += canon[++i];
    } else if (ch == '"') {
      out += "\\\"";
    } else {
      out += ch;
    }
  }
}

void append_byte_literal(std::string_view decimal, std::string& out) {
  unsigned value = 0;
  bool ok = !decimal.empty() && decimal.size() <= 3;
  for (char ch : decimal) {
    if (ch < '0' || ch > '9') ok = false;
    value = value * 10 + unsigned(ch - '0');
  }
  if (!ok || value > 255) {
    out += decimal;  // not a byte value: shown as written
    return;
  }
  out += "b'";
  switch (value) {
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\'':
      out += "\\'";
      break;
    case 0:
      out += "\\0";
      break;
    default:
      if (value >= 0x20 && value < 0x7f) {
        out += char(value);
      } else {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[value >> 4];
        out += kHex[value & 15];
      }
  }
  out += '\'';
}

class RsWriter {
 public:
  RsWriter(std::string& out, RenderBudget& budget, const Mutations& mutations)
      : out_(out), budget_(budget), mutations_(mutations) {}

  // One value, taking one unit of the budget; "…" once it is spent. `prec` is the weakest
  // binding strength its place takes unparenthesised; `no_struct` marks a condition, where a
  // struct literal must be parenthesised.
  void value(const TemplateNode& v, int prec = ANY, bool no_struct = false) {
    if (!take_budget(budget_, out_)) return;
    switch (v.kind) {
      case TemplateNode::Kind::List:
        out_ += '[';
        join(v.children, 0, ", ");
        out_ += ']';
        return;
      case TemplateNode::Kind::Leaf:
        out_ += strip_quotes(v.text);
        return;
      case TemplateNode::Kind::Hole:
        out_ += '?';
        return;
      case TemplateNode::Kind::Node: {
        const bool group = own_prec(v) < prec || (no_struct && v.text == "StructLit") ||
                           (prec >= POSTFIX && is_dotted_float(v)) ||
                           (out_.size() == statement_start_ && is_block_like(v));
        if (group) out_ += '(';
        node(v.text, v.children, group ? false : no_struct);
        if (group) out_ += ')';
        return;
      }
    }
  }

  // Statements one after another, each ending as Rust ends it; "…" once the budget is spent.
  void statements(const Children& stmts) { join(stmts, 0, " "); }

 private:
  // Values joined by `sep`, empty children skipped, stopping at the first "…".
  void join(const Children& values, size_t from, std::string_view sep, int prec = ANY) {
    bool first = true;
    for (size_t i = from; i < values.size(); ++i) {
      if (absent(&values[i])) continue;
      if (!first) out_ += sep;
      first = false;
      if (budget_ == 0) {
        out_ += ELLIPSIS;
        return;
      }
      value(values[i], prec);
    }
  }

  // E(i): a missing child shows as a hole, which takes budget like any value.
  void field(const Children& c, size_t i, int prec = ANY, bool no_struct = false) {
    static const TemplateNode kHole = TemplateNode::hole();
    value(i < c.size() ? c[i] : kHole, prec, no_struct);
  }

  void text_field(const Children& c, size_t i) { out_ += leaf_text(child(c, i)); }

  // A block in a place that must hold one: a missing block shows as a hole.
  void block(const Children& c, size_t i) { field(c, i); }

  // The expression of a statement: a block-like expression that only starts it is grouped,
  // or rustc would end the statement at its closing brace.
  void statement_expression(const Children& c) {
    if (!c.empty() && !is_block_like(c[0])) statement_start_ = out_.size();
    field(c, 0);
    statement_start_ = std::string::npos;
  }

  // A pattern where an or-pattern must be grouped (let, parameters, closure parameters).
  void top_pattern(const Children& c, size_t i) { field(c, i, OR + 1); }

  // A binding is `mut` when the template reassigns it, or changes it in place while it is an
  // owned value: the pattern of a `let` or a parameter whose type or initialiser is no
  // reference. Bindings of loops, closures and match arms often hold references.
  void binding(const Children& c) {
    const std::string_view name = leaf_text(child(c, 0));
    bool mut = mutations_.reassigned.contains(name) ||
               (owned_bindings_ && mutations_.changed.contains(name));
    if (deferred_init_ && mut && !mutations_.changed_otherwise.contains(name)) {
      // `let x;` and then one `x = ...` initialises x; only a second assignment changes it.
      const auto it = mutations_.assignments.find(name);
      mut = it != mutations_.assignments.end() && it->second >= 2;
    }
    if (mut) out_ += "mut ";
    out_ += name;
  }

  // The pattern of a `let` or a parameter, `owned` when its bindings hold values.
  void declared_pattern(const Children& c, size_t i, bool owned) {
    const bool was = owned_bindings_;
    owned_bindings_ = owned;
    top_pattern(c, i);
    owned_bindings_ = was;
  }

  void tuple(const Children& c, std::string_view open, std::string_view close) {
    out_ += open;
    size_t shown = 0;
    for (const TemplateNode& k : c) shown += absent(&k) ? 0 : 1;
    join(c, 0, ", ");
    if (shown == 1 && open == "(") out_ += ',';  // (a,) is a tuple, (a) only a grouping
    out_ += close;
  }

  void node(std::string_view name, const Children& c, bool no_struct) {
    const size_t n = c.size();
    // Items, blocks and statements.
    if (name == "Func") {
      // The qualifiers the flags text records, in the order Rust writes them.
      const std::string_view flags = leaf_text(child(c, 3));
      if (flags.find("const=1") != std::string_view::npos) out_ += "const ";
      if (flags.find("async=1") != std::string_view::npos) out_ += "async ";
      if (flags.find("unsafe=1") != std::string_view::npos) out_ += "unsafe ";
      out_ += "fn ";
      text_field(c, 0);
      out_ += '(';
      if (n >= 2 && c[1].is_node_named("Params")) join(c[1].children, 0, ", ");
      out_ += ')';
      if (n >= 3 && c[2].is_node()) {
        out_ += " -> ";
        value(c[2]);
      }
      out_ += " { ";
      if (n >= 5 && c[4].is_node_named("Block")) {
        statements(c[4].children);
      } else if (n >= 5 && !absent(&c[4])) {
        value(c[4]);
      }
      out_ += " }";
    } else if (name == "Block") {
      out_ += "{ ";
      statements(c);
      out_ += " }";
    } else if (name == "Let") {
      out_ += "let ";
      const TemplateNode* pattern = child(c, 0);
      const bool typed = pattern != nullptr && pattern->is_node_named("PatType");
      deferred_init_ = absent(child(c, 1));
      declared_pattern(c, 0, !is_reference(typed ? child(pattern->children, 1) : child(c, 1)));
      deferred_init_ = false;
      if (!absent(child(c, 1))) {
        out_ += " = ";
        value(c[1]);
      }
      out_ += ';';
    } else if (name == "LetExpr") {
      out_ += "let ";
      field(c, 0);  // `if let` and `while let` take an or-pattern as it is
      out_ += " = ";
      field(c, 1, CMP, no_struct);
    } else if (name == "ExprStmt") {
      statement_expression(c);
      out_ += ';';
    } else if (name == "Tail") {
      statement_expression(c);
    } else if (name == "MacroStmt") {
      text_field(c, 0);
      out_ += "!(";
      out_ += ELLIPSIS;
      out_ += ");";
    } else if (name == "NestedItem") {
      out_ += "/* item */";
    } else if (name == "BlockExpr") {
      field(c, 0);
    } else if (name == "If") {
      out_ += "if ";
      field(c, 0, ANY, true);
      out_ += ' ';
      block(c, 1);
      if (n >= 3 && c[2].is_node()) {
        out_ += " else ";
        value(c[2]);
      }
    } else if (name == "While") {
      out_ += "while ";
      field(c, 0, ANY, true);
      out_ += ' ';
      block(c, 1);
    } else if (name == "For") {
      out_ += "for ";
      top_pattern(c, 0);
      out_ += " in ";
      field(c, 1, ANY, true);
      out_ += ' ';
      block(c, 2);
    } else if (name == "Loop" || name == "Unsafe" || name == "Async" || name == "TryBlock") {
      out_ += name == "Loop"     ? "loop "
              : name == "Unsafe" ? "unsafe "
              : name == "Async"  ? "async "
                                 : "try ";
      block(c, 0);
    } else if (name == "Match") {
      out_ += "match ";
      field(c, 0, ANY, true);
      out_ += " { ";
      join(c, 1, ", ");
      out_ += " }";
    } else if (name == "Arm") {
      field(c, 0);
      if (n >= 2 && c[1].is_node() && n >= 3) {
        out_ += " if ";
        value(c[1]);
      }
      out_ += " => ";
      if (n >= 1) value(c[n - 1]);
    } else if (name == "Break" || name == "Return") {
      out_ += name == "Break" ? "break" : "return";
      if (n >= 1 && !absent(&c[0])) {
        out_ += ' ';
        value(c[0], JUMP, no_struct);
      }
    } else if (name == "Continue") {
      out_ += "continue";
      // Literals and paths.
    } else if (name == "Path" || name == "Int" || name == "Float" || name == "Bool" ||
               name == "PatPath") {
      text_field(c, 0);
    } else if (name == "Bind") {
      binding(c);
    } else if (name == "Byte") {
      append_byte_literal(leaf_text(child(c, 0)), out_);
    } else if (name == "Char") {
      out_ += '\'';
      text_field(c, 0);
      out_ += '\'';
    } else if (name == "Str") {
      out_ += '"';
      append_str_body(leaf_text(child(c, 0)), out_);
      out_ += '"';
    } else if (name == "ByteStr" || name == "CStr") {
      out_ += name == "ByteStr" ? "b\"" : "c\"";
      out_ += ELLIPSIS;  // the value is not in the canonical text
      out_ += '"';
    } else if (name == "Macro") {
      text_field(c, 0);
      out_ += "!(";
      out_ += ELLIPSIS;
      out_ += ')';
      // Operators.
    } else if (name == "Bin") {
      const BinaryOperator* op = binary_operator(child(c, 1));
      const int own = op != nullptr ? op->prec : CMP;
      const std::string_view symbol = leaf_text(child(c, 1));
      // Comparisons do not chain; assignments group to the right; the rest to the left.
      const int left = own == CMP || own == ASSIGN ? own + 1 : own;
      const int right = own == ASSIGN ? own : own + 1;
      // After a cast, "<" and "<<" would open the type's generic arguments.
      const bool cast_left =
          (symbol == "<" || symbol == "<<") && n >= 1 && ends_with_cast(c[0]) && left <= CAST;
      field(c, 0, cast_left ? CAST + 1 : left, no_struct);
      out_ += ' ';
      out_ += symbol;
      out_ += ' ';
      field(c, 2, right, no_struct);
    } else if (name == "Assign") {
      field(c, 0, ASSIGN + 1, no_struct);
      out_ += " = ";
      field(c, 1, ASSIGN, no_struct);
    } else if (name == "Unary") {
      text_field(c, 0);
      field(c, 1, PREFIX, no_struct);
    } else if (name == "Ref") {
      out_ += '&';
      if (leaf_text(child(c, 0)) == "mut") out_ += "mut ";
      field(c, 1, PREFIX, no_struct);
    } else if (name == "Cast") {
      field(c, 0, CAST, no_struct);
      out_ += " as ";
      field(c, 1);
    } else if (name == "Range") {
      if (!absent(child(c, 0))) field(c, 0, RANGE + 1, no_struct);
      out_ += "..";
      if (!absent(child(c, 1))) field(c, 1, RANGE + 1, no_struct);
    } else if (name == "Closure") {
      out_ += '|';
      bool first = true;
      for (size_t i = 0; i + 1 < n; ++i) {
        if (absent(&c[i])) continue;
        if (c[i].is_leaf()) {
          std::string_view t = strip_quotes(c[i].text);
          while (!t.empty() && t.front() == ',') t.remove_prefix(1);
          while (!t.empty() && t.back() == ',') t.remove_suffix(1);
          if (t.empty()) continue;
        }
        if (!first) out_ += ", ";
        first = false;
        value(c[i], OR + 1);
      }
      out_ += "| ";
      if (n >= 1) value(c[n - 1], JUMP, no_struct);
      // Postfix forms.
    } else if (name == "Call") {
      // A called field is a function stored in a field, not a method.
      const bool field_callee = n >= 1 && c[0].is_node_named("Field");
      field(c, 0, field_callee ? ATOM : POSTFIX, no_struct);
      out_ += '(';
      join(c, 1, ", ");
      out_ += ')';
    } else if (name == "Method") {
      field(c, 0, POSTFIX, no_struct);
      out_ += '.';
      text_field(c, 1);
      out_ += '(';
      join(c, 2, ", ");
      out_ += ')';
    } else if (name == "Field") {
      field(c, 0, POSTFIX, no_struct);
      out_ += '.';
      text_field(c, 1);
    } else if (name == "Index") {
      field(c, 0, POSTFIX, no_struct);
      out_ += '[';
      field(c, 1);
      out_ += ']';
    } else if (name == "Try") {
      field(c, 0, POSTFIX, no_struct);
      out_ += '?';
    } else if (name == "Await") {
      field(c, 0, POSTFIX, no_struct);
      out_ += ".await";
      // Aggregates.
    } else if (name == "Tuple" || name == "PatTuple" || name == "TyTuple") {
      tuple(c, "(", ")");
    } else if (name == "Array" || name == "PatSlice") {
      out_ += '[';
      join(c, 0, ", ");
      out_ += ']';
    } else if (name == "Repeat") {
      out_ += '[';
      field(c, 0);
      out_ += "; ";
      field(c, 1);
      out_ += ']';
    } else if (name == "StructLit") {
      // The fields, then the base of a functional update when one follows them.
      text_field(c, 0);
      out_ += " { ";
      bool first = true;
      for (size_t i = 1; i < n; ++i) {
        if (absent(&c[i])) continue;
        if (!first) out_ += ", ";
        first = false;
        if (budget_ == 0) {
          out_ += ELLIPSIS;
          break;
        }
        const bool base = i + 1 == n && !c[i].is_node_named("FieldVal") && !c[i].is_hole();
        if (base) out_ += "..";
        value(c[i], base ? RANGE + 1 : ANY);
      }
      out_ += " }";
    } else if (name == "FieldVal" || name == "PatField") {
      text_field(c, 0);
      out_ += ": ";
      field(c, 1);
      // Patterns and parameters.
    } else if (name == "Wild") {
      out_ += '_';
    } else if (name == "Rest") {
      out_ += "..";
    } else if (name == "PatOr") {
      join(c, 0, " | ", OR + 1);
    } else if (name == "PatStruct") {
      text_field(c, 0);
      out_ += " { ";
      join(c, 1, ", ");
      out_ += " }";
    } else if (name == "PatTupleStruct") {
      text_field(c, 0);
      out_ += '(';
      join(c, 1, ", ");
      out_ += ')';
    } else if (name == "PatRef") {
      out_ += '&';
      field(c, 0, PREFIX);
    } else if (name == "PatType") {
      const bool was = owned_bindings_;
      owned_bindings_ = owned_bindings_ && !is_reference(child(c, 1));
      top_pattern(c, 0);
      owned_bindings_ = was;
      out_ += ": ";
      field(c, 1);
    } else if (name == "PatRange") {
      out_ += ELLIPSIS;  // both bounds and the kind of range are left out
      out_ += " .. ";
      out_ += ELLIPSIS;
    } else if (name == "Param") {
      declared_pattern(c, 0, !is_reference(child(c, 1)));
      if (n >= 2 && !absent(&c[1])) {
        out_ += ": ";
        value(c[1]);
      }
      // Types.
    } else if (name == "Ty") {
      text_field(c, 0);
      bool any = false;
      for (size_t i = 1; i < n; ++i) any = any || c[i].is_node() || c[i].is_hole();
      if (any) {
        out_ += '<';
        join(c, 1, ", ");
        out_ += '>';
      }
    } else if (name == "TyRef") {
      out_ += '&';
      if (leaf_text(child(c, 0)) == "mut") out_ += "mut ";
      field(c, 1);
    } else if (name == "TyPtr") {
      out_ += "*const ";  // the canonical text keeps no `const` or `mut` of a raw pointer
      field(c, 0);
    } else if (name == "TySlice") {
      out_ += '[';
      field(c, 0);
      out_ += ']';
    } else if (name == "TyArray") {
      out_ += '[';
      field(c, 0);
      out_ += "; _]";
    } else if (name == "TyFn") {
      out_ += "fn(?)";
    } else if (name == "TyDyn") {
      out_ += "dyn ?";
    } else if (name == "TyImpl") {
      out_ += "impl ?";
    } else if (name == "TyInfer" || name == "Unknown_Infer") {
      out_ += '_';
    } else if (name == "TyNever") {
      out_ += '!';
    } else if (name == "Unknown_Const") {
      out_ += "const { ";
      out_ += ELLIPSIS;
      out_ += " }";
    } else if (name.starts_with("Unknown_") || name == "Ty_Other" || name == "Lit") {
      out_ += ELLIPSIS;  // nothing of it is in the canonical text
    } else {
      // Labels no row names: the label as written.
      out_ += name;
      if (n == 0) return;
      out_ += '(';
      join(c, 0, ", ");
      out_ += ')';
    }
  }

  std::string& out_;
  RenderBudget& budget_;
  const Mutations& mutations_;
  bool owned_bindings_ = false;
  bool deferred_init_ = false;  // writing the pattern of a `let` without initialiser
  // Where the expression of the statement being written starts, when that expression is not
  // block-like itself: a block-like expression written there is grouped.
  size_t statement_start_ = std::string::npos;
};

}  // namespace

void render_rs_node(const TemplateNode& v, std::string& out, RenderBudget& budget) {
  Mutations mutations;
  collect_mutations(v, mutations);
  RsWriter(out, budget, mutations).value(v);
}

void render_rs_statements(const std::vector<TemplateNode>& stmts, std::string& out,
                          RenderBudget& budget) {
  Mutations mutations;
  for (const TemplateNode& s : stmts) collect_mutations(s, mutations);
  RsWriter(out, budget, mutations).statements(stmts);
}

}  // namespace quorvel::passes::pattern
