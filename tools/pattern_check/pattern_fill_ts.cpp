// For every TypeScript pattern finding of a JSON report: the template rebuilt from the members'
// canonical texts (whole-function families: anti-unification of the members in order;
// sub-blocks: the signature read back), one member's code in its place with the holes filled,
// rendered as TypeScript with no budget, and that code's canonical text. One JSON object per
// line, read by check_ts.js.
//
//   pattern_fill_ts DEFS_JSON REPORT_JSON ROOT
//   pattern_fill_ts --round-trip DEFS_JSON
//   pattern_fill_ts --all DEFS_JSON
//
// DEFS_JSON is the defs.json that QVL_DUMP writes; REPORT_JSON the --json report of the same
// run, made with --repo-root ROOT and ROOT as the path. --round-trip reads every TypeScript and
// Rust analysis text back and writes it again in the canonical notation: a text that does not
// come back byte for byte is printed, and the counts close the output. --all writes a line as
// for a finding for every TypeScript function of DEFS_JSON, its own tree rendered whole.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fill_common.h"
#include "passes/pattern/accept.h"
#include "passes/pattern/dialect.h"
#include "passes/pattern/template_tree.h"
#include "report/snapshot_reader.h"

namespace pat = quorvel::passes::pattern;
using pat::TemplateNode;
using namespace quorvel::tools::pattern_fill;

namespace {

// Labels the front end writes with no children, which a signature writes as bare words.
bool childless_label(std::string_view t) {
  static const std::string_view kLabels[] = {"Return",
                                             "Break",
                                             "Continue",
                                             "Params",
                                             "Block",
                                             "Null",
                                             "This",
                                             "Super",
                                             "Debugger",
                                             "Empty",
                                             "JSXFragment",
                                             "Arr",
                                             "Obj",
                                             "BindObj",
                                             "BindArr",
                                             "ArrTarget",
                                             "ObjTarget",
                                             "Import",
                                             "ExportAll",
                                             "ExportNamed",
                                             "TSModule",
                                             "TSGlobal",
                                             "TSImportEquals",
                                             "TSExportAssign",
                                             "TSNamespaceExport",
                                             "TSIndexSig",
                                             "TSIndex",
                                             "TSCall",
                                             "TSCtor",
                                             "TSLit",
                                             "Seq",
                                             "Switch"};
  return t.starts_with("Unknown_") ||
         std::find(std::begin(kLabels), std::end(kLabels), t) != std::end(kLabels);
}

// A signature read back: a bare "?" is a hole, a bare label a node without children.
TemplateNode with_holes(TemplateNode v) {
  if (v.is_leaf() && v.text == "?") return TemplateNode::hole();
  if (v.is_leaf() && childless_label(v.text)) return TemplateNode::node(v.text);
  for (TemplateNode& c : v.children) c = with_holes(std::move(c));
  return v;
}

// The tree in the canonical notation of the front ends: for TypeScript (`ts`) the keys of the
// flag texts put back, the type fallback's second group of parentheses too.
void write_canonical(const TemplateNode& v, std::string& out, bool ts = true) {
  switch (v.kind) {
    case TemplateNode::Kind::Hole:
      out += '?';
      return;
    case TemplateNode::Kind::Leaf:
      out += v.text;
      return;
    case TemplateNode::Kind::List:
    case TemplateNode::Kind::Node:
      break;
  }
  const bool list = v.is_list();
  // Func(name, params, body, async=A gen=G), Arrow(params, body, async=A gen=G expr=E).
  std::vector<std::string_view> keys;
  size_t first_flag = v.children.size();
  if (ts && v.is_node_named("Func") && v.children.size() == 5) {
    keys = {"async=", "gen="};
    first_flag = 3;
  } else if (ts && v.is_node_named("Arrow") && v.children.size() == 5) {
    keys = {"async=", "gen=", "expr="};
    first_flag = 2;
  }
  out += list ? "[" : v.text + "(";
  for (size_t i = 0; i < v.children.size(); ++i) {
    if (i >= first_flag) {
      out += i == first_flag ? ", " : " ";
      out += keys[i - first_flag];
    } else if (i > 0) {
      out += ", ";
    }
    write_canonical(v.children[i], out, ts);
  }
  out += list ? "]" : ")";
  if (ts && v.is_node() && v.text.starts_with("TS_Discriminant")) out += "()";
}

std::string canonical(const TemplateNode& v, bool ts = true) {
  std::string out;
  write_canonical(v, out, ts);
  return out;
}

// Whether the rendering shows part of the tree as "?" without a hole there: a kind of type or
// construct whose parts the canonical text leaves out.
bool abbreviated(const TemplateNode& v) {
  if (v.is_node()) {
    const std::string_view l = v.text;
    static const std::string_view kShown[] = {"TSAs",    "TSSat",       "TSAssert", "TSNonNull",
                                              "TSArray", "TSUnion",     "TSInter",  "TSTypeAlias",
                                              "TSProp",  "TSInterface", "TSMethod"};
    const bool shown = std::find(std::begin(kShown), std::end(kShown), l) != std::end(kShown);
    if ((l.starts_with("TS") && !shown) || l.starts_with("Unknown_") || l == "Import" ||
        l == "ExportAll" || l == "TSMethod" || (l == "ExportNamed" && v.children.empty())) {
      return true;
    }
    if (l == "JSX" && !v.children.empty() && v.children[0].text == "'<member>'") return true;
  }
  for (const TemplateNode& c : v.children) {
    if (abbreviated(c)) return true;
  }
  return false;
}

std::string render_source(const TemplateNode& v) {
  std::string out;
  pat::RenderBudget budget = std::numeric_limits<pat::RenderBudget>::max();
  pat::render_ts_node(v, out, budget);
  return out;
}

struct DefEntry {
  std::string text;  // the name-normalised canonical text
  std::string orig;  // the definition's source text
  std::string name;
};

bool is_ts_file(std::string_view f) {
  return f.ends_with(".ts") || f.ends_with(".tsx") || f.ends_with(".mts") || f.ends_with(".cts");
}

// Every TypeScript function's own tree rendered as a helper text would show it, for the checker
// to parse: the renderer tried on every shape the front end writes, not only on those that
// recur.
int render_all(const char* defs_path) {
  auto defs = read_defs(defs_path);
  if (!defs) return 2;
  size_t index = 0;
  for (const auto& d : *defs) {
    if (d.lang != "ts" || !d.analysis) continue;
    const TemplateNode tree = read_tree(d.analysis->xname_canonical);
    nlohmann::json line;
    line["index"] = index++;
    line["name"] = d.name;
    line["granularity"] = "whole-fn";
    line["template"] = "";
    line["same_text"] = true;
    line["status"] = "filled";
    line["filled"] = render_source(tree);
    line["expected"] = canonical(tree);
    line["abbreviated"] = abbreviated(tree);
    line["member"] = {d.file, d.line + 1};
    line["orig"] = d.text_orig;
    line["member_name"] = d.name;
    std::cout << line.dump() << "\n";
  }
  return 0;
}

int round_trip(const char* defs_path) {
  auto defs = read_defs(defs_path);
  if (!defs) return 2;
  std::map<std::string, std::pair<size_t, size_t>> counts;  // lang -> (texts, differing)
  for (const auto& d : *defs) {
    if ((d.lang != "ts" && d.lang != "rs") || !d.analysis) continue;
    const std::string& text = d.analysis->xname_canonical;
    auto& [total, bad] = counts[d.lang];
    ++total;
    const std::string again = canonical(read_tree(text), d.lang == "ts");
    if (again == text) continue;
    if (++bad <= 20)
      std::printf("--- %s:%llu\n%s\n%s\n", d.file.c_str(), (unsigned long long)d.line + 1,
                  text.c_str(), again.c_str());
  }
  for (const auto& [lang, c] : counts) {
    std::printf("%s: %zu texts, %zu read back differently\n", lang.c_str(), c.first, c.second);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--round-trip") return round_trip(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "--all") return render_all(argv[2]);
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: pattern_fill_ts DEFS_JSON REPORT_JSON ROOT\n"
                 "       pattern_fill_ts --round-trip DEFS_JSON\n"
                 "       pattern_fill_ts --all DEFS_JSON\n");
    return 2;
  }
  const std::string root = std::string(argv[3]) + "/";
  auto defs = read_defs(argv[1]);
  if (!defs) return 2;
  // (file, 1-based line) -> the function-like definitions there.
  std::map<Place, std::vector<DefEntry>> by_place;
  for (auto& d : *defs) {
    if (d.lang != "ts" || !d.analysis) continue;
    by_place[{d.file, d.line + 1}].push_back({d.analysis->xname_canonical, d.text_orig, d.name});
  }
  std::ifstream report_file(argv[2]);
  const nlohmann::json report = nlohmann::json::parse(report_file);
  const pat::PatternDialect& ts = pat::typescript_dialect();
  size_t index = 0;
  for (const auto& g : report["groups"]) {
    if (g.value("pass", "") != "pattern" || !g.contains("pattern")) continue;
    if (g["members"].empty() || !is_ts_file(g["members"][0]["file"].get<std::string>())) continue;
    const auto& p = g["pattern"];
    nlohmann::json line = finding_line(g, index++);
    std::vector<Place> members = finding_members(g, root);
    std::sort(members.begin(), members.end());
    const std::vector<const DefEntry*> entries = entries_at(by_place, members);
    const bool whole = p["granularity"] == "whole-fn";
    if (entries.size() != members.size() || entries.empty()) {
      line["status"] = "no-defs";
      std::cout << line.dump() << "\n";
      continue;
    }
    std::vector<std::string_view> texts;
    for (const DefEntry* e : entries) texts.push_back(e->text);
    const std::optional<TemplateNode> rebuilt = rebuild_template(p, texts, with_holes);
    if (!rebuilt) {
      line["status"] = "cut-signature";
      std::cout << line.dump() << "\n";
      continue;
    }
    const TemplateNode& tmpl = *rebuilt;
    line["same_text"] = pat::render_template_text(ts, tmpl) == p["template"];
    line["holes"] = count_holes(tmpl);
    bool found = false;
    for (size_t e = 0; e < entries.size() && !found; ++e) {
      const TemplateNode member = read_tree(entries[e]->text);
      if (whole) {
        TemplateNode filled;
        if (!match(tmpl, member, filled, Children::Aligned)) continue;
        line["filled"] = render_source(filled);
        line["expected"] = canonical(filled);
        line["abbreviated"] = abbreviated(filled);
        line["member"] = {members[e].first, members[e].second};
        line["orig"] = entries[e]->orig;
        line["member_name"] = entries[e]->name;
        found = true;
        continue;
      }
      const std::vector<TemplateNode> body = ts.function_body(entries[e]->text);
      if (tmpl.children.empty() || !tmpl.children[0].is_list()) break;
      const std::optional<Window> w = match_window(tmpl.children[0], body, Children::Aligned);
      if (!w) continue;
      std::string src;
      std::vector<std::string> expected;
      for (size_t k = 0; k < w->filled.children.size(); ++k) {
        if (k > 0) src += "; ";
        src += render_source(w->filled.children[k]);
        expected.push_back(canonical(w->filled.children[k]));
      }
      line["filled"] = src;
      line["expected"] = expected;
      line["abbreviated"] = abbreviated(w->filled);
      line["member"] = {members[e].first, members[e].second};
      line["orig"] = entries[e]->orig;
      line["window"] = {w->start, tmpl.children[0].children.size()};
      found = true;
    }
    line["status"] = found ? "filled" : "unmatched";
    std::cout << line.dump() << "\n";
  }
  return 0;
}
