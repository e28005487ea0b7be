// Rust source for templates read from the Rust front end's labelled trees, on one line.
//
// The canonical text keeps no parentheses and no `mut` of bindings, so both are put back here:
// parentheses wherever Rust's binding strengths ask for them (and only there), `mut` on the
// bindings the template changes (see `MutBindings`). Statements end as Rust ends them, so that a
// helper text with its holes filled parses as the members' code.
#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
    "pop",
    "pop_back",
    "pop_first",
    "pop_front",
    "pop_last",
    "push",
    "push_back",
    "push_front",
    "push_str",
    "read_exact",
    "read_line",
    "read_to_end",
    "read_to_string",
    "remove",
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
    "swap_remove",
    "truncate",
    "values_mut",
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

// The children from `from` on that are there (a call without arguments reads as one empty one).
size_t present_from(const Children& c, size_t from) {
  size_t n = 0;
  for (size_t i = from; i < c.size(); ++i) n += absent(&c[i]) ? 0 : 1;
  return n;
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

// `args` is the number of arguments besides the receiver: some names are methods of `&self` on
// one type and of `&mut self` on another, and the arguments tell them apart.
bool is_mutating_method(std::string_view name, size_t args) {
  // RwLock's `read()` and `write()` against io's `read(buf)` and `write(buf)`; Cell's and
  // RefCell's `swap(other)` against a slice's `swap(i, j)`;
  if (name == "read" || name == "write") return args == 1;
  if (name == "swap") return args == 2;
  // Vec's `reserve(n)` against a channel's `reserve()`; Peekable's `peek()` against a parser's
  // `peek(token)`.
  if (name == "reserve") return args == 1;
  if (name == "peek") return args == 0;
  if (std::find(std::begin(kMutatingMethods), std::end(kMutatingMethods), name) !=
      std::end(kMutatingMethods)) {
    return true;
  }
  // Beyond the list, the naming habits of `&mut self` methods: get_mut, as_mut_ptr, set_len.
  // RefCell's borrow_mut and try_borrow_mut take `&self`: the cell itself is not changed.
  if (name == "borrow_mut" || name == "try_borrow_mut") return false;
  return name.ends_with("_mut") || name.find("_mut_") != std::string_view::npos ||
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

// A type or an initialiser that makes a binding hold a reference.
bool is_reference(const TemplateNode* v) {
  return v != nullptr && (v->is_node_named("TyRef") || v->is_node_named("Ref"));
}

// The bindings of a template that its code changes, and so are declared `mut`. Each use of a
// name is resolved to the binding it names there, innermost scope first: a re-`let` of a name is
// a binding of its own, and a change of one leaves the other alone. A binding is changed when it
// is assigned or compound-assigned, borrowed `&mut`, or the receiver of a mutating method, as a
// whole or through its fields and indexes, never through a method call (`v.borrow_mut().push(x)`
// changes what `borrow_mut` returns). An owned binding needs `mut` for any change; one that may
// hold a reference (a parameter or `let` of a reference, or a binding of a loop, a closure, a
// match arm or an `if let`) only when it is itself reassigned or borrowed `&mut`. Where the code
// does not tell, no `mut` is written, as the canonical text writes none.
class MutBindings {
 public:
  // The Bind nodes among `values` that are written `mut`.
  static std::unordered_set<const TemplateNode*> of(std::span<const TemplateNode> values) {
    MutBindings walk;
    walk.open_scope();
    for (const TemplateNode& v : values) walk.visit(v);
    walk.close_scope();
    std::unordered_set<const TemplateNode*> out;
    for (const Binding& b : walk.bindings_) {
      if (needs_mut(b)) out.insert(b.node);
    }
    return out;
  }

 private:
  struct Binding {
    const TemplateNode* node;  // the Bind node
    bool owned;                // holds a value rather than a reference
    bool deferred;             // declared by a `let` without initialiser
    uint32_t assignments = 0;  // plain assignments on the path that assigns most often
    bool reassigned = false;   // assigned or borrowed `&mut` as a whole
    bool changed = false;      // changed in any way, as a whole or in place
    bool changed_otherwise = false;  // changed by anything but a plain assignment as a whole
  };

  static bool needs_mut(const Binding& b) {
    const bool mut = b.reassigned || (b.owned && b.changed);
    // `let x;` and then one `x = ...` initialises x; only a second assignment changes it.
    if (b.deferred && mut && !b.changed_otherwise) return b.assignments >= 2;
    return mut;
  }

  void open_scope() { scope_starts_.push_back(declared_.size()); }
  void close_scope() {
    const size_t start = scope_starts_.back();
    scope_starts_.pop_back();
    while (declared_.size() > start) {
      visible_[declared_.back()].pop_back();
      declared_.pop_back();
    }
  }

  // The bindings of a pattern, visible from here to the end of the scope.
  void declare(const TemplateNode* pattern, bool owned, bool deferred) {
    if (pattern == nullptr) return;
    if (pattern->is_node_named("Bind")) {
      const TemplateNode* name = child(pattern->children, 0);
      if (name == nullptr || !name->is_leaf() || name->is_absent()) return;
      const std::string_view text = strip_quotes(name->text);
      if (deferred) deferred_.push_back(bindings_.size());
      visible_[text].push_back(bindings_.size());
      declared_.push_back(text);
      bindings_.push_back({pattern, owned, deferred});
      return;
    }
    if (pattern->is_node_named("PatType")) {
      declare(child(pattern->children, 0), owned && !is_reference(child(pattern->children, 1)),
              deferred);
      return;
    }
    for (const TemplateNode& k : pattern->children) declare(&k, owned, deferred);
  }

  Binding* resolve(std::string_view name) {
    if (name.empty()) return nullptr;
    const auto it = visible_.find(name);
    if (it == visible_.end() || it->second.empty()) return nullptr;
    return &bindings_[it->second.back()];
  }

  // A change of `target`: a plain name, or a place of fields and indexes rooted at one.
  void change(const TemplateNode* target, bool whole, bool plain_assignment) {
    if (target == nullptr) return;
    if (plain_assignment && (target->is_node_named("Tuple") || target->is_node_named("Array"))) {
      for (const TemplateNode& t : target->children) change(&t, true, true);  // destructuring
      return;
    }
    Binding* b = resolve(place_root(*target));
    if (b == nullptr) return;
    const bool as_a_whole = whole && target->is_node_named("Path");
    b->changed = true;
    b->reassigned = b->reassigned || as_a_whole;
    if (plain_assignment && as_a_whole) {
      b->assignments += repeated_ > 0 ? 2 : 1;  // a loop or a closure may assign it again
    } else {
      b->changed_otherwise = true;
    }
  }

  // Assignment counts of the deferred bindings, for branches of which only one runs.
  std::vector<uint32_t> assignments() const {
    std::vector<uint32_t> out;
    out.reserve(deferred_.size());
    for (size_t i : deferred_) out.push_back(bindings_[i].assignments);
    return out;
  }
  void set_assignments(const std::vector<uint32_t>& counts) {
    for (size_t k = 0; k < counts.size(); ++k) bindings_[deferred_[k]].assignments = counts[k];
  }
  void keep_most(const std::vector<uint32_t>& counts) {
    for (size_t k = 0; k < counts.size(); ++k) {
      uint32_t& n = bindings_[deferred_[k]].assignments;
      n = std::max(n, counts[k]);
    }
  }

  // Code that may run again and again: a loop's, a closure's.
  void visit_repeated(const TemplateNode* v) {
    if (v == nullptr) return;
    ++repeated_;
    visit(*v);
    --repeated_;
  }

  void visit_all(const Children& c, size_t from = 0) {
    for (size_t i = from; i < c.size(); ++i) visit(c[i]);
  }

  void visit(const TemplateNode& v) {
    if (!v.is_node()) {
      visit_all(v.children);
      return;
    }
    const std::string_view name = v.text;
    const Children& c = v.children;
    if (name == "Block") {
      open_scope();
      visit_all(c);
      close_scope();
    } else if (name == "Func") {
      open_scope();
      if (const TemplateNode* params = child(c, 1); params != nullptr) {
        for (const TemplateNode& p : params->children) {
          if (p.is_node_named("Param")) {
            declare(child(p.children, 0), !is_reference(child(p.children, 1)), false);
          }
        }
      }
      if (c.size() >= 5) visit(c[4]);
      close_scope();
    } else if (name == "Let") {
      const TemplateNode* pattern = child(c, 0);
      const TemplateNode* init = child(c, 1);
      if (init != nullptr) visit(*init);  // the initialiser does not see the new binding
      const bool typed = pattern != nullptr && pattern->is_node_named("PatType");
      declare(pattern, !is_reference(typed ? child(pattern->children, 1) : init), absent(init));
    } else if (name == "LetExpr") {
      if (c.size() >= 2) visit(c[1]);
      declare(child(c, 0), false, false);
    } else if (name == "If") {
      // The bindings of an `if let` are seen by the first branch only; one branch runs.
      open_scope();
      if (!c.empty()) visit(c[0]);
      const std::vector<uint32_t> before = assignments();
      if (c.size() >= 2) visit(c[1]);
      close_scope();
      if (c.size() >= 3) {
        const std::vector<uint32_t> after_then = assignments();
        set_assignments(before);
        visit(c[2]);
        keep_most(after_then);
      }
    } else if (name == "Match") {
      if (!c.empty()) visit(c[0]);
      const std::vector<uint32_t> before = assignments();
      std::vector<uint32_t> most = before;
      for (size_t i = 1; i < c.size(); ++i) {
        set_assignments(before);
        visit(c[i]);
        for (size_t k = 0; k < most.size(); ++k) {
          most[k] = std::max(most[k], bindings_[deferred_[k]].assignments);
        }
      }
      set_assignments(most);
    } else if (name == "Arm") {
      open_scope();
      declare(child(c, 0), false, false);
      visit_all(c, 1);
      close_scope();
    } else if (name == "While") {
      open_scope();
      visit_repeated(child(c, 0));
      visit_repeated(child(c, 1));
      close_scope();
    } else if (name == "Loop") {
      visit_repeated(child(c, 0));
    } else if (name == "For") {
      if (c.size() >= 2) visit(c[1]);
      open_scope();
      declare(child(c, 0), false, false);
      visit_repeated(child(c, 2));
      close_scope();
    } else if (name == "Closure") {
      open_scope();
      for (size_t i = 0; i + 1 < c.size(); ++i) declare(&c[i], false, false);
      if (!c.empty()) visit_repeated(&c.back());
      close_scope();
    } else {
      visit_all(c);
      if (name == "Assign") {
        change(child(c, 0), true, true);
      } else if (name == "Bin") {
        const BinaryOperator* op = binary_operator(child(c, 1));
        if (op != nullptr && op->prec == ASSIGN) change(child(c, 0), true, false);
      } else if (name == "Ref" && leaf_text(child(c, 0)) == "mut") {
        change(child(c, 1), true, false);
      } else if (name == "Method" && c.size() >= 2 &&
                 is_mutating_method(leaf_text(&c[1]), present_from(c, 2))) {
        change(&c[0], false, false);
      }
    }
  }

  std::vector<Binding> bindings_;
  std::vector<size_t> deferred_;  // the bindings declared without initialiser
  // Name -> the bindings of that name in scope, innermost last.
  std::unordered_map<std::string_view, std::vector<size_t>> visible_;
  std::vector<std::string_view> declared_;  // names in order of declaration, undone by scope
  std::vector<size_t> scope_starts_;
  int repeated_ = 0;
};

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
  RsWriter(std::string& out, RenderBudget& budget, std::span<const TemplateNode> values)
      : out_(out), budget_(budget), mut_bindings_(MutBindings::of(values)) {}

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
        node(v, group ? false : no_struct);
        if (group) out_ += ')';
        return;
      }
    }
  }

  // Statements one after another, each ending as Rust ends it; "…" once the budget is spent.
  void statements(const Children& stmts) { join(stmts, 0, " ", ANY, true); }

  // The ";" of what this writer wrote had it joined each row of statements by "; " and ended
  // none: a sub-block's size counts them, and must not change with the way Rust ends
  // statements.
  uint64_t row_semicolons() const {
    const auto written = std::string_view(out_).substr(start_);
    return uint64_t(std::count(written.begin(), written.end(), ';')) - statement_ends_ +
           row_joins_;
  }

 private:
  // Values joined by `sep`, empty children skipped, stopping at the first "…".
  void join(const Children& values, size_t from, std::string_view sep, int prec = ANY,
            bool statement_row = false) {
    bool first = true;
    for (size_t i = from; i < values.size(); ++i) {
      if (absent(&values[i])) continue;
      if (!first) {
        out_ += sep;
        row_joins_ += statement_row ? 1 : 0;
      }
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

  void end_statement() {
    out_ += ';';
    ++statement_ends_;
  }

  // A pattern where an or-pattern must be grouped (let, parameters, closure parameters).
  void top_pattern(const Children& c, size_t i) { field(c, i, OR + 1); }

  void tuple(const Children& c, std::string_view open, std::string_view close) {
    out_ += open;
    size_t shown = 0;
    for (const TemplateNode& k : c) shown += absent(&k) ? 0 : 1;
    join(c, 0, ", ");
    if (shown == 1 && open == "(") out_ += ',';  // (a,) is a tuple, (a) only a grouping
    out_ += close;
  }

  void node(const TemplateNode& v, bool no_struct) {
    const std::string_view name = v.text;
    const Children& c = v.children;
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
      top_pattern(c, 0);
      if (!absent(child(c, 1))) {
        out_ += " = ";
        value(c[1]);
      }
      end_statement();
    } else if (name == "LetExpr") {
      out_ += "let ";
      field(c, 0);  // `if let` and `while let` take an or-pattern as it is
      out_ += " = ";
      field(c, 1, CMP, no_struct);
    } else if (name == "ExprStmt") {
      statement_expression(c);
      end_statement();
    } else if (name == "Tail") {
      statement_expression(c);
    } else if (name == "MacroStmt") {
      text_field(c, 0);
      out_ += "!(";
      out_ += ELLIPSIS;
      out_ += ')';
      end_statement();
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
      if (mut_bindings_.contains(&v)) out_ += "mut ";
      text_field(c, 0);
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
      top_pattern(c, 0);
      out_ += ": ";
      field(c, 1);
    } else if (name == "PatRange") {
      out_ += ELLIPSIS;  // both bounds and the kind of range are left out
      out_ += " .. ";
      out_ += ELLIPSIS;
    } else if (name == "Param") {
      top_pattern(c, 0);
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
  const std::unordered_set<const TemplateNode*> mut_bindings_;
  const size_t start_ = out_.size();
  uint64_t statement_ends_ = 0;  // the ";" that end statements
  uint64_t row_joins_ = 0;       // the places between statements of a row
  // Where the expression of the statement being written starts, when that expression is not
  // block-like itself: a block-like expression written there is grouped.
  size_t statement_start_ = std::string::npos;
};

}  // namespace

void render_rs_node(const TemplateNode& v, std::string& out, RenderBudget& budget) {
  RsWriter(out, budget, std::span(&v, 1)).value(v);
}

uint64_t render_rs_statements(const std::vector<TemplateNode>& stmts, std::string& out,
                              RenderBudget& budget) {
  RsWriter writer(out, budget, stmts);
  writer.statements(stmts);
  return writer.row_semicolons();
}

}  // namespace quorvel::passes::pattern
