/*
 * Classifies findings by the file paths of their members and turns each well-populated class into
 * a suppress or de-escalate directive. Small predicates judge one finding, collect wraps a
 * predicate into a public collector, and the DETECTORS table pairs each collector with a minimum
 * count and the directive and rationale texts. run_noise_detectors walks that table in order,
 * emitting a directive for each collector that selects enough findings, with make_inferred
 * tallying the selection by severity. Several detectors can select the same finding, so the
 * affected counts of different directives may overlap.
 */
#include "directives/noise.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace quorvel::directives {

namespace {

using Pred = bool (*)(const core::Finding&);

// False for an empty needle list; a single match is enough.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(),
                     [&](std::string_view s) { return text.ends_with(s); });
}

// Only the bytes A to Z change, so multi-byte UTF-8 text passes through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Returns the whole path when it has no slash, so the name tests also work on bare file names.
std::string_view file_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// std::all_of over no members is true, so a finding without members passes every test built on
// this helper.
bool every_member(const core::Finding& f, bool (*test)(std::string_view)) {
  return std::all_of(f.members.begin(), f.members.end(),
                     [&](const core::Member& m) { return test(m.file); });
}

bool is_test_member(std::string_view path) {
  // Directory fragments are matched on the lowercased path, so "/Tests/" counts; the file-name
  // checks below use the name as written, so "Test_x.py" does not.
  if (contains_any(ascii_lower(path),
                   {"/tests/", "/test/", "/__tests__/", "/test_cases/", "/test-cases/",
                    "/__fixtures__/", "/fixtures/", "/integration/", "/e2e/"})) {
    return true;
  }
  const std::string_view name = file_name(path);
  return name.starts_with("test_") || name.ends_with("_test.py") ||
         contains_any(name, {".test.", ".spec."});
}

// Keeps input order; the pointers refer into the caller's span and are valid only while those
// findings live.
FindingRefs collect(std::span<const core::Finding> findings, Pred pred) {
  FindingRefs out;
  for (const core::Finding& f : findings) {
    if (pred(f)) out.push_back(&f);
  }
  return out;
}

bool locale_constant_cluster(const core::Finding& f) {
  // Only findings whose kind has the id "constants" qualify.
  if (f.kind == nullptr || f.kind->id != "constants") return false;
  const auto hits = std::count_if(f.members.begin(), f.members.end(),
                                  [](const core::Member& m) { return is_locale_path(m.file); });
  // No members: 0/0 is not a number and compares false.
  const double share = static_cast<double>(hits) / static_cast<double>(f.members.size());
  // Four of five members in locale paths give 0.8 and pass; three of four give 0.75 and fail.
  return share >= 0.8;
}

bool i18n_cluster(const core::Finding& f) {
  return every_member(f, is_locale_path);
}

bool test_spec_cluster(const core::Finding& f) {
  return every_member(f, [](std::string_view p) {
    return contains_any(file_name(p), {".test.", ".spec."});
  });
}

bool migration_cluster(const core::Finding& f) {
  return every_member(f, [](std::string_view p) {
    // Unlike the locale and test checks, these fragments are matched case-sensitively on the path
    // as given.
    return contains_any(p, {"/migrations/", "/alembic/versions/"});
  });
}

bool dts_cluster(const core::Finding& f) {
  return every_member(f, [](std::string_view p) {
    return ends_with_any(p, {".d.ts", ".d.tsx", ".d.mts", ".d.cts"});
  });
}

bool stories_cluster(const core::Finding& f) {
  return every_member(f, [](std::string_view p) {
    return file_name(p).find(".stories.") != std::string_view::npos;
  });
}

struct Detector {
  // Selects the findings; the number selected is compared with minimum.
  FindingRefs (*filter)(std::span<const core::Finding>);
  // Fewest selected findings for which this detector emits its directive.
  size_t minimum;
  // Copied into the directive unchanged.
  std::string_view directive;
  std::string_view rationale;  // "{n}" stands for the number of selected findings
};

// The order of this table is the order of the emitted directives.
const Detector DETECTORS[] = {
    {collect_locale_constant_clusters, 5,
     "suppress:<constants>*@*locale*=i18n locale tables, duplication is by design",
     "{n} CONSTANT clusters are \u226580% inside locale/i18n paths"},
    {collect_i18n_clusters, 5,
     "suppress:*@*/{locale,locales,i18n,translations}/*=i18n / translation tables \u2014 "
     "per-locale near-duplicates are by design",
     "{n} clusters live entirely in locale / i18n / translation paths"},
    {collect_test_clusters, 3,
     "de-escalate:*@*/{test,tests,__tests__,test_cases,test-cases,__fixtures__,fixtures,"
     "integration,e2e}/*=test parametrize/fixture candidates \u2014 review for conftest",
     "{n} clusters live entirely in test paths \u2014 parametrize/conftest candidates"},
    {collect_test_spec_clusters, 3,
     "de-escalate:*@*.{test,spec}.*=test files by .test.* / .spec.* naming",
     "{n} clusters live entirely in `*.test.*` / `*.spec.*` files (jest/vitest/mocha)"},
    {collect_generated_clusters, 3,
     "suppress:*@*_pb2*=generated protobuf/gRPC code, suppress wholesale",
     "{n} clusters touch `*_pb2*`/`*_grpc*` files \u2014 generated code"},
    {collect_migration_clusters, 3,
     "suppress:*@*migrations/*=schema migrations are snapshots, not refactor targets",
     "{n} clusters live entirely under migrations/ \u2014 schema-history files"},
    {collect_docs_clusters, 5,
     "de-escalate:*@*/{docs_src,docs/src,examples,example,tutorial,tutorials,samples}/*="
     "tutorial/doc-example code \u2014 snippet duplication is expected",
     "{n} clusters live entirely under docs_src/ / examples/ / tutorial/ paths"},
    {collect_dts_clusters, 3,
     "suppress:*@*.d.ts=TypeScript declaration files, type-only duplication is by design",
     "{n} clusters live entirely in `.d.ts` declaration files"},
    {collect_stories_clusters, 5,
     "de-escalate:*@*.stories.*=Storybook stories \u2014 boilerplate duplication is the docstring",
     "{n} clusters live entirely in `*.stories.*` Storybook files"},
};

// Replaces only the first "{n}": with n = 7, "{n} clusters" becomes "7 clusters". A template
// without the marker comes back unchanged.
std::string fill_count(std::string_view tmpl, size_t n) {
  std::string out(tmpl);
  const size_t at = out.find("{n}");
  if (at != std::string::npos) out.replace(at, 3, std::to_string(n));
  return out;
}

}  // namespace

bool is_locale_path(std::string_view path) {
  // Lowercased first, so "/Locales/" matches too; each fragment needs a slash on both sides.
  return contains_any(ascii_lower(path), {"/locale/", "/locales/", "/i18n/", "/translations/"});
}

bool is_test_member_cluster(const core::Finding& f) {
  return every_member(f, is_test_member);
}

bool touches_generated_file(const core::Finding& f) {
  // One member in a generated file selects the whole finding, unlike the every-member tests.
  return std::any_of(f.members.begin(), f.members.end(), [](const core::Member& m) {
    return ends_with_any(m.file, {"_pb2.py", "_pb2_grpc.py", "_grpc.py", ".gen.py", ".generated.ts",
                                  ".generated.tsx", ".generated.js", ".generated.jsx"}) ||
           contains_any(m.file, {"/_generated/", "/generated/", "/__generated__/"});
  });
}

bool all_members_in_docs(const core::Finding& f) {
  return every_member(f, [](std::string_view p) {
    return contains_any(p, {"/docs_src/", "/docs/src/", "/examples/", "/example/", "/tutorial/",
                            "/tutorials/", "/samples/"});
  });
}

FindingRefs collect_locale_constant_clusters(std::span<const core::Finding> findings) {
  return collect(findings, locale_constant_cluster);
}
FindingRefs collect_i18n_clusters(std::span<const core::Finding> findings) {
  return collect(findings, i18n_cluster);
}
FindingRefs collect_test_clusters(std::span<const core::Finding> findings) {
  return collect(findings, is_test_member_cluster);
}
FindingRefs collect_test_spec_clusters(std::span<const core::Finding> findings) {
  return collect(findings, test_spec_cluster);
}
FindingRefs collect_generated_clusters(std::span<const core::Finding> findings) {
  return collect(findings, touches_generated_file);
}
FindingRefs collect_migration_clusters(std::span<const core::Finding> findings) {
  return collect(findings, migration_cluster);
}
FindingRefs collect_docs_clusters(std::span<const core::Finding> findings) {
  return collect(findings, all_members_in_docs);
}
FindingRefs collect_dts_clusters(std::span<const core::Finding> findings) {
  return collect(findings, dts_cluster);
}
FindingRefs collect_stories_clusters(std::span<const core::Finding> findings) {
  return collect(findings, stories_cluster);
}

report::InferredDirective make_inferred(std::string directive, std::string rationale,
                                        const FindingRefs& selected) {
  report::InferredDirective d;
  d.directive = std::move(directive);
  d.rationale = std::move(rationale);
  d.affects_total = selected.size();
  // Each reference adds one to its severity's tally, so the three tallies add up to affects_total.
  for (const core::Finding* f : selected) {
    switch (f->severity) {
      case core::Severity::Error:
        ++d.affects_error;
        break;
      case core::Severity::Warning:
        ++d.affects_warning;
        break;
      case core::Severity::Info:
        ++d.affects_info;
        break;
    }
  }
  return d;
}

std::vector<report::InferredDirective> run_noise_detectors(
    std::span<const core::Finding> findings) {
  std::vector<report::InferredDirective> out;
  for (const Detector& det : DETECTORS) {
    const FindingRefs selected = det.filter(findings);
    // A detector below its minimum is skipped; the rest keep table order in the output.
    if (selected.size() < det.minimum) continue;
    out.push_back(make_inferred(std::string(det.directive),
                                fill_count(det.rationale, selected.size()), selected));
  }
  return out;
}

}  // namespace quorvel::directives
