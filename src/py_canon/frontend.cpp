#include "py_canon/frontend.h"

namespace py_canon {

using quorvel::core::KindSpec;

std::span<const std::string_view> PythonFrontend::extensions() const {
  static constexpr std::string_view exts[] = {"py"};
  return exts;
}

std::span<const KindSpec* const> PythonFrontend::kinds(
    const quorvel::core::RequestedKinds& requested) const {
  using namespace quorvel::core;
  static const KindSpec* const with_lenses[] = {&KIND_FUNCTIONS, &KIND_METHODS, &KIND_CLASSES,
                                                &KIND_CONSTANTS, &KIND_TYPE_ALIASES,
                                                &KIND_LENSES};
  std::span<const KindSpec* const> all(with_lenses);
  return kinds_contain(requested, "lenses") ? all : all.first(5);
}

std::vector<quorvel::core::Def> PythonFrontend::extract(
    std::span<const quorvel::core::SourceFile>, const quorvel::core::RequestedKinds&) const {
  return {};
}

}  // namespace py_canon
