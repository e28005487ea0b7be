// Functions, parameters, classes, interfaces, property keys and types.
#include <vector>

#include "core/stack_room.h"
#include "ts_canon/printer.h"
#include "ts_canon/printer_internal.h"

namespace ts_canon {

using namespace ast;

void Printer::function(const Node* n, bool top) {
  FunctionView f = function_view(n);
  // Arrow functions print as Arrow(params, body, flags). An expression body is wrapped in Block
  // and Expr, so `x => x` has the same body shape as `x => { x; }`. Only the trailing `expr=` flag
  // tells the two apart. The arrow flag word always says `gen=false`.
  if (f.arrow) {
    open("Arrow");
    params(*f.params);
    sep();
    // The Block/Expr pair here matches what block() and stmt() print for a block holding one
    // expression statement.
    if (f.expression_body) {
      open("Block");
      open("Expr");
      expr(f.body);
      close();
      close();
    } else {
      block(body_statements(f));
    }
    sep();
    word(f.async ? "async=true gen=false expr=" : "async=false gen=false expr=");
    word(f.expression_body ? "true" : "false");
    return close();
  }
  open("Func");
  // `own` is read before the null check. It is used only in the last branch, where `f.id` is known
  // to be non-null.
  std::string_view own = identifier_name(f.id);
  if (f.id == nullptr) {
    quoted("<anon>");
  } else if (top && cx_.scope != nullptr && !cx_.own_name_used) {
    cx_.own_name_used = true;
    quoted("_fn");
  } else {
    name(own);
  }
  sep();
  params(*f.params);
  sep();
  // With no body, nothing is written between the two separators, and the body slot stays empty.
  if (f.body != nullptr) block(body_statements(f));
  sep();
  word(f.async ? "async=true" : "async=false");
  word(f.generator ? " gen=true" : " gen=false");
  close();
}

// Formals come first, separated by sep(). A rest element, if any, comes last as Rest(binding). The
// `first` flag puts separators only between items, so a lone rest gets no leading separator.
void Printer::params(const NodeList& list) {
  ParamsView v = split_params(list);
  open("Params");
  bool first = true;
  for (const Node* p : v.formals) {
    if (!first) sep();
    first = false;
    param(p);
  }
  if (v.rest != nullptr) {
    if (!first) sep();
    open("Rest");
    binding(v.rest->as<RestElement>().argument);
    close();
  }
  close();
}

// Every Param has two slots. With a default, `a = 1` prints the binding, sep, then `1`. Without
// one, the binding is followed by sep and an empty second slot.
void Printer::param(const Node* n) {
  open("Param");
  if (n->is<AssignmentPattern>()) {
    binding(n->as<AssignmentPattern>().left);
    sep();
    expr(n->as<AssignmentPattern>().right);
  } else {
    binding(n);
    sep();
  }
  close();
}

// Declarations and expressions share one layout: name slot, superclass slot (empty if none), then
// the members in brackets. The name follows the same "_fn" rule as function().
void Printer::klass(const Node* n, bool top) {
  const Node* id;
  const Node* super;
  const Node* body;
  if (n->is<ClassDeclaration>()) {
    const auto& c = n->as<ClassDeclaration>();
    id = c.id, super = c.superClass, body = c.body;
  } else {
    const auto& c = n->as<ClassExpression>();
    id = c.id, super = c.superClass, body = c.body;
  }
  open("Class");
  if (id == nullptr) {
    quoted("<anon>");
  } else if (top && cx_.scope != nullptr && !cx_.own_name_used) {
    cx_.own_name_used = true;
    quoted("_fn");
  } else {
    name(identifier_name(id));
  }
  sep();
  if (super != nullptr) expr(super);
  // The literal ", [" also acts as the separator after the superclass slot.
  word(", [");
  bool first = true;
  for (const Node* e : body->as<ClassBody>().body) {
    if (!first) sep();
    first = false;
    class_body(e);
  }
  word("]");
  close();
}

namespace {

// Only "constructor", "get" and "set" are mapped. Any other kind string prints as "method".
std::string_view method_kind_word(std::string_view kind) {
  if (kind == "constructor") return "ctor";
  if (kind == "get") return "get";
  if (kind == "set") return "set";
  return "method";
}

// Prints key, kind word, static marker ("static" or an empty quoted string), then the function
// value. `top` is false here, so a method never takes the "_fn" name.
template <class M>
void print_method(Printer& p, const M& m) {
  p.open("Method");
  p.property_key(m.key, m.computed);
  p.sep();
  p.quoted(method_kind_word(m.kind));
  p.sep();
  p.quoted(m.static_ ? "static" : "");
  p.sep();
  p.function(m.value, false);
  p.close();
}

// Accessor properties have no static slot, so a static and a non-static accessor print the same.
// The value slot is empty when there is no initializer.
template <class P>
void print_property(Printer& p, const P& prop, bool accessor) {
  p.open(accessor ? "Accessor" : "Prop");
  p.property_key(prop.key, prop.computed);
  p.sep();
  if (!accessor) {
    p.quoted(prop.static_ ? "static" : "");
    p.sep();
  }
  if (prop.value != nullptr) p.expr(prop.value);
  p.close();
}

}  // namespace

// Index signatures and unrecognized members become bare leaves with no content.
void Printer::class_body(const Node* n) {
  switch (n->type) {
    case NodeType::StaticBlock: {
      const NodeList& body = n->as<StaticBlock>().body;
      open("StaticBlock");
      block(StmtRange{body.begin(), body.end()});
      return close();
    }
    case NodeType::MethodDefinition:
      return print_method(*this, n->as<MethodDefinition>());
    case NodeType::TSAbstractMethodDefinition:
      return print_method(*this, n->as<TSAbstractMethodDefinition>());
    case NodeType::PropertyDefinition:
      return print_property(*this, n->as<PropertyDefinition>(), false);
    case NodeType::TSAbstractPropertyDefinition:
      return print_property(*this, n->as<TSAbstractPropertyDefinition>(), false);
    case NodeType::AccessorProperty:
      return print_property(*this, n->as<AccessorProperty>(), true);
    case NodeType::TSAbstractAccessorProperty:
      return print_property(*this, n->as<TSAbstractAccessorProperty>(), true);
    case NodeType::TSIndexSignature:
      return leaf("TSIndexSig");
    default:
      return leaf("Unknown_ClassElement");
  }
}

void Printer::interface(const Node* n) {
  const auto& i = n->as<TSInterfaceDeclaration>();
  open("TSInterface");
  name(identifier_name(i.id));
  word(", [");
  bool first = true;
  // Each member goes through signature(), separated like class members inside the brackets.
  for (const Node* m : i.body->as<TSInterfaceBody>().body) {
    if (!first) sep();
    first = false;
    signature(m);
  }
  word("]");
  close();
}

// Only property and method signatures show their keys. A method signature prints just the key,
// without parameters or return type. Call, construct and index signatures are bare leaves.
void Printer::signature(const Node* n) {
  switch (n->type) {
    case NodeType::TSIndexSignature:
      return leaf("TSIndex");
    case NodeType::TSPropertySignature: {
      const auto& p = n->as<TSPropertySignature>();
      open("TSProp");
      property_key(p.key, p.computed);
      sep();
      // An optional type annotation is unwrapped before printing. A property with no annotation
      // leaves the slot after sep() empty.
      if (p.typeAnnotation != nullptr) type(unwrap_annotation(p.typeAnnotation));
      return close();
    }
    case NodeType::TSCallSignatureDeclaration:
      return leaf("TSCall");
    case NodeType::TSConstructSignatureDeclaration:
      return leaf("TSCtor");
    case NodeType::TSMethodSignature: {
      const auto& m = n->as<TSMethodSignature>();
      open("TSMethod");
      property_key(m.key, m.computed);
      return close();
    }
    default:
      return leaf("Unknown_Signature");
  }
}

void Printer::property_key(const Node* key, bool computed) {
  // Only a non-computed Identifier prints as a bare quoted name. A non-computed literal key such
  // as 'a' or 1 reaches the default branch and prints as ComputedKey, so `a` and `'a'` print
  // differently.
  if (!computed && key->is<Identifier>()) return quoted(key->as<Identifier>().name);
  if (key->is<PrivateIdentifier>()) {
    // Private names keep their "#" prefix: `#x` prints as "#x".
    std::string p = "#";
    p.append(key->as<PrivateIdentifier>().name);
    return quoted(p);
  }
  switch (key->type) {
    case NodeType::PrivateIdentifier:
    case NodeType::Property:
    case NodeType::SpreadElement:
    case NodeType::TemplateElement:
      return leaf("Unknown_PropertyKey");
    default:
      open("ComputedKey");
      expr(key);
      return close();
  }
}

namespace {

// The discriminants the fallback leaf shows, whatever the parser's own numbering.
int type_kind_number(NodeType t) {
  // These numbers appear in the output, so changing one changes the printed text. 34 is reserved
  // for parenthesized types (see PARENTHESIZED_TYPE), 25 is never returned, and any unlisted kind
  // falls to 37.
  switch (t) {
    case NodeType::TSAnyKeyword:
      return 0;
    case NodeType::TSBigIntKeyword:
      return 1;
    case NodeType::TSBooleanKeyword:
      return 2;
    case NodeType::TSIntrinsicKeyword:
      return 3;
    case NodeType::TSNeverKeyword:
      return 4;
    case NodeType::TSNullKeyword:
      return 5;
    case NodeType::TSNumberKeyword:
      return 6;
    case NodeType::TSObjectKeyword:
      return 7;
    case NodeType::TSStringKeyword:
      return 8;
    case NodeType::TSSymbolKeyword:
      return 9;
    case NodeType::TSThisType:
      return 10;
    case NodeType::TSUndefinedKeyword:
      return 11;
    case NodeType::TSUnknownKeyword:
      return 12;
    case NodeType::TSVoidKeyword:
      return 13;
    case NodeType::TSArrayType:
      return 14;
    case NodeType::TSConditionalType:
      return 15;
    case NodeType::TSConstructorType:
      return 16;
    case NodeType::TSFunctionType:
      return 17;
    case NodeType::TSImportType:
      return 18;
    case NodeType::TSIndexedAccessType:
      return 19;
    case NodeType::TSInferType:
      return 20;
    case NodeType::TSIntersectionType:
      return 21;
    case NodeType::TSLiteralType:
      return 22;
    case NodeType::TSMappedType:
      return 23;
    case NodeType::TSNamedTupleMember:
      return 24;
    case NodeType::TSTemplateLiteralType:
      return 26;
    case NodeType::TSTupleType:
      return 27;
    case NodeType::TSTypeLiteral:
      return 28;
    case NodeType::TSTypeOperator:
      return 29;
    case NodeType::TSTypePredicate:
      return 30;
    case NodeType::TSTypeQuery:
      return 31;
    case NodeType::TSTypeReference:
      return 32;
    case NodeType::TSUnionType:
      return 33;
    case NodeType::TSJSDocNullableType:
      return 35;
    case NodeType::TSJSDocNonNullableType:
      return 36;
    default:  // the JSDoc unknown type `?`, and `*` with it
      return 37;
  }
}

// Used for any type written inside parentheses, whatever its inner kind. It fills the gap left in
// the table above.
constexpr int PARENTHESIZED_TYPE = 34;

// An empty result means "not a keyword type". TSIntrinsicKeyword has no word here, so it reaches
// the fallback and prints discriminant 3.
std::string_view keyword_type_word(NodeType t) {
  switch (t) {
    case NodeType::TSAnyKeyword:
      return "any";
    case NodeType::TSBigIntKeyword:
      return "bigint";
    case NodeType::TSBooleanKeyword:
      return "boolean";
    case NodeType::TSNeverKeyword:
      return "never";
    case NodeType::TSNullKeyword:
      return "null";
    case NodeType::TSNumberKeyword:
      return "number";
    case NodeType::TSObjectKeyword:
      return "object";
    case NodeType::TSStringKeyword:
      return "string";
    case NodeType::TSSymbolKeyword:
      return "symbol";
    case NodeType::TSThisType:
      return "this";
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

// Only these ASCII whitespace characters are skipped when scanning for parentheses around a type.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

bool Printer::parenthesized(const Node* n) const {
  // Before the type: white space and comments back to a "("; after it: the same to a ")".
  size_t i = n->start;
  for (;;) {
    while (i > 0 && is_space(source_[i - 1])) --i;
    if (i >= 2 && source_[i - 1] == '/' && source_[i - 2] == '*') {
      size_t open = source_.rfind("/*", i - 2);
      if (open == std::string_view::npos) return false;
      i = open;
      continue;
    }
    break;
  }
  // After skipping, the "(" must be the very next character. Anything else, or reaching the start
  // of the source, means not parenthesized.
  if (i == 0 || source_[i - 1] != '(') return false;
  size_t j = n->end;
  for (;;) {
    while (j < source_.size() && is_space(source_[j])) ++j;
    if (j + 1 < source_.size() && source_[j] == '/' && source_[j + 1] == '*') {
      size_t close = source_.find("*/", j + 2);
      if (close == std::string_view::npos) return false;
      j = close + 2;
      continue;
    }
    // A line comment is skipped up to its newline, which the whitespace loop then consumes. A line
    // comment that runs to the end of the source returns false.
    if (j + 1 < source_.size() && source_[j] == '/' && source_[j + 1] == '/') {
      size_t nl = source_.find('\n', j);
      if (nl == std::string_view::npos) return false;
      j = nl;
      continue;
    }
    break;
  }
  return j < source_.size() && source_[j] == ')';
}

void Printer::type(const Node* n) {
  // When stack room runs low, the call restarts on a fresh stack. This lets deeply nested types
  // print without overflowing.
  if (quorvel::core::stack_room_low()) return quorvel::core::run_on_fresh_stack([&] { type(n); });
  n = unwrap_annotation(n);
  if (n == nullptr) return;
  // Array types nest without limit in flat source (A[][][]...): followed in a loop.
  size_t arrays = 0;
  // For `A[][]`, TSArray is opened twice, A is printed, and both are closed: the same nesting
  // recursion would give. A parenthesized array stops the loop, and type_single prints it as
  // discriminant 34.
  while (n->is<TSArrayType>() && !parenthesized(n)) {
    open("TSArray");
    ++arrays;
    n = n->as<TSArrayType>().elementType;
  }
  type_single(n);
  for (; arrays > 0; --arrays) close();
}

void Printer::type_single(const Node* n) {
  // The fallback writes straight into `out_` and counts the node itself, printing e.g.
  // "TS_Discriminant(32)()".
  auto fallback = [&](int kind) {
    out_.append("TS_Discriminant(");
    out_.append(std::to_string(kind));
    out_.append(")()");
    ++cx_.node_count;
  };
  // This check comes before the keyword check, so `(string)` prints as discriminant 34, not
  // "string".
  if (parenthesized(n)) return fallback(PARENTHESIZED_TYPE);
  if (std::string_view w = keyword_type_word(n->type); !w.empty()) return word(w);
  switch (n->type) {
    case NodeType::TSIntersectionType:
    case NodeType::TSUnionType: {
      const NodeList& types =
          n->is<TSUnionType>() ? n->as<TSUnionType>().types : n->as<TSIntersectionType>().types;
      open(n->is<TSUnionType>() ? "TSUnion" : "TSInter");
      bool first = true;
      for (const Node* t : types) {
        if (!first) sep();
        first = false;
        // Each member goes back through type(), so the stack guard and array loop apply to it.
        type(t);
      }
      return close();
    }
    case NodeType::TSLiteralType: {
      const Node* lit = n->as<TSLiteralType>().literal;
      // Boolean, number and string literals print their values; numbers are formatted by
      // print_ts_number. Any other literal kind, or a non-Literal node, becomes a TSLit leaf.
      if (lit->is<Literal>()) {
        const LiteralValue& v = lit->as<Literal>().value;
        if (v.kind == LiteralKind::Boolean) return word(v.boolean ? "true" : "false");
        if (v.kind == LiteralKind::Number) return word(print_ts_number(v.number));
        if (v.kind == LiteralKind::String) return quoted(v.text);
      }
      return leaf("TSLit");
    }
    case NodeType::TSTypeReference:
      // Only the referenced name is printed.
      return type_name(n->as<TSTypeReference>().typeName);
    default:
      return fallback(type_kind_number(n->type));
  }
}

// Walking left collects the right-hand parts in reverse order. For `A.B.C`, rights becomes [C, B];
// A is printed, then B and C by iterating backwards. Only the leftmost identifier goes through
// normalize_ts_name, and a non-identifier leftmost part prints as "this".
void Printer::type_name(const Node* n) {
  // A.B.C nests to the left without limit: the qualifiers are gathered in a loop.
  std::vector<const Node*> rights;
  while (n->is<TSQualifiedName>()) {
    rights.push_back(n->as<TSQualifiedName>().right);
    n = n->as<TSQualifiedName>().left;
  }
  if (n->is<Identifier>()) {
    word(normalize_ts_name(cx_, n->as<Identifier>().name));
  } else {
    word("this");
  }
  for (auto it = rights.rbegin(); it != rights.rend(); ++it) {
    word(".");
    word(identifier_name(*it));
  }
}

// Each entry point builds a temporary Printer over a new string and returns it. The CanonContext
// is shared, so `own_name_used` and `node_count` carry across calls.
std::string print_ts_params(CanonContext& cx, const NodeList& params, std::string_view source) {
  std::string out;
  Printer(cx, source, out).params(params);
  return out;
}

std::string print_ts_class_body(CanonContext& cx, const Node* element, std::string_view source) {
  std::string out;
  Printer(cx, source, out).class_body(element);
  return out;
}

std::string print_ts_type(CanonContext& cx, const Node* type, std::string_view source) {
  std::string out;
  Printer(cx, source, out).type(type);
  return out;
}

}  // namespace ts_canon
