// Built-in detectors of findings where duplication is expected: locale
// tables, tests, generated code, migrations, docs examples, declaration files
// and stories. Their tests are plain text tests on the stored member paths.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/finding.h"
#include "report/inferred_directive.h"

namespace quorvel::directives {

using FindingRefs = std::vector<const core::Finding*>;

bool is_locale_path(std::string_view path);
bool is_test_member_cluster(const core::Finding& finding);
bool touches_generated_file(const core::Finding& finding);
bool all_members_in_docs(const core::Finding& finding);

FindingRefs collect_locale_constant_clusters(std::span<const core::Finding> findings);
FindingRefs collect_i18n_clusters(std::span<const core::Finding> findings);
FindingRefs collect_test_clusters(std::span<const core::Finding> findings);
FindingRefs collect_test_spec_clusters(std::span<const core::Finding> findings);
FindingRefs collect_generated_clusters(std::span<const core::Finding> findings);
FindingRefs collect_migration_clusters(std::span<const core::Finding> findings);
FindingRefs collect_docs_clusters(std::span<const core::Finding> findings);
FindingRefs collect_dts_clusters(std::span<const core::Finding> findings);
FindingRefs collect_stories_clusters(std::span<const core::Finding> findings);

// A suggestion touching `selected`: total and per-severity counts filled in.
report::InferredDirective make_inferred(std::string directive, std::string rationale,
                                        const FindingRefs& selected);

// One suggestion per detector whose filter selects at least its minimum, in
// the detectors' fixed order.
std::vector<report::InferredDirective> run_noise_detectors(std::span<const core::Finding> findings);

}  // namespace quorvel::directives
