#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/finding.h"
#include "report/inferred_directive.h"

namespace quorvel::report {

// Appends one severity's block: bar chart of the thickness distribution, then the
// three suggested gate values, each with its example finding.
void render_calibration_text(std::string& out, std::string_view severity,
                             std::string_view target_flag,
                             std::span<const core::Finding* const> list,
                             std::string_view repo_root_text);

// `glyph` repeated `count` times.
std::string glyph_bar(std::string_view glyph, size_t count);

// The inferred-directives section (nothing for an empty list).
void append_inferred_directives_text(std::string& out, std::span<const InferredDirective> inferred);

// The whole text form over the final finding list. `infer` is asked for the
// inferred directives only when there is something to calibrate against.
std::string render_calibration_text_report(
    std::span<const core::Finding> findings, std::string_view repo_root_text,
    const std::function<std::vector<InferredDirective>()>& infer);

}  // namespace quorvel::report
