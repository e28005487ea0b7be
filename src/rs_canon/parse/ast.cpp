#include "rs_canon/parse/ast.h"

#include <cstdlib>
#include <cstring>

namespace rs_canon::ast {

std::string_view op_symbol(BinOpKind op) {
  switch (op) {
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
  return "?";
}

std::string_view op_symbol(UnOp op) {
  switch (op) {
    case UnOp::Deref:
      return "*";
    case UnOp::Not:
      return "!";
    case UnOp::Neg:
      return "-";
  }
  return "?";
}

Arena::~Arena() {
  for (char* b : blocks_) std::free(b);
}

void* Arena::allocate_block(std::size_t size, std::size_t align) {
  std::size_t block = size + align > 64 * 1024 ? size + align : 64 * 1024;
  char* b = static_cast<char*>(std::malloc(block));
  if (b == nullptr) throw std::bad_alloc();
  blocks_.push_back(b);
  cur_ = b;
  left_ = block;
  std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(cur_) % align) % align;
  char* p = cur_ + pad;
  cur_ = p + size;
  left_ -= pad + size;
  return p;
}

std::string_view Arena::copy_text(std::string_view text) {
  if (text.empty()) return {};
  char* p = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

}  // namespace rs_canon::ast
