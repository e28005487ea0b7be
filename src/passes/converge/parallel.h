// Order-preserving parallel helpers of the converge pass: every result lands at its input's
// position, so no output depends on the number of workers or the schedule.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel::passes::converge {

// An allocator whose value-less construct does nothing, for any element type: a list sized with
// it holds raw storage, and parallel_build constructs every element in place on the pool before
// the list is handed out. The elements' own constructors then run once, spread over the workers,
// not first a default one on the caller's thread.
template <class T>
struct DeferredAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DeferredAllocator<U>;
  };
  DeferredAllocator() = default;
  template <class U>
  DeferredAllocator(const DeferredAllocator<U>&) noexcept {}
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using BuiltVector = std::vector<T, DeferredAllocator<T>>;

// A list of records any bytes may be copied into, sized without being written: the caller fills
// it in full on the pool before reading it. Sized the usual way, the list would be written, and
// its fresh pages faulted in, on one thread first; that holds for records with default member
// values too, which a default construction would write.
template <class T>
using FilledVector = BuiltVector<T>;

template <class F>
void parallel_each(size_t n, F&& f, size_t grain = 1) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, grain),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i) f(i);
                    });
}

// Rows of uneven lengths laid end to end in row order: count(i) gives row i's length, then
// fill(i, first) writes the row from `first`. Both run on the pool, and the list is written
// only once, by its rows' fills.
template <class T>
struct Rows {
  FilledVector<T> items;
  std::vector<uint64_t> starts;  // n + 1 entries: row i is [starts[i], starts[i + 1])
};
template <class T, class Count, class Fill>
Rows<T> fill_indexed_rows(size_t n, Count&& count, Fill&& fill, size_t count_grain,
                          size_t fill_grain) {
  Rows<T> out;
  out.starts.assign(n + 1, 0);
  parallel_each(
      n, [&](size_t i) { out.starts[i + 1] = count(i); }, count_grain);
  for (size_t i = 0; i < n; ++i) out.starts[i + 1] += out.starts[i];
  out.items.resize(out.starts.back());  // unwritten: the fills below write every row
  parallel_each(
      n, [&](size_t i) { fill(i, out.items.data() + out.starts[i]); }, fill_grain);
  return out;
}
template <class T, class Count, class Fill>
FilledVector<T> fill_rows(size_t n, Count&& count, Fill&& fill, size_t count_grain,
                          size_t fill_grain) {
  return fill_indexed_rows<T>(n, std::forward<Count>(count), std::forward<Fill>(fill), count_grain,
                              fill_grain)
      .items;
}

template <class T, class F>
std::vector<T> parallel_map(size_t n, F&& f, size_t grain = 1) {
  std::vector<T> out(n);
  parallel_each(
      n, [&](size_t i) { out[i] = f(i); }, grain);
  return out;
}

// f(0) .. f(n - 1), each constructed in its place on the pool.
template <class T, class F>
BuiltVector<T> parallel_build(size_t n, F&& f, size_t grain = 1) {
  BuiltVector<T> out(n);  // raw storage: every element is constructed below
  parallel_each(
      n, [&](size_t i) { ::new (static_cast<void*>(out.data() + i)) T(f(i)); }, grain);
  return out;
}

// Gives the elements of a list back on the pool, then the list itself: lists made per element
// on the pool's threads are returned there faster than one after another on the caller's.
template <class T, class A>
void release_on_pool(std::vector<T, A>& v, size_t grain = 64) {
  parallel_each(
      v.size(), [&](size_t i) { v[i] = T(); }, grain);
  v = std::vector<T, A>();
}

// A fixed list whose records are made and destroyed on the pool. Given back as a vector, a
// list of many records that each hold lists of their own would be walked by one thread, every
// record's destructor in turn, even with those lists already released.
template <class T>
class PoolArray {
 public:
  PoolArray() = default;
  // f(0) .. f(n - 1), each constructed in its place on the pool.
  template <class F>
  PoolArray(size_t n, F&& f, size_t grain) : size_(n) {
    if (n == 0) return;
    data_ = static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
    parallel_each(
        n, [&](size_t i) { ::new (static_cast<void*>(data_ + i)) T(f(i)); }, grain);
  }
  PoolArray(const PoolArray&) = delete;
  PoolArray& operator=(const PoolArray&) = delete;
  PoolArray(PoolArray&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  PoolArray& operator=(PoolArray&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  ~PoolArray() { release(); }

  // Destroys the records on the pool and gives back their storage; the list is left empty.
  void release(size_t grain = 16) {
    if (data_ == nullptr) return;
    parallel_each(
        size_, [&](size_t i) { std::destroy_at(data_ + i); }, grain);
    ::operator delete(data_, std::align_val_t(alignof(T)));
    data_ = nullptr;
    size_ = 0;
  }

  size_t size() const { return size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

// The lists joined in order on the caller's thread, their elements moved: for short lists of
// small records (concat_in_order spreads the copying of large ones over the pool).
template <class T>
std::vector<T> join_in_order(std::vector<std::vector<T>>& parts) {
  size_t total = 0;
  for (const auto& p : parts) total += p.size();
  std::vector<T> out;
  out.reserve(total);
  for (auto& p : parts) std::move(p.begin(), p.end(), std::back_inserter(out));
  return out;
}

// Keeps the present results, in input order. Fixed runs of inputs fill one list each, so no
// slot is held for every input.
template <class T, class F>
std::vector<T> parallel_filter_map(size_t n, F&& f, size_t grain = 1) {
  constexpr size_t kRun = 2048;
  const size_t runs = (n + kRun - 1) / kRun;
  std::vector<std::vector<T>> parts(runs);
  parallel_each(
      runs,
      [&](size_t r) {
        const size_t end = std::min(n, (r + 1) * kRun);
        for (size_t i = r * kRun; i < end; ++i) {
          std::optional<T> p = f(i);
          if (p) parts[r].push_back(std::move(*p));
        }
      },
      std::max<size_t>(1, grain / kRun));
  return join_in_order(parts);
}

// Concatenates per-element lists in input order.
template <class T, class F>
std::vector<T> parallel_flat_map(size_t n, F&& f, size_t grain = 1) {
  std::vector<std::vector<T>> parts = parallel_map<std::vector<T>>(n, f, grain);
  return join_in_order(parts);
}

// Positions where a run of equal keys starts in a sorted sequence of n elements; `differs(i)`
// tells whether element i's key differs from element i - 1's. The caller closes the last run.
template <class Differs>
std::vector<uint64_t> key_run_starts(size_t n, Differs&& differs) {
  constexpr size_t kRun = 8192;
  const size_t runs = (n + kRun - 1) / kRun;
  std::vector<std::vector<uint64_t>> parts(runs);
  parallel_each(runs, [&](size_t r) {
    const size_t end = std::min(n, (r + 1) * kRun);
    for (size_t i = r * kRun; i < end; ++i) {
      if (i == 0 || differs(i)) parts[r].push_back(i);
    }
  });
  return join_in_order(parts);
}

struct HashedIndex {
  uint64_t h;
  uint32_t index;
};

struct HashedLess {
  bool operator()(const HashedIndex& a, const HashedIndex& b) const {
    return a.h != b.h ? a.h < b.h : a.index < b.index;
  }
};

// Records dealt into buckets by the top bits of their hash: blocks of the input are counted and
// scattered side by side, so each bucket keeps the input order of its records.
struct HashBuckets {
  std::vector<HashedIndex> items;
  std::vector<uint64_t> starts;  // buckets + 1 entries
};

// Deals records 0..n-1 into `kBuckets` buckets, blocks of the input counted and then scattered
// side by side on the pool, so each bucket keeps the input order of its records. `bucket_of(i)`
// names a record's bucket and is asked twice; `write(i, slot)` puts the record in its slot.
// Returns the buckets' starts (kBuckets + 1 entries).
template <size_t kBuckets, class BucketOf, class Write>
std::vector<uint64_t> scatter_stable(size_t n, BucketOf&& bucket_of, Write&& write) {
  constexpr size_t kBlock = size_t(1) << 15;
  const size_t blocks = (n + kBlock - 1) / kBlock;
  std::vector<uint64_t> at(blocks * kBuckets, 0);  // per block, per bucket: count, then place
  parallel_each(blocks, [&](size_t b) {
    uint64_t* const count = &at[b * kBuckets];
    const size_t end = std::min(n, (b + 1) * kBlock);
    for (size_t i = b * kBlock; i < end; ++i) ++count[bucket_of(i)];
  });
  std::vector<uint64_t> starts(kBuckets + 1, 0);
  uint64_t place = 0;
  for (size_t k = 0; k < kBuckets; ++k) {
    starts[k] = place;
    for (size_t b = 0; b < blocks; ++b) {
      const uint64_t c = at[b * kBuckets + k];
      at[b * kBuckets + k] = place;
      place += c;
    }
  }
  starts[kBuckets] = place;
  parallel_each(blocks, [&](size_t b) {
    uint64_t* const next = &at[b * kBuckets];
    const size_t end = std::min(n, (b + 1) * kBlock);
    for (size_t i = b * kBlock; i < end; ++i) write(i, next[bucket_of(i)]++);
  });
  return starts;
}

// Records dealt by the top ten bits of their hash into `out`, which has a slot per record.
inline void bucket_by_hash_into(std::span<const HashedIndex> v, HashedIndex* out,
                                std::vector<uint64_t>& starts) {
  constexpr unsigned kBits = 10;
  starts = scatter_stable<size_t(1) << kBits>(
      v.size(), [&](size_t i) { return size_t(v[i].h >> (64 - kBits)); },
      [&](size_t i, uint64_t slot) { out[slot] = v[i]; });
}

inline HashBuckets bucket_by_hash(const std::vector<HashedIndex>& v) {
  HashBuckets out;
  out.items.resize(v.size());
  bucket_by_hash_into(v, out.items.data(), out.starts);
  return out;
}

// Sorts by hash, then index: each bucket is sorted on its own. The order is total, so the
// result is the one a single sort gives.
template <class A>
void sort_hashed(std::vector<HashedIndex, A>& v) {
  const size_t n = v.size();
  if (n < (size_t(1) << 14)) {
    std::sort(v.begin(), v.end(), HashedLess{});
    return;
  }
  std::vector<HashedIndex, A> items(n);
  std::vector<uint64_t> starts;
  bucket_by_hash_into(v, items.data(), starts);
  parallel_each(starts.size() - 1, [&](size_t k) {
    auto first = items.begin() + starts[k], last = items.begin() + starts[k + 1];
    if (size_t(last - first) > n / 16) {
      tbb::parallel_sort(first, last, HashedLess{});  // a hash that leaves its top bits alike
    } else {
      std::sort(first, last, HashedLess{});
    }
  });
  v.swap(items);
}

// The positions 0 .. n-1 with their hashes `hash(i)`, sorted by hash and then by position, and
// the starts of their runs of one hash, closed by n. Equal hashes are only candidates: callers
// split each run by full comparison.
struct HashRuns {
  std::vector<HashedIndex> sorted;
  std::vector<uint64_t> runs;
};
template <class Hash>
HashRuns runs_by_hash(size_t n, Hash&& hash, size_t grain) {
  HashRuns out;
  out.sorted = parallel_map<HashedIndex>(
      n,
      [&](size_t i) {
        return HashedIndex{hash(i), static_cast<uint32_t>(i)};
      },
      grain);
  sort_hashed(out.sorted);
  out.runs = key_run_starts(n, [&](size_t k) { return out.sorted[k].h != out.sorted[k - 1].h; });
  out.runs.push_back(n);
  return out;
}

inline uint32_t saturate_u32(uint64_t v) {
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
}
inline uint16_t saturate_u16(uint64_t v) {
  return v > 0xFFFFull ? uint16_t(0xFFFF) : uint16_t(v);
}

// A fixed 64-bit byte hash (FNV-1a), the same in every run of the program.
struct Fnv64 {
  uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 0x100000001b3ull;
    }
  }
  template <class T>
  void value(T v) {
    bytes(&v, sizeof v);
  }
};

// Fnv64 of four byte strings at once: the steps of one string wait on each other, those of
// four strings do not. Gives the values Fnv64 gives each string alone.
inline void fnv64_four(const std::string_view* s, uint64_t* out) {
  constexpr uint64_t kPrime = 0x100000001b3ull;
  uint64_t h[4];
  size_t common = s[0].size();
  const unsigned char* p[4];
  for (size_t j = 0; j < 4; ++j) {
    h[j] = Fnv64{}.h;
    common = std::min(common, s[j].size());
    p[j] = reinterpret_cast<const unsigned char*>(s[j].data());
  }
  for (size_t i = 0; i < common; ++i) {
    h[0] = (h[0] ^ p[0][i]) * kPrime;
    h[1] = (h[1] ^ p[1][i]) * kPrime;
    h[2] = (h[2] ^ p[2][i]) * kPrime;
    h[3] = (h[3] ^ p[3][i]) * kPrime;
  }
  for (size_t j = 0; j < 4; ++j) {
    for (size_t i = common; i < s[j].size(); ++i) h[j] = (h[j] ^ p[j][i]) * kPrime;
    out[j] = h[j];
  }
}

// Orders doubles greatest first with not-a-number after every number, so a sort on it is a
// strict weak ordering even when a weight is undefined. Returns -1, 0 or 1.
inline int compare_desc(double a, double b) {
  const bool na = a != a, nb = b != b;
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  if (a > b) return -1;
  if (a < b) return 1;
  return 0;
}

}  // namespace quorvel::passes::converge
