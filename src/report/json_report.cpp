/*
 * Produces the JSON report. render_json_report lays every member file into one flat array and
 * builds the shown paths once from it. It renders each finding's group object in parallel, with a
 * writer indented for the group's place, and splices the texts into the root writer in order. It
 * then appends the severity summary and any directive entries. build_json_finding maps a core
 * finding to the output fields, deriving cross_name and the allowlist key from the pass.
 */
#include "report/json_report.h"

#include <tbb/parallel_for.h>

#include <algorithm>

#include "report/json_writer.h"

namespace quorvel::report {
namespace {

// The groups array's elements sit two levels deep: in the array, in the root object.
constexpr size_t GROUP_DEPTH = 2;

// Keys come out in a fixed order. min_sim is null when absent or not finite, and notes is always
// written, even when empty. facets and pattern are left out when there are none, and each facet is
// a two-element array [name, count].
void write_finding(JsonWriter& w, const JsonFinding& f) {
  w.begin_object();
  w.key("kind");
  w.string(f.kind);
  w.key("name");
  w.string(f.name);
  w.key("severity");
  w.string(f.severity);
  w.key("pass");
  w.string(f.pass);
  w.key("min_sim");
  w.number(f.min_sim);
  w.key("cross_name");
  w.boolean(f.cross_name);
  w.key("thickness");
  w.number(f.thickness);
  w.key("loc");
  w.integer(f.loc);
  w.key("args");
  w.integer(f.args);
  w.key("members");
  w.begin_array();
  for (const JsonMember& m : f.members) {
    w.begin_object();
    w.key("file");
    w.string(m.file);
    w.key("line");
    w.integer(m.line);
    w.end_object();
  }
  w.end_array();
  w.key("allowlist_key");
  w.string(f.allowlist_key);
  w.key("notes");
  w.begin_array();
  for (const std::string& n : f.notes) w.string(n);
  w.end_array();
  if (!f.facets.empty()) {
    w.key("facets");
    w.begin_array();
    for (const auto& [name, count] : f.facets) {
      w.begin_array();
      w.string(name);
      w.integer(count);
      w.end_array();
    }
    w.end_array();
  }
  if (f.pattern) {
    const core::PatternInfo& p = *f.pattern;
    w.key("pattern");
    w.begin_object();
    w.key("template");
    w.string(p.template_);
    w.key("signature");
    w.string(p.signature);
    w.key("params");
    w.integer(p.params);
    w.key("granularity");
    w.string(p.granularity);
    w.key("support");
    w.integer(p.support);
    w.key("loc_saved");
    w.integer(p.loc_saved);
    w.end_object();
  }
  w.end_object();
}

void write_directive(JsonWriter& w, const DirectiveReportEntry& e) {
  w.begin_object();
  w.key("directive");
  w.string(e.directive);
  w.key("origin");
  w.string(e.origin);
  w.key("action");
  w.string(e.action);
  w.key("matched");
  // An absent count is written as null, which stays distinct from a count of 0.
  if (e.matched) {
    w.integer(*e.matched);
  } else {
    w.null();
  }
  w.key("findings");
  w.begin_array();
  for (const DirectiveMatch& m : e.findings) {
    w.begin_object();
    w.key("key");
    w.string(m.key);
    w.key("files");
    w.begin_array();
    for (const std::string& file : m.files) w.string(file);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

}  // namespace

bool is_cross_name_pass(std::string_view pass) {
  // Converge passes are not cross-name here, so their allowlist keys use the kind label.
  return pass == core::PASS_TYPE3 || pass == core::PASS_PATTERN || pass == core::PASS_CROSS_NAME;
}

std::string make_allowlist_key(const core::Finding& finding) {
  std::string key;
  if (is_cross_name_pass(finding.pass)) {
    key = "dup-xname";
  } else {
    key = "dup-";
    // Only A–Z is lowered, byte by byte, and other bytes stay as they are. Example: label "Fn" and
    // name "parse" give "dup-fn parse", or "dup-xname parse" from a cross-name pass.
    for (char c : finding.kind->label) {
      key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  key.push_back(' ');
  key += finding.name;
  return key;
}

std::vector<JsonMember> json_members(std::span<const core::Member> members,
                                     const DisplayPathMap& paths) {
  std::vector<JsonMember> out;
  out.reserve(members.size());
  for (const core::Member& m : members) {
    out.push_back({lookup_shown_path(paths, m.file), m.line});
  }
  return out;
}

JsonFinding build_json_finding(const core::Finding& f, const DisplayPathMap& paths) {
  JsonFinding j;
  j.kind = f.kind->label;
  j.name = f.name;
  j.severity = core::severity_text(f.severity);
  j.pass = f.pass;
  j.min_sim = f.min_sim;
  j.cross_name = is_cross_name_pass(f.pass);
  j.thickness = f.thickness;
  j.loc = f.loc;
  j.args = f.args;
  j.members = json_members(f.members, paths);
  j.allowlist_key = make_allowlist_key(f);
  j.notes = f.notes;
  j.facets.reserve(f.facets.size());
  for (const core::FacetCount& fc : f.facets) j.facets.emplace_back(fc.name, fc.count);
  j.pattern = f.pattern;
  return j;
}

std::vector<JsonFinding> build_json_findings(std::span<const core::Finding> findings,
                                             const DisplayPathMap& paths) {
  // The vector is sized up front so each parallel task writes only its own slot; the path map is
  // shared by const reference.
  std::vector<JsonFinding> out(findings.size());
  tbb::parallel_for(size_t{0}, findings.size(),
                    [&](size_t i) { out[i] = build_json_finding(findings[i], paths); });
  return out;
}

std::string render_json_report(std::span<const core::Finding> findings,
                               std::string_view repo_root_text,
                               std::vector<DirectiveReportEntry> directives) {
  // Prefix sums of member counts: first_member[i] is where finding i's files start. Member counts
  // 2, 0, 3 give 0, 2, 2, 5, so files holds 5 views, filled in parallel without overlap.
  std::vector<size_t> first_member(findings.size() + 1, 0);
  for (size_t i = 0; i < findings.size(); ++i) {
    first_member[i + 1] = first_member[i] + findings[i].members.size();
  }
  std::vector<std::string_view> files(first_member.back());
  tbb::parallel_for(size_t{0}, findings.size(), [&](size_t i) {
    for (size_t k = 0; k < findings[i].members.size(); ++k) {
      files[first_member[i] + k] = findings[i].members[k].file;
    }
  });
  const DisplayPathMap paths = build_display_paths_for(std::move(files), repo_root_text);
  // Each group object is written on its own, in parallel, at the depth it takes in the
  // document, and the texts are then put in place in order.
  std::vector<std::string> group_texts(findings.size());
  tbb::parallel_for(size_t{0}, findings.size(), [&](size_t i) {
    // GROUP_DEPTH indents each group's inner lines as they will sit under "groups" in the root
    // object.
    JsonWriter group(JsonStyle::pretty, GROUP_DEPTH);
    write_finding(group, build_json_finding(findings[i], paths));
    group_texts[i] = group.take();
  });
  size_t group_bytes = 0;
  // Per group, this counts the separator take_value_texts puts between texts: a comma, a newline
  // and 2 blanks per level, 6 bytes at depth 2. The extra 4096 bytes leave room for the summary
  // and directives.
  for (const std::string& t : group_texts) group_bytes += t.size() + 2 * GROUP_DEPTH + 2;

  // Severities in the order they first occur, then the total.
  std::vector<std::pair<std::string_view, uint64_t>> summary;
  // The linear search runs only over distinct severity texts. Findings warning, error, warning
  // give a summary with warning 2, then error 1, then total.
  for (const core::Finding& f : findings) {
    const std::string_view sev = core::severity_text(f.severity);
    auto it = std::find_if(summary.begin(), summary.end(),
                           [&](const auto& entry) { return entry.first == sev; });
    if (it == summary.end()) {
      summary.emplace_back(sev, 1);
    } else {
      ++it->second;
    }
  }

  JsonWriter w(JsonStyle::pretty);
  w.reserve(group_bytes + 4096);
  w.begin_object();
  w.key("groups");
  w.begin_array();
  // This empties the strings in group_texts as they are copied.
  w.take_value_texts(group_texts);
  w.end_array();
  w.key("summary");
  w.begin_object();
  for (const auto& [sev, count] : summary) {
    w.key(sev);
    w.integer(count);
  }
  w.key("total");
  w.integer(static_cast<uint64_t>(findings.size()));
  w.end_object();
  if (!directives.empty()) {
    w.key("directives");
    w.begin_array();
    for (const DirectiveReportEntry& e : directives) write_directive(w, e);
    w.end_array();
  }
  w.end_object();
  std::string text = w.take();
  text.push_back('\n');
  return text;
}

}  // namespace quorvel::report
