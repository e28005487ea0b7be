/*
 * Derives lens facts for TypeScript functions, classes and interfaces, and wraps them into lens
 * definitions. The names declared at module level are collected once per program and passed to
 * every step. There, they turn into "_" or drop out of callee lists. A function's facts come from
 * a `TsLensWalk` over its statements (callees, depth-tagged control tokens, thrown and caught
 * types, using-resources), plus a signature, its decorators and a normalized scope text. Classes
 * and interfaces give a sorted schema of member type names. `push_ts_lens_def` places each site by
 * line, column and line count before `build_lens_def` builds the definition.
 */
#include "ts_canon/lens_facts.h"

#include <algorithm>

#include "core/naming.h"
#include "core/stack_room.h"
#include "ts_canon/analyze.h"
#include "ts_canon/printer.h"

namespace ts_canon {

using namespace ast;
using quorvel::core::LensFacet;
using quorvel::core::LensFact;
using quorvel::core::make_control_token;
using quorvel::core::push_lens_fact_items;

namespace {

// Only plain identifier bindings of variables are added; destructured bindings are skipped.
// Functions and classes without a name add nothing, and an enum counts only when it is not
// exported.
void add_declared_name(ScopeSet& names, const Node* decl, bool exported) {
  switch (decl->type) {
    case NodeType::VariableDeclaration:
      for (const Node* d : decl->as<VariableDeclaration>().declarations) {
        const Node* id = d->as<VariableDeclarator>().id;
        if (id->is<Identifier>()) names.emplace(identifier_name(id));
      }
      return;
    case NodeType::FunctionDeclaration:
    case NodeType::TSDeclareFunction: {
      const Node* id = function_view(decl).id;
      if (id != nullptr) names.emplace(identifier_name(id));
      return;
    }
    case NodeType::ClassDeclaration: {
      const Node* id = decl->as<ClassDeclaration>().id;
      if (id != nullptr) names.emplace(identifier_name(id));
      return;
    }
    case NodeType::TSTypeAliasDeclaration:
      names.emplace(identifier_name(decl->as<TSTypeAliasDeclaration>().id));
      return;
    case NodeType::TSInterfaceDeclaration:
      names.emplace(identifier_name(decl->as<TSInterfaceDeclaration>().id));
      return;
    case NodeType::TSEnumDeclaration:
      if (!exported) names.emplace(identifier_name(decl->as<TSEnumDeclaration>().id));
      return;
    default:
      return;
  }
}

}  // namespace

// Of default exports only function declarations count; a default class or expression adds nothing.
// An `export {a}` without a declaration also adds nothing.
ScopeSet collect_ts_module_names(const Program& program) {
  ScopeSet names;
  for (const Node* s : program.body) {
    if (s->is<ExportDefaultDeclaration>()) {
      const Node* d = s->as<ExportDefaultDeclaration>().declaration;
      if (d->is<FunctionDeclaration>() || d->is<TSDeclareFunction>()) {
        add_declared_name(names, d, true);
      }
    } else if (s->is<ExportNamedDeclaration>()) {
      const Node* d = s->as<ExportNamedDeclaration>().declaration;
      if (d != nullptr) add_declared_name(names, d, true);
    } else {
      add_declared_name(names, s, false);
    }
  }
  return names;
}

// The scope holds the formal parameters, the rest argument and every name declared in the body.
// The normalizing context can then tell locals from module names. The result has the shape
// Func("_fn", params, Block(s1, s2, ...)).
std::string render_ts_scope_text(const NodeList& params, StmtRange body,
                                 const ScopeSet& module_names, std::string_view source) {
  ScopeSet scope;
  ParamsView pv = split_params(params);
  for (const Node* p : pv.formals) collect_ts_param_names(scope, p);
  if (pv.rest != nullptr) collect_ts_param_names(scope, pv.rest->as<RestElement>().argument);
  for (const Node* s : body) collect_ts_declared_names(scope, s);
  CanonContext cx = normalizing_context(scope, std::nullopt, &module_names);
  std::string params_text = print_ts_params(cx, params, source);
  std::vector<std::string> stmts = print_ts_statements(body, cx, source);
  std::string block = "Block(";
  for (size_t i = 0; i < stmts.size(); ++i) {
    if (i > 0) block += ", ";
    block += stmts[i];
  }
  block += ")";
  // The Block built by hand as a string is counted as one node before the Func node is printed
  // around it.
  ++cx.node_count;
  return print_ts_node(cx, "Func", {quote_ts_str("_fn"), params_text, block});
}

// `foo()` gives "foo" and `x.bar()` gives ".bar". Names declared in the module give nothing. So do
// computed, optional (`x?.bar`) and non-identifier members, and any other callee shape.
std::optional<std::string> ts_callee_name(const ScopeSet& module_names, const Node* callee) {
  if (callee->is<Identifier>()) {
    std::string_view n = callee->as<Identifier>().name;
    if (module_names.contains(std::string(n))) return std::nullopt;
    return std::string(n);
  }
  if (callee->is<MemberExpression>()) {
    const auto& m = callee->as<MemberExpression>();
    if (m.computed || !m.property->is<Identifier>() || m.optional) return std::nullopt;
    std::string_view p = m.property->as<Identifier>().name;
    if (module_names.contains(std::string(p))) return std::nullopt;
    return "." + std::string(p);
  }
  return std::nullopt;
}

namespace {

// `callees` keeps every name in visit order, repeats included. `control` holds tokens tagged with
// the `depth` in force when they were pushed. `resources` comes from using declarations, and
// `failures` is a set, so it is sorted and unique.
struct TsLensWalk {
  std::vector<std::string> callees;
  std::vector<std::string> control;
  std::vector<std::string> resources;
  std::set<std::string> failures;
  const ScopeSet& module_names;
  uint64_t depth = 0;

  void token(std::string_view word) { control.push_back(make_control_token(depth, word)); }
  void callee(const Node* c) {
    if (auto n = ts_callee_name(module_names, c)) callees.push_back(std::move(*n));
  }

  void expr(const Node* n);
  void stmt(const Node* n);
  void body_at(const Node* n) {
    if (n->is<BlockStatement>()) {
      for (const Node* s : n->as<BlockStatement>().body) stmt(s);
    } else {
      stmt(n);
    }
  }
  void list(const NodeList& stmts) {
    for (const Node* s : stmts) stmt(s);
  }
};

void TsLensWalk::expr(const Node* n) {
  // When stack room runs low, the same call continues on a fresh stack, so deeply nested
  // expressions do not overflow.
  if (quorvel::core::stack_room_low()) return quorvel::core::run_on_fresh_stack([&] { expr(n); });
  // Left operands, member objects and callees are followed in a loop: they nest without limit
  // in flat source.
  while (n != nullptr) {
    switch (n->type) {
      case NodeType::AssignmentExpression:
        n = n->as<AssignmentExpression>().right;
        continue;
      case NodeType::AwaitExpression:
        token("await");
        n = n->as<AwaitExpression>().argument;
        continue;
      case NodeType::BinaryExpression:
      case NodeType::LogicalExpression: {
        // Left operands first: collect the left spine, then visit right operands bottom-up.
        std::vector<const Node*> rights;
        const Node* cur = n;
        while (cur->is<BinaryExpression>() || cur->is<LogicalExpression>()) {
          if (cur->is<BinaryExpression>()) {
            rights.push_back(cur->as<BinaryExpression>().right);
            cur = cur->as<BinaryExpression>().left;
          } else {
            rights.push_back(cur->as<LogicalExpression>().right);
            cur = cur->as<LogicalExpression>().left;
          }
        }
        expr(cur);
        for (size_t i = rights.size(); i-- > 1;) expr(rights[i]);
        n = rights.front();
        continue;
      }
      case NodeType::CallExpression: {
        // Callee names are pushed outermost call first, so a chain is walked as it nests.
        std::vector<const Node*> calls;
        const Node* cur = n;
        for (;;) {
          if (cur->is<CallExpression>()) {
            calls.push_back(cur);
            callee(cur->as<CallExpression>().callee);
            cur = cur->as<CallExpression>().callee;
          } else if (cur->is<MemberExpression>() && !cur->as<MemberExpression>().computed &&
                     !cur->as<MemberExpression>().property->is<PrivateIdentifier>()) {
            cur = cur->as<MemberExpression>().object;
          } else if (cur->is<TSAsExpression>()) {
            cur = cur->as<TSAsExpression>().expression;
          } else if (cur->is<TSNonNullExpression>()) {
            cur = cur->as<TSNonNullExpression>().expression;
          } else {
            break;
          }
        }
        expr(cur);
        for (size_t i = calls.size(); i-- > 0;) {
          for (const Node* a : calls[i]->as<CallExpression>().arguments) {
            if (!a->is<SpreadElement>()) expr(a);
          }
        }
        // The call case returns rather than continuing, because every part of the chain has
        // already been visited.
        return;
      }
      case NodeType::ConditionalExpression: {
        const auto& c = n->as<ConditionalExpression>();
        token("ternary");
        expr(c.test);
        expr(c.consequent);
        n = c.alternate;
        continue;
      }
      // A `new` contributes only its callee name; its arguments are not walked.
      case NodeType::NewExpression:
        callee(n->as<NewExpression>().callee);
        return;
      case NodeType::TSAsExpression:
        n = n->as<TSAsExpression>().expression;
        continue;
      case NodeType::TSNonNullExpression:
        n = n->as<TSNonNullExpression>().expression;
        continue;
      case NodeType::MemberExpression: {
        const auto& m = n->as<MemberExpression>();
        // A computed access or a private field ends the walk. Otherwise the object is followed.
        if (m.computed || m.property->is<PrivateIdentifier>()) return;
        n = m.object;
        continue;
      }
      default:
        return;
    }
  }
}

// `depth` is saved in `d` and restored at the end, so each statement leaves the depth as it found
// it. Labels are stripped first.
void TsLensWalk::stmt(const Node* n) {
  if (quorvel::core::stack_room_low()) return quorvel::core::run_on_fresh_stack([&] { stmt(n); });
  while (n->is<LabeledStatement>()) n = n->as<LabeledStatement>().body;
  uint64_t d = depth;
  switch (n->type) {
    case NodeType::BlockStatement:
      depth = d + 1;
      list(n->as<BlockStatement>().body);
      break;
    case NodeType::ExpressionStatement:
      expr(n->as<ExpressionStatement>().expression);
      break;
    case NodeType::ReturnStatement:
      token("return");
      expr(n->as<ReturnStatement>().argument);
      break;
    // For `throw new X(...)` the callee name X goes into `failures`. Walking the argument then
    // records X as a callee too.
    case NodeType::ThrowStatement: {
      const Node* arg = n->as<ThrowStatement>().argument;
      token("throw");
      if (arg->is<NewExpression>()) {
        if (auto name = ts_callee_name(module_names, arg->as<NewExpression>().callee)) {
          failures.insert(std::move(*name));
        }
      }
      expr(arg);
      break;
    }
    // At depth 0, `if (a) {} else if (b) {} else {}` gives: "if" at 0, first body at 1, second
    // "if" at 1, its body at 2, and the final else body at 2.
    case NodeType::IfStatement:
      // Each `else if` is visited one level deeper than its `if`; the chain is followed in a
      // loop, as long as the source makes it.
      for (uint64_t level = d;; ++level) {
        const auto& s = n->as<IfStatement>();
        depth = level;
        token("if");
        expr(s.test);
        depth = level + 1;
        body_at(s.consequent);
        if (s.alternate == nullptr) break;
        const Node* alt = s.alternate;
        while (alt->is<LabeledStatement>()) alt = alt->as<LabeledStatement>().body;
        if (!alt->is<IfStatement>()) {
          body_at(s.alternate);
          break;
        }
        n = alt;
      }
      break;
    // Only the body of a `for` is walked. Its init, test and update add no callees.
    case NodeType::ForStatement:
      token("for");
      depth = d + 1;
      body_at(n->as<ForStatement>().body);
      break;
    case NodeType::ForInStatement:
      token("forin");
      expr(n->as<ForInStatement>().right);
      depth = d + 1;
      body_at(n->as<ForInStatement>().body);
      break;
    case NodeType::ForOfStatement: {
      const auto& s = n->as<ForOfStatement>();
      token(s.await ? "forawaitof" : "forof");
      expr(s.right);
      depth = d + 1;
      body_at(s.body);
      break;
    }
    case NodeType::WhileStatement:
      token("while");
      expr(n->as<WhileStatement>().test);
      depth = d + 1;
      body_at(n->as<WhileStatement>().body);
      break;
    case NodeType::DoWhileStatement:
      token("dowhile");
      expr(n->as<DoWhileStatement>().test);
      depth = d + 1;
      body_at(n->as<DoWhileStatement>().body);
      break;
    // Case tests are not walked. Each case's statements are visited one level deeper than
    // "switch".
    case NodeType::SwitchStatement: {
      const auto& s = n->as<SwitchStatement>();
      token("switch");
      expr(s.discriminant);
      depth = d + 1;
      for (const Node* c : s.cases) list(c->as<SwitchCase>().consequent);
      break;
    }
    // The "try", "catch" and "finally" tokens sit at depth `d` and their bodies at `d` + 1. The
    // type names in a catch parameter's annotation are added to `failures`; `catch (e: HttpError)`
    // adds "HttpError".
    case NodeType::TryStatement: {
      const auto& s = n->as<TryStatement>();
      token("try");
      depth = d + 1;
      list(s.block->as<BlockStatement>().body);
      depth = d;
      if (s.handler != nullptr) {
        const auto& h = s.handler->as<CatchClause>();
        token("catch");
        if (h.param != nullptr) {
          const Node* annotation = nullptr;
          switch (h.param->type) {
            case NodeType::Identifier:
              annotation = h.param->as<Identifier>().typeAnnotation;
              break;
            case NodeType::ObjectPattern:
              annotation = h.param->as<ObjectPattern>().typeAnnotation;
              break;
            case NodeType::ArrayPattern:
              annotation = h.param->as<ArrayPattern>().typeAnnotation;
              break;
            default:
              break;
          }
          std::vector<std::string> names;
          collect_ts_type_names(unwrap_annotation(annotation), module_names, names);
          for (auto& nm : names) failures.insert(std::move(nm));
        }
        depth = d + 1;
        list(h.body->as<BlockStatement>().body);
        depth = d;
      }
      if (s.finalizer != nullptr) {
        token("finally");
        depth = d + 1;
        list(s.finalizer->as<BlockStatement>().body);
      }
      break;
    }
    case NodeType::VariableDeclaration: {
      const auto& v = n->as<VariableDeclaration>();
      // In a `using` or `await using` declaration, the callee of each initializer, after stripping
      // any `await`, is a resource. So `using f = open(p)` records "open". Every initializer is
      // walked either way.
      bool using_decl = v.kind == "using" || v.kind == "await using";
      for (const Node* dn : v.declarations) {
        const Node* init = dn->as<VariableDeclarator>().init;
        if (init == nullptr) continue;
        if (using_decl) {
          const Node* r = init;
          while (r->is<AwaitExpression>()) r = r->as<AwaitExpression>().argument;
          const Node* c = nullptr;
          if (r->is<CallExpression>()) c = r->as<CallExpression>().callee;
          if (r->is<NewExpression>()) c = r->as<NewExpression>().callee;
          if (c != nullptr) {
            if (auto name = ts_callee_name(module_names, c)) resources.push_back(std::move(*name));
          }
        }
        expr(init);
      }
      break;
    }
    default:
      break;
  }
  depth = d;
}

// Maps the listed keyword types to their words. Any other node type gives an empty view, which the
// caller reads as "not a keyword".
std::string_view keyword_type_name(NodeType t) {
  switch (t) {
    case NodeType::TSAnyKeyword:
      return "any";
    case NodeType::TSBooleanKeyword:
      return "boolean";
    case NodeType::TSNullKeyword:
      return "null";
    case NodeType::TSNumberKeyword:
      return "number";
    case NodeType::TSStringKeyword:
      return "string";
    case NodeType::TSUndefinedKeyword:
      return "undefined";
    case NodeType::TSUnknownKeyword:
      return "unknown";
    case NodeType::TSVoidKeyword:
      return "void";
    default:
      return {};
  }
}

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += names[i];
  }
  return out;
}

// A parameter with a default value uses its own annotation when it has one, and otherwise the
// annotation of the pattern on its left.
const Node* param_annotation(const Node* p) {
  switch (p->type) {
    case NodeType::Identifier:
      return p->as<Identifier>().typeAnnotation;
    case NodeType::ObjectPattern:
      return p->as<ObjectPattern>().typeAnnotation;
    case NodeType::ArrayPattern:
      return p->as<ArrayPattern>().typeAnnotation;
    case NodeType::AssignmentPattern: {
      const auto& a = p->as<AssignmentPattern>();
      return a.typeAnnotation != nullptr ? a.typeAnnotation : param_annotation(a.left);
    }
    default:
      return nullptr;
  }
}

bool param_optional(const Node* p) {
  switch (p->type) {
    case NodeType::Identifier:
      return p->as<Identifier>().optional;
    case NodeType::ObjectPattern:
      return p->as<ObjectPattern>().optional;
    case NodeType::ArrayPattern:
      return p->as<ArrayPattern>().optional;
    case NodeType::AssignmentPattern:
      return p->as<AssignmentPattern>().optional;
    default:
      return false;
  }
}

}  // namespace

// `Foo<string>[] | null` gives "[]", "Foo", "string", "null". Names declared in the module become
// "_", and a qualified name keeps only its last part. A type of any other kind becomes "?", and a
// null type adds nothing.
void collect_ts_type_names(const Node* type, const ScopeSet& module_names,
                           std::vector<std::string>& out) {
  if (quorvel::core::stack_room_low()) {
    return quorvel::core::run_on_fresh_stack(
        [&] { collect_ts_type_names(type, module_names, out); });
  }
  type = unwrap_annotation(type);
  // A[][][]... is followed in a loop: it nests without limit in flat source.
  while (type != nullptr && type->is<TSArrayType>()) {
    out.emplace_back("[]");
    type = type->as<TSArrayType>().elementType;
  }
  if (type == nullptr) return;
  if (std::string_view w = keyword_type_name(type->type); !w.empty()) {
    out.emplace_back(w);
    return;
  }
  switch (type->type) {
    case NodeType::TSTypeReference: {
      const auto& r = type->as<TSTypeReference>();
      const Node* nm = r.typeName;
      std::string name;
      if (nm->is<Identifier>()) {
        name = nm->as<Identifier>().name;
      } else if (nm->is<TSQualifiedName>()) {
        name = identifier_name(nm->as<TSQualifiedName>().right);
      } else {
        // A type name that is neither an identifier nor a qualified name is written as "this".
        name = "this";
      }
      out.push_back(module_names.contains(name) ? "_" : name);
      if (r.typeArguments != nullptr) {
        for (const Node* a : r.typeArguments->as<TSTypeParameterInstantiation>().params) {
          collect_ts_type_names(a, module_names, out);
        }
      }
      return;
    }
    case NodeType::TSUnionType:
      for (const Node* t : type->as<TSUnionType>().types) {
        collect_ts_type_names(t, module_names, out);
      }
      return;
    default:
      out.emplace_back("?");
      return;
  }
}

// `@Foo` and `@Foo(...)` both give "Foo". A decorator on a member expression, such as `@a.b`,
// gives nothing.
std::optional<std::string> ts_decorator_name(const Node* decorator) {
  const Node* e = decorator->as<Decorator>().expression;
  if (e->is<Identifier>()) return std::string(e->as<Identifier>().name);
  if (e->is<CallExpression>() && e->as<CallExpression>().callee->is<Identifier>()) {
    return std::string(identifier_name(e->as<CallExpression>().callee));
  }
  return std::nullopt;
}

namespace {

// The names are sorted and deduplicated, so decorator order and repeats do not change the facts. A
// null list gives none.
std::vector<std::string> decorator_names(const NodeList* decorators) {
  std::vector<std::string> out;
  if (decorators == nullptr) return out;
  for (const Node* d : *decorators) {
    if (auto n = ts_decorator_name(d)) out.push_back(std::move(*n));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

// Facets are pushed in a fixed order. Outgoing holds the sorted, unique callees, while Effects
// keeps them in walk order with repeats. For example, `async function f(a?: number, ...r)` gives
// the signature "arity=1", "rest", "async", "optional", "param:number"; arity counts formals only.
std::vector<LensFact> ts_function_lens_facts(const TsFunctionLensInput& input,
                                             const ScopeSet& module_names, std::string scope_text) {
  TsLensWalk walk{{}, {}, {}, {}, module_names, 0};
  for (const Node* s : input.body) walk.stmt(s);

  std::vector<LensFact> facts;
  std::vector<std::string> outgoing = walk.callees;
  std::sort(outgoing.begin(), outgoing.end());
  outgoing.erase(std::unique(outgoing.begin(), outgoing.end()), outgoing.end());
  push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Outgoing), std::move(outgoing));
  push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Effects), std::move(walk.callees));
  push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Control), std::move(walk.control));
  push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Failures),
                       std::vector<std::string>(walk.failures.begin(), walk.failures.end()));
  push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Resources),
                       std::move(walk.resources));

  ParamsView pv = split_params(*input.params);
  std::vector<std::string> sig;
  sig.push_back("arity=" + std::to_string(pv.formals.size()));
  if (pv.rest != nullptr) sig.emplace_back("rest");
  if (input.async) sig.emplace_back("async");
  for (const Node* p : pv.formals) {
    if (param_optional(p)) sig.emplace_back("optional");
    std::vector<std::string> names;
    collect_ts_type_names(param_annotation(p), module_names, names);
    for (auto& n : names) sig.push_back("param:" + n);
  }
  std::vector<std::string> ret;
  collect_ts_type_names(input.return_type, module_names, ret);
  for (auto& n : ret) sig.push_back("ret:" + n);
  push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Signature), std::move(sig));
  push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Decorators),
                       decorator_names(input.decorators));
  push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Scope), {std::move(scope_text)});
  return facts;
}

// One entry is made per property field, abstract ones included; methods are skipped. `static
// readonly x?: Foo` gives "Foo static readonly optional". An unannotated field gives only its
// flags. Sorting makes member order irrelevant.
std::vector<LensFact> ts_class_lens_facts(const Node* cls, const ScopeSet& module_names) {
  const auto& c = cls->as<ClassDeclaration>();
  std::vector<std::string> schema;
  for (const Node* e : c.body->as<ClassBody>().body) {
    const Node* annotation;
    bool is_static, readonly, optional;
    if (e->is<PropertyDefinition>()) {
      const auto& p = e->as<PropertyDefinition>();
      annotation = p.typeAnnotation, is_static = p.static_, readonly = p.readonly,
      optional = p.optional;
    } else if (e->is<TSAbstractPropertyDefinition>()) {
      const auto& p = e->as<TSAbstractPropertyDefinition>();
      annotation = p.typeAnnotation, is_static = p.static_, readonly = p.readonly,
      optional = p.optional;
    } else {
      continue;
    }
    std::vector<std::string> names;
    collect_ts_type_names(unwrap_annotation(annotation), module_names, names);
    std::string entry = join_names(names);
    if (is_static) entry += " static";
    if (readonly) entry += " readonly";
    if (optional) entry += " optional";
    schema.push_back(std::move(entry));
  }
  std::sort(schema.begin(), schema.end());
  std::vector<LensFact> facts;
  push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Schema), std::move(schema));
  push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Decorators),
                       decorator_names(&c.decorators));
  return facts;
}

// Properties are written as in classes, but with "optional" before "readonly". A method signature
// gives "method" followed by its return type names. Any other member kind adds nothing.
std::vector<LensFact> ts_interface_lens_facts(const Node* iface, const ScopeSet& module_names) {
  std::vector<std::string> schema;
  for (const Node* m : iface->as<TSInterfaceDeclaration>().body->as<TSInterfaceBody>().body) {
    if (m->is<TSPropertySignature>()) {
      const auto& p = m->as<TSPropertySignature>();
      std::vector<std::string> names;
      collect_ts_type_names(unwrap_annotation(p.typeAnnotation), module_names, names);
      std::string entry = join_names(names);
      if (p.optional) entry += " optional";
      if (p.readonly) entry += " readonly";
      schema.push_back(std::move(entry));
    } else if (m->is<TSMethodSignature>()) {
      std::vector<std::string> names;
      collect_ts_type_names(unwrap_annotation(m->as<TSMethodSignature>().returnType), module_names,
                            names);
      schema.push_back("method " + join_names(names));
    }
  }
  std::sort(schema.begin(), schema.end());
  std::vector<LensFact> facts;
  push_lens_fact_items(facts, static_cast<uint8_t>(LensFacet::Schema), std::move(schema));
  return facts;
}

namespace {

// The site's start offset is turned into line and column through its index, and the lines of its
// span are counted. When `build_lens_def` yields nothing, no definition is added.
void push_ts_lens_def(const std::vector<uint8_t>& facets, std::string_view name,
                      const TsLensSite& site, const std::vector<LensFact>& facts,
                      std::vector<quorvel::core::Def>& defs) {
  quorvel::core::LensSite ls;
  ls.name = std::string(name);
  ls.file = *site.file;
  auto [line, col] = quorvel::core::offset_to_line_col(*site.index, site.start);
  ls.line = line;
  ls.col = col;
  ls.loc = quorvel::core::count_loc(site.source.substr(site.start, site.end - site.start));
  if (auto d = quorvel::core::build_lens_def("ts", quorvel::core::Dialect::TypeScript, ls, facets,
                                             facts)) {
    defs.push_back(std::move(*d));
  }
}

}  // namespace

void collect_ts_function_lens(std::string_view name, const TsFunctionLensInput& input,
                              const TsLensSite& site, const TsLensContext& lens,
                              std::vector<quorvel::core::Def>& defs) {
  // Returning before the scope text is rendered spares that work when no lens facet is requested.
  if (lens.facets.empty()) return;
  std::string scope =
      render_ts_scope_text(*input.params, input.body, lens.module_names, site.source);
  push_ts_lens_def(lens.facets, name, site,
                   ts_function_lens_facts(input, lens.module_names, std::move(scope)), defs);
}

void collect_ts_class_lens(const Node* cls, const TsLensSite& site, const TsLensContext& lens,
                           std::vector<quorvel::core::Def>& defs) {
  if (lens.facets.empty()) return;
  const Node* id = cls->as<ClassDeclaration>().id;
  // An anonymous class produces no lens.
  if (id == nullptr) return;
  push_ts_lens_def(lens.facets, identifier_name(id), site,
                   ts_class_lens_facts(cls, lens.module_names), defs);
}

void collect_ts_interface_lens(const Node* iface, const TsLensSite& site, const TsLensContext& lens,
                               std::vector<quorvel::core::Def>& defs) {
  if (lens.facets.empty()) return;
  push_ts_lens_def(lens.facets, identifier_name(iface->as<TSInterfaceDeclaration>().id), site,
                   ts_interface_lens_facts(iface, lens.module_names), defs);
}

}  // namespace ts_canon
