// The TypeScript front end, as the registry sees it.
#pragma once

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
  bool needs_every_file(const quorvel::core::RequestedKinds&) const override { return false; }
};

}  // namespace ts_canon
