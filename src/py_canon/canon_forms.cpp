/*
 * Produces the canonical forms of Python definitions by running the dump and the unparser over
 * parsed statements. A function gets two dumps: a plain one with a fresh context, and a normalised
 * one whose context carries a rename set. That set holds the function's parameters and the names
 * bound inside it. The normalised dump's placeholder numbering then seeds the unparser, so the
 * statement stream and the normalised text number names alike. Further helpers parse raw text and
 * dump its first statement, strip a leading self or cls parameter from method text, and gather the
 * names a module binds at top level.
 */
#include "py_canon/canon_forms.h"

#include <algorithm>

#include "core/text.h"
#include "py_canon/dump.h"
#include "py_canon/parser.h"
#include "py_canon/scope.h"
#include "py_canon/unparse.h"

namespace py_canon {

namespace {

// For a FunctionDef the set holds its parameter names plus every name bound in the statement; any
// other statement contributes only its bound names.
ScopeSet function_rename_set(const Stmt& stmt) {
  ScopeSet rename;
  if (stmt.kind == StmtKind::FunctionDef) bind_py_parameter_names(rename, *stmt.as<FunctionDef>().args);
  collect_py_bound_names(rename, &stmt);
  return rename;
}

// The bytes skipped around a cut parameter are tab, newline, form feed, carriage return and space.
bool is_cut_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

// Only a FunctionDef yields a bundle; any other statement gives nullopt.
std::optional<CanonBundle> analyze_py_function(const Stmt& stmt, std::string_view source) {
  if (stmt.kind != StmtKind::FunctionDef) return std::nullopt;
  CanonBundle bundle;
  {
    CanonContext plain = make_canon_context(source);
    bundle.plain_text = dump_py_stmt(plain, stmt);
  }
  // The plain dump used no rename set, so its placeholder numbering is discarded. The numbering
  // that counts starts with the normalised dump below.
  ScopeSet rename = function_rename_set(stmt);
  CanonContext normalized = make_canon_context(source, &rename);
  bundle.normalized_text = dump_py_stmt(normalized, stmt);
  // The size counts nodes of the normalised dump only, not the plain one.
  bundle.size = normalized.node_count;
  // The unparser starts from the placeholders the normalised dump assigned, so a name keeps one
  // number in both texts.
  for (auto& [depth, text] : unparse_py_stream(stmt, source, rename, normalized.placeholders)) {
    bundle.type3_lines.push_back(text);
    // Depth is clamped to fit 16 bits: a depth of 70000 is stored as 65535.
    bundle.stmt_stream.push_back(
        {std::move(text), static_cast<uint16_t>(std::min<uint64_t>(depth, 65535))});
  }
  return bundle;
}

std::string canonicalize_py_class(const Stmt& stmt, std::string_view source) {
  CanonContext plain = make_canon_context(source);
  return dump_py_stmt(plain, stmt);
}

// Works on byte offsets into the whole file; the returned text covers [text_start, stmt_end) with
// the parameter removed.
std::string cut_py_self_param(const FunctionDef& method, std::string_view file_text,
                              size_t text_start, size_t stmt_end) {
  std::string_view text = file_text.substr(text_start, stmt_end - text_start);
  const arguments& a = *method.args;
  // When the only positional parameter is a single positional-only one, the text is returned
  // unchanged.
  if (a.posonlyargs.size() == 1 && a.args.empty()) return std::string(text);
  // The first positional parameter is taken from the positional-only list when it has any, else
  // from the regular list.
  const arg* first = !a.posonlyargs.empty() ? a.posonlyargs.front()
                     : !a.args.empty()      ? a.args.front()
                                            : nullptr;
  // Only a parameter spelled exactly self or cls is cut.
  if (first == nullptr || (first->arg != "self" && first->arg != "cls")) return std::string(text);

  // The parameter's extent includes its default, which lives outside the arg node.
  // Defaults belong to the last positional parameters; the first has one only when all do.
  size_t param_end = first->end;
  size_t positional = a.posonlyargs.size() + a.args.size();
  // Defaults align with the last positional parameters, so the first has one only when the counts
  // match. For def m(self=1, x=2), positional is 2 and defaults is 2, so the cut extends to the
  // end of self's default.
  if (!a.defaults.empty() && a.defaults.size() == positional) {
    param_end = std::max<size_t>(param_end, a.defaults.front()->end);
  }
  size_t cut_start = first->start;
  // A comma after the parameter is cut together with the whitespace around it, so "(self, x)"
  // becomes "(x)". Without a comma the cut stops at the parameter's end, so "(self)" becomes "()".
  size_t pos = param_end;
  while (pos < file_text.size() && is_cut_space(file_text[pos])) ++pos;
  size_t cut_end = param_end;
  if (pos < file_text.size() && file_text[pos] == ',') {
    ++pos;
    while (pos < file_text.size() && is_cut_space(file_text[pos])) ++pos;
    cut_end = pos;
  }
  // A cut that would reach outside the requested slice leaves the text unchanged.
  if (cut_start < text_start || cut_end > stmt_end) return std::string(text);
  std::string out(file_text.substr(text_start, cut_start - text_start));
  out.append(file_text.substr(cut_end, stmt_end - cut_end));
  return out;
}

// Returns nullopt on a failed parse, an empty module, or a first statement that is not a function.
// Offsets index tree->source, the text the parser kept.
std::optional<CanonBundle> analyze_py_method_text(std::string_view input) {
  std::unique_ptr<Tree> tree = parse_module(input);
  if (!tree || tree->module.body.empty()) return std::nullopt;
  return analyze_py_function(*tree->module.body.front(), tree->source);
}

// On a failed parse or an empty module the input comes back as given.
std::string canonicalize_py_text(std::string_view text) {
  std::unique_ptr<Tree> tree = parse_module(text);
  if (!tree || tree->module.body.empty()) return std::string(text);
  CanonContext plain = make_canon_context(tree->source);
  return dump_py_stmt(plain, *tree->module.body.front());
}

std::vector<std::pair<uint64_t, std::string>> unparse_py_stream(
    const Stmt& stmt, std::string_view source, const ScopeSet& rename_set,
    const PlaceholderMap& placeholders) {
  PyUnparser printer;
  printer.source = source;
  printer.placeholders = placeholders;
  printer.rename_set = &rename_set;
  unparse_py_stmt(printer, stmt);
  std::vector<std::pair<uint64_t, std::string>> items;
  std::string_view out = printer.output;
  size_t pos = 0;
  // Splits the rendering at each '\n'. The last line may lack a newline.
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    size_t end = nl == std::string_view::npos ? out.size() : nl;
    std::string_view line = out.substr(pos, end - pos);
    // A '\r' is stripped only from a line that ended in '\n'.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    std::string_view trimmed = quorvel::core::trim_white_space(line);
    // Blank or whitespace-only lines are dropped.
    if (trimmed.empty()) continue;
    // Depth is the leading whitespace in bytes divided by 4: eight spaces give 2 and six give 1.
    uint64_t depth = quorvel::core::leading_white_space_bytes(line) / 4;
    items.emplace_back(depth, std::string(trimmed));
  }
  return items;
}

std::string render_py_scope_text(const Stmt& stmt, std::string_view source,
                                 const ScopeSet& module_names) {
  // Same rename set as the normalised dump, but module_names also makes module-level names
  // placeholders and alone decides members and keyword names.
  ScopeSet rename = function_rename_set(stmt);
  CanonContext ctx = make_canon_context(source, &rename, &module_names);
  return dump_py_stmt(ctx, stmt);
}

// Collects names of top-level functions and classes, the targets of top-level and class-body
// assignments, and names bound by imports. Methods inside a class and any other statement kind add
// nothing.
ScopeSet collect_py_module_names(const Seq<Stmt*>& module_body) {
  ScopeSet names;
  for (const Stmt* s : module_body) {
    switch (s->kind) {
      case StmtKind::FunctionDef: names.emplace(s->as<FunctionDef>().name); break;
      case StmtKind::ClassDef: {
        const auto& c = s->as<ClassDef>();
        names.emplace(c.name);
        for (const Stmt* b : c.body) {
          if (b->kind == StmtKind::Assign) {
            for (const Expr* t : b->as<Assign>().targets) bind_py_target_names(names, t);
          } else if (b->kind == StmtKind::AnnAssign) {
            bind_py_target_names(names, b->as<AnnAssign>().target);
          }
        }
        break;
      }
      case StmtKind::Assign:
        for (const Expr* t : s->as<Assign>().targets) bind_py_target_names(names, t);
        break;
      case StmtKind::AnnAssign: bind_py_target_names(names, s->as<AnnAssign>().target); break;
      case StmtKind::Import:
      case StmtKind::ImportFrom: collect_py_bound_names(names, s); break;
      default: break;
    }
  }
  return names;
}

}  // namespace py_canon
