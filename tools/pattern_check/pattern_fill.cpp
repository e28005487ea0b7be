// For every Python pattern finding of a JSON report: the template rebuilt from the members'
// dumps (whole-function families: anti-unification of the members in order; sub-blocks: the
// signature read back), one member's code in its place with the holes filled, laid out as
// Python source, and that code's tree in the positional notation. One JSON object per line.
//
//   pattern_fill DEFS_JSON REPORT_JSON ROOT
//
// DEFS_JSON is the defs.json that QVL_DUMP writes; REPORT_JSON the --json report of the same
// run, made with --repo-root ROOT and ROOT as the path.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fill_common.h"
#include "passes/pattern/accept.h"
#include "passes/pattern/dialect.h"
#include "passes/pattern/py_fields.h"
#include "passes/pattern/template_tree.h"
#include "report/snapshot_reader.h"

namespace pat = quorvel::passes::pattern;
using pat::TemplateNode;
using namespace quorvel::tools::pattern_fill;

namespace {

// A signature read back: a bare "?" is a hole.
TemplateNode with_holes(TemplateNode v) {
  if (v.is_leaf() && v.text == "?") return TemplateNode::hole();
  for (TemplateNode& c : v.children) c = with_holes(std::move(c));
  return v;
}

struct DefEntry {
  std::string positional;  // the member's dump with every field in its place
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pattern_fill DEFS_JSON REPORT_JSON ROOT\n");
    return 2;
  }
  const std::string root = std::string(argv[3]) + "/";
  auto snaps = read_defs(argv[1]);
  if (!snaps) return 2;
  // (file, 1-based line) -> the dumps of the function-like definitions there.
  std::map<Place, std::vector<DefEntry>> defs;
  for (auto& d : *snaps) {
    if (d.lang != "py" || !d.analysis) continue;
    defs[{d.file, d.line + 1}].push_back(
        {pat::python_positional_dump(d.analysis->xname_canonical)});
  }
  std::ifstream report_file(argv[2]);
  const nlohmann::json report = nlohmann::json::parse(report_file);
  size_t index = 0;
  for (const auto& g : report["groups"]) {
    if (g.value("pass", "") != "pattern" || !g.contains("pattern")) continue;
    const auto& p = g["pattern"];
    nlohmann::json line = finding_line(g, index++);
    std::vector<Place> members = finding_members(g, root);
    std::sort(members.begin(), members.end());
    const std::vector<const DefEntry*> entries = entries_at(defs, members);
    const bool whole = p["granularity"] == "whole-fn";
    if (entries.size() != members.size() || entries.empty()) {
      line["status"] = "no-defs";
      std::cout << line.dump() << "\n";
      continue;
    }
    std::vector<std::string_view> texts;
    for (const DefEntry* e : entries) texts.push_back(e->positional);
    const std::optional<TemplateNode> rebuilt = rebuild_template(p, texts, with_holes);
    if (!rebuilt) {
      line["status"] = "cut-signature";
      std::cout << line.dump() << "\n";
      continue;
    }
    const TemplateNode& tmpl = *rebuilt;
    line["same_text"] = pat::render_template_text(pat::python_dialect(), tmpl) == p["template"];
    line["holes"] = count_holes(tmpl);
    std::string unbudgeted;
    pat::render_py_source(tmpl, unbudgeted);
    size_t shown = 0;
    for (char c : unbudgeted) shown += c == '?';
    line["holes_shown"] = shown;
    bool found = false;
    for (size_t e = 0; e < entries.size() && !found; ++e) {
      TemplateNode member = read_tree(entries[e]->positional);
      if (whole) {
        TemplateNode filled;
        if (!match(tmpl, member, filled, Children::InPlace)) continue;
        std::string src;
        pat::render_py_source(filled, src);
        line["filled"] = src;
        line["expected"] = pat::debug_text(TemplateNode::list({filled}));
        line["member"] = {members[e].first, members[e].second};
        found = true;
        continue;
      }
      const std::vector<TemplateNode> body =
          pat::python_dialect().function_body(entries[e]->positional);
      if (tmpl.children.empty() || !tmpl.children[0].is_list()) break;
      const std::optional<Window> w = match_window(tmpl.children[0], body, Children::InPlace);
      if (!w) continue;
      std::string src;
      pat::render_py_source(w->filled, src);
      line["filled"] = src;
      line["expected"] = pat::debug_text(w->filled);
      line["member"] = {members[e].first, members[e].second};
      line["window"] = {w->start, tmpl.children[0].children.size()};
      found = true;
    }
    line["status"] = found ? "filled" : "unmatched";
    std::cout << line.dump() << "\n";
  }
  return 0;
}
