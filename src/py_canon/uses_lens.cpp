/*
 * Builds usage facts for each definition name in `defs` whose kind is set and is not methods, by
 * reading how those names are used across many Python contents. Each content is parsed and its
 * statements walked in preorder; every statement (other than a class definition) whose own
 * expressions mention a known name yields one site per such name. A site holds a rendering of the
 * statement, a context word, and the method-call markers of its block. Sites are grouped by name
 * across contents, and groups whose total copies fall outside the range are dropped. Renderings
 * put off for wide statements are filled in by a second walk over only the contents that still
 * need them. Each kept group then has its placeholders numbered across its renderings and becomes
 * "use:", "usectx:" and "cooc:" items.
 */
#include "py_canon/uses_lens.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "core/stack_room.h"
#include "py_canon/canon_context.h"
#include "py_canon/dump.h"
#include "py_canon/parser.h"
#include "py_canon/scope.h"
#include "py_canon/walk.h"

namespace py_canon {

namespace {

using quorvel::core::Def;
using quorvel::core::ScopeSet;

// A group's total copies must lie in this range: a name used once says nothing, a name used
// everywhere is noise.
constexpr uint64_t MIN_TOTAL_COPIES = 2;
// Both bounds are inclusive and count copies, not sites. A single site from a content with copies
// 3 passes; two sites from contents of 200 copies each, 400 in total, do not.
constexpr uint64_t MAX_TOTAL_COPIES = 300;
// A group that passes the copies filter still yields nothing unless its numbered renderings take
// at least this many distinct forms.
constexpr size_t MIN_DISTINCT_RENDERINGS = 2;

// A statement naming more known names than this leaves its sites unrendered at first: one
// rendering of the whole statement per name grows with the square of the names (a table of
// every function of a file), and most of them belong to groups that are dropped.
constexpr size_t RENDER_NOW_UP_TO = 32;

// Marks a site whose rendering is done.
constexpr uint32_t RENDERED = UINT32_MAX;

// What a statement's sites take from its block.
struct UseWalkContext {
  // The parsed tree's source text, handed to the dump when a site is rendered.
  std::string_view text;
  // The block's markers: one list, which the sites of the block share.
  std::shared_ptr<const std::vector<std::string>> markers;
  const PyKnownNames& known;
  // The parameters and bound names of the nearest enclosing function, or an empty set at top
  // level; passed into the dump's context.
  const ScopeSet* scope;
  // Set for every statement nested at any depth under a try statement, including its handlers,
  // else block and finally block.
  bool in_try = false;
  bool in_loop = false;
};

// One walk over a content's statements, numbered in walk order. It either gathers the sites,
// rendering those of statements that name few known names, or renders sites put off before.
struct UseWalk {
  // Non-null only in the gathering walk; done() uses it to tell the two walks apart.
  std::vector<PyUseSite>* sites = nullptr;  // gathering
  // Sites of a statement naming more known names than this store the statement number instead of a
  // rendering.
  size_t render_up_to = SIZE_MAX;
  // Must be ascending by statement: the walk only compares the entry at `next` with the current
  // statement, so an entry out of order would leave it and every later entry unrendered.
  std::span<PyUseSite* const> pending;  // rendering: ascending by statement
  size_t next = 0;
  // Counts every visited statement, class definitions included, in the same preorder in both
  // walks. A number saved while gathering therefore finds the same statement when rendering.
  uint32_t statement = 0;
  // The gathering walk never ends early; the rendering walk stops once `next` has passed every
  // pending site.
  bool done() const { return sites == nullptr && next == pending.size(); }
};

// Null means an absent part, such as a missing annotation, and is dropped.
void push(std::vector<const Expr*>& out, const Expr* e) {
  if (e != nullptr) out.push_back(e);
}

void type_param_exprs(const Seq<TypeParam*>& params, std::vector<const Expr*>& out) {
  for (const TypeParam* p : params) {
    push(out, p->bound);
    push(out, p->default_value);
  }
}

// Collects the expressions inside a match pattern, recursing through nested patterns: value
// patterns' values, mapping keys and class-pattern classes. Captures and wildcards add nothing.
void pattern_exprs(const Pattern* p, std::vector<const Expr*>& out) {
  if (p == nullptr) return;
  switch (p->kind) {
    case PatternKind::MatchValue:
      push(out, p->as<MatchValue>().value);
      break;
    case PatternKind::MatchSingleton:
    case PatternKind::MatchStar:
      break;
    case PatternKind::MatchSequence:
      for (const Pattern* q : p->as<MatchSequence>().patterns) pattern_exprs(q, out);
      break;
    case PatternKind::MatchMapping: {
      const auto& m = p->as<MatchMapping>();
      for (const Expr* k : m.keys) push(out, k);
      for (const Pattern* q : m.patterns) pattern_exprs(q, out);
      break;
    }
    case PatternKind::MatchClass: {
      const auto& m = p->as<MatchClass>();
      push(out, m.cls);
      for (const Pattern* q : m.patterns) pattern_exprs(q, out);
      for (const Pattern* q : m.kwd_patterns) pattern_exprs(q, out);
      break;
    }
    case PatternKind::MatchAs:
      pattern_exprs(p->as<MatchAs>().pattern, out);
      break;
    case PatternKind::MatchOr:
      for (const Pattern* q : p->as<MatchOr>().patterns) pattern_exprs(q, out);
      break;
  }
}

// The elif clauses of an if statement: the chain of nested ifs written as elif.
const If* next_elif(const If& clause) {
  // An elif is a lone If in orelse marked is_elif. An else block that merely holds an if is not
  // one, so that if is walked as a child statement instead.
  const Seq<Stmt*>& rest = clause.orelse;
  if (rest.size() == 1 && rest[0]->kind == StmtKind::If && rest[0]->as<If>().is_elif) {
    return &rest[0]->as<If>();
  }
  return nullptr;
}

// The statement's own expressions, nested statements left out. Each elif test is rendered
// twice; the renderings of if statements depend on that shape, so keep it.
std::vector<const Expr*> direct_expressions(const Stmt& s) {
  std::vector<const Expr*> out;
  switch (s.kind) {
    // The order here (decorators, type parameters, defaults, annotations, return) is the order in
    // which they appear in the rendering.
    case StmtKind::FunctionDef: {
      const auto& f = s.as<FunctionDef>();
      for (const Expr* d : f.decorator_list) push(out, d);
      type_param_exprs(f.type_params, out);
      const arguments& a = *f.args;
      for (const Expr* d : a.defaults) push(out, d);
      for (const Expr* d : a.kw_defaults) push(out, d);
      for (const arg* p : a.posonlyargs) push(out, p->annotation);
      for (const arg* p : a.args) push(out, p->annotation);
      if (a.vararg) push(out, a.vararg->annotation);
      for (const arg* p : a.kwonlyargs) push(out, p->annotation);
      if (a.kwarg) push(out, a.kwarg->annotation);
      push(out, f.returns);
      break;
    }
    // A class yields no expressions, and the walk skips class statements as sites; only their
    // bodies are visited.
    case StmtKind::ClassDef:
      break;
    case StmtKind::Return:
      push(out, s.as<Return>().value);
      break;
    case StmtKind::Delete:
      for (const Expr* t : s.as<Delete>().targets) push(out, t);
      break;
    case StmtKind::TypeAlias: {
      const auto& t = s.as<TypeAlias>();
      push(out, t.name);
      type_param_exprs(t.type_params, out);
      push(out, t.value);
      break;
    }
    case StmtKind::Assign:
      push(out, s.as<Assign>().value);
      for (const Expr* t : s.as<Assign>().targets) push(out, t);
      break;
    case StmtKind::AugAssign:
      push(out, s.as<AugAssign>().value);
      push(out, s.as<AugAssign>().target);
      break;
    case StmtKind::AnnAssign: {
      const auto& a = s.as<AnnAssign>();
      push(out, a.value);
      push(out, a.annotation);
      push(out, a.target);
      break;
    }
    case StmtKind::For:
      push(out, s.as<For>().iter);
      push(out, s.as<For>().target);
      break;
    case StmtKind::While:
      push(out, s.as<While>().test);
      break;
    // For `if a: … elif b: … elif c: …` this yields a, b, b, c, c; the clause bodies are left to
    // child_statements.
    case StmtKind::If: {
      const If& first = s.as<If>();
      push(out, first.test);
      for (const If* e = next_elif(first); e != nullptr; e = next_elif(*e)) {
        push(out, e->test);
        push(out, e->test);
      }
      break;
    }
    case StmtKind::With:
      for (const withitem* item : s.as<With>().items) {
        push(out, item->context_expr);
        push(out, item->optional_vars);
      }
      break;
    case StmtKind::Match:
      push(out, s.as<Match>().subject);
      for (const match_case* c : s.as<Match>().cases) {
        pattern_exprs(c->pattern, out);
        push(out, c->guard);
      }
      break;
    case StmtKind::Raise:
      push(out, s.as<Raise>().exc);
      push(out, s.as<Raise>().cause);
      break;
    // Only the handler types; the try's blocks are child statements.
    case StmtKind::Try:
      for (const ExceptHandler* h : s.as<Try>().handlers) push(out, h->type);
      break;
    case StmtKind::Assert:
      push(out, s.as<Assert>().test);
      push(out, s.as<Assert>().msg);
      break;
    case StmtKind::Expr:
      push(out, s.as<ExprStmt>().value);
      break;
    case StmtKind::Import:
    case StmtKind::ImportFrom:
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      break;
  }
  return out;
}

// Async functions, loops and withs get their own labels; any other kind falls back to class_name.
std::string_view statement_label(const Stmt& s) {
  switch (s.kind) {
    case StmtKind::FunctionDef:
      return s.as<FunctionDef>().is_async ? "AsyncFunctionDef" : "FunctionDef";
    case StmtKind::For:
      return s.as<For>().is_async ? "AsyncFor" : "For";
    case StmtKind::With:
      return s.as<With>().is_async ? "AsyncWith" : "With";
    case StmtKind::Try:
      return "Try";  // except-star handlers render alike
    default:
      return class_name(s);
  }
}

void append(std::vector<const Stmt*>& out, const Seq<Stmt*>& body) {
  for (const Stmt* s : body) out.push_back(s);
}

// Nested statements are flattened into one list in source order. An if chain gives its body, each
// elif body, then the final else; a try gives its body, handlers, else and finally. The list forms
// one block sharing one marker list and one context.
std::vector<const Stmt*> child_statements(const Stmt& s) {
  std::vector<const Stmt*> out;
  switch (s.kind) {
    case StmtKind::FunctionDef:
      append(out, s.as<FunctionDef>().body);
      break;
    case StmtKind::ClassDef:
      append(out, s.as<ClassDef>().body);
      break;
    case StmtKind::For:
      append(out, s.as<For>().body);
      append(out, s.as<For>().orelse);
      break;
    case StmtKind::While:
      append(out, s.as<While>().body);
      append(out, s.as<While>().orelse);
      break;
    case StmtKind::If: {
      const If* clause = &s.as<If>();
      append(out, clause->body);
      while (const If* e = next_elif(*clause)) {
        append(out, e->body);
        clause = e;
      }
      append(out, clause->orelse);
      break;
    }
    case StmtKind::With:
      append(out, s.as<With>().body);
      break;
    case StmtKind::Match:
      for (const match_case* c : s.as<Match>().cases) append(out, c->body);
      break;
    case StmtKind::Try: {
      const auto& t = s.as<Try>();
      append(out, t.body);
      for (const ExceptHandler* h : t.handlers) append(out, h->body);
      append(out, t.orelse);
      append(out, t.finalbody);
      break;
    }
    default:
      break;
  }
  return out;
}

// Gathers the callee attribute of each call in the statements' own expressions as ".attr", sorted
// and deduplicated by the set. `a.b.c()` gives only ".c"; nested statements are not scanned.
std::vector<std::string> statement_markers(std::span<const Stmt* const> statements) {
  std::set<std::string> markers;
  ExprVisit visit = [&](const Expr& e) {
    if (e.kind != ExprKind::Call) return;
    const Expr* func = e.as<Call>().func;
    if (func->kind == ExprKind::Attribute)
      markers.insert("." + std::string(func->as<Attribute>().attr));
  };
  for (const Stmt* s : statements) {
    for (const Expr* e : direct_expressions(*s)) walk_expr(*e, visit);
  }
  return {markers.begin(), markers.end()};
}

std::string render_py_use_statement(std::string_view label, std::span<const Expr* const> exprs,
                                    std::string_view text, const ScopeSet* scope,
                                    std::string_view name) {
  // The tracked name goes into the dump's context, so a statement naming several known names is
  // dumped once per name.
  CanonContext ctx = make_canon_context(text, scope, nullptr);
  ctx.own_name = std::string(name);
  // The form is the label, then each dumped expression in direct_expressions order, separated by
  // ", ", all in parentheses.
  std::string out(label);
  out += '(';
  for (size_t i = 0; i < exprs.size(); ++i) {
    if (i > 0) out += ", ";
    out += dump_py_expr(ctx, *exprs[i]);
  }
  out += ')';
  return out;
}

// Being inside a try outranks everything, even an enclosing loop. Otherwise the statement's own
// kind decides, and only after that an enclosing loop.
std::string_view context_word(const Stmt& s, const UseWalkContext& ctx) {
  if (ctx.in_try) return "try";
  switch (s.kind) {
    case StmtKind::For:
    case StmtKind::While:
      return "loop";
    case StmtKind::If:
    case StmtKind::Assert:
      return "guard";
    case StmtKind::Try:
      return "try";
    default:
      break;
  }
  return ctx.in_loop ? "loop" : "plain";
}

// The known names a statement's own expressions use, each once, in order of first use.
std::vector<std::string_view> used_known_names(std::span<const Expr* const> exprs,
                                               const PyKnownNames& known) {
  // Searched in the list while short; a statement naming many, such as a table of functions,
  // is searched through a set.
  constexpr size_t kListed = 16;
  std::vector<std::string_view> found;
  std::unordered_set<std::string_view> seen;
  ExprVisit visit = [&](const Expr& e) {
    if (e.kind != ExprKind::Name) return;
    std::string_view id = e.as<Name>().id;
    if (!known.contains(id)) return;
    // The first 16 distinct names are found by linear search. The 16th copies all of them into
    // `seen`, and from the 17th on only the set is searched; `found` keeps the order of first use
    // throughout.
    if (found.size() < kListed) {
      if (std::find(found.begin(), found.end(), id) != found.end()) return;
      found.push_back(id);
      if (found.size() == kListed) seen.insert(found.begin(), found.end());
      return;
    }
    if (seen.insert(id).second) found.push_back(id);
  };
  for (const Expr* e : exprs) walk_expr(*e, visit);
  return found;
}

void walk_py_use_sites(const Stmt& s, const UseWalkContext& ctx, UseWalk& walk) {
  // Recursion goes one level per nesting depth; when stack room runs low, the same call continues
  // on a fresh stack.
  if (quorvel::core::stack_room_low())
    return quorvel::core::run_on_fresh_stack([&] { walk_py_use_sites(s, ctx, walk); });
  // Only the rendering walk can get here, once it has no pending sites left; the counter then
  // stops too.
  if (walk.done()) return;
  const uint32_t statement = walk.statement++;
  if (s.kind != StmtKind::ClassDef && walk.sites != nullptr) {
    std::vector<const Expr*> exprs = direct_expressions(s);
    std::vector<std::string_view> found = used_known_names(exprs, ctx.known);
    if (!found.empty()) {
      std::string_view word = context_word(s, ctx);
      std::string_view label = statement_label(s);
      // With the threshold of 32, a statement naming 40 known names stores 40 statement numbers
      // instead of rendering the whole statement 40 times.
      const bool now = found.size() <= walk.render_up_to;
      for (std::string_view name : found) {
        PyUseSite site;
        site.name = std::string(name);
        if (now) {
          site.rendering = render_py_use_statement(label, exprs, ctx.text, ctx.scope, name);
        } else {
          site.statement = statement;
        }
        // Every site of the block points to the same list; the list is not copied.
        site.cooc = ctx.markers;
        site.context = word;
        walk.sites->push_back(std::move(site));
      }
    }
  } else if (s.kind != StmtKind::ClassDef && walk.next < walk.pending.size() &&
             walk.pending[walk.next]->statement == statement) {
    // The rendering walk derives the same expressions and label as gathering did, then renders
    // every pending site of this statement and moves `next` past them.
    std::vector<const Expr*> exprs = direct_expressions(s);
    std::string_view label = statement_label(s);
    for (; walk.next < walk.pending.size() && walk.pending[walk.next]->statement == statement;
         ++walk.next) {
      PyUseSite& site = *walk.pending[walk.next];
      site.rendering = render_py_use_statement(label, exprs, ctx.text, ctx.scope, site.name);
      // Marks the site as rendered.
      site.statement = RENDERED;
    }
  }

  std::vector<const Stmt*> children = child_statements(s);
  if (children.empty()) return;
  // A function body gets a scope of its parameters and bound names, which replaces the enclosing
  // scope rather than extending it. Class bodies and other blocks keep the scope of their
  // enclosing block.
  ScopeSet own_scope;
  const ScopeSet* scope = ctx.scope;
  if (s.kind == StmtKind::FunctionDef) {
    bind_py_parameter_names(own_scope, *s.as<FunctionDef>().args);
    collect_py_bound_names(own_scope, &s);
    scope = &own_scope;
  }
  bool is_try = s.kind == StmtKind::Try;
  bool is_loop = s.kind == StmtKind::For || s.kind == StmtKind::While;
  // Markers only matter to the sites gathered.
  auto markers = walk.sites != nullptr
                     ? std::make_shared<const std::vector<std::string>>(statement_markers(children))
                     : nullptr;
  // The try and loop flags only widen, so once set they hold at every depth below.
  UseWalkContext inner{ctx.text, std::move(markers),   ctx.known,
                       scope,    ctx.in_try || is_try, ctx.in_loop || is_loop};
  for (const Stmt* child : children) walk_py_use_sites(*child, inner, walk);
}

// Walks every top-level statement of the text; false when it does not parse.
bool walk_py_use_text(std::string_view text, const PyKnownNames& known, UseWalk& walk) {
  // A text that fails to parse yields no sites.
  std::unique_ptr<Tree> tree = parse_module(text);
  if (!tree) return false;
  ScopeSet empty;
  // Top-level markers come from the top-level statements' own expressions, the same as for any
  // block's children.
  auto markers = walk.sites != nullptr ? std::make_shared<const std::vector<std::string>>(
                                             collect_py_statement_names(tree->module.body))
                                       : nullptr;
  UseWalkContext top{tree->source, std::move(markers), known, &empty, false, false};
  for (const Stmt* s : tree->module.body) walk_py_use_sites(*s, top, walk);
  return true;
}

// The sites of one content; statements naming more than `render_up_to` known names leave theirs
// to `render_py_use_sites`.
std::vector<PyUseSite> gather_py_use_sites(std::string_view text, const PyKnownNames& known,
                                           size_t render_up_to) {
  std::vector<PyUseSite> sites;
  UseWalk walk;
  walk.sites = &sites;
  walk.render_up_to = render_up_to;
  // A content that does not parse gives no sites at all, rather than a partial list.
  if (!walk_py_use_text(text, known, walk)) return {};
  return sites;
}

// Renders the sites gathered from `text` that were put off, in the order they were found.
void render_py_use_sites(std::string_view text, const PyKnownNames& known,
                         std::span<PyUseSite* const> pending) {
  // `sites` stays null, so this walk gathers nothing and builds no markers; it only fills the
  // pending sites.
  UseWalk walk;
  walk.pending = pending;
  walk_py_use_text(text, known, walk);
}

}  // namespace

std::vector<std::string> collect_py_statement_names(const Seq<Stmt*>& statements) {
  std::vector<const Stmt*> list(statements.begin(), statements.end());
  return statement_markers(list);
}

std::vector<PyUseSite> extract_py_use_sites(std::string_view text, const PyKnownNames& known) {
  // The threshold is SIZE_MAX, so every site is rendered during gathering and none is put off.
  return gather_py_use_sites(text, known, SIZE_MAX);
}

// Sums copies over the group's sites. Two sites of copies 1 total 2 and are kept; a single site of
// copies 1 is dropped.
bool filter_py_use_group(std::span<const PyUseSite> group) {
  uint64_t total = 0;
  for (const PyUseSite& site : group) total += site.copies;
  return total >= MIN_TOTAL_COPIES && total <= MAX_TOTAL_COPIES;
}

// Replaces each `#ident#` with "_a" plus a number, given in order of first appearance across all
// calls that share `markers`. With an empty map, "#x# + #y# == #x#" becomes "_a0 + _a1 == _a0".
std::string number_py_use_placeholders(std::string_view text, PyMarkerMap& markers) {
  auto is_start = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  auto is_rest = [&](char c) { return is_start(c) || (c >= '0' && c <= '9'); };
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // Only a '#' followed by an identifier-start character can open a placeholder; any other
    // character, including a '#' at the very end, is copied.
    if (c != '#' || i + 1 >= text.size() || !is_start(text[i + 1])) {
      out += c;
      ++i;
      continue;
    }
    size_t j = i + 2;
    while (j < text.size() && is_rest(text[j])) ++j;
    // With no closing '#', only the '#' is copied and scanning resumes at the next character, so
    // the identifier is copied over the following steps.
    if (j >= text.size() || text[j] != '#') {
      out += c;
      ++i;
      continue;
    }
    std::string name(text.substr(i + 1, j - i - 1));
    constexpr size_t cap = std::numeric_limits<uint32_t>::max();
    // The next number is the map's size, clamped to UINT32_MAX.
    auto next = static_cast<uint32_t>(std::min(markers.size(), cap));
    // try_emplace keeps an existing entry, so a repeated placeholder reuses its number.
    auto [it, inserted] = markers.try_emplace(std::move(name), next);
    out += "_a";
    out += std::to_string(it->second);
    i = j + 1;
  }
  return out;
}

std::optional<std::vector<std::string>> py_use_group_facts(std::vector<PyUseSite> group,
                                                           size_t min_distinct) {
  // Sorting by raw rendering before numbering makes the numbers depend on the renderings, not on
  // the order of the contents. The stable sort keeps equal renderings in their gathered order.
  std::stable_sort(group.begin(), group.end(), [](const PyUseSite& a, const PyUseSite& b) {
    return a.rendering < b.rendering;
  });
  // One map serves the whole group, so the same placeholder text gets the same number in every
  // rendering.
  PyMarkerMap markers;
  std::vector<std::string> numbered;
  numbered.reserve(group.size());
  for (const PyUseSite& site : group) {
    numbered.push_back(number_py_use_placeholders(site.rendering, markers));
  }
  std::set<std::string_view> distinct(numbered.begin(), numbered.end());
  // Distinctness is counted on the numbered forms. A group whose sites all render alike, for
  // example, has one form and yields nothing.
  if (distinct.size() < min_distinct) return std::nullopt;

  std::vector<std::string> items;
  std::set<std::string_view> contexts;
  std::set<std::string_view> cooc;
  // The sites of one block share its markers: each list is read once.
  std::vector<const std::vector<std::string>*> blocks;
  for (size_t i = 0; i < group.size(); ++i) {
    // A site adds its "use:" item once per copy, so a site from a content with copies 3 adds three
    // identical items.
    for (uint64_t k = 0; k < group[i].copies; ++k) items.push_back("use:" + numbered[i]);
    contexts.insert(group[i].context);
    if (group[i].cooc) blocks.push_back(group[i].cooc.get());
  }
  // Deduplicated by pointer, so a shared block list is read once however many sites share it.
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  for (const std::vector<std::string>* markers : blocks)
    cooc.insert(markers->begin(), markers->end());
  // The output lists all use items in sorted-rendering order, then the context words, then the
  // markers; the words and markers are each sorted by their sets.
  for (std::string_view w : contexts) items.push_back("usectx:" + std::string(w));
  for (std::string_view m : cooc) items.push_back("cooc:" + std::string(m));
  return items;
}

quorvel::core::LensExtras collect_py_use_facts(std::span<const PyContent> contents,
                                               std::span<const Def> defs) {
  // Method definitions, and definitions with no kind, contribute no names.
  PyKnownNames known;
  for (const Def& d : defs) {
    if (d.kind != nullptr && d.kind->id != quorvel::core::KIND_METHODS.id) known.insert(d.name);
  }
  // With no known names, nothing is parsed and the result is empty.
  if (known.empty()) return {};

  std::vector<std::vector<PyUseSite>> per_content(contents.size());
  // Each content is parsed and walked on its own and writes only its own slot.
  tbb::parallel_for(size_t{0}, contents.size(), [&](size_t i) {
    per_content[i] = gather_py_use_sites(contents[i].text, known, RENDER_NOW_UP_TO);
  });

  std::map<std::string, std::vector<PyUseSite>> by_name;
  for (size_t i = 0; i < contents.size(); ++i) {
    for (PyUseSite& site : per_content[i]) {
      if (!known.contains(site.name)) continue;
      // Copies and content index are known only here, per content, not during the walk.
      site.copies = contents[i].copies;
      site.content = i;
      std::string key = site.name;
      by_name[std::move(key)].push_back(std::move(site));
    }
  }
  // The sites put off are rendered now, those of the groups kept only, each content walked
  // once more for them.
  std::vector<std::vector<PyUseSite*>> pending(contents.size());
  // Pending pointers are taken only after by_name has stopped growing, since pushing into a
  // group's vector could move its sites.
  for (auto& [name, group] : by_name) {
    if (!filter_py_use_group(group)) continue;
    for (PyUseSite& site : group) {
      // Only sites of groups that pass the filter are queued; sites of dropped groups keep no
      // rendering.
      if (site.statement != RENDERED) pending[site.content].push_back(&site);
    }
  }
  tbb::parallel_for(size_t{0}, contents.size(), [&](size_t i) {
    if (pending[i].empty()) return;
    // The rendering walk needs ascending statement numbers; the stable sort keeps a statement's
    // sites in the order their names were first used.
    std::stable_sort(
        pending[i].begin(), pending[i].end(),
        [](const PyUseSite* a, const PyUseSite* b) { return a->statement < b->statement; });
    render_py_use_sites(contents[i].text, known, pending[i]);
  });
  // Groups are moved into a vector so they can be indexed in parallel; the pending pointers are no
  // longer used after the rendering pass.
  std::vector<std::pair<std::string, std::vector<PyUseSite>>> groups(
      std::make_move_iterator(by_name.begin()), std::make_move_iterator(by_name.end()));
  by_name.clear();

  std::vector<std::optional<std::vector<std::string>>> facts(groups.size());
  tbb::parallel_for(size_t{0}, groups.size(), [&](size_t g) {
    // The filter is applied again because dropped groups never received their put-off renderings.
    if (!filter_py_use_group(groups[g].second)) return;
    facts[g] = py_use_group_facts(std::move(groups[g].second), MIN_DISTINCT_RENDERINGS);
  });

  quorvel::core::LensExtras result;
  for (size_t g = 0; g < groups.size(); ++g) {
    // Keys come out in the map's name order; dropped groups and groups with too few distinct forms
    // are absent.
    if (facts[g]) result.emplace(groups[g].first, std::move(*facts[g]));
  }
  return result;
}

}  // namespace py_canon
