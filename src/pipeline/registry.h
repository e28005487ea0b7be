// The fixed registry of front ends: Python, TypeScript, Rust.
#pragma once

#include <string>
#include <vector>

#include "pipeline/discovery.h"

namespace quorvel::pipeline {

const FrontendList& frontend_registry();

// The front ends whose code one of `codes` names, in registry order, each once.
FrontendList select_frontends(const FrontendList& registry, const std::vector<std::string>& codes);

std::vector<std::string> known_language_codes(const FrontendList& registry);

}  // namespace quorvel::pipeline
