/*
 * Serializes a parsed tree as JSON text appended to a string. dump_json creates a Dumper whose
 * node() writes each node as an object opening with "type" and "range". The remaining fields are
 * generated per node type from QTS_NODE_TABLE, and overloads of field() pick the JSON form from
 * each member's C++ type. Strings are escaped by put_string and numbers formatted by put_number.
 * ParenthesizedExpression wrappers may be skipped, and deep trees continue on a fresh stack.
 */
#include "ts_canon/parse/dump.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/stack_room.h"

namespace ts_canon {
namespace {

using namespace ast;

void put_string(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A lone surrogate (kept as its 3-byte form) prints as a \u escape.
    if (c == 0xED && i + 2 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0) {
      unsigned cp = 0xD000 | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                    (static_cast<unsigned char>(s[i + 2]) & 0x3F);
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", cp);
      out += buf;
      i += 2;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void put_number(std::string& out, double v) {
  // JSON has no NaN or infinity, so these print as null.
  if (std::isnan(v) || std::isinf(v)) {
    out += "null";
    return;
  }
  // Whole numbers below 1e21 print without an exponent, so 1e20 becomes 100000000000000000000.
  if (v == std::floor(v) && std::fabs(v) < 1e21) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    out += buf;
    return;
  }
  char buf[40];
  // Tries precisions from 1 upward and keeps the first text that parses back to the same double,
  // for example 0.1 at precision 1.
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  out += buf;
}

std::string_view json_name(std::string_view cxx) {
  // A trailing underscore is dropped, so the member `static_` prints as "static".
  if (!cxx.empty() && cxx.back() == '_') cxx.remove_suffix(1);
  return cxx;
}

struct Dumper {
  std::string& out;
  const DumpOptions& opt;

  void key(std::string_view name) {
    // The leading comma is always valid because every node object opens with "type" and "range"
    // before any field.
    out += ",\"";
    out += json_name(name);
    out += "\":";
  }
  void field(std::string_view name, const Node* n) {
    key(name);
    node(n);
  }
  void field(std::string_view name, const NodeList& l) {
    key(name);
    out += '[';
    for (std::uint32_t i = 0; i < l.count; ++i) {
      if (i) out += ',';
      node(l.items[i]);
    }
    out += ']';
  }
  void field(std::string_view name, std::string_view s) {
    key(name);
    // A null data pointer prints as null, while an empty but non-null view prints "".
    if (s.data() == nullptr)
      out += "null";
    else
      put_string(out, s);
  }
  void field(std::string_view name, bool b) {
    key(name);
    out += b ? "true" : "false";
  }
  void field(std::string_view name, MappedModifier m) {
    key(name);
    switch (m) {
      case MappedModifier::None:
        out += "false";
        break;
      case MappedModifier::Yes:
        out += "true";
        break;
      case MappedModifier::Plus:
        out += "\"+\"";
        break;
      case MappedModifier::Minus:
        out += "\"-\"";
        break;
    }
  }
  void field(std::string_view name, const LiteralValue& v) {
    key(name);
    switch (v.kind) {
      case LiteralKind::String:
        put_string(out, v.text);
        break;
      case LiteralKind::Number:
        put_number(out, v.number);
        break;
      case LiteralKind::BigInt:
        put_string(out, v.text);
        break;
      case LiteralKind::Boolean:
        out += v.boolean ? "true" : "false";
        break;
      case LiteralKind::Null:
        out += "null";
        break;
      case LiteralKind::RegExp:
        out += "null";
        break;
    }
    // BigInt repeats its text under "bigint". RegExp values print as null and add a "regex" object
    // holding the pattern and flags.
    if (v.kind == LiteralKind::BigInt) {
      key("bigint");
      put_string(out, v.text);
    } else if (v.kind == LiteralKind::RegExp) {
      key("regex");
      out += "{\"pattern\":";
      put_string(out, v.text);
      out += ",\"flags\":";
      put_string(out, v.flags);
      out += '}';
    }
  }
  void field(std::string_view name, const TemplateValue& v) {
    key(name);
    out += "{\"raw\":";
    put_string(out, v.raw);
    out += ",\"cooked\":";
    // An invalid cooked value prints as null while raw is still given.
    if (v.cooked_valid)
      put_string(out, v.cooked);
    else
      out += "null";
    out += '}';
  }

  void node(const Node* n) {
    if (n == nullptr) {
      out += "null";
      return;
    }
    // The dump nests as deep as the tree, chains included: a fresh stack when this one runs low.
    if (quorvel::core::stack_room_low()) {
      return quorvel::core::run_on_fresh_stack([&] { node(n); });
    }
    // With drop_parentheses, the inner expression is printed in the wrapper's place with its own
    // range.
    if (opt.drop_parentheses && n->type == NodeType::ParenthesizedExpression) {
      node(n->as<ParenthesizedExpression>().expression);
      return;
    }
    out += "{\"type\":\"";
    out += type_name(n->type);
    out += "\",\"range\":[";
    out += std::to_string(n->start);
    out += ',';
    out += std::to_string(n->end);
    out += ']';
    // Each table entry expands to a case that binds `x` to the concrete type and emits one field()
    // call per listed member.
    switch (n->type) {
#define QTS_DUMP_FIELD(kind, f) field(#f, x.f);
#define QTS_DUMP_CASE(T, fields)              \
  case NodeType::T: {                         \
    [[maybe_unused]] const T& x = n->as<T>(); \
    fields break;                             \
  }
      QTS_NODE_TABLE(QTS_DUMP_CASE, QTS_DUMP_FIELD)
#undef QTS_DUMP_CASE
#undef QTS_DUMP_FIELD
    }
    out += '}';
  }
};

}  // namespace

void dump_json(const ast::Node* node, std::string& out, const DumpOptions& options) {
  Dumper d{out, options};
  d.node(node);
}

}  // namespace ts_canon
