/*
 * Fills a pattern template's holes from one member's tree. match walks the template and the member
 * together and hands aligned child lists to match_items, which backtracks over how many member
 * items each hole takes. rebuild_template produces the template from the members' texts.
 * match_window slides match along a function body. The other functions read the definitions
 * snapshot and a finding's report fields for the fill tools.
 */
#include "fill_common.h"

#include <cstdio>
#include <utility>
#include <variant>

#include "passes/pattern/anti_unify.h"
#include "passes/pattern/dialect.h"

namespace quorvel::tools::pattern_fill {
namespace {

bool match_items(const std::vector<TemplateNode>& t, size_t i, const std::vector<TemplateNode>& m,
                 size_t j, std::vector<TemplateNode>& out, int& budget, Children children) {
  // Each call spends one step of the budget. Once the budget is negative every branch fails, so an
  // exhausted search reports no match instead of running on.
  if (--budget < 0) return false;
  if (i == t.size()) return j == m.size();
  if (t[i].is_hole()) {
    // A hole tries one item, then none, then two up to all the rest. For example, with 3 items
    // left the spans are 1, 0, 2, 3.
    std::vector<size_t> spans{1, 0};
    for (size_t k = 2; j + k <= m.size(); ++k) spans.push_back(k);
    for (size_t k : spans) {
      // The span of one is listed even when no item remains, so it is skipped here.
      if (j + k > m.size()) continue;
      const size_t mark = out.size();
      for (size_t x = 0; x < k; ++x) out.push_back(m[j + x]);
      if (match_items(t, i + 1, m, j + k, out, budget, children)) return true;
      // Drop the items this span pushed before the next span is tried.
      out.resize(mark);
    }
    return false;
  }
  if (j == m.size()) return false;
  TemplateNode f;
  if (!match(t[i], m[j], f, children)) return false;
  out.push_back(std::move(f));
  if (match_items(t, i + 1, m, j + 1, out, budget, children)) return true;
  out.pop_back();
  return false;
}

// Backtracking over holes is exponential on adversarial lists; a budget of steps bounds it.
constexpr int kMatchBudget = 100000;

}  // namespace

TemplateNode read_tree(std::string_view text) {
  passes::pattern::CanonReader r(text);
  return r.read_node();
}

size_t count_holes(const TemplateNode& v) {
  if (v.is_hole()) return 1;
  size_t n = 0;
  for (const TemplateNode& c : v.children) n += count_holes(c);
  return n;
}

bool match(const TemplateNode& t, const TemplateNode& m, TemplateNode& filled, Children children) {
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
  if (t.is_node() && !passes::pattern::equal_heads(t.text, m.text)) return false;
  // Positional pairing: a template child is matched against the member child at the same index,
  // and member children past the template's end are copied as they are. For example, a template
  // with 2 children against a member with 4 matches children 0 and 1 and keeps 2 and 3.
  if (t.is_node() && children == Children::InPlace) {
    if (t.children.size() > m.children.size()) return false;
    filled = TemplateNode::node(m.text, {});
    for (size_t i = 0; i < m.children.size(); ++i) {
      TemplateNode f;
      if (i < t.children.size()) {
        if (!match(t.children[i], m.children[i], f, children)) return false;
      } else {
        f = m.children[i];
      }
      filled.children.push_back(std::move(f));
    }
    return true;
  }
  std::vector<TemplateNode> out;
  // Each aligned list starts a fresh budget, including lists reached through a nested match inside
  // an item.
  int budget = kMatchBudget;
  if (!match_items(t.children, 0, m.children, 0, out, budget, children)) return false;
  // A list stays a list, and a node takes the member's head text with the aligned items.
  filled =
      t.is_list() ? TemplateNode::list(std::move(out)) : TemplateNode::node(m.text, std::move(out));
  return true;
}

std::optional<TemplateNode> rebuild_template(const nlohmann::json& pattern,
                                             const std::vector<std::string_view>& member_texts,
                                             TemplateNode (*with_holes)(TemplateNode)) {
  // The first member's tree seeds the template, and each later one is anti-unified into it in
  // order. With no members, a default node is returned.
  if (pattern["granularity"] == "whole-fn") {
    TemplateNode tmpl;
    for (size_t i = 0; i < member_texts.size(); ++i) {
      TemplateNode tree = read_tree(member_texts[i]);
      if (i == 0) {
        tmpl = std::move(tree);
      } else {
        passes::pattern::anti_unify_into(tmpl, tree);
      }
    }
    return tmpl;
  }
  const std::string sig = pattern["signature"];
  // A signature holding the ellipsis was cut short, so its holes cannot be read back.
  if (sig.find(passes::pattern::ELLIPSIS) != std::string::npos) return std::nullopt;
  return with_holes(read_tree(sig));
}

std::optional<Window> match_window(const TemplateNode& statements,
                                   const std::vector<TemplateNode>& body, Children children) {
  const size_t n = statements.children.size();
  // Every start where n statements fit is tried in order. For example, a body of 5 with n of 3
  // tries starts 0, 1 and 2, and a body shorter than n tries none.
  for (size_t s = 0; s + n <= body.size(); ++s) {
    const TemplateNode run =
        TemplateNode::list(std::vector<TemplateNode>(body.begin() + s, body.begin() + s + n));
    Window w;
    w.start = s;
    if (match(statements, run, w.filled, children)) return w;
  }
  return std::nullopt;
}

std::optional<std::vector<report::DefSnap>> read_defs(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::perror(path);
    return std::nullopt;
  }
  report::SnapshotInput in(f);
  auto read = report::read_def_snaps(in);
  // The file is closed before the result is inspected, so it is closed on the error path too.
  std::fclose(f);
  if (auto* err = std::get_if<report::SnapshotReadError>(&read)) {
    std::fprintf(stderr, "defs: %s\n", err->text().c_str());
    return std::nullopt;
  }
  return std::move(std::get<std::vector<report::DefSnap>>(read));
}

nlohmann::json finding_line(const nlohmann::json& group, size_t index) {
  const auto& p = group["pattern"];
  nlohmann::json line;
  line["index"] = index;
  line["name"] = group["name"];
  line["granularity"] = p["granularity"];
  line["template"] = p["template"];
  return line;
}

std::vector<Place> finding_members(const nlohmann::json& group, const std::string& root) {
  std::vector<Place> members;
  for (const auto& m : group["members"]) {
    // These keys must equal the snapshot's places exactly for entries_at to find the definitions.
    members.emplace_back(root + m["file"].get<std::string>(), m["line"].get<uint64_t>());
  }
  return members;
}

}  // namespace quorvel::tools::pattern_fill
