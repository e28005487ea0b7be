/*
 * Out-of-line parts of the bump allocator: starting a fresh block, copying text into the arena,
 * and freeing every block at once.
 */
#include "core/arena.h"

#include <cstdlib>
#include <cstring>

namespace quorvel::core {

Arena::~Arena() {
  for (char* b : blocks_) std::free(b);
}

void* Arena::allocate_block(std::size_t size, std::size_t align) {
  // At least 64 KiB; a larger request gets room for its size plus the worst padding, and the old
  // block's unused tail is abandoned.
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
  // Empty text takes no arena space.
  if (text.empty()) return {};
  char* p = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

}  // namespace quorvel::core
