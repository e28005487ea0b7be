// The TypeScript parser: a whole text with a source type into a `Program`.
//
// A file is accepted exactly when the TypeScript compiler (5.9) reports no
// syntactic diagnostic for it. On the first syntax error the parse gives up:
// `gave_up` is set, the program is an empty `Program` and `diagnostics`
// holds the error. Nesting deeper than `kMaxDepth` also gives up. The
// recursive descent moves to a fresh thread stack when the current one runs
// low, so no input overflows the stack, whatever thread parses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ts_canon/parse/arena.h"
#include "ts_canon/parse/ast.h"

namespace ts_canon {

enum class Language : std::uint8_t { JavaScript, TypeScript, Declaration };
// Unambiguous: a module when the file holds an import or export statement.
enum class ModuleKind : std::uint8_t { Script, Module, Unambiguous, CommonJS };

struct SourceType {
  Language language = Language::TypeScript;
  ModuleKind module = ModuleKind::Unambiguous;
  bool jsx = false;
};

// From a file name: `.ts`, `.mts`, `.cts`, `.tsx` (and `.d.ts`, `.d.mts`,
// `.d.cts` as declaration files); none for any other name.
std::optional<SourceType> source_type_from_path(std::string_view path);

// The four switches of the parser. The defaults are the values the
// TypeScript front end uses everywhere: regex patterns are not parsed,
// `return` at top level is an error, parentheses are kept as
// `ParenthesizedExpression` nodes, `%Intrinsic()` calls are not accepted.
struct ParseOptions {
  bool parse_regex_patterns = false;
  bool allow_return_outside_function = false;
  bool keep_parentheses = true;
  bool v8_intrinsics = false;
};

struct Diagnostic {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string message;
};

struct ParseResult {
  ast::Program* program = nullptr;  // never null; empty when `gave_up`
  bool gave_up = false;
  std::vector<Diagnostic> diagnostics;
};

// Deeper nesting gives up. The limit counts levels of real nesting: a
// statement, expression, type, binding pattern, decorator or JSX element
// inside another. A nested construct costs one level or two (an `if` and its
// block, an arrow and the `return` in its body), so every construct nests at
// least 1,000 deep. Chains that nest only in the tree (a.b.c, a + b + c,
// f()(), a ? b : c ? d : e, else if, A[][], A | B) cost nothing and have no
// limit: the parser and the front end's walks follow them in loops.
inline constexpr int kMaxDepth = 3000;

// Parses `text` (UTF-8; a leading BOM and a `#!` line are skipped, spans
// still count them) into nodes allocated in `arena`. The text must outlive
// the tree: names and raw texts are views into it.
ParseResult parse_typescript(std::string_view text, const SourceType& source, Arena& arena,
                             const ParseOptions& options = {});

}  // namespace ts_canon
