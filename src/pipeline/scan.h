// The scan: front ends run on the pool with 64 MiB stacks; byte-identical files are parsed once
// and their definitions copied.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "pipeline/big_stack.h"
#include "pipeline/discovery.h"

namespace quorvel::pipeline {

struct IdenticalCopy {
  core::SourceFile extracted;  // the first file, in list order, with these bytes
  core::SourceFile copy;
  size_t extracted_at = 0;  // the position of `extracted` in `SetAside::to_extract`
};

struct SetAside {
  std::vector<core::SourceFile> to_extract;
  std::vector<IdenticalCopy> copies;
};

SetAside set_aside_identical_files(std::span<const core::SourceFile> files);

std::vector<core::Def> scan_language_groups(const std::vector<std::vector<core::SourceFile>>& lists,
                                            const FrontendList& frontends,
                                            const core::RequestedKinds& requested);

std::vector<core::Def> scan_files(const std::vector<std::vector<core::SourceFile>>& lists,
                                  const FrontendList& frontends,
                                  const core::RequestedKinds& requested);

// The timed stages "discovery" and "scan".
std::vector<core::Def> discover_and_scan(std::span<const std::string> paths,
                                         const FrontendList& frontends,
                                         const core::RequestedKinds& requested);

}  // namespace quorvel::pipeline
