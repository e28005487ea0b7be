// Source rendering of Python statements: ordinary Python layout with as few
// parentheses as precedence allows, one statement head per line, four spaces
// per level, no blank lines, no decorators and no docstrings, and bound names
// replaced by placeholders. Its lines become statement streams and Type-3
// lines, so every character is part of the format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "py_canon/ast.h"
#include "py_canon/canon_context.h"

namespace py_canon {

// The printer record; one per rendered function.
struct PyUnparser {
  std::string output;
  // The text the tree was parsed from (debug texts of `{x=}`).
  std::string_view source;
  // Continues the numbering of the name-normalised dump.
  PlaceholderMap placeholders;
  // Absent: no renaming at all and no "_fn".
  const ScopeSet* rename_set = nullptr;
  std::uint64_t indent = 0;
  bool own_name_used = false;
};

// Precedence levels of the places where an expression stands, low to high.
namespace py_level {
inline constexpr int kNamedExpr = 1;
inline constexpr int kTuple = 2;
inline constexpr int kYield = 3;
inline constexpr int kTest = 4;
inline constexpr int kOr = 5;
inline constexpr int kAnd = 6;
inline constexpr int kNot = 7;
inline constexpr int kCompare = 8;
inline constexpr int kBitOr = 9;
inline constexpr int kBitXor = 10;
inline constexpr int kBitAnd = 11;
inline constexpr int kShift = 12;
inline constexpr int kArith = 13;
inline constexpr int kTerm = 14;
inline constexpr int kFactor = 15;
inline constexpr int kPower = 16;
inline constexpr int kAwait = 17;
inline constexpr int kAtom = 18;
}  // namespace py_level

// Appends the statement and everything nested in it.
void unparse_py_stmt(PyUnparser& printer, const Stmt& stmt);

// Appends the expression standing at `level` (1..18), in parentheses when
// its own level is lower.
void unparse_py_expr(PyUnparser& printer, const Expr& expr, int level);

// Starts a line: a line feed unless the output is empty, then the indent.
void unparse_py_fill(PyUnparser& printer, std::string_view text);

// f-string pieces, shared with the interpolation rendering.
void escape_py_fstring_literal(std::string& buffer, std::string_view text);
std::string replace_char_pair(std::string_view text, char ch, std::string_view replacement);
bool py_delimiter_absent(std::string_view body, std::string_view candidate);
bool py_delimiter_sort_key(std::string_view body, std::string_view candidate);
void unparse_py_string_literal(PyUnparser& printer, std::string_view body, char prefix);

}  // namespace py_canon
