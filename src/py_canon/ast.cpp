/*
 * Maps each syntax-tree enum and node kind to the CPython class name printed for it. Operator,
 * comparison, expression and pattern names come from tables indexed by the enum's underlying
 * value, so each table must list its names in exactly the enum's declaration order. Adding or
 * reordering an enumerator without editing its table shifts every later name. Context,
 * type-parameter and statement names use switches instead, each ending with a fallback for a value
 * outside the enum. Statement names also read node flags, so one kind can give two names.
 */
#include "py_canon/ast.h"

#include <cstdlib>
#include <cstring>

namespace py_canon {

std::string_view class_name(ExprContext ctx) {
  switch (ctx) {
    case ExprContext::Load:
      return "Load";
    case ExprContext::Store:
      return "Store";
    case ExprContext::Del:
      return "Del";
  }
  // Reached only for a value outside the three enumerators, which falls back to "Load" instead of
  // leaving the function without a return.
  return "Load";
}

std::string_view class_name(BoolOpKind op) {
  // Any value other than And prints as "Or".
  return op == BoolOpKind::And ? "And" : "Or";
}

std::string_view class_name(OperatorKind op) {
  static constexpr std::string_view kNames[] = {"Add",    "Sub",    "Mult",    "MatMult", "Div",
                                                "Mod",    "Pow",    "LShift",  "RShift",  "BitOr",
                                                "BitXor", "BitAnd", "FloorDiv"};
  // The enumerator's position is the index, so FloorDiv, the 13th enumerator, reads kNames[12].
  return kNames[static_cast<int>(op)];
}

std::string_view class_name(UnaryOpKind op) {
  static constexpr std::string_view kNames[] = {"Invert", "Not", "UAdd", "USub"};
  return kNames[static_cast<int>(op)];
}

std::string_view class_name(CmpOpKind op) {
  static constexpr std::string_view kNames[] = {"Eq",  "NotEq", "Lt",    "LtE", "Gt",
                                                "GtE", "Is",    "IsNot", "In",  "NotIn"};
  return kNames[static_cast<int>(op)];
}

std::string_view class_name(const Expr& e) {
  static constexpr std::string_view kNames[] = {
      "BoolOp",        "NamedExpr", "BinOp",       "UnaryOp",  "Lambda",    "IfExp",
      "Dict",          "Set",       "ListComp",    "SetComp",  "DictComp",  "GeneratorExp",
      "Await",         "Yield",     "YieldFrom",   "Compare",  "Call",      "FormattedValue",
      "Interpolation", "JoinedStr", "TemplateStr", "Constant", "Attribute", "Subscript",
      "Starred",       "Name",      "List",        "Tuple",    "Slice"};
  // The table mirrors ExprKind's 29 enumerators in order, so Slice, the last, is index 28.
  return kNames[static_cast<int>(e.kind)];
}

std::string_view class_name(const Pattern& p) {
  static constexpr std::string_view kNames[] = {"MatchValue",   "MatchSingleton", "MatchSequence",
                                                "MatchMapping", "MatchClass",     "MatchStar",
                                                "MatchAs",      "MatchOr"};
  return kNames[static_cast<int>(p.kind)];
}

std::string_view class_name(const TypeParam& t) {
  switch (t.kind) {
    case TypeParamKind::TypeVar:
      return "TypeVar";
    case TypeParamKind::ParamSpec:
      return "ParamSpec";
    case TypeParamKind::TypeVarTuple:
      return "TypeVarTuple";
  }
  return "TypeVar";
}

std::string_view class_name(const Stmt& s) {
  // FunctionDef, For, With and Try each stand for two CPython classes, and the node's flag picks
  // the name after the kind has fixed the downcast target.
  switch (s.kind) {
    case StmtKind::FunctionDef:
      return s.as<FunctionDef>().is_async ? "AsyncFunctionDef" : "FunctionDef";
    case StmtKind::ClassDef:
      return "ClassDef";
    case StmtKind::Return:
      return "Return";
    case StmtKind::Delete:
      return "Delete";
    case StmtKind::Assign:
      return "Assign";
    case StmtKind::TypeAlias:
      return "TypeAlias";
    case StmtKind::AugAssign:
      return "AugAssign";
    case StmtKind::AnnAssign:
      return "AnnAssign";
    case StmtKind::For:
      return s.as<For>().is_async ? "AsyncFor" : "For";
    case StmtKind::While:
      return "While";
    case StmtKind::If:
      return "If";
    case StmtKind::With:
      return s.as<With>().is_async ? "AsyncWith" : "With";
    case StmtKind::Match:
      return "Match";
    case StmtKind::Raise:
      return "Raise";
    case StmtKind::Try:
      return s.as<Try>().is_star ? "TryStar" : "Try";
    case StmtKind::Assert:
      return "Assert";
    case StmtKind::Import:
      return "Import";
    case StmtKind::ImportFrom:
      return "ImportFrom";
    case StmtKind::Global:
      return "Global";
    case StmtKind::Nonlocal:
      return "Nonlocal";
    case StmtKind::Expr:
      return "Expr";
    case StmtKind::Pass:
      return "Pass";
    case StmtKind::Break:
      return "Break";
    case StmtKind::Continue:
      return "Continue";
  }
  // Fallback for a kind outside the enum.
  return "Pass";
}

}  // namespace py_canon
