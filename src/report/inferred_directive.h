#pragma once

#include <cstdint>
#include <string>

namespace quorvel::report {

// One suggestion of the calibration report, built by the directive inference
// and printed by the calibration renderers.
struct InferredDirective {
  std::string directive;
  std::string rationale;
  uint64_t affects_total = 0;
  uint64_t affects_error = 0;
  uint64_t affects_warning = 0;
  uint64_t affects_info = 0;
};

}  // namespace quorvel::report
