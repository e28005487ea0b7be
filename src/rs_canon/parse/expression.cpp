// Expressions: precedence climbing over prefix, postfix and bottom forms,
// with rustc's restrictions (statement start, no struct literal, `let`).
#include "rs_canon/parse/parser.h"
#include "rs_canon/parse/parser_impl.h"

namespace rs_canon::detail {

namespace {

// Binding powers, lowest first.
enum Prec : int {
  // Higher values bind tighter, and kPrecCast binds tightest of all. Values start at 1 because a
  // prec of 0 in OpInfo means that the token is not an operator.
  kPrecAssign = 1,
  kPrecRange = 2,
  kPrecOr = 3,
  kPrecAnd = 4,
  kPrecCompare = 5,
  kPrecBitOr = 6,
  kPrecBitXor = 7,
  kPrecBitAnd = 8,
  kPrecShift = 9,
  kPrecSum = 10,
  kPrecProduct = 11,
  kPrecCast = 12,
};

// At most one of the flags is set, and a plain binary operator has none of them. `bin` matters for
// binary operators and for compound assignments.
struct OpInfo {
  int prec = 0;  // 0: not an operator
  BinOpKind bin = BinOpKind::Add;
  bool assign = false;     // `=`
  bool assign_op = false;  // `+=` ...
  bool range = false;
  bool cast = false;
};

// `as` is an identifier token, so the caller passes `is_as` and this flag wins over the token
// kind. Any token kind not listed yields prec 0, which ends the operator loop in parse_assoc_rest.
OpInfo op_info(TokKind k, bool is_as) {
  OpInfo o;
  if (is_as) {
    o.prec = kPrecCast;
    o.cast = true;
    return o;
  }
  auto bin = [&](int p, BinOpKind b) {
    o.prec = p;
    o.bin = b;
  };
  auto aop = [&](BinOpKind b) {
    o.prec = kPrecAssign;
    o.bin = b;
    o.assign_op = true;
  };
  switch (k) {
    case TokKind::Eq:
      o.prec = kPrecAssign, o.assign = true;
      break;
    case TokKind::PlusEq:
      aop(BinOpKind::Add);
      break;
    case TokKind::MinusEq:
      aop(BinOpKind::Sub);
      break;
    case TokKind::StarEq:
      aop(BinOpKind::Mul);
      break;
    case TokKind::SlashEq:
      aop(BinOpKind::Div);
      break;
    case TokKind::PercentEq:
      aop(BinOpKind::Rem);
      break;
    case TokKind::CaretEq:
      aop(BinOpKind::BitXor);
      break;
    case TokKind::AndEq:
      aop(BinOpKind::BitAnd);
      break;
    case TokKind::OrEq:
      aop(BinOpKind::BitOr);
      break;
    case TokKind::ShlEq:
      aop(BinOpKind::Shl);
      break;
    case TokKind::ShrEq:
      aop(BinOpKind::Shr);
      break;
    case TokKind::DotDot:
    case TokKind::DotDotEq:
    // `...` gets range precedence only so that the range code can reject it with its own message.
    case TokKind::DotDotDot:
      o.prec = kPrecRange, o.range = true;
      break;
    case TokKind::OrOr:
      bin(kPrecOr, BinOpKind::Or);
      break;
    case TokKind::AndAnd:
      bin(kPrecAnd, BinOpKind::And);
      break;
    case TokKind::EqEq:
      bin(kPrecCompare, BinOpKind::Eq);
      break;
    case TokKind::Ne:
      bin(kPrecCompare, BinOpKind::Ne);
      break;
    case TokKind::Lt:
      bin(kPrecCompare, BinOpKind::Lt);
      break;
    case TokKind::Le:
      bin(kPrecCompare, BinOpKind::Le);
      break;
    case TokKind::Gt:
      bin(kPrecCompare, BinOpKind::Gt);
      break;
    case TokKind::Ge:
      bin(kPrecCompare, BinOpKind::Ge);
      break;
    case TokKind::Or:
      bin(kPrecBitOr, BinOpKind::BitOr);
      break;
    case TokKind::Caret:
      bin(kPrecBitXor, BinOpKind::BitXor);
      break;
    case TokKind::And:
      bin(kPrecBitAnd, BinOpKind::BitAnd);
      break;
    case TokKind::Shl:
      bin(kPrecShift, BinOpKind::Shl);
      break;
    case TokKind::Shr:
      bin(kPrecShift, BinOpKind::Shr);
      break;
    case TokKind::Plus:
      bin(kPrecSum, BinOpKind::Add);
      break;
    case TokKind::Minus:
      bin(kPrecSum, BinOpKind::Sub);
      break;
    case TokKind::Star:
      bin(kPrecProduct, BinOpKind::Mul);
      break;
    case TokKind::Slash:
      bin(kPrecProduct, BinOpKind::Div);
      break;
    case TokKind::Percent:
      bin(kPrecProduct, BinOpKind::Rem);
      break;
    default:
      break;
  }
  return o;
}

// The six comparison kinds share kPrecCompare, and this test is used to reject chains of them.
bool is_compare(BinOpKind b) {
  return b == BinOpKind::Eq || b == BinOpKind::Ne || b == BinOpKind::Lt || b == BinOpKind::Le ||
         b == BinOpKind::Gt || b == BinOpKind::Ge;
}

}  // namespace

// Block-like expressions end a statement without a `;`, and a macro call counts as one only with
// braces. Under kStmtExpr this stops operator and call parsing: in `match x {} - 1` the match is
// returned and `- 1` is left for the caller.
bool Parser::requires_semi(const Expr* e) {
  switch (e->kind) {
    case ExprKind::If:
    case ExprKind::Match:
    case ExprKind::Block:
    case ExprKind::While:
    case ExprKind::Loop:
    case ExprKind::ForLoop:
    case ExprKind::TryBlock:
    case ExprKind::ConstBlock:
      return false;
    case ExprKind::MacCall:
      return e->as<ExprMacCall>().mac->delim != Delim::Brace;
    default:
      return true;
  }
}

// The vector is cleared after its contents are stored, so a later call with the same vector
// attaches nothing. Each attribute therefore lands only on the first expression it is attached to.
void Parser::attach_attrs(Expr* e, std::vector<Attribute>* attrs) {
  if (attrs == nullptr || attrs->empty()) return;
  e->attrs = seq(*attrs);
  attrs->clear();
}

// A raw identifier or any non-reserved identifier can always begin an expression, but a reserved
// keyword only if it is listed here. Range, return, yield and break use this to decide whether an
// operand follows.
bool Parser::can_begin_expr() const {
  switch (cur_.kind) {
    case TokKind::Ident: {
      if (cur_.raw) return true;
      Kw k = kw_[pos_];
      if (!is_reserved(k)) return true;
      switch (k) {
        case Kw::SelfLower:
        case Kw::SelfUpper:
        case Kw::Super:
        case Kw::Crate:
        case Kw::Async:
        case Kw::Do:
        case Kw::Box:
        case Kw::Break:
        case Kw::Const:
        case Kw::Continue:
        case Kw::False:
        case Kw::For:
        case Kw::Gen:
        case Kw::If:
        case Kw::Let:
        case Kw::Loop:
        case Kw::Match:
        case Kw::Move:
        case Kw::Return:
        case Kw::True:
        case Kw::Try:
        case Kw::Unsafe:
        case Kw::While:
        case Kw::Yield:
        case Kw::Safe:
        case Kw::Static:
        case Kw::Become:
          return true;
        default:
          return false;
      }
    }
    case TokKind::OpenParen:
    case TokKind::OpenBracket:
    case TokKind::OpenBrace:
    case TokKind::Literal:
    case TokKind::Not:
    case TokKind::Minus:
    case TokKind::Star:
    case TokKind::And:
    case TokKind::AndAnd:
    case TokKind::Or:
    case TokKind::OrOr:
    case TokKind::DotDot:
    case TokKind::DotDotEq:
    case TokKind::DotDotDot:
    case TokKind::Lt:
    case TokKind::Shl:
    case TokKind::PathSep:
    case TokKind::Lifetime:
    case TokKind::Pound:
      return true;
    default:
      return false;
  }
}

// A restriction mask of 0 means no restrictions and no attributes collected yet.
Expr* Parser::parse_expr() {
  return parse_expr_res(0, nullptr);
}

Expr* Parser::parse_expr_res(std::uint8_t res, std::vector<Attribute>* attrs) {
  return parse_assoc(0, res, attrs);
}

// Reads `..end`, `..=end` or a bare `..`. The end is parsed at kPrecRange + 1, so another range
// operator is not absorbed into it. Under kNoStructLiteral a following `{` is not an end, so in
// `for i in 0.. {` the brace stays the loop body. `..=` with no end fails.
Expr* Parser::parse_range_prefix(std::uint8_t res) {
  std::uint32_t lo = cur_.lo;
  TokKind k = cur_.kind;
  if (k == TokKind::DotDotDot) fail("unexpected token: `...`");
  bump();
  auto* r = make<ExprRange>();
  r->kind = ExprKind::Range;
  r->limits = k == TokKind::DotDotEq ? RangeLimits::Closed : RangeLimits::HalfOpen;
  if (can_begin_expr() && !(check(TokKind::OpenBrace) && (res & kNoStructLiteral))) {
    r->end = parse_assoc(kPrecRange + 1, res & ~kStmtExpr, nullptr);
  } else if (k == TokKind::DotDotEq) {
    fail("inclusive range with no end");
  }
  r->span = span_from(lo);
  return r;
}

// Attributes are collected here only when the caller has not already done so. They are handed to
// parse_prefix, so `#[a] x + y` attaches them to `x`, not to the sum.
Expr* Parser::parse_assoc(int min_prec, std::uint8_t res, std::vector<Attribute>* attrs) {
  // Every nested expression is parsed from here: one level each.
  if (quorvel::core::stack_room_low())
    return on_fresh_stack([&] { return parse_assoc(min_prec, res, attrs); });
  DepthGuard guard(*this);
  std::vector<Attribute> local;
  if (attrs == nullptr) {
    parse_outer_attrs(local);
    attrs = &local;
  }
  std::uint32_t lo = cur_.lo;
  // A leading range is handled before the prefix forms because `..` is also an infix operator. It
  // returns without parse_assoc_rest, so operators below kPrecRange + 1 after its end are left for
  // the caller.
  if (check(TokKind::DotDot) || check(TokKind::DotDotEq) || check(TokKind::DotDotDot)) {
    Expr* r = parse_range_prefix(res);
    attach_attrs(r, attrs);
    return r;
  }
  Expr* lhs = parse_prefix(res, attrs);
  return parse_assoc_rest(min_prec, res, lhs, lo);
}

// Left-associative operators are read in a loop, so a chain costs no depth; the right operand
// of `=` and `op=` nests through `parse_assoc`.
Expr* Parser::parse_assoc_rest(int min_prec, std::uint8_t res, Expr* lhs, std::uint32_t lo) {
  // Precedence climbing: an operator weaker than min_prec is left to a caller with a lower bound.
  // For `a - b * c`, the right side of `-` is parsed at 11, and `*` (11) binds `b * c`. For `a - b
  // - c`, the second `-` (10) stops that operand, so this loop builds `(a - b) - c`.
  for (;;) {
    // This test runs on every pass, so a block-like left side at statement start never takes a
    // following operator.
    if ((res & kStmtExpr) && !requires_semi(lhs)) return lhs;
    OpInfo op = op_info(cur_.kind, is_kw(Kw::As));
    if (op.prec == 0 || op.prec < min_prec) return lhs;
    if (cur_.kind == TokKind::LArrow) fail("unexpected token: `<-`");
    std::uint32_t op_lo = cur_.lo;
    TokKind op_tok = cur_.kind;
    // Operands are no longer at statement start, but kNoStructLiteral and kAllowLet carry through.
    // That keeps `a && let x = y` legal inside a condition.
    std::uint8_t rres = res & ~kStmtExpr;
    // The type is read without `+` bounds, so in `x as T + y` the `+` stays an addition. A cast
    // loops instead of recursing, so `x as A as B` nests to the left.
    if (op.cast) {
      bump();
      auto* c = make<ExprCast>();
      c->kind = ExprKind::Cast;
      c->expr = lhs;
      c->ty = parse_ty_no_plus();
      c->span = span_from(lo);
      lhs = c;
      continue;
    }
    bump();
    Span op_span = span_from(op_lo);
    // A range takes the left side as its start, and its end follows the same rules as a prefix
    // range. Once a range is built, a second range operator right after it is an error rather than
    // a new range.
    if (op.range) {
      if (op_tok == TokKind::DotDotDot) fail("unexpected token: `...`");
      auto* r = make<ExprRange>();
      r->kind = ExprKind::Range;
      r->start = lhs;
      r->limits = op_tok == TokKind::DotDotEq ? RangeLimits::Closed : RangeLimits::HalfOpen;
      if (can_begin_expr() && !(check(TokKind::OpenBrace) && (res & kNoStructLiteral))) {
        r->end = parse_assoc(kPrecRange + 1, rres, nullptr);
      } else if (op_tok == TokKind::DotDotEq) {
        fail("inclusive range with no end");
      }
      r->span = span_from(lo);
      lhs = r;
      if (check(TokKind::DotDot) || check(TokKind::DotDotEq) || check(TokKind::DotDotDot))
        fail("range operators cannot be chained");
      continue;
    }
    // The right side is parsed at kPrecAssign, not one higher, so `a = b = c` groups as `a = (b =
    // c)`. Every operator binds tighter than assignment, so the whole rest goes to the right side.
    if (op.assign || op.assign_op) {
      Expr* rhs = parse_assoc(kPrecAssign, rres, nullptr);
      if (op.assign) {
        auto* a = make<ExprAssign>();
        a->kind = ExprKind::Assign;
        a->lhs = lhs;
        a->rhs = rhs;
        a->eq_span = op_span;
        a->span = span_from(lo);
        lhs = a;
      } else {
        auto* a = make<ExprAssignOp>();
        a->kind = ExprKind::AssignOp;
        a->op = op.bin;
        a->op_span = op_span;
        a->lhs = lhs;
        a->rhs = rhs;
        a->span = span_from(lo);
        lhs = a;
      }
      continue;
    }
    // The right operand's bound is one above this operator, which makes equal-precedence operators
    // associate to the left.
    Expr* rhs = parse_assoc(op.prec + 1, rres, nullptr);
    auto* b = make<ExprBinary>();
    b->kind = ExprKind::Binary;
    b->op = op.bin;
    b->op_span = op_span;
    b->lhs = lhs;
    b->rhs = rhs;
    b->span = span_from(lo);
    lhs = b;
    // The right operand of a comparison stops before the next comparison, so that comparison is
    // seen here. For `a < b < c` or `a < b == c`, parsing fails rather than nesting.
    if (is_compare(op.bin)) {
      OpInfo next = op_info(cur_.kind, false);
      if (next.prec == kPrecCompare) fail("comparison operators cannot be chained");
    }
  }
}

// The operand of a prefix operator: one level deeper.
Expr* Parser::parse_prefix_operand(std::uint8_t res) {
  if (quorvel::core::stack_room_low())
    return on_fresh_stack([&] { return parse_prefix_operand(res); });
  DepthGuard guard(*this);
  return parse_prefix(res & ~kStmtExpr, nullptr);
}

Expr* Parser::parse_prefix(std::uint8_t res, std::vector<Attribute>* attrs) {
  std::vector<Attribute> local;
  if (attrs == nullptr) {
    parse_outer_attrs(local);
    attrs = &local;
  }
  std::uint32_t lo = cur_.lo;
  auto unary = [&](UnOp op) {
    bump();
    auto* u = make<ExprUnary>();
    u->kind = ExprKind::Unary;
    u->op = op;
    u->operand = parse_prefix_operand(res);
    u->span = span_from(lo);
    attach_attrs(u, attrs);
    return u;
  };
  switch (cur_.kind) {
    case TokKind::Not:
      return unary(UnOp::Not);
    case TokKind::Minus:
      return unary(UnOp::Neg);
    case TokKind::Star:
      return unary(UnOp::Deref);
    case TokKind::And:
    case TokKind::AndAnd: {
      eat_and();
      auto* a = make<ExprAddrOf>();
      a->kind = ExprKind::AddrOf;
      // `raw` is a borrow modifier only when `const` or `mut` follows. Otherwise `&raw` borrows an
      // ordinary operand named raw. For `&raw const`, the `const` is consumed and mutability keeps
      // its default.
      if (is_kw(Kw::Raw) && (look_kw(1) == Kw::Const || look_kw(1) == Kw::Mut)) {
        bump();
        a->borrow = BorrowKind::Raw;
        if (eat_kw(Kw::Mut))
          a->mutbl = Mutability::Mut;
        else
          bump();
      } else if (eat_kw(Kw::Mut)) {
        a->mutbl = Mutability::Mut;
      }
      a->expr = parse_prefix_operand(res);
      a->span = span_from(lo);
      attach_attrs(a, attrs);
      return a;
    }
    default:
      break;
  }
  // `box expr` is rejected, while `box!(...)` and `box::...` go on to path parsing.
  if (is_kw(Kw::Box) && !look_is(1, TokKind::Not) && !look_is(1, TokKind::PathSep))
    fail("`box_syntax` has been removed");
  // Postfix forms are applied to the bottom expression before attributes are attached. Their spans
  // start at `lo`, the first token after the attributes.
  Expr* e = parse_bottom(res);
  e = parse_dot_or_call_with(res, e, lo);
  attach_attrs(e, attrs);
  return e;
}

// An empty list is accepted, as is a trailing comma: `f()` and `f(a,)`. A missing comma between
// arguments ends the loop, and the `)` check then fails.
void Parser::parse_call_args(std::vector<Expr*>& args) {
  expect(TokKind::OpenParen, "`(`");
  while (!check(TokKind::CloseParen)) {
    args.push_back(parse_expr());
    if (!eat(TokKind::Comma)) break;
  }
  expect(TokKind::CloseParen, "`)`");
}

Expr* Parser::parse_field_or_method(Expr* e, std::uint32_t lo) {
  // After the `.`.
  if (is_kw(Kw::Await)) {
    std::uint32_t alo = cur_.lo;
    bump();
    auto* a = make<ExprAwait>();
    a->kind = ExprKind::Await;
    a->expr = e;
    a->await_span = span_from(alo);
    a->span = span_from(lo);
    return a;
  }
  // After a dot, the lexer reads `x.0.1` as the float literal `0.1`, which becomes two nested
  // fields. For a token at 10..13, dot is 1 and mid is 11, giving field "0" at 10..11 and then
  // field "1" at 12..13.
  if (check(TokKind::Literal) && (cur_.lit == LitKind::Int || cur_.lit == LitKind::Float)) {
    // A tuple index; a float token such as `0.1` is two of them.
    const Token t = cur_;
    std::string_view text = text_of(t);
    Lit l = lit_of(t);
    if (!l.suffix.empty()) fail("suffixes on a tuple index are invalid");
    auto mk_field = [&](Expr* base, std::string_view name, std::uint32_t nlo, std::uint32_t nhi) {
      auto* f = make<ExprField>();
      f->kind = ExprKind::Field;
      f->expr = base;
      f->ident = Ident{name, Span{nlo, nhi}};
      f->span = Span{lo, nhi};
      return f;
    };
    bump();
    std::size_t dot = text.find('.');
    // An integer, or a float text without a dot, is used whole as a single field name.
    if (t.lit == LitKind::Int || dot == std::string_view::npos)
      return mk_field(e, text, t.lo, t.hi);
    // A text with a sign or with nothing after the dot cannot be split into two indices, so it
    // fails at the token's start.
    if (text.find_first_of("+-") != std::string_view::npos || dot + 1 == text.size())
      fail_at("unexpected token: `" + std::string(text) + "`", t.lo);
    std::uint32_t mid = t.lo + static_cast<std::uint32_t>(dot);
    Expr* first = mk_field(e, text.substr(0, dot), t.lo, mid);
    return mk_field(first, text.substr(dot + 1), mid + 1, t.hi);
  }
  if (!is_ident()) fail("expected identifier after `.`");
  PathSegment seg;
  seg.ident = take_ident();
  // `::<...>` after a name is accepted only when a call follows, as in `x.f::<T>()`.
  if (check(TokKind::PathSep)) {
    bump();
    if (!check(TokKind::Lt) && !check(TokKind::Shl)) fail("expected `<`");
    seg.args = parse_generic_args_angle();
    if (!check(TokKind::OpenParen)) fail("field expressions cannot have generic arguments");
  }
  if (check(TokKind::OpenParen)) {
    auto* m = make<ExprMethodCall>();
    m->kind = ExprKind::MethodCall;
    m->seg = seg;
    m->receiver = e;
    std::vector<Expr*> args;
    parse_call_args(args);
    m->args = seq(args);
    m->span = span_from(lo);
    return m;
  }
  auto* f = make<ExprField>();
  f->kind = ExprKind::Field;
  f->expr = e;
  f->ident = seg.ident;
  f->span = span_from(lo);
  return f;
}

// `?` and `.` always extend the chain, so `match x {}.f()` continues even at statement start. A
// block-like expression at statement start does not take `(` or `[`, which then begin the next
// statement.
Expr* Parser::parse_dot_or_call_with(std::uint8_t res, Expr* e, std::uint32_t lo) {
  for (;;) {
    if (check(TokKind::Question)) {
      bump();
      auto* t = mk_expr<ExprTry>(lo);
      t->expr = e;
      e = t;
      continue;
    }
    if (check(TokKind::Dot)) {
      bump();
      e = parse_field_or_method(e, lo);
      continue;
    }
    if ((res & kStmtExpr) && !requires_semi(e)) return e;
    if (check(TokKind::OpenParen)) {
      auto* c = make<ExprCall>();
      c->kind = ExprKind::Call;
      c->func = e;
      std::vector<Expr*> args;
      parse_call_args(args);
      c->args = seq(args);
      c->span = span_from(lo);
      e = c;
      continue;
    }
    if (check(TokKind::OpenBracket)) {
      bump();
      auto* ix = make<ExprIndex>();
      ix->kind = ExprKind::Index;
      ix->expr = e;
      ix->index = parse_expr();
      expect(TokKind::CloseBracket, "`]`");
      ix->span = span_from(lo);
      e = ix;
      continue;
    }
    return e;
  }
}

// A literal of a pattern or a const argument, with at most one `-` before it.
Expr* Parser::parse_lit_expr() {
  std::uint32_t lo = cur_.lo;
  // A second `-` fails, so the recursion below goes at most one level deep. `-1` becomes a Neg
  // unary over the literal.
  if (check(TokKind::Minus)) {
    bump();
    if (check(TokKind::Minus)) fail("expected literal");
    auto* u = make<ExprUnary>();
    u->kind = ExprKind::Unary;
    u->op = UnOp::Neg;
    u->operand = parse_lit_expr();
    u->span = span_from(lo);
    return u;
  }
  auto* l = make<ExprLit>();
  l->kind = ExprKind::Lit;
  // `true` and `false` are keyword identifiers, not Literal tokens, so a Bool literal is built
  // here from their text.
  if (is_kw(Kw::True) || is_kw(Kw::False)) {
    l->lit.kind = LitKind::Bool;
    l->lit.symbol = l->lit.value = text_of(cur_);
    l->lit.span = Span{cur_.lo, cur_.hi};
  } else if (check(TokKind::Literal)) {
    l->lit = lit_of(cur_);
  } else {
    fail("expected literal");
  }
  bump();
  l->span = span_from(lo);
  return l;
}

// `path!` is a macro call only when there is no qualified self. Under kNoStructLiteral a `{` is
// not a struct literal, so in `if x == S {}` the brace stays the block.
Expr* Parser::finish_path_expr(std::uint8_t res, std::uint32_t lo, QSelf* qself, Path path) {
  if (qself == nullptr && check(TokKind::Not)) {
    bump();
    auto* m = make<ExprMacCall>();
    m->kind = ExprKind::MacCall;
    m->mac = parse_mac_args(path, lo);
    m->span = span_from(lo);
    return m;
  }
  if (check(TokKind::OpenBrace) && !(res & kNoStructLiteral))
    return parse_struct_lit(lo, qself, path);
  auto* p = make<ExprPath>();
  p->kind = ExprKind::Path;
  p->qself = qself;
  p->path = path;
  p->span = span_from(lo);
  return p;
}

Expr* Parser::parse_path_start_expr(std::uint8_t res, std::uint32_t lo) {
  // A path that begins `<` or `<<` is read as a qualified path with its self type.
  if (is_qpath_start()) {
    Path path;
    QSelf* q = parse_qpath(PathStyle::Expr, path);
    return finish_path_expr(res, lo, q, path);
  }
  Path path = parse_path(PathStyle::Expr);
  return finish_path_expr(res, lo, nullptr, path);
}

// A `..` ends the field list: `..}` gives Rest, and `..base` gives Base with any token other than
// `}` after it failing. A trailing comma is accepted, and a missing comma ends the list before the
// `}` check.
Expr* Parser::parse_struct_lit(std::uint32_t lo, QSelf* qself, Path path) {
  bump();  // {
  auto* s = make<ExprStruct>();
  s->kind = ExprKind::Struct;
  s->qself = qself;
  s->path = path;
  std::vector<FieldInit> fields;
  while (!check(TokKind::CloseBrace)) {
    if (check(TokKind::DotDot)) {
      bump();
      if (check(TokKind::CloseBrace)) {
        s->rest = StructRest::Rest;
      } else {
        s->rest = StructRest::Base;
        s->base = parse_expr();
      }
      break;
    }
    FieldInit f;
    std::uint32_t flo = cur_.lo;
    std::vector<Attribute> attrs;
    parse_outer_attrs(attrs);
    f.attrs = seq(attrs);
    // A numeric field such as `S { 0: x }` must have an explicit value, and suffixes like `0u8`
    // fail.
    if (check(TokKind::Literal) && cur_.lit == LitKind::Int) {
      if (!lit_of(cur_).suffix.empty()) fail("suffixes on a tuple index are invalid");
      f.ident = take_ident();
      expect(TokKind::Colon, "`:`");
      f.expr = parse_expr();
    } else if (is_ident()) {
      std::uint32_t ilo = cur_.lo;
      f.ident = take_ident();
      if (eat(TokKind::Colon)) {
        f.expr = parse_expr();
      } else {
        f.is_shorthand = true;
        auto* p = make<ExprPath>();
        p->kind = ExprKind::Path;
        PathSegment seg;
        seg.ident = f.ident;
        p->path.segments = arena_.copy(&seg, 1);
        p->path.span = f.ident.span;
        p->span = Span{ilo, prev_hi_};
        f.expr = p;
      }
    } else {
      fail("expected identifier");
    }
    f.span = span_from(flo);
    fields.push_back(f);
    if (!eat(TokKind::Comma)) break;
  }
  expect(TokKind::CloseBrace, "`}`");
  s->fields = seq(fields);
  s->span = span_from(lo);
  return s;
}

namespace {

// Whether a `let` hides inside operators of a condition, outside `&&` chains. Operator and
// postfix chains nest once per link with no depth limit, so the walk keeps its own stack.
bool contains_let(const Expr* root) {
  // Only operator and postfix nodes are descended into. Blocks, call arguments, closures and the
  // like are not, so a `let` inside them is not reported here. Null children, such as a missing
  // range start, are skipped. The right child is pushed first so the left one is visited first.
  std::vector<const Expr*> todo{root};
  while (!todo.empty()) {
    const Expr* e = todo.back();
    todo.pop_back();
    if (e == nullptr) continue;
    switch (e->kind) {
      case ExprKind::Let:
        return true;
      case ExprKind::Binary:
        todo.push_back(e->as<ExprBinary>().rhs);
        todo.push_back(e->as<ExprBinary>().lhs);
        break;
      case ExprKind::Unary:
        todo.push_back(e->as<ExprUnary>().operand);
        break;
      case ExprKind::AddrOf:
        todo.push_back(e->as<ExprAddrOf>().expr);
        break;
      case ExprKind::Range:
        todo.push_back(e->as<ExprRange>().end);
        todo.push_back(e->as<ExprRange>().start);
        break;
      case ExprKind::Assign:
        todo.push_back(e->as<ExprAssign>().rhs);
        todo.push_back(e->as<ExprAssign>().lhs);
        break;
      case ExprKind::AssignOp:
        todo.push_back(e->as<ExprAssignOp>().rhs);
        todo.push_back(e->as<ExprAssignOp>().lhs);
        break;
      case ExprKind::Cast:
        todo.push_back(e->as<ExprCast>().expr);
        break;
      case ExprKind::Try:
        todo.push_back(e->as<ExprTry>().expr);
        break;
      case ExprKind::Field:
        todo.push_back(e->as<ExprField>().expr);
        break;
      case ExprKind::MethodCall:
        todo.push_back(e->as<ExprMethodCall>().receiver);
        break;
      case ExprKind::Await:
        todo.push_back(e->as<ExprAwait>().expr);
        break;
      case ExprKind::Index:
        todo.push_back(e->as<ExprIndex>().expr);
        break;
      case ExprKind::Call:
        todo.push_back(e->as<ExprCall>().func);
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

// `let` stands only at the top of a condition or guard, or in its `&&` chains.
// A long chain nests once per `&&`, so its operands are visited from an explicit stack, left
// to right.
void Parser::check_let_chain(const Expr* root) {
  // Only `&&` nodes are split, so each leaf of the chain is checked separately. A leaf that is
  // itself a Let passes, and any other leaf fails at its start if a `let` is nested inside. `if
  // let Some(v) = y || z` fails, because the Or node hides the Let.
  std::vector<const Expr*> todo{root};
  while (!todo.empty()) {
    const Expr* e = todo.back();
    todo.pop_back();
    if (e->kind == ExprKind::Binary && e->as<ExprBinary>().op == BinOpKind::And) {
      todo.push_back(e->as<ExprBinary>().rhs);
      todo.push_back(e->as<ExprBinary>().lhs);
      continue;
    }
    if (e->kind == ExprKind::Let) continue;
    if (contains_let(e)) fail_at("expected expression, found `let` statement", e->span.lo);
  }
}

Expr* Parser::parse_cond() {
  // Struct literals are off so that the `{` after a condition opens the body. `let` is allowed and
  // then checked by check_let_chain.
  Expr* c = parse_expr_res(kNoStructLiteral | kAllowLet, nullptr);
  check_let_chain(c);
  return c;
}

// An `else if` chain is read in a loop rather than by recursion; every `if`
// of the chain ends where the chain ends. Like any flat chain it adds no
// nesting level, however long: the walks of the tree follow it in loops or on
// fresh stacks.
Expr* Parser::parse_if(std::uint32_t lo) {
  // Each `if` is linked as the else branch of the one before it. Its lo is the position of its own
  // `if` keyword, and the loop after the chain gives all of them the chain's end as hi.
  std::vector<ExprIf*> chain;
  std::uint32_t if_lo = lo;
  for (;;) {
    bump();  // if
    auto* i = make<ExprIf>();
    i->kind = ExprKind::If;
    i->span.lo = if_lo;
    i->cond = parse_cond();
    if (!check(TokKind::OpenBrace)) fail("expected `{`");
    i->then_block = parse_block(nullptr, BlockCheckMode::Default);
    if (!chain.empty()) chain.back()->else_expr = i;
    chain.push_back(i);
    if (!eat_kw(Kw::Else)) break;
    std::uint32_t elo = cur_.lo;
    if (is_kw(Kw::If)) {
      if_lo = elo;
      continue;
    }
    if (!check(TokKind::OpenBrace)) fail("expected `{` or `if` after `else`");
    auto* b = make<ExprBlock>();
    b->kind = ExprKind::Block;
    b->block = parse_block(nullptr, BlockCheckMode::Default);
    b->span = span_from(elo);
    i->else_expr = b;
    break;
  }
  for (ExprIf* i : chain) i->span.hi = prev_hi_;
  return chain.front();
}

Expr* Parser::parse_match(std::uint32_t lo) {
  bump();  // match
  auto* m = make<ExprMatch>();
  m->kind = ExprKind::Match;
  // The scrutinee is parsed without struct literals, so `match x {` does not read `x { ... }`.
  m->scrutinee = parse_expr_res(kNoStructLiteral, nullptr);
  expect(TokKind::OpenBrace, "`{`");
  std::vector<Attribute> inner;
  parse_inner_attrs(inner);
  std::vector<Arm> arms;
  while (!check(TokKind::CloseBrace)) {
    Arm a;
    std::uint32_t alo = cur_.lo;
    std::vector<Attribute> attrs;
    parse_outer_attrs(attrs);
    a.attrs = seq(attrs);
    a.pat = parse_pat_top();
    // A comma directly after the pattern, with no `=>`, is an error here.
    if (check(TokKind::Comma)) fail("unexpected `,` in pattern");
    if (eat_kw(Kw::If)) {
      a.guard = parse_expr_res(kAllowLet, nullptr);
      check_let_chain(a.guard);
    }
    bool require_comma = false;
    if (check(TokKind::Comma) || check(TokKind::CloseBrace)) {
      // An arm without a body (a never pattern's): rustc parses it and
      // rejects the other patterns only later.
    } else {
      expect(TokKind::FatArrow, "`=>`");
      // The body is parsed as if at statement start, so a block-like body ends at its closing
      // brace. Such a body needs no comma, and neither does the last arm before `}`. Any other
      // body must be followed by a comma.
      a.body = parse_expr_res(kStmtExpr, nullptr);
      require_comma = requires_semi(a.body) && !check(TokKind::CloseBrace);
    }
    a.span = span_from(alo);
    arms.push_back(a);
    if (require_comma) {
      expect(TokKind::Comma, "`,` following `match` arm");
    } else {
      eat(TokKind::Comma);
    }
  }
  bump();  // }
  m->arms = seq(arms);
  m->span = span_from(lo);
  return m;
}

// Qualifiers are accepted only in this order: `for<...>`, `const`, `static`, `async`, `move`. A
// single `||` token means an empty parameter list.
Expr* Parser::parse_closure(std::uint32_t lo, std::uint8_t res) {
  auto* c = make<ExprClosure>();
  c->kind = ExprKind::Closure;
  if (is_kw(Kw::For)) {
    std::vector<GenericParam> binder;
    parse_for_binder(binder);
    c->binder = seq(binder);
    c->has_binder = true;
  }
  if (eat_kw(Kw::Const)) c->constness = Constness::Const;
  if (eat_kw(Kw::Static)) c->is_static = true;
  if (eat_kw(Kw::Async)) c->coroutine = CoroutineKind::Async;
  if (eat_kw(Kw::Move)) c->capture = CaptureBy::Value;
  std::uint32_t dlo = cur_.lo;
  auto* decl = make<FnDecl>();
  std::vector<Param> params;
  if (check(TokKind::OrOr)) {
    bump();
  } else {
    if (!eat(TokKind::Or)) fail("expected `|`");
    // Each parameter pattern is read without top-level alternatives, because a `|` closes the
    // list. A type is optional, and a trailing comma is accepted.
    while (!check(TokKind::Or)) {
      Param p;
      std::uint32_t plo = cur_.lo;
      std::vector<Attribute> attrs;
      parse_outer_attrs(attrs);
      p.attrs = seq(attrs);
      p.pat = parse_pat_no_top();
      if (eat(TokKind::Colon)) p.ty = parse_ty();
      p.span = span_from(plo);
      params.push_back(p);
      if (!eat(TokKind::Comma)) break;
    }
    if (!eat(TokKind::Or)) fail("expected `|`");
  }
  decl->inputs = seq(params);
  if (eat(TokKind::RArrow)) decl->output = parse_ty();
  decl->span = span_from(dlo);
  c->decl = decl;
  c->fn_decl_span = decl->span;
  // With a declared return type the body must be a block. Otherwise any expression is taken,
  // keeping kNoStructLiteral but no longer at statement start or allowing `let`.
  if (decl->output != nullptr) {
    std::uint32_t blo = cur_.lo;
    if (!check(TokKind::OpenBrace)) fail("expected `{`");
    auto* b = make<ExprBlock>();
    b->kind = ExprKind::Block;
    b->block = parse_block(nullptr, BlockCheckMode::Default);
    b->span = span_from(blo);
    c->body = b;
  } else {
    c->body = parse_expr_res(res & ~(kStmtExpr | kAllowLet), nullptr);
  }
  c->span = span_from(lo);
  return c;
}

// The label is taken from the lifetime token and must be followed by `:` and a loop or a block.
Expr* Parser::parse_labeled(std::uint32_t lo) {
  Ident label = take_ident();
  expect(TokKind::Colon, "`:`");
  if (is_kw(Kw::Loop)) {
    bump();
    auto* l = make<ExprLoop>();
    l->kind = ExprKind::Loop;
    l->label = label;
    l->body = parse_block(nullptr, BlockCheckMode::Default);
    l->span = span_from(lo);
    return l;
  }
  if (is_kw(Kw::While)) {
    bump();
    auto* w = make<ExprWhile>();
    w->kind = ExprKind::While;
    w->label = label;
    w->cond = parse_cond();
    w->body = parse_block(nullptr, BlockCheckMode::Default);
    w->span = span_from(lo);
    return w;
  }
  if (is_kw(Kw::For)) {
    bump();
    auto* f = make<ExprForLoop>();
    f->kind = ExprKind::ForLoop;
    f->label = label;
    f->pat = parse_pat_top();
    expect_kw(Kw::In, "in");
    f->iter = parse_expr_res(kNoStructLiteral, nullptr);
    f->body = parse_block(nullptr, BlockCheckMode::Default);
    f->span = span_from(lo);
    return f;
  }
  if (check(TokKind::OpenBrace)) {
    auto* b = make<ExprBlock>();
    b->kind = ExprKind::Block;
    b->label = label;
    b->block = parse_block(nullptr, BlockCheckMode::Default);
    b->span = span_from(lo);
    return b;
  }
  fail("expected `while`, `for`, `loop` or `{` after a label");
}

Expr* Parser::parse_bottom(std::uint8_t res) {
  std::uint32_t lo = cur_.lo;
  switch (cur_.kind) {
    case TokKind::Literal:
      return parse_lit_expr();
    case TokKind::OpenParen: {
      bump();
      std::vector<Expr*> elems;
      bool trailing = false;
      while (!check(TokKind::CloseParen)) {
        elems.push_back(parse_expr());
        trailing = false;
        if (!eat(TokKind::Comma)) break;
        trailing = true;
      }
      expect(TokKind::CloseParen, "`)`");
      // Exactly one element with no trailing comma is a parenthesized expression. `()` and `(a,)`
      // are tuples: for `(a,)`, trailing is true, so a one-element tuple is built.
      if (elems.size() == 1 && !trailing) {
        auto* p = mk_expr<ExprParen>(lo);
        p->inner = elems[0];
        return p;
      }
      auto* t = mk_expr<ExprTup>(lo);
      t->elems = seq(elems);
      return t;
    }
    case TokKind::OpenBracket: {
      bump();
      // `[]` is an empty array, and `[x; n]` is a repeat. Otherwise the elements form a list,
      // where a comma directly before `]` is accepted.
      if (eat(TokKind::CloseBracket)) return mk_expr<ExprArray>(lo);
      Expr* first = parse_expr();
      if (eat(TokKind::Semi)) {
        auto* r = make<ExprRepeat>();
        r->kind = ExprKind::Repeat;
        r->elem = first;
        r->count = parse_expr();
        expect(TokKind::CloseBracket, "`]`");
        r->span = span_from(lo);
        return r;
      }
      std::vector<Expr*> elems{first};
      while (eat(TokKind::Comma)) {
        if (check(TokKind::CloseBracket)) break;
        elems.push_back(parse_expr());
      }
      expect(TokKind::CloseBracket, "`]`");
      auto* a = mk_expr<ExprArray>(lo);
      a->elems = seq(elems);
      return a;
    }
    case TokKind::OpenBrace: {
      auto* b = make<ExprBlock>();
      b->kind = ExprKind::Block;
      b->block = parse_block(nullptr, BlockCheckMode::Default);
      b->span = span_from(lo);
      return b;
    }
    case TokKind::Or:
    case TokKind::OrOr:
      return parse_closure(lo, res);
    case TokKind::Lifetime:
      return parse_labeled(lo);
    case TokKind::DotDot:
    case TokKind::DotDotEq:
    case TokKind::DotDotDot:
      return parse_range_prefix(res);
    case TokKind::Lt:
    case TokKind::Shl:
    case TokKind::PathSep:
      return parse_path_start_expr(res, lo);
    case TokKind::Ident:
      break;
    default:
      fail("expected expression");
  }
  Kw k = kw();
  auto closure_after = [&](std::size_t n) {
    // `|`, `||` or `move` after `n` qualifier tokens.
    const Token& t = look(n);
    return t.kind == TokKind::Or || t.kind == TokKind::OrOr || look_kw(n) == Kw::Move;
  };
  // The optional operand of `return`, `yield` and `break` is absent when the next token cannot
  // start an expression. It is also absent for a `{` under kNoStructLiteral, which then stays the
  // enclosing body. The operand keeps only kNoStructLiteral.
  auto value_expr = [&]() -> Expr* {
    if (can_begin_expr() && !(check(TokKind::OpenBrace) && (res & kNoStructLiteral)))
      return parse_expr_res(res & kNoStructLiteral, nullptr);
    return nullptr;
  };
  switch (k) {
    case Kw::True:
    case Kw::False:
      return parse_lit_expr();
    case Kw::If:
      return parse_if(lo);
    case Kw::Match:
      return parse_match(lo);
    case Kw::Loop: {
      bump();
      auto* l = make<ExprLoop>();
      l->kind = ExprKind::Loop;
      l->body = parse_block(nullptr, BlockCheckMode::Default);
      l->span = span_from(lo);
      return l;
    }
    case Kw::While: {
      bump();
      auto* w = make<ExprWhile>();
      w->kind = ExprKind::While;
      w->cond = parse_cond();
      w->body = parse_block(nullptr, BlockCheckMode::Default);
      w->span = span_from(lo);
      return w;
    }
    case Kw::For: {
      // `for<` starts a closure with a binder, and any other `for` starts a loop.
      if (look_is(1, TokKind::Lt)) return parse_closure(lo, res);
      bump();
      auto* f = make<ExprForLoop>();
      f->kind = ExprKind::ForLoop;
      // `await` right after `for` marks a `for await` loop, unless a `:` follows it.
      if (is_kw(Kw::Await) && !look_is(1, TokKind::Colon)) {
        bump();
        f->loop_kind = ForLoopKind::ForAwait;
      }
      f->pat = parse_pat_top();
      expect_kw(Kw::In, "in");
      f->iter = parse_expr_res(kNoStructLiteral, nullptr);
      f->body = parse_block(nullptr, BlockCheckMode::Default);
      f->span = span_from(lo);
      return f;
    }
    case Kw::Unsafe: {
      bump();
      if (!check(TokKind::OpenBrace)) fail("expected `{`");
      auto* b = make<ExprBlock>();
      b->kind = ExprKind::Block;
      b->block = parse_block(nullptr, BlockCheckMode::Unsafe);
      b->span = span_from(lo);
      return b;
    }
    case Kw::Const:
      // `const {` is a const block. `const` before a closure start, `async` or `static` begins a
      // closure, and any other `const` fails.
      if (look_is(1, TokKind::OpenBrace)) {
        bump();
        auto* c = make<ExprConstBlock>();
        c->kind = ExprKind::ConstBlock;
        c->block = parse_block(nullptr, BlockCheckMode::Default);
        c->span = span_from(lo);
        return c;
      }
      if (closure_after(1) || look_kw(1) == Kw::Async || look_kw(1) == Kw::Static)
        return parse_closure(lo, res);
      fail("expected expression, found `const`");
    case Kw::Static:
      if (closure_after(1) || look_kw(1) == Kw::Async) return parse_closure(lo, res);
      fail("expected expression, found `static`");
    case Kw::Move:
      return parse_closure(lo, res);
    case Kw::Async: {
      // `async {` and `async move {` are async blocks, and `async` before `|` or `||` is a
      // closure. Anything else falls through to path parsing.
      bool is_move = look_kw(1) == Kw::Move;
      std::size_t after = is_move ? 2 : 1;
      if (look_is(after, TokKind::OpenBrace)) {
        bump();
        auto* g = make<ExprGen>();
        g->kind = ExprKind::Gen;
        if (eat_kw(Kw::Move)) g->capture = CaptureBy::Value;
        g->block = parse_block(nullptr, BlockCheckMode::Default);
        g->span = span_from(lo);
        return g;
      }
      if (look_is(after, TokKind::Or) || look_is(after, TokKind::OrOr))
        return parse_closure(lo, res);
      break;  // `async` as an identifier (2015)
    }
    case Kw::Try:
      if (look_is(1, TokKind::OpenBrace)) {
        bump();
        auto* t = make<ExprTryBlock>();
        t->kind = ExprKind::TryBlock;
        t->block = parse_block(nullptr, BlockCheckMode::Default);
        t->span = span_from(lo);
        return t;
      }
      break;
    case Kw::Return: {
      bump();
      auto* r = make<ExprRet>();
      r->kind = ExprKind::Ret;
      r->value = value_expr();
      r->span = span_from(lo);
      return r;
    }
    case Kw::Yield: {
      bump();
      auto* r = make<ExprYield>();
      r->kind = ExprKind::Yield;
      r->value = value_expr();
      r->span = span_from(lo);
      return r;
    }
    case Kw::Become: {
      bump();
      auto* r = make<ExprBecome>();
      r->kind = ExprKind::Become;
      r->value = parse_expr();
      r->span = span_from(lo);
      return r;
    }
    case Kw::Break: {
      bump();
      auto* b = make<ExprBreak>();
      b->kind = ExprKind::Break;
      if (check(TokKind::Lifetime)) b->label = take_ident();
      b->value = value_expr();
      b->span = span_from(lo);
      return b;
    }
    case Kw::Continue: {
      bump();
      auto* c = make<ExprContinue>();
      c->kind = ExprKind::Continue;
      if (check(TokKind::Lifetime)) c->label = take_ident();
      c->span = span_from(lo);
      return c;
    }
    case Kw::Let: {
      // `let` is accepted only where kAllowLet is set, which is in conditions, guards and their
      // operands. The scrutinee is parsed at kPrecCompare, so `let x = a && b` is `(let x = a) &&
      // b`.
      if (!(res & kAllowLet)) fail("expected expression, found `let` statement");
      bump();
      auto* l = make<ExprLet>();
      l->kind = ExprKind::Let;
      l->pat = parse_pat_top();
      expect(TokKind::Eq, "`=`");
      l->scrutinee = parse_assoc(kPrecCompare, res & ~(kAllowLet | kStmtExpr), nullptr);
      l->span = span_from(lo);
      return l;
    }
    case Kw::Underscore:
      bump();
      return mk_expr<ExprUnderscore>(lo);
    default:
      break;
  }
  // Remaining identifiers, including any keyword that can begin a path segment, are parsed as
  // paths. Any other keyword fails.
  if (is_path_segment_start()) return parse_path_start_expr(res, lo);
  fail("expected expression, found keyword");
}

}  // namespace rs_canon::detail
