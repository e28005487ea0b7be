// The TypeScript syntax tree, shaped like the ESTree dialect of
// @typescript-eslint/typescript-estree: one struct per node type, named as
// that tree names it (`FunctionDeclaration`, `TSTypeAnnotation`,
// `JSXElement`, ...), with its fields under the same names. One addition:
// `ParenthesizedExpression`, since parentheses are kept as nodes.
//
// The tree is plain data living in an `Arena`; every node is trivially
// destructible and never changes after parsing.
//
// Walking: every node starts with its type tag; switch on it and downcast
// with `as<T>()` (checked in debug builds):
//
//   switch (n->type) {
//     case NodeType::CallExpression: { const auto& c = n->as<CallExpression>(); ... }
//   }
//
// Conventions for every node:
// - `start`, `end`: UTF-8 byte offsets into the parsed text, end exclusive,
//   covering exactly what typescript-estree's `range` covers (decorators
//   included where it includes them, parentheses around an expression not
//   part of the inner expression).
// - A missing child is a null pointer; a missing list is empty.
// - Names (`Identifier::name`, `PrivateIdentifier::name` without the "#",
//   `JSXIdentifier::name`) are views into the text, or into the arena when
//   the source spelled them with unicode escapes.
// - Operators and keyword-valued fields (`operator`, `kind`, `sourceType`,
//   `importKind`, `accessibility`, ...) are views of static strings spelled as
//   typescript-estree spells them; an empty view means absent (null there).
// - Literal values are decoded: see `LiteralValue` and `TemplateValue`.
//
// The node table below is the single list of node types and fields: the
// structs, `NodeType` and the JSON dump are all generated from it.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ts_canon/parse/arena.h"

namespace ts_canon::ast {

struct Node;

// A read-only list of child nodes, allocated in the arena.
template <class T>
struct Seq {
  T* items = nullptr;
  std::uint32_t count = 0;

  T* begin() const { return items; }
  T* end() const { return items + count; }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T& operator[](std::size_t i) const { return items[i]; }
  T& front() const { return items[0]; }
  T& back() const { return items[count - 1]; }
};
using NodeList = Seq<Node*>;

enum class LiteralKind : std::uint8_t { String, Number, BigInt, Boolean, Null, RegExp };

// The value of a `Literal`.
struct LiteralValue {
  LiteralKind kind = LiteralKind::Null;
  bool boolean = false;
  // Number: the value, correctly rounded (legacy octal and every radix decoded).
  double number = 0;
  // String: the cooked value (escapes decoded, UTF-8; lone surrogates from
  // `\uD800`-style escapes are encoded as WTF-8, 3 bytes each).
  // BigInt: the digits as typescript-estree gives them (`bigint` field:
  // decimal digits without separators, e.g. "0x1F_n" gives "31").
  // RegExp: the pattern between the slashes.
  std::string_view text;
  // RegExp: the flags.
  std::string_view flags;
};

// The value of a `TemplateElement`: the raw text between the delimiters (CR
// and CRLF normalised to LF) and the cooked value. `cooked_valid` is false
// only in tagged templates whose piece holds an invalid escape (`\1`,
// `\xZ`, `\u{zz}`): the piece then has no cooked value (null in the dump)
// and printers use `raw`.
struct TemplateValue {
  std::string_view raw;
  std::string_view cooked;
  bool cooked_valid = true;
};

// Mapped type modifiers: absent, present ("readonly" / "?"), "+" or "-".
enum class MappedModifier : std::uint8_t { None, Yes, Plus, Minus };

// X(Type, fields...) with fields written as F(kind, name):
//   NODE  a child node (null when absent)
//   LIST  a list of child nodes
//   STR   a static or source string (empty = absent)
//   BOOL  a flag
//   MOD   a mapped type modifier
//   LIT   the value of a Literal; TPL the value of a TemplateElement
// Fields named after C++ keywords (static, const, default, namespace,
// operator) carry a trailing underscore: `static_`.
#define QTS_NODE_TABLE(X, F)                                                                       \
  X(Program, F(LIST, body) F(STR, sourceType))                                                     \
  /* Statements */                                                                                 \
  X(BlockStatement, F(LIST, body))                                                                 \
  X(BreakStatement, F(NODE, label))                                                                \
  X(ContinueStatement, F(NODE, label))                                                             \
  X(DebuggerStatement, )                                                                           \
  X(DoWhileStatement, F(NODE, body) F(NODE, test))                                                 \
  X(EmptyStatement, )                                                                              \
  X(ExpressionStatement, F(NODE, expression) F(STR, directive))                                    \
  X(ForInStatement, F(NODE, left) F(NODE, right) F(NODE, body))                                    \
  X(ForOfStatement, F(NODE, left) F(NODE, right) F(NODE, body) F(BOOL, await))                     \
  X(ForStatement, F(NODE, init) F(NODE, test) F(NODE, update) F(NODE, body))                       \
  X(IfStatement, F(NODE, test) F(NODE, consequent) F(NODE, alternate))                             \
  X(LabeledStatement, F(NODE, label) F(NODE, body))                                                \
  X(ReturnStatement, F(NODE, argument))                                                            \
  X(SwitchStatement, F(NODE, discriminant) F(LIST, cases))                                         \
  X(SwitchCase, F(NODE, test) F(LIST, consequent))                                                 \
  X(ThrowStatement, F(NODE, argument))                                                             \
  X(TryStatement, F(NODE, block) F(NODE, handler) F(NODE, finalizer))                              \
  X(CatchClause, F(NODE, param) F(NODE, body))                                                     \
  X(WhileStatement, F(NODE, test) F(NODE, body))                                                   \
  X(WithStatement, F(NODE, object) F(NODE, body))                                                  \
  /* kind: "var", "let", "const", "using", "await using" */                                        \
  X(VariableDeclaration, F(LIST, declarations) F(STR, kind) F(BOOL, declare))                      \
  X(VariableDeclarator, F(NODE, id) F(NODE, init) F(BOOL, definite))                               \
  /* Functions. A bodyless function declaration (overload, declare) is a                           \
     TSDeclareFunction; a bodyless method's value a TSEmptyBodyFunctionExpression. */              \
  X(FunctionDeclaration,                                                                           \
    F(NODE, id) F(NODE, typeParameters) F(LIST, params) F(NODE, returnType) F(NODE, body)          \
        F(BOOL, async) F(BOOL, generator) F(BOOL, declare) F(BOOL, expression))                    \
  X(FunctionExpression,                                                                            \
    F(NODE, id) F(NODE, typeParameters) F(LIST, params) F(NODE, returnType) F(NODE, body)          \
        F(BOOL, async) F(BOOL, generator) F(BOOL, declare) F(BOOL, expression))                    \
  X(ArrowFunctionExpression,                                                                       \
    F(NODE, id) F(NODE, typeParameters) F(LIST, params) F(NODE, returnType) F(NODE, body)          \
        F(BOOL, async) F(BOOL, generator) F(BOOL, expression))                                     \
  X(TSDeclareFunction,                                                                             \
    F(NODE, id) F(NODE, typeParameters) F(LIST, params) F(NODE, returnType) F(NODE, body)          \
        F(BOOL, async) F(BOOL, generator) F(BOOL, declare) F(BOOL, expression))                    \
  X(TSEmptyBodyFunctionExpression,                                                                 \
    F(NODE, id) F(NODE, typeParameters) F(LIST, params) F(NODE, returnType) F(NODE, body)          \
        F(BOOL, async) F(BOOL, generator) F(BOOL, declare) F(BOOL, expression))                    \
  /* Classes */                                                                                    \
  X(ClassDeclaration, F(LIST, decorators) F(NODE, id) F(NODE, typeParameters) F(NODE, superClass)  \
                          F(NODE, superTypeArguments) F(LIST, implements) F(NODE, body)            \
                              F(BOOL, abstract) F(BOOL, declare))                                  \
  X(ClassExpression, F(LIST, decorators) F(NODE, id) F(NODE, typeParameters) F(NODE, superClass)   \
                         F(NODE, superTypeArguments) F(LIST, implements) F(NODE, body)             \
                             F(BOOL, abstract) F(BOOL, declare))                                   \
  X(ClassBody, F(LIST, body))                                                                      \
  X(TSClassImplements, F(NODE, expression) F(NODE, typeArguments))                                 \
  /* kind: "constructor", "method", "get", "set"; accessibility: "public", ... */                  \
  X(MethodDefinition,                                                                              \
    F(LIST, decorators) F(NODE, key) F(NODE, value) F(STR, kind) F(STR, accessibility)             \
        F(BOOL, computed) F(BOOL, static_) F(BOOL, optional) F(BOOL, override))                    \
  X(TSAbstractMethodDefinition,                                                                    \
    F(LIST, decorators) F(NODE, key) F(NODE, value) F(STR, kind) F(STR, accessibility)             \
        F(BOOL, computed) F(BOOL, static_) F(BOOL, optional) F(BOOL, override))                    \
  X(PropertyDefinition,                                                                            \
    F(LIST, decorators) F(NODE, key) F(NODE, typeAnnotation) F(NODE, value) F(STR, accessibility)  \
        F(BOOL, computed) F(BOOL, static_) F(BOOL, declare) F(BOOL, definite) F(BOOL, optional)    \
            F(BOOL, override) F(BOOL, readonly))                                                   \
  X(TSAbstractPropertyDefinition,                                                                  \
    F(LIST, decorators) F(NODE, key) F(NODE, typeAnnotation) F(NODE, value) F(STR, accessibility)  \
        F(BOOL, computed) F(BOOL, static_) F(BOOL, declare) F(BOOL, definite) F(BOOL, optional)    \
            F(BOOL, override) F(BOOL, readonly))                                                   \
  X(AccessorProperty, F(LIST, decorators) F(NODE, key) F(NODE, typeAnnotation) F(NODE, value) F(   \
                          STR, accessibility) F(BOOL, computed) F(BOOL, static_) F(BOOL, declare)  \
                          F(BOOL, definite) F(BOOL, optional) F(BOOL, override) F(BOOL, readonly)) \
  X(TSAbstractAccessorProperty,                                                                    \
    F(LIST, decorators) F(NODE, key) F(NODE, typeAnnotation) F(NODE, value) F(STR, accessibility)  \
        F(BOOL, computed) F(BOOL, static_) F(BOOL, declare) F(BOOL, definite) F(BOOL, optional)    \
            F(BOOL, override) F(BOOL, readonly))                                                   \
  X(StaticBlock, F(LIST, body))                                                                    \
  X(Decorator, F(NODE, expression))                                                                \
  /* A constructor parameter with a modifier: `constructor(private x: T)` */                       \
  X(TSParameterProperty, F(LIST, decorators) F(NODE, parameter) F(STR, accessibility)              \
                             F(BOOL, override) F(BOOL, readonly) F(BOOL, static_))                 \
  /* Modules. importKind/exportKind: "value" or "type"; phase: "defer", "source" or empty */       \
  X(ImportDeclaration,                                                                             \
    F(LIST, specifiers) F(NODE, source) F(LIST, attributes) F(STR, importKind) F(STR, phase))      \
  X(ImportSpecifier, F(NODE, imported) F(NODE, local) F(STR, importKind))                          \
  X(ImportDefaultSpecifier, F(NODE, local))                                                        \
  X(ImportNamespaceSpecifier, F(NODE, local))                                                      \
  X(ImportAttribute, F(NODE, key) F(NODE, value))                                                  \
  X(ExportNamedDeclaration, F(NODE, declaration) F(LIST, specifiers) F(NODE, source)               \
                                F(LIST, attributes) F(STR, exportKind))                            \
  X(ExportDefaultDeclaration, F(NODE, declaration) F(STR, exportKind))                             \
  X(ExportAllDeclaration,                                                                          \
    F(NODE, exported) F(NODE, source) F(LIST, attributes) F(STR, exportKind))                      \
  X(ExportSpecifier, F(NODE, local) F(NODE, exported) F(STR, exportKind))                          \
  /* Expressions */                                                                                \
  X(Identifier, F(STR, name) F(LIST, decorators) F(NODE, typeAnnotation) F(BOOL, optional))        \
  X(PrivateIdentifier, F(STR, name))                                                               \
  X(Literal, F(LIT, value) F(STR, raw))                                                            \
  X(ThisExpression, )                                                                              \
  X(Super, )                                                                                       \
  X(ArrayExpression, F(LIST, elements))                                                            \
  X(ObjectExpression, F(LIST, properties))                                                         \
  /* kind: "init", "get", "set" */                                                                 \
  X(Property, F(NODE, key) F(NODE, value) F(STR, kind) F(BOOL, computed) F(BOOL, method)           \
                  F(BOOL, shorthand) F(BOOL, optional))                                            \
  X(SpreadElement, F(NODE, argument))                                                              \
  X(TemplateLiteral, F(LIST, quasis) F(LIST, expressions))                                         \
  X(TemplateElement, F(TPL, value) F(BOOL, tail))                                                  \
  X(TaggedTemplateExpression, F(NODE, tag) F(NODE, typeArguments) F(NODE, quasi))                  \
  X(UnaryExpression, F(STR, operator_) F(NODE, argument) F(BOOL, prefix))                          \
  X(UpdateExpression, F(STR, operator_) F(NODE, argument) F(BOOL, prefix))                         \
  X(BinaryExpression, F(STR, operator_) F(NODE, left) F(NODE, right))                              \
  X(LogicalExpression, F(STR, operator_) F(NODE, left) F(NODE, right))                             \
  X(AssignmentExpression, F(STR, operator_) F(NODE, left) F(NODE, right))                          \
  X(ConditionalExpression, F(NODE, test) F(NODE, consequent) F(NODE, alternate))                   \
  X(SequenceExpression, F(LIST, expressions))                                                      \
  X(CallExpression, F(NODE, callee) F(NODE, typeArguments) F(LIST, arguments) F(BOOL, optional))   \
  X(NewExpression, F(NODE, callee) F(NODE, typeArguments) F(LIST, arguments))                      \
  X(MemberExpression, F(NODE, object) F(NODE, property) F(BOOL, computed) F(BOOL, optional))       \
  /* Wraps an optional chain `a?.b.c` as a whole */                                                \
  X(ChainExpression, F(NODE, expression))                                                          \
  X(MetaProperty, F(NODE, meta) F(NODE, property))                                                 \
  X(ImportExpression, F(NODE, source) F(NODE, options) F(STR, phase))                              \
  X(AwaitExpression, F(NODE, argument))                                                            \
  X(YieldExpression, F(NODE, argument) F(BOOL, delegate))                                          \
  X(ParenthesizedExpression, F(NODE, expression))                                                  \
  X(TSAsExpression, F(NODE, expression) F(NODE, typeAnnotation))                                   \
  X(TSSatisfiesExpression, F(NODE, expression) F(NODE, typeAnnotation))                            \
  X(TSTypeAssertion, F(NODE, typeAnnotation) F(NODE, expression))                                  \
  X(TSNonNullExpression, F(NODE, expression))                                                      \
  X(TSInstantiationExpression, F(NODE, expression) F(NODE, typeArguments))                         \
  /* Patterns */                                                                                   \
  X(ArrayPattern, F(LIST, decorators) F(LIST, elements) F(NODE, typeAnnotation) F(BOOL, optional)) \
  X(ObjectPattern,                                                                                 \
    F(LIST, decorators) F(LIST, properties) F(NODE, typeAnnotation) F(BOOL, optional))             \
  X(AssignmentPattern,                                                                             \
    F(LIST, decorators) F(NODE, left) F(NODE, right) F(NODE, typeAnnotation) F(BOOL, optional))    \
  X(RestElement, F(LIST, decorators) F(NODE, argument) F(NODE, typeAnnotation) F(NODE, value)      \
                     F(BOOL, optional))                                                            \
  /* TypeScript declarations. TSModuleDeclaration kind: "global", "module", "namespace" */         \
  X(TSTypeAliasDeclaration,                                                                        \
    F(NODE, id) F(NODE, typeParameters) F(NODE, typeAnnotation) F(BOOL, declare))                  \
  X(TSInterfaceDeclaration,                                                                        \
    F(NODE, id) F(NODE, typeParameters) F(LIST, extends) F(NODE, body) F(BOOL, declare))           \
  X(TSInterfaceBody, F(LIST, body))                                                                \
  X(TSInterfaceHeritage, F(NODE, expression) F(NODE, typeArguments))                               \
  X(TSEnumDeclaration, F(NODE, id) F(NODE, body) F(BOOL, const_) F(BOOL, declare))                 \
  X(TSEnumBody, F(LIST, members))                                                                  \
  X(TSEnumMember, F(NODE, id) F(NODE, initializer) F(BOOL, computed))                              \
  X(TSModuleDeclaration, F(NODE, id) F(NODE, body) F(STR, kind) F(BOOL, declare) F(BOOL, global))  \
  X(TSModuleBlock, F(LIST, body))                                                                  \
  X(TSImportEqualsDeclaration, F(NODE, id) F(NODE, moduleReference) F(STR, importKind))            \
  X(TSExternalModuleReference, F(NODE, expression))                                                \
  X(TSExportAssignment, F(NODE, expression))                                                       \
  X(TSNamespaceExportDeclaration, F(NODE, id))                                                     \
  /* Type members */                                                                               \
  X(TSPropertySignature, F(NODE, key) F(NODE, typeAnnotation) F(STR, accessibility) F(             \
                             BOOL, computed) F(BOOL, optional) F(BOOL, readonly) F(BOOL, static_)) \
  /* kind: "method", "get", "set" */                                                               \
  X(TSMethodSignature, F(NODE, key) F(NODE, typeParameters) F(LIST, params) F(NODE, returnType)    \
                           F(STR, kind) F(STR, accessibility) F(BOOL, computed) F(BOOL, optional)  \
                               F(BOOL, readonly) F(BOOL, static_))                                 \
  X(TSCallSignatureDeclaration, F(NODE, typeParameters) F(LIST, params) F(NODE, returnType))       \
  X(TSConstructSignatureDeclaration, F(NODE, typeParameters) F(LIST, params) F(NODE, returnType))  \
  X(TSIndexSignature, F(LIST, parameters) F(NODE, typeAnnotation) F(STR, accessibility)            \
                          F(BOOL, readonly) F(BOOL, static_))                                      \
  /* Types */                                                                                      \
  X(TSTypeAnnotation, F(NODE, typeAnnotation))                                                     \
  X(TSTypeParameterDeclaration, F(LIST, params))                                                   \
  X(TSTypeParameter,                                                                               \
    F(NODE, name) F(NODE, constraint) F(NODE, default_) F(BOOL, in) F(BOOL, out) F(BOOL, const_))  \
  X(TSTypeParameterInstantiation, F(LIST, params))                                                 \
  X(TSAnyKeyword, )                                                                                \
  X(TSBigIntKeyword, )                                                                             \
  X(TSBooleanKeyword, )                                                                            \
  X(TSIntrinsicKeyword, )                                                                          \
  X(TSNeverKeyword, )                                                                              \
  X(TSNullKeyword, )                                                                               \
  X(TSNumberKeyword, )                                                                             \
  X(TSObjectKeyword, )                                                                             \
  X(TSStringKeyword, )                                                                             \
  X(TSSymbolKeyword, )                                                                             \
  X(TSUndefinedKeyword, )                                                                          \
  X(TSUnknownKeyword, )                                                                            \
  X(TSVoidKeyword, )                                                                               \
  X(TSThisType, )                                                                                  \
  X(TSTypeReference, F(NODE, typeName) F(NODE, typeArguments))                                     \
  X(TSQualifiedName, F(NODE, left) F(NODE, right))                                                 \
  X(TSArrayType, F(NODE, elementType))                                                             \
  X(TSTupleType, F(LIST, elementTypes))                                                            \
  X(TSNamedTupleMember, F(NODE, label) F(NODE, elementType) F(BOOL, optional))                     \
  X(TSOptionalType, F(NODE, typeAnnotation))                                                       \
  X(TSRestType, F(NODE, typeAnnotation))                                                           \
  X(TSUnionType, F(LIST, types))                                                                   \
  X(TSIntersectionType, F(LIST, types))                                                            \
  X(TSFunctionType, F(NODE, typeParameters) F(LIST, params) F(NODE, returnType))                   \
  X(TSConstructorType,                                                                             \
    F(NODE, typeParameters) F(LIST, params) F(NODE, returnType) F(BOOL, abstract))                 \
  X(TSTypeLiteral, F(LIST, members))                                                               \
  /* operator: "keyof", "unique", "readonly" */                                                    \
  X(TSTypeOperator, F(STR, operator_) F(NODE, typeAnnotation))                                     \
  X(TSIndexedAccessType, F(NODE, objectType) F(NODE, indexType))                                   \
  X(TSConditionalType,                                                                             \
    F(NODE, checkType) F(NODE, extendsType) F(NODE, trueType) F(NODE, falseType))                  \
  X(TSInferType, F(NODE, typeParameter))                                                           \
  X(TSMappedType, F(NODE, key) F(NODE, constraint) F(NODE, nameType) F(NODE, typeAnnotation)       \
                      F(MOD, optional) F(MOD, readonly))                                           \
  X(TSLiteralType, F(NODE, literal))                                                               \
  X(TSTemplateLiteralType, F(LIST, quasis) F(LIST, types))                                         \
  X(TSTypeQuery, F(NODE, exprName) F(NODE, typeArguments))                                         \
  X(TSImportType, F(NODE, source) F(NODE, options) F(NODE, qualifier) F(NODE, typeArguments))      \
  X(TSTypePredicate, F(NODE, parameterName) F(NODE, typeAnnotation) F(BOOL, asserts))              \
  /* JSX */                                                                                        \
  X(JSXElement, F(NODE, openingElement) F(LIST, children) F(NODE, closingElement))                 \
  X(JSXOpeningElement,                                                                             \
    F(NODE, name) F(NODE, typeArguments) F(LIST, attributes) F(BOOL, selfClosing))                 \
  X(JSXClosingElement, F(NODE, name))                                                              \
  X(JSXFragment, F(NODE, openingFragment) F(LIST, children) F(NODE, closingFragment))              \
  X(JSXOpeningFragment, )                                                                          \
  X(JSXClosingFragment, )                                                                          \
  X(JSXIdentifier, F(STR, name))                                                                   \
  X(JSXNamespacedName, F(NODE, namespace_) F(NODE, name))                                          \
  X(JSXMemberExpression, F(NODE, object) F(NODE, property))                                        \
  X(JSXAttribute, F(NODE, name) F(NODE, value))                                                    \
  X(JSXSpreadAttribute, F(NODE, argument))                                                         \
  X(JSXExpressionContainer, F(NODE, expression))                                                   \
  X(JSXEmptyExpression, )                                                                          \
  X(JSXSpreadChild, F(NODE, expression))                                                           \
  /* value: the text with HTML entities decoded; raw: as written */                                \
  X(JSXText, F(STR, value) F(STR, raw))                                                            \
  /* JSDoc types: accepted by the parser, rejected later by the compiler */                        \
  X(TSJSDocNullableType, F(NODE, typeAnnotation) F(BOOL, postfix))                                 \
  X(TSJSDocNonNullableType, F(NODE, typeAnnotation) F(BOOL, postfix))                              \
  X(TSJSDocAllType, )                                                                              \
  X(TSJSDocUnknownType, )

enum class NodeType : std::uint8_t {
#define QTS_ENUM(T, ...) T,
  QTS_NODE_TABLE(QTS_ENUM, )
#undef QTS_ENUM
};

// typescript-estree's name of the node type, e.g. "TSTypeAnnotation".
std::string_view type_name(NodeType t);

struct Node {
  NodeType type;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  template <class T>
  T& as() {
    assert(type == T::kType);
    return static_cast<T&>(*this);
  }
  template <class T>
  const T& as() const {
    assert(type == T::kType);
    return static_cast<const T&>(*this);
  }
  template <class T>
  bool is() const {
    return type == T::kType;
  }
};

#define QTS_FIELD_NODE(n) Node* n = nullptr;
#define QTS_FIELD_LIST(n) NodeList n;
#define QTS_FIELD_STR(n) std::string_view n;
#define QTS_FIELD_BOOL(n) bool n = false;
#define QTS_FIELD_MOD(n) MappedModifier n = MappedModifier::None;
#define QTS_FIELD_LIT(n) LiteralValue n;
#define QTS_FIELD_TPL(n) TemplateValue n;
#define QTS_FIELD(kind, n) QTS_FIELD_##kind(n)

#define QTS_STRUCT(T, fields)                      \
  struct T : Node {                                \
    static constexpr NodeType kType = NodeType::T; \
    fields                                         \
  };
QTS_NODE_TABLE(QTS_STRUCT, QTS_FIELD)
#undef QTS_STRUCT

// Allocates a node of type T in the arena, with its span.
template <class T>
T* make_node(Arena& arena, std::uint32_t start, std::uint32_t end) {
  T* n = arena.make<T>();
  n->type = T::kType;
  n->start = start;
  n->end = end;
  return n;
}

// The depth of the tree under `root` (a leaf is 1), without recursion.
std::size_t tree_depth(const Node* root);

// Copies `count` pointers into the arena as a list.
NodeList make_list(Arena& arena, Node* const* items, std::size_t count);

}  // namespace ts_canon::ast
