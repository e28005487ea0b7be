/*
 * Parses one Python module and turns its top-level classes, non-stub functions, type aliases and
 * constant-named assignments into definition records. Each class body is walked recursively, and
 * its methods are emitted before the class itself. make_def gives every record its source slice,
 * position, line count and reach set. Canonical forms then come either from a per-file analysis
 * or, for methods, from a shared method cache keyed by the method text. A FileContext carries the
 * parsed text, line index, import map and lens settings through every step. Methods analysed here
 * are recorded in the cache only after the output vector stops growing, because the cache keeps
 * pointers into it.
 */
#include "py_canon/extract.h"

#include "core/kind.h"
#include "core/lens.h"
#include "core/line_index.h"
#include "core/naming.h"
#include "py_canon/canon_forms.h"
#include "py_canon/imports.h"
#include "py_canon/lens_facts.h"
#include "py_canon/parser.h"

namespace py_canon {

namespace {

using quorvel::core::Def;
using quorvel::core::KindSpec;

// Only Constant nodes count as literals, so a tuple display such as (1, 2) is not one.
bool is_literal(const Expr* e) {
  return e->kind == ExprKind::Constant;
}

// Matches a bare Name only, so an attribute such as errors.NotImplementedError never matches.
bool is_name(const Expr* e, std::string_view id) {
  return e->kind == ExprKind::Name && e->as<Name>().id == id;
}

// A docstring or `...` line counts, and so does `return x`, but `return x.y` and `return f()` do
// not.
bool is_stub_statement(const Stmt* s) {
  switch (s->kind) {
    case StmtKind::Pass:
      return true;
    case StmtKind::Expr: {
      const Expr* v = s->as<ExprStmt>().value;
      if (v->kind != ExprKind::Constant) return false;
      auto k = v->as<Constant>().value_kind;
      return k == ConstKind::Str || k == ConstKind::Ellipsis;
    }
    case StmtKind::Return: {
      const Expr* v = s->as<Return>().value;
      return v == nullptr || is_literal(v) || v->kind == ExprKind::Name;
    }
    case StmtKind::Raise: {
      const Expr* exc = s->as<Raise>().exc;
      // A bare re-raise is real code, not a stub.
      if (exc == nullptr) return false;
      if (is_name(exc, "NotImplementedError")) return true;
      return exc->kind == ExprKind::Call && is_name(exc->as<Call>().func, "NotImplementedError");
    }
    default:
      return false;
  }
}

// Only functions and classes carry decorators; for any other statement null makes
// py_definition_text_start keep the statement's own start.
const Seq<Expr*>* decorators_of(const Stmt& stmt) {
  if (stmt.kind == StmtKind::FunctionDef) return &stmt.as<FunctionDef>().decorator_list;
  if (stmt.kind == StmtKind::ClassDef) return &stmt.as<ClassDef>().decorator_list;
  return nullptr;
}

// Per-file state read by every extraction step; `path` is held by reference, so the context must
// not outlive the caller's path.
struct FileContext {
  std::string_view text;
  const quorvel::core::SharedStr& path;
  quorvel::core::LineIndex index;
  ImportMap imports;
  std::vector<uint8_t> lens_facets;  // empty: no lens work in this file
  ScopeSet module_names;             // filled only when lens facets are selected
  // Null when no cache is given; then nothing is looked up or recorded.
  PyMethodCache* methods = nullptr;
  // Methods analysed in this file: their texts and positions in the output, recorded in the
  // cache once the output no longer grows.
  struct Analysed {
    std::string input;
    uint64_t key;
    // Index of the method's Def in the output vector, kept as an index because later push_backs
    // can move that vector's storage.
    size_t at;
  };
  std::vector<Analysed> analysed = {};
};

// Appends the lens definition of a top-level definition, which goes just before it.
void add_py_lens(const FileContext& fc, const Stmt& stmt, const Def& d, std::vector<Def>& out) {
  // With no facets selected no lens definition is produced, and module_names was never filled.
  if (fc.lens_facets.empty()) return;
  std::optional<std::string> scope_text;
  // Only functions get a scope text; classes, aliases and constants pass an empty optional.
  if (d.kind == &quorvel::core::KIND_FUNCTIONS) {
    scope_text = render_py_scope_text(stmt, fc.text, fc.module_names);
  }
  quorvel::core::LensSite site{d.name, d.file, d.line, d.col, d.loc};
  collect_py_lens(fc.lens_facets, stmt, site, fc.module_names, scope_text, out);
}

Def make_def(const FileContext& fc, const Stmt& stmt, const KindSpec& kind, std::string name,
             size_t text_start) {
  Def d;
  d.name = std::move(name);
  // text_start may lie after stmt.start, past the decorators, so the slice, line and column all
  // describe the text from that point to the statement's end.
  d.text_orig = std::string(fc.text.substr(text_start, stmt.end - text_start));
  d.lang = "py";
  d.kind = &kind;
  d.file = fc.path;
  auto [line, col] = quorvel::core::offset_to_line_col(fc.index, text_start);
  d.line = line;
  d.col = col;
  d.loc = quorvel::core::count_loc(d.text_orig);
  d.reach = compute_py_reach_set(stmt, fc.imports);
  return d;
}

// The plain text becomes the clustering form and the normalized text the analysis's cross-name
// form, tagged with the Python dialect; the bundle is taken by value and emptied.
void fill_from_bundle(Def& d, CanonBundle bundle) {
  d.cluster_canonical = std::move(bundle.plain_text);
  quorvel::core::Analysis a;
  a.xname_canonical = std::move(bundle.normalized_text);
  a.type3_lines = std::move(bundle.type3_lines);
  a.size = bundle.size;
  a.dialect = quorvel::core::Dialect::Python;
  d.analysis = std::move(a);
  d.stmt_stream = std::move(bundle.stmt_stream);
}

// A property accessor is named after the accessor word of its decorator.
std::string_view accessor_word(const FunctionDef& f) {
  for (const Expr* d : f.decorator_list) {
    if (d->kind != ExprKind::Attribute) continue;
    std::string_view attr = d->as<Attribute>().attr;
    if (attr == "setter" || attr == "getter" || attr == "deleter") return attr;
  }
  return {};
}

void build_py_method_defs(FileContext& fc, const ClassDef& cls, const std::string& qualifier,
                          std::vector<Def>& out) {
  // A nested class gets a dotted qualifier such as Outer.Inner; the top level passes an empty
  // qualifier.
  std::string qualified =
      qualifier.empty() ? std::string(cls.name) : qualifier + "." + std::string(cls.name);
  for (const Stmt* s : cls.body) {
    if (s->kind == StmtKind::ClassDef) {
      // Nested classes contribute their methods under the longer qualifier, but no class
      // definition of their own.
      build_py_method_defs(fc, s->as<ClassDef>(), qualified, out);
      continue;
    }
    if (s->kind != StmtKind::FunctionDef) continue;
    const auto& f = s->as<FunctionDef>();
    if (is_py_stub_body(f.body)) continue;
    std::string name = qualified + "." + std::string(f.name);
    // Example: `def value(self, v)` under @value.setter in class C becomes C.value.setter,
    // distinct from the getter C.value.
    if (std::string_view word = accessor_word(f); !word.empty()) name += "." + std::string(word);
    size_t start = py_definition_text_start(fc.text, *s);
    Def d = make_def(fc, *s, quorvel::core::KIND_METHODS, std::move(name), start);
    d.args = py_parameter_count(*f.args);
    // The text from cut_py_self_param is both what gets analysed and the cache lookup text, so
    // equal method texts in different classes or files share one analysis.
    std::string input = cut_py_self_param(f, fc.text, start, s->end);
    // Without a cache the key is 0 and is never used.
    const uint64_t key = fc.methods ? PyMethodCache::hash(input) : 0;
    // A hit copies the known forms. A miss analyses the text, and if the analysis gives nothing,
    // only the canonical text is filled.
    if (const Def* known = fc.methods ? fc.methods->find(input, key) : nullptr) {
      copy_method_forms(*known, d);
    } else {
      if (auto bundle = analyze_py_method_text(input)) {
        fill_from_bundle(d, std::move(*bundle));
      } else {
        d.cluster_canonical = canonicalize_py_text(input);
      }
      // out.size() before the push_back below is exactly the index this Def will take.
      if (fc.methods) fc.analysed.push_back({std::move(input), key, out.size()});
    }
    out.push_back(std::move(d));
  }
}

}  // namespace

// A single non-stub statement makes the body real; a docstring followed by `return 0` is still a
// stub.
bool is_py_stub_body(const Seq<Stmt*>& body) {
  for (const Stmt* s : body) {
    if (!is_stub_statement(s)) return false;
  }
  return true;
}

// Only one plain Name target qualifies, so `a = b = 1`, `a, b = ...` and `self.x = ...` give
// nothing; is_const_name then decides.
std::optional<std::string_view> py_constant_name(const Stmt& stmt) {
  std::string_view candidate;
  if (stmt.kind == StmtKind::Assign) {
    const auto& a = stmt.as<Assign>();
    if (a.targets.size() != 1 || a.targets.front()->kind != ExprKind::Name) return std::nullopt;
    candidate = a.targets.front()->as<Name>().id;
  } else if (stmt.kind == StmtKind::AnnAssign) {
    const Expr* t = stmt.as<AnnAssign>().target;
    if (t->kind != ExprKind::Name) return std::nullopt;
    candidate = t->as<Name>().id;
  } else {
    return std::nullopt;
  }
  if (!quorvel::core::is_const_name(candidate)) return std::nullopt;
  return candidate;
}

// Example: def f(a, /, b, *args, c, **kw) gives 1 + 1 + 1 + 1 + 1 = 5.
uint64_t py_parameter_count(const arguments& a) {
  return a.posonlyargs.size() + a.args.size() + a.kwonlyargs.size() + (a.vararg ? 1 : 0) +
         (a.kwarg ? 1 : 0);
}

// Scans forward from the end of the last decorator expression past white space and whole # comment
// lines; a comment with no final newline leaves pos at text.size().
size_t py_definition_text_start(std::string_view text, const Stmt& stmt) {
  const Seq<Expr*>* decorators = decorators_of(stmt);
  if (decorators == nullptr || decorators->empty()) return stmt.start;
  size_t pos = decorators->back()->end;
  while (pos < text.size()) {
    char b = text[pos];
    if (b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ') {
      ++pos;
    } else if (b == '#') {
      size_t nl = text.find('\n', pos);
      pos = nl == std::string_view::npos ? text.size() : nl + 1;
    } else {
      break;
    }
  }
  return pos;
}

std::vector<Def> extract_py_defs(std::string_view text, const quorvel::core::SharedStr& path,
                                 const quorvel::core::RequestedKinds& requested,
                                 PyMethodCache* methods) {
  std::unique_ptr<Tree> tree = parse_module(text);
  // A parse failure yields no definitions for the whole file.
  if (!tree) return {};
  // Ranges index the parser's copy of the text, which equals `text` byte for byte.
  FileContext fc{tree->source,
                 path,
                 quorvel::core::build_line_index(tree->source),
                 build_py_import_map(collect_py_import_bindings(tree->module)),
                 quorvel::core::select_lens_facets(requested),
                 {},
                 methods};
  // Module names are collected only when lens facets are selected, because only the lens work here
  // reads them.
  if (!fc.lens_facets.empty()) fc.module_names = collect_py_module_names(tree->module.body);

  std::vector<Def> out;
  for (const Stmt* s : tree->module.body) {
    switch (s->kind) {
      case StmtKind::ClassDef: {
        const auto& c = s->as<ClassDef>();
        // Output order per class: its methods, then its lens definition, then the class itself.
        build_py_method_defs(fc, c, "", out);
        Def d = make_def(fc, *s, quorvel::core::KIND_CLASSES, std::string(c.name),
                         py_definition_text_start(fc.text, *s));
        d.cluster_canonical = canonicalize_py_class(*s, fc.text);
        add_py_lens(fc, *s, d, out);
        out.push_back(std::move(d));
        break;
      }
      case StmtKind::FunctionDef: {
        const auto& f = s->as<FunctionDef>();
        // Stub functions are skipped, while classes are kept whatever their bodies hold.
        if (is_py_stub_body(f.body)) break;
        Def d = make_def(fc, *s, quorvel::core::KIND_FUNCTIONS, std::string(f.name),
                         py_definition_text_start(fc.text, *s));
        d.args = py_parameter_count(*f.args);
        if (auto bundle = analyze_py_function(*s, fc.text)) {
          fill_from_bundle(d, std::move(*bundle));
        } else {
          d.cluster_canonical = canonicalize_py_class(*s, fc.text);
        }
        add_py_lens(fc, *s, d, out);
        out.push_back(std::move(d));
        break;
      }
      case StmtKind::TypeAlias: {
        const Expr* name = s->as<TypeAlias>().name;
        // Only an alias whose name is a plain Name is kept; it has no decorators, so its text
        // starts at s->start.
        if (name->kind != ExprKind::Name) break;
        Def d = make_def(fc, *s, quorvel::core::KIND_TYPE_ALIASES, std::string(name->as<Name>().id),
                         s->start);
        add_py_lens(fc, *s, d, out);
        out.push_back(std::move(d));
        break;
      }
      case StmtKind::Assign:
      case StmtKind::AnnAssign:
        if (auto name = py_constant_name(*s)) {
          Def d = make_def(fc, *s, quorvel::core::KIND_CONSTANTS, std::string(*name), s->start);
          add_py_lens(fc, *s, d, out);
          out.push_back(std::move(d));
        }
        break;
      default:
        break;
    }
  }
  // Before the cache is told of them: from then on other files' workers copy these texts.
  for (Def& d : out) quorvel::core::shrink_canonical_texts(d);
  // Indices recorded in the loop are final now that out no longer grows. Each cache entry points
  // at its Def in the returned vector, so that storage must not be reallocated or freed while the
  // cache is in use.
  for (auto& a : fc.analysed) methods->add(std::move(a.input), a.key, &out[a.at]);
  return out;
}

}  // namespace py_canon
