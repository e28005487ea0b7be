// Statements and declarations.
#include "core/stack_room.h"
#include "ts_canon/printer.h"
#include "ts_canon/printer_internal.h"

namespace ts_canon {

using namespace ast;

namespace {

// Returns false for null. Declared-only functions count as function declarations too.
bool is_function_decl(const Node* n) {
  return n != nullptr && (n->is<FunctionDeclaration>() || n->is<TSDeclareFunction>());
}

}  // namespace

// This is the only path that passes `top` as true, including for `export default function/class`.
// A named export with a declaration prints through declaration() without an ExportNamed wrapper,
// so `export const x = 1` prints like `const x = 1`.
void Printer::top_statement(const Node* n) {
  if (is_function_decl(n)) return function(n, true);
  if (n->is<ClassDeclaration>()) return klass(n, true);
  if (n->is<ExportDefaultDeclaration>()) {
    const Node* d = n->as<ExportDefaultDeclaration>().declaration;
    if (is_function_decl(d)) return function(d, true);
    if (d != nullptr && d->is<ClassDeclaration>()) return klass(d, true);
    // Default exports of anything else keep the ExportDefault wrapper via stmt().
    return stmt(n);
  }
  if (n->is<ExportNamedDeclaration>()) {
    const Node* d = n->as<ExportNamedDeclaration>().declaration;
    if (d != nullptr) return declaration(d);
  }
  stmt(n);
}

// Enums print only their name. Modules become leaves, with the "global" kind told apart. Unlisted
// types go to stmt(); stmt() calls back here only for types handled above, so the two cannot loop.
void Printer::declaration(const Node* n) {
  switch (n->type) {
    case NodeType::VariableDeclaration:
      return var_decl(n);
    case NodeType::FunctionDeclaration:
    case NodeType::TSDeclareFunction:
      return function(n, false);
    case NodeType::ClassDeclaration:
      return klass(n, false);
    case NodeType::TSTypeAliasDeclaration:
      return type_alias(n);
    case NodeType::TSInterfaceDeclaration:
      return interface(n);
    case NodeType::TSEnumDeclaration:
      open("TSEnum");
      name(identifier_name(n->as<TSEnumDeclaration>().id));
      return close();
    case NodeType::TSModuleDeclaration:
      return leaf(n->as<TSModuleDeclaration>().kind == "global" ? "TSGlobal" : "TSModule");
    case NodeType::TSImportEqualsDeclaration:
      return leaf("TSImportEquals");
    default:
      return stmt(n);
  }
}

// An empty range still prints an empty Block.
void Printer::block(StmtRange stmts) {
  open("Block");
  bool first = true;
  for (const Node* s : stmts) {
    if (!first) sep();
    first = false;
    stmt(s);
  }
  close();
}

// The kind string prints quoted as-is, except "await using" becomes "await-using". The declarators
// follow in brackets.
void Printer::var_decl(const Node* n) {
  const auto& v = n->as<VariableDeclaration>();
  open("Var");
  quoted(v.kind == "await using" ? std::string_view("await-using") : v.kind);
  word(", [");
  bool first = true;
  for (const Node* d : v.declarations) {
    if (!first) sep();
    first = false;
    declarator(d);
  }
  word("]");
  close();
}

// With no initializer, `let a;` leaves the slot after sep() empty.
void Printer::declarator(const Node* n) {
  const auto& d = n->as<VariableDeclarator>();
  open("Decl");
  binding(d.id);
  sep();
  if (d.init != nullptr) expr(d.init);
  close();
}

// A default case has a null test, so its first slot is empty. The consequent always prints as a
// Block, even when it is empty.
void Printer::switch_case(const Node* n) {
  const auto& c = n->as<SwitchCase>();
  open("Case");
  if (c.test != nullptr) expr(c.test);
  sep();
  block(StmtRange{c.consequent.begin(), c.consequent.end()});
  close();
}

// Only the name and the aliased type are printed.
void Printer::type_alias(const Node* n) {
  const auto& t = n->as<TSTypeAliasDeclaration>();
  open("TSTypeAlias");
  name(identifier_name(t.id));
  sep();
  type(t.typeAnnotation);
  close();
}

void Printer::stmt(const Node* n) {
  // Same fresh-stack guard as type(), for deeply nested statements.
  if (quorvel::core::stack_room_low()) return quorvel::core::run_on_fresh_stack([&] { stmt(n); });
  switch (n->type) {
    case NodeType::BlockStatement:
      return block(
          StmtRange{n->as<BlockStatement>().body.begin(), n->as<BlockStatement>().body.end()});
    case NodeType::BreakStatement:
    case NodeType::ContinueStatement: {
      bool brk = n->is<BreakStatement>();
      const Node* label = brk ? n->as<BreakStatement>().label : n->as<ContinueStatement>().label;
      open(brk ? "Break" : "Continue");
      if (label != nullptr) quoted(identifier_name(label));
      return close();
    }
    case NodeType::DebuggerStatement:
      return leaf("Debugger");
    case NodeType::DoWhileStatement: {
      const auto& s = n->as<DoWhileStatement>();
      open("DoWhile");
      stmt(s.body);
      sep();
      expr(s.test);
      return close();
    }
    case NodeType::EmptyStatement:
      return leaf("Empty");
    case NodeType::ExpressionStatement:
      open("Expr");
      expr(n->as<ExpressionStatement>().expression);
      return close();
    case NodeType::ForInStatement:
    case NodeType::ForOfStatement: {
      const Node *left, *right, *body;
      if (n->is<ForInStatement>()) {
        const auto& s = n->as<ForInStatement>();
        left = s.left, right = s.right, body = s.body;
        open("ForIn");
      } else {
        const auto& s = n->as<ForOfStatement>();
        left = s.left, right = s.right, body = s.body;
        open(s.await ? "ForAwaitOf" : "ForOf");
      }
      // The left side is either a declaration (`for (const x of y)`) or a plain assignment target
      // printed by any_target().
      if (left->is<VariableDeclaration>()) {
        var_decl(left);
      } else {
        any_target(left);
      }
      sep();
      expr(right);
      sep();
      stmt(body);
      return close();
    }
    case NodeType::ForStatement: {
      const auto& s = n->as<ForStatement>();
      open("For");
      // Init, test and update may each be absent. The three separators are always written, so
      // every slot keeps its position.
      if (s.init != nullptr) {
        if (s.init->is<VariableDeclaration>()) {
          var_decl(s.init);
        } else {
          expr(s.init);
        }
      }
      sep();
      if (s.test != nullptr) expr(s.test);
      sep();
      if (s.update != nullptr) expr(s.update);
      sep();
      stmt(s.body);
      return close();
    }
    case NodeType::IfStatement: {
      // An else-if chain is as long as the source makes it: followed in a loop.
      size_t opened = 0;
      // `if (a) {} else if (b) {} else {}` opens If twice, prints the final else through stmt(),
      // then closes twice. This is the nesting recursion would give.
      for (;;) {
        const auto& s = n->as<IfStatement>();
        open("If");
        ++opened;
        expr(s.test);
        sep();
        stmt(s.consequent);
        // The separator after the consequent is written even with no alternate, which leaves an
        // empty third slot.
        sep();
        if (s.alternate == nullptr) break;
        if (!s.alternate->is<IfStatement>()) {
          stmt(s.alternate);
          break;
        }
        n = s.alternate;
      }
      for (; opened > 0; --opened) close();
      return;
    }
    case NodeType::LabeledStatement: {
      const auto& s = n->as<LabeledStatement>();
      open("Label");
      quoted(identifier_name(s.label));
      sep();
      stmt(s.body);
      return close();
    }
    case NodeType::ReturnStatement:
      open("Return");
      if (n->as<ReturnStatement>().argument != nullptr) expr(n->as<ReturnStatement>().argument);
      return close();
    case NodeType::SwitchStatement: {
      const auto& s = n->as<SwitchStatement>();
      open("Switch");
      expr(s.discriminant);
      sep();
      bool first = true;
      for (const Node* c : s.cases) {
        if (!first) sep();
        first = false;
        switch_case(c);
      }
      return close();
    }
    case NodeType::ThrowStatement:
      open("Throw");
      expr(n->as<ThrowStatement>().argument);
      return close();
    case NodeType::TryStatement: {
      const auto& s = n->as<TryStatement>();
      open("Try");
      stmt(s.block);
      sep();
      // With no catch clause the slot between the separators stays empty. A catch without a
      // parameter leaves the Catch's first slot empty.
      if (s.handler != nullptr) {
        const auto& h = s.handler->as<CatchClause>();
        open("Catch");
        if (h.param != nullptr) binding(h.param);
        sep();
        stmt(h.body);
        close();
      }
      sep();
      if (s.finalizer != nullptr) stmt(s.finalizer);
      return close();
    }
    case NodeType::WhileStatement: {
      const auto& s = n->as<WhileStatement>();
      open("While");
      expr(s.test);
      sep();
      stmt(s.body);
      return close();
    }
    case NodeType::WithStatement: {
      const auto& s = n->as<WithStatement>();
      open("With");
      expr(s.object);
      sep();
      stmt(s.body);
      return close();
    }
    case NodeType::VariableDeclaration:
      return var_decl(n);
    case NodeType::FunctionDeclaration:
    case NodeType::TSDeclareFunction:
      return function(n, false);
    case NodeType::ClassDeclaration:
      return klass(n, false);
    case NodeType::TSTypeAliasDeclaration:
    case NodeType::TSInterfaceDeclaration:
    case NodeType::TSEnumDeclaration:
    case NodeType::TSModuleDeclaration:
    case NodeType::TSImportEqualsDeclaration:
      return declaration(n);
    case NodeType::ImportDeclaration:
      return leaf("Import");
    case NodeType::ExportAllDeclaration:
      return leaf("ExportAll");
    case NodeType::ExportDefaultDeclaration: {
      const Node* d = n->as<ExportDefaultDeclaration>().declaration;
      open("ExportDefault");
      // Reached from nested statements, or from top_statement() for defaults that are neither
      // functions nor classes. Type-only declarations print as an Unknown_ExportDefault leaf, and
      // plain values go through expr().
      if (is_function_decl(d)) {
        function(d, false);
      } else if (d->is<ClassDeclaration>()) {
        klass(d, false);
      } else if (d->is<TSInterfaceDeclaration>() || d->is<TSEnumDeclaration>() ||
                 d->is<TSModuleDeclaration>() || d->is<TSTypeAliasDeclaration>()) {
        leaf("Unknown_ExportDefault");
      } else {
        expr(d);
      }
      return close();
    }
    case NodeType::ExportNamedDeclaration: {
      const Node* d = n->as<ExportNamedDeclaration>().declaration;
      open("ExportNamed");
      // Specifier-only exports such as `export { a }` print as an empty ExportNamed.
      if (d != nullptr) declaration(d);
      return close();
    }
    case NodeType::TSExportAssignment:
      return leaf("TSExportAssign");
    case NodeType::TSNamespaceExportDeclaration:
      return leaf("TSNamespaceExport");
    default:
      return leaf("Unknown_Statement");
  }
}

std::string print_ts_top_statement(CanonContext& cx, const Node* stmt, std::string_view source) {
  std::string out;
  Printer(cx, source, out).top_statement(stmt);
  return out;
}

std::string print_ts_stmt(CanonContext& cx, const Node* stmt, std::string_view source) {
  std::string out;
  Printer(cx, source, out).stmt(stmt);
  return out;
}

std::string print_ts_var_decl(CanonContext& cx, const Node* decl, std::string_view source) {
  std::string out;
  Printer(cx, source, out).var_decl(decl);
  return out;
}

std::string print_ts_block(CanonContext& cx, const NodeList& stmts, std::string_view source) {
  std::string out;
  // Directive prologue entries are removed before the statements are printed as a Block.
  Printer(cx, source, out).block(without_directives(stmts));
  return out;
}

}  // namespace ts_canon
