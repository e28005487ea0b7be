// The parser's shared state and helpers; the grammar lives in one file per
// area (expression, statement, function, class, module, types, jsx). The
// grammar follows the TypeScript compiler's own parser rule for rule, since
// accepting exactly what it accepts is the point; the tree it builds is
// typescript-estree's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/stack_room.h"
#include "ts_canon/parse/ast.h"
#include "ts_canon/parse/lexer.h"
#include "ts_canon/parse/parser.h"

namespace ts_canon {

using quorvel::core::on_fresh_stack;

using namespace ast;

// Literal decoding (literals.cpp).
std::string_view cook_string(Arena& arena, std::string_view raw_inner, bool escaped);
// Template piece: cooked value (returns false when an escape is invalid) and
// the raw text with CR and CRLF turned into LF.
bool cook_template(Arena& arena, std::string_view raw_inner, std::string_view& cooked,
                   std::string_view& raw);
double number_value(std::string_view text);
std::string_view bigint_digits(Arena& arena, std::string_view text);
std::string_view decode_identifier(Arena& arena, std::string_view text);
std::string_view decode_jsx_entities(Arena& arena, std::string_view text);

// Modifiers and decorators before a declaration or member.
struct Modifiers {
  std::uint32_t start = 0;
  bool any = false;
  bool is_export = false, is_default = false, is_declare = false, is_abstract = false;
  bool is_async = false, is_static = false, is_readonly = false, is_override = false;
  bool is_accessor = false, is_const = false, is_in = false, is_out = false;
  std::string_view accessibility;
  std::uint32_t export_start = 0, default_start = 0, after_export = 0;
  std::uint32_t first_modifier_start = 0;  // after the decorators
  bool has_modifier = false;
  // typescript-estree makes an export node only when `export` is the first
  // modifier, and a default export when `default` comes right after it.
  Kw first_kw = Kw::None, second_kw = Kw::None;
  int count = 0;
  NodeList decorators;
  bool decorators_before_export = false;
};

enum class Tri { False, True, Unknown };

class Parser {
 public:
  Parser(std::string_view text, const SourceType& source, Arena& arena,
         const ParseOptions& options);
  Program* parse_program();

  std::vector<Diagnostic> diagnostics;

  // --- core (parser.cpp)
  Lexer lex;
  Arena& arena;
  SourceType source;
  ParseOptions options;
  std::vector<Node*> scratch;
  int depth = 0;
  bool in_yield = false, in_await = false, disallow_in = false, in_decorator = false;
  bool disallow_conditional_types = false, in_ambient = false, in_function = false;
  bool saw_import_meta = false;
  bool saw_await_name = false;  // `await` read as a name somewhere
  bool is_module = false;       // set by parse_program
  // A postfix `?` on a tuple element type (`[A?]`).
  bool allow_optional_postfix = false;
  Node* optional_postfix_of = nullptr;
  // Where a parenthesized arrow was tried and rolled back. Sets, not lists: a nest of
  // `(a = (a = ...` looks each inner position up once per enclosing level.
  std::unordered_set<std::uint32_t> not_arrow_positions_;
  // Where an `infer X extends` constraint was tried and rolled back, keyed by the position and
  // the conditional-type flag it was tried under: the same try again gives the same answer,
  // and trying it afresh on every level of a nest is exponential.
  std::unordered_set<std::uint64_t> no_infer_constraint_at_;
  // Where type arguments in an expression were tried and failed, keyed by
  // type_arguments_attempt(). Nested `f<(a = f<(a = ...` otherwise retries every inner `<` once
  // for each way of reading the enclosing levels, exponentially.
  std::unordered_set<std::uint64_t> no_type_arguments_at_;
  std::uint64_t type_arguments_attempt() const {
    return std::uint64_t{start()} << 8 | std::uint64_t{in_yield} | std::uint64_t{in_await} << 1 |
           std::uint64_t{disallow_in} << 2 | std::uint64_t{in_decorator} << 3 |
           std::uint64_t{disallow_conditional_types} << 4 | std::uint64_t{in_ambient} << 5;
  }
  // The last parenthesized type and where its `(` was: typescript-estree
  // drops the parentheses but some parents keep their span.
  const Node* paren_type_node = nullptr;
  std::uint32_t paren_type_start = 0;
  std::uint32_t type_outer_start(const Node* type) const;

  const Token& tok() const { return lex.tok(); }
  Tok kind() const { return lex.tok().kind; }
  bool at(Tok t) const { return lex.tok().kind == t; }
  bool at_kw(Kw k) const { return lex.tok().kind == Tok::Name && lex.tok().kw == k; }
  std::uint32_t start() const { return lex.tok().start; }
  std::uint32_t prev_end() const { return lex.prev_end(); }
  bool newline_before() const { return lex.tok().newline_before; }
  void next() { lex.next(); }
  bool eat(Tok t) {
    if (!at(t)) return false;
    next();
    return true;
  }
  bool eat_kw(Kw k) {
    if (!at_kw(k)) return false;
    next();
    return true;
  }
  void expect(Tok t, const char* what);
  void expect_kw(Kw k, const char* what);
  [[noreturn]] void fail(const char* message);
  [[noreturn]] void fail_at(std::uint32_t pos, const char* message);

  struct Saved {
    Lexer::State lex;
    std::size_t scratch;
    bool in_yield, in_await, disallow_in, in_decorator, disallow_conditional_types, in_ambient;
    int depth;
  };
  Saved save() const {
    return {lex.save(),
            scratch.size(),
            in_yield,
            in_await,
            disallow_in,
            in_decorator,
            disallow_conditional_types,
            in_ambient,
            depth};
  }
  void restore(const Saved& s) {
    lex.restore(s.lex);
    scratch.resize(s.scratch);
    in_yield = s.in_yield;
    in_await = s.in_await;
    disallow_in = s.disallow_in;
    in_decorator = s.in_decorator;
    disallow_conditional_types = s.disallow_conditional_types;
    in_ambient = s.in_ambient;
    depth = s.depth;
  }
  // Runs `f` and always rolls back.
  template <class F>
  auto look_ahead(F f) {
    Saved s = save();
    try {
      auto r = f();
      restore(s);
      return r;
    } catch (const SyntaxError&) {
      restore(s);
      return decltype(f())();
    }
  }
  // Runs `f`; keeps its result when it is truthy, else rolls back. A syntax
  // error inside counts as a falsy result.
  template <class F>
  auto try_parse(F f) {
    Saved s = save();
    try {
      auto r = f();
      if (!r) restore(s);
      return r;
    } catch (const SyntaxError& e) {
      if (e.message == kDepthMessage) throw;
      restore(s);
      return decltype(f())();
    }
  }
  static constexpr const char* kDepthMessage = "Nesting is too deep.";

  // One level of real nesting (a statement in a statement, an expression in an expression, a
  // type in a type ...). Chains that only nest in the tree (a.b.c, a + b + c, else if,
  // a ? b : c ? d : e) are read in loops and cost no level.
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser) : p(parser) {
      if (++p.depth > kMaxDepth) throw SyntaxError{p.start(), kDepthMessage};
    }
    ~DepthGuard() { --p.depth; }
  };

  // Every recursive rule of the grammar passes through a function that starts with
  //   if (low_on_stack()) return on_fresh_stack([&] { return <the same call>; });
  // so nesting up to the limit fits on any thread's stack, sanitizer builds included. A syntax
  // error thrown there carries over to this thread. Those functions are the ones that count a
  // level, so one of them asks at least every eighth level: far less stack than the room kept
  // free is used in between.
  bool low_on_stack() const { return depth % 8 == 0 && quorvel::core::stack_room_low(); }

  template <class T>
  T* mk(std::uint32_t node_start) {
    return make_node<T>(arena, node_start, prev_end());
  }
  template <class T>
  T* mk(std::uint32_t node_start, std::uint32_t node_end) {
    return make_node<T>(arena, node_start, node_end);
  }
  std::size_t mark() const { return scratch.size(); }
  NodeList list_from(std::size_t m) {
    NodeList l = make_list(arena, scratch.data() + m, scratch.size() - m);
    scratch.resize(m);
    return l;
  }

  bool can_parse_semicolon() const;
  void parse_semicolon();
  bool try_parse_semicolon();
  bool is_identifier() const;
  bool is_identifier_or_keyword() const { return at(Tok::Name); }
  // Binding names may be `yield` and `await` anywhere as far as the parser
  // goes (the binder reports them).
  bool is_binding_identifier() const {
    return at(Tok::Name) && (tok().kw == Kw::None || tok().kw > Kw::LastReserved);
  }
  Identifier* parse_binding_identifier();
  bool heritage_element_follows();
  bool is_literal_property_name() const;
  std::string_view name_text() const;  // the current Name token's text, escapes decoded

  Identifier* parse_identifier(const char* message = "Identifier expected.");
  Identifier* parse_identifier_name(const char* message = "Identifier expected.");
  Identifier* ident_here();  // the current Name token as an Identifier, consumed
  Node* parse_private_identifier();
  Literal* parse_literal();  // string / number / bigint / regex token
  Literal* parse_string_literal();
  Node* parse_template(bool tagged, bool in_type);

  // lookahead predicates
  bool next_is_identifier_on_same_line();
  bool next_is_identifier_or_keyword_on_same_line();
  bool next_token_is_open_paren_or_less_than();

  // --- modifiers (statement.cpp)
  bool is_modifier_kind() const;
  bool next_token_can_follow_modifier();
  bool can_follow_modifier() const;
  bool can_follow_export_modifier() const;
  bool next_token_can_follow_default_keyword();
  bool next_token_is_on_same_line_and_can_follow_modifier();
  bool try_parse_modifier(Modifiers& m, bool permit_const, bool stop_on_static_block,
                          bool seen_static);
  void parse_modifiers(Modifiers& m, bool allow_decorators, bool permit_const = false,
                       bool stop_on_static_block = false);
  Node* parse_decorator();
  bool parse_contextual_modifier(Kw k);

  // --- statements (statement.cpp)
  Node* parse_statement();
  bool is_start_of_declaration();
  bool is_start_of_statement();
  bool is_let_declaration();
  bool is_using_declaration();
  bool is_await_using_declaration();
  Node* parse_declaration();
  Node* parse_declaration_worker(Modifiers& m, std::uint32_t start);
  Node* wrap_export(Node* decl, Modifiers& m, std::uint32_t stmt_start);
  BlockStatement* parse_block();
  NodeList parse_statement_list_until_brace();
  VariableDeclaration* parse_variable_declaration_list(std::uint32_t start, bool in_for);
  Node* parse_variable_statement(std::uint32_t start, Modifiers& m);
  Node* parse_for_statement();
  Node* parse_expression_or_labeled_statement();
  void mark_directives(NodeList& body);

  // --- expressions (expression.cpp)
  Node* parse_expression();
  Node* parse_expression_allow_in();
  Node* parse_assignment(bool allow_return_type_in_arrow = true);
  Node* parse_assignment_allow_in();
  Node* parse_binary(int precedence);
  Node* parse_binary_rest(int precedence, Node* left, std::uint32_t left_start);
  Node* parse_unary();
  Node* parse_simple_unary();
  Node* parse_update();
  Node* parse_lhs();
  Node* parse_member_or_higher(bool& chain);
  Node* parse_member_rest(std::uint32_t start, Node* expr, bool allow_optional_chain, bool& chain);
  Node* parse_call_rest(std::uint32_t start, Node* expr, bool chain);
  Node* parse_primary();
  Node* parse_paren_expression();
  Node* parse_array_literal();
  Node* parse_object_literal();
  Node* parse_object_member();
  Node* parse_new();
  NodeList parse_arguments();
  Node* parse_type_arguments_in_expression();
  // parse_type_arguments_in_expression as a try, rolled back when it fails; a failed try is
  // remembered with its position and context flags and never repeated.
  Node* try_type_arguments_in_expression();
  bool can_follow_type_arguments_in_expression();
  bool is_start_of_expression();
  bool is_start_of_lhs_expression();
  bool is_binary_operator();
  bool is_update_expression() const;
  bool is_await_expression();
  bool is_yield_expression();
  Node* parse_yield();
  Node* parse_property_name();
  Node* to_pattern(Node* expr);
  Node* wrap_chain(Node* expr, bool chain);

  // --- functions and arrows (function.cpp)
  Node* parse_function_declaration(std::uint32_t start, Modifiers& m);
  Node* parse_function_expression();
  NodeList parse_parameters(bool is_async, bool is_generator, bool allow_ambiguity, bool& ok);
  NodeList parse_parameters(bool is_async, bool is_generator);
  Node* parse_parameter(bool allow_ambiguity, bool& ok);
  Node* parse_binding_element_or_name();
  Node* parse_binding_pattern_or_identifier();
  Node* parse_object_binding_pattern();
  Node* parse_array_binding_pattern();
  Node* parse_type_annotation_colon();  // `: Type` as a TSTypeAnnotation, or null
  Node* parse_return_type(Tok ret, bool is_type);
  BlockStatement* parse_function_body(bool is_async, bool is_generator);
  BlockStatement* parse_function_block_or_semicolon(bool is_async, bool is_generator, bool is_type);
  Tri is_parenthesized_arrow();
  Tri is_parenthesized_arrow_worker();
  Node* try_parse_parenthesized_arrow(bool allow_return_type);
  Node* parse_parenthesized_arrow(bool allow_ambiguity, bool allow_return_type);
  Node* try_parse_async_simple_arrow(bool allow_return_type);
  Node* parse_simple_arrow(std::uint32_t start, Node* param, bool is_async, bool allow_return_type);
  Node* parse_arrow_body(bool is_async, bool allow_return_type, bool& expression);

  // --- classes (class.cpp)
  Node* parse_class(std::uint32_t start, Modifiers& m, bool is_expression);
  Node* parse_class_member();
  Node* parse_heritage_expression(Node*& type_args);
  bool is_index_signature();
  Node* parse_index_signature(std::uint32_t start, Modifiers& m);

  // --- modules (module.cpp)
  Node* parse_import(std::uint32_t start, Modifiers& m);
  Node* parse_export_declaration(std::uint32_t start, Modifiers& m);
  Node* parse_export_assignment(std::uint32_t start, Modifiers& m);
  Node* parse_module_declaration(std::uint32_t start, Modifiers& m);
  NodeList parse_import_attributes();
  Node* parse_module_export_name(bool& is_string);
  Node* parse_enum(std::uint32_t start, Modifiers& m);
  Node* parse_interface(std::uint32_t start, Modifiers& m);
  Node* parse_type_alias(std::uint32_t start, Modifiers& m);
  Node* parse_entity_name(bool allow_reserved);

  // --- types (types.cpp)
  Node* parse_type();
  Node* parse_type_no_conditional();
  Node* parse_type_allow_conditional();
  Node* parse_type_or_type_predicate();
  bool is_start_of_type(bool in_start_of_parameter = false);
  bool is_start_of_function_or_constructor_type();
  Node* parse_function_or_constructor_type();
  Node* parse_union_or_intersection(bool is_union);
  Node* parse_type_operator_or_higher();
  Node* parse_postfix_type();
  Node* parse_non_array_type();
  Node* parse_type_reference();
  Node* parse_type_arguments_of_reference();  // `<...>` when present on the same line
  Node* parse_type_arguments();               // expects `<`
  Node* parse_type_parameters();              // null when no `<`
  Node* parse_type_parameter();
  Node* parse_type_literal_or_mapped();
  Node* parse_type_member();
  NodeList parse_object_type_members();
  Node* parse_tuple_type();
  Node* parse_import_type(std::uint32_t start, bool is_typeof);
  Node* parse_literal_type();
  Node* wrap_type_annotation(std::uint32_t start, Node* type);
  Node* jsdoc_annotation(std::uint32_t full_start, Node* type);

  // --- JSX (jsx.cpp)
  Node* parse_jsx_element_or_fragment(bool in_expression_context, bool must_be_unary);
  Node* parse_jsx_element_name();
  Node* parse_jsx_attribute();
  Node* parse_jsx_child(Node* opening);
  Node* parse_jsx_expression_container(bool in_expression_context);
  bool jsx_names_equal(const Node* a, const Node* b) const;
};

// Binary operator precedence as the compiler ranks them; -1 when `t` is not
// a binary operator.
int binary_precedence(const Token& t);

}  // namespace ts_canon
