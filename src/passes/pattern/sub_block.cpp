#include "passes/pattern/sub_block.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "passes/pattern/accept.h"
#include "passes/pattern/anti_unify.h"

namespace quorvel::passes::pattern {
namespace {

constexpr size_t kMinPiece = 64;
constexpr size_t kMinWindow = 2;
constexpr size_t kMaxWindow = 6;

struct WindowHash {
  size_t operator()(const StatementWindow& w) const {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t id : w) h = (h ^ id) * 1099511628211ull;
    return size_t(h);
  }
};

using WindowMap = std::unordered_map<StatementWindow, std::vector<WindowOccurrence>, WindowHash>;

void write_shape(const TemplateNode& v, std::string& out) {
  switch (v.kind) {
    case TemplateNode::Kind::Leaf:
    case TemplateNode::Kind::Hole:
      out += '?';
      return;
    case TemplateNode::Kind::List:
      out += '[';
      break;
    case TemplateNode::Kind::Node:
      out += strip_async(v.text);
      if (v.children.empty()) return;
      out += '(';
      break;
  }
  for (size_t i = 0; i < v.children.size(); ++i) {
    if (i > 0) out += ',';
    write_shape(v.children[i], out);
  }
  out += v.is_list() ? ']' : ')';
}

std::string joined_shapes(const StatementWindow& w, const std::vector<std::string>& shapes) {
  std::string out;
  for (size_t i = 0; i < w.size(); ++i) {
    if (i > 0) out += '|';
    out += shapes[w[i]];
  }
  return out;
}

}  // namespace

std::string statement_shape(const TemplateNode& v) {
  std::string out;
  write_shape(v, out);
  return out;
}

uint64_t distinct_function_count(std::span<const WindowOccurrence> occurrences) {
  // Occurrences come grouped by function, but a set keeps this right for any order.
  std::set<uint64_t> functions;
  for (const WindowOccurrence& o : occurrences) functions.insert(o.function);
  return functions.size();
}

std::vector<WindowOccurrence> unclaimed_occurrences(std::span<const WindowOccurrence> occurrences,
                                                    const ClaimedSet& claimed) {
  std::vector<WindowOccurrence> out;
  for (const WindowOccurrence& o : occurrences) {
    bool free = true;
    for (uint64_t s = o.start; s < o.end && free; ++s) free = !claimed.contains({o.function, s});
    if (free) out.push_back(o);
  }
  return out;
}

std::vector<PatternCandidate> mine_sub_blocks(const PatternDialect& dialect,
                                              std::span<const std::string> texts,
                                              uint64_t pattern_support,
                                              const PatternConfig& config) {
  const size_t n = texts.size();
  std::vector<std::vector<TemplateNode>> bodies(n);
  std::vector<std::vector<std::string>> shape_texts(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kMinPiece),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i) {
                        bodies[i] = dialect.function_body(texts[i]);
                        for (const TemplateNode& s : bodies[i]) {
                          shape_texts[i].push_back(statement_shape(s));
                        }
                      }
                    });

  std::vector<std::string> shapes;  // shape id -> text
  std::unordered_map<std::string, uint32_t> shape_ids;
  std::vector<std::vector<uint32_t>> ids(n);
  for (size_t f = 0; f < n; ++f) {
    for (std::string& s : shape_texts[f]) {
      auto [it, fresh] = shape_ids.try_emplace(s, uint32_t(shapes.size()));
      if (fresh) shapes.push_back(s);
      ids[f].push_back(it->second);
    }
  }
  shape_texts.clear();

  WindowMap windows;
  for (size_t f = 0; f < n; ++f) {
    const size_t len = ids[f].size();
    for (size_t t = kMinWindow; t <= std::min(len, kMaxWindow); ++t) {
      for (size_t s = 0; s + t <= len; ++s) {
        StatementWindow key(ids[f].begin() + s, ids[f].begin() + s + t);
        windows[std::move(key)].push_back({f, s, s + t});
      }
    }
  }

  struct Ranked {
    const StatementWindow* window;
    const std::vector<WindowOccurrence>* occurrences;
    uint64_t functions;
    std::string joined;  // built lazily, only for ties on length and count
  };
  std::vector<Ranked> kept;
  for (const auto& [w, occ] : windows) {
    const uint64_t count = distinct_function_count(occ);
    if (count >= pattern_support) kept.push_back({&w, &occ, count, {}});
  }
  // Ties on length and count are broken by the joined shape texts, which differ for different
  // windows, so the order never depends on the map's iteration order.
  for (Ranked& r : kept) r.joined = joined_shapes(*r.window, shapes);
  std::sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
    if (a.window->size() != b.window->size()) return a.window->size() > b.window->size();
    if (a.functions != b.functions) return a.functions > b.functions;
    return a.joined < b.joined;
  });

  std::vector<PatternCandidate> out;
  ClaimedSet claimed;
  for (const Ranked& r : kept) {
    const std::vector<WindowOccurrence> free = unclaimed_occurrences(*r.occurrences, claimed);
    const uint64_t support = distinct_function_count(free);
    if (support < pattern_support || support == 0) continue;
    TemplateNode tmpl;
    bool first = true;
    for (const WindowOccurrence& o : free) {
      for (uint64_t s = o.start; s < o.end; ++s) claimed.insert({o.function, s});
      const auto& body = bodies[o.function];
      TemplateNode run = TemplateNode::list(
          clone_nodes(std::span<const TemplateNode>(body).subspan(o.start, o.end - o.start)));
      tmpl = first ? std::move(run) : anti_unify(tmpl, run);
      first = false;
    }
    std::vector<TemplateNode> wrapped;
    wrapped.push_back(std::move(tmpl));
    const TemplateNode wrapper = TemplateNode::node(std::string(STMTS_WRAPPER), std::move(wrapped));
    std::optional<AcceptedTemplate> accepted = accept_template(dialect, wrapper, config);
    if (!accepted) continue;
    PatternCandidate c;
    for (const WindowOccurrence& o : free) c.members.push_back(o.function);
    std::sort(c.members.begin(), c.members.end());
    c.members.erase(std::unique(c.members.begin(), c.members.end()), c.members.end());
    c.signature = std::move(accepted->signature);
    c.template_ = std::move(accepted->helper_text);
    c.granularity = GRANULARITY_SUB_BLOCK;
    c.similarity = 1.0;
    c.support = support;
    c.params = accepted->params;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace quorvel::passes::pattern
