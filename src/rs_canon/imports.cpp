/*
 * Builds a name-to-path map from a file's top-level `use` trees, and for a function body, the
 * import paths of the names it mentions. collect_rs_use_entries walks each use tree depth-first
 * with one shared segment stack. compute_rs_reach_set gathers first path segments with ReachWalk,
 * which follows expression chains in a loop, and looks each distinct segment up in the map.
 */
#include "rs_canon/imports.h"

#include <algorithm>

#include "core/stack_room.h"
#include "rs_canon/chain_walk.h"

namespace rs_canon {

using namespace ast;
using quorvel::core::SharedStr;

namespace {

// `{a, b, c}` gives `a.b.c`. An empty list gives an empty string.
SharedStr join_rs_path_dotted(const std::vector<std::string_view>& segments) {
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.push_back('.');
    out.append(segments[i]);
  }
  return quorvel::core::make_shared_str(std::move(out));
}

void walk_rs_use_tree(const UseTree& tree, std::vector<std::string_view>& stack,
                      std::vector<RustUseEntry>& entries) {
  if (quorvel::core::stack_room_low()) {
    return quorvel::core::run_on_fresh_stack([&] { walk_rs_use_tree(tree, stack, entries); });
  }
  // Every case ends by restoring the stack to its entry size, so sibling trees in a group all
  // start from the same parent path.
  size_t base = stack.size();
  switch (tree.kind) {
    case UseTreeKind::Simple: {
      const auto& segs = tree.prefix.segments;
      if (segs.empty()) break;
      // `self` in a group names the group's parent module, as Rust resolves it.
      bool parent_self = segs.size() == 1 && segs[0].ident.name == "self" && !stack.empty();
      if (!parent_self) {
        for (const PathSegment& s : segs) stack.push_back(s.ident.name);
      }
      // Without a rename, the binding is the last segment now on the stack.
      std::string_view name = tree.rename.empty() ? stack.back() : tree.rename.name;
      entries.push_back(RustUseEntry{std::string(name), join_rs_path_dotted(stack)});
      break;
    }
    case UseTreeKind::Nested:
      for (const PathSegment& s : tree.prefix.segments) stack.push_back(s.ident.name);
      for (const UseTree* t : tree.nested) walk_rs_use_tree(*t, stack, entries);
      break;
    // Glob imports bind no names.
    case UseTreeKind::Glob:
      break;
  }
  stack.resize(base);
}

// First segments in visit order, repeats kept: a body names few distinct heads, and a sorted
// vector costs less than a hash set for that.
struct ReachWalk : Visitor {
  std::vector<std::string_view> names;
  // Records only the first segment, so `io::stdin` contributes `io`, then keeps walking the path's
  // own parts.
  void visit_path(const Path& path) override {
    if (!path.segments.empty()) names.push_back(path.segments.front().ident.name);
    walk_path(path);
  }
  void visit_expr(const Expr& e) override {
    // Non-chain expressions use the ordinary walk. Chains go through the loop, and the walk visits
    // every link's parts as well.
    if (rs_chain_child(e) == nullptr) {
      walk_expr(e);
    } else {
      visit_rs_chain(*this, e, [](const Expr&) {});
    }
  }
};

}  // namespace

std::vector<RustUseEntry> collect_rs_use_entries(const Crate& crate) {
  std::vector<RustUseEntry> entries;
  std::vector<std::string_view> stack;
  for (const Item* item : crate.items) {
    if (item->kind != ItemKind::Use) continue;
    walk_rs_use_tree(*item->as<ItemUse>().tree, stack, entries);
  }
  return entries;
}

ImportMap build_rs_import_map(const std::vector<RustUseEntry>& entries) {
  ImportMap map;
  // insert_or_assign makes the later of two uses of the same name win.
  for (const RustUseEntry& e : entries) map.insert_or_assign(e.name, e.path);
  return map;
}

std::vector<SharedStr> compute_rs_reach_set(const Block& body, const ImportMap& map) {
  std::vector<SharedStr> reach;
  // With no imports nothing could match, so the body is not walked.
  if (map.empty()) return reach;
  ReachWalk walk;
  for (const Stmt& s : body.stmts) walk.visit_stmt(s);
  // Sorting and deduplicating the heads first means each distinct head costs one map lookup,
  // however often it appears.
  std::sort(walk.names.begin(), walk.names.end());
  walk.names.erase(std::unique(walk.names.begin(), walk.names.end()), walk.names.end());
  for (std::string_view name : walk.names) {
    auto it = map.find(std::string(name));
    if (it != map.end()) reach.push_back(it->second);
  }
  // Two names can map to one path. Sorting by string content and removing equal neighbours gives
  // each path once, in order.
  std::sort(reach.begin(), reach.end(),
            [](const SharedStr& a, const SharedStr& b) { return *a < *b; });
  reach.erase(std::unique(reach.begin(), reach.end(),
                          [](const SharedStr& a, const SharedStr& b) { return *a == *b; }),
              reach.end());
  return reach;
}

}  // namespace rs_canon
