// Python dump texts for the pattern pass tests, in the front end's positional notation.
#pragma once

#include <string>

namespace quorvel::passes::pattern::testing {

// A function of the given statements, joined by ", ", with one parameter.
inline std::string fn_with(const std::string& body) {
  return "FunctionDef('_fn', arguments([], [arg('_v0')]), [" + body + "], [])";
}

// A lookup-or-raise function: three statements, 15 constructor names; `key` and `message`
// vary between copies.
inline std::string lookup_fn(const std::string& key, const std::string& message = "missing") {
  return fn_with(
      "Assign([Name('_v1', Store())], Call(Attribute(Name('_v0', Load()), 'get', Load()), "
      "[Constant('" +
      key +
      "')], [])), If(Compare(Name('_v1', Load()), [Is()], [Constant(None)]), "
      "[Raise(Call(Name('ValueError', Load()), [Constant('" +
      message + "')], []))], []), Return(Name('_v1', Load()))");
}

// A logging statement whose message varies.
inline std::string log_stmt(const std::string& message) {
  return "Expr(Call(Attribute(Name('log', Load()), 'info', Load()), [Constant('" + message +
         "')], []))";
}

inline std::string other_stmt(const std::string& name) {
  return "Assign([Name('" + name + "', Store())], BinOp(Name('_v0', Load()), Mult(), Constant(2)))";
}

}  // namespace quorvel::passes::pattern::testing
