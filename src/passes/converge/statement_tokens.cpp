#include "passes/converge/statement_tokens.h"

#include <tbb/parallel_invoke.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "passes/converge/parallel.h"
#include "passes/converge/radix_sort.h"

namespace quorvel::passes::converge {

namespace {

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool is_alpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_word_start(unsigned char c) {
  return is_alpha(c) || c == '_';
}
bool is_word_byte(unsigned char c) {
  return is_alpha(c) || is_digit(c) || c == '_';
}

// Byte classes for the tokenizer's inner loops: one table look-up instead of range tests.
enum : uint8_t { kLetter = 1, kUnderscore = 2, kDigit = 4, kDot = 8 };
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) t[c] = kLetter;
    if (c >= '0' && c <= '9') t[c] = kDigit;
  }
  t['_'] = kUnderscore;
  t['.'] = kDot;
  return t;
}();

size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

bool quoted_name(std::string_view content) {
  if (content.empty() || !is_word_start(content[0])) return false;
  for (unsigned char c : content) {
    if (!is_word_byte(c) && c != '.' && c != ':') return false;
  }
  return true;
}

}  // namespace

bool is_placeholder(std::string_view t) {
  if (t.empty() || t[0] != '_') return false;
  if (t.size() == 1 || (t.size() == 3 && t[1] == 'f' && t[2] == 'n')) return true;  // `_`, `_fn`
  if (t.size() < 3 || (t[1] != 'v' && t[1] != 's')) return false;
  for (size_t i = 2; i < t.size(); ++i) {
    if (!is_digit(t[i])) return false;
  }
  return true;
}

namespace {

// `w` equals `k`, given that their lengths are equal: a comparison of fixed size.
template <size_t N>
bool same_as(std::string_view w, const char (&k)[N]) {
  return std::memcmp(w.data(), k, N - 1) == 0;
}

}  // namespace

bool is_python_keyword(std::string_view w) {
  // The 38 keywords by length: most words are ruled out by their length alone.
  switch (w.size()) {
    case 2:
      return same_as(w, "as") || same_as(w, "if") || same_as(w, "in") || same_as(w, "is") ||
             same_as(w, "or");
    case 3:
      return same_as(w, "and") || same_as(w, "def") || same_as(w, "del") || same_as(w, "for") ||
             same_as(w, "not") || same_as(w, "try");
    case 4:
      return same_as(w, "None") || same_as(w, "True") || same_as(w, "case") || same_as(w, "elif") ||
             same_as(w, "else") || same_as(w, "from") || same_as(w, "pass") || same_as(w, "type") ||
             same_as(w, "with");
    case 5:
      return same_as(w, "False") || same_as(w, "async") || same_as(w, "await") ||
             same_as(w, "break") || same_as(w, "class") || same_as(w, "match") ||
             same_as(w, "raise") || same_as(w, "while") || same_as(w, "yield");
    case 6:
      return same_as(w, "assert") || same_as(w, "except") || same_as(w, "global") ||
             same_as(w, "import") || same_as(w, "lambda") || same_as(w, "return");
    case 7:
      return same_as(w, "finally");
    case 8:
      return same_as(w, "continue") || same_as(w, "nonlocal");
    default:
      return false;
  }
}

bool tokenize_statement(std::string_view text, bool dialect, std::vector<StmtToken>& out) {
  bool clean = true;
  size_t p = 0;
  const size_t n = text.size();
  while (p < n) {
    const unsigned char c = text[p];
    if (c == '"' || c == '\'') {
      size_t q = p + 1;
      bool closed_by_quote = false;
      while (q < n) {
        if (text[q] == '\\') {
          q += 2;
          continue;
        }
        if (text[q] == char(c)) {
          closed_by_quote = true;
          ++q;
          break;
        }
        ++q;
      }
      q = std::min(q, n);  // an escape at the very end may step past it
      const std::string_view lit = text.substr(p, q - p);
      std::string_view content;
      if (closed_by_quote) {
        content = lit.substr(1, lit.size() - 2);
      } else {
        content = lit.substr(1);
        if (!content.empty() && content.back() == char(c)) content.remove_suffix(1);
      }
      if (!dialect) {
        out.push_back({StmtTokenKind::Literal, lit});
      } else if (is_placeholder(content)) {
        out.emplace_back(StmtTokenKind::Keyword, content, true);
      } else if (quoted_name(content)) {
        out.push_back({StmtTokenKind::Name, content});
      } else {
        out.push_back({StmtTokenKind::Literal, lit});
      }
      if (!(lit.size() >= 2 && lit.back() == char(c))) clean = false;
      p = q;
    } else if (kByteClass[c] & kDigit) {
      size_t q = p + 1;
      while (q < n && (kByteClass[static_cast<unsigned char>(text[q])] & (kLetter | kDigit | kDot)))
        ++q;
      out.push_back({StmtTokenKind::Literal, text.substr(p, q - p)});
      p = q;
    } else if (kByteClass[c] & (kLetter | kUnderscore)) {
      size_t q = p + 1;
      while (q < n &&
             (kByteClass[static_cast<unsigned char>(text[q])] & (kLetter | kDigit | kUnderscore)))
        ++q;
      const std::string_view w = text.substr(p, q - p);
      const bool placeholder = c == '_' && is_placeholder(w);  // most words start otherwise
      const bool keyword = dialect || placeholder || is_python_keyword(w);
      out.emplace_back(keyword ? StmtTokenKind::Keyword : StmtTokenKind::Name, w, placeholder);
      p = q;
    } else {
      const size_t len = std::min(utf8_length(c), n - p);
      out.push_back({StmtTokenKind::Other, text.substr(p, len)});
      p += len;
    }
  }
  return clean;
}

namespace {

// The first eight bytes, big-endian and zero-padded: ordered as the strings' heads are.
uint64_t byte_head(std::string_view s) {
  if (std::endian::native == std::endian::little && s.size() >= 8) {
    uint64_t h;
    std::memcpy(&h, s.data(), 8);
    return __builtin_bswap64(h);  // the first byte highest
  }
  uint64_t h = 0;
  for (size_t i = 0; i < 8; ++i) {
    h = h << 8 | (i < s.size() ? uint64_t(static_cast<unsigned char>(s[i])) : 0);
  }
  return h;
}

uint64_t fnv_of(std::string_view s) {
  Fnv64 h;
  h.bytes(s.data(), s.size());
  return h.h;
}

}  // namespace

namespace {

// The hashed records of the interning are sized unwritten and filled on the pool: sized the
// usual way, lists of this length would be cleared on one thread first.
using HashedList = FilledVector<HashedIndex>;

HashedList fnv_hashed(std::span<const std::string_view> input) {
  const size_t n = input.size();
  HashedList out(n);
  constexpr size_t kBlock = 1024;
  parallel_each((n + kBlock - 1) / kBlock, [&](size_t b) {
    const size_t begin = b * kBlock, end = std::min(n, begin + kBlock);
    size_t i = begin;
    for (; i + 4 <= end; i += 4) {
      uint64_t h[4];
      fnv64_four(&input[i], h);
      for (size_t j = 0; j < 4; ++j) out[i + j].h = h[j];
    }
    for (; i < end; ++i) out[i].h = fnv_of(input[i]);
    for (i = begin; i < end; ++i) out[i].index = saturate_u32(i);
  });
  return out;
}

uint64_t xxh3_of(std::string_view s) {
  return XXH3_64bits(s.data(), s.size());
}

HashedList hashed_with(std::span<const std::string_view> input, StringHash hash) {
  HashedList out(input.size());
  parallel_each(
      input.size(),
      [&](size_t i) {
        out[i] = HashedIndex{hash(input[i]), saturate_u32(i)};
      },
      1024);
  return out;
}

// Records dealt into buckets by the top bits of their hash, each bucket in input order, as
// bucket_by_hash deals them.
struct HashedBuckets {
  HashedList items;
  std::vector<uint64_t> starts;  // buckets + 1 entries
};

HashedBuckets bucket_hashed(const HashedList& v) {
  HashedBuckets out;
  out.items = HashedList(v.size());
  bucket_by_hash_into(std::span<const HashedIndex>(v.data(), v.size()), out.items.data(),
                      out.starts);
  return out;
}

// Strings in byte order: the first sixteen bytes compared as two numbers before the rest.
struct Headed {
  uint64_t head = 0;
  uint64_t head2 = 0;
  uint32_t id = 0;
};

// Byte order, then the input position: a total order, so that a sort has one result.
bool headed_less(const Headed& a, const Headed& b, std::string_view sa, std::string_view sb) {
  if (a.head != b.head) return a.head < b.head;
  if (a.head2 != b.head2) return a.head2 < b.head2;
  // A zero byte within the heads looks like their padding: short strings compare in full.
  const int c =
      sa.size() >= 16 && sb.size() >= 16 ? sa.substr(16).compare(sb.substr(16)) : sa.compare(sb);
  return c != 0 ? c < 0 : a.id < b.id;
}

// The order of the first sixteen bytes alone, which headed_less refines.
bool heads_less(const Headed& a, const Headed& b) {
  return a.head != b.head ? a.head < b.head : a.head2 < b.head2;
}

// Equal views of one text need no byte comparison. Most strings met here are short names:
// those are compared in two overlapping words, not through a call.
inline bool same_bytes(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (a.data() == b.data()) return true;
  if (n >= 8 && n <= 16) {
    uint64_t x0, x1, y0, y1;
    std::memcpy(&x0, a.data(), 8);
    std::memcpy(&y0, b.data(), 8);
    std::memcpy(&x1, a.data() + n - 8, 8);
    std::memcpy(&y1, b.data() + n - 8, 8);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  return std::memcmp(a.data(), b.data(), n) == 0;
}

// A hash for finding equal short strings in a small table: the length and the first and last
// eight bytes, mixed.
inline uint64_t quick_hash(std::string_view s) {
  const size_t n = s.size();
  uint64_t x = n, y = 0;
  if (n >= 8) {
    std::memcpy(&x, s.data(), 8);
    std::memcpy(&y, s.data() + n - 8, 8);
    y ^= n;
  } else {
    for (size_t i = 0; i < n; ++i) x = x << 8 | static_cast<unsigned char>(s[i]);
  }
  const uint64_t h = (x * 0x9E3779B97F4A7C15ull) ^ (y * 0xC2B2AE3D27D4EB4Full);
  return (h ^ (h >> 31)) * 0x9E3779B97F4A7C15ull;
}

// Dense ids in (hash, bytes) order from the inputs' hashes. Equal strings have equal hashes, so
// they meet in one bucket of the hash's top bits; each bucket finds its distinct strings with a
// small table and orders only those.
// With `ordered` false the distinct strings of a bucket keep the order they were found in: for
// ids that are renumbered afterwards, the (hash, bytes) order would only be thrown away.
StringVocabulary intern_hashed(std::span<const std::string_view> input, const HashedList& pairs,
                               bool ordered = true) {
  const size_t n = input.size();
  const HashedBuckets b = bucket_hashed(pairs);
  const size_t buckets = b.starts.size() - 1;
  struct Distinct {
    uint64_t h;
    uint32_t first;  // the input index that found it
    uint32_t last;   // the last input index with its string
  };
  struct Bucket {
    std::vector<Distinct> distinct;  // in (hash, bytes) order once an ordered bucket is done
    std::vector<uint32_t> rank;      // per record of the bucket: its string's place in `distinct`
  };
  std::vector<Bucket> per_bucket(buckets);
  parallel_each(buckets, [&](size_t k) {
    const uint64_t begin = b.starts[k], size = b.starts[k + 1] - begin;
    if (size == 0) return;
    Bucket& out = per_bucket[k];
    unsigned bits = 1;
    while ((size_t(1) << bits) < 2 * size) ++bits;
    std::vector<uint32_t> table(size_t(1) << bits, 0);  // distinct position + 1
    std::vector<uint32_t> found(size);
    for (uint64_t r = 0; r < size; ++r) {
      const HashedIndex& x = b.items[begin + r];
      size_t slot = size_t((x.h * 0x9E3779B97F4A7C15ull) >> (64 - bits));
      for (;;) {
        const uint32_t d = table[slot];
        if (d == 0) {
          out.distinct.push_back(Distinct{x.h, x.index, x.index});
          table[slot] = uint32_t(out.distinct.size());
          found[r] = uint32_t(out.distinct.size() - 1);
          break;
        }
        Distinct& e = out.distinct[d - 1];
        if (e.h == x.h && same_bytes(input[e.first], input[x.index])) {
          e.last = x.index;  // records keep input order within the bucket
          found[r] = d - 1;
          break;
        }
        slot = (slot + 1) & (table.size() - 1);
      }
    }
    if (!ordered) {
      out.rank = std::move(found);
      return;
    }
    out.rank.resize(size);
    std::vector<uint32_t> order(out.distinct.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
      const Distinct& a = out.distinct[x];
      const Distinct& c = out.distinct[y];
      if (a.h != c.h) return a.h < c.h;
      return input[a.first] < input[c.first];
    });
    std::vector<uint32_t> place(order.size());
    std::vector<Distinct> sorted(order.size());
    for (size_t j = 0; j < order.size(); ++j) {
      place[order[j]] = uint32_t(j);
      sorted[j] = out.distinct[order[j]];
    }
    out.distinct = std::move(sorted);
    for (uint64_t r = 0; r < size; ++r) out.rank[r] = place[found[r]];
  });
  std::vector<uint64_t> base(buckets + 1, 0);
  for (size_t k = 0; k < buckets; ++k) base[k + 1] = base[k] + per_bucket[k].distinct.size();
  StringVocabulary v;
  v.ids.assign(n, 0);
  v.strings.resize(base[buckets]);
  parallel_each(buckets, [&](size_t k) {
    const Bucket& bucket = per_bucket[k];
    for (size_t j = 0; j < bucket.distinct.size(); ++j) {
      v.strings[base[k] + j] = input[bucket.distinct[j].last];
    }
    for (uint64_t r = 0; r < bucket.rank.size(); ++r) {
      v.ids[b.items[b.starts[k] + r].index] = saturate_u32(base[k] + bucket.rank[r]);
    }
  });
  return v;
}

// Ids in the byte order of the strings.
void renumber_in_byte_order(StringVocabulary& v) {
  std::vector<Headed> order = parallel_map<Headed>(
      v.strings.size(),
      [&](size_t k) {
        const std::string_view s = v.strings[k];
        return Headed{byte_head(s), byte_head(s.size() > 8 ? s.substr(8) : std::string_view()),
                      uint32_t(k)};
      },
      1024);
  sample_sort(
      order,
      [&](const Headed& a, const Headed& b) {
        return headed_less(a, b, v.strings[a.id], v.strings[b.id]);
      },
      [](const Headed& a, const Headed& b) { return heads_less(a, b); });
  std::vector<uint32_t> new_id(order.size());
  std::vector<std::string_view> sorted(order.size());
  parallel_each(
      order.size(),
      [&](size_t j) {
        new_id[order[j].id] = uint32_t(j);
        sorted[j] = v.strings[order[j].id];
      },
      1024);
  v.strings = std::move(sorted);
  parallel_each(
      v.ids.size(), [&](size_t i) { v.ids[i] = new_id[v.ids[i]]; }, 1024);
}

}  // namespace

StringVocabulary intern_strings(std::span<const std::string_view> input, bool renumber) {
  // Renumbered ids follow the bytes alone, so any hash serves to find the equal strings.
  StringVocabulary v = renumber ? intern_hashed(input, hashed_with(input, xxh3_of), false)
                                : intern_hashed(input, fnv_hashed(input));
  if (renumber) renumber_in_byte_order(v);
  return v;
}

StringVocabulary intern_in_byte_order(std::span<const std::string_view> input) {
  const size_t n = input.size();
  FilledVector<Headed> order(n);  // sized unwritten, filled on the pool
  parallel_each(
      n,
      [&](size_t i) {
        const std::string_view s = input[i];
        order[i] = Headed{byte_head(s), byte_head(s.size() > 8 ? s.substr(8) : std::string_view()),
                          uint32_t(i)};
      },
      1024);
  sample_sort(
      order,
      [&](const Headed& a, const Headed& b) { return headed_less(a, b, input[a.id], input[b.id]); },
      [](const Headed& a, const Headed& b) { return heads_less(a, b); });
  // Equal strings lie side by side: each run of them is one id, in the order of the runs.
  const std::vector<uint64_t> runs = key_run_starts(n, [&](size_t k) {
    const Headed& a = order[k - 1];
    const Headed& b = order[k];
    return a.head != b.head || a.head2 != b.head2 || !same_bytes(input[a.id], input[b.id]);
  });
  StringVocabulary v;
  v.strings.resize(runs.size());
  v.ids.resize(n);
  parallel_each(
      runs.size(),
      [&](size_t r) {
        const uint64_t begin = runs[r], end = r + 1 < runs.size() ? runs[r + 1] : n;
        v.strings[r] = input[order[begin].id];
        for (uint64_t j = begin; j < end; ++j) v.ids[order[j].id] = uint32_t(r);
      },
      1024);
  return v;
}

StringVocabulary intern_in_first_order(std::span<const std::string_view> input) {
  // Equal strings are found by any hash; one walk in input order then numbers them.
  StringVocabulary v = intern_hashed(input, hashed_with(input, xxh3_of), false);
  constexpr uint32_t kUnset = 0xFFFFFFFFu;
  std::vector<uint32_t> new_id(v.strings.size(), kUnset);
  uint32_t next = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    uint32_t& id = new_id[v.ids[i]];
    if (id == kUnset) {
      id = next++;
      v.strings[id] = input[i];  // the list is rewritten in the new order: each id is met once
    }
    v.ids[i] = id;
  }
  return v;
}

StringVocabulary intern_strings(std::span<const std::string_view> input, bool renumber,
                                StringHash hash) {
  StringVocabulary v = intern_hashed(input, hashed_with(input, hash), !renumber);
  if (renumber) renumber_in_byte_order(v);
  return v;
}

namespace {

// One step of the skeleton hash: a word mixed into the state.
inline uint64_t skeleton_mix(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

}  // namespace

// The hash only tells skeletons apart before their tokens are compared, so any hash serves that
// gives equal skeletons equal values. Each token is mixed in as its kind and length with bytes
// that, with the length, fix its text: a short text's first, middle and last bytes, a text of
// four to seven bytes its first and last four, a longer one its words of eight and its last
// eight. A placeholder is a mark no kind and length make.
uint64_t skeleton_hash(std::span<const StmtToken> tokens) {
  if (tokens.empty()) return 0;
  uint64_t h = 0x243F6A8885A308D3ull;
  for (const StmtToken& t : tokens) {
    if (t.placeholder) {
      h = skeleton_mix(h, ~uint64_t{0});
      continue;
    }
    const size_t size = t.text.size();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(t.text.data());
    const uint64_t head = uint64_t(t.kind) | uint64_t(size) << 8;
    if (size < 4) {
      const uint64_t bytes =
          size == 0 ? 0
                    : uint64_t(p[0]) | uint64_t(p[size >> 1]) << 8 | uint64_t(p[size - 1]) << 16;
      h = skeleton_mix(h, head | bytes << 40);
    } else if (size < 8) {
      uint32_t first, last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + size - 4, 4);
      h = skeleton_mix(h, head);
      h = skeleton_mix(h, uint64_t(first) | uint64_t(last) << 32);
    } else {
      h = skeleton_mix(h, head);
      uint64_t w;
      size_t k = 0;
      for (; k + 8 <= size; k += 8) {
        std::memcpy(&w, p + k, 8);
        h = skeleton_mix(h, w);
      }
      if (k < size) {
        std::memcpy(&w, p + size - 8, 8);
        h = skeleton_mix(h, w);
      }
    }
  }
  return h;
}

namespace {

// Writes a statement's normalized text, then its shape, to `out`; returns the length of the
// normalized text. `seen` is scratch for the distinct placeholder texts met. `shape_room` bounds
// the shape's length: a token writes one byte or its own text.
size_t write_forms(std::span<const StmtToken> tokens, std::vector<std::string_view>& seen,
                   std::string& shape, std::string& out, size_t shape_room) {
  const size_t begin = out.size();
  seen.clear();
  // Runs of adjacent token texts are copied at once.
  const char* run = nullptr;
  const char* run_end = nullptr;
  auto flush = [&] {
    if (run != run_end) out.append(run, size_t(run_end - run));
    run = run_end = nullptr;
  };
  for (const StmtToken& t : tokens) {
    if (t.placeholder) {
      flush();
      auto it = std::find(seen.begin(), seen.end(), t.text);
      const size_t k = it - seen.begin();
      if (it == seen.end()) seen.push_back(t.text);
      char digits[20];
      char* d = std::end(digits);
      size_t x = k;
      do {
        *--d = char('0' + x % 10);
        x /= 10;
      } while (x != 0);
      out += "_s";
      out.append(d, size_t(std::end(digits) - d));
    } else if (run != nullptr && t.text.data() == run_end) {
      run_end += t.text.size();
    } else {
      flush();
      run = t.text.data();
      run_end = run + t.text.size();
    }
  }
  flush();
  const size_t normalized = out.size() - begin;
  const size_t count = tokens.size();
  if (shape.size() < shape_room) shape.resize(shape_room);
  char* const first = shape.data();
  char* o = first;
  bool word = false;
  for (size_t i = 0; i < count; ++i) {
    const StmtToken& t = tokens[i];
    if (t.kind != StmtTokenKind::Other) {
      *o++ = '_';
      word = true;
      continue;
    }
    const size_t size = t.text.size();
    if (size == 1) {
      const char c = t.text[0];
      if (c == '.' && word && i + 1 < count && tokens[i + 1].kind != StmtTokenKind::Other) {
        ++i;  // `a.b` is one word of the shape
        continue;
      }
      *o++ = c;
    } else {
      for (char c : t.text) *o++ = c;
    }
    word = false;
  }
  out.append(first, size_t(o - first));
  return normalized;
}

}  // namespace

TermForms term_forms(std::string_view text, bool dialect) {
  std::vector<StmtToken> tokens;
  tokenize_statement(text, dialect, tokens);
  return term_forms_of_tokens(tokens, dialect);
}

TermForms term_forms_of_tokens(std::span<const StmtToken> tokens, bool dialect) {
  TermForms f;
  std::vector<std::string_view> seen;
  std::string shape, both;
  size_t room = 0;
  for (const StmtToken& t : tokens) room += std::max<size_t>(1, t.text.size());
  const size_t normalized = write_forms(tokens, seen, shape, both, room);
  f.normalized = both.substr(0, normalized);
  f.shape = both.substr(normalized);
  if (!dialect) {
    for (const StmtToken& t : tokens) {
      if (t.kind == StmtTokenKind::Name) f.names.push_back(t.text);
    }
  }
  return f;
}

uint32_t lookup_term_id(std::span<const Term> table, Term term) {
  auto it = std::lower_bound(table.begin(), table.end(), term);
  if (it == table.end() || *it != term) return 0;
  return saturate_u32(it - table.begin());
}

namespace {

// The distinct names of a run of terms, each with its FNV hash, worked out while its text is at
// hand. They are found with a small open table that grows as they come.
struct NameSet {
  std::vector<std::string_view> names;
  std::vector<uint64_t> hashes;  // FNV, as intern_strings hashes names

  // The name's place among the distinct names, added if new.
  uint32_t place(std::string_view name) {
    if (2 * (names.size() + 1) > slots_.size()) grow();
    const uint64_t q = quick_hash(name);
    size_t slot = size_t(q >> shift_);
    for (;;) {
      const uint32_t d = slots_[slot];
      if (d == 0) break;
      if (quick_[d - 1] == q && same_bytes(names[d - 1], name)) return d - 1;
      slot = (slot + 1) & (slots_.size() - 1);
    }
    names.push_back(name);
    hashes.push_back(fnv_of(name));
    quick_.push_back(q);
    slots_[slot] = uint32_t(names.size());
    return uint32_t(names.size() - 1);
  }

 private:
  void grow() {
    const size_t size = slots_.empty() ? 1024 : 2 * slots_.size();
    shift_ = unsigned(64 - std::countr_zero(size));
    slots_.assign(size, 0);
    for (size_t d = 0; d < quick_.size(); ++d) {
      size_t slot = size_t(quick_[d] >> shift_);
      while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
      slots_[slot] = uint32_t(d + 1);
    }
  }

  std::vector<uint32_t> slots_;  // distinct position + 1
  std::vector<uint64_t> quick_;  // per distinct name, its quick_hash
  unsigned shift_ = 64;
};

}  // namespace

Vocabularies build_vocabularies(const StreamClasses& sc) {
  Vocabularies v;
  const size_t classes = sc.classes.size();
  const size_t total = sc.stmt_offsets.empty() ? 0 : sc.stmt_offsets.back();
  // Sized unwritten: every slot is written on the pool below.
  FilledVector<std::string_view> texts(total);
  FilledVector<uint8_t> flags(total);
  // The statement texts are copied side by side, so that the hashing, the comparing and the
  // tokenizing below read them in order and the tokens view texts that lie close together; in
  // the definitions they lie scattered. A block of classes gets a small list, which fits the
  // room released before this pass: one list for all took fresh pages, and 25 MB more at the
  // peak on the Python standard library.
  constexpr size_t kCopyBlock = 16;
  const size_t copy_blocks = (classes + kCopyBlock - 1) / kCopyBlock;
  v.stmt_chars.resize(copy_blocks);
  parallel_each(copy_blocks, [&](size_t b) {
    const size_t first = b * kCopyBlock, last = std::min(classes, first + kCopyBlock);
    uint64_t bytes = 0;
    for (size_t c = first; c < last; ++c)
      for (std::string_view t : sc.views[c].texts) bytes += t.size();
    std::string& chars = v.stmt_chars[b];
    chars.resize(bytes);
    char* at = chars.data();
    for (size_t c = first; c < last; ++c) {
      const ClassStreamView& view = sc.views[c];
      std::string_view* out = texts.data() + sc.stmt_offsets[c];
      for (std::string_view t : view.texts) {
        std::memcpy(at, t.data(), t.size());
        *out++ = std::string_view(at, t.size());
        at += t.size();
      }
      std::fill_n(flags.begin() + sc.stmt_offsets[c], view.texts.size(), view.dialect);
    }
  });
  // Statement text ids only ever tell texts apart, never order anything that shows. In the
  // order the texts first appear, the terms below are tokenized in the order their texts lie in
  // the definitions, not scattered over them as a hash would deal them.
  v.stmt_texts = intern_in_first_order(texts);

  // Terms in (text id, dialect) order without a sort: a text stands in at most two terms, so a
  // statement's term id is the number of terms of smaller texts, plus one for the dialect term
  // of a text that also has the other.
  const size_t text_count = v.stmt_texts.strings.size();
  const bool any_dialect_stmt = std::any_of(
      sc.views.begin(), sc.views.end(), [](const ClassStreamView& view) { return view.dialect; });
  if (!any_dialect_stmt) {
    // One term per text, of the text's own number.
    v.terms.resize(text_count);
    parallel_each(
        text_count,
        [&](size_t t) {
          v.terms[t] = Term{uint32_t(t), false};
        },
        4096);
    v.term_of_stmt = v.stmt_texts.ids;
  } else {
    std::vector<uint8_t>& dialects_of_text = v.dialects_of_text;
    dialects_of_text.assign(text_count, 0);
    for (size_t s = 0; s < total; ++s) {
      dialects_of_text[v.stmt_texts.ids[s]] |= uint8_t(flags[s] != 0 ? 2 : 1);
    }
    std::vector<uint32_t>& first_term = v.first_term_of_text;
    first_term.assign(text_count, 0);
    for (size_t t = 0; t < text_count; ++t) {
      first_term[t] = saturate_u32(v.terms.size());
      if (dialects_of_text[t] & 1) v.terms.push_back(Term{uint32_t(t), false});
      if (dialects_of_text[t] & 2) v.terms.push_back(Term{uint32_t(t), true});
    }
    v.term_of_stmt = parallel_map<uint32_t>(
        total,
        [&](size_t s) {
          const uint32_t t = v.stmt_texts.ids[s];
          return first_term[t] + uint32_t(flags[s] != 0 && (dialects_of_text[t] & 1) != 0);
        },
        1024);
  }

  // Each term is tokenized once, and its normalized text, shape and names are read off its
  // tokens there; runs of terms share one token list and one text buffer. A run is kept short:
  // its list, about 13 KB, is a small allocation, which fits the room that the texts released
  // before this pass left scattered in every worker's pages. Runs of 256 terms took lists of
  // about 100 KB, which that room cannot hold: on the Python standard library they faulted in
  // 70 MB of fresh pages, and the tokenizing took twice as long.
  const size_t term_count = v.terms.size();
  constexpr size_t kChunk = 32;
  constexpr size_t kFetchAhead = 8;
  const size_t chunks = (term_count + kChunk - 1) / kChunk;
  v.term_chunks.resize(chunks);
  // Sized unwritten: every term fills its slots on the pool.
  v.term_tokens.resize(term_count);
  v.term_clean.resize(term_count);
  v.term_skeletons.resize(term_count);
  FilledVector<std::string_view> normalized(term_count), shapes(term_count);
  FilledVector<uint32_t> name_counts(term_count);
  // Names repeat a great deal: each group of chunks keeps its distinct names, found as the
  // terms are tokenized and their texts are at hand, and only those are interned. A Python
  // term's name tokens hold their place among their group's names until their ids are known.
  constexpr size_t kGroupChunks = 16;
  const size_t groups = (chunks + kGroupChunks - 1) / kGroupChunks;
  std::vector<NameSet> group_names(groups);
  auto tokenize_chunk = [&](size_t k, NameSet& names) {
    TermChunk& chunk = v.term_chunks[k];
    const size_t begin = k * kChunk, end = std::min(term_count, begin + kChunk);
    std::vector<uint64_t> token_at(end - begin + 1, 0);
    std::vector<size_t> text_at(end - begin + 1, 0), normalized_size(end - begin, 0);
    std::vector<std::string_view> seen;
    std::string shape;
    // Tokenized straight into the kept list: a statement has about one token for every three
    // bytes, so room for a little more than that is made at once, and a chunk of unusually
    // short tokens grows the list as usual.
    std::vector<StmtToken>& kept = chunk.tokens;
    size_t text_bytes = 0;
    for (size_t t = begin; t < end; ++t)
      text_bytes += v.stmt_texts.strings[v.terms[t].text_id].size();
    kept.reserve(text_bytes * 3 / 8 + 16);
    chunk.chars.reserve(2 * text_bytes + 16);
    for (size_t t = begin; t < end; ++t) {
      const Term term = v.terms[t];
      // The texts lie apart in the definitions' memory: the one a few terms on is fetched while
      // this one is read.
      if (t + kFetchAhead < term_count) {
        const std::string_view ahead = v.stmt_texts.strings[v.terms[t + kFetchAhead].text_id];
        __builtin_prefetch(ahead.data());
        __builtin_prefetch(ahead.data() + ahead.size() - !ahead.empty());  // a second line, if any
      }
      const size_t first = kept.size();
      v.term_clean[t] = tokenize_statement(v.stmt_texts.strings[term.text_id], term.dialect, kept);
      const std::span<StmtToken> tokens(kept.data() + first, kept.size() - first);
      v.term_skeletons[t] = skeleton_hash(tokens);
      // The tokenizer's tokens of other kinds are single characters of at most four bytes.
      normalized_size[t - begin] = write_forms(tokens, seen, shape, chunk.chars, 4 * tokens.size());
      uint32_t count = 0;
      if (!term.dialect) {
        for (StmtToken& token : tokens) {
          if (token.kind != StmtTokenKind::Name) continue;
          token.name_id = names.place(token.text);
          ++count;
        }
      }
      name_counts[t] = count;
      token_at[t - begin + 1] = kept.size();
      text_at[t - begin + 1] = chunk.chars.size();
    }
    // Views only once the chunk's lists have stopped growing.
    for (size_t t = begin; t < end; ++t) {
      const size_t i = t - begin;
      v.term_tokens[t] = std::span<const StmtToken>(chunk.tokens.data() + token_at[i],
                                                    token_at[i + 1] - token_at[i]);
      const std::string_view both(chunk.chars.data() + text_at[i], text_at[i + 1] - text_at[i]);
      normalized[t] = both.substr(0, normalized_size[i]);
      shapes[t] = both.substr(normalized_size[i]);
    }
  };
  parallel_each(groups, [&](size_t g) {
    const size_t last = std::min(chunks, (g + 1) * kGroupChunks);
    for (size_t k = g * kGroupChunks; k < last; ++k) tokenize_chunk(k, group_names[g]);
  });
  // A Python term's names are its name tokens in order; other terms have none.
  std::vector<uint64_t> name_offsets(term_count + 1, 0);
  for (size_t t = 0; t < term_count; ++t) name_offsets[t + 1] = name_offsets[t] + name_counts[t];
  std::vector<uint64_t> group_base(groups + 1, 0);
  for (size_t g = 0; g < groups; ++g)
    group_base[g + 1] = group_base[g] + group_names[g].names.size();
  // The groups' names with the hashes they were found with: interned as intern_strings would
  // intern them, without reading their texts again to hash them.
  std::vector<std::string_view> names(group_base[groups]);
  HashedList hashed_names(group_base[groups]);
  parallel_each(groups, [&](size_t g) {
    const NameSet& set = group_names[g];
    std::copy(set.names.begin(), set.names.end(), names.begin() + group_base[g]);
    for (size_t i = 0; i < set.names.size(); ++i) {
      const uint64_t at = group_base[g] + i;
      hashed_names[at] = HashedIndex{set.hashes[i], uint32_t(at)};
    }
  });
  // The three vocabularies are independent: interned side by side.
  StringVocabulary norm_vocab, shape_vocab, name_vocab;
  tbb::parallel_invoke([&] { norm_vocab = intern_in_byte_order(normalized); },
                       [&] { shape_vocab = intern_strings(shapes, true); },
                       [&] { name_vocab = intern_hashed(names, hashed_names); });
  v.normalized_texts = std::move(norm_vocab.strings);
  v.shape_texts.assign(shape_vocab.strings.begin(), shape_vocab.strings.end());
  v.normalized_of_stmt.resize(total);
  v.shape_of_stmt.resize(total);
  parallel_each(
      total,
      [&](size_t s) {
        v.normalized_of_stmt[s] = norm_vocab.ids[v.term_of_stmt[s]];
        v.shape_of_stmt[s] = shape_vocab.ids[v.term_of_stmt[s]];
      },
      1024);

  v.name_texts = name_vocab.strings;
  // Name tokens carry their name id: a Python term's names are its name tokens in order; other
  // terms' quoted names are looked up by text.
  std::unordered_map<std::string_view, uint32_t> name_of_text;
  const bool any_dialect =
      std::any_of(v.terms.begin(), v.terms.end(), [](const Term& t) { return t.dialect; });
  if (any_dialect) {
    name_of_text.reserve(v.name_texts.size());
    for (size_t k = 0; k < v.name_texts.size(); ++k) name_of_text.emplace(v.name_texts[k], k);
  }
  // `name_ids` holds, per name token of the Python terms in order, its id.
  FilledVector<uint32_t> name_ids(name_offsets.back());
  parallel_each(chunks, [&](size_t k) {
    const size_t begin = k * kChunk, end = std::min(term_count, begin + kChunk);
    const uint32_t* ids = name_vocab.ids.data() + group_base[k / kGroupChunks];
    for (size_t t = begin; t < end; ++t) {
      uint64_t next = name_offsets[t];
      StmtToken* token = v.term_chunks[k].tokens.data() +
                         (v.term_tokens[t].data() - v.term_chunks[k].tokens.data());
      for (size_t i = 0; i < v.term_tokens[t].size(); ++i, ++token) {
        if (token->kind != StmtTokenKind::Name) continue;
        if (!v.terms[t].dialect) {
          token->name_id = ids[token->name_id];
          name_ids[next++] = token->name_id;
        } else {
          auto it = name_of_text.find(token->text);
          token->name_id = it == name_of_text.end() ? kNameUnseen : it->second;
        }
      }
    }
  });

  v.class_token_ids = parallel_map<ClassTokenIds>(
      classes,
      [&](size_t c) {
        ClassTokenIds ids;
        const uint64_t first = sc.stmt_offsets[c], last = sc.stmt_offsets[c + 1];
        uint64_t count = 0;
        for (uint64_t s = first; s < last; ++s) count += name_counts[v.term_of_stmt[s]];
        ids.name_offsets.reserve(last - first + 1);
        ids.name_ids.reserve(count);
        for (uint64_t s = first; s < last; ++s) {
          ids.name_offsets.push_back(saturate_u32(ids.name_ids.size()));
          const uint32_t t = v.term_of_stmt[s];
          ids.name_ids.insert(ids.name_ids.end(), name_ids.begin() + name_offsets[t],
                              name_ids.begin() + name_offsets[t + 1]);
        }
        ids.name_offsets.push_back(saturate_u32(ids.name_ids.size()));
        return ids;
      },
      16);
  return v;
}

}  // namespace quorvel::passes::converge
