// TypeScript source for templates read from the TypeScript front end's trees: one line, with
// parentheses wherever the language's precedence asks for them, so that a helper text with its
// holes filled parses to the code it was made from.
#include <string>

#include "passes/pattern/dialect.h"

namespace quorvel::passes::pattern {
namespace {

using Children = std::vector<TemplateNode>;

// Binding strength of an expression, weakest first, as TypeScript's grammar orders them. A
// value weaker than its place asks for is parenthesised, which never changes the tree it parses
// to. STATEMENT is the place of a statement.
enum Prec : int {
  STATEMENT = 0,
  SEQ,
  ASSIGN,  // assignments, arrows, yield, conditionals
  COALESCE,
  OR,
  AND,
  BOR,
  BXOR,
  BAND,
  EQUALITY,
  RELATIONAL,  // also `as` and `satisfies`
  SHIFT,
  ADDITIVE,
  MULTIPLICATIVE,
  EXPONENT,
  UNARY,
  POSTFIX,
  CALL,  // member access, calls, `new` with arguments, tagged templates, `x!`
  PRIMARY,
};

struct OpRow {
  std::string_view name, text;
  int prec = PRIMARY;
};

constexpr OpRow kBinary[] = {{"Addition", "+", ADDITIVE},
                             {"Subtraction", "-", ADDITIVE},
                             {"Multiplication", "*", MULTIPLICATIVE},
                             {"Division", "/", MULTIPLICATIVE},
                             {"Remainder", "%", MULTIPLICATIVE},
                             {"Exponential", "**", EXPONENT},
                             {"ShiftLeft", "<<", SHIFT},
                             {"ShiftRight", ">>", SHIFT},
                             {"ShiftRightZeroFill", ">>>", SHIFT},
                             {"BitwiseAnd", "&", BAND},
                             {"BitwiseXOR", "^", BXOR},
                             {"BitwiseOR", "|", BOR},
                             {"Equality", "==", EQUALITY},
                             {"Inequality", "!=", EQUALITY},
                             {"StrictEquality", "===", EQUALITY},
                             {"StrictInequality", "!==", EQUALITY},
                             {"LessThan", "<", RELATIONAL},
                             {"LessEqualThan", "<=", RELATIONAL},
                             {"GreaterThan", ">", RELATIONAL},
                             {"GreaterEqualThan", ">=", RELATIONAL},
                             {"In", "in", RELATIONAL},
                             {"Instanceof", "instanceof", RELATIONAL}};
constexpr OpRow kLogical[] = {{"Or", "||", OR}, {"And", "&&", AND}, {"Coalesce", "??", COALESCE}};
constexpr OpRow kUnary[] = {{"UnaryNegation", "-"}, {"UnaryPlus", "+"},    {"LogicalNot", "!"},
                            {"BitwiseNot", "~"},    {"Typeof", "typeof "}, {"Void", "void "},
                            {"Delete", "delete "}};
constexpr OpRow kAssign[] = {
    {"Addition", "+="},    {"Subtraction", "-="}, {"Multiplication", "*="},
    {"Division", "/="},    {"Remainder", "%="},   {"Exponential", "**="},
    {"ShiftLeft", "<<="},  {"ShiftRight", ">>="}, {"ShiftRightZeroFill", ">>>="},
    {"BitwiseAnd", "&="},  {"BitwiseXOR", "^="},  {"BitwiseOR", "|="},
    {"LogicalAnd", "&&="}, {"LogicalOr", "||="},  {"LogicalNullish", "?\?="}};

template <size_t N>
const OpRow* find_op(const OpRow (&table)[N], const TemplateNode* v) {
  if (v == nullptr || !v->is_leaf()) return nullptr;
  const std::string_view name = strip_quotes(v->text);
  for (const OpRow& r : table) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// The operator text of an operator child: "?" for a hole or a missing child, a name no table
// knows as written.
template <size_t N>
std::string_view op_text(const OpRow (&table)[N], const TemplateNode* v) {
  if (v == nullptr || !v->is_leaf()) return "?";
  const OpRow* row = find_op(table, v);
  return row != nullptr ? row->text : strip_quotes(v->text);
}

const TemplateNode* child(const Children& c, size_t i) {
  return i < c.size() ? &c[i] : nullptr;
}

// A child that is there and not written as nothing.
bool present(const Children& c, size_t i) {
  return i < c.size() && !c[i].is_absent();
}

bool leaf_is(const TemplateNode* v, std::string_view text) {
  return v != nullptr && v->is_leaf() && strip_quotes(v->text) == text;
}

bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Whether `text` begins with the word `word`, not as the start of a longer name.
bool starts_with_word(std::string_view text, std::string_view word) {
  return text.starts_with(word) &&
         (text.size() == word.size() || !is_ident_byte(text[word.size()]));
}

// An expression statement may not begin as a block, a declaration or `let [` does.
bool needs_statement_parens(std::string_view text) {
  return text.starts_with('{') || starts_with_word(text, "function") ||
         starts_with_word(text, "class") || text.starts_with("let [") ||
         (starts_with_word(text, "async") && starts_with_word(text.substr(6), "function"));
}

// The body of a quoted text of the canonical notation (single quotes, \' for a quote) between
// double quotes: a bare double quote escaped, the escaped single quote bare.
void append_double_quoted(std::string_view quoted, std::string& out) {
  const std::string_view body = strip_quotes(quoted);
  out += '"';
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\\' && i + 1 < body.size()) {
      if (body[i + 1] == '\'') {
        out += '\'';
      } else {
        out += c;
        out += body[i + 1];
      }
      ++i;
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  out += '"';
}

// A template literal's piece between backquotes: a backquote and the "${" that would open a
// substitution escaped.
void append_template_piece(std::string_view quoted, std::string& out) {
  const std::string_view body = strip_quotes(quoted);
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\\' && i + 1 < body.size()) {
      out += c;
      out += body[++i];
    } else if (c == '`' || (c == '$' && i + 1 < body.size() && body[i + 1] == '{')) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
}

// A regular expression's pattern as its source wrote it: the escapes of the quoted text undone.
void append_regex_pattern(std::string_view quoted, std::string& out) {
  const std::string_view body = strip_quotes(quoted);
  auto hex = [](char h) {
    return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
  };
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '\\' || i + 1 >= body.size()) {
      out += c;
      continue;
    }
    const char e = body[++i];
    if (e == 't') {
      out += '\t';
    } else if (e == 'n') {
      out += '\n';
    } else if (e == 'r') {
      out += '\r';
    } else if (e == 'x' && i + 2 < body.size() && hex(body[i + 1]) >= 0 && hex(body[i + 2]) >= 0) {
      out += char(hex(body[i + 1]) * 16 + hex(body[i + 2]));
      i += 2;
    } else {
      out += e;  // \\ and \'
    }
  }
}

// Whether a statement ends in a block, so that nothing must close it before an `else` or a
// `while` that follows.
bool ends_in_block(const TemplateNode& s) {
  if (!s.is_node()) return false;
  const std::string_view l = s.text;
  const Children& c = s.children;
  if (l == "Block" || l == "Try" || l == "Switch" || l == "Class" || l == "TSInterface" ||
      l == "Empty") {
    return true;
  }
  if (l == "Func") return present(c, 2);
  if (l == "If") return present(c, 2) ? ends_in_block(c[2]) : present(c, 1) && ends_in_block(c[1]);
  size_t body = SIZE_MAX;
  if (l == "For") body = 3;
  if (l == "ForIn" || l == "ForOf" || l == "ForAwaitOf") body = 2;
  if (l == "While" || l == "With" || l == "Label") body = 1;
  return body != SIZE_MAX && present(c, body) && ends_in_block(c[body]);
}

class TsWriter {
 public:
  TsWriter(std::string& out, RenderBudget& budget) : out_(out), budget_(budget) {}

  // One value, taking one unit of the budget; "…" once it is spent.
  void value(const TemplateNode& v, int prec) {
    if (!take_budget(budget_, out_)) return;
    switch (v.kind) {
      case TemplateNode::Kind::List:
        out_ += '[';
        for (size_t i = 0; i < v.children.size(); ++i) {
          if (i > 0) out_ += ", ";
          value(v.children[i], ASSIGN);
        }
        out_ += ']';
        return;
      case TemplateNode::Kind::Leaf:
        out_ += strip_quotes(v.text);
        return;
      case TemplateNode::Kind::Hole:
        out_ += '?';
        return;
      case TemplateNode::Kind::Node:
        node(v, prec);
        return;
    }
  }

 private:
  // Values joined by `sep`, stopping at the first "…" once the budget is spent.
  void join(const Children& values, size_t from, std::string_view sep, int prec) {
    for (size_t i = from; i < values.size(); ++i) {
      if (i > from) out_ += sep;
      if (budget_ == 0) {
        out_ += ELLIPSIS;
        return;
      }
      value(values[i], prec);
    }
  }

  // Child i as an expression; a hole when the node has no such child.
  void field(const Children& c, size_t i, int prec) {
    static const TemplateNode kHole = TemplateNode::hole();
    value(i < c.size() ? c[i] : kHole, prec);
  }

  void text_field(const Children& c, size_t i) { out_ += child_leaf_text(child(c, i)); }

  void open_paren(bool on) {
    if (on) out_ += '(';
  }
  void close_paren(bool on) {
    if (on) out_ += ')';
  }

  // A value that must not begin as a statement's keyword or a block would: rendered aside and
  // parenthesised when it does.
  void guarded(const TemplateNode& v, int prec) {
    std::string text;
    {
      TsWriter inner(text, budget_);
      inner.value(v, prec);
    }
    const bool group = needs_statement_parens(text);
    open_paren(group);
    out_ += text;
    close_paren(group);
  }

  // A statement in the place of a loop's or an `if`'s body: a block, or any other statement.
  void body(const Children& c, size_t i) {
    if (!present(c, i)) {
      out_ += "{}";
    } else if (c[i].is_node_named("Empty")) {
      if (budget_ > 0) --budget_;
      out_ += ';';
    } else {
      value(c[i], STATEMENT);
    }
  }

  // The statements of a block node between braces.
  void block(const TemplateNode& v) {
    out_ += "{ ";
    join(v.children, 0, "; ", STATEMENT);
    out_ += " }";
  }

  // A function's body: a block, nothing for a declaration without one, or a hole.
  void function_body(const Children& c, size_t i) {
    if (!present(c, i)) return;
    out_ += ' ';
    if (c[i].is_node_named("Block")) {
      if (take_budget(budget_, out_)) block(c[i]);
    } else {
      value(c[i], STATEMENT);
    }
  }

  // The parameters in child i: a Params node between parentheses, anything else as it is.
  void params(const Children& c, size_t i) {
    out_ += '(';
    if (i < c.size()) {
      if (c[i].is_node_named("Params")) {
        if (take_budget(budget_, out_)) join(c[i].children, 0, ", ", ASSIGN);
      } else {
        value(c[i], ASSIGN);
      }
    }
    out_ += ')';
  }

  // A flag of the function and arrow nodes ("async=true"): its word and a space when set, "? "
  // where the members differ.
  void flag(const Children& c, size_t i, std::string_view word) {
    if (i >= c.size()) return;
    if (c[i].is_hole()) {
      out_ += "? ";
    } else if (leaf_is(&c[i], "true")) {
      out_ += word;
      out_ += ' ';
    }
  }

  // A property key: an identifier or private name as written, an expression in brackets.
  void key(const Children& c, size_t i) {
    if (i >= c.size()) {
      out_ += '?';
    } else if (c[i].is_leaf()) {
      out_ += strip_quotes(c[i].text);
    } else if (c[i].is_node_named("ComputedKey")) {
      if (budget_ > 0) --budget_;
      out_ += '[';
      field(c[i].children, 0, ASSIGN);
      out_ += ']';
    } else {
      value(c[i], PRIMARY);
    }
  }

  // The elements of an array literal or pattern: an elision is written as nothing, and one
  // that ends the list keeps its comma.
  void elements(const Children& c, std::string_view open, std::string_view close) {
    out_ += open;
    for (size_t i = 0; i < c.size(); ++i) {
      if (i > 0) out_ += ", ";
      if (budget_ == 0) {
        out_ += ELLIPSIS;
        break;
      }
      if (c[i].is_leaf() && c[i].text == "<hole>") {
        --budget_;
        if (i + 1 == c.size()) out_ += ',';
        continue;
      }
      value(c[i], ASSIGN);
    }
    out_ += close;
  }

  // A type: keywords and names as written, string literal types quoted, arrays, unions and
  // intersections; the kinds the front end abbreviates as "?".
  void type(const TemplateNode& v, bool element = false) {
    if (!take_budget(budget_, out_)) return;
    if (v.is_hole()) {
      out_ += '?';
    } else if (v.is_leaf()) {
      if (!v.text.empty() && (v.text[0] == '\'' || v.text[0] == '"')) {
        append_double_quoted(v.text, out_);
      } else {
        out_ += v.text;
      }
    } else if (v.is_node_named("TSArray") && !v.children.empty()) {
      type(v.children[0], true);
      out_ += "[]";
    } else if ((v.is_node_named("TSUnion") || v.is_node_named("TSInter")) && !v.children.empty()) {
      // In an array type, and as a member of an intersection, a union or intersection is
      // parenthesised.
      const bool union_ = v.text == "TSUnion";
      open_paren(element);
      for (size_t i = 0; i < v.children.size(); ++i) {
        if (i > 0) out_ += union_ ? " | " : " & ";
        if (budget_ == 0) {
          out_ += ELLIPSIS;
          break;
        }
        type(v.children[i], !union_);
      }
      close_paren(element);
    } else if (v.is_node() && (v.text.starts_with("TS") || v.text.starts_with("Unknown_"))) {
      out_ += '?';  // a type kind the canonical text does not spell out
    } else {
      ++budget_;  // any other value in a type's place is written as it is
      value(v, PRIMARY);
    }
  }

  // A type in child i; a hole when there is none.
  void type_field(const Children& c, size_t i) {
    static const TemplateNode kHole = TemplateNode::hole();
    type(i < c.size() ? c[i] : kHole);
  }

  // The member access, call or assertion that ends an optional chain, and those inside it,
  // write their own "?." marker; elsewhere a member written with one is an assignment target,
  // which the front end marks whatever the source wrote.
  bool optional_here(const TemplateNode& v, size_t marker) {
    const bool on_spine = &v == chain_next_;
    chain_next_ = on_spine && !v.children.empty() ? &v.children[0] : nullptr;
    if (!on_spine) return false;
    if (&v == chain_outer_) return outer_optional_;
    return leaf_is(child(v.children, marker), "opt");
  }

  void chain(const TemplateNode& v) {
    if (v.children.empty()) {
      out_ += '?';
      return;
    }
    // The outermost element carries the marker whether or not the source wrote it there: it
    // was written there when no element inside it was (the chain starts somewhere).
    const TemplateNode& outer = v.children[0];
    bool inner_marked = false;
    for (const TemplateNode* e = outer.children.empty() ? nullptr : &outer.children[0];
         e != nullptr && e->is_node();) {
      const std::string_view l = e->text;
      size_t marker = SIZE_MAX;
      if (l == "Member" || l == "PrivateMember" || l == "CMember") marker = 2;
      if (l == "Call") marker = 1;
      if (marker == SIZE_MAX && l != "TSNonNull") break;
      if (marker != SIZE_MAX && leaf_is(child(e->children, marker), "opt")) inner_marked = true;
      e = e->children.empty() ? nullptr : &e->children[0];
    }
    const TemplateNode* saved_outer = chain_outer_;
    const bool saved_optional = outer_optional_;
    chain_outer_ = &outer;
    outer_optional_ = !inner_marked;
    chain_next_ = &outer;
    value(outer, CALL);
    chain_outer_ = saved_outer;
    outer_optional_ = saved_optional;
  }

  // A `new` callee may hold no call outside parentheses: the call's arguments would be taken
  // as those of `new`. (A chain is parenthesised as an operand of its own accord.)
  static bool has_call_on_spine(const TemplateNode& v) {
    for (const TemplateNode* e = &v; e->is_node(); e = &e->children[0]) {
      const std::string_view l = e->text;
      if (l == "Call") return true;
      if ((l != "Member" && l != "CMember" && l != "PrivateMember" && l != "TSNonNull" &&
           l != "TaggedTpl") ||
          e->children.empty()) {
        return false;
      }
    }
    return false;
  }

  static bool is_or_and(const TemplateNode* v) {
    if (v == nullptr || !v->is_node_named("Logic")) return false;
    const OpRow* op = find_op(kLogical, child(v->children, 1));
    return op != nullptr && op->prec != COALESCE;
  }

  static bool is_type_cast(const TemplateNode* v) {
    return v != nullptr && (v->is_node_named("TSAs") || v->is_node_named("TSSat"));
  }

  // The binding strength of an expression node; PRIMARY for those that need no parentheses.
  static int expression_prec(std::string_view l, const Children& c) {
    if (l == "Seq") return SEQ;
    if (l == "Assign" || l == "Arrow" || l == "Yield" || l == "Cond") return ASSIGN;
    if (l == "Bin") {
      const OpRow* op = find_op(kBinary, child(c, 1));
      return op != nullptr ? op->prec : RELATIONAL;
    }
    if (l == "Logic") {
      const OpRow* op = find_op(kLogical, child(c, 1));
      return op != nullptr ? op->prec : COALESCE;
    }
    if (l == "TSAs" || l == "TSSat" || l == "PrivateIn") return RELATIONAL;
    if (l == "Unary" || l == "Await" || l == "TSAssert") return UNARY;
    if (l == "Update") return leaf_is(child(c, 1), "pre") ? UNARY : POSTFIX;
    if (l == "Chain") return POSTFIX;  // inside parentheses before a further access
    if (l == "Member" || l == "PrivateMember" || l == "CMember" || l == "Call" || l == "New" ||
        l == "TaggedTpl" || l == "TSNonNull") {
      return CALL;
    }
    return PRIMARY;
  }

  // Writes an expression node; false when `l` names none.
  bool expression(std::string_view l, const TemplateNode& v, int prec) {
    const Children& c = v.children;
    const size_t n = c.size();
    const int own = expression_prec(l, c);
    const bool group = own < prec;
    if (l == "Id" || l == "Bool" || l == "BigInt") {
      text_field(c, 0);
    } else if (l == "Num") {
      // A literal too large for a double: Infinity would read as a name.
      out_ +=
          leaf_is(child(c, 0), "Infinity") ? std::string("1e999") : child_leaf_text(child(c, 0));
    } else if (l == "Str") {
      if (n >= 1 && c[0].is_leaf()) {
        append_double_quoted(c[0].text, out_);
      } else {
        out_ += "\"?\"";
      }
    } else if (l == "Regex") {
      out_ += '/';
      if (n >= 1 && c[0].is_leaf()) {
        append_regex_pattern(c[0].text, out_);
      } else {
        out_ += '?';
      }
      out_ += '/';
    } else if (l == "Tpl") {
      out_ += '`';
      for (const TemplateNode& part : c) {
        if (budget_ == 0) {
          out_ += ELLIPSIS;
          break;
        }
        if (part.is_leaf()) {
          append_template_piece(part.text, out_);
        } else {
          out_ += "${";
          value(part, SEQ);
          out_ += '}';
        }
      }
      out_ += '`';
    } else if (l == "This") {
      out_ += "this";
    } else if (l == "Null") {
      out_ += "null";
    } else if (l == "Super") {
      out_ += "super";
    } else if (l == "Meta") {
      text_field(c, 0);
      out_ += '.';
      text_field(c, 1);
    } else if (l == "Arr") {
      elements(c, "[", "]");
    } else if (l == "Obj") {
      out_ += "{ ";
      join(c, 0, ", ", ASSIGN);
      out_ += " }";
    } else if (l == "ObjProp") {
      const TemplateNode* val = child(c, 1);
      const bool accessor = leaf_is(child(c, 2), "get") || leaf_is(child(c, 2), "set");
      if (accessor && val != nullptr && val->is_node_named("Func")) {
        out_ += strip_quotes(c[2].text);
        out_ += ' ';
        key(c, 0);
        if (budget_ > 0) --budget_;
        params(val->children, 1);
        function_body(val->children, 2);
      } else {
        key(c, 0);
        out_ += ": ";
        field(c, 1, ASSIGN);
      }
    } else if (l == "Spread") {
      out_ += "...";
      field(c, 0, ASSIGN);
    } else if (l == "Func") {
      function(c, false);
    } else if (l == "Class") {
      klass(c);
    } else if (l == "JSX") {
      if (leaf_is(child(c, 0), "<member>")) {
        out_ += '?';
      } else {
        out_ += '<';
        text_field(c, 0);
        out_ += " />";
      }
    } else if (l == "JSXFragment") {
      out_ += "<></>";
    } else if (l == "ImportExpr") {
      out_ += "import(";
      field(c, 0, ASSIGN);
      out_ += ')';
    } else if (own == PRIMARY) {
      return false;
    } else {
      open_paren(group);
      operation(l, v, own);
      close_paren(group);
    }
    return true;
  }

  // The expressions that bind less than a primary one, written at their own strength `own`.
  void operation(std::string_view l, const TemplateNode& v, int own) {
    const Children& c = v.children;
    const size_t n = c.size();
    if (l == "Seq") {
      join(c, 0, ", ", ASSIGN);
    } else if (l == "Assign") {
      field(c, 1, CALL);
      out_ += ' ';
      const OpRow* op = find_op(kAssign, child(c, 0));
      out_ += n >= 1 && c[0].is_hole() ? "?" : op != nullptr ? op->text : "=";
      out_ += ' ';
      field(c, 2, ASSIGN);
    } else if (l == "Arrow") {
      flag(c, 2, "async");
      params(c, 0);
      out_ += " => ";
      const TemplateNode* b = child(c, 1);
      // An expression body: the one expression statement the front end wraps it in.
      if (leaf_is(child(c, 4), "true") && b != nullptr && b->is_node_named("Block") &&
          b->children.size() == 1 && b->children[0].is_node_named("Expr")) {
        budget_ -= std::min<RenderBudget>(budget_, 2);
        guarded_expression(b->children[0].children, 0, ASSIGN);
      } else if (b != nullptr && b->is_node_named("Block")) {
        if (take_budget(budget_, out_)) block(*b);
      } else if (b != nullptr) {
        guarded(*b, ASSIGN);
      } else {
        out_ += "{}";
      }
    } else if (l == "Yield") {
      out_ += "yield";
      if (leaf_is(child(c, 1), "*")) out_ += '*';
      if (present(c, 0)) {
        out_ += ' ';
        value(c[0], ASSIGN);
      }
    } else if (l == "Cond") {
      field(c, 0, COALESCE);
      out_ += " ? ";
      field(c, 1, ASSIGN);
      out_ += " : ";
      field(c, 2, ASSIGN);
    } else if (l == "Logic") {
      // ?? takes no || or && operand without parentheses, though they bind more strongly.
      const bool coalesce = own == COALESCE;
      const int left = coalesce && is_or_and(child(c, 0)) ? BOR : own;
      const int right = coalesce ? BOR : own + 1;
      field(c, 0, left);
      out_ += ' ';
      out_ += op_text(kLogical, child(c, 1));
      out_ += ' ';
      field(c, 2, right);
    } else if (l == "Bin") {
      const bool power = own == EXPONENT;
      // `x as T < y` would read `T<` as the start of type arguments.
      const int left = power ? POSTFIX : is_type_cast(child(c, 0)) ? own + 1 : own;
      field(c, 0, left);
      out_ += ' ';
      out_ += op_text(kBinary, child(c, 1));
      out_ += ' ';
      field(c, 2, power ? own : own + 1);
    } else if (l == "TSAs" || l == "TSSat") {
      field(c, 0, own);
      out_ += l == "TSAs" ? " as " : " satisfies ";
      type_field(c, 1);
    } else if (l == "PrivateIn") {
      text_field(c, 0);
      out_ += " in ";
      field(c, 1, SHIFT);
    } else if (l == "Unary") {
      const std::string_view op = op_text(kUnary, child(c, 0));
      out_ += op;
      const size_t at = out_.size();
      field(c, 1, UNARY);
      // - -x and + +x, not the decrement and increment operators.
      if ((op == "-" || op == "+") && out_.size() > at && out_[at] == op[0]) out_.insert(at, " ");
    } else if (l == "Await") {
      out_ += "await ";
      field(c, 0, UNARY);
    } else if (l == "TSAssert") {
      out_ += '<';
      type_field(c, 1);
      out_ += '>';
      field(c, 0, UNARY);
    } else if (l == "Update") {
      std::string_view op = "?";
      if (leaf_is(child(c, 0), "Increment")) op = "++";
      if (leaf_is(child(c, 0), "Decrement")) op = "--";
      if (own == UNARY) {
        out_ += op;
        field(c, 2, CALL);
      } else {
        field(c, 2, CALL);
        out_ += op;
      }
    } else if (l == "Chain") {
      chain(v);
    } else if (l == "Member" || l == "PrivateMember" || l == "CMember") {
      const bool optional = optional_here(v, 2);
      const bool number = n >= 1 && c[0].is_node_named("Num");  // 1.x reads as a number
      open_paren(number);
      field(c, 0, CALL);
      close_paren(number);
      chain_next_ = nullptr;
      if (l == "CMember") {
        out_ += optional ? "?.[" : "[";
        field(c, 1, SEQ);
        out_ += ']';
      } else {
        out_ += optional ? "?." : ".";
        text_field(c, 1);
      }
    } else if (l == "Call") {
      const bool optional = optional_here(v, 1);
      field(c, 0, CALL);
      chain_next_ = nullptr;
      out_ += optional ? "?.(" : "(";
      arguments(child(c, 2));
      out_ += ')';
    } else if (l == "TSNonNull") {
      optional_here(v, SIZE_MAX);
      field(c, 0, CALL);
      chain_next_ = nullptr;
      out_ += '!';
    } else if (l == "New") {
      out_ += "new ";
      const bool callee_group = n >= 1 && has_call_on_spine(c[0]);
      open_paren(callee_group);
      field(c, 0, CALL);
      close_paren(callee_group);
      out_ += '(';
      arguments(child(c, 1));
      out_ += ')';
    } else if (l == "TaggedTpl") {
      field(c, 0, CALL);
      field(c, 1, PRIMARY);
    }
  }

  // A call's arguments: a list's items; anything else (a hole among them) shows nothing.
  void arguments(const TemplateNode* v) {
    if (v != nullptr && v->is_list()) join(v->children, 0, ", ", ASSIGN);
  }

  // An expression that may not begin as a block: an expression statement's, an arrow's body.
  void guarded_expression(const Children& c, size_t i, int prec) {
    static const TemplateNode kHole = TemplateNode::hole();
    guarded(i < c.size() ? c[i] : kHole, prec);
  }

  void function(const Children& c, bool declaration) {
    flag(c, 3, "async");
    out_ += "function";
    if (c.size() > 4 && c[4].is_hole()) {
      out_ += '?';
    } else if (leaf_is(child(c, 4), "true")) {
      out_ += '*';
    }
    const std::string name = child_leaf_text(child(c, 0));
    if (name != "<anon>" || declaration) {
      out_ += ' ';
      out_ += name;
    } else {
      out_ += ' ';
    }
    params(c, 1);
    function_body(c, 2);
  }

  void klass(const Children& c) {
    out_ += "class";
    const std::string name = child_leaf_text(child(c, 0));
    if (name != "<anon>") {
      out_ += ' ';
      out_ += name;
    }
    if (present(c, 1)) {
      out_ += " extends ";
      value(c[1], CALL);
    }
    out_ += " { ";
    if (const TemplateNode* members = child(c, 2); members != nullptr && members->is_list()) {
      for (size_t i = 0; i < members->children.size(); ++i) {
        if (i > 0) out_ += "; ";
        if (budget_ == 0) {
          out_ += ELLIPSIS;
          break;
        }
        class_member(members->children[i]);
      }
    } else if (members != nullptr) {
      value(*members, STATEMENT);
    }
    out_ += " }";
  }

  void class_member(const TemplateNode& m) {
    if (!m.is_node()) {
      value(m, STATEMENT);
      return;
    }
    --budget_;
    const std::string_view l = m.text;
    const Children& c = m.children;
    if (l == "Method") {
      if (leaf_is(child(c, 2), "static")) out_ += "static ";
      const TemplateNode* fn = child(c, 3);
      const bool is_fn = fn != nullptr && fn->is_node_named("Func");
      if (is_fn) flag(fn->children, 3, "async");
      const std::string kind = child_leaf_text(child(c, 1));
      if (kind == "get" || kind == "set") {
        out_ += kind;
        out_ += ' ';
      }
      if (is_fn && leaf_is(child(fn->children, 4), "true")) out_ += '*';
      key(c, 0);
      if (is_fn) {
        if (budget_ > 0) --budget_;
        params(fn->children, 1);
        function_body(fn->children, 2);
      } else {
        out_ += "() ";
        field(c, 3, STATEMENT);
      }
    } else if (l == "Prop" || l == "Accessor") {
      if (l == "Prop" && leaf_is(child(c, 1), "static")) out_ += "static ";
      if (l == "Accessor") out_ += "accessor ";
      key(c, 0);
      const size_t init = l == "Prop" ? 2 : 1;
      if (present(c, init)) {
        out_ += " = ";
        value(c[init], ASSIGN);
      }
    } else if (l == "StaticBlock") {
      out_ += "static ";
      if (!c.empty() && c[0].is_node_named("Block")) {
        if (budget_ > 0) --budget_;
        block(c[0]);
      } else {
        field(c, 0, STATEMENT);
      }
    } else {
      ++budget_;
      value(m, STATEMENT);
    }
  }

  // A declarator: its binding, and its initialiser when it has one.
  void declarators(const Children& c) {
    if (c.size() < 2) return;
    if (!c[1].is_list()) {
      value(c[1], ASSIGN);
      return;
    }
    join(c[1].children, 0, ", ", ASSIGN);
  }

  // Writes a statement node; false when `l` names none.
  bool statement(std::string_view l, const TemplateNode& v) {
    const Children& c = v.children;
    const size_t n = c.size();
    if (l == "Block") {
      block(v);
    } else if (l == "Expr") {
      guarded_expression(c, 0, SEQ);
    } else if (l == "Var") {
      // A kind the members differ in is a hole like any other.
      const std::string kind = n >= 1 && c[0].is_leaf()   ? std::string(strip_quotes(c[0].text))
                               : n >= 1 && c[0].is_hole() ? "?"
                                                          : "var";
      out_ += kind == "await-using" ? "await using" : kind;
      out_ += ' ';
      declarators(c);
    } else if (l == "If") {
      out_ += "if (";
      field(c, 0, SEQ);
      out_ += ") ";
      body(c, 1);
      if (present(c, 2)) {
        if (present(c, 1) && !ends_in_block(c[1])) out_ += ';';
        out_ += " else ";
        body(c, 2);
      }
    } else if (l == "For") {
      out_ += "for (";
      if (present(c, 0)) value(c[0], SEQ);
      out_ += "; ";
      if (present(c, 1)) value(c[1], SEQ);
      out_ += "; ";
      if (present(c, 2)) value(c[2], SEQ);
      out_ += ") ";
      body(c, 3);
    } else if (l == "ForIn" || l == "ForOf" || l == "ForAwaitOf") {
      out_ += l == "ForAwaitOf" ? "for await (" : "for (";
      field(c, 0, CALL);
      out_ += l == "ForIn" ? " in " : " of ";
      field(c, 1, l == "ForIn" ? SEQ : ASSIGN);
      out_ += ") ";
      body(c, 2);
    } else if (l == "While" || l == "With") {
      out_ += l == "While" ? "while (" : "with (";
      field(c, 0, SEQ);
      out_ += ") ";
      body(c, 1);
    } else if (l == "DoWhile") {
      out_ += "do ";
      body(c, 0);
      if (present(c, 0) && !ends_in_block(c[0])) out_ += ';';
      out_ += " while (";
      field(c, 1, SEQ);
      out_ += ')';
    } else if (l == "Switch") {
      out_ += "switch (";
      field(c, 0, SEQ);
      out_ += ") { ";
      for (size_t i = 1; i < n; ++i) {
        if (i > 1) out_ += ' ';
        if (budget_ == 0) {
          out_ += ELLIPSIS;
          break;
        }
        if (c[i].is_absent()) continue;
        value(c[i], STATEMENT);
      }
      out_ += " }";
    } else if (l == "Case") {
      if (n >= 1 && (c[0].is_node() || c[0].is_hole())) {
        out_ += "case ";
        value(c[0], SEQ);
        out_ += ':';
      } else {
        out_ += "default:";
      }
      // The front end gathers a clause's statements in a block the source did not write.
      if (n >= 2 && c[1].is_node_named("Block")) {
        if (budget_ > 0) --budget_;
        for (const TemplateNode& s : c[1].children) {
          out_ += ' ';
          if (budget_ == 0) {
            out_ += ELLIPSIS;
            break;
          }
          value(s, STATEMENT);
          out_ += ';';
        }
      } else if (n >= 2) {
        out_ += ' ';
        value(c[1], STATEMENT);
      }
    } else if (l == "Try") {
      out_ += "try ";
      body(c, 0);
      if (n >= 2 && (c[1].is_node() || c[1].is_hole())) {
        out_ += ' ';
        value(c[1], STATEMENT);
      }
      if (n >= 3 && (c[2].is_node() || c[2].is_hole())) {
        out_ += " finally ";
        body(c, 2);
      }
    } else if (l == "Catch") {
      out_ += "catch ";
      if (present(c, 0)) {
        out_ += '(';
        value(c[0], ASSIGN);
        out_ += ") ";
      }
      body(c, 1);
    } else if (l == "Label") {
      text_field(c, 0);
      out_ += ": ";
      body(c, 1);
    } else if (l == "Return") {
      out_ += "return";
      if (present(c, 0)) {
        out_ += ' ';
        value(c[0], SEQ);
      }
    } else if (l == "Throw") {
      out_ += "throw ";
      field(c, 0, SEQ);
    } else if (l == "Break" || l == "Continue") {
      out_ += l == "Break" ? "break" : "continue";
      if (n >= 1 && c[0].is_leaf() && !strip_quotes(c[0].text).empty()) {
        out_ += ' ';
        out_ += strip_quotes(c[0].text);
      }
    } else if (l == "Debugger") {
      out_ += "debugger";
    } else if (l == "Empty") {
      // Nothing: the separator after it ends it.
    } else if (l == "Func") {
      function(c, true);
    } else if (l == "Class") {
      klass(c);
    } else if (l == "TSTypeAlias") {
      out_ += "type ";
      text_field(c, 0);
      out_ += " = ";
      type_field(c, 1);
    } else if (l == "TSInterface") {
      out_ += "interface ";
      text_field(c, 0);
      out_ += " { ";
      if (const TemplateNode* members = child(c, 1); members != nullptr && members->is_list()) {
        join(members->children, 0, "; ", STATEMENT);
      }
      out_ += " }";
    } else if (l == "TSProp") {
      key(c, 0);
      if (present(c, 1)) {
        out_ += ": ";
        type(c[1]);
      }
    } else if (l == "TSMethod") {
      key(c, 0);
      out_ += "(): ?";
    } else if (l == "ExportDefault") {
      out_ += "export default ";
      if (n >= 1 && (c[0].is_node_named("Func") || c[0].is_node_named("Class"))) {
        value(c[0], STATEMENT);
      } else {
        field(c, 0, ASSIGN);
      }
    } else if (l == "ExportNamed" && n >= 1) {
      out_ += "export ";
      value(c[0], STATEMENT);
    } else {
      return false;
    }
    return true;
  }

  void node(const TemplateNode& v, int prec) {
    const std::string_view l = v.text;
    if (prec == STATEMENT && statement(l, v)) return;
    // A binding pattern or assignment target.
    if (l == "Bind") {
      text_field(v.children, 0);
    } else if (l == "BindArr" || l == "ArrTarget") {
      elements(v.children, "[", "]");
    } else if (l == "BindObj" || l == "ObjTarget") {
      out_ += "{ ";
      join(v.children, 0, ", ", ASSIGN);
      out_ += " }";
    } else if (l == "BindProp") {
      key(v.children, 0);
      out_ += ": ";
      field(v.children, 1, ASSIGN);
    } else if (l == "TargetProp") {
      target_property(v.children);
    } else if (l == "BindDefault" || l == "Default") {
      field(v.children, 0, CALL);
      out_ += " = ";
      field(v.children, 1, ASSIGN);
    } else if (l == "Rest") {
      out_ += "...";
      field(v.children, 0, CALL);
    } else if (l == "Param") {
      field(v.children, 0, CALL);
      if (present(v.children, 1)) {
        out_ += " = ";
        value(v.children[1], ASSIGN);
      }
    } else if (l == "Params") {
      out_ += '(';
      join(v.children, 0, ", ", ASSIGN);
      out_ += ')';
    } else if (l == "Decl") {
      field(v.children, 0, CALL);
      if (present(v.children, 1)) {
        out_ += " = ";
        value(v.children[1], ASSIGN);
      }
    } else if (expression(l, v, prec == STATEMENT ? SEQ : prec)) {
    } else if (prec != STATEMENT && statement(l, v)) {
    } else if (l == "TSUnion" || l == "TSInter" || l == "TSArray") {
      ++budget_;  // the type takes its own unit
      type(v);
    } else if ((l.size() >= 3 && l.starts_with("TS")) || l.starts_with("Unknown_") ||
               l == "Import" || l == "ExportAll" || l == "ExportNamed") {
      // What the front end abbreviates: a type kind, an unknown construct, a declaration or an
      // import whose parts it leaves out.
      out_ += '?';
    } else {
      out_ += l;
      if (v.children.empty()) return;
      out_ += '(';
      join(v.children, 0, ", ", ASSIGN);
      out_ += ')';
    }
  }

  // A property of an object assignment pattern: a shorthand name (with its default, which the
  // front end writes in the place of a target), or a key and its target.
  void target_property(const Children& c) {
    const std::string_view name = c.empty() || !c[0].is_leaf() ? "" : strip_quotes(c[0].text);
    const bool placeholder = name.size() >= 3 && name.starts_with("_v") &&
                             name.find_first_not_of("0123456789", 2) == std::string_view::npos;
    key(c, 0);
    if (!present(c, 1)) return;
    out_ += placeholder || name == "_fn" ? " = " : ": ";
    value(c[1], ASSIGN);
  }

  std::string& out_;
  RenderBudget& budget_;
  // The node that continues the optional chain being written, the chain's outermost element,
  // and whether the source wrote a marker on that one.
  const TemplateNode* chain_next_ = nullptr;
  const TemplateNode* chain_outer_ = nullptr;
  bool outer_optional_ = false;
};

}  // namespace

void render_ts_node(const TemplateNode& v, std::string& out, RenderBudget& budget) {
  TsWriter(out, budget).value(v, STATEMENT);
}

}  // namespace quorvel::passes::pattern
