// The Rust front end, as the registry sees it.
#pragma once

#include <string_view>
#include <vector>

#include "core/frontend.h"

namespace rs_canon {

class RustFrontend final : public quorvel::core::Frontend {
 public:
  std::string_view code() const override { return "rs"; }
  std::span<const std::string_view> extensions() const override;
  std::span<const quorvel::core::KindSpec* const> kinds(
      const quorvel::core::RequestedKinds& requested) const override;
  std::vector<quorvel::core::Def> extract(
      std::span<const quorvel::core::SourceFile> files,
      const quorvel::core::RequestedKinds& requested) const override;
  // Byte-identical files give identical definitions: the scan copies them.
  bool needs_every_file(const quorvel::core::RequestedKinds&) const override { return false; }
};

// Reads one file and appends its definitions; an unreadable or non-UTF-8 file adds nothing.
void fold_rs_file(const quorvel::core::SourceFile& file,
                  const quorvel::core::RequestedKinds& requested,
                  std::vector<quorvel::core::Def>& out);

// Keeps the first definition of each (kind, name) of one file, in order.
void dedup_rs_defs(std::vector<quorvel::core::Def>& defs);

}  // namespace rs_canon
