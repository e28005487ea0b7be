/*
 * Implements the Rust front end. extract runs fold_rs_file for each file through
 * for_each_largest_first, with each call writing only its own slot of per_file. The slots are then
 * concatenated in input order, so the output order follows the file list and not the order of
 * processing. Lenses are scored over the whole result when requested.
 */
#include "rs_canon/frontend.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "core/lens.h"
#include "core/text.h"
#include "rs_canon/extract.h"

namespace rs_canon {

using quorvel::core::Def;
using quorvel::core::KindSpec;
using quorvel::core::RequestedKinds;
using quorvel::core::SourceFile;

std::span<const std::string_view> RustFrontend::extensions() const {
  static constexpr std::string_view exts[] = {"rs"};
  return exts;
}

std::span<const KindSpec* const> RustFrontend::kinds(const RequestedKinds& requested) const {
  using namespace quorvel::core;
  static const KindSpec* const with_lenses[] = {
      &KIND_FUNCTIONS, &KIND_METHODS,      &KIND_CLASSES, &KIND_INTERFACES,
      &KIND_CONSTANTS, &KIND_TYPE_ALIASES, &KIND_LENSES};
  // Fixed list of every kind this front end can produce; kinds_for_request picks from it according
  // to the request.
  return kinds_for_request(with_lenses, requested);
}

void fold_rs_file(const SourceFile& file, const RequestedKinds& requested, std::vector<Def>& out) {
  std::optional<std::string> text = quorvel::core::read_file_bytes(file.os_path);
  // A file that cannot be read, or is not valid UTF-8, adds nothing, with no error raised.
  if (!text || !quorvel::core::is_valid_utf8(*text)) return;
  std::vector<Def> defs = extract_rs_defs(*text, file.path, requested);
  for (Def& d : defs) quorvel::core::shrink_canonical_texts(d);
  // When `out` starts empty, the whole vector is moved in instead of moving definitions one at a
  // time.
  if (out.empty()) {
    out = std::move(defs);
  } else {
    for (Def& d : defs) out.push_back(std::move(d));
  }
}

void dedup_rs_defs(std::vector<Def>& defs) {
  std::unordered_set<std::string> seen;
  size_t kept = 0;
  for (size_t i = 0; i < defs.size(); ++i) {
    // The key is kind id, a NUL, then the name. The NUL keeps kind `a` with name `bc` apart from
    // kind `ab` with name `c`.
    std::string key(defs[i].kind->id);
    key.push_back('\0');
    key.append(defs[i].name);
    if (!seen.insert(std::move(key)).second) continue;
    // Compacts in place by moving survivors forward. The first of each key wins and relative order
    // is kept.
    if (kept != i) defs[kept] = std::move(defs[i]);
    ++kept;
  }
  defs.resize(kept);
}

std::vector<Def> RustFrontend::extract(std::span<const SourceFile> files,
                                       const RequestedKinds& requested) const {
  std::vector<std::vector<Def>> per_file(files.size());
  quorvel::core::for_each_largest_first(
      files, [&](size_t i) { fold_rs_file(files[i], requested, per_file[i]); });
  // Counts first so `out` is allocated once.
  size_t total = 0;
  for (const auto& p : per_file) total += p.size();
  std::vector<Def> out;
  out.reserve(total);
  for (auto& p : per_file) {
    for (Def& d : p) out.push_back(std::move(d));
  }
  // Lens scoring needs every file's definitions together, so it runs after the concatenation.
  if (quorvel::core::kinds_contain(requested, "lenses")) quorvel::core::score_lenses(out);
  return out;
}

}  // namespace rs_canon
