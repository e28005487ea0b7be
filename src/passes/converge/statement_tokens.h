// Statement tokens, string interning and the statement terms of the converge pass: every
// distinct statement gets a normalized text (placeholders renumbered), a shape and its names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "passes/converge/stream_classes.h"

namespace quorvel::passes::converge {

enum class StmtTokenKind : uint8_t { Name = 0, Keyword = 1, Literal = 2, Other = 3 };

struct StmtToken {
  StmtTokenKind kind = StmtTokenKind::Other;
  std::string_view text;
  friend bool operator==(const StmtToken&, const StmtToken&) = default;
};

// `_`, `_fn`, or `_v`/`_s` followed by one or more ASCII digits.
bool is_placeholder(std::string_view text);

bool is_python_keyword(std::string_view word);

// Appends the tokens of `text`; false when a quoted literal is left open.
bool tokenize_statement(std::string_view text, bool dialect, std::vector<StmtToken>& out);

struct StringVocabulary {
  std::vector<std::string_view> strings;
  std::vector<uint32_t> ids;  // per input string
};

// With `renumber`, ids follow the byte order of the strings; without, they are identities only.
StringVocabulary intern_strings(std::span<const std::string_view> input, bool renumber);

struct Term {
  uint32_t text_id = 0;
  bool dialect = false;
  friend auto operator<=>(const Term&, const Term&) = default;
};

struct TermForms {
  std::string normalized;
  std::string shape;
  std::vector<std::string_view> names;  // borrowed from the statement text
};

TermForms term_forms(std::string_view text, bool dialect);

uint32_t lookup_term_id(std::span<const Term> table, Term term);

struct ClassTokenIds {
  std::vector<uint32_t> name_offsets;  // statements + 1
  std::vector<uint32_t> name_ids;
};

struct Vocabularies {
  StringVocabulary stmt_texts;  // per global statement
  std::vector<Term> terms;
  std::vector<uint32_t> term_of_stmt;
  std::vector<uint32_t> normalized_of_stmt;
  std::vector<uint32_t> shape_of_stmt;
  std::vector<std::string> normalized_texts;  // by normalized-text id
  std::vector<std::string> shape_texts;       // by shape id
  std::vector<std::string_view> name_texts;   // by name id
  std::vector<ClassTokenIds> class_token_ids;
};

Vocabularies build_vocabularies(const StreamClasses& sc);

}  // namespace quorvel::passes::converge
