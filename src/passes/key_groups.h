// Grouping positions by equal keys on the pool: the keys are hashed in parallel, the positions
// dealt into shards by hash, and each shard grouped on its own.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <xxhash.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelvane/raw_vector.h"

namespace quorvel::passes {

template <typename Key>
struct KeyGroup {
  Key key;
  std::vector<size_t> positions;  // ascending
};

inline uint64_t hash_key(std::string_view s) {
  return XXH3_64bits(s.data(), s.size());
}

inline uint64_t hash_key(const std::pair<std::string_view, std::string_view>& k) {
  return XXH3_64bits_withSeed(k.second.data(), k.second.size(), hash_key(k.first));
}

// Positions 0 .. n-1 that `included(i)` keeps, dealt into 2^kBits shards by the top bits of
// their hashes, blocks of `block` positions counted and placed in parallel. Each shard lists its
// positions ascending, so nothing built from the shards depends on the number of workers.
struct HashShards {
  kelvane::RawVector<size_t>
      positions;              // shard after shard; sized unfilled, then filled on the pool
  std::vector<size_t> begin;  // shard s is positions[begin[s] .. begin[s + 1])
};

// Per block, its count of positions in each shard on entry, its first place in each shard on
// return, the blocks of a shard following each other in order; returns the shards' starts
// (kShards + 1 entries). The sweeps over shards run on the pool, shards side by side; only the
// running sum over the shards is taken in order.
template <size_t kShards>
std::vector<size_t> place_blocks_in_shards(std::span<std::array<size_t, kShards>> next) {
  const size_t blocks = next.size();
  std::vector<size_t> begin(kShards + 1, 0);
  constexpr size_t kShardGrain = 16;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, kShards, kShardGrain), [&](const auto& r) {
    for (size_t b = 0; b < blocks; ++b) {
      for (size_t s = r.begin(); s != r.end(); ++s) begin[s + 1] += next[b][s];
    }
  });
  for (size_t s = 0; s < kShards; ++s) begin[s + 1] += begin[s];
  tbb::parallel_for(tbb::blocked_range<size_t>(0, kShards, kShardGrain), [&](const auto& r) {
    for (size_t s = r.begin(); s != r.end(); ++s) {
      size_t at = begin[s];
      for (size_t b = 0; b < blocks; ++b) {
        const size_t count = next[b][s];
        next[b][s] = at;
        at += count;
      }
    }
  });
  return begin;
}

template <size_t kBits, typename Included>
HashShards deal_by_hash(std::span<const uint64_t> hashes, Included&& included, size_t block) {
  constexpr size_t kShards = size_t{1} << kBits;
  const size_t n = hashes.size();
  const size_t blocks = (n + block - 1) / block;
  auto shard_of = [](uint64_t h) { return static_cast<size_t>(h >> (64 - kBits)); };
  kelvane::RawVector<std::array<size_t, kShards>> next(blocks);  // each block fills its own
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    std::array<size_t, kShards>& counts = next[b];
    counts.fill(0);
    for (size_t i = b * block; i < std::min(n, (b + 1) * block); ++i) {
      if (included(i)) ++counts[shard_of(hashes[i])];
    }
  });
  // Block b's positions of shard s go after those of the earlier blocks.
  HashShards out;
  out.begin = place_blocks_in_shards<kShards>(next);
  out.positions.resize(out.begin[kShards]);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    for (size_t i = b * block; i < std::min(n, (b + 1) * block); ++i) {
      if (included(i)) out.positions[next[b][shard_of(hashes[i])]++] = i;
    }
  });
  return out;
}

// Positions 0 .. n-1 grouped by equal key; `key_of(i)` gives position i's key as a
// std::optional<Key>, and no key leaves the position out. It is called once per position,
// from any worker; `hash` gives a key's 64-bit hash, its top bits well mixed. Each group's
// positions ascend; the groups come in an order that depends on the keys alone, never on the number
// of workers.
struct HashKey {
  template <typename Key>
  uint64_t operator()(const Key& k) const {
    return hash_key(k);
  }
};

// Frees an array of `n` trivially destructible elements taken from std::allocator.
template <typename T>
struct RawArrayFree {
  size_t n;
  void operator()(T* p) const { std::allocator<T>().deallocate(p, n); }
};

// With `min_positions` above 1, the groups with fewer positions are left out: each shard
// numbers its keys and counts them first, so no list is made for a group that is dropped.
template <typename Key, typename KeyOf, typename Hash = HashKey>
std::vector<KeyGroup<Key>> group_positions_by_key(size_t n, KeyOf&& key_of, Hash hash = {},
                                                  size_t min_positions = 1) {
  constexpr size_t kShardBits = 8;
  constexpr size_t kShards = size_t{1} << kShardBits;
  constexpr size_t kBlock = 2048;
  // Both arrays are written in full on the pool, the keys constructed in place: filling them
  // first would be a serial pass over fresh memory.
  static_assert(std::is_trivially_destructible_v<std::optional<Key>>);
  std::unique_ptr<std::optional<Key>[], RawArrayFree<std::optional<Key>>> key_store(
      std::allocator<std::optional<Key>>().allocate(n), RawArrayFree<std::optional<Key>>{n});
  std::optional<Key>* const keys = key_store.get();
  kelvane::RawVector<uint64_t> hashes(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kBlock), [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      std::construct_at(keys + i, key_of(i));
      if (keys[i]) hashes[i] = hash(*keys[i]);
    }
  });
  const HashShards shards = deal_by_hash<kShardBits>(
      hashes, [&](size_t i) { return keys[i].has_value(); }, kBlock);
  const std::vector<size_t>& shard_begin = shards.begin;
  const auto& by_shard = shards.positions;

  struct SameHash {
    const uint64_t* hashes;
    size_t operator()(size_t p) const { return static_cast<size_t>(hashes[p]); }
  };
  struct SameKey {
    const std::optional<Key>* keys;
    bool operator()(size_t a, size_t b) const { return *keys[a] == *keys[b]; }
  };
  std::vector<std::vector<KeyGroup<Key>>> per_shard(kShards);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, kShards, 1), [&](const auto& r) {
    for (size_t s = r.begin(); s != r.end(); ++s) {
      const size_t size = shard_begin[s + 1] - shard_begin[s];
      std::unordered_map<size_t, size_t, SameHash, SameKey> group_of(size, SameHash{hashes.data()},
                                                                     SameKey{keys});
      std::vector<KeyGroup<Key>>& groups = per_shard[s];
      if (min_positions <= 1) {
        for (size_t k = shard_begin[s]; k < shard_begin[s + 1]; ++k) {
          const size_t p = by_shard[k];
          auto [it, fresh] = group_of.try_emplace(p, groups.size());
          if (fresh) groups.push_back(KeyGroup<Key>{*keys[p], {}});
          groups[it->second].positions.push_back(p);
        }
        continue;
      }
      // Per position of the shard its key's number, per number its count, then per number its
      // group among the kept ones (or none), in order of first position as above.
      std::vector<size_t> number(size);
      std::vector<size_t> count;
      for (size_t k = shard_begin[s]; k < shard_begin[s + 1]; ++k) {
        auto [it, fresh] = group_of.try_emplace(by_shard[k], count.size());
        if (fresh) count.push_back(0);
        ++count[it->second];
        number[k - shard_begin[s]] = it->second;
      }
      constexpr size_t kNone = SIZE_MAX;
      std::vector<size_t> kept(count.size(), kNone);
      for (size_t k = shard_begin[s]; k < shard_begin[s + 1]; ++k) {
        const size_t id = number[k - shard_begin[s]];
        if (count[id] < min_positions) continue;
        const size_t p = by_shard[k];
        if (kept[id] == kNone) {
          kept[id] = groups.size();
          groups.push_back(KeyGroup<Key>{*keys[p], {}});
          groups.back().positions.reserve(count[id]);
        }
        groups[kept[id]].positions.push_back(p);
      }
    }
  });
  std::vector<size_t> first(kShards + 1, 0);
  for (size_t s = 0; s < kShards; ++s) first[s + 1] = first[s] + per_shard[s].size();
  std::vector<KeyGroup<Key>> out(first[kShards]);
  tbb::parallel_for(size_t{0}, kShards, [&](size_t s) {
    std::move(per_shard[s].begin(), per_shard[s].end(),
              out.begin() + static_cast<ptrdiff_t>(first[s]));
  });
  return out;
}

}  // namespace quorvel::passes
