// Vectors whose resize leaves new trivial elements unwritten.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvane {

// An allocator whose value-less construct leaves trivial elements uninitialised. Large arrays that
// a parallel loop writes in full right after sizing them use it: a zero fill first would be a whole
// extra, serial pass over fresh pages.
template <typename T>
struct UninitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <typename U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using RawVector = std::vector<T, UninitAllocator<T>>;

}  // namespace kelvane
