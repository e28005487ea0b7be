#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::report {

enum class JsonStyle : uint8_t {
  compact,  // no whitespace at all
  pretty,   // one entry per line, two blanks per nesting level
};

// Streaming JSON text builder shared by every JSON output of the tool. It is
// total: any finite or non-finite number and any byte string can be written
// (non-finite numbers become null, ill-formed UTF-8 becomes U+FFFD), so building
// a document never fails. Misuse (a value without a key inside an object,
// unbalanced containers) is a programming error and asserts.
class JsonWriter {
 public:
  explicit JsonWriter(JsonStyle style = JsonStyle::pretty) : style_(style) {}
  // A writer of one value that will sit `depth` containers deep in another document: its line
  // breaks are indented for that place, so its text can be put there with `value_text`.
  JsonWriter(JsonStyle style, size_t depth) : style_(style), base_depth_(depth) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void string(std::string_view text);
  void number(double value);
  void number(std::optional<double> value);  // null when absent
  void integer(uint64_t value);
  void integer(int64_t value);
  void boolean(bool value);
  void null();
  // A complete value written by a writer made for this place (see the constructor above).
  void value_text(std::string_view text);
  // Such values one after another, as `value_text` on each would put them; copied into place on
  // the pool, each text freed once copied.
  void take_value_texts(std::span<std::string> texts);
  void reserve(size_t bytes) { out_.reserve(bytes); }

  // The document so far; complete once every container is closed.
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  bool complete() const { return stack_.empty() && wrote_root_; }

 private:
  struct Level {
    bool object;
    bool has_entries;
  };

  void before_value();
  void open(char bracket, bool object);
  void close(char bracket, bool object);
  void newline_indent(size_t depth);

  JsonStyle style_;
  size_t base_depth_ = 0;
  std::string out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
  bool wrote_root_ = false;
};

// One JSON string literal, quotes included, with the escapes the tool's JSON uses:
// \" \\ \b \t \n \f \r, \u00xx for other control characters, everything else
// (non-ASCII and "/" included) as UTF-8.
void append_json_string(std::string& out, std::string_view text);

}  // namespace quorvel::report
