/*
 * Reads TypeScript source files, extracts their definitions and merges them into one list.
 * `extract` gives each file its own slot, fills it through `fold_ts_file`, then joins the slots in
 * file order. When lenses are requested, it scores them over the joined list.
 */
#include "ts_canon/frontend.h"

#include "core/lens.h"
#include "core/text.h"
#include "ts_canon/extract.h"

namespace ts_canon {

using quorvel::core::Def;
using quorvel::core::KindSpec;
using quorvel::core::RequestedKinds;
using quorvel::core::SourceFile;

std::span<const std::string_view> TypeScriptFrontend::extensions() const {
  static constexpr std::string_view exts[] = {"ts", "tsx", "mts", "cts"};
  return exts;
}

std::span<const KindSpec* const> TypeScriptFrontend::kinds(const RequestedKinds& requested) const {
  using namespace quorvel::core;
  static const KindSpec* const with_lenses[] = {
      &KIND_FUNCTIONS, &KIND_METHODS,      &KIND_CLASSES, &KIND_INTERFACES,
      &KIND_CONSTANTS, &KIND_TYPE_ALIASES, &KIND_LENSES};
  return kinds_for_request(with_lenses, requested);
}

void fold_ts_file(std::vector<Def>& out, const SourceFile& file, const RequestedKinds& requested) {
  std::optional<std::string> bytes = quorvel::core::read_file_bytes(file.os_path);
  if (!bytes || !quorvel::core::is_valid_utf8(*bytes)) return;
  std::vector<Def> defs = extract_ts_defs(*bytes, file.path, requested);
  for (Def& d : defs) quorvel::core::shrink_canonical_texts(d);
  // When the target list is still empty, the file's list is moved in whole instead of being
  // appended element by element.
  if (out.empty()) {
    out = std::move(defs);
    return;
  }
  for (Def& d : defs) out.push_back(std::move(d));
}

std::vector<Def> TypeScriptFrontend::extract(std::span<const SourceFile> files,
                                             const RequestedKinds& requested) const {
  // One list per file, joined in file order: the result does not depend on the split.
  std::vector<std::vector<Def>> per_file(files.size());
  // Each callback writes only to its own slot `per_file[i]`. No two calls share an output,
  // whatever order `for_each_largest_first` visits the files in.
  quorvel::core::for_each_largest_first(
      files, [&](size_t i) { fold_ts_file(per_file[i], files[i], requested); });
  size_t total = 0;
  for (const auto& p : per_file) total += p.size();
  std::vector<Def> out;
  // The exact total is known before joining, so the output buffer is allocated once.
  out.reserve(total);
  for (auto& p : per_file) {
    for (Def& d : p) out.push_back(std::move(d));
  }
  // Lens scoring is given the whole joined list, after every file's definitions are in place.
  if (quorvel::core::kinds_contain(requested, "lenses")) quorvel::core::score_lenses(out);
  return out;
}

}  // namespace ts_canon
