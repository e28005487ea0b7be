/*
 * Turns one TypeScript file into Def records. It parses the file, builds a line index and an
 * import map, then walks each top-level statement and emits definitions for named functions,
 * function-valued variables, constants, classes and their methods, type aliases and interfaces.
 * push_ts_def fills each Def and, for kinds with a body, its canonical forms. It uses
 * analyze_ts_function for function-like kinds and plain canonicalisation for the rest. The
 * collect_ts_*_lens calls receive the same output vector for functions, classes and interfaces.
 * Functions, methods and function-valued variables whose body counts as a stub are skipped.
 */
#include "ts_canon/extract.h"

#include "core/kind.h"
#include "core/line_index.h"
#include "core/naming.h"
#include "ts_canon/analyze.h"
#include "ts_canon/imports.h"
#include "ts_canon/lens_facts.h"
#include "ts_canon/parse/parser.h"
#include "ts_canon/reparse.h"
#include "ts_canon/syntax.h"

namespace ts_canon {

using namespace ast;
using quorvel::core::Def;
using quorvel::core::KindSpec;

namespace {

// The values a placeholder return may give back: nothing, a literal, a bare identifier or this.
bool is_stub_value(const Node* v) {
  if (v == nullptr) return true;
  if (v->is<Literal>() || v->is<Identifier>() || v->is<ThisExpression>()) return true;
  return false;
}

// Only new of one of these four error names counts; throwing a call result or a string does not.
bool is_stub_throw(const Node* arg) {
  if (arg == nullptr || !arg->is<NewExpression>()) return false;
  std::string_view callee = identifier_name(arg->as<NewExpression>().callee);
  return callee == "Error" || callee == "TypeError" || callee == "RangeError" ||
         callee == "NotImplementedError";
}

bool is_stub_statement(const Node* s) {
  switch (s->type) {
    case NodeType::EmptyStatement:
      return true;
    case NodeType::ReturnStatement:
      return is_stub_value(s->as<ReturnStatement>().argument);
    case NodeType::ThrowStatement:
      return is_stub_throw(s->as<ThrowStatement>().argument);
    default:
      return false;
  }
}

// How a definition's text is read back for its canonical forms.
enum class CanonInput {
  Text,        // the definition text itself
  Declarator,  // "<kind> <declarator text>": a function bound by a later declarator
  Method,      // the text as the one element of a class body
};

// Per-file state shared by every builder. arena and out are borrowed from extract_ts_defs, and
// site() packages a byte span with the file's text, line index and path for lens collection.
struct FileContext {
  std::string_view text;
  const quorvel::core::SharedStr& path;
  quorvel::core::LineIndex index;
  ImportMap imports;
  TsLensContext lens;
  SourceType source;
  Arena& arena;
  std::vector<Def>& out;

  TsLensSite site(uint32_t start, uint32_t end) const {
    return TsLensSite{text, &index, &path, start, end};
  }
};

void push_ts_def(FileContext& fc, const KindSpec& kind, std::string name, size_t start, size_t end,
                 uint64_t args, CanonInput input = CanonInput::Text,
                 std::string_view decl_kind = {}, size_t decl_start = 0) {
  Def d;
  d.name = std::move(name);
  // The Def's text is the exact source slice [start, end).
  d.text_orig = std::string(fc.text.substr(start, end - start));
  d.lang = "ts";
  d.kind = &kind;
  d.file = fc.path;
  auto [line, col] = quorvel::core::offset_to_line_col(fc.index, start);
  d.line = line;
  d.col = col;
  d.loc = quorvel::core::count_loc(d.text_orig);
  d.args = args;
  if (kind.body) {
    std::string own_text;
    std::string_view canon_text = d.text_orig;
    // For a later declarator, the canonical text is rebuilt as the declaration kind plus that
    // declarator's own text, so in const a = 1, f = () => 0, f is read back as const f = () => 0.
    if (input == CanonInput::Declarator) {
      own_text.append(decl_kind);
      own_text.push_back(' ');
      own_text.append(fc.text.substr(decl_start, end - decl_start));
      canon_text = own_text;
    }
    if (input == CanonInput::Method) {
      d.cluster_canonical = canonicalize_ts_method_text(canon_text, fc.source);
    } else if (!kind.fn_like) {
      d.cluster_canonical = canonicalize_ts_text(canon_text, fc.source);
    } else if (auto bundle = analyze_ts_function(canon_text, fc.source)) {
      d.cluster_canonical = std::move(bundle->plain_text);
      quorvel::core::Analysis a;
      a.xname_canonical = std::move(bundle->normalized_text);
      a.type3_lines = std::move(bundle->type3_lines);
      a.size = bundle->size;
      a.dialect = quorvel::core::Dialect::TypeScript;
      d.analysis = std::move(a);
      d.stmt_stream = std::move(bundle->stmt_stream);
    } else {
      d.cluster_canonical = canonicalize_ts_text(canon_text, fc.source);
    }
  }
  // Reach is computed for every def, from an empty stream when no analysis ran.
  d.reach = compute_ts_reach_set(d.stmt_stream, fc.imports);
  fc.out.push_back(std::move(d));
}

// The lens input of a function-like node; an expression-bodied arrow's body is one expression
// statement holding the expression.
TsFunctionLensInput lens_input(FileContext& fc, const Node* fn, const NodeList* decorators) {
  FunctionView f = function_view(fn);
  TsFunctionLensInput in;
  in.params = f.params;
  in.decorators = decorators;
  in.return_type = unwrap_annotation(f.return_type);
  in.async = f.async;
  // The statement is allocated in fc.arena rather than on the stack, so the range stays valid as
  // long as the file's arena does.
  if (f.expression_body) {
    auto* s = make_node<ExpressionStatement>(fc.arena, f.body->start, f.body->end);
    s->expression = const_cast<Node*>(f.body);
    Node** items = fc.arena.make_array<Node*>(1);
    items[0] = s;
    in.body = StmtRange{items, items + 1};
  } else {
    in.body = body_statements(f);
  }
  return in;
}

uint64_t param_count(const Node* fn) {
  return split_params(*function_view(fn).params).count();
}

// Anonymous function declarations and stub bodies produce no def; the return value tells the
// caller whether one was pushed.
bool build_ts_function_def(FileContext& fc, const Node* fn) {
  FunctionView f = function_view(fn);
  if (f.id == nullptr) return false;
  if (is_ts_stub_body(f.body)) return false;
  push_ts_def(fc, quorvel::core::KIND_FUNCTIONS, std::string(identifier_name(f.id)), fn->start,
              fn->end, param_count(fn));
  return true;
}

void build_ts_variable_defs(FileContext& fc, const Node* decl) {
  const auto& v = decl->as<VariableDeclaration>();
  for (size_t i = 0; i < v.declarations.size(); ++i) {
    const auto& d = v.declarations[i]->as<VariableDeclarator>();
    // Destructuring declarators and declarators without an initialiser are skipped.
    if (!d.id->is<Identifier>()) continue;
    std::string name(identifier_name(d.id));
    const Node* init = d.init;
    if (init == nullptr) continue;
    bool fn_valued = false;
    if (init->is<ArrowFunctionExpression>()) {
      const Node* body = init->as<ArrowFunctionExpression>().body;
      // An expression-bodied arrow is never a stub, so only block bodies are checked.
      if (body->is<BlockStatement>() && is_ts_stub_body(body)) continue;
      fn_valued = true;
    } else if (init->is<FunctionExpression>()) {
      if (is_ts_stub_body(init->as<FunctionExpression>().body)) continue;
      fn_valued = true;
    }
    if (!fn_valued) {
      // Only const declarations whose name passes is_const_name become constants, and their text
      // spans just the declarator.
      if (v.kind == "const" && quorvel::core::is_const_name(name)) {
        push_ts_def(fc, quorvel::core::KIND_CONSTANTS, std::move(name), d.start, d.end, 0);
      }
      continue;
    }
    // A function-valued declarator's span runs from the declaration keyword to the end of this
    // declarator, so for i > 0 it also covers the earlier declarators.
    size_t start = decl->start;
    size_t end = d.end;
    collect_ts_function_lens(name, lens_input(fc, init, nullptr),
                             fc.site(static_cast<uint32_t>(start), static_cast<uint32_t>(end)),
                             fc.lens, fc.out);
    // A later declarator is read back from its own text: the declaration's first declarator
    // would otherwise stand in for it.
    CanonInput input = i == 0 ? CanonInput::Text : CanonInput::Declarator;
    push_ts_def(fc, quorvel::core::KIND_FUNCTIONS, std::move(name), start, end, param_count(init),
                input, v.kind, d.start);
  }
}

struct ClassParts {
  const Node* id;
  const NodeList* decorators;
  const Node* body;
};

ClassParts class_parts(const Node* cls) {
  const auto& c = cls->as<ClassDeclaration>();
  return ClassParts{c.id, &c.decorators, c.body};
}

bool build_ts_class_def(FileContext& fc, const Node* cls, size_t& start) {
  ClassParts c = class_parts(cls);
  if (c.id == nullptr) return false;
  // start is an out value: the caller reuses the start adjusted for decorators as the class lens
  // span.
  start = decorated_text_start(fc.text, *c.decorators, cls->start);
  push_ts_def(fc, quorvel::core::KIND_CLASSES, std::string(identifier_name(c.id)), start, cls->end,
              0);
  return true;
}

// Plain identifiers and non-computed string keys keep their text, and private names keep their #.
// Computed keys and other literals such as numbers all become <computed>, so [Symbol.iterator] and
// 1 give the same name.
std::string method_key_text(const Node* key, bool computed) {
  if (!computed && key->is<Identifier>()) return std::string(key->as<Identifier>().name);
  if (key->is<PrivateIdentifier>()) return "#" + std::string(key->as<PrivateIdentifier>().name);
  if (!computed && key->is<Literal>() && key->as<Literal>().value.kind == LiteralKind::String) {
    return std::string(key->as<Literal>().value.text);
  }
  return "<computed>";
}

void build_ts_method_defs(FileContext& fc, const Node* cls) {
  ClassParts c = class_parts(cls);
  if (c.id == nullptr) return;
  std::string_view class_name = identifier_name(c.id);
  for (const Node* e : c.body->as<ClassBody>().body) {
    if (!e->is<MethodDefinition>()) continue;
    const auto& m = e->as<MethodDefinition>();
    const Node* fn = m.value;
    if (!fn->is<FunctionExpression>()) continue;  // a bodyless overload or ambient method
    if (is_ts_stub_body(fn->as<FunctionExpression>().body)) continue;
    size_t start = decorated_text_start(fc.text, m.decorators, e->start);
    std::string name(class_name);
    name.push_back('.');
    name += method_key_text(m.key, m.computed);
    // class Foo { get size() {} } yields Foo.size.getter.
    if (m.kind == "get") name += ".getter";
    if (m.kind == "set") name += ".setter";
    collect_ts_function_lens(name, lens_input(fc, fn, &m.decorators),
                             fc.site(static_cast<uint32_t>(start), e->end), fc.lens, fc.out);
    push_ts_def(fc, quorvel::core::KIND_METHODS, std::move(name), start, e->end, param_count(fn),
                CanonInput::Method);
  }
}

// Methods are walked even when no class def was pushed, but build_ts_method_defs itself returns on
// an anonymous class.
void walk_class(FileContext& fc, const Node* cls, bool with_lens) {
  size_t start = 0;
  if (build_ts_class_def(fc, cls, start) && with_lens) {
    collect_ts_class_lens(cls, fc.site(static_cast<uint32_t>(start), cls->end), fc.lens, fc.out);
  }
  build_ts_method_defs(fc, cls);
}

void walk_function(FileContext& fc, const Node* fn, bool with_lens) {
  if (build_ts_function_def(fc, fn) && with_lens) {
    collect_ts_function_lens(identifier_name(function_view(fn).id), lens_input(fc, fn, nullptr),
                             fc.site(fn->start, fn->end), fc.lens, fc.out);
  }
}

void walk_declaration(FileContext& fc, const Node* s) {
  switch (s->type) {
    case NodeType::VariableDeclaration:
      return build_ts_variable_defs(fc, s);
    case NodeType::FunctionDeclaration:
      return walk_function(fc, s, true);
    case NodeType::ClassDeclaration:
      return walk_class(fc, s, true);
    case NodeType::TSTypeAliasDeclaration:
      return push_ts_def(fc, quorvel::core::KIND_TYPE_ALIASES,
                         std::string(identifier_name(s->as<TSTypeAliasDeclaration>().id)), s->start,
                         s->end, 0);
    case NodeType::TSInterfaceDeclaration:
      push_ts_def(fc, quorvel::core::KIND_INTERFACES,
                  std::string(identifier_name(s->as<TSInterfaceDeclaration>().id)), s->start,
                  s->end, 0);
      return collect_ts_interface_lens(s, fc.site(s->start, s->end), fc.lens, fc.out);
    default:
      return;
  }
}

void walk_top_statement(FileContext& fc, const Node* s) {
  switch (s->type) {
    case NodeType::ExportDefaultDeclaration: {
      const Node* d = s->as<ExportDefaultDeclaration>().declaration;
      // Default exports walk only function and class declarations, with lens collection off; their
      // def text starts at the inner declaration, leaving out the export keywords.
      if (d->is<FunctionDeclaration>()) return walk_function(fc, d, false);
      if (d->is<ClassDeclaration>()) return walk_class(fc, d, false);
      return;
    }
    case NodeType::ExportNamedDeclaration: {
      const Node* d = s->as<ExportNamedDeclaration>().declaration;
      if (d != nullptr) walk_declaration(fc, d);
      return;
    }
    default:
      return walk_declaration(fc, s);
  }
}

}  // namespace

// A missing body counts as a stub and an expression body never does. A block counts when every
// statement after the directives is a stub, so an empty block is one.
bool is_ts_stub_body(const Node* body) {
  if (body == nullptr) return true;
  if (!body->is<BlockStatement>()) return false;
  for (const Node* s : without_directives(body->as<BlockStatement>().body)) {
    if (!is_stub_statement(s)) return false;
  }
  return true;
}

// Returns where the text resumes after the last decorator, past whitespace and // line comments,
// so @dec, a // note line, then class A {} starts at class. A block comment stops the scan.
size_t decorated_text_start(std::string_view text, const NodeList& decorators, size_t node_start) {
  if (decorators.empty()) return node_start;
  size_t pos = decorators.back()->end;
  while (pos < text.size()) {
    char b = text[pos];
    if (b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r') {
      ++pos;
    } else if (b == '/' && pos + 1 < text.size() && text[pos + 1] == '/') {
      size_t nl = text.find('\n', pos);
      pos = nl == std::string_view::npos ? text.size() : nl;
    } else {
      break;
    }
  }
  return pos;
}

std::vector<Def> extract_ts_defs(std::string_view text, const quorvel::core::SharedStr& path,
                                 const quorvel::core::RequestedKinds& requested) {
  SourceType source = definition_source_type(*path);
  Arena arena;
  ParseResult parsed = parse_typescript(text, source, arena);
  // A parse that gave up yields no defs at all.
  if (parsed.gave_up) return {};
  const Program& program = *parsed.program;

  std::vector<Def> out;
  FileContext fc{text, path, quorvel::core::build_line_index(text), {}, {}, source, arena, out};
  // The import map is filled before the walk because push_ts_def reads it for each def's reach.
  insert_ts_import_entry(fc.imports, build_ts_import_map(program, *path));
  fc.lens.facets = quorvel::core::select_lens_facets(requested);
  // Module names are collected only when some lens facet was requested.
  if (!fc.lens.facets.empty()) fc.lens.module_names = collect_ts_module_names(program);

  for (const Node* s : program.body) walk_top_statement(fc, s);
  return out;
}

}  // namespace ts_canon
