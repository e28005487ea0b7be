// The TypeScript front end, as the registry sees it.
#pragma once

#include <vector>

#include "core/frontend.h"

namespace ts_canon {

class TypeScriptFrontend final : public quorvel::core::Frontend {
 public:
  std::string_view code() const override { return "ts"; }
  std::span<const std::string_view> extensions() const override;
  std::span<const quorvel::core::KindSpec* const> kinds(
      const quorvel::core::RequestedKinds& requested) const override;
  std::vector<quorvel::core::Def> extract(
      std::span<const quorvel::core::SourceFile> files,
      const quorvel::core::RequestedKinds& requested) const override;
  // Identical files give identical definitions: the scan copies them instead.
  bool needs_every_file(const quorvel::core::RequestedKinds&) const override { return false; }
};

// Reads one file and appends its definitions; an unreadable or non-UTF-8 file adds nothing.
void fold_ts_file(std::vector<quorvel::core::Def>& out, const quorvel::core::SourceFile& file,
                  const quorvel::core::RequestedKinds& requested);

}  // namespace ts_canon
