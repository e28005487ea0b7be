#include "ts_canon/frontend.h"

namespace ts_canon {

using quorvel::core::KindSpec;

std::span<const std::string_view> TypeScriptFrontend::extensions() const {
  static constexpr std::string_view exts[] = {"ts", "tsx", "mts", "cts"};
  return exts;
}

std::span<const KindSpec* const> TypeScriptFrontend::kinds(
    const quorvel::core::RequestedKinds& requested) const {
  using namespace quorvel::core;
  static const KindSpec* const with_lenses[] = {&KIND_FUNCTIONS,  &KIND_METHODS,
                                                &KIND_CLASSES,    &KIND_INTERFACES,
                                                &KIND_CONSTANTS,  &KIND_TYPE_ALIASES,
                                                &KIND_LENSES};
  return kinds_for_request(with_lenses, requested);
}

// Definitions arrive with the TypeScript parser; until then the front end is registered so that
// discovery assigns its files and --only accepts its code.
std::vector<quorvel::core::Def> TypeScriptFrontend::extract(
    std::span<const quorvel::core::SourceFile>, const quorvel::core::RequestedKinds&) const {
  return {};
}

}  // namespace ts_canon
