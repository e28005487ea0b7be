// Expressions, assignment targets and binding patterns.
#include <vector>

#include "core/stack_room.h"
#include "ts_canon/printer.h"
#include "ts_canon/printer_internal.h"

namespace ts_canon {

using namespace ast;

std::string_view assign_op_name(std::string_view op) {
  static constexpr std::pair<std::string_view, std::string_view> NAMES[] = {
      {"=", "Assign"},
      {"+=", "Addition"},
      {"-=", "Subtraction"},
      {"*=", "Multiplication"},
      {"/=", "Division"},
      {"%=", "Remainder"},
      {"**=", "Exponential"},
      {"<<=", "ShiftLeft"},
      {">>=", "ShiftRight"},
      {">>>=", "ShiftRightZeroFill"},
      {"|=", "BitwiseOR"},
      {"^=", "BitwiseXOR"},
      {"&=", "BitwiseAnd"},
      {"||=", "LogicalOr"},
      {"&&=", "LogicalAnd"},
      {"?"
       "?=",
       "LogicalNullish"},
  };
  // This is a linear scan over sixteen entries. The first match wins, and each key appears once.
  for (auto [k, v] : NAMES) {
    if (k == op) return v;
  }
  return {};
}

std::string_view binary_op_name(std::string_view op) {
  static constexpr std::pair<std::string_view, std::string_view> NAMES[] = {
      {"==", "Equality"},
      {"!=", "Inequality"},
      {"===", "StrictEquality"},
      {"!==", "StrictInequality"},
      {"<", "LessThan"},
      {"<=", "LessEqualThan"},
      {">", "GreaterThan"},
      {">=", "GreaterEqualThan"},
      {"+", "Addition"},
      {"-", "Subtraction"},
      {"*", "Multiplication"},
      {"/", "Division"},
      {"%", "Remainder"},
      {"**", "Exponential"},
      {"<<", "ShiftLeft"},
      {">>", "ShiftRight"},
      {">>>", "ShiftRightZeroFill"},
      {"|", "BitwiseOR"},
      {"^", "BitwiseXOR"},
      {"&", "BitwiseAnd"},
      {"in", "In"},
      {"instanceof", "Instanceof"},
  };
  for (auto [k, v] : NAMES) {
    if (k == op) return v;
  }
  return {};
}

// An empty result means the operator is unknown. The caller still prints it through quoted.
std::string_view logical_op_name(std::string_view op) {
  if (op == "||") return "Or";
  if (op == "&&") return "And";
  if (op == "??") return "Coalesce";
  return {};
}

std::string_view unary_op_name(std::string_view op) {
  // Unknown operators give an empty view, just as in the other tables.
  static constexpr std::pair<std::string_view, std::string_view> NAMES[] = {
      {"+", "UnaryPlus"},   {"-", "UnaryNegation"}, {"!", "LogicalNot"},  {"~", "BitwiseNot"},
      {"typeof", "Typeof"}, {"void", "Void"},       {"delete", "Delete"},
  };
  for (auto [k, v] : NAMES) {
    if (k == op) return v;
  }
  return {};
}

namespace {

// Left operands, callees, member objects and the like nest without limit in source that is
// not nested at all (a + a + a ..., a.b().c().d ...), so they are followed in a loop.
bool on_spine(const Node* n) {
  // The `#p in x` form is kept off the spine. expr_leaf prints it as PrivateIn, and its left side
  // is not an expression to follow.
  switch (n->type) {
    case NodeType::BinaryExpression:
      return !n->as<BinaryExpression>().left->is<PrivateIdentifier>();
    case NodeType::LogicalExpression:
    case NodeType::MemberExpression:
    case NodeType::CallExpression:
    case NodeType::TSAsExpression:
    case NodeType::TSSatisfiesExpression:
    case NodeType::TSNonNullExpression:
    case NodeType::TaggedTemplateExpression:
    case NodeType::ChainExpression:
      return true;
    default:
      return false;
  }
}

// Nodes that leave no trace of their own.
const Node* transparent_inner(const Node* n) {
  // A parenthesis or an instantiation wrapper is stepped through, so `(a)` and `a` print the same.
  if (n->is<ParenthesizedExpression>()) return n->as<ParenthesizedExpression>().expression;
  if (n->is<TSInstantiationExpression>()) return n->as<TSInstantiationExpression>().expression;
  return nullptr;
}

const Node* spine_next(const Node* n) {
  // The child returned for each node type must match what chain_prefix opens and chain_suffix
  // finishes for that type. The skipped child is the one printed by expr_leaf or by the next spine
  // step.
  switch (n->type) {
    case NodeType::BinaryExpression:
      return n->as<BinaryExpression>().left;
    case NodeType::LogicalExpression:
      return n->as<LogicalExpression>().left;
    case NodeType::MemberExpression:
      return n->as<MemberExpression>().object;
    case NodeType::CallExpression:
      return n->as<CallExpression>().callee;
    case NodeType::TSAsExpression:
      return n->as<TSAsExpression>().expression;
    case NodeType::TSSatisfiesExpression:
      return n->as<TSSatisfiesExpression>().expression;
    case NodeType::TSNonNullExpression:
      return n->as<TSNonNullExpression>().expression;
    case NodeType::TaggedTemplateExpression:
      return n->as<TaggedTemplateExpression>().tag;
    case NodeType::ChainExpression:
      return n->as<ChainExpression>().expression;
    default:
      return nullptr;
  }
}

bool chain_element_known(const Node* n) {
  // A ChainExpression is walked as a spine step only when its direct child is one of these three
  // kinds. Otherwise left_spine stops there.
  return n->is<MemberExpression>() || n->is<CallExpression>() || n->is<TSNonNullExpression>();
}

// One level of a left spine. forced_opt is true when the step's node sits directly inside a
// ChainExpression with no parenthesis between them.
struct SpineStep {
  const Node* node;
  bool forced_opt;
};

// Conditional alternates, assigned values and the right operands of `**` nest to the right
// without limit in flat source (a ? b : c ? d : ..., a = b = ..., a ** b ** ...): the
// printer follows them in a loop too.
const Node* right_spine_next(const Node* n) {
  // Following the alternate, the assigned value or the `**` right operand matches their
  // right-to-left nesting. The private `#p in x` form is excluded here, as it is in on_spine.
  switch (n->type) {
    case NodeType::ConditionalExpression:
      return n->as<ConditionalExpression>().alternate;
    case NodeType::AssignmentExpression:
      return n->as<AssignmentExpression>().right;
    case NodeType::BinaryExpression: {
      const auto& b = n->as<BinaryExpression>();
      return b.operator_ == "**" && !b.left->is<PrivateIdentifier>() ? b.right : nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// Precondition: right_spine_next(n) is non-null, so the default branch only ever sees a `**`
// BinaryExpression. Each branch opens one node and prints every part except the last. The expr
// loop later prints that last part and closes the node, so the sep at the end of each branch
// separates it from the part still to come.
void Printer::right_spine_prefix(const Node* n) {
  switch (n->type) {
    case NodeType::ConditionalExpression: {
      const auto& c = n->as<ConditionalExpression>();
      open("Cond");
      expr(c.test);
      sep();
      expr(c.consequent);
      // The test and consequent recurse through expr normally. Only the alternate is left to the
      // loop.
      return sep();
    }
    case NodeType::AssignmentExpression: {
      const auto& a = n->as<AssignmentExpression>();
      open("Assign");
      quoted(assign_op_name(a.operator_));
      sep();
      any_target(a.left);
      return sep();
    }
    default: {
      const auto& b = n->as<BinaryExpression>();
      open("Bin");
      expr(b.left);
      sep();
      quoted(binary_op_name(b.operator_));
      return sep();
    }
  }
}

// This opens the node for one spine step and prints nothing else. The matching chain_suffix must
// follow once the step's spine child has been printed, or the output is left unbalanced.
void Printer::chain_prefix(const Node* n) {
  switch (n->type) {
    case NodeType::BinaryExpression:
      return open("Bin");
    case NodeType::LogicalExpression:
      return open("Logic");
    case NodeType::MemberExpression: {
      const auto& m = n->as<MemberExpression>();
      if (m.computed) return open("CMember");
      // A computed member (`a[x]`) and a `#x` member get their own tags, and chain_suffix prints
      // their properties differently to match.
      return open(m.property->is<PrivateIdentifier>() ? "PrivateMember" : "Member");
    }
    case NodeType::CallExpression:
      return open("Call");
    case NodeType::TSAsExpression:
      return open("TSAs");
    case NodeType::TSSatisfiesExpression:
      return open("TSSat");
    case NodeType::TSNonNullExpression:
      return open("TSNonNull");
    case NodeType::TaggedTemplateExpression:
      return open("TaggedTpl");
    case NodeType::ChainExpression:
      return open("Chain");
    default:
      return;
  }
}

// This finishes a node opened by chain_prefix. It prints every part after the spine child and then
// closes.
void Printer::chain_suffix(const Node* n, bool forced_opt) {
  switch (n->type) {
    case NodeType::BinaryExpression: {
      const auto& b = n->as<BinaryExpression>();
      sep();
      quoted(binary_op_name(b.operator_));
      sep();
      expr(b.right);
      // The right operand gets a fresh expr call. Only the left side was flattened into the loop.
      return close();
    }
    case NodeType::LogicalExpression: {
      const auto& b = n->as<LogicalExpression>();
      sep();
      quoted(logical_op_name(b.operator_));
      sep();
      expr(b.right);
      return close();
    }
    case NodeType::MemberExpression: {
      const auto& m = n->as<MemberExpression>();
      sep();
      if (m.computed) {
        expr(m.property);
      } else if (m.property->is<PrivateIdentifier>()) {
        // A private name is printed with its `#` added back, so `a.#x` and `a.x` do not print
        // alike.
        std::string p = "#";
        p.append(m.property->as<PrivateIdentifier>().name);
        quoted(p);
      } else {
        quoted(identifier_name(m.property));
      }
      sep();
      // The marker reads "opt" for `?.` and also whenever forced_opt is set. It is empty
      // otherwise, but the slot is always printed.
      quoted(forced_opt || m.optional ? "opt" : "");
      return close();
    }
    case NodeType::CallExpression: {
      const auto& c = n->as<CallExpression>();
      sep();
      quoted(forced_opt || c.optional ? "opt" : "");
      sep();
      arguments(c.arguments);
      return close();
    }
    case NodeType::TSAsExpression:
      sep();
      type(n->as<TSAsExpression>().typeAnnotation);
      return close();
    case NodeType::TSSatisfiesExpression:
      sep();
      type(n->as<TSSatisfiesExpression>().typeAnnotation);
      return close();
    case NodeType::TaggedTemplateExpression:
      sep();
      template_literal(n->as<TaggedTemplateExpression>().quasi);
      return close();
    case NodeType::TSNonNullExpression:
    case NodeType::ChainExpression:
      // The non-null assertion and the chain wrapper have no parts of their own beyond the wrapped
      // child, so closing is all that is left.
      return close();
    default:
      return;
  }
}

// This prints in three phases. First it unwraps transparent nodes, then it opens every right-spine
// node in a loop, and then it prints the innermost value through left_spine. Finally it closes the
// right-spine nodes in count order. For `a = b = c` it opens Assign twice, leaves open_right at 2,
// prints `c` and closes twice.
void Printer::expr(const Node* n) {
  while (const Node* inner = transparent_inner(n)) n = inner;
  // Most expressions are names and literals, which hold nothing to recurse into.
  if (n->is<Identifier>() || n->is<Literal>() || n->is<ThisExpression>()) return expr_leaf(n);
  // When stack_room_low reports too little room, the same call is rerun through
  // run_on_fresh_stack, which keeps deep nesting that the loops cannot flatten from running out of
  // stack.
  if (quorvel::core::stack_room_low()) return quorvel::core::run_on_fresh_stack([&] { expr(n); });
  size_t open_right = 0;
  for (;;) {
    while (const Node* inner = transparent_inner(n)) n = inner;
    const Node* next = right_spine_next(n);
    if (next == nullptr) break;
    right_spine_prefix(n);
    ++open_right;
    n = next;
  }
  // The node where the right spine stops may still head a left spine, as in `x = a.b.c`.
  left_spine(n);
  for (; open_right > 0; --open_right) close();
}

// This walks left children in a loop and records them outermost first. It then prints every prefix
// from the outside in, the innermost leaf, and every suffix from the inside out, so the vector
// replaces one level of recursion per step. For `a.b(c)` the spine is [Call, Member], and the
// output opens Call and Member, prints `a`, finishes Member with "b", then finishes Call with its
// arguments.
void Printer::left_spine(const Node* n) {
  if (!on_spine(n)) return expr_leaf(n);
  std::vector<SpineStep> spine;
  bool forced = false;
  for (;;) {
    while (const Node* inner = transparent_inner(n)) {
      n = inner;
      // A parenthesis between a ChainExpression and its element cancels the forced marker.
      forced = false;
    }
    if (!on_spine(n)) break;
    if (n->is<ChainExpression>() && !chain_element_known(n->as<ChainExpression>().expression)) {
      break;  // printed whole by expr_leaf as Chain(Unknown_Chain())
    }
    spine.push_back(SpineStep{n, forced});
    // Only the node directly under a ChainExpression inherits the flag. For `a?.b.c` the `.c` step
    // is forced, and `.b` is marked through its own optional flag.
    forced = n->is<ChainExpression>();
    n = spine_next(n);
  }
  for (const SpineStep& s : spine) chain_prefix(s.node);
  // The leaf may be an AssignmentExpression or ConditionalExpression, for example as the left
  // operand of a parenthesized `(a = b) + c`. expr_leaf hands those back to expr.
  expr_leaf(n);
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) chain_suffix(it->node, it->forced_opt);
}

// Precondition: n is a MemberExpression. Its object is printed through expr, so a long object
// chain is still flattened.
void Printer::member(const Node* n, bool forced_opt) {
  // The member itself is printed with its marker forced; its object goes through expr.
  chain_prefix(n);
  expr(n->as<MemberExpression>().object);
  chain_suffix(n, forced_opt);
}

// A spread argument is wrapped in Spread. Any other argument is a plain expression.
void Printer::argument(const Node* n) {
  if (n->is<SpreadElement>()) {
    open("Spread");
    expr(n->as<SpreadElement>().argument);
    return close();
  }
  expr(n);
}

// The arguments are printed as a bracketed, separated list. An empty list prints just the two
// brackets.
void Printer::arguments(const NodeList& args) {
  word("[");
  bool first = true;
  for (const Node* a : args) {
    if (!first) sep();
    first = false;
    argument(a);
  }
  word("]");
}

// The quasis and expressions are interleaved as quasi, expression, quasi and so on, reading
// expressions[i - 1] before quasi i. This needs expressions to hold at least one fewer entry than
// quasis. The cooked text is used when valid and the raw text otherwise.
void Printer::template_literal(const Node* n) {
  const auto& t = n->as<TemplateLiteral>();
  open("Tpl");
  for (size_t i = 0; i < t.quasis.size(); ++i) {
    if (i > 0) {
      sep();
      expr(t.expressions[i - 1]);
      sep();
    }
    const TemplateValue& v = t.quasis[i]->as<TemplateElement>().value;
    quoted(v.cooked_valid ? v.cooked : v.raw);
  }
  close();
}

// This prints any expression that is not followed as a spine. It recurses through expr for child
// expressions, so the stack guard there still applies.
void Printer::expr_leaf(const Node* n) {
  switch (n->type) {
    case NodeType::Literal: {
      const auto& l = n->as<Literal>();
      switch (l.value.kind) {
        case LiteralKind::Boolean:
          open("Bool");
          word(l.value.boolean ? "true" : "false");
          return close();
        case LiteralKind::Null:
          return leaf("Null");
        case LiteralKind::Number:
          open("Num");
          // Numbers are printed through print_ts_number rather than from source text, so different
          // spellings of one value can print alike.
          word(print_ts_number(l.value.number));
          return close();
        case LiteralKind::BigInt:
          open("BigInt");
          // A BigInt keeps its raw source text. Strings and regular expressions use their parsed
          // text instead.
          quoted(l.raw);
          return close();
        case LiteralKind::RegExp:
          open("Regex");
          quoted(l.value.text);
          return close();
        case LiteralKind::String:
          open("Str");
          quoted(l.value.text);
          return close();
      }
      return;
    }
    case NodeType::TemplateLiteral:
      return template_literal(n);
    case NodeType::Identifier:
      open("Id");
      name(n->as<Identifier>().name);
      return close();
    case NodeType::MetaProperty: {
      const auto& m = n->as<MetaProperty>();
      open("Meta");
      quoted(identifier_name(m.meta));
      sep();
      quoted(identifier_name(m.property));
      return close();
    }
    case NodeType::Super:
      return leaf("Super");
    case NodeType::ThisExpression:
      return leaf("This");
    case NodeType::ArrayExpression: {
      open("Arr");
      bool first = true;
      for (const Node* e : n->as<ArrayExpression>().elements) {
        if (!first) sep();
        first = false;
        if (e == nullptr) {
          // An elision such as the gap in `[a, , b]` prints the `<hole>` marker, so it is not lost
          // from the element list.
          word("<hole>");
        } else if (e->is<SpreadElement>()) {
          argument(e);
        } else {
          expr(e);
        }
      }
      return close();
    }
    case NodeType::ArrowFunctionExpression:
      return function(n, false);
    case NodeType::AssignmentExpression:
    case NodeType::ConditionalExpression:  // reached as the end of a left spine
      // These nodes reach here only as the end of a left spine. Sending them back to expr restarts
      // the right-spine loop on them.
      return expr(n);
    case NodeType::AwaitExpression:
      open("Await");
      expr(n->as<AwaitExpression>().argument);
      return close();
    // The `#p in x` form reaches here because on_spine and right_spine_next both exclude a
    // BinaryExpression with a private left side.
    case NodeType::BinaryExpression: {  // only `#p in x` reaches here
      const auto& b = n->as<BinaryExpression>();
      open("PrivateIn");
      std::string p = "#";
      p.append(b.left->as<PrivateIdentifier>().name);
      quoted(p);
      sep();
      expr(b.right);
      return close();
    }
    // A chain whose element is not a member, call or non-null assertion prints as a fixed
    // placeholder, and its contents are dropped.
    case NodeType::ChainExpression:  // an element the chain table does not know
      open("Chain");
      leaf("Unknown_Chain");
      return close();
    case NodeType::ClassExpression:
      return klass(n, false);
    case NodeType::FunctionExpression:
      return function(n, false);
    case NodeType::ImportExpression:
      open("ImportExpr");
      expr(n->as<ImportExpression>().source);
      return close();
    case NodeType::NewExpression: {
      const auto& e = n->as<NewExpression>();
      open("New");
      expr(e.callee);
      sep();
      arguments(e.arguments);
      return close();
    }
    case NodeType::ObjectExpression: {
      open("Obj");
      bool first = true;
      for (const Node* p : n->as<ObjectExpression>().properties) {
        if (!first) sep();
        first = false;
        if (p->is<SpreadElement>()) {
          argument(p);
          continue;
        }
        const auto& prop = p->as<Property>();
        open("ObjProp");
        property_key(prop.key, prop.computed);
        sep();
        expr(prop.value);
        sep();
        // Any property kind other than "get" or "set" prints as "init".
        quoted(prop.kind == "get" ? "get" : prop.kind == "set" ? "set" : "init");
        close();
      }
      return close();
    }
    case NodeType::SequenceExpression: {
      open("Seq");
      bool first = true;
      for (const Node* e : n->as<SequenceExpression>().expressions) {
        if (!first) sep();
        first = false;
        expr(e);
      }
      return close();
    }
    case NodeType::UnaryExpression: {
      const auto& u = n->as<UnaryExpression>();
      open("Unary");
      quoted(unary_op_name(u.operator_));
      sep();
      expr(u.argument);
      return close();
    }
    case NodeType::UpdateExpression: {
      const auto& u = n->as<UpdateExpression>();
      open("Update");
      // Any operator other than `++` is printed as Decrement.
      quoted(u.operator_ == "++" ? "Increment" : "Decrement");
      sep();
      quoted(u.prefix ? "pre" : "post");
      sep();
      // The operand goes through simple_target, so a member operand is printed with its optional
      // marker forced.
      simple_target(u.argument);
      return close();
    }
    case NodeType::YieldExpression: {
      const auto& y = n->as<YieldExpression>();
      open("Yield");
      // A bare `yield` prints nothing in the argument slot, but the separator and the delegate
      // slot are always printed.
      if (y.argument != nullptr) expr(y.argument);
      sep();
      if (y.delegate) word("*");
      return close();
    }
    case NodeType::JSXElement: {
      // Only the element's name is recorded. Attributes and children are not printed.
      const Node* nm = n->as<JSXElement>().openingElement->as<JSXOpeningElement>().name;
      open("JSX");
      if (nm->is<JSXIdentifier>()) {
        quoted(nm->as<JSXIdentifier>().name);
      } else if (nm->is<JSXNamespacedName>()) {
        const auto& ns = nm->as<JSXNamespacedName>();
        std::string s(ns.namespace_->as<JSXIdentifier>().name);
        s.push_back(':');
        s.append(ns.name->as<JSXIdentifier>().name);
        quoted(s);
      } else if (nm->is<ThisExpression>()) {
        quoted("this");
      } else {
        // Member-style names such as `a.b` all print the same placeholder.
        quoted("<member>");
      }
      return close();
    }
    case NodeType::JSXFragment:
      return leaf("JSXFragment");
    case NodeType::TSTypeAssertion: {
      const auto& t = n->as<TSTypeAssertion>();
      open("TSAssert");
      expr(t.expression);
      sep();
      type(t.typeAnnotation);
      return close();
    }
    default:
      return leaf("Unknown_Expression");
  }
}

// Only parentheses are unwrapped here, and an instantiation wrapper falls to the Unknown leaf.
void Printer::simple_target(const Node* n) {
  while (n->is<ParenthesizedExpression>()) n = n->as<ParenthesizedExpression>().expression;
  switch (n->type) {
    case NodeType::Identifier:
      open("Id");
      name(n->as<Identifier>().name);
      return close();
    case NodeType::TSAsExpression:
    case NodeType::TSSatisfiesExpression:
    case NodeType::TSNonNullExpression:
      // The TS wrappers are printed one level at a time. The inner expression goes through expr,
      // and the marker is never forced.
      chain_prefix(n);
      expr(spine_next(n));
      return chain_suffix(n, false);
    case NodeType::TSTypeAssertion:
      return expr_leaf(n);
    case NodeType::MemberExpression:
      // A member target is always printed with forced_opt true, so its marker reads "opt".
      return member(n, true);
    default:
      return leaf("Unknown_SimpleAssignTarget");
  }
}

// The guard comes first because destructuring targets recurse through assign_target and
// target_maybe_default without limit.
void Printer::any_target(const Node* n) {
  if (quorvel::core::stack_room_low()) {
    return quorvel::core::run_on_fresh_stack([&] { any_target(n); });
  }
  while (n->is<ParenthesizedExpression>()) n = n->as<ParenthesizedExpression>().expression;
  switch (n->type) {
    case NodeType::Identifier:
    case NodeType::MemberExpression:
    case NodeType::TSAsExpression:
    case NodeType::TSSatisfiesExpression:
    case NodeType::TSNonNullExpression:
    case NodeType::TSTypeAssertion:
      return simple_target(n);
    case NodeType::ArrayPattern:
    case NodeType::ObjectPattern:
      return assign_target(n);
    default:
      return leaf("Unknown_AssignTarget");
  }
}

// Precondition: n is an ArrayPattern or ObjectPattern. Anything else is read as an ObjectPattern.
void Printer::assign_target(const Node* n) {
  const NodeList& items =
      n->is<ArrayPattern>() ? n->as<ArrayPattern>().elements : n->as<ObjectPattern>().properties;
  open(n->is<ArrayPattern>() ? "ArrTarget" : "ObjTarget");
  bool first = true;
  for (const Node* e : items) {
    if (!first) sep();
    first = false;
    if (e == nullptr) {
      word("<hole>");
    } else if (e->is<RestElement>()) {
      open("Rest");
      any_target(e->as<RestElement>().argument);
      close();
    } else if (n->is<ArrayPattern>()) {
      // Array elements can carry defaults, as in `[a = 1] = x`. Object elements go through
      // target_property instead.
      target_maybe_default(e);
    } else {
      target_property(e);
    }
  }
  close();
}

// When n is an AssignmentPattern, Default is opened before the target and closed only after the
// default value, so the target and value sit inside it. Without a default only the target is
// printed.
void Printer::target_maybe_default(const Node* n) {
  const Node* t = n;
  const Node* d = nullptr;
  if (n->is<AssignmentPattern>()) {
    t = n->as<AssignmentPattern>().left;
    d = n->as<AssignmentPattern>().right;
    open("Default");
  }
  any_target(t);
  if (d != nullptr) {
    sep();
    expr(d);
    close();
  }
}

// The separator is always printed. A shorthand without a default, `{a} = x`, leaves the slot after
// it empty.
void Printer::target_property(const Node* n) {
  if (!n->is<Property>()) return leaf("Unknown_AssignTarget");
  const auto& p = n->as<Property>();
  open("TargetProp");
  if (p.shorthand) {
    // For `{a = 1} = x` the name comes from the key and the default from the pattern's right side.
    // The value's target is not printed separately.
    name(identifier_name(p.key));
    sep();
    if (p.value->is<AssignmentPattern>()) expr(p.value->as<AssignmentPattern>().right);
  } else {
    property_key(p.key, p.computed);
    sep();
    target_maybe_default(p.value);
  }
  close();
}

// The guard comes first because nested patterns recurse through binding without limit.
void Printer::binding(const Node* n) {
  if (quorvel::core::stack_room_low()) {
    return quorvel::core::run_on_fresh_stack([&] { binding(n); });
  }
  switch (n->type) {
    case NodeType::Identifier: {
      std::string_view id = n->as<Identifier>().name;
      open("Bind");
      // The first identifier matching the context's own name, while a scope is set, prints as
      // "_fn". The flag then stops any later occurrence from being renamed.
      if (cx_.scope != nullptr && !cx_.own_name_used && cx_.own_name && *cx_.own_name == id) {
        cx_.own_name_used = true;
        quoted("_fn");
      } else {
        name(id);
      }
      return close();
    }
    case NodeType::ObjectPattern: {
      open("BindObj");
      bool first = true;
      for (const Node* p : n->as<ObjectPattern>().properties) {
        if (!first) sep();
        first = false;
        if (p->is<RestElement>()) {
          open("Rest");
          binding(p->as<RestElement>().argument);
          close();
          continue;
        }
        const auto& prop = p->as<Property>();
        open("BindProp");
        property_key(prop.key, prop.computed);
        sep();
        // The value goes through binding, so a nested pattern, a default (BindDefault) and a plain
        // name are all handled in one call.
        binding(prop.value);
        close();
      }
      return close();
    }
    case NodeType::ArrayPattern: {
      open("BindArr");
      bool first = true;
      for (const Node* e : n->as<ArrayPattern>().elements) {
        if (!first) sep();
        first = false;
        if (e == nullptr) {
          word("<hole>");
        } else if (e->is<RestElement>()) {
          open("Rest");
          binding(e->as<RestElement>().argument);
          close();
        } else {
          binding(e);
        }
      }
      return close();
    }
    case NodeType::AssignmentPattern: {
      const auto& a = n->as<AssignmentPattern>();
      open("BindDefault");
      binding(a.left);
      sep();
      expr(a.right);
      return close();
    }
    case NodeType::RestElement:
      open("Rest");
      binding(n->as<RestElement>().argument);
      return close();
    default:
      return leaf("Unknown_Binding");
  }
}

// Each entry point builds a Printer over the given context and source, writes into a fresh string
// and returns it. The context is shared and can be changed, for example by the own-name flag in
// binding.
std::string print_ts_expr(CanonContext& cx, const Node* expr, std::string_view source) {
  std::string out;
  Printer(cx, source, out).expr(expr);
  return out;
}

std::string print_ts_binding(CanonContext& cx, const Node* pattern, std::string_view source) {
  std::string out;
  Printer(cx, source, out).binding(pattern);
  return out;
}

std::string print_ts_simple_target(CanonContext& cx, const Node* target, std::string_view source) {
  std::string out;
  Printer(cx, source, out).simple_target(target);
  return out;
}

std::string print_ts_assign_target(CanonContext& cx, const Node* pattern, std::string_view source) {
  std::string out;
  Printer(cx, source, out).assign_target(pattern);
  return out;
}

}  // namespace ts_canon
