// For every Rust pattern finding of a JSON report: the template rebuilt from the members'
// canonical texts (whole-function families: anti-unification of the members in order;
// sub-blocks: the signature read back), the holes filled from one member, and the result
// rendered with the Rust renderer and no budget. One JSON object per line, with the member's
// own source text beside it for check_rs.py to compare.
//
//   pattern_fill_rs DEFS_JSON REPORT_JSON ROOT
//   pattern_fill_rs --all DEFS_JSON
//   pattern_fill_rs --helpers DEFS_JSON REPORT_JSON ROOT
//
// With --all, every Rust function of DEFS_JSON is rendered whole from its own canonical text, in
// the same line format: the renderer over a whole corpus rather than over the findings.
//
// With --helpers, the helper itself is rendered whole, its holes written as the path __hole, once
// for every member it matches, beside that member's code: mut_check_rs.py compares the `mut` of
// the helper's bindings with the members'.
//
// DEFS_JSON is the defs.json that QVL_DUMP writes; REPORT_JSON the --json report of the same
// run, made with --repo-root ROOT and ROOT as the path.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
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

// A signature read back: a bare "?" is a hole, and a bare name a node without children (the
// leaves of a Rust text are all quoted, or the "," of an empty child).
TemplateNode with_holes(TemplateNode v) {
  if (v.is_leaf() && v.text == "?") return TemplateNode::hole();
  if (v.is_leaf() && !v.text.empty() &&
      (std::isalpha(static_cast<unsigned char>(v.text[0])) || v.text[0] == '_')) {
    return TemplateNode::node(v.text);
  }
  for (TemplateNode& c : v.children) c = with_holes(std::move(c));
  return v;
}

// Labels whose rendering leaves out what the canonical text does not keep (macro bodies, items,
// type details, unparsed parts): a text holding one cannot equal the member's code.
void abbreviations(const TemplateNode& v, std::set<std::string>& out) {
  static const std::set<std::string, std::less<>> kLabels = {
      "Macro",   "MacroStmt", "NestedItem", "TyFn", "TyDyn", "TyImpl",  "TyPtr",
      "TyArray", "Ty_Other",  "ByteStr",    "CStr", "Lit",   "PatRange"};
  if (v.is_node() && (kLabels.contains(v.text) || v.text.starts_with("Unknown_"))) {
    out.insert(v.text);
  }
  for (const TemplateNode& c : v.children) abbreviations(c, out);
}

struct DefEntry {
  std::string canonical;
  std::string text;
};

std::string render_whole(const TemplateNode& v) {
  std::string out;
  pat::RenderBudget budget = std::numeric_limits<pat::RenderBudget>::max();
  pat::render_rs_node(v, out, budget);
  return out;
}

std::string render_stmts(const std::vector<TemplateNode>& stmts) {
  std::string out;
  pat::RenderBudget budget = std::numeric_limits<pat::RenderBudget>::max();
  pat::render_rs_statements(stmts, out, budget);
  return out;
}

// The template laid on one member: the whole function filled, or the window of the member's body
// that the statements of a sub-block cover, filled. Nothing when the member does not take it.
struct Fit {
  TemplateNode filled;  // the function, or a list of the window's statements
  std::optional<Window> window;
};

std::optional<Fit> fit(const TemplateNode& tmpl, bool whole, const DefEntry& entry) {
  if (whole) {
    Fit f;
    if (!match(tmpl, read_tree(entry.canonical), f.filled, Children::Aligned)) return {};
    return f;
  }
  if (tmpl.children.empty() || !tmpl.children[0].is_list()) return {};
  const std::vector<TemplateNode> body = pat::rust_dialect().function_body(entry.canonical);
  std::optional<Window> w = match_window(tmpl.children[0], body, Children::Aligned);
  if (!w) return {};
  return Fit{w->filled, std::move(w)};
}

std::string render(const TemplateNode& v, bool whole) {
  return whole ? render_whole(v) : render_stmts(v.children);
}

// The template with every hole the name __hole: a path where the hole is a value, the name itself
// where the renderer writes a child's text (the name of a path, a binding, a type, a method), a
// parameter `__hole: __hole` where it is a whole parameter. Rust that parses wherever a hole
// may stand but for operators.
TemplateNode holes_as_paths(TemplateNode v) {
  static const std::set<std::string, std::less<>> kNamedFirst = {
      "Path",     "Int",      "Float",     "Bool",      "Byte",           "Char",
      "Str",      "PatPath",  "Bind",      "Ty",        "StructLit",      "FieldVal",
      "PatField", "PatStruct", "PatTupleStruct", "Macro", "MacroStmt"};
  const TemplateNode name = TemplateNode::leaf("'__hole'");
  if (v.is_hole()) return TemplateNode::node("Path", {name});
  for (size_t i = 0; i < v.children.size(); ++i) {
    TemplateNode& c = v.children[i];
    if (!c.is_hole() || !v.is_node()) {
      c = holes_as_paths(std::move(c));
    } else if ((i == 0 && kNamedFirst.contains(v.text)) ||
               (i == 1 && (v.text == "Method" || v.text == "Field"))) {
      c = name;
    } else if (v.text == "Params") {
      c = TemplateNode::node("Param", {TemplateNode::node("Bind", {name}),
                                       TemplateNode::node("Ty", {name})});
    } else {
      c = holes_as_paths(std::move(c));
    }
  }
  return v;
}

}  // namespace

int render_all(const char* defs_path) {
  auto defs = read_defs(defs_path);
  if (!defs) return 2;
  size_t index = 0;
  for (auto& d : *defs) {
    if (d.lang != "rs" || !d.analysis) continue;
    const TemplateNode tree = read_tree(d.analysis->xname_canonical);
    std::set<std::string> abbrev;
    abbreviations(tree, abbrev);
    nlohmann::json line;
    line["index"] = index++;
    line["name"] = d.name;
    line["granularity"] = "whole-fn";
    line["template"] = "";
    line["cut"] = false;
    line["status"] = "filled";
    line["filled"] = render_whole(tree);
    line["abbrev"] = abbrev;
    line["member"] = {d.file, d.line + 1};
    line["member_text"] = d.text_orig;
    std::cout << line.dump() << "\n";
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--all") return render_all(argv[2]);
  const bool helpers = argc == 5 && std::string_view(argv[1]) == "--helpers";
  if (helpers) ++argv;
  if (argc != 4 && !helpers) {
    std::fprintf(stderr, "usage: pattern_fill_rs [--helpers] DEFS_JSON REPORT_JSON ROOT\n");
    return 2;
  }
  const std::string root = std::string(argv[3]) + "/";
  auto snaps = read_defs(argv[1]);
  if (!snaps) return 2;
  // (file, 1-based line) -> the function-like definitions there.
  std::map<Place, std::vector<DefEntry>> defs;
  for (auto& d : *snaps) {
    if (d.lang != "rs" || !d.analysis) continue;
    defs[{d.file, d.line + 1}].push_back({d.analysis->xname_canonical, d.text_orig});
  }
  std::ifstream report_file(argv[2]);
  const nlohmann::json report = nlohmann::json::parse(report_file);
  size_t index = 0;
  for (const auto& g : report["groups"]) {
    if (g.value("pass", "") != "pattern" || !g.contains("pattern")) continue;
    const auto& p = g["pattern"];
    nlohmann::json line = finding_line(g, index++);
    std::vector<Place> members = finding_members(g, root);
    const std::vector<const DefEntry*> entries = entries_at(defs, members);
    if (entries.size() != members.size() || entries.empty()) {
      line["status"] = "no-defs";
      std::cout << line.dump() << "\n";
      continue;
    }
    const bool whole = p["granularity"] == "whole-fn";
    std::vector<std::string_view> texts;
    for (const DefEntry* e : entries) texts.push_back(e->canonical);
    const std::optional<TemplateNode> rebuilt = rebuild_template(p, texts, with_holes);
    if (!rebuilt) {
      line["status"] = "cut-signature";
      std::cout << line.dump() << "\n";
      continue;
    }
    const TemplateNode& tmpl = *rebuilt;
    if (helpers) {
      const TemplateNode helper = holes_as_paths(tmpl);
      std::set<std::string> abbrev;
      abbreviations(helper, abbrev);
      for (size_t e = 0; e < entries.size(); ++e) {
        const std::optional<Fit> f = fit(tmpl, whole, *entries[e]);
        if (!f) continue;
        nlohmann::json out = line;
        out["filled"] = render(whole ? helper : helper.children[0], whole);
        if (f->window) out["window"] = {f->window->start, tmpl.children[0].children.size()};
        out["status"] = "filled";
        out["abbrev"] = abbrev;
        out["member"] = {members[e].first, members[e].second};
        out["member_text"] = entries[e]->text;
        std::cout << out.dump() << "\n";
      }
      continue;
    }
    const std::string text = pat::render_template_text(pat::rust_dialect(), tmpl);
    line["same_text"] = text == p["template"];
    line["holes"] = count_holes(tmpl);
    // A helper text the budget cut short differs from the whole rendering.
    std::string whole_text;
    if (whole) {
      whole_text = render_whole(tmpl);
    } else if (!tmpl.children.empty() && tmpl.children[0].is_list()) {
      whole_text = render_stmts(tmpl.children[0].children);
    }
    line["cut"] = whole_text != text;
    bool found = false;
    for (size_t e = 0; e < entries.size() && !found; ++e) {
      const std::optional<Fit> f = fit(tmpl, whole, *entries[e]);
      if (!f) continue;
      std::set<std::string> abbrev;
      abbreviations(f->filled, abbrev);
      line["filled"] = render(f->filled, whole);
      if (f->window) line["window"] = {f->window->start, tmpl.children[0].children.size()};
      line["abbrev"] = abbrev;
      line["member"] = {members[e].first, members[e].second};
      line["member_text"] = entries[e]->text;
      found = true;
    }
    line["status"] = found ? "filled" : "unmatched";
    std::cout << line.dump() << "\n";
  }
  return 0;
}
