// A bump allocator for syntax trees: nodes, lists and decoded strings live
// until the arena is destroyed; nothing is freed one by one, so
// everything allocated here must be trivially destructible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ts_canon {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* allocate(std::size_t size, std::size_t align) {
    std::uintptr_t p = (reinterpret_cast<std::uintptr_t>(cur_) + align - 1) & ~(align - 1);
    if (cur_ == nullptr || p + size > reinterpret_cast<std::uintptr_t>(limit_)) {
      grow(size + align);
      p = (reinterpret_cast<std::uintptr_t>(cur_) + align - 1) & ~(align - 1);
    }
    cur_ = reinterpret_cast<char*>(p + size);
    return reinterpret_cast<void*>(p);
  }

  template <class T>
  T* make() {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (allocate(sizeof(T), alignof(T))) T();
  }

  template <class T>
  T* make_array(std::size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    return static_cast<T*>(allocate(sizeof(T) * (n ? n : 1), alignof(T)));
  }

  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  // Bytes handed out so far (for tests and benchmarks).
  std::size_t used() const { return used_; }

 private:
  void grow(std::size_t at_least) {
    std::size_t size = blocks_.empty() ? 64 * 1024 : block_size_ * 2;
    if (size > (8u << 20)) size = 8u << 20;
    if (size < at_least) size = at_least;
    block_size_ = size;
    blocks_.emplace_back(new char[size]);
    cur_ = blocks_.back().get();
    limit_ = cur_ + size;
    used_ += size;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cur_ = nullptr;
  char* limit_ = nullptr;
  std::size_t block_size_ = 0;
  std::size_t used_ = 0;
};

}  // namespace ts_canon
