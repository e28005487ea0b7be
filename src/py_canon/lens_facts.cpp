/*
 * Builds lens facts for one Python definition. A single PyLensWalk pass gathers callee names,
 * control tokens tagged with their nesting depth, with-statement resources, and raise/except
 * failures. collect_py_lens_facts adds signature, decorator, schema and scope items read directly
 * from the definition, and emits one entry per requested facet in ascending facet order. Names
 * that the module binds itself are dropped from callee names or shown as `_` in annotations.
 * collect_py_lens hands the facts to build_lens_def, which may return no definition. Deep trees
 * switch to a fresh stack when stack room runs low, and left-leaning operator chains are walked in
 * loops.
 */
#include "py_canon/lens_facts.h"

#include <algorithm>
#include <set>

#include "core/stack_room.h"

namespace py_canon {

namespace {

using quorvel::core::LensFacet;
using quorvel::core::LensFact;
using quorvel::core::ScopeSet;

bool in_set(const ScopeSet& set, std::string_view name) {
  return set.contains(name);
}

// The name a call of `e` is known by: the identifier of a name, ".attr" of an attribute (the
// object dropped); none for anything else or for a name the module binds itself.
std::optional<std::string> callee_name(const Expr* e, const ScopeSet& module_names) {
  if (e == nullptr) return std::nullopt;
  if (e->kind == ExprKind::Name) {
    std::string_view id = e->as<Name>().id;
    // A call to a function the module defines, such as `helper()`, yields no name, while `print()`
    // yields "print".
    if (in_set(module_names, id)) return std::nullopt;
    return std::string(id);
  }
  if (e->kind == ExprKind::Attribute) {
    std::string_view attr = e->as<Attribute>().attr;
    if (in_set(module_names, attr)) return std::nullopt;
    // `obj.save()` gives ".save" whatever `obj` is, unless "save" is itself a module-bound name.
    return "." + std::string(attr);
  }
  return std::nullopt;
}

// The callee name of the called function when `e` is a call, else of `e` itself.
std::optional<std::string> called_or_self_name(const Expr* e, const ScopeSet& module_names) {
  // So `raise ValueError("x")` and `raise ValueError` both give "ValueError", and `with open(p)`
  // gives "open".
  if (e != nullptr && e->kind == ExprKind::Call)
    return callee_name(e->as<Call>().func, module_names);
  return callee_name(e, module_names);
}

// Operator chains lean left and can be very long: they are walked in a loop, not by recursion.
// The right operands from the outermost inwards; visit them in reverse for source order.
std::vector<const Expr*> binop_rights(const Expr* e) {
  std::vector<const Expr*> rights;
  // `a + b + c` parses as `(a + b) + c`, so rights is [c, b] and leftmost_operand gives a.
  // Reversing the rights then visits a, b, c.
  for (; e->kind == ExprKind::BinOp; e = e->as<BinOp>().left)
    rights.push_back(e->as<BinOp>().right);
  return rights;
}

const Expr* leftmost_operand(const Expr* e) {
  while (e->kind == ExprKind::BinOp) e = e->as<BinOp>().left;
  return e;
}

void annotation_names(const Expr* e, const ScopeSet& module_names, std::vector<std::string>& out) {
  // run_on_fresh_stack re-enters this same call on a new stack, and the return keeps the current
  // frame from walking the node a second time.
  if (quorvel::core::stack_room_low())
    return quorvel::core::run_on_fresh_stack([&] { annotation_names(e, module_names, out); });
  switch (e->kind) {
    case ExprKind::BinOp: {
      std::vector<const Expr*> rights = binop_rights(e);
      annotation_names(leftmost_operand(e), module_names, out);
      for (auto r = rights.rbegin(); r != rights.rend(); ++r)
        annotation_names(*r, module_names, out);
      return;
    }
    case ExprKind::Subscript:
      annotation_names(e->as<Subscript>().value, module_names, out);
      annotation_names(e->as<Subscript>().slice, module_names, out);
      return;
    case ExprKind::Tuple:
      for (const Expr* elt : e->as<Tuple>().elts) annotation_names(elt, module_names, out);
      return;
    case ExprKind::Constant: {
      ConstKind k = e->as<Constant>().value_kind;
      if (k == ConstKind::Str) {
        // String annotations are not parsed, so `"Foo"` and `"Bar"` both become "str-anno".
        out.emplace_back("str-anno");
      } else if (k == ConstKind::None) {
        out.emplace_back("None");
      } else {
        out.emplace_back("?");
      }
      return;
    }
    case ExprKind::Attribute:
      // Only the attribute name is kept, and it is not checked against module names: `typing.List`
      // becomes ".List".
      out.push_back("." + std::string(e->as<Attribute>().attr));
      return;
    case ExprKind::Name: {
      std::string_view id = e->as<Name>().id;
      // A module-bound name becomes "_": `x: MyClass`, with MyClass defined in the module, gives
      // "_", while `x: int` gives "int".
      out.emplace_back(in_set(module_names, id) ? std::string("_") : std::string(id));
      return;
    }
    default:
      // Calls, lists and every other kind give "?".
      out.emplace_back("?");
      return;
  }
}

// Tracing `dict[str, int] | None`: the BinOp's left Subscript gives "dict", then its Tuple slice
// gives "str" and "int", then the right Constant gives "None". The joined result is
// "dict|str|int|None".
std::string joined_annotation(const Expr* e, const ScopeSet& module_names) {
  std::vector<std::string> names;
  annotation_names(e, module_names, names);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '|';
    out += names[i];
  }
  return out;
}

// Walks a definition in evaluation order (values before targets, iterables before loop
// targets, defaults before annotations), collecting calls, control tokens, resources and
// failures.
struct PyLensWalk {
  // The set is held by reference, so it must outlive the walk.
  const ScopeSet& module_names;
  std::vector<std::string> callees;
  std::vector<std::string> control;
  std::vector<std::string> resources;
  // A std::set, so failures come out sorted and without repeats; the other lists keep walk order
  // and duplicates.
  std::set<std::string> failures;
  // This counts the enclosing block statements. A block's own token is emitted before the
  // increment, so it sits at the outer depth and its body one level deeper.
  uint64_t depth = 0;

  void token(std::string_view keyword) {
    control.push_back(quorvel::core::make_control_token(depth, keyword));
  }

  void stmts(const Seq<Stmt*>& body) {
    for (const Stmt* s : body) stmt(*s);
  }

  void stmt(const Stmt& s) {
    // Same stack switch as in annotation_names.
    if (quorvel::core::stack_room_low()) return quorvel::core::run_on_fresh_stack([&] { stmt(s); });
    switch (s.kind) {
      case StmtKind::Return:
        token("return");
        break;
      case StmtKind::For:
        token("for");
        break;
      case StmtKind::While:
        token("while");
        break;
      case StmtKind::If:
        token("if");
        break;
      case StmtKind::With:
        // An async with gets its own token, so it differs from a plain with.
        token(s.as<With>().is_async ? "awith" : "with");
        break;
      case StmtKind::Raise:
        token("raise");
        break;
      case StmtKind::Try:
        token("try");
        break;
      case StmtKind::Break:
        token("break");
        break;
      case StmtKind::Continue:
        token("continue");
        break;
      default:
        break;
    }
    if (s.kind == StmtKind::With) {
      for (const withitem* item : s.as<With>().items) {
        // Each item's context manager adds one entry, in item order.
        if (auto name = called_or_self_name(item->context_expr, module_names)) {
          resources.push_back(std::move(*name));
        }
      }
    }
    if (s.kind == StmtKind::Raise) {
      if (auto name = called_or_self_name(s.as<Raise>().exc, module_names)) {
        // `raise KeyError(k)` adds "raise KeyError". A bare `raise` has a null exc, so callee_name
        // returns nothing and nothing is added.
        failures.insert("raise " + *name);
      }
    }
    // FunctionDef, ClassDef and Match do not raise the depth, so nested def bodies and match case
    // bodies stay at the current level. Match also emits no token.
    bool block = s.kind == StmtKind::For || s.kind == StmtKind::While || s.kind == StmtKind::If ||
                 s.kind == StmtKind::With || s.kind == StmtKind::Try;
    if (block) ++depth;
    children(s);
    if (block) --depth;
  }

  void children(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::FunctionDef: {
        const auto& f = s.as<FunctionDef>();
        exprs(f.decorator_list);
        type_params(f.type_params);
        parameters(f.args);
        expr(f.returns);
        // Nested function bodies are walked, so their calls and tokens count toward the enclosing
        // definition.
        stmts(f.body);
        break;
      }
      case StmtKind::ClassDef: {
        const auto& c = s.as<ClassDef>();
        exprs(c.decorator_list);
        type_params(c.type_params);
        exprs(c.bases);
        for (const keyword* k : c.keywords) expr(k->value);
        stmts(c.body);
        break;
      }
      case StmtKind::Return:
        expr(s.as<Return>().value);
        break;
      case StmtKind::Delete:
        exprs(s.as<Delete>().targets);
        break;
      case StmtKind::TypeAlias: {
        const auto& t = s.as<TypeAlias>();
        expr(t.value);
        type_params(t.type_params);
        expr(t.name);
        break;
      }
      case StmtKind::Assign:
        // The value is walked before the targets, so calls on the right-hand side are listed
        // before calls inside subscripted targets.
        expr(s.as<Assign>().value);
        exprs(s.as<Assign>().targets);
        break;
      case StmtKind::AugAssign:
        expr(s.as<AugAssign>().value);
        expr(s.as<AugAssign>().target);
        break;
      case StmtKind::AnnAssign: {
        const auto& a = s.as<AnnAssign>();
        expr(a.value);
        expr(a.annotation);
        expr(a.target);
        break;
      }
      case StmtKind::For: {
        const auto& f = s.as<For>();
        expr(f.iter);
        expr(f.target);
        stmts(f.body);
        stmts(f.orelse);
        break;
      }
      case StmtKind::While:
        expr(s.as<While>().test);
        stmts(s.as<While>().body);
        stmts(s.as<While>().orelse);
        break;
      case StmtKind::If: {
        // elif and else clauses belong to the if statement itself: no token of their own, and
        // their bodies sit one level below the if, like its own body.
        const If* clause = &s.as<If>();
        while (true) {
          expr(clause->test);
          stmts(clause->body);
          const Seq<Stmt*>& rest = clause->orelse;
          // is_elif separates `elif` from `else:` holding an `if`. The latter falls to
          // stmts(rest), where the inner If emits its own token one level deeper.
          if (rest.size() == 1 && rest[0]->kind == StmtKind::If && rest[0]->as<If>().is_elif) {
            clause = &rest[0]->as<If>();
            continue;
          }
          stmts(rest);
          break;
        }
        break;
      }
      case StmtKind::With:
        for (const withitem* item : s.as<With>().items) {
          expr(item->context_expr);
          expr(item->optional_vars);
        }
        stmts(s.as<With>().body);
        break;
      case StmtKind::Match:
        expr(s.as<Match>().subject);
        for (const match_case* c : s.as<Match>().cases) {
          pattern(c->pattern);
          expr(c->guard);
          stmts(c->body);
        }
        break;
      case StmtKind::Raise:
        expr(s.as<Raise>().exc);
        expr(s.as<Raise>().cause);
        break;
      case StmtKind::Try: {
        const auto& t = s.as<Try>();
        stmts(t.body);
        for (const ExceptHandler* h : t.handlers) {
          if (h->type != nullptr) {
            std::vector<std::string> names;
            // Handler types are split like annotations: `except (KeyError, mod.Err)` adds "except
            // KeyError" and "except .Err", and a module-bound name adds "except _". A bare
            // `except` has a null type and adds nothing.
            annotation_names(h->type, module_names, names);
            for (const std::string& n : names) failures.insert("except " + n);
          }
          // The type expression is still walked, so any calls inside it are recorded.
          expr(h->type);
          stmts(h->body);
        }
        stmts(t.orelse);
        stmts(t.finalbody);
        break;
      }
      case StmtKind::Assert:
        expr(s.as<Assert>().test);
        expr(s.as<Assert>().msg);
        break;
      case StmtKind::Expr:
        expr(s.as<ExprStmt>().value);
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
  }

  void type_params(const Seq<TypeParam*>& ps) {
    for (const TypeParam* p : ps) {
      expr(p->bound);
      expr(p->default_value);
    }
  }

  void parameters(const arguments* a) {
    if (a == nullptr) return;
    // kw_defaults holds null for keyword-only parameters without a default, and expr ignores null.
    exprs(a->defaults);
    for (const Expr* d : a->kw_defaults) expr(d);
    for (const arg* p : a->posonlyargs) expr(p->annotation);
    for (const arg* p : a->args) expr(p->annotation);
    if (a->vararg) expr(a->vararg->annotation);
    for (const arg* p : a->kwonlyargs) expr(p->annotation);
    if (a->kwarg) expr(a->kwarg->annotation);
  }

  void comprehensions(const Seq<comprehension*>& gens) {
    for (const comprehension* g : gens) {
      // Each generator is walked as iterable, target, then filters; the element is walked
      // afterwards by the caller.
      expr(g->iter);
      expr(g->target);
      exprs(g->ifs);
    }
  }

  void pattern(const Pattern* p) {
    if (p == nullptr) return;
    switch (p->kind) {
      case PatternKind::MatchValue:
        expr(p->as<MatchValue>().value);
        break;
      case PatternKind::MatchSingleton:
      // These patterns hold no expressions, and capture names produce nothing.
      case PatternKind::MatchStar:
        break;
      case PatternKind::MatchSequence:
        for (const Pattern* q : p->as<MatchSequence>().patterns) pattern(q);
        break;
      case PatternKind::MatchMapping: {
        const auto& m = p->as<MatchMapping>();
        exprs(m.keys);
        for (const Pattern* q : m.patterns) pattern(q);
        break;
      }
      case PatternKind::MatchClass: {
        const auto& m = p->as<MatchClass>();
        expr(m.cls);
        for (const Pattern* q : m.patterns) pattern(q);
        for (const Pattern* q : m.kwd_patterns) pattern(q);
        break;
      }
      case PatternKind::MatchAs:
        pattern(p->as<MatchAs>().pattern);
        break;
      case PatternKind::MatchOr:
        for (const Pattern* q : p->as<MatchOr>().patterns) pattern(q);
        break;
    }
  }

  void exprs(const Seq<Expr*>& es) {
    for (const Expr* e : es) expr(e);
  }

  void expr(const Expr* e) {
    if (quorvel::core::stack_room_low()) return quorvel::core::run_on_fresh_stack([&] { expr(e); });
    if (e == nullptr) return;
    switch (e->kind) {
      case ExprKind::BoolOp:
        exprs(e->as<BoolOp>().values);
        break;
      case ExprKind::NamedExpr:
        expr(e->as<NamedExpr>().value);
        expr(e->as<NamedExpr>().target);
        break;
      case ExprKind::BinOp: {
        std::vector<const Expr*> rights = binop_rights(e);
        expr(leftmost_operand(e));
        for (auto r = rights.rbegin(); r != rights.rend(); ++r) expr(*r);
        break;
      }
      case ExprKind::UnaryOp:
        expr(e->as<UnaryOp>().operand);
        break;
      case ExprKind::Lambda:
        parameters(e->as<Lambda>().args);
        expr(e->as<Lambda>().body);
        break;
      case ExprKind::IfExp:
        expr(e->as<IfExp>().test);
        expr(e->as<IfExp>().body);
        expr(e->as<IfExp>().orelse);
        break;
      case ExprKind::Dict: {
        const auto& d = e->as<Dict>();
        // The index check still visits a value that has no matching key entry.
        for (size_t i = 0; i < d.values.size(); ++i) {
          if (i < d.keys.size()) expr(d.keys[i]);
          expr(d.values[i]);
        }
        break;
      }
      case ExprKind::Set:
        exprs(e->as<Set>().elts);
        break;
      case ExprKind::ListComp:
        comprehensions(e->as<ListComp>().generators);
        expr(e->as<ListComp>().elt);
        break;
      case ExprKind::SetComp:
        comprehensions(e->as<SetComp>().generators);
        expr(e->as<SetComp>().elt);
        break;
      case ExprKind::DictComp:
        comprehensions(e->as<DictComp>().generators);
        expr(e->as<DictComp>().key);
        expr(e->as<DictComp>().value);
        break;
      case ExprKind::GeneratorExp:
        comprehensions(e->as<GeneratorExp>().generators);
        expr(e->as<GeneratorExp>().elt);
        break;
      case ExprKind::Await:
        expr(e->as<Await>().value);
        break;
      case ExprKind::Yield:
        expr(e->as<Yield>().value);
        break;
      case ExprKind::YieldFrom:
        expr(e->as<YieldFrom>().value);
        break;
      case ExprKind::Compare:
        expr(e->as<Compare>().left);
        exprs(e->as<Compare>().comparators);
        break;
      case ExprKind::Call: {
        const auto& c = e->as<Call>();
        // The callee is recorded before its function and arguments are walked. `f(g(x))` gives
        // ["f", "g"], and `a.b().c()` gives [".c", ".b"].
        if (auto name = callee_name(c.func, module_names)) callees.push_back(std::move(*name));
        expr(c.func);
        exprs(c.args);
        for (const keyword* k : c.keywords) expr(k->value);
        break;
      }
      case ExprKind::FormattedValue:
        expr(e->as<FormattedValue>().value);
        expr(e->as<FormattedValue>().format_spec);
        break;
      case ExprKind::Interpolation:
        expr(e->as<Interpolation>().value);
        expr(e->as<Interpolation>().format_spec);
        break;
      case ExprKind::JoinedStr:
        exprs(e->as<JoinedStr>().values);
        break;
      case ExprKind::TemplateStr:
        exprs(e->as<TemplateStr>().values);
        break;
      case ExprKind::Constant:
      case ExprKind::Name:
        break;
      case ExprKind::Attribute:
        expr(e->as<Attribute>().value);
        break;
      case ExprKind::Subscript:
        expr(e->as<Subscript>().value);
        expr(e->as<Subscript>().slice);
        break;
      case ExprKind::Starred:
        expr(e->as<Starred>().value);
        break;
      case ExprKind::List:
        exprs(e->as<List>().elts);
        break;
      case ExprKind::Tuple:
        exprs(e->as<Tuple>().elts);
        break;
      case ExprKind::Slice:
        expr(e->as<Slice>().lower);
        expr(e->as<Slice>().upper);
        expr(e->as<Slice>().step);
        break;
    }
  }
};

std::vector<std::string> signature_items(const FunctionDef& f, const ScopeSet& module_names) {
  // f.args is dereferenced without a check, so it must be non-null.
  const arguments& a = *f.args;
  std::vector<std::string> out;
  // The arity counts positional-only, regular and keyword-only parameters, not *args or **kwargs.
  // `def f(a, /, b, *, c, **kw)` gives "arity 3", "posonly 1", "kwonly 1", "kwarg".
  out.push_back("arity " +
                std::to_string(a.posonlyargs.size() + a.args.size() + a.kwonlyargs.size()));
  if (!a.posonlyargs.empty()) out.push_back("posonly " + std::to_string(a.posonlyargs.size()));
  if (!a.kwonlyargs.empty()) out.push_back("kwonly " + std::to_string(a.kwonlyargs.size()));
  if (a.vararg) out.emplace_back("vararg");
  if (a.kwarg) out.emplace_back("kwarg");
  if (f.is_async) out.emplace_back("async");
  auto annotated = [&](const Seq<arg*>& params) {
    for (const arg* p : params) {
      if (p->annotation) out.push_back("arg " + joined_annotation(p->annotation, module_names));
    }
  };
  annotated(a.posonlyargs);
  annotated(a.args);
  annotated(a.kwonlyargs);
  size_t defaults = a.defaults.size();
  // Positional defaults are all present, but kw_defaults has nulls for keyword-only parameters
  // without defaults: `def f(a=1, *, b, c=2)` gives "defaults 2".
  for (const Expr* d : a.kw_defaults) defaults += d != nullptr ? 1 : 0;
  if (defaults > 0) out.push_back("defaults " + std::to_string(defaults));
  if (f.returns) out.push_back("ret " + joined_annotation(f.returns, module_names));
  return out;
}

std::vector<std::string> decorator_items(const Seq<Expr*>& decorators,
                                         const ScopeSet& module_names) {
  std::vector<std::string> out;
  for (const Expr* d : decorators) {
    if (auto name = called_or_self_name(d, module_names)) out.push_back(std::move(*name));
  }
  return out;
}

// A declared field: `name = Call(...)` or `name: T = Call(...)`, the call's function a name or
// an attribute, the target not a dunder.
std::optional<std::string> schema_item(const Stmt& s) {
  const Expr* target = nullptr;
  const Expr* value = nullptr;
  if (s.kind == StmtKind::Assign) {
    // In a chained `a = b = Field()` only the first target is considered.
    target = s.as<Assign>().targets.front();
    value = s.as<Assign>().value;
  } else if (s.kind == StmtKind::AnnAssign) {
    target = s.as<AnnAssign>().target;
    value = s.as<AnnAssign>().value;
  }
  if (target == nullptr || value == nullptr || target->kind != ExprKind::Name) return std::nullopt;
  // Any name starting with "__" is rejected, including names that do not end with "__".
  if (target->as<Name>().id.starts_with("__")) return std::nullopt;
  if (value->kind != ExprKind::Call) return std::nullopt;
  const Call& call = value->as<Call>();
  auto plain_name = [](const Expr* e) -> std::optional<std::string_view> {
    if (e->kind == ExprKind::Name) return e->as<Name>().id;
    if (e->kind == ExprKind::Attribute) return e->as<Attribute>().attr;
    return std::nullopt;
  };
  std::optional<std::string_view> fn = plain_name(call.func);
  if (!fn) return std::nullopt;
  std::vector<std::string_view> args;
  for (const Expr* a : call.args) {
    if (auto n = plain_name(a)) {
      args.push_back(*n);
    } else if (a->kind == ExprKind::Call) {
      // A call argument contributes its function name. `x = Field(Int, Ref("t"), null=True)` gives
      // "Field Int Ref null", sorted by bytes, so capitals come first.
      if (auto inner = plain_name(a->as<Call>().func)) args.push_back(*inner);
    }
  }
  for (const keyword* k : call.keywords) {
    // A `**kwargs` keyword has an empty arg and is skipped.
    if (!k->arg.empty()) args.push_back(k->arg);
  }
  std::sort(args.begin(), args.end());
  // Repeated names collapse. With no arguments the item is the function name followed by a space.
  args.erase(std::unique(args.begin(), args.end()), args.end());
  std::string item(*fn);
  item += ' ';
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) item += ' ';
    item += args[i];
  }
  return item;
}

}  // namespace

std::vector<LensFact> collect_py_lens_facts(std::span<const uint8_t> facet_ids, const Stmt& stmt,
                                            const ScopeSet& module_names,
                                            const std::optional<std::string>& scope_text) {
  std::vector<LensFact> facts;
  if (facet_ids.empty()) return facts;

  PyLensWalk walk{module_names, {}, {}, {}, {}, 0};
  const FunctionDef* fn = stmt.kind == StmtKind::FunctionDef ? &stmt.as<FunctionDef>() : nullptr;
  const ClassDef* cls = stmt.kind == StmtKind::ClassDef ? &stmt.as<ClassDef>() : nullptr;
  if (fn != nullptr) {
    // For functions and classes only the body is walked, not decorators, parameters or bases, and
    // no token is emitted for the definition itself. Any other statement is walked whole,
    // including its own token.
    walk.stmts(fn->body);
  } else if (cls != nullptr) {
    walk.stmts(cls->body);
  } else {
    walk.stmt(stmt);
  }

  std::vector<uint8_t> ids(facet_ids.begin(), facet_ids.end());
  // Facts come out in ascending facet-id order whatever the caller's order. Duplicate ids are not
  // removed here.
  std::sort(ids.begin(), ids.end());
  for (uint8_t facet : ids) {
    std::vector<std::string> items;
    switch (static_cast<LensFacet>(facet)) {
      case LensFacet::Outgoing: {
        // Outgoing is the distinct callee names, while Effects below keeps every call in walk
        // order with repeats.
        std::set<std::string> outgoing(walk.callees.begin(), walk.callees.end());
        quorvel::core::push_lens_fact_set(facts, facet, outgoing);
        continue;
      }
      case LensFacet::Effects:
        items = walk.callees;
        break;
      case LensFacet::Control:
        items = walk.control;
        break;
      case LensFacet::Failures:
        quorvel::core::push_lens_fact_set(facts, facet, walk.failures);
        continue;
      case LensFacet::Resources:
        items = walk.resources;
        break;
      case LensFacet::Signature:
        // Only functions get signature items; any other definition pushes an empty list.
        if (fn != nullptr) items = signature_items(*fn, module_names);
        break;
      case LensFacet::Decorators:
        if (fn != nullptr) items = decorator_items(fn->decorator_list, module_names);
        // At most one of fn and cls is non-null, so the two assignments never both apply.
        if (cls != nullptr) items = decorator_items(cls->decorator_list, module_names);
        break;
      case LensFacet::Schema:
        if (cls != nullptr) {
          for (const Stmt* s : cls->body) {
            if (auto item = schema_item(*s)) items.push_back(std::move(*item));
          }
          // Sorting makes the schema independent of the order in which fields are declared in the
          // class.
          std::sort(items.begin(), items.end());
        }
        break;
      case LensFacet::Scope:
        if (scope_text) items.push_back(*scope_text);
        break;
      // Use gets no items here, but still reaches the push below with an empty list.
      case LensFacet::Use:
        break;
    }
    quorvel::core::push_lens_fact_items(facts, facet, std::move(items));
  }
  return facts;
}

void collect_py_lens(std::span<const uint8_t> facet_ids, const Stmt& stmt,
                     const quorvel::core::LensSite& site, const ScopeSet& module_names,
                     const std::optional<std::string>& scope_text,
                     std::vector<quorvel::core::Def>& out) {
  // Returning early skips the walk entirely.
  if (facet_ids.empty()) return;
  std::vector<LensFact> facts = collect_py_lens_facts(facet_ids, stmt, module_names, scope_text);
  // build_lens_def may return nothing, and then nothing is appended to out.
  if (auto lens = quorvel::core::build_lens_def("py", quorvel::core::Dialect::Python, site,
                                                facet_ids, facts)) {
    out.push_back(std::move(*lens));
  }
}

}  // namespace py_canon
