/*
 * Gathers the names that a Python module's import statements bind, turns them into a lookup from
 * bound name to dotted module path, and uses that lookup to compute, for one statement, the sorted
 * set of modules whose imported names it uses. collect_py_import_bindings walks the module body
 * once. Its result must go through build_py_import_map before compute_py_reach_set can read it.
 * The reach set holds copies of the map's shared strings.
 */
#include "py_canon/imports.h"

#include <algorithm>

#include "py_canon/walk.h"

namespace py_canon {

void scan_py_import_bindings(const Seq<Stmt*>& stmts, std::vector<PyImportBinding>& bindings) {
  for (const Stmt* s : stmts) {
    switch (s->kind) {
      case StmtKind::Import:
        for (const alias* a : s->as<Import>().names) {
          if (!a->asname.empty()) {
            bindings.push_back({std::string(a->asname), std::string(a->name)});
          } else {
            // A plain `import a.b.c` binds only `a`, so the name and the path are both the first
            // piece: "a.b.c" gives {"a", "a"}.
            std::string first(a->name.substr(0, a->name.find('.')));
            bindings.push_back({first, first});
          }
        }
        break;
      case StmtKind::ImportFrom: {
        const auto& f = s->as<ImportFrom>();
        // The level is the count of relative dots. With level 2, `from ..pkg import x as y` gives
        // prefix "..pkg" and binding {"y", "..pkg.x"}. `from . import x` gives ".x", because the
        // prefix already ends with a dot.
        std::string prefix(static_cast<size_t>(f.level), '.');
        prefix += f.module;
        for (const alias* a : f.names) {
          // A star import names nothing that can be bound here, so it is skipped.
          if (a->name == "*") continue;
          std::string name(a->asname.empty() ? a->name : a->asname);
          std::string path = prefix;
          if (!path.empty() && path.back() != '.') path += '.';
          path += a->name;
          bindings.push_back({std::move(name), std::move(path)});
        }
        break;
      }
      case StmtKind::FunctionDef:
        scan_py_import_bindings(s->as<FunctionDef>().body, bindings);
        break;
      case StmtKind::ClassDef:
        scan_py_import_bindings(s->as<ClassDef>().body, bindings);
        break;
      case StmtKind::With:
        scan_py_import_bindings(s->as<With>().body, bindings);
        break;
      case StmtKind::For:
        scan_py_import_bindings(s->as<For>().body, bindings);
        break;
      case StmtKind::While:
        scan_py_import_bindings(s->as<While>().body, bindings);
        break;
      case StmtKind::If:
        scan_py_import_bindings(s->as<If>().body, bindings);
        break;
      case StmtKind::Try:
        scan_py_import_bindings(s->as<Try>().body, bindings);
        break;
      default:
        break;
    }
  }
}

std::vector<PyImportBinding> collect_py_import_bindings(const Module& module) {
  std::vector<PyImportBinding> bindings;
  scan_py_import_bindings(module.body, bindings);
  return bindings;
}

std::string join_py_module_path(std::string_view path) {
  std::string out;
  size_t pos = 0;
  // The `<=` lets the piece after the last dot be taken. Tracing "..pkg.x": the pieces are "", "",
  // "pkg", "x", and the result is "pkg.x". An empty path loops once and gives "".
  while (pos <= path.size()) {
    size_t dot = path.find('.', pos);
    if (dot == std::string_view::npos) dot = path.size();
    if (dot > pos) {
      if (!out.empty()) out += '.';
      out.append(path.substr(pos, dot - pos));
    }
    pos = dot + 1;
  }
  return out;
}

ImportMap build_py_import_map(const std::vector<PyImportBinding>& bindings) {
  ImportMap map;
  for (const auto& b : bindings) {
    // This is an assignment, not an insert, so a later binding of the same name wins.
    map[b.name] = quorvel::core::make_shared_str(join_py_module_path(b.module_path));
  }
  return map;
}

std::vector<quorvel::core::SharedStr> compute_py_reach_set(const Stmt& stmt, const ImportMap& map) {
  // With no imports no name can match, so the walk is skipped.
  if (map.empty()) return {};
  // Each use of an imported name adds its module; the sort and the byte-wise de-duplication
  // below make the result the set of modules, whatever the order of the uses.
  std::vector<const quorvel::core::SharedStr*> used;
  walk_stmt_exprs(stmt, [&](const Expr& e) {
    if (e.kind != ExprKind::Name) return;
    auto it = map.find(e.as<Name>().id);
    // These pointers point into map entries. The map is const here, so they stay valid until they
    // are copied below.
    if (it != map.end()) used.push_back(&it->second);
  });
  std::sort(used.begin(), used.end(), [](const auto* a, const auto* b) { return **a < **b; });
  used.erase(std::unique(used.begin(), used.end(),
                         [](const auto* a, const auto* b) { return **a == **b; }),
             used.end());
  std::vector<quorvel::core::SharedStr> reach;
  reach.reserve(used.size());
  for (const auto* path : used) reach.push_back(*path);
  return reach;
}

}  // namespace py_canon
