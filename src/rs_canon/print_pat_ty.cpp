// Patterns, types and literals.
#include "core/stack_room.h"
#include "rs_canon/printer.h"

namespace rs_canon {

using namespace ast;

namespace {

// Each pattern is dereferenced, so entries must not be null. Separators go only between patterns.
void print_pat_list(CanonContext& ctx, const Seq<Pat*>& pats, std::string& out) {
  bool first = true;
  for (const Pat* p : pats) {
    if (!first) separate(out);
    first = false;
    print_rs_pat(ctx, *p, out);
  }
}

// Three expression forms are printed: a literal, a negated literal (written signed, for example
// Int('-1')), and a const block. Any other expression, a negation of a non-literal, or a null
// expression prints as the Unknown_Verbatim leaf.
void print_pat_expr(CanonContext& ctx, const Expr* e, std::string& out) {
  if (e != nullptr && e->kind == ExprKind::Lit) {
    print_rs_lit(ctx, e->as<ExprLit>().lit, out);
    return;
  }
  if (e != nullptr && e->kind == ExprKind::Unary) {
    const auto& u = e->as<ExprUnary>();
    if (u.op == UnOp::Neg && u.operand != nullptr && u.operand->kind == ExprKind::Lit) {
      print_rs_signed_lit(ctx, u.operand->as<ExprLit>().lit, true, out);
      return;
    }
  }
  if (e != nullptr && e->kind == ExprKind::ConstBlock) {
    leaf_node(ctx, out, "Unknown_Const");
    return;
  }
  leaf_node(ctx, out, "Unknown_Verbatim");
}

}  // namespace

void print_rs_pat(CanonContext& ctx, const Pat& pat, std::string& out) {
  // As in print_rs_expr, the call is repeated on a fresh stack when room runs low.
  if (quorvel::core::stack_room_low()) {
    return quorvel::core::run_on_fresh_stack([&] { print_rs_pat(ctx, pat, out); });
  }
  const Pat* p = &pat;
  while (p->kind == PatKind::Paren) p = p->as<PatParen>().inner;
  switch (p->kind) {
    case PatKind::Wild:
      leaf_node(ctx, out, "Wild");
      return;
    case PatKind::Ident:
      open_node(ctx, out, "Bind");
      // Only the identifier is written. It goes through append_renamed so that normalising mode
      // can replace it.
      append_renamed(ctx, out, p->as<PatIdent>().ident.name);
      close_node(out);
      return;
    case PatKind::Struct: {
      const auto& s = p->as<PatStruct>();
      open_node(ctx, out, "PatStruct");
      append_quoted(out, rs_path_text(s.path));
      separate(out);
      bool first = true;
      for (const PatField& f : s.fields) {
        if (!first) separate(out);
        first = false;
        print_rs_pat_field(ctx, f, out);
      }
      close_node(out);
      return;
    }
    case PatKind::TupleStruct: {
      const auto& t = p->as<PatTupleStruct>();
      open_node(ctx, out, "PatTupleStruct");
      append_quoted(out, rs_path_text(t.path));
      separate(out);
      print_pat_list(ctx, t.elems, out);
      close_node(out);
      return;
    }
    case PatKind::Or:
      open_node(ctx, out, "PatOr");
      print_pat_list(ctx, p->as<PatOr>().alts, out);
      close_node(out);
      return;
    case PatKind::Path:
      quoted_leaf(ctx, out, "PatPath", rs_path_text(p->as<PatPath>().path));
      return;
    case PatKind::Tuple:
      open_node(ctx, out, "PatTuple");
      print_pat_list(ctx, p->as<ast::PatTuple>().elems, out);
      close_node(out);
      return;
    case PatKind::Ref:
      open_node(ctx, out, "PatRef");
      // Only the inner pattern is written, and it must not be null.
      print_rs_pat(ctx, *p->as<PatRef>().inner, out);
      close_node(out);
      return;
    case PatKind::Expr:
      print_pat_expr(ctx, p->as<PatExpr>().expr, out);
      return;
    case PatKind::Range:
      // The bounds are not written, so every range pattern prints as the same leaf.
      leaf_node(ctx, out, "PatRange");
      return;
    case PatKind::Slice:
      open_node(ctx, out, "PatSlice");
      print_pat_list(ctx, p->as<PatSlice>().elems, out);
      close_node(out);
      return;
    case PatKind::Rest:
      leaf_node(ctx, out, "Rest");
      return;
    case PatKind::MacCall:
      leaf_node(ctx, out, "Unknown_Macro");
      return;
    default:
      leaf_node(ctx, out, "Unknown_Verbatim");
      return;  // box and never patterns
  }
}

void print_rs_pat_field(CanonContext& ctx, const PatField& field, std::string& out) {
  open_node(ctx, out, "PatField");
  append_quoted(out, field.ident.name);
  separate(out);
  if (field.pat != nullptr) print_rs_pat(ctx, *field.pat, out);
  close_node(out);
}

void print_rs_type(CanonContext& ctx, const Ty& ty, std::string& out) {
  if (quorvel::core::stack_room_low()) {
    return quorvel::core::run_on_fresh_stack([&] { print_rs_type(ctx, ty, out); });
  }
  const Ty* t = &ty;
  while (t->kind == TyKind::Paren) t = t->as<TyParen>().inner;
  switch (t->kind) {
    case TyKind::Slice:
      open_node(ctx, out, "TySlice");
      print_rs_type(ctx, *t->as<TySlice>().elem, out);
      close_node(out);
      return;
    case TyKind::Array:
      // Only the element type is written, so `[u8; 4]` and `[u8; 8]` print alike.
      open_node(ctx, out, "TyArray");
      print_rs_type(ctx, *t->as<TyArray>().elem, out);
      close_node(out);
      return;
    case TyKind::Ptr:
      // Only the pointee is written, so `*const T` and `*mut T` print alike.
      open_node(ctx, out, "TyPtr");
      print_rs_type(ctx, *t->as<TyPtr>().pointee, out);
      close_node(out);
      return;
    case TyKind::Ref: {
      const auto& r = t->as<TyRef>();
      open_node(ctx, out, "TyRef");
      append_quoted(out, r.mutbl == Mutability::Mut ? "mut" : "");
      separate(out);
      print_rs_type(ctx, *r.referent, out);
      close_node(out);
      return;
    }
    case TyKind::FnPtr:
      leaf_node(ctx, out, "TyFn");
      return;
    case TyKind::Never:
      leaf_node(ctx, out, "TyNever");
      return;
    case TyKind::Tup: {
      open_node(ctx, out, "TyTuple");
      bool first = true;
      for (const Ty* e : t->as<TyTup>().elems) {
        if (!first) separate(out);
        first = false;
        print_rs_type(ctx, *e, out);
      }
      close_node(out);
      return;
    }
    // Only the last segment counts. Its name is quoted, followed by its angle-bracketed type
    // arguments. So `std::vec::Vec<u8>` and `Vec<u8>` print alike, while lifetimes, const
    // arguments, constraints and parenthesised arguments are skipped. An empty path gives a bare
    // Ty leaf.
    case TyKind::Path: {
      const Path& path = t->as<TyPath>().path;
      if (path.segments.empty()) {
        leaf_node(ctx, out, "Ty");
        return;
      }
      const PathSegment& last = path.segments.back();
      open_node(ctx, out, "Ty");
      append_quoted(out, last.ident.name);
      separate(out);
      if (last.args != nullptr && last.args->kind == GenericArgsKind::AngleBracketed) {
        bool first = true;
        for (const AngleBracketedArg& a : last.args->args) {
          if (a.is_constraint || a.arg.kind != GenericArgKind::Type || a.arg.ty == nullptr) {
            continue;
          }
          if (!first) separate(out);
          first = false;
          print_rs_type(ctx, *a.arg.ty, out);
        }
      }
      close_node(out);
      return;
    }
    case TyKind::TraitObject:
      leaf_node(ctx, out, "TyDyn");
      return;
    case TyKind::ImplTrait:
      leaf_node(ctx, out, "TyImpl");
      return;
    case TyKind::Infer:
      leaf_node(ctx, out, "TyInfer");
      return;
    default:
      leaf_node(ctx, out, "Ty_Other");
      return;  // macros, `self` types, variadics
  }
}

// Each kind is turned into a label and value text. Byte strings and C strings get an empty value,
// bytes get their code in decimal, and unknown kinds fall back to the Lit label. The sign applies
// only to Int and Float, so a literal of "1" with `negative` set gives "-1", and the flag is
// ignored for every other kind.
void print_rs_signed_lit(CanonContext& ctx, const Lit& lit, bool negative, std::string& out) {
  std::string_view label;
  std::string value;
  switch (lit.kind) {
    case LitKind::Str:
      label = "Str";
      value = lit.value;
      break;
    case LitKind::ByteStr:
      label = "ByteStr";
      break;
    case LitKind::CStr:
      label = "CStr";
      break;
    case LitKind::Byte:
      label = "Byte";
      value = std::to_string(lit.code);
      break;
    case LitKind::Char:
      label = "Char";
      value = lit.value;
      break;
    case LitKind::Int:
      label = "Int";
      value = lit.value;
      break;
    case LitKind::Float:
      label = "Float";
      value = lit.value;
      break;
    case LitKind::Bool:
      label = "Bool";
      value = lit.value;
      break;
    default:
      label = "Lit";
      break;
  }
  if (negative && (lit.kind == LitKind::Int || lit.kind == LitKind::Float)) {
    value.insert(value.begin(), '-');
  }
  quoted_leaf(ctx, out, label, value);
}

void print_rs_lit(CanonContext& ctx, const Lit& lit, std::string& out) {
  // An unsigned print, the same as the signed form with `negative` false.
  print_rs_signed_lit(ctx, lit, false, out);
}

std::string print_rs_pat_text(CanonContext& ctx, const Pat& pat) {
  std::string out;
  print_rs_pat(ctx, pat, out);
  return out;
}

std::string print_rs_type_text(CanonContext& ctx, const Ty& ty) {
  std::string out;
  print_rs_type(ctx, ty, out);
  return out;
}

}  // namespace rs_canon
