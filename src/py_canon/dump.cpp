/*
 * Writes a Python statement or expression as nested node texts of the form ClassName(field, field,
 * ...), counting nodes and renaming names through a shared CanonContext. Dumper walks the tree,
 * and each node opens a NodeWriter that handles separators, empty lists held back until a later
 * field prints, and the switch to name=value after an absent field. The writer closes its
 * parenthesis when it leaves scope, so every child must be written while it lives. Identifiers go
 * through the context's rename set, module names and placeholder map, and the outermost definition
 * may be renamed "_fn". Deep recursion moves to a fresh stack, and left-leaning BinOp and access
 * chains are walked with loops.
 */
#include "py_canon/dump.h"

#include <string>
#include <vector>

#include "core/stack_room.h"
#include "py_canon/constants.h"

namespace py_canon {

namespace {

using quorvel::core::rename_local;

// A null or empty set never holds a name.
bool holds(const ScopeSet* set, std::string_view name) {
  return set && !set->empty() && set->contains(name);
}

// A source slice for the debug text of `{x=}`: empty unless the range lies
// inside the text on character boundaries.
std::string_view source_slice(std::string_view source, std::uint32_t start, std::uint32_t end) {
  // A position is a boundary at the end of the text or on any byte that is not a UTF-8
  // continuation byte (10xxxxxx).
  auto boundary = [&](std::uint32_t at) {
    return at == source.size() || (static_cast<unsigned char>(source[at]) & 0xC0) != 0x80;
  };
  if (start > end || end > source.size() || !boundary(start) || !boundary(end)) return {};
  return source.substr(start, end - start);
}

// Returns the numeric code of an explicit s, r or a conversion. With no conversion, a debug
// expression without a format spec takes the code of 'r', and anything else gives -1.
int conversion_code(char conversion_char, bool has_debug, bool has_spec) {
  switch (conversion_char) {
    case 's':
      return 115;
    case 'r':
      return 114;
    case 'a':
      return 97;
    default:
      return has_debug && !has_spec ? 114 : -1;
  }
}

// Only a bare string Constant counts; an f-string or bytes expression statement is kept in the
// body.
bool is_docstring(const Stmt* s) {
  if (s->kind != StmtKind::Expr) return false;
  const Expr* v = s->as<ExprStmt>().value;
  return v->kind == ExprKind::Constant && v->as<Constant>().value_kind == ConstKind::Str;
}

class Dumper;

// Streams one node: the class name, then its fields in order. Empty lists are
// held back until a later field prints positionally; a missing optional field
// switches the rest of the node to `name=value` form.
class NodeWriter {
 public:
  // Counts the node and writes "cls(".
  NodeWriter(Dumper& d, std::string_view cls);
  // The rest of a node whose class name and first field are already written.
  struct AfterFirstField {};
  // Counts nothing and writes no class name; first_ starts false, so the next field is preceded by
  // ", ".
  NodeWriter(Dumper& d, AfterFirstField);
  // Closing here means a node's text ends exactly when its writer leaves scope.
  ~NodeWriter();
  NodeWriter(const NodeWriter&) = delete;
  NodeWriter& operator=(const NodeWriter&) = delete;

  // Writes nothing, but every later field of the node is written as name=value.
  void absent() { keyword_ = true; }
  // In keyword mode an empty list is left out entirely. Otherwise it is counted and printed as []
  // only if a later field prints, so trailing empty lists vanish.
  void empty_list() {
    if (!keyword_) ++held_;
  }
  // Starts a field that prints: separator, held-back lists or "name=".
  void begin(std::string_view name);

  void expr(std::string_view name, const Expr* e);
  void word(std::string_view name, std::string_view text) {
    begin(name);
    out_ += text;
  }
  void identifier(std::string_view name, std::string_view chosen) {
    begin(name);
    append_py_repr_str(out_, chosen);
  }
  // An optional identifier: absent when empty.
  void opt_identifier(std::string_view name, std::string_view chosen) {
    if (chosen.empty()) {
      absent();
    } else {
      identifier(name, chosen);
    }
  }
  template <class T, class F>
  void list(std::string_view name, const Seq<T>& items, F&& each) {
    if (items.empty()) {
      empty_list();
      return;
    }
    begin(name);
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out_ += ", ";
      each(items[i]);
    }
    out_ += ']';
  }
  void exprs(std::string_view name, const Seq<Expr*>& items);
  void stmts(std::string_view name, const Seq<Stmt*>& body);
  // A function or class body: without its leading docstring, [Pass()] when
  // the docstring was all.
  void def_body(std::string_view name, const Seq<Stmt*>& body);

 private:
  void separate() {
    if (!first_) out_ += ", ";
    first_ = false;
  }

  Dumper& d_;
  std::string& out_;
  // Set by the first absent field and never cleared for this node.
  bool keyword_ = false;
  bool first_ = true;
  // Number of empty lists waiting to be written as [] before the next positional field.
  int held_ = 0;
};

class Dumper {
 public:
  Dumper(CanonContext& ctx, std::string& out) : ctx_(ctx), out_(out) {}

  CanonContext& ctx() { return ctx_; }
  std::string& out() { return out_; }

  void stmt(const Stmt* s);
  void expr(const Expr* e);
  void access_chain(const Expr* e);

  // Writes "Name()" for a node without fields.
  void bare(std::string_view cls) {
    ++ctx_.node_count;
    out_ += cls;
    out_ += "()";
  }

  // In rename mode only the first definition named is written as "_fn", and later ones keep their
  // names. Plain mode always keeps the name.
  std::string def_name(std::string_view name) {
    if (ctx_.rename_set && !ctx_.own_name_used) {
      ctx_.own_name_used = true;
      return "_fn";
    }
    return std::string(name);
  }
  // Own-name uses print as "_t0"; other names go through the same renaming as identifiers.
  std::string name_id(std::string_view id) {
    if (ctx_.own_name && *ctx_.own_name == id) return "_t0";
    return dump_py_identifier(ctx_, id);
  }
  // Attributes and keyword names never consult rename_set: members of the own name print as
  // "#name#", and the rest go through rename_local with module_names.
  std::string member(std::string_view name, bool of_own_name) {
    if (of_own_name) return "#" + std::string(name) + "#";
    return rename_local(ctx_.placeholders, ctx_.module_names, name);
  }
  bool is_own(const Expr* e) const {
    return ctx_.own_name && is_py_name_with_id(e, *ctx_.own_name);
  }

  void arguments_node(const arguments& a);
  void arg_node(const arg& a);
  void keyword_node(const keyword& k, bool own_call);
  void alias_node(const alias& a);
  void comprehension_node(const comprehension& c);
  void withitem_node(const withitem& w);
  void handler_node(const ExceptHandler& h);
  void match_case_node(const match_case& c);
  void pattern(const Pattern* p);
  void type_param(const TypeParam& t);
  void constant(const Constant& c);
  void function_def(const FunctionDef& f);
  void class_def(const ClassDef& c);
  void joined_str(const Seq<StrPart>& parts);

 private:
  CanonContext& ctx_;
  std::string& out_;
};

NodeWriter::NodeWriter(Dumper& d, std::string_view cls) : d_(d), out_(d.out()) {
  ++d.ctx().node_count;
  out_ += cls;
  out_ += '(';
}

NodeWriter::NodeWriter(Dumper& d, AfterFirstField) : d_(d), out_(d.out()), first_(false) {}

NodeWriter::~NodeWriter() {
  out_ += ')';
}

void NodeWriter::begin(std::string_view name) {
  // In keyword mode held lists are dropped and the field is written as "name=".
  if (keyword_) {
    separate();
    out_ += name;
    out_ += '=';
    return;
  }
  // With two held lists the next positional field is preceded by ", [], [], ".
  for (; held_ > 0; --held_) {
    separate();
    out_ += "[]";
  }
  separate();
}

void NodeWriter::expr(std::string_view name, const Expr* e) {
  if (!e) {
    absent();
    return;
  }
  begin(name);
  d_.expr(e);
}

void NodeWriter::exprs(std::string_view name, const Seq<Expr*>& items) {
  list(name, items, [&](const Expr* e) { d_.expr(e); });
}

void NodeWriter::stmts(std::string_view name, const Seq<Stmt*>& body) {
  list(name, body, [&](const Stmt* s) { d_.stmt(s); });
}

// def f(): "doc" prints its body as [Pass()], while def f(): "doc"; x = 1 prints only the
// assignment.
void NodeWriter::def_body(std::string_view name, const Seq<Stmt*>& body) {
  if (body.empty() || !is_docstring(body[0])) {
    stmts(name, body);
    return;
  }
  // A view of the same statements without the first; nothing is copied.
  Seq<Stmt*> rest{body.items + 1, body.count - 1};
  if (rest.empty()) {
    begin(name);
    out_ += '[';
    d_.bare("Pass");
    out_ += ']';
    return;
  }
  stmts(name, rest);
}

void Dumper::function_def(const FunctionDef& f) {
  NodeWriter n(*this, f.is_async ? "AsyncFunctionDef" : "FunctionDef");
  // at_top is read and cleared before any child prints, so nested definitions keep their
  // decorators.
  bool top = ctx_.at_top;
  ctx_.at_top = false;
  n.identifier("name", def_name(f.name));
  n.begin("args");
  arguments_node(*f.args);
  n.def_body("body", f.body);
  if (top) {
    // The outermost definition's decorators count as an empty list: [] appears only if a return
    // annotation prints after it.
    n.empty_list();
  } else {
    n.exprs("decorator_list", f.decorator_list);
  }
  n.expr("returns", f.returns);
  // type_comment is always absent, so type_params prints as type_params=[...] when non-empty and
  // is otherwise left out.
  n.absent();  // type_comment
  n.list("type_params", f.type_params, [&](const TypeParam* t) { type_param(*t); });
}

void Dumper::class_def(const ClassDef& c) {
  NodeWriter n(*this, "ClassDef");
  bool top = ctx_.at_top;
  ctx_.at_top = false;
  n.identifier("name", def_name(c.name));
  n.exprs("bases", c.bases);
  n.list("keywords", c.keywords, [&](const keyword* k) { keyword_node(*k, false); });
  n.def_body("body", c.body);
  if (top) {
    n.empty_list();
  } else {
    n.exprs("decorator_list", c.decorator_list);
  }
  n.list("type_params", c.type_params, [&](const TypeParam* t) { type_param(*t); });
}

void Dumper::stmt(const Stmt* s) {
  // When stack room runs low, this statement is dumped on a fresh stack; output and context are
  // the same as in place.
  if (quorvel::core::stack_room_low()) return quorvel::core::run_on_fresh_stack([&] { stmt(s); });
  switch (s->kind) {
    case StmtKind::FunctionDef:
      function_def(s->as<FunctionDef>());
      return;
    case StmtKind::ClassDef:
      class_def(s->as<ClassDef>());
      return;
    case StmtKind::Return: {
      NodeWriter n(*this, "Return");
      n.expr("value", s->as<Return>().value);
      return;
    }
    case StmtKind::Delete: {
      NodeWriter n(*this, "Delete");
      n.exprs("targets", s->as<Delete>().targets);
      return;
    }
    case StmtKind::Assign: {
      const auto& a = s->as<Assign>();
      NodeWriter n(*this, "Assign");
      n.exprs("targets", a.targets);
      n.expr("value", a.value);
      return;
    }
    case StmtKind::TypeAlias: {
      const auto& t = s->as<TypeAlias>();
      NodeWriter n(*this, "TypeAlias");
      n.expr("name", t.name);
      n.list("type_params", t.type_params, [&](const TypeParam* p) { type_param(*p); });
      n.expr("value", t.value);
      return;
    }
    case StmtKind::AugAssign: {
      const auto& a = s->as<AugAssign>();
      NodeWriter n(*this, "AugAssign");
      n.expr("target", a.target);
      n.begin("op");
      bare(class_name(a.op));
      n.expr("value", a.value);
      return;
    }
    case StmtKind::AnnAssign: {
      const auto& a = s->as<AnnAssign>();
      NodeWriter n(*this, "AnnAssign");
      n.expr("target", a.target);
      n.expr("annotation", a.annotation);
      n.expr("value", a.value);
      // simple prints as the digit 1 or 0.
      n.word("simple", a.simple ? "1" : "0");
      return;
    }
    case StmtKind::For: {
      const auto& f = s->as<For>();
      NodeWriter n(*this, f.is_async ? "AsyncFor" : "For");
      n.expr("target", f.target);
      n.expr("iter", f.iter);
      n.stmts("body", f.body);
      n.stmts("orelse", f.orelse);
      return;
    }
    case StmtKind::While: {
      const auto& w = s->as<While>();
      NodeWriter n(*this, "While");
      n.expr("test", w.test);
      n.stmts("body", w.body);
      n.stmts("orelse", w.orelse);
      return;
    }
    case StmtKind::If: {
      // The tree holds elif clauses in CPython's nested form already.
      const auto& i = s->as<If>();
      NodeWriter n(*this, "If");
      n.expr("test", i.test);
      n.stmts("body", i.body);
      n.stmts("orelse", i.orelse);
      return;
    }
    case StmtKind::With: {
      const auto& w = s->as<With>();
      NodeWriter n(*this, w.is_async ? "AsyncWith" : "With");
      n.list("items", w.items, [&](const withitem* item) { withitem_node(*item); });
      n.stmts("body", w.body);
      return;
    }
    case StmtKind::Match: {
      const auto& m = s->as<Match>();
      NodeWriter n(*this, "Match");
      n.expr("subject", m.subject);
      n.list("cases", m.cases, [&](const match_case* c) { match_case_node(*c); });
      return;
    }
    case StmtKind::Raise: {
      const auto& r = s->as<Raise>();
      NodeWriter n(*this, "Raise");
      n.expr("exc", r.exc);
      n.expr("cause", r.cause);
      return;
    }
    case StmtKind::Try: {
      const auto& t = s->as<Try>();
      NodeWriter n(*this, t.is_star ? "TryStar" : "Try");
      n.stmts("body", t.body);
      n.list("handlers", t.handlers, [&](const ExceptHandler* h) { handler_node(*h); });
      n.stmts("orelse", t.orelse);
      n.stmts("finalbody", t.finalbody);
      return;
    }
    case StmtKind::Assert: {
      const auto& a = s->as<Assert>();
      NodeWriter n(*this, "Assert");
      n.expr("test", a.test);
      n.expr("msg", a.msg);
      return;
    }
    case StmtKind::Import: {
      NodeWriter n(*this, "Import");
      n.list("names", s->as<Import>().names, [&](const alias* a) { alias_node(*a); });
      return;
    }
    case StmtKind::ImportFrom: {
      const auto& i = s->as<ImportFrom>();
      NodeWriter n(*this, "ImportFrom");
      n.opt_identifier("module", i.module);
      n.list("names", i.names, [&](const alias* a) { alias_node(*a); });
      n.word("level", std::to_string(i.level));
      return;
    }
    case StmtKind::Global:
    case StmtKind::Nonlocal: {
      const auto& names =
          s->kind == StmtKind::Global ? s->as<Global>().names : s->as<Nonlocal>().names;
      NodeWriter n(*this, s->kind == StmtKind::Global ? "Global" : "Nonlocal");
      // Global and Nonlocal names are printed as written, without renaming.
      n.list("names", names, [&](std::string_view name) { append_py_repr_str(out_, name); });
      return;
    }
    case StmtKind::Expr: {
      NodeWriter n(*this, "Expr");
      n.expr("value", s->as<ExprStmt>().value);
      return;
    }
    case StmtKind::Break:
      bare("Break");
      return;
    case StmtKind::Continue:
      bare("Continue");
      return;
    case StmtKind::Pass:
      // Pass falls through to the shared bare("Pass") after the switch.
      break;
  }
  bare("Pass");
}

void Dumper::constant(const Constant& c) {
  NodeWriter n(*this, "Constant");
  // Only the value field is written.
  n.begin("value");
  switch (c.value_kind) {
    case ConstKind::None:
      out_ += "None";
      break;
    case ConstKind::True:
      out_ += "True";
      break;
    case ConstKind::False:
      out_ += "False";
      break;
    case ConstKind::Ellipsis:
      out_ += "Ellipsis";
      break;
    case ConstKind::Str:
      append_py_repr_str(out_, c.str);
      break;
    case ConstKind::Bytes:
      out_ += py_repr_bytes(c.str);
      break;
    case ConstKind::Int:
    case ConstKind::BigInt:
    case ConstKind::Float:
    case ConstKind::Complex:
      out_ += py_repr_number(c);
      break;
  }
}

// One JoinedStr from the parts as written: literal text (plain parts and
// literal elements, debug texts included) gathers into Constant values
// between the FormattedValue nodes.
void Dumper::joined_str(const Seq<StrPart>& parts) {
  // Counts the JoinedStr itself; each Constant written by flush and each FormattedValue counts
  // separately.
  ++ctx_.node_count;
  out_ += "JoinedStr(";
  bool any = false;
  std::string pending;
  auto next_value = [&] {
    out_ += any ? ", " : "[";
    any = true;
  };
  auto flush = [&] {
    if (pending.empty()) return;
    next_value();
    ++ctx_.node_count;
    out_ += "Constant(";
    append_py_repr_str(out_, pending);
    out_ += ')';
    pending.clear();
  };
  for (const StrPart& part : parts) {
    if (!part.is_fstring) {
      // Literal parts join the pending text: "a" f"b{x}" yields Constant('ab') before the value.
      pending += part.value;
      continue;
    }
    for (const Expr* el : part.elements) {
      if (el->kind == ExprKind::Constant) {
        pending += el->as<Constant>().str;
        continue;
      }
      // Elements of any other kind are skipped.
      if (el->kind != ExprKind::FormattedValue) continue;
      const auto& f = el->as<FormattedValue>();
      // A debug expression adds its lead text, its own source text and its trail text to the
      // pending literal, ahead of its value.
      if (f.has_debug) {
        pending += f.debug_lead;
        pending += source_slice(ctx_.source, f.value->start, f.value->end);
        pending += f.debug_trail;
      }
      // Pending literal text is written before the value so the order matches the source.
      flush();
      next_value();
      NodeWriter n(*this, "FormattedValue");
      n.expr("value", f.value);
      n.word("conversion",
             std::to_string(conversion_code(f.conversion_char, f.has_debug, f.format_spec)));
      if (f.format_spec) {
        n.begin("format_spec");
        // A format spec is itself a JoinedStr, dumped by recursion on its parts.
        joined_str(f.format_spec->parts);
      } else {
        n.absent();
      }
    }
  }
  flush();
  // With no parts at all the output is "JoinedStr()".
  if (any) out_ += ']';
  out_ += ')';
}

bool is_access(const Expr* e) {
  return e->kind == ExprKind::Call || e->kind == ExprKind::Attribute ||
         e->kind == ExprKind::Subscript;
}

// The field a call, attribute or subscript is taken of: always present.
const Expr* accessed(const Expr* e) {
  switch (e->kind) {
    case ExprKind::Call:
      return e->as<Call>().func;
    case ExprKind::Attribute:
      return e->as<Attribute>().value;
    default:
      return e->as<Subscript>().value;
  }
}

// Chains like a.b().c[0] lean left and can be as long as the tree is deep: walk
// the left spine in a loop, writing each node's name and then, innermost
// first, the fields after the spine. The output and the order of every
// renaming are those of a recursive walk.
void Dumper::access_chain(const Expr* e) {
  // For a.b().c the spine is [Attribute c, Call, Attribute b]. It writes
  // "Attribute(Call(Attribute(", then Name a, then closes b, the call and c in that order.
  std::vector<const Expr*> spine;
  for (const Expr* cur = e; is_access(cur); cur = accessed(cur)) {
    spine.push_back(cur);
    ++ctx_.node_count;
    out_ += class_name(*cur);
    out_ += '(';
  }
  expr(accessed(spine.back()));
  for (std::size_t i = spine.size(); i-- > 0;) {
    const Expr* cur = spine[i];
    // The accessed value, already written, is each node's first field.
    NodeWriter n(*this, NodeWriter::AfterFirstField{});
    switch (cur->kind) {
      case ExprKind::Call: {
        const auto& c = cur->as<Call>();
        n.exprs("args", c.args);
        // Keywords of a call to the own name print as "#kw#".
        bool own_call = is_own(c.func);
        n.list("keywords", c.keywords, [&](const keyword* k) { keyword_node(*k, own_call); });
        break;
      }
      case ExprKind::Attribute: {
        const auto& a = cur->as<Attribute>();
        n.identifier("attr", member(a.attr, is_own(a.value)));
        n.begin("ctx");
        bare(class_name(a.ctx));
        break;
      }
      default: {
        const auto& s = cur->as<Subscript>();
        n.expr("slice", s.slice);
        n.begin("ctx");
        bare(class_name(s.ctx));
        break;
      }
    }
  }
}

void Dumper::expr(const Expr* e) {
  if (quorvel::core::stack_room_low()) return quorvel::core::run_on_fresh_stack([&] { expr(e); });
  switch (e->kind) {
    case ExprKind::BoolOp: {
      const auto& b = e->as<BoolOp>();
      NodeWriter n(*this, "BoolOp");
      n.begin("op");
      bare(class_name(b.op));
      n.exprs("values", b.values);
      return;
    }
    case ExprKind::NamedExpr: {
      NodeWriter n(*this, "NamedExpr");
      n.expr("target", e->as<NamedExpr>().target);
      n.expr("value", e->as<NamedExpr>().value);
      return;
    }
    case ExprKind::BinOp: {
      // Chains like a + b + c + ... lean left and can be very long: walk the
      // left spine in a loop rather than one recursion level per operator.
      // All three fields are always present, so every node prints positionally.
      std::vector<const BinOp*> spine;
      const Expr* cur = e;
      for (; cur->kind == ExprKind::BinOp; cur = spine.back()->left) {
        spine.push_back(&cur->as<BinOp>());
        ++ctx_.node_count;
        out_ += "BinOp(";
      }
      expr(cur);
      for (std::size_t i = spine.size(); i-- > 0;) {
        out_ += ", ";
        bare(class_name(spine[i]->op));
        out_ += ", ";
        expr(spine[i]->right);
        out_ += ')';
      }
      return;
    }
    case ExprKind::UnaryOp: {
      const auto& u = e->as<UnaryOp>();
      NodeWriter n(*this, "UnaryOp");
      n.begin("op");
      bare(class_name(u.op));
      n.expr("operand", u.operand);
      return;
    }
    case ExprKind::Lambda: {
      const auto& l = e->as<Lambda>();
      NodeWriter n(*this, "Lambda");
      n.begin("args");
      arguments_node(*l.args);
      n.expr("body", l.body);
      return;
    }
    case ExprKind::IfExp: {
      const auto& i = e->as<IfExp>();
      NodeWriter n(*this, "IfExp");
      n.expr("test", i.test);
      n.expr("body", i.body);
      n.expr("orelse", i.orelse);
      return;
    }
    case ExprKind::Dict: {
      const auto& d = e->as<Dict>();
      NodeWriter n(*this, "Dict");
      // A null key prints as None, keeping keys and values aligned.
      n.list("keys", d.keys, [&](const Expr* k) {
        if (k) {
          expr(k);
        } else {
          out_ += "None";
        }
      });
      n.exprs("values", d.values);
      return;
    }
    case ExprKind::Set: {
      NodeWriter n(*this, "Set");
      n.exprs("elts", e->as<Set>().elts);
      return;
    }
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp: {
      // The three comprehension kinds share one field layout and differ only in class name.
      const Expr* elt;
      const Seq<comprehension*>* gens;
      if (e->kind == ExprKind::ListComp) {
        elt = e->as<ListComp>().elt;
        gens = &e->as<ListComp>().generators;
      } else if (e->kind == ExprKind::SetComp) {
        elt = e->as<SetComp>().elt;
        gens = &e->as<SetComp>().generators;
      } else {
        elt = e->as<GeneratorExp>().elt;
        gens = &e->as<GeneratorExp>().generators;
      }
      NodeWriter n(*this, class_name(*e));
      n.expr("elt", elt);
      n.list("generators", *gens, [&](const comprehension* c) { comprehension_node(*c); });
      return;
    }
    case ExprKind::DictComp: {
      const auto& d = e->as<DictComp>();
      NodeWriter n(*this, "DictComp");
      n.expr("key", d.key);
      n.expr("value", d.value);
      n.list("generators", d.generators, [&](const comprehension* c) { comprehension_node(*c); });
      return;
    }
    case ExprKind::Await: {
      NodeWriter n(*this, "Await");
      n.expr("value", e->as<Await>().value);
      return;
    }
    case ExprKind::Yield: {
      NodeWriter n(*this, "Yield");
      n.expr("value", e->as<Yield>().value);
      return;
    }
    case ExprKind::YieldFrom: {
      NodeWriter n(*this, "YieldFrom");
      n.expr("value", e->as<YieldFrom>().value);
      return;
    }
    case ExprKind::Compare: {
      const auto& c = e->as<Compare>();
      NodeWriter n(*this, "Compare");
      n.expr("left", c.left);
      n.list("ops", c.ops, [&](CmpOpKind op) { bare(class_name(op)); });
      n.exprs("comparators", c.comparators);
      return;
    }
    case ExprKind::Call:
    case ExprKind::Attribute:
    case ExprKind::Subscript:
      access_chain(e);
      return;
    case ExprKind::JoinedStr:
      joined_str(e->as<JoinedStr>().parts);
      return;
    case ExprKind::TemplateStr:
      // Template strings are held as an opaque marker: none of their parts
      // is rendered.
      bare("TemplateStr");
      return;
    case ExprKind::Constant:
      constant(e->as<Constant>());
      return;
    case ExprKind::Starred: {
      const auto& s = e->as<Starred>();
      NodeWriter n(*this, "Starred");
      n.expr("value", s.value);
      n.begin("ctx");
      bare(class_name(s.ctx));
      return;
    }
    case ExprKind::Name: {
      const auto& nm = e->as<Name>();
      NodeWriter n(*this, "Name");
      n.identifier("id", name_id(nm.id));
      n.begin("ctx");
      bare(class_name(nm.ctx));
      return;
    }
    case ExprKind::List:
    case ExprKind::Tuple: {
      bool is_list = e->kind == ExprKind::List;
      NodeWriter n(*this, is_list ? "List" : "Tuple");
      n.exprs("elts", is_list ? e->as<List>().elts : e->as<Tuple>().elts);
      n.begin("ctx");
      bare(class_name(is_list ? e->as<List>().ctx : e->as<Tuple>().ctx));
      return;
    }
    case ExprKind::Slice: {
      const auto& s = e->as<Slice>();
      NodeWriter n(*this, "Slice");
      n.expr("lower", s.lower);
      n.expr("upper", s.upper);
      n.expr("step", s.step);
      return;
    }
    case ExprKind::FormattedValue:
    case ExprKind::Interpolation:
      break;
  }
  // Only reachable for a kind that cannot stand on its own.
  NodeWriter n(*this, "Constant");
  n.word("value", "None");
}

void Dumper::arguments_node(const arguments& a) {
  NodeWriter n(*this, "arguments");
  auto one = [&](const arg* p) { arg_node(*p); };
  n.list("posonlyargs", a.posonlyargs, one);
  n.list("args", a.args, one);
  // An absent vararg switches the rest of arguments to name=value, so its empty lists after it are
  // left out.
  if (a.vararg) {
    n.begin("vararg");
    arg_node(*a.vararg);
  } else {
    n.absent();
  }
  n.list("kwonlyargs", a.kwonlyargs, one);
  // A null keyword-only default prints as None, keeping positions aligned with kwonlyargs.
  n.list("kw_defaults", a.kw_defaults, [&](const Expr* d) {
    if (d) {
      expr(d);
    } else {
      out_ += "None";
    }
  });
  if (a.kwarg) {
    n.begin("kwarg");
    arg_node(*a.kwarg);
  } else {
    n.absent();
  }
  n.exprs("defaults", a.defaults);
}

void Dumper::arg_node(const arg& a) {
  NodeWriter n(*this, "arg");
  // Parameter names go through identifier renaming, so in rename mode they become placeholders.
  n.identifier("arg", dump_py_identifier(ctx_, a.arg));
  n.expr("annotation", a.annotation);
}

void Dumper::keyword_node(const keyword& k, bool own_call) {
  NodeWriter n(*this, "keyword");
  // An empty arg is the **mapping form and prints as absent.
  if (k.arg.empty()) {
    n.absent();
  } else {
    n.identifier("arg", member(k.arg, own_call));
  }
  n.expr("value", k.value);
}

void Dumper::alias_node(const alias& a) {
  NodeWriter n(*this, "alias");
  // Import names and aliases are printed as written, never renamed.
  n.identifier("name", a.name);
  n.opt_identifier("asname", a.asname);
}

void Dumper::comprehension_node(const comprehension& c) {
  NodeWriter n(*this, "comprehension");
  n.expr("target", c.target);
  n.expr("iter", c.iter);
  n.exprs("ifs", c.ifs);
  n.word("is_async", c.is_async ? "1" : "0");
}

void Dumper::withitem_node(const withitem& w) {
  NodeWriter n(*this, "withitem");
  n.expr("context_expr", w.context_expr);
  n.expr("optional_vars", w.optional_vars);
}

void Dumper::handler_node(const ExceptHandler& h) {
  NodeWriter n(*this, "ExceptHandler");
  n.expr("type", h.type);
  if (h.name.empty()) {
    n.absent();
  } else {
    // The handler's bound name is renamed like any identifier.
    n.identifier("name", dump_py_identifier(ctx_, h.name));
  }
  n.stmts("body", h.body);
}

void Dumper::match_case_node(const match_case& c) {
  NodeWriter n(*this, "match_case");
  n.begin("pattern");
  pattern(c.pattern);
  n.expr("guard", c.guard);
  n.stmts("body", c.body);
}

void Dumper::pattern(const Pattern* p) {
  auto patterns = [&](NodeWriter& n, std::string_view name, const Seq<Pattern*>& list) {
    n.list(name, list, [&](const Pattern* q) { pattern(q); });
  };
  switch (p->kind) {
    case PatternKind::MatchValue: {
      NodeWriter n(*this, "MatchValue");
      n.expr("value", p->as<MatchValue>().value);
      return;
    }
    case PatternKind::MatchSingleton: {
      NodeWriter n(*this, "MatchSingleton");
      ConstKind v = p->as<MatchSingleton>().value;
      // Any singleton kind other than True or False prints as None.
      n.word("value", v == ConstKind::True ? "True" : v == ConstKind::False ? "False" : "None");
      return;
    }
    case PatternKind::MatchSequence: {
      NodeWriter n(*this, "MatchSequence");
      patterns(n, "patterns", p->as<MatchSequence>().patterns);
      return;
    }
    case PatternKind::MatchMapping: {
      const auto& m = p->as<MatchMapping>();
      NodeWriter n(*this, "MatchMapping");
      n.exprs("keys", m.keys);
      patterns(n, "patterns", m.patterns);
      n.opt_identifier("rest", m.rest);
      return;
    }
    case PatternKind::MatchClass: {
      const auto& m = p->as<MatchClass>();
      NodeWriter n(*this, "MatchClass");
      n.expr("cls", m.cls);
      patterns(n, "patterns", m.patterns);
      n.list("kwd_attrs", m.kwd_attrs, [&](std::string_view a) { append_py_repr_str(out_, a); });
      patterns(n, "kwd_patterns", m.kwd_patterns);
      return;
    }
    case PatternKind::MatchStar: {
      NodeWriter n(*this, "MatchStar");
      n.opt_identifier("name", p->as<MatchStar>().name);
      return;
    }
    case PatternKind::MatchAs: {
      const auto& m = p->as<MatchAs>();
      NodeWriter n(*this, "MatchAs");
      if (m.pattern) {
        n.begin("pattern");
        pattern(m.pattern);
      } else {
        n.absent();
      }
      n.opt_identifier("name", m.name);
      return;
    }
    case PatternKind::MatchOr: {
      NodeWriter n(*this, "MatchOr");
      patterns(n, "patterns", p->as<MatchOr>().patterns);
      return;
    }
  }
}

void Dumper::type_param(const TypeParam& t) {
  NodeWriter n(*this, class_name(t));
  n.identifier("name", t.name);
  // Only a TypeVar writes bound, so for other kinds default_value follows name directly.
  if (t.kind == TypeParamKind::TypeVar) n.expr("bound", t.bound);
  n.expr("default_value", t.default_value);
}

}  // namespace

// The rename set comes first and yields the name's placeholder from ctx.placeholders. Otherwise
// the name goes to rename_local with module_names, which may be null.
std::string dump_py_identifier(CanonContext& ctx, std::string_view name) {
  if (holds(ctx.rename_set, name)) return quorvel::core::placeholder_for(ctx.placeholders, name);
  return rename_local(ctx.placeholders, ctx.module_names, name);
}

bool is_py_name_with_id(const Expr* expr, std::string_view name) {
  return expr && expr->kind == ExprKind::Name && expr->as<Name>().id == name;
}

// Each call starts a new output string, but the context's placeholders, node count, own_name_used
// and at_top carry over between calls that share it.
std::string dump_py_stmt(CanonContext& ctx, const Stmt& stmt) {
  std::string out;
  Dumper(ctx, out).stmt(&stmt);
  return out;
}

std::string dump_py_expr(CanonContext& ctx, const Expr& expr) {
  std::string out;
  Dumper(ctx, out).expr(&expr);
  return out;
}

}  // namespace py_canon
