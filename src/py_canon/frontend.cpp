/*
 * Connects Python to the definition pipeline: it names the py extension and the offered kinds,
 * reads and checks sources, and extracts many files in parallel on the TBB pool. Without the
 * lenses kind, each file is extracted into its own list, all files share one method cache, and
 * extract flattens the lists in file order. With lenses, identical contents are found by hash and
 * byte comparison and extracted once. Each duplicate file then gets a copy under its own path, and
 * the uses lens weighs each content by how many files hold it before lenses are scored.
 */
#include "py_canon/frontend.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "core/lens.h"
#include "py_canon/extract.h"
#include "py_canon/uses_lens.h"

namespace py_canon {

using quorvel::core::Def;
using quorvel::core::KindSpec;
using quorvel::core::RequestedKinds;
using quorvel::core::SourceFile;

std::span<const std::string_view> PythonFrontend::extensions() const {
  static constexpr std::string_view exts[] = {"py"};
  return exts;
}

std::span<const KindSpec* const> PythonFrontend::kinds(const RequestedKinds& requested) const {
  using namespace quorvel::core;
  static const KindSpec* const with_lenses[] = {&KIND_FUNCTIONS, &KIND_METHODS,      &KIND_CLASSES,
                                                &KIND_CONSTANTS, &KIND_TYPE_ALIASES, &KIND_LENSES};
  return kinds_for_request(with_lenses, requested);
}

// In-memory bytes are preferred over the disk; unreadable or non-UTF-8 text gives nothing, and
// such a file yields no definitions.
std::optional<std::string> read_py_source(const SourceFile& file) {
  std::optional<std::string> bytes = file.bytes ? std::optional<std::string>(*file.bytes)
                                                : quorvel::core::read_file_bytes(file.os_path);
  if (!bytes || !quorvel::core::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

// Seeded with the length, it folds the text in 8-byte words and then the trailing 0 to 7 bytes one
// at a time. Equal hashes are only a hint: the grouping below still compares texts byte for byte.
uint64_t py_content_hash(std::string_view text) {
  constexpr uint64_t K = 0x517cc1b727220a95ULL;
  uint64_t h = text.size();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    // Swapping on big-endian hosts makes each word equal its little-endian reading, so a text
    // hashes the same on every host.
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    h = (std::rotl(h, 5) ^ w) * K;
  }
  for (; i < text.size(); ++i) h = (std::rotl(h, 5) ^ static_cast<unsigned char>(text[i])) * K;
  return h;
}

namespace {

// The parts in order, moved in parallel into their places.
std::vector<Def> join(std::vector<std::vector<Def>>& parts) {
  // first[p] is where part p starts in the result; parts of sizes 2, 0 and 3 give first = 0, 2, 2,
  // 5.
  std::vector<size_t> first(parts.size() + 1, 0);
  for (size_t p = 0; p < parts.size(); ++p) first[p + 1] = first[p] + parts[p].size();
  // The result's fresh pages are faulted in on the pool first: sizing it then constructs the
  // definitions over memory already mapped.
  std::vector<Def> out;
  out.reserve(first.back());
  constexpr size_t kChunk = size_t{1} << 20;
  auto* const bytes = reinterpret_cast<unsigned char*>(out.data());
  const size_t total = first.back() * sizeof(Def);
  // One task per 1 MiB chunk, with the last chunk cut to what remains of total.
  tbb::parallel_for(size_t{0}, (total + kChunk - 1) / kChunk, [&](size_t c) {
    std::memset(bytes + c * kChunk, 0, std::min(kChunk, total - c * kChunk));
  });
  out.resize(first.back());
  tbb::parallel_for(size_t{0}, parts.size(), [&](size_t p) {
    std::move(parts[p].begin(), parts[p].end(), out.begin() + static_cast<ptrdiff_t>(first[p]));
    // Swapping with an empty vector frees each part's storage in the worker right after its move.
    std::vector<Def>().swap(parts[p]);
  });
  return out;
}

// Lens mode: identical contents are extracted once and their definitions copied, because the
// uses lens needs to know how many files share each content.
std::vector<Def> extract_grouping_identical(std::span<const SourceFile> files,
                                            const RequestedKinds& requested) {
  size_t n = files.size();
  std::vector<std::optional<std::string>> texts(n);
  tbb::parallel_for(size_t{0}, n, [&](size_t i) { texts[i] = read_py_source(files[i]); });
  std::vector<uint64_t> hashes(n, 0);
  tbb::parallel_for(size_t{0}, n, [&](size_t i) {
    if (texts[i]) hashes[i] = py_content_hash(*texts[i]);
  });

  std::unordered_map<uint64_t, std::vector<size_t>> buckets;
  std::vector<size_t> unique;
  std::vector<std::vector<size_t>> copies(n);
  // Unreadable files each count as unique and are never compared. A readable file is compared with
  // the first holders sharing its hash, so a collision between different texts just leaves two
  // first holders in one bucket.
  for (size_t i = 0; i < n; ++i) {
    if (!texts[i]) {
      unique.push_back(i);
      continue;
    }
    std::vector<size_t>& bucket = buckets[hashes[i]];
    bool copied = false;
    for (size_t m : bucket) {
      if (*texts[m] == *texts[i]) {
        // copies[m] lists the later files whose text equals that of m, the first file with that
        // content in input order.
        copies[m].push_back(i);
        copied = true;
        break;
      }
    }
    if (copied) continue;
    bucket.push_back(i);
    unique.push_back(i);
  }

  std::vector<std::vector<Def>> extracted(unique.size());
  // One cache shared by the workers of all unique files.
  PyMethodCache methods;
  tbb::parallel_for(size_t{0}, unique.size(), [&](size_t p) {
    size_t u = unique[p];
    // Unreadable files leave an empty list.
    if (texts[u]) extracted[p] = extract_py_defs(*texts[u], files[u].path, requested, &methods);
  });
  std::vector<std::vector<Def>> cloned(unique.size());
  tbb::parallel_for(size_t{0}, unique.size(), [&](size_t p) {
    for (size_t c : copies[unique[p]]) {
      for (const Def& d : extracted[p]) {
        // Each duplicate gets a full copy of every definition, with only the file path changed.
        Def copy = d;
        copy.file = files[c].path;
        cloned[p].push_back(std::move(copy));
      }
    }
  });
  // Result order: all first-holder definitions in unique order, then the copies grouped by their
  // original.
  std::vector<Def> result = join(extracted);
  for (auto& d : join(cloned)) result.push_back(std::move(d));

  // The uses lens weighs each distinct content by the number of files that hold it.
  std::vector<PyContent> contents;
  contents.reserve(unique.size());
  for (size_t u : unique) {
    // A text held by three files gives weight 1 + 2 = 3.
    if (texts[u]) contents.push_back(PyContent{*texts[u], 1 + copies[u].size()});
  }
  // Use facts are merged into the result before scoring, which reads them.
  quorvel::core::merge_lens_extras(result, collect_py_use_facts(contents, result));
  quorvel::core::score_lenses(result);
  return result;
}

}  // namespace

std::optional<quorvel::core::FileDefs> PythonFrontend::extract_per_file(
    std::span<const SourceFile> files, const RequestedKinds& requested) const {
  // Lens mode gives no per-file result; extract handles it through the grouping path.
  if (quorvel::core::kinds_contain(requested, "lenses")) return std::nullopt;
  quorvel::core::FileDefs out;
  out.per_file.resize(files.size());
  // Points into the lists of `per_file`, which stay in place while the cache is used. Freeing
  // the cache's tens of thousands of texts takes a while: that is left to the caller.
  auto methods = std::make_shared<PyMethodCache>();
  // Each call writes only its own slot per_file[i], so slots are filled in parallel without
  // locking.
  quorvel::core::for_each_largest_first(files, [&](size_t i) {
    const SourceFile& file = files[i];
    // In-memory bytes are checked for UTF-8 and then viewed directly; otherwise the file is read
    // from disk.
    if (file.bytes) {
      if (quorvel::core::is_valid_utf8(*file.bytes)) {
        out.per_file[i] = extract_py_defs(*file.bytes, file.path, requested, methods.get());
      }
    } else if (auto text = read_py_source(file)) {
      out.per_file[i] = extract_py_defs(*text, file.path, requested, methods.get());
    }
  });
  // Passing the cache out in scratch keeps it alive alongside the lists it points into.
  out.scratch = std::move(methods);
  return out;
}

std::vector<Def> PythonFrontend::extract(std::span<const SourceFile> files,
                                         const RequestedKinds& requested) const {
  if (quorvel::core::kinds_contain(requested, "lenses")) {
    return extract_grouping_identical(files, requested);
  }
  // Outside lens mode extract_per_file always returns a value, and join flattens its lists in file
  // order.
  return join(extract_per_file(files, requested)->per_file);
}

}  // namespace py_canon
