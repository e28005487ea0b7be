/*
 * Walks every expression reachable from a statement or an expression and hands each one to a
 * single callback, going into nested statement bodies at every depth but never reporting the
 * statements themselves. Walker holds only a reference to that callback. stmt picks a branch by
 * statement kind, expr and exprs pass non-null expressions to walk, and walk visits the node
 * before its children. args, type_params, comprehensions and pattern reach the expressions held
 * inside those helper nodes. The two public functions build a throwaway Walker for each call.
 */
#include "py_canon/walk.h"

#include "core/stack_room.h"

namespace py_canon {

namespace {

// Its only state is the borrowed callback, and it lives for one public call, so that callback only
// has to outlive the call.
struct Walker {
  const ExprVisit& visit;

  // Optional children, such as a missing return value or annotation, arrive as null and are
  // skipped here, so callers pass fields without checking them. When stack_room_low reports little
  // room, the same call is handed to run_on_fresh_stack and the walk continues there.
  void expr(const Expr* e) {
    if (quorvel::core::stack_room_low()) {
      return quorvel::core::run_on_fresh_stack([&] { expr(e); });
    }
    if (e != nullptr) walk(*e);
  }
  void exprs(const Seq<Expr*>& es) {
    for (const Expr* e : es) expr(e);
  }
  // Unlike exprs, each statement pointer is dereferenced without a null check, so statement lists
  // must hold no null entries.
  void stmts(const Seq<Stmt*>& ss) {
    for (const Stmt* s : ss) stmt(*s);
  }
  // Only annotations and default values are expressions; parameter names are never reported. Any
  // null annotation or default entry is skipped by expr.
  void args(const arguments* a) {
    if (a == nullptr) return;
    for (const arg* p : a->posonlyargs) expr(p->annotation);
    for (const arg* p : a->args) expr(p->annotation);
    if (a->vararg) expr(a->vararg->annotation);
    for (const arg* p : a->kwonlyargs) expr(p->annotation);
    exprs(a->kw_defaults);
    if (a->kwarg) expr(a->kwarg->annotation);
    exprs(a->defaults);
  }
  // Both the bound and the default are optional and may be null.
  void type_params(const Seq<TypeParam*>& ps) {
    for (const TypeParam* p : ps) {
      expr(p->bound);
      expr(p->default_value);
    }
  }
  // Each generator contributes its target, its iterable and then every filter condition, in that
  // order.
  void comprehensions(const Seq<comprehension*>& gens) {
    for (const comprehension* g : gens) {
      expr(g->target);
      expr(g->iter);
      exprs(g->ifs);
    }
  }
  // Patterns themselves are not reported, only the expressions they embed: value patterns, mapping
  // keys and class references. Singleton and star patterns hold none, and a MatchAs recurses into
  // a subpattern that may be null.
  void pattern(const Pattern* p) {
    if (p == nullptr) return;
    switch (p->kind) {
      case PatternKind::MatchValue: expr(p->as<MatchValue>().value); break;
      case PatternKind::MatchSingleton: break;
      case PatternKind::MatchSequence:
        for (const Pattern* q : p->as<MatchSequence>().patterns) pattern(q);
        break;
      case PatternKind::MatchMapping: {
        const auto& m = p->as<MatchMapping>();
        exprs(m.keys);
        for (const Pattern* q : m.patterns) pattern(q);
        break;
      }
      case PatternKind::MatchClass: {
        const auto& m = p->as<MatchClass>();
        expr(m.cls);
        for (const Pattern* q : m.patterns) pattern(q);
        for (const Pattern* q : m.kwd_patterns) pattern(q);
        break;
      }
      case PatternKind::MatchStar: break;
      case PatternKind::MatchAs: pattern(p->as<MatchAs>().pattern); break;
      case PatternKind::MatchOr:
        for (const Pattern* q : p->as<MatchOr>().patterns) pattern(q);
        break;
    }
  }

  // Within each kind, header expressions come before the body. For example, a FunctionDef yields
  // decorators, then parameter annotations and defaults, then the return annotation and type
  // parameters, then the body.
  void stmt(const Stmt& s) {
    if (quorvel::core::stack_room_low()) {
      return quorvel::core::run_on_fresh_stack([&] { stmt(s); });
    }
    switch (s.kind) {
      case StmtKind::FunctionDef: {
        const auto& f = s.as<FunctionDef>();
        exprs(f.decorator_list);
        args(f.args);
        expr(f.returns);
        type_params(f.type_params);
        stmts(f.body);
        break;
      }
      case StmtKind::ClassDef: {
        const auto& c = s.as<ClassDef>();
        exprs(c.decorator_list);
        exprs(c.bases);
        for (const keyword* k : c.keywords) expr(k->value);
        type_params(c.type_params);
        stmts(c.body);
        break;
      }
      case StmtKind::Return: expr(s.as<Return>().value); break;
      case StmtKind::Delete: exprs(s.as<Delete>().targets); break;
      case StmtKind::Assign:
        exprs(s.as<Assign>().targets);
        expr(s.as<Assign>().value);
        break;
      // The alias name is held as an expression, so it is reported like any other expression.
      case StmtKind::TypeAlias: {
        const auto& t = s.as<TypeAlias>();
        expr(t.name);
        type_params(t.type_params);
        expr(t.value);
        break;
      }
      case StmtKind::AugAssign:
        expr(s.as<AugAssign>().target);
        expr(s.as<AugAssign>().value);
        break;
      case StmtKind::AnnAssign: {
        const auto& a = s.as<AnnAssign>();
        expr(a.target);
        expr(a.annotation);
        expr(a.value);
        break;
      }
      case StmtKind::For: {
        const auto& f = s.as<For>();
        expr(f.target);
        expr(f.iter);
        stmts(f.body);
        stmts(f.orelse);
        break;
      }
      case StmtKind::While:
        expr(s.as<While>().test);
        stmts(s.as<While>().body);
        stmts(s.as<While>().orelse);
        break;
      case StmtKind::If:
        expr(s.as<If>().test);
        stmts(s.as<If>().body);
        stmts(s.as<If>().orelse);
        break;
      // For each item, the context expression is walked before its optional 'as' target.
      case StmtKind::With:
        for (const withitem* w : s.as<With>().items) {
          expr(w->context_expr);
          expr(w->optional_vars);
        }
        stmts(s.as<With>().body);
        break;
      case StmtKind::Match:
        expr(s.as<Match>().subject);
        // For each case: the expressions inside the pattern first, then the guard, then the body.
        for (const match_case* c : s.as<Match>().cases) {
          pattern(c->pattern);
          expr(c->guard);
          stmts(c->body);
        }
        break;
      case StmtKind::Raise:
        expr(s.as<Raise>().exc);
        expr(s.as<Raise>().cause);
        break;
      case StmtKind::Try: {
        const auto& t = s.as<Try>();
        stmts(t.body);
        // Only the handler's exception type is an expression; the name it binds is not reported.
        for (const ExceptHandler* h : t.handlers) {
          expr(h->type);
          stmts(h->body);
        }
        stmts(t.orelse);
        stmts(t.finalbody);
        break;
      }
      case StmtKind::Assert:
        expr(s.as<Assert>().test);
        expr(s.as<Assert>().msg);
        break;
      case StmtKind::Expr: expr(s.as<ExprStmt>().value); break;
      // These kinds carry no expressions.
      case StmtKind::Import:
      case StmtKind::ImportFrom:
      case StmtKind::Global:
      case StmtKind::Nonlocal:
      case StmtKind::Pass:
      case StmtKind::Break:
      case StmtKind::Continue:
        break;
    }
  }

  // Each node is visited before any of its children, so a parent is always reported ahead of
  // everything beneath it.
  void walk(const Expr& start) {
    // Long operator chains nest on their left operand; follow that spine in a loop so that
    // the depth of recursion does not grow with the length of the chain.
    const Expr* spine = &start;
    while (spine->kind == ExprKind::BinOp) {
      // For ((a + b) + c) the order is: the outer BinOp, then c, then the inner BinOp, then b,
      // then a. Right operands are reached before left ones.
      visit(*spine);
      expr(spine->as<BinOp>().right);
      spine = spine->as<BinOp>().left;
    }
    const Expr& e = *spine;
    visit(e);
    switch (e.kind) {
      case ExprKind::BoolOp: exprs(e.as<BoolOp>().values); break;
      case ExprKind::NamedExpr:
        expr(e.as<NamedExpr>().target);
        expr(e.as<NamedExpr>().value);
        break;
      // This case cannot be reached, because the loop above only stops on a node that is not a
      // BinOp.
      case ExprKind::BinOp: break;  // handled above
      case ExprKind::UnaryOp: expr(e.as<UnaryOp>().operand); break;
      case ExprKind::Lambda:
        args(e.as<Lambda>().args);
        expr(e.as<Lambda>().body);
        break;
      case ExprKind::IfExp:
        expr(e.as<IfExp>().test);
        expr(e.as<IfExp>().body);
        expr(e.as<IfExp>().orelse);
        break;
      case ExprKind::Dict:
        exprs(e.as<Dict>().keys);
        exprs(e.as<Dict>().values);
        break;
      case ExprKind::Set: exprs(e.as<Set>().elts); break;
      case ExprKind::ListComp:
        expr(e.as<ListComp>().elt);
        comprehensions(e.as<ListComp>().generators);
        break;
      case ExprKind::SetComp:
        expr(e.as<SetComp>().elt);
        comprehensions(e.as<SetComp>().generators);
        break;
      case ExprKind::DictComp:
        expr(e.as<DictComp>().key);
        expr(e.as<DictComp>().value);
        comprehensions(e.as<DictComp>().generators);
        break;
      case ExprKind::GeneratorExp:
        expr(e.as<GeneratorExp>().elt);
        comprehensions(e.as<GeneratorExp>().generators);
        break;
      case ExprKind::Await: expr(e.as<Await>().value); break;
      case ExprKind::Yield: expr(e.as<Yield>().value); break;
      case ExprKind::YieldFrom: expr(e.as<YieldFrom>().value); break;
      case ExprKind::Compare:
        expr(e.as<Compare>().left);
        exprs(e.as<Compare>().comparators);
        break;
      case ExprKind::Call:
        expr(e.as<Call>().func);
        exprs(e.as<Call>().args);
        // Keyword names are not expressions; only their values are walked, after the positional
        // arguments.
        for (const keyword* k : e.as<Call>().keywords) expr(k->value);
        break;
      case ExprKind::FormattedValue:
        expr(e.as<FormattedValue>().value);
        expr(e.as<FormattedValue>().format_spec);
        break;
      case ExprKind::Interpolation:
        expr(e.as<Interpolation>().value);
        expr(e.as<Interpolation>().format_spec);
        break;
      case ExprKind::JoinedStr: exprs(e.as<JoinedStr>().values); break;
      case ExprKind::TemplateStr: exprs(e.as<TemplateStr>().values); break;
      case ExprKind::Constant: break;
      case ExprKind::Attribute: expr(e.as<Attribute>().value); break;
      case ExprKind::Subscript:
        expr(e.as<Subscript>().value);
        expr(e.as<Subscript>().slice);
        break;
      case ExprKind::Starred: expr(e.as<Starred>().value); break;
      case ExprKind::Name: break;
      case ExprKind::List: exprs(e.as<List>().elts); break;
      case ExprKind::Tuple: exprs(e.as<Tuple>().elts); break;
      case ExprKind::Slice:
        expr(e.as<Slice>().lower);
        expr(e.as<Slice>().upper);
        expr(e.as<Slice>().step);
        break;
    }
  }
};

}  // namespace

// The statement itself is never visited, whereas walk_expr reports the given expression first.
void walk_stmt_exprs(const Stmt& stmt, const ExprVisit& visit) { Walker{visit}.stmt(stmt); }
void walk_expr(const Expr& expr, const ExprVisit& visit) { Walker{visit}.walk(expr); }

}  // namespace py_canon
