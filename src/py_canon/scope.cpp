/*
 * Gathers into a ScopeSet every name a Python statement binds, by a full walk of the tree from
 * ast.h. BoundNameWalker recurses through statements, expressions, patterns and type parameters.
 * At each binding site it calls bind_py_target_names or adds the name directly, and it still walks
 * every child expression, so a walrus, lambda or comprehension buried anywhere adds its names to
 * the same set. The walker writes into the caller's set, which may already hold the parameters
 * added by bind_py_parameter_names. When stack room runs low, statement and expression recursion
 * resumes on a fresh stack.
 */
#include "py_canon/scope.h"

#include "core/stack_room.h"

namespace py_canon {

namespace {

using quorvel::core::ScopeSet;

// Holds only a reference to the caller's set, so it must not outlive it. Nested functions,
// classes, lambdas and comprehensions all add to that one set.
class BoundNameWalker {
 public:
  explicit BoundNameWalker(ScopeSet& scope) : scope_(scope) {}

  void stmts(const Seq<Stmt*>& body) {
    for (const Stmt* s : body) stmt(s);
  }

  void stmt(const Stmt* s) {
    // When little stack is left, the same call is repeated on a fresh stack and that ends this
    // one, so deep statement nesting does not overflow; expr does the same for expressions.
    if (quorvel::core::stack_room_low()) return quorvel::core::run_on_fresh_stack([&] { stmt(s); });
    switch (s->kind) {
      // The def's own name is never added. Everything else is walked, including the nested body,
      // so the locals of an inner function land in this same set.
      case StmtKind::FunctionDef: {
        const auto& f = s->as<FunctionDef>();
        exprs(f.decorator_list);
        type_params(f.type_params);
        // Defaults and annotations are walked; the parameters themselves
        // belong to the caller's own binding of the outer function only.
        args_children(*f.args);
        if (f.returns) expr(f.returns);
        stmts(f.body);
        break;
      }
      case StmtKind::ClassDef: {
        const auto& c = s->as<ClassDef>();
        exprs(c.decorator_list);
        type_params(c.type_params);
        exprs(c.bases);
        for (const keyword* k : c.keywords) expr(k->value);
        stmts(c.body);
        break;
      }
      case StmtKind::Return:
        if (const Expr* v = s->as<Return>().value) expr(v);
        break;
      case StmtKind::Delete:
        exprs(s->as<Delete>().targets);
        break;
      case StmtKind::Assign: {
        const auto& a = s->as<Assign>();
        // Each target is bound and then also walked as an expression, since a subscript or
        // attribute target can hold a walrus or a lambda whose names count; walking a plain Name
        // adds nothing.
        for (const Expr* t : a.targets) bind_py_target_names(scope_, t);
        exprs(a.targets);
        expr(a.value);
        break;
      }
      case StmtKind::TypeAlias: {
        const auto& t = s->as<TypeAlias>();
        // The alias name is walked, not bound, and walking a Name adds nothing, so `type T = ...`
        // contributes no name of its own.
        expr(t.name);
        type_params(t.type_params);
        expr(t.value);
        break;
      }
      case StmtKind::AugAssign: {
        const auto& a = s->as<AugAssign>();
        // `x += 1` binds x as a plain assignment would; `a.b += 1` binds nothing because its
        // target is an Attribute.
        bind_py_target_names(scope_, a.target);
        expr(a.target);
        expr(a.value);
        break;
      }
      case StmtKind::AnnAssign: {
        const auto& a = s->as<AnnAssign>();
        bind_py_target_names(scope_, a.target);
        expr(a.target);
        expr(a.annotation);
        if (a.value) expr(a.value);
        break;
      }
      case StmtKind::For: {
        const auto& f = s->as<For>();
        bind_py_target_names(scope_, f.target);
        expr(f.target);
        expr(f.iter);
        stmts(f.body);
        stmts(f.orelse);
        break;
      }
      case StmtKind::While: {
        const auto& w = s->as<While>();
        expr(w.test);
        stmts(w.body);
        stmts(w.orelse);
        break;
      }
      case StmtKind::If: {
        const auto& i = s->as<If>();
        expr(i.test);
        stmts(i.body);
        stmts(i.orelse);
        break;
      }
      case StmtKind::With: {
        const auto& w = s->as<With>();
        for (const withitem* item : w.items) {
          expr(item->context_expr);
          if (item->optional_vars) {
            bind_py_target_names(scope_, item->optional_vars);
            expr(item->optional_vars);
          }
        }
        stmts(w.body);
        break;
      }
      case StmtKind::Match: {
        const auto& m = s->as<Match>();
        expr(m.subject);
        for (const match_case* c : m.cases) {
          // Capture names are not added; only the values, keys and classes inside the pattern are
          // walked, for the walrus and lambda bindings they may hold.
          pattern(c->pattern);
          if (c->guard) expr(c->guard);
          stmts(c->body);
        }
        break;
      }
      case StmtKind::Raise: {
        const auto& r = s->as<Raise>();
        if (r.exc) expr(r.exc);
        if (r.cause) expr(r.cause);
        break;
      }
      case StmtKind::Try: {
        const auto& t = s->as<Try>();
        stmts(t.body);
        for (const ExceptHandler* h : t.handlers) {
          // An empty name means the handler has no `as` clause; otherwise the name is added before
          // the type and body are walked.
          if (!h->name.empty()) scope_.emplace(h->name);
          if (h->type) expr(h->type);
          stmts(h->body);
        }
        stmts(t.orelse);
        stmts(t.finalbody);
        break;
      }
      case StmtKind::Assert: {
        const auto& a = s->as<Assert>();
        expr(a.test);
        if (a.msg) expr(a.msg);
        break;
      }
      case StmtKind::Import:
        for (const alias* a : s->as<Import>().names) {
          if (!a->asname.empty()) {
            scope_.emplace(a->asname);
          } else {
            // `import a.b.c` binds only the first component: find gives the first dot, so "a.b.c"
            // yields "a". With no dot, find returns npos and substr keeps the whole name, so "os"
            // stays "os".
            scope_.emplace(a->name.substr(0, a->name.find('.')));
          }
        }
        break;
      // `from m import x as y` binds y, and without `as` the imported name x itself; the module
      // name is never added.
      case StmtKind::ImportFrom:
        for (const alias* a : s->as<ImportFrom>().names)
          scope_.emplace(a->asname.empty() ? a->name : a->asname);
        break;
      case StmtKind::Expr:
        expr(s->as<ExprStmt>().value);
        break;
      // global and nonlocal declare names without binding them, so they add nothing here; the
      // other three hold no expressions.
      case StmtKind::Global:
      case StmtKind::Nonlocal:
      case StmtKind::Pass:
      case StmtKind::Break:
      case StmtKind::Continue:
        break;
    }
  }

  // Null entries are skipped rather than dereferenced; lists such as kw_defaults, defaults and
  // Dict keys pass through here.
  void exprs(const Seq<Expr*>& list) {
    for (const Expr* e : list)
      if (e) expr(e);
  }

  // Walks only what a parameter list evaluates: annotations and defaults. No parameter name is
  // added here; lambdas add theirs separately, and nested defs add none.
  void args_children(const arguments& a) {
    // vararg and kwarg are null when there is no * or ** parameter, hence the check on p.
    auto annotation = [&](const arg* p) {
      if (p && p->annotation) expr(p->annotation);
    };
    for (const arg* p : a.posonlyargs) annotation(p);
    for (const arg* p : a.args) annotation(p);
    annotation(a.vararg);
    for (const arg* p : a.kwonlyargs) annotation(p);
    exprs(a.kw_defaults);
    annotation(a.kwarg);
    exprs(a.defaults);
  }

  void comprehensions(const Seq<comprehension*>& gens) {
    for (const comprehension* g : gens) {
      // The loop target is bound into the same set as the surrounding code, and each for clause is
      // walked in source order: target, iterable, then its conditions.
      bind_py_target_names(scope_, g->target);
      expr(g->target);
      expr(g->iter);
      exprs(g->ifs);
    }
  }

  void fstring_parts(const Seq<StrPart>& parts) {
    for (const StrPart& p : parts) exprs(p.elements);
  }

  void expr(const Expr* e) {
    if (quorvel::core::stack_room_low()) return quorvel::core::run_on_fresh_stack([&] { expr(e); });
    switch (e->kind) {
      case ExprKind::BoolOp:
        exprs(e->as<BoolOp>().values);
        break;
      case ExprKind::NamedExpr: {
        const auto& n = e->as<NamedExpr>();
        bind_py_target_names(scope_, n.target);
        expr(n.target);
        expr(n.value);
        break;
      }
      case ExprKind::BinOp: {
        // Long left-leaning chains are walked in a loop.
        const Expr* cur = e;
        // For `a - b - c`, parsed as (a - b) - c, the loop walks c, then b, and stops at a, which
        // is walked once after the loop. Recursion depth stays constant however long the chain,
        // and the reversed order does not change the set.
        for (; cur->kind == ExprKind::BinOp; cur = cur->as<BinOp>().left)
          expr(cur->as<BinOp>().right);
        expr(cur);
        break;
      }
      case ExprKind::UnaryOp:
        expr(e->as<UnaryOp>().operand);
        break;
      case ExprKind::Lambda: {
        const auto& l = e->as<Lambda>();
        // Positional-only, regular and keyword-only lambda parameters are added, but *args and
        // **kwargs are not, unlike bind_py_parameter_names.
        for (const arg* p : l.args->posonlyargs) scope_.emplace(p->arg);
        for (const arg* p : l.args->args) scope_.emplace(p->arg);
        for (const arg* p : l.args->kwonlyargs) scope_.emplace(p->arg);
        args_children(*l.args);
        expr(l.body);
        break;
      }
      case ExprKind::IfExp: {
        const auto& i = e->as<IfExp>();
        expr(i.test);
        expr(i.body);
        expr(i.orelse);
        break;
      }
      case ExprKind::Dict:
        exprs(e->as<Dict>().keys);
        exprs(e->as<Dict>().values);
        break;
      case ExprKind::Set:
        exprs(e->as<Set>().elts);
        break;
      case ExprKind::ListComp:
        expr(e->as<ListComp>().elt);
        comprehensions(e->as<ListComp>().generators);
        break;
      case ExprKind::SetComp:
        expr(e->as<SetComp>().elt);
        comprehensions(e->as<SetComp>().generators);
        break;
      case ExprKind::GeneratorExp:
        expr(e->as<GeneratorExp>().elt);
        comprehensions(e->as<GeneratorExp>().generators);
        break;
      case ExprKind::DictComp:
        expr(e->as<DictComp>().key);
        expr(e->as<DictComp>().value);
        comprehensions(e->as<DictComp>().generators);
        break;
      case ExprKind::Await:
        expr(e->as<Await>().value);
        break;
      case ExprKind::Yield:
        if (const Expr* v = e->as<Yield>().value) expr(v);
        break;
      case ExprKind::YieldFrom:
        expr(e->as<YieldFrom>().value);
        break;
      case ExprKind::Compare:
        expr(e->as<Compare>().left);
        exprs(e->as<Compare>().comparators);
        break;
      case ExprKind::Call: {
        const auto& c = e->as<Call>();
        expr(c.func);
        exprs(c.args);
        for (const keyword* k : c.keywords) expr(k->value);
        break;
      }
      case ExprKind::FormattedValue: {
        const auto& f = e->as<FormattedValue>();
        expr(f.value);
        if (f.format_spec) expr(f.format_spec);
        break;
      }
      case ExprKind::Interpolation: {
        const auto& f = e->as<Interpolation>();
        expr(f.value);
        if (f.format_spec) expr(f.format_spec);
        break;
      }
      case ExprKind::JoinedStr:
        fstring_parts(e->as<JoinedStr>().parts);
        break;
      case ExprKind::TemplateStr:
        fstring_parts(e->as<TemplateStr>().parts);
        break;
      case ExprKind::Attribute:
        expr(e->as<Attribute>().value);
        break;
      case ExprKind::Subscript:
        expr(e->as<Subscript>().value);
        expr(e->as<Subscript>().slice);
        break;
      case ExprKind::Starred:
        expr(e->as<Starred>().value);
        break;
      case ExprKind::List:
        exprs(e->as<List>().elts);
        break;
      case ExprKind::Tuple:
        exprs(e->as<Tuple>().elts);
        break;
      case ExprKind::Slice: {
        const auto& s = e->as<Slice>();
        if (s.lower) expr(s.lower);
        if (s.upper) expr(s.upper);
        if (s.step) expr(s.step);
        break;
      }
      // A Name reached here is a use, not a binding; binding sites go through bind_py_target_names
      // first.
      case ExprKind::Constant:
      case ExprKind::Name:
        break;
    }
  }

  void patterns(const Seq<Pattern*>& list) {
    for (const Pattern* p : list) pattern(p);
  }

  // Captures bind nothing here; only the expressions inside are walked.
  void pattern(const Pattern* p) {
    // Expressions inside patterns are reached only through MatchValue values, MatchMapping keys
    // and MatchClass classes; every sub-pattern list is walked for those.
    switch (p->kind) {
      case PatternKind::MatchValue:
        expr(p->as<MatchValue>().value);
        break;
      case PatternKind::MatchSequence:
        patterns(p->as<MatchSequence>().patterns);
        break;
      case PatternKind::MatchMapping:
        exprs(p->as<MatchMapping>().keys);
        patterns(p->as<MatchMapping>().patterns);
        break;
      case PatternKind::MatchClass:
        expr(p->as<MatchClass>().cls);
        patterns(p->as<MatchClass>().patterns);
        patterns(p->as<MatchClass>().kwd_patterns);
        break;
      case PatternKind::MatchAs:
        if (const Pattern* inner = p->as<MatchAs>().pattern) pattern(inner);
        break;
      case PatternKind::MatchOr:
        patterns(p->as<MatchOr>().patterns);
        break;
      case PatternKind::MatchSingleton:
      case PatternKind::MatchStar:
        break;
    }
  }

  // Type parameter names are not bound; only their bound and default expressions are walked,
  // either of which may be absent.
  void type_params(const Seq<TypeParam*>& params) {
    for (const TypeParam* t : params) {
      if (t->bound) expr(t->bound);
      if (t->default_value) expr(t->default_value);
    }
  }

 private:
  ScopeSet& scope_;
};

}  // namespace

// Adds all five kinds, * and ** included, skipping vararg and kwarg when absent.
void bind_py_parameter_names(ScopeSet& scope, const arguments& args) {
  for (const arg* p : args.posonlyargs) scope.emplace(p->arg);
  for (const arg* p : args.args) scope.emplace(p->arg);
  if (args.vararg) scope.emplace(args.vararg->arg);
  for (const arg* p : args.kwonlyargs) scope.emplace(p->arg);
  if (args.kwarg) scope.emplace(args.kwarg->arg);
}

// Starred layers are peeled first, so `*rest` binds rest. For `(a, [b, *c]), d.x = ...` the Tuple
// and List recurse to add a, b and c, while d.x falls to the default case and adds nothing.
void bind_py_target_names(ScopeSet& scope, const Expr* target) {
  while (target->kind == ExprKind::Starred) target = target->as<Starred>().value;
  switch (target->kind) {
    case ExprKind::Name:
      scope.emplace(target->as<Name>().id);
      break;
    case ExprKind::Tuple:
      for (const Expr* e : target->as<Tuple>().elts) bind_py_target_names(scope, e);
      break;
    case ExprKind::List:
      for (const Expr* e : target->as<List>().elts) bind_py_target_names(scope, e);
      break;
    default:
      break;
  }
}

void collect_py_bound_names(ScopeSet& scope, const Stmt* stmt) {
  // A temporary walker writes straight into scope; names already present stay.
  BoundNameWalker(scope).stmt(stmt);
}

}  // namespace py_canon
