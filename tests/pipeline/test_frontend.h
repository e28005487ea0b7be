// A front end for pipeline tests: one definition per non-empty line of a ".tst" file, named by
// the line, so tests can see exactly which files were read and in what order.
#pragma once

#include <atomic>
#include <sstream>

#include "core/frontend.h"
#include "core/line_index.h"

namespace quorvel::testing {

class LineFrontend : public core::Frontend {
 public:
  // `interleaved` deals the files' definitions out in turns, the first line of every file,
  // then the second, and so on, instead of file after file.
  // `per_file` offers the lists file by file as well, for the scan to join.
  explicit LineFrontend(std::string_view code = "tst", bool every_file = false,
                        bool interleaved = false, bool per_file = false)
      : code_(code), every_file_(every_file), interleaved_(interleaved), per_file_(per_file) {}
  std::string_view code() const override { return code_; }
  std::span<const std::string_view> extensions() const override {
    static constexpr std::string_view exts[] = {"tst", "tx"};
    return exts;
  }
  std::span<const core::KindSpec* const> kinds(const core::RequestedKinds&) const override {
    static const core::KindSpec* const kinds[] = {&core::KIND_FUNCTIONS};
    return kinds;
  }
  std::vector<core::Def> extract(std::span<const core::SourceFile> files,
                                 const core::RequestedKinds&) const override {
    std::vector<std::vector<core::Def>> per_file = lines_of(files);
    std::vector<core::Def> out;
    for (size_t turn = 0; !per_file.empty(); ++turn) {
      bool any = false;
      for (auto& defs : per_file) {
        if (interleaved_ ? turn < defs.size() : turn == 0) {
          if (interleaved_) {
            out.push_back(std::move(defs[turn]));
          } else {
            for (auto& d : defs) out.push_back(std::move(d));
          }
          any = true;
        }
      }
      if (!any || !interleaved_) break;
    }
    return out;
  }
  std::optional<core::FileDefs> extract_per_file(std::span<const core::SourceFile> files,
                                                 const core::RequestedKinds&) const override {
    if (!per_file_) return std::nullopt;
    return core::FileDefs{lines_of(files), nullptr};
  }
  bool needs_every_file(const core::RequestedKinds&) const override { return every_file_; }

  mutable std::atomic<size_t> extracted_files{0};

 private:
  std::vector<std::vector<core::Def>> lines_of(std::span<const core::SourceFile> files) const {
    extracted_files += files.size();
    std::vector<std::vector<core::Def>> per_file;
    for (const auto& f : files) {
      std::vector<core::Def>& out = per_file.emplace_back();
      auto bytes = core::read_file_bytes(f.os_path);
      if (!bytes) continue;
      std::istringstream in(*bytes);
      std::string line;
      uint64_t n = 0;
      while (std::getline(in, line)) {
        if (!line.empty()) {
          core::Def d;
          d.name = line;
          d.text_orig = line;
          d.kind = &core::KIND_FUNCTIONS;
          d.lang = code_;
          d.file = f.path;
          d.line = n;
          d.loc = 1;
          out.push_back(std::move(d));
        }
        ++n;
      }
    }
    return per_file;
  }

  std::string_view code_;
  bool every_file_;
  bool interleaved_;
  bool per_file_;
};

}  // namespace quorvel::testing
