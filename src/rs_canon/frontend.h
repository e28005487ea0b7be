// The Rust front end, as the registry sees it.
#pragma once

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
  bool needs_every_file(const quorvel::core::RequestedKinds&) const override { return false; }
};

}  // namespace rs_canon
