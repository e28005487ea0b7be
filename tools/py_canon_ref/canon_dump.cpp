// Prints, for every top-level definition of each Python file given, the
// canonical texts our printers make: the plain dump, the name-normalised dump
// with its node count and the unparse, one JSON object per line, in the same
// shape as py_canon_ref.py prints them from CPython's own ast, so that the two
// can be compared definition by definition.
//
// Usage: canon_dump FILE...
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "py_canon/ast.h"
#include "py_canon/canon_context.h"
#include "py_canon/dump.h"
#include "py_canon/parser.h"
#include "py_canon/scope.h"
#include "py_canon/unparse.h"

namespace {

using namespace py_canon;
using nlohmann::json;

// Reads each named file, parses it as a Python module and writes JSON lines to stdout. Each
// top-level class gets a record, as does each non-stub method inside it (nested classes are
// searched too) and each non-stub top-level function. A function record holds a plain dump, a dump
// with bound names normalised through a ScopeSet, that dump's node count, and an unparse using the
// same renaming. A method's text is first cut out of the file, has a leading self or cls parameter
// removed and is parsed again on its own. A file that fails to parse yields one error record
// instead, and a class's method records are printed before its own record.
bool is_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// A body is a stub when every statement is pass, a string or Ellipsis expression, a return of
// nothing, a name or a constant, or a raise of NotImplementedError; an empty body also passes
// because the loop never returns false.
bool is_stub_body(const Seq<Stmt*>& body) {
  for (const Stmt* s : body) {
    switch (s->kind) {
      case StmtKind::Pass:
        continue;
      case StmtKind::Expr: {
        const Expr* v = s->as<ExprStmt>().value;
        if (v->kind == ExprKind::Constant) {
          ConstKind k = v->as<Constant>().value_kind;
          if (k == ConstKind::Str || k == ConstKind::Ellipsis) continue;
        }
        return false;
      }
      case StmtKind::Return: {
        const Expr* v = s->as<Return>().value;
        if (!v || v->kind == ExprKind::Name || v->kind == ExprKind::Constant) continue;
        return false;
      }
      case StmtKind::Raise: {
        const Expr* e = s->as<Raise>().exc;
        // `raise NotImplementedError("msg")` is reduced to its callee so that it matches like the
        // bare form.
        if (e && e->kind == ExprKind::Call) e = e->as<Call>().func;
        if (is_py_name_with_id(e, "NotImplementedError")) continue;
        return false;
      }
      default:
        return false;
    }
  }
  return true;
}

// The normalised dump binds parameter names before the names bound in the body, and the printer
// reuses norm.placeholders, so the unparse must run after that dump has filled them.
void analyze_function(const FunctionDef& f, std::string_view source, json& rec) {
  CanonContext plain = make_canon_context(source);
  rec["plain"] = dump_py_stmt(plain, f);
  ScopeSet scope;
  bind_py_parameter_names(scope, *f.args);
  collect_py_bound_names(scope, &f);
  CanonContext norm = make_canon_context(source, &scope);
  rec["norm"] = dump_py_stmt(norm, f);
  rec["size"] = norm.node_count;
  PyUnparser printer;
  printer.source = source;
  printer.placeholders = norm.placeholders;
  printer.rename_set = &scope;
  unparse_py_stmt(printer, f);
  rec["unparse"] = printer.output;
}

// Skips whitespace and # comments after the last decorator so the text starts at def; e.g. "@d\n#
// c\ndef f" goes from offset 2 past "\n" and the comment line to offset 7.
std::uint32_t text_start(std::string_view text, const Stmt& s, const Seq<Expr*>& decorators) {
  if (decorators.empty()) return s.start;
  std::uint32_t i = decorators.back()->end;
  while (i < text.size()) {
    if (is_space(text[i])) {
      ++i;
    } else if (text[i] == '#') {
      std::size_t nl = text.find('\n', i);
      i = nl == std::string_view::npos ? text.size() : nl + 1;
    } else {
      break;
    }
  }
  return i;
}

// Returns the slice from start to end, dropping a first parameter named self or cls together with
// its comma and following whitespace.
std::string cut_self(const FunctionDef& m, std::string_view text, std::uint32_t start,
                     std::uint32_t end) {
  const arguments& a = *m.args;
  std::string whole(text.substr(start, end - start));
  // A lone positional-only parameter is kept, since cutting it would leave "/" with nothing before
  // it.
  if (a.posonlyargs.size() == 1 && a.args.empty()) return whole;
  const arg* first =
      !a.posonlyargs.empty() ? a.posonlyargs[0] : (!a.args.empty() ? a.args[0] : nullptr);
  if (!first || (first->arg != "self" && first->arg != "cls")) return whole;
  std::uint32_t cut_start = first->start;
  std::uint32_t param_end = first->end;
  std::size_t positional = a.posonlyargs.size() + a.args.size();
  // When every positional parameter has a default, defaults[0] belongs to the first one, so
  // `self=None` is cut up to the end of its default.
  if (a.defaults.size() == positional) param_end = std::max(param_end, a.defaults[0]->end);
  std::uint32_t i = param_end;
  while (i < text.size() && is_space(text[i])) ++i;
  std::uint32_t cut_end = param_end;
  if (i < text.size() && text[i] == ',') {
    ++i;
    while (i < text.size() && is_space(text[i])) ++i;
    cut_end = i;
  }
  // If the cut would fall outside the slice, the text is returned unchanged.
  if (cut_start < start || cut_end > end) return whole;
  return std::string(text.substr(start, cut_start - start)) +
         std::string(text.substr(cut_end, end - cut_end));
}

void method_forms(const FunctionDef& m, std::string_view text, json& rec) {
  std::uint32_t start = text_start(text, m, m.decorator_list);
  std::string input = cut_self(m, text, start, m.end);
  // The cut text is parsed alone, so the offsets used below refer to tree->source and not to the
  // file's text.
  auto tree = parse_module(input);
  // Text that fails to parse, or parses to nothing, is stored raw as "plain".
  if (!tree || tree->module.body.empty()) {
    rec["plain"] = input;
    return;
  }
  const Stmt* first = tree->module.body[0];
  if (first->kind != StmtKind::FunctionDef) {
    CanonContext ctx = make_canon_context(tree->source);
    rec["plain"] = dump_py_stmt(ctx, *first);
    return;
  }
  analyze_function(first->as<FunctionDef>(), tree->source, rec);
}

// qual is the dotted path of enclosing classes, giving names such as "A.B.m".
void method_records(const ClassDef& c, std::string_view text, const std::string& qual,
                    const std::string& path) {
  std::string qname = qual.empty() ? std::string(c.name) : qual + "." + std::string(c.name);
  for (const Stmt* s : c.body) {
    if (s->kind == StmtKind::ClassDef) {
      method_records(s->as<ClassDef>(), text, qname, path);
      continue;
    }
    if (s->kind != StmtKind::FunctionDef) continue;
    const auto& m = s->as<FunctionDef>();
    if (is_stub_body(m.body)) continue;
    std::string name = qname + "." + std::string(m.name);
    // A property accessor gets its suffix, so a setter of x becomes "A.x.setter" and stays
    // distinct from the getter; only the first such decorator counts.
    for (const Expr* d : m.decorator_list) {
      if (d->kind != ExprKind::Attribute) continue;
      std::string_view attr = d->as<Attribute>().attr;
      if (attr == "setter" || attr == "getter" || attr == "deleter") {
        name += "." + std::string(attr);
        break;
      }
    }
    json rec = {{"kind", "method"}, {"name", name}};
    method_forms(m, text, rec);
    rec["file"] = path;
    // The replace handler substitutes invalid UTF-8 taken from the source instead of throwing
    // during the dump.
    std::cout << rec.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  }
}

void file_records(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  std::string data = buf.str();
  ParseResult parsed = parse_module_diag(data);
  if (!parsed.tree) {
    json rec = {{"file", path},
                {"error", "SyntaxError"},
                {"message", parsed.error},
                {"offset", parsed.error_offset}};
    std::cout << rec.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    return;
  }
  auto& tree = parsed.tree;
  std::string_view text = tree->source;
  for (const Stmt* s : tree->module.body) {
    if (s->kind == StmtKind::ClassDef) {
      const auto& c = s->as<ClassDef>();
      method_records(c, text, "", path);
      CanonContext ctx = make_canon_context(text);
      json rec = {
          {"kind", "class"}, {"name", std::string(c.name)}, {"plain", dump_py_stmt(ctx, c)}};
      rec["file"] = path;
      std::cout << rec.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    } else if (s->kind == StmtKind::FunctionDef && !is_stub_body(s->as<FunctionDef>().body)) {
      const auto& f = s->as<FunctionDef>();
      json rec = {{"kind", "function"}, {"name", std::string(f.name)}};
      // Top-level functions are analysed in place against the whole file text, without the
      // re-parse that methods get.
      analyze_function(f, text, rec);
      rec["file"] = path;
      std::cout << rec.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) file_records(argv[i]);
  return 0;
}
