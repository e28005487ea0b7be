/*
 * Parses the three snapshot files from a buffered byte stream with a hand-written JSON reader that
 * fills snapshot records directly, without building a document tree. Reader tracks a 1-based line
 * and column, throws a private Failure at the first problem, and run_reader turns that, or a
 * stream read error, into a SnapshotReadError; the input must be one value followed only by
 * whitespace. Records are accepted as objects with named fields or as arrays of field values in
 * order, both described by Shape tables. field_ names the field being read so type and range
 * errors say where they arose, and unknown keys are skipped without recursion.
 */
#include "report/snapshot_reader.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "core/text.h"

namespace quorvel::report {

using core::append_utf8;

std::string SnapshotReadError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Loads up to one buffer of bytes and points data_ and end_ at them; returns false at end of file
// or without a file, while a read error is thrown and reported by run_reader without a position.
bool SnapshotInput::refill() {
  if (file_ == nullptr) return false;
  size_t n = std::fread(buffer_, 1, sizeof buffer_, file_);
  if (n == 0) {
    if (std::ferror(file_)) throw std::system_error(errno, std::generic_category(), "read failed");
    return false;
  }
  data_ = buffer_;
  end_ = buffer_ + n;
  return true;
}

namespace {

// Both start at 1; columns count characters rather than bytes.
struct Pos {
  uint64_t line = 1;
  uint64_t column = 1;
};

// Thrown inside the reader only; the entry points turn it into a SnapshotReadError.
struct Failure {
  std::string message;
  Pos at;
};

// A required field missing from the object form is reported at its closing brace; an optional one
// keeps its default.
struct FieldSpec {
  std::string_view name;
  bool optional = false;
};

template <size_t N>
struct Shape {
  std::string_view expecting;      // a wrong kind of value
  std::string_view expecting_len;  // an array of the wrong length
  std::array<FieldSpec, N> fields;
  size_t min_elements = N;  // the shortest array form accepted
};

// Field order here is the array order, the index handed to field(i) and the written order, so it
// has to match the switch in read_kind and the KindSnap declaration.
constexpr Shape<6> KIND_SHAPE{
    "struct KindSnap",
    "struct KindSnap with 6 elements",
    {{{"id"}, {"label"}, {"noun_plural"}, {"section"}, {"body"}, {"fn_like"}}}};

// With a minimum of 3, an array of three values leaves dialect empty and cpython_ast false, the
// same as when both keys are absent from an object.
constexpr Shape<5> ANALYSIS_SHAPE{
    "struct AnalysisSnap",
    "struct AnalysisSnap with 5 elements",
    {{{"xname_canonical"}, {"type3_lines"}, {"size"}, {"dialect", true}, {"cpython_ast", true}}},
    3};

// min_elements defaults to N, so the array form still needs all 11 values even though the last two
// may be left out of an object.
constexpr Shape<11> DEF_SHAPE{"struct DefSnap",
                              "struct DefSnap with 11 elements",
                              {{{"lang"},
                                {"kind"},
                                {"name"},
                                {"file"},
                                {"line"},
                                {"col"},
                                {"loc"},
                                {"args"},
                                {"text_orig"},
                                {"cluster_canonical", true},
                                {"analysis", true}}}};

// min_sim may be absent or null; thickness is required but may be null.
constexpr Shape<10> FINDING_SHAPE{"struct FindingSnap",
                                  "struct FindingSnap with 10 elements",
                                  {{{"pass"},
                                    {"kind"},
                                    {"name"},
                                    {"severity"},
                                    {"min_sim", true},
                                    {"loc"},
                                    {"args"},
                                    {"thickness"},
                                    {"notes"},
                                    {"members"}}}};

constexpr std::string_view MEMBER_EXPECTING = "a tuple of size 3";
constexpr std::string_view PAIR_EXPECTING = "a tuple of size 2";

// Takes an int so the negative end-of-input marker from peek is simply not a digit.
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// ASCII bytes pass one at a time; any other byte must start a complete sequence as judged by
// utf8_sequence_length, which returns 0 for an invalid one. Raw string bytes are copied unchecked,
// so this is the only validation they get.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t bad = 0;
    size_t len = core::utf8_sequence_length(s, i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// A JSON number token as written.
struct Number {
  std::string text;
  bool negative = false;
  bool integral = true;
  Pos at;
};

// The decimal exponent of the first significant digit, saturated; used only to tell an
// underflow (reads as zero) from an overflow (an error) when the exact conversion gives up.
int64_t leading_exponent(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  int64_t exp = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool neg = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    for (char c : digits) {
      exp = exp * 10 + (c - '0');
      // The exponent saturates once past a billion, which keeps the sum below from overflowing.
      if (exp > 1'000'000'000) break;
    }
    if (neg) exp = -exp;
  }
  size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  size_t first = mantissa.find_first_of("123456789");
  // An all-zero mantissa gives the lowest value, so it always reads as an underflow to zero.
  if (first == std::string_view::npos) return std::numeric_limits<int64_t>::min();
  // Example: "0.00123e-400" has the point at 1 and the first nonzero digit at 4, giving offset -3
  // and -403 in all, an underflow; "123.4e308" gives offset 2 and 310, an overflow.
  int64_t offset = first < point ? static_cast<int64_t>(point - first - 1)
                                 : -static_cast<int64_t>(first - point);
  return exp + offset;
}

// Each read_* method starts at the next token, consumes exactly one value and leaves the cursor
// just after it; the only state is the position and the name of the field being read.
class Reader {
 public:
  explicit Reader(SnapshotInput& in) : in_(in) {}

  // ---- bytes and positions

  int peek() { return in_.peek(); }
  // End of input does not move the position; after the two bytes of an é the column has moved by
  // one.
  int get() {
    int c = in_.peek();
    if (c < 0) return c;
    in_.advance();
    if (c == '\n') {
      ++pos_.line;
      pos_.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++pos_.column;  // continuation bytes belong to the character before them
    }
    return c;
  }
  const Pos& pos() const { return pos_; }

  [[noreturn]] void fail(std::string message, Pos at) { throw Failure{std::move(message), at}; }
  [[noreturn]] void fail_here(std::string message) { fail(std::move(message), pos_); }

  // Skips the four JSON whitespace bytes only and returns the next byte without consuming it, or a
  // negative value at the end.
  int peek_token() {
    while (true) {
      int c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
      get();
    }
  }

  void finish() {
    // Called once after the top-level value, so anything but whitespace after it is an error.
    if (peek_token() >= 0) fail_here("trailing characters");
  }

  // ---- scalar values

  void expect_literal(std::string_view word) {
    // A wrong byte is reported at the start of the word, but running out of input at the point
    // where it ran out.
    Pos at = pos_;
    for (char ch : word) {
      int c = peek();
      if (c < 0) fail_here("EOF while parsing a value");
      if (c != static_cast<unsigned char>(ch))
        fail(std::string("expected `") + std::string(word) + "`", at);
      get();
    }
  }

  std::string read_string() {
    // The cursor must be on the opening quote; the UTF-8 check runs once on the finished text and
    // is reported at that quote.
    Pos start = pos_;
    get();  // the opening quote
    std::string out;
    while (true) {
      Pos at = pos_;
      int c = get();
      if (c < 0) fail_here("EOF while parsing a string");
      if (c == '"') break;
      if (c == '\\') {
        read_escape(out, at);
      } else if (c < 0x20) {
        fail("control character (\\u0000-\\u001F) found while parsing a string", at);
      } else {
        out.push_back(static_cast<char>(c));
      }
    }
    if (!valid_utf8(out)) fail("invalid UTF-8 in string", start);
    return out;
  }

  // After the backslash at `at`.
  void read_escape(std::string& out, Pos at) {
    int c = get();
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(static_cast<char>(c));
        return;
      case 'b':
        out.push_back('\b');
        return;
      case 'f':
        out.push_back('\f');
        return;
      case 'n':
        out.push_back('\n');
        return;
      case 'r':
        out.push_back('\r');
        return;
      case 't':
        out.push_back('\t');
        return;
      case 'u':
        break;
      case -1:
        fail_here("EOF while parsing a string");
      default:
        fail("invalid escape", at);
    }
    uint32_t cp = read_hex4();
    if (cp >= 0xDC00 && cp < 0xE000) fail("lone trailing surrogate in hex escape", at);
    if (cp >= 0xD800 && cp < 0xDC00) {
      if (get() != '\\' || get() != 'u') fail("lone leading surrogate in hex escape", at);
      uint32_t low = read_hex4();
      if (low < 0xDC00 || low >= 0xE000) fail("lone leading surrogate in hex escape", at);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
  }

  // Reads exactly four hex digits of either case, most significant first, so 00e9 gives 0xE9.
  uint32_t read_hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int c = get();
      if (c < 0) fail_here("EOF while parsing a string");
      uint32_t d;
      if (is_digit(c)) {
        d = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        fail_here("invalid escape");
      }
      v = v * 16 + d;
    }
    return v;
  }

  // Checks the JSON number grammar only: optional minus, a lone 0 or a run not led by 0, then an
  // optional fraction and exponent that each need at least one digit. Callers convert the text
  // themselves.
  Number read_number() {
    Number n;
    n.at = pos_;
    auto take = [&] { n.text.push_back(static_cast<char>(get())); };
    auto digits = [&] {
      if (!is_digit(peek())) fail_here(peek() < 0 ? "EOF while parsing a value" : "invalid number");
      while (is_digit(peek())) take();
    };
    if (peek() == '-') {
      n.negative = true;
      take();
    }
    // A leading 0 takes no further digits, so "012" stops after the 0 and fails below.
    if (peek() == '0') {
      take();
    } else {
      digits();
    }
    if (peek() == '.') {
      n.integral = false;
      take();
      digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      n.integral = false;
      take();
      if (peek() == '+' || peek() == '-') take();
      digits();
    }
    if (is_digit(peek())) fail_here("invalid number");  // a leading zero
    return n;
  }

  // "invalid type: <what is there>, expected <what>", at the value; consumes nothing but the
  // scalar it describes.
  [[noreturn]] void type_error(std::string_view expected) {
    int c = peek_token();
    // The message points at the value's first character, e.g. a number where a name belongs gives
    // "invalid type: integer `5`, expected a string in field `name`".
    Pos at = pos_;
    std::string found;
    switch (c) {
      case -1:
        fail_here("EOF while parsing a value");
      case '"':
        found = "string";
        break;
      case '{':
        found = "map";
        break;
      case '[':
        found = "sequence";
        break;
      case 't':
        expect_literal("true");
        found = "boolean `true`";
        break;
      case 'f':
        expect_literal("false");
        found = "boolean `false`";
        break;
      case 'n':
        expect_literal("null");
        found = "null";
        break;
      default:
        if (c == '-' || is_digit(c)) {
          Number n = read_number();
          found = (n.integral ? "integer `" : "floating point `") + n.text + "`";
        } else {
          fail_here("expected value");
        }
    }
    fail("invalid type: " + found + ", expected " + std::string(expected) + field_context(), at);
  }

  std::string read_text() {
    if (peek_token() != '"') type_error("a string");
    return read_string();
  }

  std::optional<std::string> read_text_or_null() {
    // Only the literal null means absent; any other non-string is a type error.
    if (peek_token() == 'n') {
      expect_literal("null");
      return std::nullopt;
    }
    return read_text();
  }

  // Accepts integer tokens only and builds the magnitude digit by digit, testing before each step
  // that it will stay within max.
  uint64_t read_unsigned(uint64_t max, std::string_view type_name) {
    int c = peek_token();
    if (c != '-' && !is_digit(c)) type_error(type_name);
    Number n = read_number();
    if (!n.integral) {
      fail("invalid type: floating point `" + n.text + "`, expected " + std::string(type_name) +
               field_context(),
           n.at);
    }
    uint64_t value = 0;
    bool fits = true;
    for (char d : n.text) {
      if (d == '-') continue;
      uint64_t digit = static_cast<uint64_t>(d - '0');
      // Example for u8 (max 255): reading 256, after 25 the test 25 > (255 - 6) / 10 = 24 fails;
      // reading 255, 25 > 25 is false and the value fits.
      if (value > (max - digit) / 10) {
        fits = false;
        break;
      }
      value = value * 10 + digit;
    }
    // "-0" is accepted as 0; any other negative integer is a value error.
    if (!fits || (n.negative && value != 0)) {
      fail("invalid value: integer `" + n.text + "`, expected " + std::string(type_name) +
               field_context(),
           n.at);
    }
    return value;
  }

  // Any JSON number, or null (absent).
  std::optional<double> read_float_or_null() {
    int c = peek_token();
    if (c == 'n') {
      expect_literal("null");
      return std::nullopt;
    }
    if (c != '-' && !is_digit(c)) type_error("f64");
    Number n = read_number();
    double value = 0.0;
    auto res = std::from_chars(n.text.data(), n.text.data() + n.text.size(), value);
    // from_chars reports out of range for magnitudes both too large and too small;
    // leading_exponent tells them apart, so 1e400 fails while 1e-400 becomes zero with its sign
    // kept.
    if (res.ec == std::errc::result_out_of_range) {
      if (leading_exponent(n.text) >= 0) fail("number out of range" + field_context(), n.at);
      value = n.negative ? -0.0 : 0.0;
    }
    return value;
  }

  bool read_bool() {
    int c = peek_token();
    if (c == 't') {
      expect_literal("true");
      return true;
    }
    if (c == 'f') {
      expect_literal("false");
      return false;
    }
    type_error("a boolean");
  }

  // ---- containers

  // Calls `element` for each element of the array at the cursor.
  template <typename Element>
  void read_elements(Element&& element) {
    get();  // '['
    if (peek_token() == ']') {
      get();
      return;
    }
    while (true) {
      element();
      int c = peek_token();
      if (c == ',') {
        get();
        continue;
      }
      if (c == ']') {
        get();
        return;
      }
      fail_here(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
    }
  }

  std::vector<std::string> read_texts() {
    if (peek_token() != '[') type_error("a sequence");
    std::vector<std::string> out;
    read_elements([&] { out.push_back(read_text()); });
    return out;
  }

  // An array of at least `min` and at most `max` elements at the cursor (known to be '['), the
  // i-th read by `element(i)`.
  template <typename Element>
  void read_fixed_array(size_t min, size_t max, std::string_view expecting, Element&& element) {
    get();  // '['
    size_t count = 0;
    if (peek_token() != ']') {
      while (true) {
        // Checked before each element, so when an extra one appears the rest is skipped and
        // counted by too_long.
        if (count == max) too_long(max, expecting);
        element(count++);
        int c = peek_token();
        if (c == ',') {
          get();
          continue;
        }
        if (c == ']') break;
        fail_here(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
      }
    }
    // A short array is reported at its closing bracket, e.g. "invalid length 2, expected struct
    // KindSnap with 6 elements".
    Pos close = pos_;
    get();
    if (count < min) {
      fail("invalid length " + std::to_string(count) + ", expected " + std::string(expecting),
           close);
    }
  }

  // Counts the surplus elements so the message can say how long the array was.
  [[noreturn]] void too_long(size_t max, std::string_view expecting) {
    // Example: a 7-element KindSnap array reads 6 values, skips one, and reports invalid length 7
    // at the seventh value.
    Pos first_extra = pos_;
    size_t count = max;
    while (true) {
      skip_value();
      ++count;
      int c = peek_token();
      if (c == ',') {
        get();
        continue;
      }
      if (c == ']') break;
      fail_here(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
    }
    fail("invalid length " + std::to_string(count) + ", expected " + std::string(expecting),
         first_extra);
  }

  // A record given as an object (keys in any order, unknown keys skipped) or as an array of its
  // field values in order. `field(i)` reads the value of field i.
  template <size_t N, typename Field>
  void read_record(const Shape<N>& shape, Field&& field) {
    int c = peek_token();
    if (c == '[') {
      read_fixed_array(shape.min_elements, N, shape.expecting_len,
                       [&](size_t i) { read_field(shape.fields[i].name, [&] { field(i); }); });
      return;
    }
    if (c != '{') type_error(shape.expecting);
    get();
    // seen catches duplicate keys and, after the closing brace, missing required fields; the array
    // form needs neither because position decides the field.
    std::array<bool, N> seen{};
    c = peek_token();
    while (c != '}') {
      if (c != '"') fail_here(c < 0 ? "EOF while parsing an object" : "key must be a string");
      Pos key_at = pos_;
      std::string key = read_string();
      c = peek_token();
      if (c != ':') fail_here(c < 0 ? "EOF while parsing an object" : "expected `:`");
      get();
      size_t i = 0;
      while (i < N && shape.fields[i].name != key) ++i;
      if (i == N) {
        skip_value();
      } else {
        if (seen[i]) fail("duplicate field `" + key + "`", key_at);
        seen[i] = true;
        read_field(shape.fields[i].name, [&] { field(i); });
      }
      c = peek_token();
      if (c == ',') {
        get();
        c = peek_token();
        // A trailing comma in an object is caught here, since no value reader follows to report
        // it.
        if (c == '}') fail_here("trailing comma");
      } else if (c != '}') {
        fail_here(c < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
      }
    }
    Pos close = pos_;
    get();
    for (size_t i = 0; i < N; ++i) {
      if (!seen[i] && !shape.fields[i].optional) {
        fail("missing field `" + std::string(shape.fields[i].name) + "`", close);
      }
    }
  }

  // Skips one value of any shape. Iterative: nesting depth costs heap, never stack.
  void skip_value() {
    // closers is a stack of the brackets still open, so the loop always knows whether a comma
    // leads to a key or a value.
    std::vector<char> closers;
    while (true) {
      // A value starts here.
      int c = peek_token();
      bool opened = false;
      if (c == '{' || c == '[') {
        get();
        char closer = c == '{' ? '}' : ']';
        if (peek_token() == closer) {
          get();
        } else {
          closers.push_back(closer);
          // A non-empty object must begin with a key, which is consumed here so the loop top
          // always faces a value.
          if (closer == '}') skip_key();
          opened = true;
        }
      } else if (c == '"') {
        read_string();
      } else if (c == 't') {
        expect_literal("true");
      } else if (c == 'f') {
        expect_literal("false");
      } else if (c == 'n') {
        expect_literal("null");
      } else if (c == '-' || is_digit(c)) {
        read_number();
      } else {
        fail_here(c < 0 ? "EOF while parsing a value" : "expected value");
      }
      if (opened) continue;
      // After a value: close what ends here, then stop or go on to the next value.
      while (true) {
        // An empty stack means the value this call started with is complete; the cursor is left
        // just after it. Skipping {"a":[1,2]} pushes } then ], pops both and returns here.
        if (closers.empty()) return;
        c = peek_token();
        if (c == ',') {
          get();
          // After a comma inside an object the next key is skipped as well, keeping the loop top
          // at a value.
          if (closers.back() == '}') skip_key();
          break;
        }
        if (c == closers.back()) {
          get();
          closers.pop_back();
          continue;
        }
        if (c < 0) fail_here("EOF while parsing a value");
        fail_here(closers.back() == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
      }
    }
  }

  // ---- records

  KindSnap read_kind() {
    KindSnap k;
    read_record(KIND_SHAPE, [&](size_t i) {
      switch (i) {
        case 0:
          k.id = read_text();
          break;
        case 1:
          k.label = read_text();
          break;
        case 2:
          k.noun_plural = read_text();
          break;
        case 3:
          // The range check against UINT16_MAX comes before the cast, so the cast never truncates.
          k.section = static_cast<uint16_t>(read_unsigned(UINT16_MAX, "u16"));
          break;
        case 4:
          k.body = read_bool();
          break;
        case 5:
          k.fn_like = read_bool();
          break;
      }
    });
    return k;
  }

  AnalysisSnap read_analysis() {
    AnalysisSnap a;
    read_record(ANALYSIS_SHAPE, [&](size_t i) {
      switch (i) {
        case 0:
          a.xname_canonical = read_text();
          break;
        case 1:
          a.type3_lines = read_texts();
          break;
        case 2:
          a.size = read_unsigned(UINT64_MAX, "u64");
          break;
        case 3:
          // dialect is read as a string only; null here is a type error.
          a.dialect = read_text();
          break;
        case 4:
          a.cpython_ast = read_bool();
          break;
      }
    });
    return a;
  }

  DefSnap read_def() {
    DefSnap d;
    read_record(DEF_SHAPE, [&](size_t i) {
      switch (i) {
        case 0:
          d.lang = read_text();
          break;
        case 1:
          d.kind = read_kind();
          break;
        case 2:
          d.name = read_text();
          break;
        case 3:
          d.file = read_text();
          break;
        case 4:
          d.line = read_unsigned(UINT64_MAX, "u64");
          break;
        case 5:
          d.col = read_unsigned(UINT64_MAX, "u64");
          break;
        case 6:
          d.loc = read_unsigned(UINT64_MAX, "u64");
          break;
        case 7:
          d.args = read_unsigned(UINT64_MAX, "u64");
          break;
        case 8:
          d.text_orig = read_text();
          break;
        case 9:
          d.cluster_canonical = read_text_or_null();
          break;
        case 10:
          // null and an absent key both leave analysis empty.
          if (peek_token() == 'n') {
            expect_literal("null");
            d.analysis.reset();
          } else {
            d.analysis = read_analysis();
          }
          break;
      }
    });
    return d;
  }

  core::Member read_member() {
    // Only the array form [file, line, col] is accepted, with exactly three values.
    if (peek_token() != '[') type_error(MEMBER_EXPECTING);
    core::Member m;
    read_fixed_array(3, 3, MEMBER_EXPECTING, [&](size_t i) {
      switch (i) {
        case 0:
          m.file = read_text();
          break;
        case 1:
          m.line = read_unsigned(UINT64_MAX, "u64");
          break;
        case 2:
          m.col = read_unsigned(UINT64_MAX, "u64");
          break;
      }
    });
    return m;
  }

  // A finding without members has nothing to show or locate; every consumer reads the first.
  std::vector<core::Member> read_members() {
    if (peek_token() != '[') type_error("a sequence");
    Pos open = pos_;
    std::vector<core::Member> out;
    read_elements([&] { out.push_back(read_member()); });
    // Reported at the opening bracket of the empty list.
    if (out.empty()) fail("invalid length 0, expected at least one member", open);
    return out;
  }

  FindingSnap read_finding() {
    FindingSnap f;
    read_record(FINDING_SHAPE, [&](size_t i) {
      switch (i) {
        case 0:
          f.pass = read_text();
          break;
        case 1:
          f.kind = read_kind();
          break;
        case 2:
          f.name = read_text();
          break;
        case 3:
          // Every u8 is kept; severity_from_snapshot later maps values above 1 to INFO.
          f.severity = static_cast<uint8_t>(read_unsigned(UINT8_MAX, "u8"));
          break;
        case 4:
          // null and an absent key both leave min_sim empty.
          f.min_sim = read_float_or_null();
          break;
        case 5:
          f.loc = read_unsigned(UINT64_MAX, "u64");
          break;
        case 6:
          f.args = read_unsigned(UINT64_MAX, "u64");
          break;
        // A non-finite thickness is written as null; read it back as NaN so that every file
        // the tool writes can be read again.
        case 7:
          f.thickness = read_float_or_null().value_or(std::nan(""));
          break;
        case 8:
          f.notes = read_texts();
          break;
        case 9:
          f.members = read_members();
          break;
      }
    });
    return f;
  }

  template <typename Record, typename ReadOne>
  std::vector<Record> read_list(ReadOne&& read_one) {
    if (peek_token() != '[') type_error("a sequence");
    std::vector<Record> out;
    read_elements([&] { out.push_back(read_one()); });
    return out;
  }

  Type3Input read_type3() {
    if (peek_token() != '[') type_error(PAIR_EXPECTING);
    Type3Input input;
    Pos close;
    read_fixed_array(2, 2, PAIR_EXPECTING, [&](size_t i) {
      // field_ is set by hand because the pair is not a Shape record; errors inside say "in field
      // `lines`" or "in field `names`".
      field_ = i == 0 ? "lines" : "names";
      if (i == 0) {
        input.lines = read_list<std::vector<std::string>>([&] { return read_texts(); });
      } else {
        input.names = read_texts();
        // Skipping whitespace first makes a length error point at the token after the names list.
        peek_token();
        close = pos_;
      }
      field_ = {};
    });
    // names[i] names the function whose lines are lines[i], so the counts must agree; close is
    // always set by then, as the pair needs both elements.
    if (input.lines.size() != input.names.size()) {
      fail("the Type-3 lists differ in length (" + std::to_string(input.lines.size()) +
               " line lists, " + std::to_string(input.names.size()) + " names)",
           close);
    }
    return input;
  }

 private:
  void skip_key() {
    int c = peek_token();
    if (c != '"') fail_here(c < 0 ? "EOF while parsing an object" : "key must be a string");
    read_string();
    c = peek_token();
    if (c != ':') fail_here(c < 0 ? "EOF while parsing an object" : "expected `:`");
    get();
  }

  template <typename Body>
  void read_field(std::string_view name, Body&& body) {
    // The outer name is restored on return, so nested records such as a kind inside a def report
    // the innermost field; a throw needs no restore because its message is already built.
    std::string_view outer = std::exchange(field_, name);
    body();
    field_ = outer;
  }

  std::string field_context() const {
    if (field_.empty()) return {};
    return " in field `" + std::string(field_) + "`";
  }

  SnapshotInput& in_;
  Pos pos_;
  std::string_view field_;  // the record field being read, for messages
};

template <typename T, typename Body>
SnapshotRead<T> run_reader(SnapshotInput& in, Body&& body) {
  Reader reader(in);
  try {
    T value = body(reader);
    reader.finish();
    return value;
  } catch (const Failure& f) {
    return SnapshotReadError{f.message, f.at.line, f.at.column};
  } catch (const std::system_error& e) {
    return SnapshotReadError{e.what(), 0, 0};
  }
}

}  // namespace

SnapshotRead<std::vector<DefSnap>> read_def_snaps(SnapshotInput& in) {
  return run_reader<std::vector<DefSnap>>(
      in, [](Reader& r) { return r.read_list<DefSnap>([&] { return r.read_def(); }); });
}

SnapshotRead<std::vector<FindingSnap>> read_finding_snaps(SnapshotInput& in) {
  return run_reader<std::vector<FindingSnap>>(
      in, [](Reader& r) { return r.read_list<FindingSnap>([&] { return r.read_finding(); }); });
}

SnapshotRead<Type3Input> read_type3_snap(SnapshotInput& in) {
  return run_reader<Type3Input>(in, [](Reader& r) { return r.read_type3(); });
}

}  // namespace quorvel::report
