// The bump allocator and list type shared by the syntax trees of the front ends: nodes, lists
// and copied texts live until the arena is destroyed; nothing is freed one by one, so whatever
// is allocated here must be trivially destructible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

namespace quorvel::core {

// A read-only list of tree items, allocated in the tree's arena.
template <class T>
struct Seq {
  T* items = nullptr;
  std::uint32_t count = 0;

  T* begin() const { return items; }
  T* end() const { return items + count; }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T& operator[](std::size_t i) const { return items[i]; }
  T& front() const { return items[0]; }
  T& back() const { return items[count - 1]; }
};

// Bump allocator for the nodes of one tree.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  void* allocate(std::size_t size, std::size_t align) {
    std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(cur_) % align) % align;
    if (cur_ == nullptr || pad + size > left_) return allocate_block(size, align);
    char* p = cur_ + pad;
    cur_ = p + size;
    left_ -= pad + size;
    return p;
  }

  template <class T>
  T* make() {
    return new (allocate(sizeof(T), alignof(T))) T();
  }
  // Copies `items` into the arena.
  template <class T>
  Seq<T> copy(const T* items, std::size_t count) {
    Seq<T> s;
    if (count == 0) return s;
    s.items = static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    for (std::size_t i = 0; i < count; ++i) new (&s.items[i]) T(items[i]);
    s.count = static_cast<std::uint32_t>(count);
    return s;
  }
  std::string_view copy_text(std::string_view text);

 private:
  void* allocate_block(std::size_t size, std::size_t align);

  std::vector<char*> blocks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace quorvel::core
