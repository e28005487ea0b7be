/*
 * Maps the syntax tree's binary and unary operator kinds to the symbols Rust source writes for
 * them.
 */
#include "rs_canon/parse/ast.h"

#include <cstdlib>
#include <cstring>

namespace rs_canon::ast {

std::string_view op_symbol(BinOpKind op) {
  switch (op) {
    // An ExprAssignOp reuses these kinds, so `<<=` arrives as Shl and yields "<<"; the caller adds
    // the "=".
    case BinOpKind::Add:
      return "+";
    case BinOpKind::Sub:
      return "-";
    case BinOpKind::Mul:
      return "*";
    case BinOpKind::Div:
      return "/";
    case BinOpKind::Rem:
      return "%";
    case BinOpKind::And:
      return "&&";
    case BinOpKind::Or:
      return "||";
    case BinOpKind::BitXor:
      return "^";
    case BinOpKind::BitAnd:
      return "&";
    case BinOpKind::BitOr:
      return "|";
    case BinOpKind::Shl:
      return "<<";
    case BinOpKind::Shr:
      return ">>";
    case BinOpKind::Eq:
      return "==";
    case BinOpKind::Lt:
      return "<";
    case BinOpKind::Le:
      return "<=";
    case BinOpKind::Ne:
      return "!=";
    case BinOpKind::Ge:
      return ">=";
    case BinOpKind::Gt:
      return ">";
  }
  // Reached only for a value outside the listed enumerators, such as an integer cast to BinOpKind.
  return "?";
}

std::string_view op_symbol(UnOp op) {
  switch (op) {
    case UnOp::Deref:
      // Shares "*" with Mul, as Neg shares "-" with Sub; only the overload called tells them
      // apart.
      return "*";
    case UnOp::Not:
      return "!";
    case UnOp::Neg:
      return "-";
  }
  return "?";
}

}  // namespace rs_canon::ast
