// The Python front end, as the registry sees it.
#pragma once

#include "core/frontend.h"

namespace py_canon {

class PythonFrontend final : public quorvel::core::Frontend {
 public:
  std::string_view code() const override { return "py"; }
  std::span<const std::string_view> extensions() const override;
  std::span<const quorvel::core::KindSpec* const> kinds(
      const quorvel::core::RequestedKinds& requested) const override;
  std::vector<quorvel::core::Def> extract(
      std::span<const quorvel::core::SourceFile> files,
      const quorvel::core::RequestedKinds& requested) const override;
  // Without lenses: every file's definitions on their own (with lenses there are none).
  std::optional<quorvel::core::FileDefs> extract_per_file(
      std::span<const quorvel::core::SourceFile> files,
      const quorvel::core::RequestedKinds& requested) const override;
  // With lenses the front end groups identical contents itself and scores over every file.
  bool needs_every_file(const quorvel::core::RequestedKinds& requested) const override {
    return quorvel::core::kinds_contain(requested, "lenses");
  }
};

// The whole file as UTF-8 text; nothing when it cannot be read or is not valid UTF-8.
std::optional<std::string> read_py_source(const quorvel::core::SourceFile& file);

// Narrows the comparison of contents; equal texts decide.
uint64_t py_content_hash(std::string_view text);

}  // namespace py_canon
