/*
 * Builds the pipeline's Settings. settings_from_cli copies the command-line values, then
 * apply_settings_pairs applies the key/value pairs in order, so a later pair with the same key
 * overrides an earlier one. A refused value stops at that pair with status 2 and leaves the
 * earlier pairs applied. An unknown key only adds a warning. The gpu value is trimmed of Unicode
 * white space and lowercased before lookup.
 */
#include "pipeline/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace quorvel::pipeline {
namespace {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the well-formed UTF-8 sequence s[i, i+len); returns false for anything else, so that a
// stray byte stops the trimming rather than being taken for white space.
bool decode_utf8(std::string_view s, size_t i, size_t len, char32_t& out) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (len == 1) {
    out = byte(0);
    return byte(0) < 0x80;
  }
  // Both tables are indexed by sequence length: the payload bits that a lead byte keeps, and the
  // tag its other bits must equal. For example, C2 A0 has len 2, C2 & ~1F = C0 matches, and c =
  // (02 << 6) | 20 = 0xA0, the no-break space.
  const unsigned char lead_bits[] = {0, 0, 0x1F, 0x0F, 0x07};
  const unsigned char lead_tags[] = {0, 0, 0xC0, 0xE0, 0xF0};
  // len > 4 is tested first, so the tables are never indexed past their end.
  if (len > 4 || (byte(0) & ~lead_bits[len]) != lead_tags[len]) return false;
  char32_t c = byte(0) & lead_bits[len];
  for (size_t k = 1; k < len; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return false;
    c = (c << 6) | (byte(k) & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // For example, C0 A0 decodes to 0x20, which is below the two-byte minimum of 0x80, so it is
  // refused rather than taken for a space.
  if (c < kMinimum[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  out = c;
  return true;
}

size_t utf8_length_from_lead(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // 0 for a continuation byte or for F8 and above, which the leading trim treats as the end of the
  // white space.
  return 0;
}

std::string_view trim_unicode_white_space(std::string_view s) {
  while (!s.empty()) {
    const size_t len = utf8_length_from_lead(static_cast<unsigned char>(s[0]));
    char32_t c = 0;
    if (len == 0 || len > s.size() || !decode_utf8(s, 0, len, c) || !is_unicode_white_space(c)) {
      break;
    }
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    size_t start = s.size() - 1;
    // Steps back over at most three continuation bytes to the sequence's lead byte. If it stops on
    // a continuation byte, the tag check in decode_utf8 fails and trimming ends. For example, a
    // text ending E3 80 80 moves start back two, giving len 3 and U+3000, which is removed.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    const size_t len = s.size() - start;
    char32_t c = 0;
    if (!decode_utf8(s, start, len, c) || !is_unicode_white_space(c)) break;
    s.remove_suffix(len);
  }
  return s;
}

std::optional<GpuMode> lookup_gpu_mode(std::string_view text) {
  struct Entry {
    std::string_view text;
    GpuMode mode;
  };
  static constexpr Entry kTable[] = {
      {"0", GpuMode::Off},        {"no", GpuMode::Off},        {"off", GpuMode::Off},
      {"cpu", GpuMode::Off},      {"false", GpuMode::Off},     {"only", GpuMode::Only},
      {"gpuonly", GpuMode::Only}, {"gpu-only", GpuMode::Only}, {"1", GpuMode::On},
      {"on", GpuMode::On},        {"yes", GpuMode::On},        {"true", GpuMode::On},
      {"gpucpu", GpuMode::On},    {"gpu+cpu", GpuMode::On},    {"gpu_cpu", GpuMode::On},
  };
  for (const Entry& entry : kTable) {
    // Exact match only, so an empty text matches nothing and is refused.
    if (entry.text == text) return entry.mode;
  }
  return std::nullopt;
}

// Applies one pair; an error message when its value is refused.
std::optional<std::string> apply_pair(Settings& settings, const SettingsPair& pair,
                                      std::vector<std::string>& warnings) {
  const std::string& key = pair.key;
  const std::string& value = pair.value;
  if (key == "gpu") {
    std::string text(trim_unicode_white_space(value));
    for (char& c : text) {
      // Only ASCII letters are lowered. The error shows this trimmed, lowered text, while the
      // other keys show their raw value.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::optional<GpuMode> mode = lookup_gpu_mode(text);
    if (!mode) {
      return fmt::format("quorvel: settings:gpu expects on/off/only (or cpu/gpu+cpu), got {}",
                         text);
    }
    settings.gpu = *mode;
  } else if (key == "converge-cap") {
    const std::optional<uint64_t> cap = parse_unsigned_text(value);
    if (!cap)
      return fmt::format("quorvel: settings:converge-cap expects an integer, got {}", value);
    // Converge needs at least a pair to compare.
    settings.converge_cap = std::max<uint64_t>(*cap, 2);
  } else if (key == "max-name-group") {
    const std::optional<uint64_t> cap = parse_unsigned_text(value);
    if (!cap) {
      return fmt::format("quorvel: settings:max-name-group expects an integer, got {}", value);
    }
    // No lower bound here: 0 is stored as given.
    settings.max_name_group = *cap;
  } else if (key == "pattern-min-thickness") {
    const std::optional<double> floor = parse_float_text(value);
    if (!floor) {
      return fmt::format("quorvel: settings:pattern-min-thickness expects a float, got {}", value);
    }
    settings.pattern_min_thickness = *floor;
  } else {
    // An unknown key does not stop the loop; only a refused value does.
    warnings.push_back(fmt::format("quorvel: ignoring unknown settings key {}", key));
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> clone_paths(const Cli& cli) {
  return cli.paths;
}

Settings settings_from_cli(const Cli& cli) {
  Settings settings;
  // Fields not copied here, among them gpu, converge_cap and pattern_min_thickness, keep the
  // values Settings starts with until a pair sets them.
  settings.max_name_group = cli.max_name_group;
  settings.paths = clone_paths(cli);
  settings.kinds = cli.kinds;
  settings.threshold = cli.threshold;
  settings.error_threshold = cli.error_threshold;
  settings.type3_theta = cli.type3_theta;
  settings.pattern_theta = cli.pattern_theta;
  settings.pattern_support = cli.pattern_support;
  settings.converge_top = cli.converge_top;
  settings.min_size = cli.min_size;
  settings.error_thickness = cli.error_thickness;
  settings.warning_thickness = cli.warning_thickness;
  settings.escalate_thickness = cli.escalate_thickness;
  settings.patternology = cli.patternology;
  settings.converge = cli.converge;
  settings.no_cross_name = cli.no_cross_name;
  settings.no_type3 = cli.no_type3;
  return settings;
}

SettingsOutcome apply_settings_pairs(Settings& settings, std::span<const SettingsPair> pairs) {
  SettingsOutcome outcome;
  for (const SettingsPair& pair : pairs) {
    if (std::optional<std::string> message = apply_pair(settings, pair, outcome.warnings)) {
      // Status 2 marks a refused settings value; the warnings gathered before it are kept.
      outcome.error = SettingsError{std::move(*message), 2};
      break;
    }
  }
  return outcome;
}

SettingsBuild build_settings(const Cli& cli, std::span<const SettingsPair> pairs) {
  SettingsBuild build{settings_from_cli(cli), {}};
  // The pairs apply on top of the CLI values, so a max-name-group pair wins over the command-line
  // value.
  build.outcome = apply_settings_pairs(build.settings, pairs);
  return build;
}

}  // namespace quorvel::pipeline
