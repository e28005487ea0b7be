/*
 * Turns findings into the plain-text report, or hands them to the JSON renderer. render_report
 * picks the output and the findings to show. render_human_report builds one titled section per
 * kind and pass family from the front ends' kind lists and sorts them by key. Under each section
 * it prints every finding whose section_key equals that key, then one line per member with its
 * shown path. Keys and titles share the offsets of pass_offset, so a finding appears only when its
 * key matches a built section.
 */
#include "report/human_report.h"

#include <algorithm>

#include "report/display_paths.h"
#include "report/finding_lists.h"
#include "report/float_text.h"
#include "report/json_report.h"

namespace quorvel::report {
namespace {

struct ReportSection {
  uint64_t key;
  std::string title;
};

// Offset of a pass family within a function-like kind's section; the name pass and any unlisted
// pass give 0. Example: a kind with section 100 puts type-3 findings at 102 and converge-family
// ones at 3100. These values must match the s + 1 … s + 3000 sections built in
// render_human_report, or such findings are printed nowhere.
uint64_t pass_offset(std::string_view pass) {
  if (pass == core::PASS_CROSS_NAME) return 1;
  if (pass == core::PASS_TYPE3) return 2;
  if (pass == core::PASS_PATTERN) return 1000;
  if (pass == core::PASS_CONVERGE) return 2000;
  if (pass == core::PASS_CONVERGE_FAMILY) return 3000;
  return 0;
}

std::string finding_line(const core::Finding& f) {
  // Cross-name findings without min_sim are exact matches after normalization. Any min_sim is
  // shown with two decimals, e.g. 0.873 as "ast sim 0.87". Other findings without one show no
  // similarity, and the bracket starts at T=.
  std::string similarity;
  if (is_cross_name_pass(f.pass) && !f.min_sim) {
    similarity = "normalized-exact";
  } else if (f.min_sim) {
    similarity = "ast sim " + format_fixed(*f.min_sim, 2);
  }
  std::string measures = "T=" + format_fixed(f.thickness, 2) +
                         ", n=" + std::to_string(f.members.size()) +
                         ", loc=" + std::to_string(f.loc);
  if (f.args != 0) measures += ", args=" + std::to_string(f.args);

  std::string line = "DUPLICATE ";
  line += f.kind->label;
  line += " [";
  line += core::severity_text(f.severity);
  line += "]: ";
  line += f.name;
  line += "  [";
  if (!similarity.empty()) line += similarity + ", ";
  line += measures;
  line += "]";
  if (!f.facets.empty()) {
    line += "  votes[" + std::to_string(f.facets.size()) + "]:";
    for (const std::string& t : facet_texts(f.facets)) line += " " + t;
  }
  if (!f.notes.empty()) {
    line += "  # ";
    for (size_t i = 0; i < f.notes.size(); ++i) {
      if (i > 0) line += "; ";
      line += f.notes[i];
    }
  }
  return line;
}

}  // namespace

uint64_t section_key(const core::Finding& finding) {
  // Kinds that are not function-like keep every finding in their base section, whatever its pass.
  const uint64_t base = finding.kind->section;
  return finding.kind->fn_like ? base + pass_offset(finding.pass) : base;
}

std::vector<std::string> facet_texts(std::span<const core::FacetCount> facets) {
  std::vector<std::string> out;
  out.reserve(facets.size());
  for (const core::FacetCount& fc : facets) out.push_back(fc.name + "×" + std::to_string(fc.count));
  return out;
}

std::string render_human_report(std::span<const core::Finding* const> findings,
                                FrontendKindLists frontend_kinds, double threshold,
                                double error_threshold, std::string_view repo_root_text) {
  // The pattern and converge sections are added only when some finding comes from those passes;
  // every other section is printed even when it stays empty.
  bool pattern = false;
  bool converge = false;
  for (const core::Finding* f : findings) {
    pattern |= f->pass == core::PASS_PATTERN;
    converge |= f->pass == core::PASS_CONVERGE || f->pass == core::PASS_CONVERGE_FAMILY;
  }
  const std::string header = "AST sim warn=" + format_shortest_plain(threshold) +
                             " error=" + format_shortest_plain(error_threshold);

  // Front ends may list the same kind; the first by id is kept, in list order, so each kind's
  // sections are built once.
  std::vector<const core::KindSpec*> kinds;
  for (const auto& list : frontend_kinds) {
    for (const core::KindSpec* k : list) {
      const bool seen = std::any_of(kinds.begin(), kinds.end(), [&](const core::KindSpec* other) {
        return other->id == k->id;
      });
      if (!seen) kinds.push_back(k);
    }
  }

  std::vector<ReportSection> sections;
  for (const core::KindSpec* k : kinds) {
    const uint64_t s = k->section;
    const std::string noun(k->noun_plural);
    const std::string qualifier = k->body ? "cross-file, " + header : "cross-file, by name";
    sections.push_back({s, "duplicate " + noun + " (" + qualifier + ")"});
    if (!k->fn_like) continue;
    sections.push_back({s + 1, "duplicate " + noun + " (cross-name, exact AST-normalized)"});
    sections.push_back({s + 2, "duplicate " + noun + " (cross-name Type-3, IDF-weighted cosine)"});
    if (pattern) {
      sections.push_back(
          {s + 1000, "helper candidates in " + noun + " (patternology — collapsible duplication)"});
    }
    if (converge) {
      sections.push_back({s + 2000, "divergences in " + noun +
                                        " (converge — one thing done twice, and where they part)"});
      sections.push_back(
          {s + 3000, "families of " + noun + " (converge — many places, one subject, one shape)"});
    }
  }
  // The sort is stable, so sections with equal keys keep kind order. If two kinds share a section
  // number, each finding with that key prints under both titles.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const ReportSection& a, const ReportSection& b) { return a.key < b.key; });

  std::vector<std::string_view> files;
  for (const core::Finding* f : findings) {
    for (const core::Member& m : f->members) files.push_back(m.file);
  }
  const DisplayPathMap paths = build_display_paths_for(std::move(files), repo_root_text);

  std::vector<uint64_t> keys;
  keys.reserve(findings.size());
  for (const core::Finding* f : findings) keys.push_back(section_key(*f));

  std::string out;
  for (size_t si = 0; si < sections.size(); ++si) {
    if (si > 0) out += "\n";
    out += "--- " + sections[si].title + " ---\n";
    for (size_t fi = 0; fi < findings.size(); ++fi) {
      if (keys[fi] != sections[si].key) continue;
      const core::Finding& f = *findings[fi];
      out += finding_line(f);
      out += "\n";
      for (const core::Member& m : f.members) {
        out += "  ";
        out += lookup_shown_path(paths, m.file);
        out += ":";
        out += std::to_string(m.line);
        out += "\n";
      }
      out += "\n";
    }
  }

  // Every non-error finding counts as WARNING here, INFO included when shown: 5 findings with 2
  // errors give "2 ERROR, 3 WARNING groups". With no findings the section headers are still
  // printed, then the empty-report line.
  if (!findings.empty()) {
    const auto errors = static_cast<uint64_t>(
        std::count_if(findings.begin(), findings.end(),
                      [](const core::Finding* f) { return f->severity == core::Severity::Error; }));
    out += "# summary: " + std::to_string(errors) + " ERROR, " +
           std::to_string(findings.size() - errors) + " WARNING groups\n";
  } else {
    out += "No cross-file duplicates.\n";
  }
  return out;
}

std::string render_report(std::span<const core::Finding> findings,
                          std::vector<DirectiveReportEntry> directive_report,
                          const ReportOptions& options, FrontendKindLists frontend_kinds) {
  // JSON gets every finding and the directive report. The human report leaves out the directive
  // report, and it shows all findings only with show_info; otherwise it shows those
  // collect_shown_findings selects.
  if (options.json) {
    return render_json_report(findings, options.repo_root, std::move(directive_report));
  }
  std::vector<const core::Finding*> shown;
  if (options.show_info) {
    shown.reserve(findings.size());
    for (const core::Finding& f : findings) shown.push_back(&f);
  } else {
    shown = collect_shown_findings(findings);
  }
  return render_human_report(shown, frontend_kinds, options.threshold, options.error_threshold,
                             options.repo_root);
}

}  // namespace quorvel::report
