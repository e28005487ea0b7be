// Blocks and statements, with rustc's grouping of macro invocations.
#include "rs_canon/parse/parser_impl.h"

namespace rs_canon::detail {

namespace {

// Whether the expression's source ends with a `}` (rustc rejects that before
// the `else` of a let-else).
bool trailing_brace(const Expr* e) {
  // The last token of an expression comes from its rightmost operand, so the walk follows `rhs`,
  // operand, body or value downward. In `&S { a: 1 }` it passes `AddrOf` and reaches `Struct`,
  // giving true. A range, `return`, `break` or `yield` with no operand ends in its own token, so
  // the answer is false.
  for (;;) {
    switch (e->kind) {
      case ExprKind::Block:
      case ExprKind::If:
      case ExprKind::Match:
      case ExprKind::Loop:
      case ExprKind::While:
      case ExprKind::ForLoop:
      case ExprKind::TryBlock:
      case ExprKind::ConstBlock:
      case ExprKind::Gen:
      case ExprKind::Struct:
        return true;
      case ExprKind::MacCall:
        return e->as<ExprMacCall>().mac->delim == Delim::Brace;
      case ExprKind::Binary:
        e = e->as<ExprBinary>().rhs;
        break;
      case ExprKind::Assign:
        e = e->as<ExprAssign>().rhs;
        break;
      case ExprKind::AssignOp:
        e = e->as<ExprAssignOp>().rhs;
        break;
      case ExprKind::Unary:
        e = e->as<ExprUnary>().operand;
        break;
      case ExprKind::AddrOf:
        e = e->as<ExprAddrOf>().expr;
        break;
      case ExprKind::Closure:
        e = e->as<ExprClosure>().body;
        break;
      case ExprKind::Let:
        e = e->as<ExprLet>().scrutinee;
        break;
      case ExprKind::Range:
        if (e->as<ExprRange>().end == nullptr) return false;
        e = e->as<ExprRange>().end;
        break;
      case ExprKind::Ret:
        if (e->as<ExprRet>().value == nullptr) return false;
        e = e->as<ExprRet>().value;
        break;
      case ExprKind::Break:
        if (e->as<ExprBreak>().value == nullptr) return false;
        e = e->as<ExprBreak>().value;
        break;
      case ExprKind::Yield:
        if (e->as<ExprYield>().value == nullptr) return false;
        e = e->as<ExprYield>().value;
        break;
      case ExprKind::Become:
        e = e->as<ExprBecome>().value;
        break;
      default:
        return false;
    }
  }
}

}  // namespace

// The current token must be `{`. Inner attributes go to the caller's vector when one is given;
// otherwise they are collected locally and dropped.
Block* Parser::parse_block(std::vector<Attribute>* inner_attrs_out, BlockCheckMode rules) {
  if (!check(TokKind::OpenBrace)) fail("expected `{`");
  std::uint32_t lo = cur_.lo;
  bump();
  std::vector<Attribute> inner;
  parse_inner_attrs(inner_attrs_out != nullptr ? *inner_attrs_out : inner);
  return parse_block_body(lo, rules);
}

// A block adds no level of its own: the expression, item or `let ... else` that holds it has
// counted one.
Block* Parser::parse_block_body(std::uint32_t lo, BlockCheckMode rules) {
  if (quorvel::core::stack_room_low())
    return on_fresh_stack([&] { return parse_block_body(lo, rules); });
  std::vector<Stmt> stmts;
  // Every call to `parse_full_stmt` either consumes tokens or fails. `Eof` is tested first so that
  // an unclosed block reports the missing `}`.
  while (!check(TokKind::CloseBrace)) {
    if (check(TokKind::Eof)) fail("expected `}`");
    parse_full_stmt(stmts);
  }
  bump();
  auto* b = make<Block>();
  b->stmts = seq(stmts);
  b->rules = rules;
  b->span = span_from(lo);
  return b;
}

// The pattern is a single alternative, and a following `|` is rejected, so an or-pattern needs
// parentheses. The let-else form rejects an initializer ending in `}` and one whose top operator
// is `&&` or `||`. The `else` block counts one nesting level. A `;` is required in every form.
Stmt Parser::parse_let(std::vector<Attribute>& attrs, std::uint32_t lo) {
  bump();  // let
  auto* l = make<Local>();
  l->attrs = seq(attrs);
  l->pat = parse_pat_no_top();
  if (check(TokKind::Or)) fail("top-level or-patterns are not allowed in `let` bindings");
  if (eat(TokKind::Colon)) l->ty = parse_ty();
  if (eat(TokKind::Eq)) {
    l->local_kind = LocalKind::Init;
    l->init = parse_expr();
    if (is_kw(Kw::Else)) {
      if (trailing_brace(l->init))
        fail("right curly brace `}` before `else` in a `let...else` statement not allowed");
      if (l->init->kind == ExprKind::Binary && (l->init->as<ExprBinary>().op == BinOpKind::And ||
                                                l->init->as<ExprBinary>().op == BinOpKind::Or))
        fail("a lazy boolean expression cannot be directly assigned in `let...else`");
      bump();
      l->local_kind = LocalKind::InitElse;
      DepthGuard guard(*this);
      l->els = parse_block(nullptr, BlockCheckMode::Default);
    }
  }
  expect(TokKind::Semi, "`;`");
  l->span = span_from(lo);
  Stmt s;
  s.kind = StmtKind::Let;
  s.local = l;
  s.span = l->span;
  return s;
}

// Each call appends exactly one statement and returns true. A lone `;` is an empty statement.
// Attributes followed by `}` are an error, and so is an inner attribute. After that the statement
// is chosen in order: `let`, path start, item, then expression.
bool Parser::parse_full_stmt(std::vector<Stmt>& out) {
  std::uint32_t lo = cur_.lo;
  if (check(TokKind::Semi)) {
    bump();
    Stmt s;
    s.kind = StmtKind::Empty;
    s.span = span_from(lo);
    out.push_back(s);
    return true;
  }
  std::vector<Attribute> attrs;
  parse_outer_attrs(attrs);
  lo = cur_.lo;
  if (!attrs.empty() && check(TokKind::CloseBrace)) {
    if (attrs.back().kind == AttrKind::DocComment)
      fail("found a documentation comment that doesn't document anything");
    fail("expected statement after outer attribute");
  }
  if (check_inner_attr()) fail("an inner attribute is not permitted in this context");
  if (is_kw(Kw::Let)) {
    out.push_back(parse_let(attrs, lo));
    return true;
  }
  Stmt s;
  Expr* e = nullptr;
  Kw k = kw();
  // These contextual keywords would otherwise pass as path starts but begin items here. Examples
  // are `union Foo`, `auto trait`, `macro_rules! m`, `async fn` and `safe static`. `union.x = 1;`
  // still goes the path route, because `.` is not an identifier.
  bool path_item =
      (k == Kw::Union && look(1).kind == TokKind::Ident && !is_reserved(look_kw(1))) ||
      (k == Kw::Auto && look_kw(1) == Kw::Trait) ||
      (k == Kw::MacroRules && look_is(1, TokKind::Not) && look_is(2, TokKind::Ident)) ||
      (k == Kw::Async &&
       (look_kw(1) == Kw::Fn || look_kw(1) == Kw::Unsafe || look_kw(1) == Kw::Extern)) ||
      (k == Kw::Safe && (look_kw(1) == Kw::Fn || look_kw(1) == Kw::Static));
  // `async move`, `async {`, async closures and `try {` are expressions, not paths.
  bool expr_kw = (k == Kw::Async && (look_kw(1) == Kw::Move || look_is(1, TokKind::OpenBrace) ||
                                     look_is(1, TokKind::Or) || look_is(1, TokKind::OrOr))) ||
                 (k == Kw::Try && look_is(1, TokKind::OpenBrace));
  if ((check(TokKind::PathSep) || is_path_segment_start()) && !path_item && !expr_kw) {
    e = parse_stmt_path_start(attrs, lo, s);
    if (e == nullptr) {
      // A macro statement.
      if (eat(TokKind::Semi)) s.mac->style = MacStmtStyle::Semicolon;
      s.span = span_from(lo);
      out.push_back(s);
      return true;
    }
  } else if (is_item_start(ItemCtx::Block)) {
    Item* item = parse_item(attrs, ItemCtx::Block, true);
    s.span = item->span;
    s.kind = StmtKind::Item;
    s.item = item;
    s.span = item->span;
    out.push_back(s);
    return true;
  } else {
    e = parse_expr_res(kStmtExpr, &attrs);
    // This gives a specific error for `x = v else { ... }`, which lacks its `let`.
    if (e->kind == ExprKind::Assign && is_kw(Kw::Else))
      fail("`else` after an assignment: did you mean `let`?");
  }
  s.kind = StmtKind::Expr;
  s.expr = e;
  // An expression that needs a `;` may leave it out only as the block's tail, directly before `}`.
  // Block-like expressions take an optional `;`, which changes the kind to `Semi`.
  if (requires_semi(e)) {
    if (eat(TokKind::Semi)) {
      s.kind = StmtKind::Semi;
    } else if (!check(TokKind::CloseBrace)) {
      fail("expected `;`");
    }
  } else if (eat(TokKind::Semi)) {
    s.kind = StmtKind::Semi;
  }
  s.span = span_from(lo);
  out.push_back(s);
  return true;
}

// A statement that starts with a path: a macro statement (returns null and
// fills `stmt`), or an expression.
Expr* Parser::parse_stmt_path_start(std::vector<Attribute>& attrs, std::uint32_t lo, Stmt& stmt) {
  // `name!(...)` becomes a macro statement in two cases. One is when it is braced and not followed
  // by `.` or `?`. The other is when `;` or end of input follows. Otherwise the call starts an
  // expression: `vec![1].len()` takes its postfix links first, then its attributes, then any
  // binary operators from precedence 0.
  Path path = parse_path(PathStyle::Expr);
  if (check(TokKind::Not)) {
    bump();
    MacCall* mac = parse_mac_args(path, path.span.lo);
    bool braces = mac->delim == Delim::Brace;
    if ((braces && !check(TokKind::Dot) && !check(TokKind::Question)) || check(TokKind::Semi) ||
        check(TokKind::Eof)) {
      auto* m = make<MacCallStmt>();
      m->attrs = seq(attrs);
      m->mac = mac;
      m->style = braces ? MacStmtStyle::Braces : MacStmtStyle::NoBraces;
      stmt.kind = StmtKind::MacCall;
      stmt.mac = m;
      return nullptr;
    }
    auto* e = make<ExprMacCall>();
    e->kind = ExprKind::MacCall;
    e->mac = mac;
    e->span = span_from(lo);
    Expr* x = parse_dot_or_call_with(kStmtExpr, e, lo);
    attach_attrs(x, &attrs);
    return parse_assoc_rest(0, kStmtExpr, x, lo);
  }
  Expr* e;
  // A `{` right after the path is read as a struct literal, so `S { a: 1 }.f();` is one expression
  // statement.
  if (check(TokKind::OpenBrace)) {
    e = parse_struct_lit(lo, nullptr, path);
  } else {
    auto* p = make<ExprPath>();
    p->kind = ExprKind::Path;
    p->path = path;
    p->span = span_from(lo);
    e = p;
  }
  e = parse_dot_or_call_with(kStmtExpr, e, lo);
  attach_attrs(e, &attrs);
  return parse_assoc_rest(0, kStmtExpr, e, lo);
}

}  // namespace rs_canon::detail
