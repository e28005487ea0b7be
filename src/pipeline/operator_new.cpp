// The program's operators new and delete: large blocks from the range shared by all threads
// once it is reserved, everything else from the process allocator.

#include <mimalloc.h>

#include <cstddef>
#include <new>

#include "pipeline/big_blocks.h"

namespace {

using quorvel::pipeline::big_blocks;
using quorvel::pipeline::BigBlocks;

// Returns null, so the caller falls back to mimalloc, when the block is smaller than
// BigBlocks::kSmallest, when it needs an alignment above BigBlocks::kGranule (the range cannot
// promise it), when big_blocks() gives null because the shared range is not reserved yet, or when
// take itself gives null.
void* shared_block(std::size_t n, std::size_t align) {
  if (n < BigBlocks::kSmallest || align > BigBlocks::kGranule) return nullptr;
  BigBlocks* blocks = big_blocks();
  return blocks != nullptr ? blocks->take(n) : nullptr;
}

// Plain new asks only for the alignment of std::max_align_t, so any block of at least kSmallest
// bytes can come from the shared range.
void* allocate(std::size_t n) {
  if (void* p = shared_block(n, alignof(std::max_align_t))) return p;
  return mi_new(n);
}

void* allocate_nothrow(std::size_t n) noexcept {
  if (void* p = shared_block(n, alignof(std::max_align_t))) return p;
  return mi_new_nothrow(n);
}

// The requested alignment goes to shared_block, so a 16-byte alignment can still use the range
// while one above kGranule always goes to mi_new_aligned.
void* allocate_aligned(std::size_t n, std::align_val_t a) {
  if (void* p = shared_block(n, static_cast<std::size_t>(a))) return p;
  return mi_new_aligned(n, static_cast<std::size_t>(a));
}

void* allocate_aligned_nothrow(std::size_t n, std::align_val_t a) noexcept {
  if (void* p = shared_block(n, static_cast<std::size_t>(a))) return p;
  return mi_new_aligned_nothrow(n, static_cast<std::size_t>(a));
}

// Every form of delete ends here and drops its size and alignment: owns(p) alone tells a block of
// the shared range from a mimalloc block, so a block goes back to whichever allocator gave it.
void release(void* p) noexcept {
  BigBlocks* blocks = big_blocks();
  if (blocks != nullptr && blocks->owns(p)) {
    blocks->give(p);
    return;
  }
  mi_free(p);
}

}  // namespace

// Each array, nothrow and aligned form of new funnels into one of the four helpers, so all of them
// share one routing rule.
void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocate_nothrow(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocate_nothrow(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return allocate_aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return allocate_aligned(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned_nothrow(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned_nothrow(n, a);
}
// The delete forms mirror the new forms one for one, so a pointer from any new form reaches
// release.
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release(p);
}
