/*
 * Each front end is a function-local static, so the registry's pointers stay valid for the rest of
 * the program. The registry is filtered or listed by language code, always in the order Python,
 * TypeScript, Rust.
 */
#include "pipeline/registry.h"

#include <algorithm>

#include "py_canon/frontend.h"
#include "rs_canon/frontend.h"
#include "ts_canon/frontend.h"

namespace quorvel::pipeline {

const FrontendList& frontend_registry() {
  static const py_canon::PythonFrontend python;
  static const ts_canon::TypeScriptFrontend typescript;
  static const rs_canon::RustFrontend rust;
  static const FrontendList registry{&python, &typescript, &rust};
  return registry;
}

FrontendList select_frontends(const FrontendList& registry,
                              const std::vector<std::string>& codes) {
  FrontendList out;
  for (const core::Frontend* fe : registry) {
    // A code named twice in `codes` still adds its front end only once, and codes that no front
    // end has are ignored.
    if (std::find(codes.begin(), codes.end(), fe->code()) != codes.end()) out.push_back(fe);
  }
  return out;
}

std::vector<std::string> known_language_codes(const FrontendList& registry) {
  std::vector<std::string> out;
  for (const core::Frontend* fe : registry) out.emplace_back(fe->code());
  return out;
}

}  // namespace quorvel::pipeline
