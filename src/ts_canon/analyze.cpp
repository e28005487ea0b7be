/*
 * Produces the canonical forms of one function-like TypeScript definition. It reparses the text,
 * finds the function in the first statement, prints the whole statement once plainly and once with
 * local names normalised, prints each body statement as a Type-3 line, and builds a statement
 * stream tagged with depths. The scope used for normalising comes from collect_ts_function_scope,
 * which walks parameter patterns with collect_ts_param_names and the body with
 * collect_ts_declared_names. StreamBuilder turns compound statements into a header item followed
 * by their inner statements one level deeper, and turns every other statement into one printed
 * item. Each output gets its own CanonContext, so node counts and placeholder numbering restart
 * between them.
 */
#include "ts_canon/analyze.h"

#include "core/stack_room.h"
#include "ts_canon/printer.h"
#include "ts_canon/printer_internal.h"

namespace ts_canon {

using namespace ast;
using quorvel::core::StmtItem;

// Recursion descends only through pattern structure; anything that is not an identifier or a
// listed pattern kind, such as a member-expression target, adds no name.
void collect_ts_param_names(ScopeSet& scope, const Node* n) {
  if (n == nullptr) return;
  // When stack_room_low reports true, the same call is repeated inside run_on_fresh_stack instead
  // of recursing further here; the same guard appears in each recursive walker of this file.
  if (quorvel::core::stack_room_low()) {
    return quorvel::core::run_on_fresh_stack([&] { collect_ts_param_names(scope, n); });
  }
  switch (n->type) {
    case NodeType::Identifier:
      scope.emplace(n->as<Identifier>().name);
      return;
    case NodeType::ObjectPattern:
      for (const Node* p : n->as<ObjectPattern>().properties) {
        // An object pattern's Property holds the binding in value, so {a: b} binds b and not a;
        // other entries, such as a rest element, are walked as patterns themselves.
        if (p->is<Property>()) {
          collect_ts_param_names(scope, p->as<Property>().value);
        } else {
          collect_ts_param_names(scope, p);
        }
      }
      return;
    case NodeType::ArrayPattern:
      for (const Node* e : n->as<ArrayPattern>().elements) collect_ts_param_names(scope, e);
      return;
    case NodeType::AssignmentPattern:
      // Only the left side binds; the default expression on the right is not searched for names.
      collect_ts_param_names(scope, n->as<AssignmentPattern>().left);
      return;
    case NodeType::RestElement:
      collect_ts_param_names(scope, n->as<RestElement>().argument);
      return;
    case NodeType::TSParameterProperty:
      collect_ts_param_names(scope, n->as<TSParameterProperty>().parameter);
      return;
    default:
      return;
  }
}

namespace {

void collect_list(ScopeSet& scope, const NodeList& stmts) {
  for (const Node* s : stmts) collect_ts_declared_names(scope, s);
}

// Accepts any node or null so for-loop heads can pass an expression init or left side; only a
// VariableDeclaration contributes, each declarator through its id pattern.
void collect_var_decl(ScopeSet& scope, const Node* n) {
  if (n == nullptr || !n->is<VariableDeclaration>()) return;
  for (const Node* d : n->as<VariableDeclaration>().declarations) {
    collect_ts_param_names(scope, d->as<VariableDeclarator>().id);
  }
}

}  // namespace

void collect_ts_declared_names(ScopeSet& scope, const Node* n) {
  if (n == nullptr) return;
  if (quorvel::core::stack_room_low()) {
    return quorvel::core::run_on_fresh_stack([&] { collect_ts_declared_names(scope, n); });
  }
  switch (n->type) {
    case NodeType::BlockStatement:
      return collect_list(scope, n->as<BlockStatement>().body);
    case NodeType::VariableDeclaration:
      return collect_var_decl(scope, n);
    // A nested function's name and the declarations in its body both land in the same scope set,
    // so its inner locals are normalised too.
    case NodeType::FunctionDeclaration: {
      const auto& f = n->as<FunctionDeclaration>();
      if (f.id != nullptr) scope.emplace(identifier_name(f.id));
      if (f.body != nullptr) collect_list(scope, f.body->as<BlockStatement>().body);
      return;
    }
    case NodeType::TSDeclareFunction: {
      const auto& f = n->as<TSDeclareFunction>();
      if (f.id != nullptr) scope.emplace(identifier_name(f.id));
      return;
    }
    case NodeType::ClassDeclaration: {
      const Node* id = n->as<ClassDeclaration>().id;
      if (id != nullptr) scope.emplace(identifier_name(id));
      return;
    }
    case NodeType::ImportDeclaration:
      for (const Node* s : n->as<ImportDeclaration>().specifiers) {
        const Node* local = nullptr;
        if (s->is<ImportSpecifier>()) local = s->as<ImportSpecifier>().local;
        if (s->is<ImportDefaultSpecifier>()) local = s->as<ImportDefaultSpecifier>().local;
        if (s->is<ImportNamespaceSpecifier>()) local = s->as<ImportNamespaceSpecifier>().local;
        if (local != nullptr) scope.emplace(identifier_name(local));
      }
      return;
    case NodeType::IfStatement:
      // An else-if chain is followed in a loop: it is as long as the source makes it.
      for (; n != nullptr && n->is<IfStatement>(); n = n->as<IfStatement>().alternate) {
        collect_ts_declared_names(scope, n->as<IfStatement>().consequent);
      }
      // After the loop, n is the last alternate that is not an if, such as the final else block,
      // or null, which the top check absorbs.
      return collect_ts_declared_names(scope, n);
    case NodeType::ForStatement:
      collect_var_decl(scope, n->as<ForStatement>().init);
      return collect_ts_declared_names(scope, n->as<ForStatement>().body);
    case NodeType::ForInStatement:
      collect_var_decl(scope, n->as<ForInStatement>().left);
      return collect_ts_declared_names(scope, n->as<ForInStatement>().body);
    case NodeType::ForOfStatement:
      collect_var_decl(scope, n->as<ForOfStatement>().left);
      return collect_ts_declared_names(scope, n->as<ForOfStatement>().body);
    case NodeType::WhileStatement:
      return collect_ts_declared_names(scope, n->as<WhileStatement>().body);
    case NodeType::DoWhileStatement:
      return collect_ts_declared_names(scope, n->as<DoWhileStatement>().body);
    case NodeType::LabeledStatement:
      return collect_ts_declared_names(scope, n->as<LabeledStatement>().body);
    // Case tests are expressions and are skipped; only each case's consequent statements are
    // walked.
    case NodeType::SwitchStatement:
      for (const Node* c : n->as<SwitchStatement>().cases) {
        collect_list(scope, c->as<SwitchCase>().consequent);
      }
      return;
    case NodeType::TryStatement: {
      const auto& t = n->as<TryStatement>();
      collect_ts_declared_names(scope, t.block);
      if (t.handler != nullptr) {
        const auto& h = t.handler->as<CatchClause>();
        collect_ts_param_names(scope, h.param);
        collect_ts_declared_names(scope, h.body);
      }
      // A missing finalizer arrives as null and returns at the top check.
      return collect_ts_declared_names(scope, t.finalizer);
    }
    default:
      return;
  }
}

// Formals and the rest argument go in first, then every name declared in the body; the set does
// not record where a name came from.
ScopeSet collect_ts_function_scope(const FunctionView& f) {
  ScopeSet scope;
  ParamsView params = split_params(*f.params);
  for (const Node* p : params.formals) collect_ts_param_names(scope, p);
  if (params.rest != nullptr)
    collect_ts_param_names(scope, params.rest->as<RestElement>().argument);
  for (const Node* s : body_statements(f)) collect_ts_declared_names(scope, s);
  return scope;
}

// Sharing cx means node_count and placeholder numbers continue across statements; the result holds
// one string per statement, in input order.
std::vector<std::string> print_ts_statements(StmtRange stmts, CanonContext& cx,
                                             std::string_view source) {
  std::vector<std::string> out;
  out.reserve(stmts.size());
  for (const Node* s : stmts) out.push_back(print_ts_stmt(cx, s, source));
  return out;
}

namespace {

// Saturates instead of wrapping: deeper(65535) stays 65535, while deeper(3, 2) gives 5.
uint16_t deeper(uint16_t d, unsigned by = 1) {
  unsigned v = d + by;
  return v > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(v);
}

// Appends StmtItems to a vector the caller owns; cx_ is the one context every item is printed
// with, so numbering runs on through the stream.
class StreamBuilder {
 public:
  StreamBuilder(std::vector<StmtItem>& stream, CanonContext& cx, std::string_view source)
      : stream_(stream), cx_(cx), source_(source) {}

  void push(const Node* n, uint16_t d);

 private:
  // A header item: label(children) as one node of the stream context.
  template <class F>
  void header(uint16_t d, std::string_view label, F&& children) {
    std::string text;
    Printer p(cx_, source_, text);
    p.open(label);
    // The callback prints into the same Printer between open and close, and the finished text
    // becomes one item at depth d.
    children(p);
    p.close();
    stream_.push_back(StmtItem{std::move(text), d});
  }
  void plain(uint16_t d, std::string_view label) {
    header(d, label, [](Printer&) {});
  }
  // A block body is flattened into its statements at depth d without a Block header, while a
  // non-block body is pushed as one statement; only a standalone block statement gets its own
  // Block item, in push.
  void body(const Node* n, uint16_t d) {
    if (n->is<BlockStatement>()) {
      for (const Node* s : n->as<BlockStatement>().body) push(s, d);
    } else {
      push(n, d);
    }
  }
  void list(const NodeList& stmts, uint16_t d) {
    for (const Node* s : stmts) push(s, d);
  }
  // A for-in/of left side is either a declaration like const x or an existing target such as
  // obj.k, and the two print differently.
  static void for_left(Printer& p, const Node* left) {
    if (left->is<VariableDeclaration>()) {
      p.var_decl(left);
    } else {
      p.any_target(left);
    }
  }

  std::vector<StmtItem>& stream_;
  CanonContext& cx_;
  std::string_view source_;
};

void StreamBuilder::push(const Node* n, uint16_t d) {
  if (quorvel::core::stack_room_low()) {
    return quorvel::core::run_on_fresh_stack([&] { push(n, d); });
  }
  while (n->is<LabeledStatement>()) n = n->as<LabeledStatement>().body;
  switch (n->type) {
    case NodeType::BlockStatement:
      plain(d, "Block");
      return list(n->as<BlockStatement>().body, deeper(d));
    case NodeType::IfStatement: {
      // An else-if chain stays at one depth, so it is followed in a loop.
      for (;;) {
        const auto& s = n->as<IfStatement>();
        header(d, "If", [&](Printer& p) { p.expr(s.test); });
        body(s.consequent, deeper(d));
        if (s.alternate == nullptr) return;
        // Else is its own item at the if's depth: for if (a) {..} else if (b) {..} else {c}, the
        // items run If, Else, If, Else at d, with c at d+1.
        plain(d, "Else");
        const Node* alt = s.alternate;
        while (alt->is<LabeledStatement>()) alt = alt->as<LabeledStatement>().body;
        if (alt->is<IfStatement>()) {
          n = alt;
          continue;
        }
        if (alt->is<BlockStatement>()) return list(alt->as<BlockStatement>().body, deeper(d));
        // An else branch that is neither an if nor a block is pushed as one statement one level
        // deeper.
        return push(alt, deeper(d));
      }
    }
    case NodeType::ForStatement: {
      const auto& s = n->as<ForStatement>();
      header(d, "For", [&](Printer& p) {
        // An empty init, test or update prints nothing, but both separators remain, so the three
        // slots stay aligned.
        if (s.init != nullptr) {
          if (s.init->is<VariableDeclaration>()) {
            p.var_decl(s.init);
          } else {
            p.expr(s.init);
          }
        }
        p.sep();
        if (s.test != nullptr) p.expr(s.test);
        p.sep();
        if (s.update != nullptr) p.expr(s.update);
      });
      return body(s.body, deeper(d));
    }
    case NodeType::ForInStatement: {
      const auto& s = n->as<ForInStatement>();
      header(d, "ForIn", [&](Printer& p) {
        for_left(p, s.left);
        p.sep();
        p.expr(s.right);
      });
      return body(s.body, deeper(d));
    }
    case NodeType::ForOfStatement: {
      const auto& s = n->as<ForOfStatement>();
      header(d, s.await ? "ForAwaitOf" : "ForOf", [&](Printer& p) {
        for_left(p, s.left);
        p.sep();
        p.expr(s.right);
      });
      return body(s.body, deeper(d));
    }
    case NodeType::WhileStatement: {
      const auto& s = n->as<WhileStatement>();
      header(d, "While", [&](Printer& p) { p.expr(s.test); });
      return body(s.body, deeper(d));
    }
    case NodeType::DoWhileStatement: {
      const auto& s = n->as<DoWhileStatement>();
      header(d, "DoWhile", [&](Printer& p) { p.expr(s.test); });
      return body(s.body, deeper(d));
    }
    case NodeType::SwitchStatement: {
      const auto& s = n->as<SwitchStatement>();
      header(d, "Switch", [&](Printer& p) { p.expr(s.discriminant); });
      for (const Node* c : s.cases) {
        const auto& sc = c->as<SwitchCase>();
        // Case headers sit one level under Switch and their statements two levels under it; a
        // default case has no test and prints an empty Case.
        header(deeper(d), "Case", [&](Printer& p) {
          if (sc.test != nullptr) p.expr(sc.test);
        });
        list(sc.consequent, deeper(d, 2));
      }
      return;
    }
    case NodeType::TryStatement: {
      const auto& s = n->as<TryStatement>();
      plain(d, "Try");
      // The try block and the catch and finally bodies are listed directly at d+1, without Block
      // items.
      list(s.block->as<BlockStatement>().body, deeper(d));
      if (s.handler != nullptr) {
        const auto& h = s.handler->as<CatchClause>();
        header(d, "Catch", [&](Printer& p) {
          if (h.param != nullptr) p.binding(h.param);
        });
        list(h.body->as<BlockStatement>().body, deeper(d));
      }
      if (s.finalizer != nullptr) {
        plain(d, "Finally");
        list(s.finalizer->as<BlockStatement>().body, deeper(d));
      }
      return;
    }
    default:
      // Any other statement, including a bare expression or a return, becomes one item printed
      // whole with print_ts_stmt.
      stream_.push_back(StmtItem{print_ts_stmt(cx_, n, source_), d});
  }
}

// The analysed function of a definition text's first statement, and the own name a variable
// declarator gives it.
struct AnalysedFunction {
  const Node* fn = nullptr;
  std::optional<std::string> own_name;
};

// Exported declarations count only when they are function declarations with a body, so an exported
// class or a default-exported arrow yields none. A variable declaration is judged only by its
// first declarator, whose identifier name becomes own_name; a destructuring id leaves own_name
// empty.
std::optional<AnalysedFunction> find_analysed_function(const Node* first) {
  const Node* fn = nullptr;
  AnalysedFunction out;
  switch (first->type) {
    case NodeType::FunctionDeclaration:
      fn = first;
      break;
    case NodeType::ExportDefaultDeclaration:
      fn = first->as<ExportDefaultDeclaration>().declaration;
      break;
    case NodeType::ExportNamedDeclaration:
      fn = first->as<ExportNamedDeclaration>().declaration;
      break;
    case NodeType::VariableDeclaration: {
      const NodeList& decls = first->as<VariableDeclaration>().declarations;
      if (decls.empty()) return std::nullopt;
      const auto& d = decls[0]->as<VariableDeclarator>();
      if (d.init == nullptr) return std::nullopt;
      if (!d.init->is<FunctionExpression>() && !d.init->is<ArrowFunctionExpression>()) {
        return std::nullopt;
      }
      out.fn = d.init;
      if (d.id->is<Identifier>()) out.own_name = std::string(identifier_name(d.id));
      return out;
    }
    default:
      return std::nullopt;
  }
  if (fn == nullptr || !fn->is<FunctionDeclaration>()) return std::nullopt;
  if (fn->as<FunctionDeclaration>().body == nullptr) return std::nullopt;
  out.fn = fn;
  return out;
}

}  // namespace

// A fresh StreamBuilder per call is enough because it keeps only the references it is given.
void push_ts_stream_statement(std::vector<StmtItem>& stream, const Node* stmt, uint16_t depth,
                              CanonContext& cx, std::string_view source) {
  StreamBuilder(stream, cx, source).push(stmt, depth);
}

// The reparsed tree lives in the local arena, so every printed form must be produced before
// returning; only strings leave this function.
std::optional<CanonBundle> analyze_ts_function(std::string_view text, const SourceType& source) {
  Arena arena;
  const Program* program = reparse_ts_text(text, arena, source);
  if (program == nullptr) return std::nullopt;
  const Node* first = first_ts_statement(*program);
  if (first == nullptr) return std::nullopt;
  std::optional<AnalysedFunction> found = find_analysed_function(first);
  if (!found) return std::nullopt;
  FunctionView f = function_view(found->fn);
  if (f.body == nullptr) return std::nullopt;

  CanonBundle bundle;
  CanonContext plain;
  // The plain pass uses a context with no scope, so every name is printed as written.
  bundle.plain_text = print_ts_top_statement(plain, first, text);

  const ScopeSet scope = collect_ts_function_scope(f);
  // own_name lets the normalised print recognise the declarator's variable name as the function's
  // own name, and this pass's node count becomes bundle.size.
  CanonContext normal = normalizing_context(scope, found->own_name);
  bundle.normalized_text = print_ts_top_statement(normal, first, text);
  bundle.size = normal.node_count;

  // An expression-bodied arrow's body is one expression statement holding the expression.
  ExpressionStatement expr_stmt;
  StmtRange stmts = body_statements(f);
  // expr_stmt and expr_body live in this stack frame, so stmts may point into them only until the
  // function returns, which is why both uses of stmts come below.
  Node* expr_body[1] = {&expr_stmt};
  if (f.expression_body) {
    expr_stmt.type = NodeType::ExpressionStatement;
    expr_stmt.start = f.body->start;
    expr_stmt.end = f.body->end;
    expr_stmt.expression = const_cast<Node*>(f.body);
    stmts = StmtRange{expr_body, expr_body + 1};
  }

  // The Type-3 lines and the stream each get a new normalising context without own_name, so their
  // placeholder numbers start over.
  CanonContext t3 = normalizing_context(scope);
  bundle.type3_lines = print_ts_statements(stmts, t3, text);

  CanonContext st = normalizing_context(scope);
  std::string params = print_ts_params(st, *f.params, text);
  // The head is built by hand rather than through print_ts_node, so node_count is bumped
  // separately for it; an async function gives Func('_fn', <params>, 'async=true') at depth 0.
  std::string head = "Func(";
  append_quoted_ts_str(head, "_fn");
  head += ", ";
  head += params;
  head += ", ";
  append_quoted_ts_str(head, f.async ? "async=true" : "async=false");
  head += ")";
  ++st.node_count;
  bundle.stmt_stream.push_back(StmtItem{std::move(head), 0});
  // Body statements start at depth 1, under the head.
  for (const Node* s : stmts) push_ts_stream_statement(bundle.stmt_stream, s, 1, st, text);
  return bundle;
}

}  // namespace ts_canon
