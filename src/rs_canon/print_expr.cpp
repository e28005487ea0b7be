// Functions, parameters, statements, expressions, match arms and struct-literal fields.
#include <vector>

#include "core/stack_room.h"
#include "rs_canon/printer.h"

namespace rs_canon {

using namespace ast;

namespace {

// Writes only each segment's identifier, with "::" between segments and none before the first, so
// segments a, b, c give "a::b::c". Generic arguments are dropped, and an empty path appends
// nothing.
void append_path(std::string& out, const Path& path) {
  bool first = true;
  for (const PathSegment& s : path.segments) {
    if (!first) out.append("::");
    first = false;
    out.append(s.ident.name);
  }
}

// Each element is dereferenced, so entries must not be null. Separators go only between elements,
// so an empty sequence writes nothing and one element writes no separator.
void print_joined(CanonContext& ctx, const Seq<Expr*>& exprs, std::string& out) {
  bool first = true;
  for (const Expr* e : exprs) {
    if (!first) separate(out);
    first = false;
    print_rs_expr(ctx, *e, out);
  }
}

// An empty sequence still writes the labelled node, just with no children.
void print_list(CanonContext& ctx, std::string_view label, const Seq<Expr*>& exprs,
                std::string& out) {
  open_node(ctx, out, label);
  print_joined(ctx, exprs, out);
  close_node(out);
}

// An absent child writes nothing, but the caller's separators are still written. The child's slot
// stays empty and later children keep their positions in the text.
void print_opt_expr(CanonContext& ctx, const Expr* e, std::string& out) {
  if (e != nullptr) print_rs_expr(ctx, *e, out);
}

// Label(Block(...)) for the block-bodied expressions.
void print_block_node(CanonContext& ctx, std::string_view label, const Block& block,
                      std::string& out) {
  open_node(ctx, out, label);
  print_rs_block(ctx, block, out);
  close_node(out);
}

// Each parameter is written as PatType(pattern, type) when both are present, or as the bare
// pattern when only the pattern is. A parameter with neither still takes a separator slot. Only
// the inputs of the declaration are printed.
void print_closure(CanonContext& ctx, const ExprClosure& c, std::string& out) {
  open_node(ctx, out, "Closure");
  bool first = true;
  if (c.decl != nullptr) {
    for (const Param& p : c.decl->inputs) {
      if (!first) separate(out);
      first = false;
      if (p.ty != nullptr && p.pat != nullptr) {
        open_node(ctx, out, "PatType");
        print_rs_pat(ctx, *p.pat, out);
        separate(out);
        print_rs_type(ctx, *p.ty, out);
        close_node(out);
      } else if (p.pat != nullptr) {
        print_rs_pat(ctx, *p.pat, out);
      }
    }
  }
  // This separator is written even when there are no parameters, so the body always follows one
  // separator.
  separate(out);
  print_opt_expr(ctx, c.body, out);
  close_node(out);
}

// Expressions whose first child is another expression form left spines (operator, method,
// field and call chains). They are followed in a loop, so a chain as long as the file allows
// costs one stack frame.
const Expr* spine_child(const Expr& e) {
  // Every kind returned here needs a matching label in spine_label and a tail in print_spine_rest.
  // A kind added only here would be opened with the empty label.
  switch (e.kind) {
    case ExprKind::Call:
      return e.as<ExprCall>().func;
    case ExprKind::MethodCall:
      return e.as<ExprMethodCall>().receiver;
    case ExprKind::Binary:
      return e.as<ExprBinary>().lhs;
    case ExprKind::Cast:
      return e.as<ExprCast>().expr;
    case ExprKind::Await:
      return e.as<ExprAwait>().expr;
    case ExprKind::Field:
      return e.as<ExprField>().expr;
    case ExprKind::Index:
      return e.as<ExprIndex>().expr;
    case ExprKind::Try:
      return e.as<ExprTry>().expr;
    default:
      return nullptr;
  }
}

// Only called for links that spine_child accepted, so the empty default is never written by
// print_rs_expr.
std::string_view spine_label(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Call:
      return "Call";
    case ExprKind::MethodCall:
      return "Method";
    case ExprKind::Binary:
      return "Bin";
    case ExprKind::Cast:
      return "Cast";
    case ExprKind::Await:
      return "Await";
    case ExprKind::Field:
      return "Field";
    case ExprKind::Index:
      return "Index";
    case ExprKind::Try:
      return "Try";
    default:
      return "";
  }
}

// Everything of a spine node after its first child, closing parenthesis included.
void print_spine_rest(CanonContext& ctx, const Expr& e, std::string& out) {
  // Called innermost link first, after the head of the chain has been printed. It writes the
  // remaining children of one link and then closes the node that print_rs_expr opened for it.
  switch (e.kind) {
    case ExprKind::Call:
      separate(out);
      // A call with no arguments still writes this separator, leaving an empty argument slot.
      print_joined(ctx, e.as<ExprCall>().args, out);
      break;
    case ExprKind::MethodCall: {
      const auto& m = e.as<ExprMethodCall>();
      separate(out);
      append_quoted(out, m.seg.ident.name);
      separate(out);
      print_joined(ctx, m.args, out);
      break;
    }
    case ExprKind::Binary: {
      const auto& b = e.as<ExprBinary>();
      separate(out);
      append_quoted(out, op_symbol(b.op));
      separate(out);
      print_opt_expr(ctx, b.rhs, out);
      break;
    }
    case ExprKind::Cast:
      separate(out);
      // A cast with no type leaves an empty slot after the separator.
      if (const Ty* ty = e.as<ExprCast>().ty) print_rs_type(ctx, *ty, out);
      break;
    case ExprKind::Field:
      separate(out);
      append_quoted(out, e.as<ExprField>().ident.name);
      break;
    case ExprKind::Index:
      separate(out);
      print_opt_expr(ctx, e.as<ExprIndex>().index, out);
      break;
    default:
      break;  // Await, Try: the one child only
  }
  // Every link opened in print_rs_expr must reach this close exactly once, or the parentheses of
  // the text would not balance.
  close_node(out);
}

// Every expression kind that is neither transparent nor part of a spine.
void print_expr_node(CanonContext& ctx, const Expr& e, std::string& out) {
  switch (e.kind) {
    case ExprKind::Array:
      print_list(ctx, "Array", e.as<ExprArray>().elems, out);
      return;
    case ExprKind::ConstBlock:
      // The contents of const blocks are not walked. Every const block prints as this same leaf.
      leaf_node(ctx, out, "Unknown_Const");
      return;
    case ExprKind::Tup:
      print_list(ctx, "Tuple", e.as<ExprTup>().elems, out);
      return;
    case ExprKind::Unary: {
      const auto& u = e.as<ExprUnary>();
      open_node(ctx, out, "Unary");
      append_quoted(out, op_symbol(u.op));
      separate(out);
      print_opt_expr(ctx, u.operand, out);
      close_node(out);
      return;
    }
    case ExprKind::Lit:
      print_rs_lit(ctx, e.as<ExprLit>().lit, out);
      return;
    case ExprKind::Let: {
      const auto& l = e.as<ExprLet>();
      open_node(ctx, out, "LetExpr");
      if (l.pat != nullptr) print_rs_pat(ctx, *l.pat, out);
      separate(out);
      print_opt_expr(ctx, l.scrutinee, out);
      close_node(out);
      return;
    }
    case ExprKind::If: {
      // An `else if` chain nests once per link: followed in a loop, its closing parentheses
      // written at the end.
      const Expr* cur = &e;
      // Counts the If nodes opened, one per link of the chain, and so one ')' each.
      size_t links = 0;
      for (;;) {
        const auto& i = cur->as<ExprIf>();
        open_node(ctx, out, "If");
        ++links;
        print_opt_expr(ctx, i.cond, out);
        separate(out);
        if (i.then_block != nullptr) print_rs_block(ctx, *i.then_block, out);
        separate(out);
        // The loop goes on only while the else branch is itself an If. For `if a {} else if b {}
        // else {}`, two If nodes open, the final else block fills the second node's last slot, and
        // then "))" closes both.
        if (i.else_expr == nullptr || i.else_expr->kind != ExprKind::If) {
          print_opt_expr(ctx, i.else_expr, out);
          break;
        }
        cur = i.else_expr;
      }
      out.append(links, ')');
      return;
    }
    case ExprKind::While: {
      const auto& w = e.as<ExprWhile>();
      open_node(ctx, out, "While");
      print_opt_expr(ctx, w.cond, out);
      separate(out);
      if (w.body != nullptr) print_rs_block(ctx, *w.body, out);
      close_node(out);
      return;
    }
    case ExprKind::ForLoop: {
      const auto& f = e.as<ExprForLoop>();
      open_node(ctx, out, "For");
      if (f.pat != nullptr) print_rs_pat(ctx, *f.pat, out);
      separate(out);
      print_opt_expr(ctx, f.iter, out);
      separate(out);
      if (f.body != nullptr) print_rs_block(ctx, *f.body, out);
      close_node(out);
      return;
    }
    case ExprKind::Loop:
      // Unlike While and For, the body is not checked for null.
      print_block_node(ctx, "Loop", *e.as<ExprLoop>().body, out);
      return;
    case ExprKind::Match: {
      const auto& m = e.as<ExprMatch>();
      open_node(ctx, out, "Match");
      print_opt_expr(ctx, m.scrutinee, out);
      separate(out);
      bool first = true;
      for (const Arm& arm : m.arms) {
        if (!first) separate(out);
        first = false;
        print_rs_arm(ctx, arm, out);
      }
      close_node(out);
      return;
    }
    case ExprKind::Closure:
      print_closure(ctx, e.as<ExprClosure>(), out);
      return;
    case ExprKind::Block: {
      const Block& b = *e.as<ExprBlock>().block;
      // Only unsafe blocks get their own label. Every other block check mode prints as BlockExpr.
      print_block_node(ctx, b.rules == BlockCheckMode::Unsafe ? "Unsafe" : "BlockExpr", b, out);
      return;
    }
    case ExprKind::Gen: {
      const auto& g = e.as<ExprGen>();
      // Only async blocks keep their body. Every other kind of gen block prints as this fixed
      // leaf.
      if (g.gen_kind == GenBlockKind::Async) {
        print_block_node(ctx, "Async", *g.block, out);
      } else {
        leaf_node(ctx, out, "Unknown_Verbatim");
      }
      return;
    }
    case ExprKind::TryBlock:
      print_block_node(ctx, "TryBlock", *e.as<ExprTryBlock>().block, out);
      return;
    case ExprKind::Assign: {
      const auto& a = e.as<ExprAssign>();
      open_node(ctx, out, "Assign");
      print_opt_expr(ctx, a.lhs, out);
      separate(out);
      print_opt_expr(ctx, a.rhs, out);
      close_node(out);
      return;
    }
    case ExprKind::AssignOp: {
      const auto& a = e.as<ExprAssignOp>();
      // Uses the same Bin label and the same lhs, operator, rhs order as a binary spine. So `a +=
      // b` differs from `a + b` only by the '=' appended to the quoted operator.
      open_node(ctx, out, "Bin");
      print_opt_expr(ctx, a.lhs, out);
      separate(out);
      std::string op(op_symbol(a.op));
      op.push_back('=');
      append_quoted(out, op);
      separate(out);
      print_opt_expr(ctx, a.rhs, out);
      close_node(out);
      return;
    }
    case ExprKind::Range: {
      const auto& r = e.as<ExprRange>();
      open_node(ctx, out, "Range");
      // Only the two ends are written, and an open end leaves its slot empty. For example, `..5`
      // writes an empty first slot and then the end.
      print_opt_expr(ctx, r.start, out);
      separate(out);
      print_opt_expr(ctx, r.end, out);
      close_node(out);
      return;
    }
    case ExprKind::Underscore:
      leaf_node(ctx, out, "Unknown_Infer");
      return;
    case ExprKind::Path: {
      open_node(ctx, out, "Path");
      // Without a scope, the joined path is quoted as written. With a scope, the whole joined text
      // goes through append_renamed, so a multi-segment path is looked up as one name.
      if (ctx.scope == nullptr) {
        // Identifiers need no escapes: the plain text is written in place.
        out.push_back('\'');
        append_path(out, e.as<ExprPath>().path);
        out.push_back('\'');
      } else {
        append_renamed(ctx, out, rs_path_text(e.as<ExprPath>().path));
      }
      close_node(out);
      return;
    }
    case ExprKind::AddrOf: {
      const auto& a = e.as<ExprAddrOf>();
      // Raw borrows print as a fixed leaf, and their operand is not walked.
      if (a.borrow == BorrowKind::Raw) {
        leaf_node(ctx, out, "Unknown_Expr");
        return;
      }
      open_node(ctx, out, "Ref");
      // A shared borrow writes an empty quoted string, so the operand stays in the second slot
      // either way.
      append_quoted(out, a.mutbl == Mutability::Mut ? "mut" : "");
      separate(out);
      print_opt_expr(ctx, a.expr, out);
      close_node(out);
      return;
    }
    case ExprKind::Break:
      open_node(ctx, out, "Break");
      print_opt_expr(ctx, e.as<ExprBreak>().value, out);
      close_node(out);
      return;
    case ExprKind::Continue:
      leaf_node(ctx, out, "Continue");
      return;
    case ExprKind::Ret:
      open_node(ctx, out, "Return");
      print_opt_expr(ctx, e.as<ExprRet>().value, out);
      close_node(out);
      return;
    case ExprKind::MacCall:
      // Only the macro's path is kept; its arguments are not printed.
      quoted_leaf(ctx, out, "Macro", rs_path_text(e.as<ExprMacCall>().mac->path));
      return;
    case ExprKind::Struct: {
      const auto& s = e.as<ExprStruct>();
      open_node(ctx, out, "StructLit");
      append_quoted(out, rs_path_text(s.path));
      separate(out);
      bool first = true;
      for (const FieldInit& f : s.fields) {
        if (!first) separate(out);
        first = false;
        print_rs_field_value(ctx, f, out);
      }
      // This separator is always written. The last slot holds the base only when the rest is Base;
      // every other rest kind leaves it empty.
      separate(out);
      if (s.rest == StructRest::Base) print_opt_expr(ctx, s.base, out);
      close_node(out);
      return;
    }
    case ExprKind::Repeat: {
      const auto& r = e.as<ExprRepeat>();
      open_node(ctx, out, "Repeat");
      print_opt_expr(ctx, r.elem, out);
      separate(out);
      print_opt_expr(ctx, r.count, out);
      close_node(out);
      return;
    }
    case ExprKind::Yield:
      leaf_node(ctx, out, "Unknown_Yield");
      return;
    case ExprKind::Become:
      leaf_node(ctx, out, "Unknown_Verbatim");
      return;
    default:
      leaf_node(ctx, out, "Unknown_Expr");
      return;  // spine kinds never arrive here
  }
}

}  // namespace

// Gives the joined path as a string for callers that quote it or pass it to append_renamed.
std::string rs_path_text(const Path& path) {
  std::string out;
  append_path(out, path);
  return out;
}

// Parentheses are stripped, and the left spine is gathered outermost first. All link labels are
// opened, the head is printed, and then each link's tail is written, innermost first. For
// `a.b(c)?`, the chain is [Try, MethodCall] and the head is path a. The output opens Try and
// Method, prints Path a, writes the method's name and arguments with its close, and then Try's
// close.
void print_rs_expr(CanonContext& ctx, const Expr& expr, std::string& out) {
  // Every nesting of expressions, blocks and statements passes through here.
  if (quorvel::core::stack_room_low()) {
    // The same call is repeated on a fresh stack, and any deeper recursion goes on from there.
    return quorvel::core::run_on_fresh_stack([&] { print_rs_expr(ctx, expr, out); });
  }
  const Expr* cur = &expr;
  std::vector<const Expr*> chain;
  for (;;) {
    // Parentheses leave no node of their own, at the top or inside a chain, because the tree's
    // shape already records the grouping. `(a + b) * c` still nests the sum as the lhs of the
    // product.
    if (cur->kind == ExprKind::Paren) {
      cur = cur->as<ExprParen>().inner;
      continue;
    }
    const Expr* child = spine_child(*cur);
    if (child == nullptr) break;
    chain.push_back(cur);
    cur = child;
  }
  for (const Expr* link : chain) open_node(ctx, out, spine_label(*link));
  print_expr_node(ctx, *cur, out);
  // Reverse order, because the last link pushed is the innermost one and its node must close
  // first.
  for (size_t i = chain.size(); i-- > 0;) print_spine_rest(ctx, *chain[i], out);
}

void print_rs_block(CanonContext& ctx, const Block& block, std::string& out) {
  open_node(ctx, out, "Block");
  bool first = true;
  for (const Stmt& s : block.stmts) {
    if (!first) separate(out);
    first = false;
    print_rs_stmt(ctx, s, out);
  }
  close_node(out);
}

void print_rs_stmt(CanonContext& ctx, const Stmt& stmt, std::string& out) {
  switch (stmt.kind) {
    case StmtKind::Let: {
      // The local is dereferenced unchecked; a Let statement must carry one.
      const Local& l = *stmt.local;
      open_node(ctx, out, "Let");
      // With a type annotation, a PatType node wraps the pattern and the type, and the pattern
      // slot may be empty. Without one, the bare pattern is written. The init slot after the
      // separator is empty when there is no initialiser.
      if (l.ty != nullptr) {
        open_node(ctx, out, "PatType");
        if (l.pat != nullptr) print_rs_pat(ctx, *l.pat, out);
        separate(out);
        print_rs_type(ctx, *l.ty, out);
        close_node(out);
      } else if (l.pat != nullptr) {
        print_rs_pat(ctx, *l.pat, out);
      }
      separate(out);
      print_opt_expr(ctx, l.init, out);
      close_node(out);
      return;
    }
    case StmtKind::Item:
      // The nested item's contents are not printed here, only this leaf.
      leaf_node(ctx, out, "NestedItem");
      return;
    case StmtKind::Expr:
      // An expression without a trailing semicolon prints as Tail. With a semicolon it prints as
      // ExprStmt, so the two can be told apart.
      open_node(ctx, out, "Tail");
      print_opt_expr(ctx, stmt.expr, out);
      close_node(out);
      return;
    case StmtKind::Semi:
      open_node(ctx, out, "ExprStmt");
      print_opt_expr(ctx, stmt.expr, out);
      close_node(out);
      return;
    case StmtKind::Empty:
      // A lone ";" has no expression of its own: it prints as an unknown expression statement.
      open_node(ctx, out, "ExprStmt");
      leaf_node(ctx, out, "Unknown_Verbatim");
      close_node(out);
      return;
    case StmtKind::MacCall: {
      const MacCallStmt& m = *stmt.mac;
      // A NoBraces macro statement prints exactly like a Tail holding a macro expression. Every
      // other style becomes a MacroStmt leaf. Either way only the path is kept.
      if (m.style == MacStmtStyle::NoBraces) {
        open_node(ctx, out, "Tail");
        quoted_leaf(ctx, out, "Macro", rs_path_text(m.mac->path));
        close_node(out);
      } else {
        quoted_leaf(ctx, out, "MacroStmt", rs_path_text(m.mac->path));
      }
      return;
    }
  }
}

void print_rs_arm(CanonContext& ctx, const Arm& arm, std::string& out) {
  open_node(ctx, out, "Arm");
  if (arm.pat != nullptr) print_rs_pat(ctx, *arm.pat, out);
  separate(out);
  // The guard slot is empty when the arm has no guard, so the body always stays in the third slot.
  print_opt_expr(ctx, arm.guard, out);
  separate(out);
  print_opt_expr(ctx, arm.body, out);
  close_node(out);
}

void print_rs_field_value(CanonContext& ctx, const FieldInit& field, std::string& out) {
  open_node(ctx, out, "FieldVal");
  append_quoted(out, field.ident.name);
  separate(out);
  print_opt_expr(ctx, field.expr, out);
  close_node(out);
}

bool print_rs_param(CanonContext& ctx, const Param& param, std::string& out) {
  // print_rs_fn skips receivers before calling this, so its return value goes unused there.
  if (param.self_kind != SelfKind::None) return false;
  open_node(ctx, out, "Param");
  if (param.pat != nullptr) print_rs_pat(ctx, *param.pat, out);
  separate(out);
  if (param.ty != nullptr) print_rs_type(ctx, *param.ty, out);
  close_node(out);
  return true;
}

void print_rs_fn(CanonContext& ctx, std::string_view name, const FnSig& sig, const Block* body,
                 std::string& out) {
  open_node(ctx, out, "Func");
  // In normalising mode, the first function printed in a context claims "_fn" and marks it used.
  // Any later function printed with the same context has its name passed to append_renamed. The
  // order of calls therefore decides which function becomes "_fn".
  if (ctx.scope != nullptr && !ctx.own_name_used) {
    ctx.own_name_used = true;
    append_quoted(out, "_fn");
  } else {
    append_renamed(ctx, out, name);
  }
  separate(out);
  open_node(ctx, out, "Params");
  bool first = true;
  if (sig.decl != nullptr) {
    for (const Param& p : sig.decl->inputs) {
      // Receivers and C variadic parameters are dropped before the separator check. So `fn
      // f(&self, x: u8)` gives the same Params node as `fn f(x: u8)`.
      if (p.self_kind != SelfKind::None) continue;
      if (p.ty != nullptr && p.ty->kind == TyKind::CVarArgs) continue;
      if (!first) separate(out);
      first = false;
      print_rs_param(ctx, p, out);
    }
  }
  close_node(out);
  separate(out);
  // A missing return type leaves an empty slot.
  if (sig.decl != nullptr && sig.decl->output != nullptr)
    print_rs_type(ctx, *sig.decl->output, out);
  separate(out);
  const FnHeader& h = sig.header;
  // Async generators count as async. For example, an `async unsafe fn` gives "async=1 unsafe=1
  // const=0".
  bool is_async = h.coroutine == CoroutineKind::Async || h.coroutine == CoroutineKind::AsyncGen;
  std::string flags = "async=";
  flags.push_back(is_async ? '1' : '0');
  flags.append(" unsafe=");
  flags.push_back(h.safety == Safety::Unsafe ? '1' : '0');
  flags.append(" const=");
  flags.push_back(h.constness == Constness::Const ? '1' : '0');
  append_quoted(out, flags);
  separate(out);
  // A missing body leaves the last slot empty.
  if (body != nullptr) print_rs_block(ctx, *body, out);
  close_node(out);
}

std::string print_rs_expr_text(CanonContext& ctx, const Expr& expr) {
  std::string out;
  print_rs_expr(ctx, expr, out);
  return out;
}

std::string print_rs_stmt_text(CanonContext& ctx, const Stmt& stmt) {
  std::string out;
  print_rs_stmt(ctx, stmt, out);
  return out;
}

}  // namespace rs_canon
