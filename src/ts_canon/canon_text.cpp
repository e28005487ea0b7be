/*
 * Implements the spellings shared by the TypeScript canonical texts: single-quoted strings with
 * escapes, numbers in positional notation, the label(child, ...) node form that also bumps the
 * context's node counter, and the lookup that sends in-scope names to placeholders.
 */
#include "ts_canon/canon_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ts_canon {

void append_quoted_ts_str(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('\'');
  size_t run = 0;  // start of the bytes not yet written
  // A run of bytes that needs no escape is copied in one append when the next escaped byte is
  // reached, or at the end; a'b gives 'a\'b'.
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Bytes of multi-byte characters are all >= 0x80 and pass through untouched.
    if (c >= 0x20 && c != '\'' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\'':
        out.append("\\'");
        break;
      case '\\':
        out.append("\\\\");
        break;
      // The remaining control bytes get a two-digit lowercase hex escape, so byte 0x01 becomes
      // \x01.
      default: {
        static constexpr char HEX[] = "0123456789abcdef";
        out.append("\\x");
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 15]);
      }
    }
  }
  out.append(text.substr(run));
  out.push_back('\'');
}

std::string quote_ts_str(std::string_view text) {
  std::string out;
  append_quoted_ts_str(out, text);
  return out;
}

std::string print_ts_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Shortest round-trip digits in scientific form, then laid out positionally.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  // The sign is taken off first, so digit and exponent parsing see only the magnitude.
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  // The exponent follows 'e'; a leading '+' is stepped over because from_chars does not accept it.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The value is 0.d1d2d3... * 10^(exp+1).
  int point = exp + 1;
  auto n = static_cast<int>(digits.size());
  // Zero prints as "0" directly. Worked cases: 1234.5 is 1.2345e+03, with digits 12345 and point
  // 4, giving 1234.5; 0.001 is 1e-03 with point -2, giving 0.001; 1e21 gives 1 followed by 21
  // zeros.
  if (digits == "0") {
    out.push_back('0');
  } else if (point <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-point), '0');
    out.append(digits);
  } else if (point >= n) {
    out.append(digits);
    out.append(static_cast<size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(point));
  }
  return out;
}

namespace {

std::string write_node(std::string_view label, std::initializer_list<std::string_view> children) {
  // The reserve covers the label, the parentheses and a ", " per child, one separator more than is
  // written; no children gives label().
  size_t len = label.size() + 2;
  for (std::string_view c : children) len += c.size() + 2;
  std::string out;
  out.reserve(len);
  out.append(label);
  out.push_back('(');
  bool first = true;
  for (std::string_view c : children) {
    if (!first) out.append(", ");
    first = false;
    out.append(c);
  }
  out.push_back(')');
  return out;
}

}  // namespace

std::string print_ts_node(CanonContext& cx, std::string_view label,
                          std::initializer_list<std::string_view> children) {
  ++cx.node_count;
  return write_node(label, children);
}

std::string print_ts_list_node(CanonContext& cx, std::string_view label,
                               std::initializer_list<std::string_view> children) {
  ++cx.node_count;
  // Written exactly like a node with those children; only the count differs.
  return write_node(label, children);
}

// In plain mode (no scope) every name stays as written, and outer_scope is consulted only when a
// scope is set; a name found in either set goes to placeholder_for with the context's renames map.
std::string normalize_ts_name(CanonContext& cx, std::string_view name) {
  const bool in_scope =
      cx.scope != nullptr &&
      (cx.scope->contains(name) || (cx.outer_scope != nullptr && cx.outer_scope->contains(name)));
  if (!in_scope) return std::string(name);
  return quorvel::core::placeholder_for(cx.renames, name);
}

}  // namespace ts_canon
