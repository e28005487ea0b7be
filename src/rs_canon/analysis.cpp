/*
 * Derives the canonical material of one Rust function. BindingWalk and collect_rs_pat_bindings
 * gather the names bound by parameter patterns and by patterns in the body into a ScopeSet. That
 * set is complete before any normalising print starts, because those contexts only point at it.
 * build_rs_canon_bundle then prints the plain text, the normalised text whose node count becomes
 * the size, one Type-3 line per top-level statement, and a statement stream. In that stream,
 * RustStreamBuilder breaks compound statements into a header line plus their nested statements one
 * depth deeper. Deep nesting moves to a fresh stack when stack room runs low.
 */
#include "rs_canon/analysis.h"

#include <algorithm>
#include <limits>

#include "core/stack_room.h"
#include "rs_canon/printer.h"

namespace rs_canon {

using namespace ast;
using quorvel::core::ScopeSet;
using quorvel::core::StmtItem;

namespace {

// The searched parts of expressions and blocks wait on one work list, so deep operator chains
// and nested blocks cost no stack.
struct BindingWalk {
  // Every pattern the walk finds adds its binding names here; the set belongs to the caller.
  ScopeSet& set;
  // Expressions still to be searched. run pops from the back, so the most recently pushed one is
  // searched first.
  std::vector<const Expr*> exprs;

  // Absent children, such as a missing else, guard or return value, are dropped here, so run never
  // dereferences null.
  void push(const Expr* e) {
    if (e != nullptr) exprs.push_back(e);
  }
  void push_all(const Seq<Expr*>& es) {
    for (const Expr* e : es) push(e);
  }
  void block(const Block* b) {
    if (b == nullptr) return;
    // Blocks nest here only through `let ... else`.
    if (quorvel::core::stack_room_low()) {
      // Retries the same block on a fresh stack, so a long chain of let-else blocks cannot exhaust
      // the current one.
      return quorvel::core::run_on_fresh_stack([&] { block(b); });
    }
    for (const Stmt& s : b->stmts) stmt(s);
  }
  void stmt(const Stmt& s) {
    // A let binds its pattern's names, queues its initialiser and walks its else block at once.
    // Other statement kinds add nothing.
    switch (s.kind) {
      case StmtKind::Let:
        if (s.local->pat != nullptr) collect_rs_pat_bindings(set, *s.local->pat);
        push(s.local->init);
        block(s.local->els);
        break;
      case StmtKind::Expr:
      case StmtKind::Semi:
        push(s.expr);
        break;
      default:
        break;
    }
  }
  void pat(const Pat* p) {
    if (p != nullptr) collect_rs_pat_bindings(set, *p);
  }

  // Drains the work list. expr pushes children onto the same list, so one call searches everything
  // reachable from what was pushed before it.
  void run() {
    while (!exprs.empty()) {
      const Expr& e = *exprs.back();
      exprs.pop_back();
      expr(e);
    }
  }

  void expr(const Expr& e) {
    switch (e.kind) {
      case ExprKind::Array:
        push_all(e.as<ExprArray>().elems);
        break;
      case ExprKind::Tup:
        push_all(e.as<ExprTup>().elems);
        break;
      case ExprKind::Assign:
        push(e.as<ExprAssign>().lhs);
        push(e.as<ExprAssign>().rhs);
        break;
      case ExprKind::AssignOp:
        push(e.as<ExprAssignOp>().lhs);
        push(e.as<ExprAssignOp>().rhs);
        break;
      case ExprKind::Binary:
        push(e.as<ExprBinary>().lhs);
        push(e.as<ExprBinary>().rhs);
        break;
      case ExprKind::Index:
        push(e.as<ExprIndex>().expr);
        push(e.as<ExprIndex>().index);
        break;
      case ExprKind::Gen:
        // Only async generator blocks are searched, matching is_compound; other generator kinds
        // are passed over.
        if (e.as<ExprGen>().gen_kind == GenBlockKind::Async) block(e.as<ExprGen>().block);
        break;
      case ExprKind::Block:
        block(e.as<ExprBlock>().block);
        break;
      case ExprKind::Loop:
        block(e.as<ExprLoop>().body);
        break;
      case ExprKind::TryBlock:
        block(e.as<ExprTryBlock>().block);
        break;
      case ExprKind::Await:
        push(e.as<ExprAwait>().expr);
        break;
      case ExprKind::Cast:
        push(e.as<ExprCast>().expr);
        break;
      case ExprKind::Paren:
        push(e.as<ExprParen>().inner);
        break;
      case ExprKind::AddrOf:
        // Only the operand of a Ref borrow is searched; other borrow kinds are not entered.
        if (e.as<ExprAddrOf>().borrow == BorrowKind::Ref) push(e.as<ExprAddrOf>().expr);
        break;
      case ExprKind::Try:
        push(e.as<ExprTry>().expr);
        break;
      case ExprKind::Call:
        push(e.as<ExprCall>().func);
        push_all(e.as<ExprCall>().args);
        break;
      case ExprKind::MethodCall:
        push(e.as<ExprMethodCall>().receiver);
        push_all(e.as<ExprMethodCall>().args);
        break;
      case ExprKind::Field:
        push(e.as<ExprField>().expr);
        break;
      case ExprKind::Unary:
        push(e.as<ExprUnary>().operand);
        break;
      case ExprKind::ForLoop: {
        const auto& f = e.as<ExprForLoop>();
        pat(f.pat);
        push(f.iter);
        block(f.body);
        break;
      }
      case ExprKind::If: {
        const auto& i = e.as<ExprIf>();
        push(i.cond);
        block(i.then_block);
        push(i.else_expr);
        break;
      }
      case ExprKind::Let:
        // A let expression, as in an if or while condition, binds its pattern's names and queues
        // its scrutinee.
        pat(e.as<ExprLet>().pat);
        push(e.as<ExprLet>().scrutinee);
        break;
      case ExprKind::Match: {
        const auto& m = e.as<ExprMatch>();
        push(m.scrutinee);
        // Each arm contributes its pattern's bindings and queues its guard and body.
        for (const Arm& a : m.arms) {
          pat(a.pat);
          push(a.guard);
          push(a.body);
        }
        break;
      }
      case ExprKind::Ret:
        push(e.as<ExprRet>().value);
        break;
      case ExprKind::While:
        push(e.as<ExprWhile>().cond);
        block(e.as<ExprWhile>().body);
        break;
      default:
        break;  // closures, struct literals, ranges, macros, leaves: nothing bound
    }
  }
};

// Expressions that the statement stream breaks into a header line and nested lines instead of
// printing as one line. Async generator blocks count; other generator kinds do not.
bool is_compound(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Gen:
      return e.as<ExprGen>().gen_kind == GenBlockKind::Async;
    case ExprKind::Block:
    case ExprKind::ForLoop:
    case ExprKind::If:
    case ExprKind::Loop:
    case ExprKind::Match:
    case ExprKind::TryBlock:
    case ExprKind::While:
      return true;
    default:
      return false;
  }
}

// Appends to the bundle's statement stream and prints everything through the one context it holds,
// so every item shares a single rename map.
struct RustStreamBuilder {
  std::vector<StmtItem>& items;
  CanonContext& ctx;

  void push(std::string text, uint64_t depth) {
    // Arms nest two levels per `match`: past the field's range the depth stays at its top.
    const uint64_t kept = std::min<uint64_t>(depth, std::numeric_limits<uint16_t>::max());
    // Depth 70000, for example, is stored as 65535; the clamp above keeps the cast from wrapping.
    items.push_back(StmtItem{std::move(text), static_cast<uint16_t>(kept)});
  }

  // A compound statement's header: Label() or Label(expression).
  void header(std::string_view label, uint64_t depth, const Expr* child = nullptr) {
    std::string text;
    open_node(ctx, text, label);
    if (child != nullptr) print_rs_expr(ctx, *child, text);
    close_node(text);
    push(std::move(text), depth);
  }

  // Statements that are a compound expression, with or without a trailing semicolon, are broken
  // up. Let statements, even with a compound initialiser, and all other statements are printed
  // whole as one line.
  void block(const Block* b, uint64_t depth) {
    if (b == nullptr) return;
    for (const Stmt& s : b->stmts) {
      if ((s.kind == StmtKind::Expr || s.kind == StmtKind::Semi) && s.expr != nullptr &&
          is_compound(*s.expr)) {
        compound(*s.expr, depth);
      } else {
        std::string text;
        print_rs_stmt(ctx, s, text);
        push(std::move(text), depth);
      }
    }
  }

  // Serves arm bodies and an else that is neither a block nor another if. Compound expressions are
  // broken up; the rest become one line.
  void expr(const Expr& e, uint64_t depth) {
    if (is_compound(e)) {
      compound(e, depth);
    } else {
      std::string text;
      print_rs_expr(ctx, e, text);
      push(std::move(text), depth);
    }
  }

  void compound(const Expr& e, uint64_t d) {
    // Nested blocks, loops and `match` arms come back here once per level.
    if (quorvel::core::stack_room_low()) {
      return quorvel::core::run_on_fresh_stack([&] { compound(e, d); });
    }
    switch (e.kind) {
      case ExprKind::Gen:
        header("Async", d);
        block(e.as<ExprGen>().block, d + 1);
        return;
      case ExprKind::Block: {
        const Block* b = e.as<ExprBlock>().block;
        // The header reads Unsafe() or Block(), and the block's statements go one level deeper.
        header(b->rules == BlockCheckMode::Unsafe ? "Unsafe" : "Block", d);
        block(b, d + 1);
        return;
      }
      case ExprKind::ForLoop: {
        const auto& f = e.as<ExprForLoop>();
        // For(pattern, iterated expression)
        std::string text;
        open_node(ctx, text, "For");
        if (f.pat != nullptr) print_rs_pat(ctx, *f.pat, text);
        separate(text);
        if (f.iter != nullptr) print_rs_expr(ctx, *f.iter, text);
        close_node(text);
        push(std::move(text), d);
        block(f.body, d + 1);
        return;
      }
      case ExprKind::If: {
        // An else-if chain is handled by this loop rather than by recursion. For example, `if a
        // {x} else if b {y} else {z}` gives If(a) at d, x at d+1, Else() at d, If(b) at d, y at
        // d+1, Else() at d and z at d+1.
        const Expr* cur = &e;
        for (;;) {
          const auto& i = cur->as<ExprIf>();
          header("If", d, i.cond);
          block(i.then_block, d + 1);
          if (i.else_expr == nullptr) return;
          header("Else", d);
          const Expr& els = *i.else_expr;
          if (els.kind == ExprKind::If) {
            cur = &els;
            continue;
          }
          if (els.kind == ExprKind::Block) {
            block(els.as<ExprBlock>().block, d + 1);
          } else {
            expr(els, d + 1);
          }
          return;
        }
      }
      case ExprKind::Loop:
        header("Loop", d);
        block(e.as<ExprLoop>().body, d + 1);
        return;
      case ExprKind::Match: {
        const auto& m = e.as<ExprMatch>();
        header("Match", d, m.scrutinee);
        for (const Arm& a : m.arms) {
          // Each arm becomes Arm(pattern, guard) at d+1, with an empty slot after the separator
          // when there is no guard, and its body at d+2. A block body passes through compound, so
          // its Block() header sits at d+2 and its statements at d+3.
          std::string text;
          open_node(ctx, text, "Arm");
          if (a.pat != nullptr) print_rs_pat(ctx, *a.pat, text);
          separate(text);
          if (a.guard != nullptr) print_rs_expr(ctx, *a.guard, text);
          close_node(text);
          push(std::move(text), d + 1);
          if (a.body != nullptr) expr(*a.body, d + 2);
        }
        return;
      }
      case ExprKind::TryBlock:
        header("TryBlock", d);
        block(e.as<ExprTryBlock>().block, d + 1);
        return;
      case ExprKind::While:
        header("While", d, e.as<ExprWhile>().cond);
        block(e.as<ExprWhile>().body, d + 1);
        return;
      default:
        // Reached only for kinds that is_compound rejects. expr prints them as one line because it
        // calls back here only for compound kinds, so this cannot cycle.
        expr(e, d);
        return;
    }
  }
};

}  // namespace

// Recurses through sub-patterns and adds each identifier's name; an identifier's own sub-pattern,
// as in `x @ pat`, is searched too. Pattern kinds not listed add nothing.
void collect_rs_pat_bindings(ScopeSet& set, const Pat& pat) {
  if (quorvel::core::stack_room_low()) {
    return quorvel::core::run_on_fresh_stack([&] { collect_rs_pat_bindings(set, pat); });
  }
  switch (pat.kind) {
    case PatKind::Ident: {
      const auto& i = pat.as<PatIdent>();
      set.emplace(i.ident.name);
      if (i.sub != nullptr) collect_rs_pat_bindings(set, *i.sub);
      return;
    }
    case PatKind::Or:
      for (const Pat* p : pat.as<PatOr>().alts) collect_rs_pat_bindings(set, *p);
      return;
    case PatKind::Paren:
      collect_rs_pat_bindings(set, *pat.as<PatParen>().inner);
      return;
    case PatKind::Ref:
      collect_rs_pat_bindings(set, *pat.as<PatRef>().inner);
      return;
    case PatKind::Slice:
      for (const Pat* p : pat.as<PatSlice>().elems) collect_rs_pat_bindings(set, *p);
      return;
    case PatKind::Tuple:
      for (const Pat* p : pat.as<ast::PatTuple>().elems) collect_rs_pat_bindings(set, *p);
      return;
    case PatKind::TupleStruct:
      for (const Pat* p : pat.as<PatTupleStruct>().elems) collect_rs_pat_bindings(set, *p);
      return;
    case PatKind::Struct:
      for (const PatField& f : pat.as<PatStruct>().fields) {
        // Struct fields without a pattern of their own are skipped.
        if (f.pat != nullptr) collect_rs_pat_bindings(set, *f.pat);
      }
      return;
    default:
      return;
  }
}

void collect_rs_body_bindings(ScopeSet& set, const Expr& expr) {
  // Seeds the work list with the one expression and drains it.
  BindingWalk walk{set, {}};
  walk.push(&expr);
  walk.run();
}

ScopeSet collect_rs_fn_scope(const FnSig& sig, const Block& body) {
  ScopeSet set;
  if (sig.decl != nullptr) {
    for (const Param& p : sig.decl->inputs) {
      // Parameters whose self_kind is not None are skipped, so self receivers add no name.
      if (p.self_kind == SelfKind::None && p.pat != nullptr) collect_rs_pat_bindings(set, *p.pat);
    }
  }
  BindingWalk walk{set, {}};
  for (const Stmt& s : body.stmts) {
    walk.stmt(s);
    // Draining after each top-level statement keeps the work list to what that one statement
    // pushed.
    walk.run();
  }
  return set;
}

std::vector<std::string> print_rs_type3_lines(const Block& body, const ScopeSet& scope) {
  std::vector<std::string> lines;
  lines.reserve(body.stmts.size());
  for (const Stmt& s : body.stmts) {
    // A context per statement keeps one statement's renaming state from carrying into the next
    // line; only the scope set is shared.
    CanonContext ctx = make_normalising_context(scope);
    std::string text;
    print_rs_stmt(ctx, s, text);
    lines.push_back(std::move(text));
  }
  return lines;
}

CanonBundle build_rs_canon_bundle(std::string_view name, const FnSig& sig, const Block& body) {
  CanonBundle b;
  {
    // The plain context has no scope, so every name is written as it stands.
    CanonContext plain = make_plain_context();
    print_rs_fn(plain, name, sig, &body, b.plain_text);
  }
  ScopeSet scope = collect_rs_fn_scope(sig, body);
  {
    CanonContext norm = make_normalising_context(scope);
    print_rs_fn(norm, name, sig, &body, b.normalized_text);
    // The bundle's size is the node count of the normalised print only.
    b.size = norm.nodes;
  }
  b.type3_lines = print_rs_type3_lines(body, scope);
  // A separate context for the stream, so nothing carries over from the normalised text, while the
  // signature and every stream item share one rename map.
  CanonContext stream_ctx = make_normalising_context(scope);
  std::string signature;
  // A null body prints the signature alone, which heads the stream at depth 0; the body's
  // statements follow from depth 1.
  print_rs_fn(stream_ctx, name, sig, nullptr, signature);
  b.stmt_stream.push_back(StmtItem{std::move(signature), 0});
  RustStreamBuilder builder{b.stmt_stream, stream_ctx};
  builder.block(&body, 1);
  return b;
}

CanonBundle analyze_rs_fn(const ItemFn& item) {
  // Expects item.body to be set, since it is dereferenced directly.
  return build_rs_canon_bundle(item.ident.name, item.sig, *item.body);
}

CanonBundle analyze_rs_impl_method(const ItemFn& item) {
  // Takes the same path as analyze_rs_fn.
  return build_rs_canon_bundle(item.ident.name, item.sig, *item.body);
}

std::optional<CanonBundle> analyze_rs_trait_method(const ItemFn& item) {
  if (item.body == nullptr) return std::nullopt;
  return build_rs_canon_bundle(item.ident.name, item.sig, *item.body);
}

}  // namespace rs_canon
