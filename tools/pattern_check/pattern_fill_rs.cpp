// For every Rust pattern finding of a JSON report: the template rebuilt from the members'
// canonical texts (whole-function families: anti-unification of the members in order;
// sub-blocks: the signature read back), the holes filled from one member, and the result
// rendered with the Rust renderer and no budget. One JSON object per line, with the member's
// own source text beside it for check_rs.py to compare.
//
//   pattern_fill_rs DEFS_JSON REPORT_JSON ROOT
//   pattern_fill_rs --all DEFS_JSON
//
// With --all, every Rust function of DEFS_JSON is rendered whole from its own canonical text, in
// the same line format: the renderer over a whole corpus rather than over the findings.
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

#include "passes/pattern/accept.h"
#include "passes/pattern/anti_unify.h"
#include "passes/pattern/dialect.h"
#include "passes/pattern/template_tree.h"
#include "report/snapshot_reader.h"

namespace pat = quorvel::passes::pattern;
using pat::TemplateNode;

namespace {

TemplateNode read_tree(const std::string& text) {
  pat::CanonReader r(text);
  return r.read_node();
}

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

size_t count_holes(const TemplateNode& v) {
  if (v.is_hole()) return 1;
  size_t n = 0;
  for (const TemplateNode& c : v.children) n += count_holes(c);
  return n;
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

bool match(const TemplateNode& t, const TemplateNode& m, TemplateNode& filled);

// A list item hole stands for any run of the member's items or for one item: one is tried first.
bool match_items(const std::vector<TemplateNode>& t, size_t i, const std::vector<TemplateNode>& m,
                 size_t j, std::vector<TemplateNode>& out, int& budget) {
  if (--budget < 0) return false;
  if (i == t.size()) return j == m.size();
  if (t[i].is_hole()) {
    std::vector<size_t> spans{1, 0};
    for (size_t k = 2; j + k <= m.size(); ++k) spans.push_back(k);
    for (size_t k : spans) {
      if (j + k > m.size()) continue;
      const size_t mark = out.size();
      for (size_t x = 0; x < k; ++x) out.push_back(m[j + x]);
      if (match_items(t, i + 1, m, j + k, out, budget)) return true;
      out.resize(mark);
    }
    return false;
  }
  if (j == m.size()) return false;
  TemplateNode f;
  if (!match(t[i], m[j], f)) return false;
  out.push_back(std::move(f));
  if (match_items(t, i + 1, m, j + 1, out, budget)) return true;
  out.pop_back();
  return false;
}

bool match(const TemplateNode& t, const TemplateNode& m, TemplateNode& filled) {
  if (t.is_hole()) {
    filled = m;
    return true;
  }
  if (t.kind != m.kind) {
    // A signature writes a node without children as its bare name.
    if (t.is_leaf() && m.is_node() && m.children.empty() && t.text == m.text) {
      filled = m;
      return true;
    }
    return false;
  }
  if (t.is_leaf()) {
    filled = m;
    return t.text == m.text;
  }
  if (t.is_list()) {
    std::vector<TemplateNode> out;
    int budget = 100000;
    if (!match_items(t.children, 0, m.children, 0, out, budget)) return false;
    filled = TemplateNode::list(std::move(out));
    return true;
  }
  if (!pat::equal_heads(t.text, m.text)) return false;
  // Children are in their places in a Rust text; a node with a variable number of children
  // (arguments, fields, arms) pairs them as a list does.
  std::vector<TemplateNode> out;
  int budget = 100000;
  if (!match_items(t.children, 0, m.children, 0, out, budget)) return false;
  filled = TemplateNode::node(m.text, std::move(out));
  return true;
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

}  // namespace

int render_all(const char* defs_path) {
  std::FILE* f = std::fopen(defs_path, "rb");
  if (f == nullptr) {
    std::perror(defs_path);
    return 2;
  }
  quorvel::report::SnapshotInput in(f);
  auto read = quorvel::report::read_def_snaps(in);
  std::fclose(f);
  if (auto* err = std::get_if<quorvel::report::SnapshotReadError>(&read)) {
    std::fprintf(stderr, "defs: %s\n", err->text().c_str());
    return 2;
  }
  size_t index = 0;
  for (auto& d : std::get<std::vector<quorvel::report::DefSnap>>(read)) {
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
  if (argc != 4) {
    std::fprintf(stderr, "usage: pattern_fill_rs DEFS_JSON REPORT_JSON ROOT\n");
    return 2;
  }
  const std::string root = std::string(argv[3]) + "/";
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  quorvel::report::SnapshotInput in(f);
  auto read = quorvel::report::read_def_snaps(in);
  std::fclose(f);
  if (auto* err = std::get_if<quorvel::report::SnapshotReadError>(&read)) {
    std::fprintf(stderr, "defs: %s\n", err->text().c_str());
    return 2;
  }
  // (file, 1-based line) -> the function-like definitions there.
  std::map<std::pair<std::string, uint64_t>, std::vector<DefEntry>> defs;
  for (auto& d : std::get<std::vector<quorvel::report::DefSnap>>(read)) {
    if (d.lang != "rs" || !d.analysis) continue;
    defs[{d.file, d.line + 1}].push_back({d.analysis->xname_canonical, d.text_orig});
  }
  std::ifstream report_file(argv[2]);
  const nlohmann::json report = nlohmann::json::parse(report_file);
  size_t index = 0;
  for (const auto& g : report["groups"]) {
    if (g.value("pass", "") != "pattern" || !g.contains("pattern")) continue;
    const auto& p = g["pattern"];
    nlohmann::json line;
    line["index"] = index++;
    line["name"] = g["name"];
    line["granularity"] = p["granularity"];
    line["template"] = p["template"];
    std::vector<std::pair<std::string, uint64_t>> members;
    for (const auto& m : g["members"]) {
      members.emplace_back(root + m["file"].get<std::string>(), m["line"].get<uint64_t>());
    }
    std::vector<const DefEntry*> entries;
    for (const auto& key : members) {
      auto it = defs.find(key);
      if (it == defs.end() || it->second.empty()) break;
      entries.push_back(&it->second.front());
    }
    if (entries.size() != members.size() || entries.empty()) {
      line["status"] = "no-defs";
      std::cout << line.dump() << "\n";
      continue;
    }
    const bool whole = p["granularity"] == "whole-fn";
    TemplateNode tmpl;
    if (whole) {
      for (size_t i = 0; i < entries.size(); ++i) {
        TemplateNode tree = read_tree(entries[i]->canonical);
        tmpl = i == 0 ? std::move(tree) : pat::anti_unify(tmpl, tree);
      }
    } else {
      const std::string sig = p["signature"];
      if (sig.find("\xE2\x80\xA6") != std::string::npos) {
        line["status"] = "cut-signature";
        std::cout << line.dump() << "\n";
        continue;
      }
      tmpl = with_holes(read_tree(sig));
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
      const TemplateNode member = read_tree(entries[e]->canonical);
      std::set<std::string> abbrev;
      if (whole) {
        TemplateNode filled;
        if (!match(tmpl, member, filled)) continue;
        abbreviations(filled, abbrev);
        line["filled"] = render_whole(filled);
        found = true;
      } else {
        if (tmpl.children.empty() || !tmpl.children[0].is_list()) break;
        const std::vector<TemplateNode> body =
            pat::rust_dialect().function_body(entries[e]->canonical);
        const std::vector<TemplateNode>& stmts = tmpl.children[0].children;
        for (size_t s = 0; s + stmts.size() <= body.size() && !found; ++s) {
          const TemplateNode window = TemplateNode::list(
              std::vector<TemplateNode>(body.begin() + s, body.begin() + s + stmts.size()));
          TemplateNode filled;
          if (!match(tmpl.children[0], window, filled)) continue;
          abbreviations(filled, abbrev);
          line["filled"] = render_stmts(filled.children);
          line["window"] = {s, stmts.size()};
          found = true;
        }
      }
      if (found) {
        line["abbrev"] = abbrev;
        line["member"] = {members[e].first, members[e].second};
        line["member_text"] = entries[e]->text;
      }
    }
    line["status"] = found ? "filled" : "unmatched";
    std::cout << line.dump() << "\n";
  }
  return 0;
}
