/*
 * Checks how build_settings turns command-line options and an ordered list of settings key/value
 * pairs into a Settings value and an outcome holding warnings or one error. Options are copied
 * first, then each pair is applied in turn and can override them. A bad value stops the run with
 * exit code 2, while an unknown key only adds a warning. The gpu, integer and float keys each have
 * their own parser, tested here with accepted and refused spellings and the exact error text.
 */
#include "pipeline/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorvel::pipeline {
namespace {

// Lists "src" twice so the copy test can show that paths keep their order and their duplicates.
Cli base_cli() {
  Cli cli;
  cli.paths = {"src", "lib", "src"};
  return cli;
}

// Every test goes through here, so the pairs land on top of this option set unless a test passes
// its own.
SettingsBuild apply(std::vector<SettingsPair> pairs, const Cli& cli = base_cli()) {
  return build_settings(cli, pairs);
}

TEST(SettingsFromCli, CopiesEveryOptionAndDefaultsTheRest) {
  Cli cli = base_cli();
  cli.max_name_group = 9;
  cli.kinds = std::vector<std::string>{"methods", "lenses"};
  cli.threshold = 0.1;
  cli.error_threshold = 0.2;
  cli.type3_theta = 0.3;
  cli.pattern_theta = 0.4;
  cli.pattern_support = 5;
  cli.converge_top = 6;
  cli.min_size = 7;
  cli.error_thickness = 0.5;
  cli.warning_thickness = 0.6;
  cli.escalate_thickness = 0.7;
  cli.patternology = true;
  cli.converge = true;
  cli.no_cross_name = true;
  cli.no_type3 = true;

  // With no pairs, the result must match a plain copy of the options and carry no warnings.
  const SettingsBuild build = apply({}, cli);
  ASSERT_FALSE(build.outcome.error.has_value());
  EXPECT_TRUE(build.outcome.warnings.empty());
  const Settings& s = build.settings;
  EXPECT_EQ(s.max_name_group, std::optional<uint64_t>(9));
  EXPECT_EQ(s.paths, (std::vector<std::string>{"src", "lib", "src"}));
  EXPECT_EQ(s.kinds, cli.kinds);
  EXPECT_EQ(s.threshold, 0.1);
  EXPECT_EQ(s.error_threshold, 0.2);
  EXPECT_EQ(s.type3_theta, 0.3);
  EXPECT_EQ(s.pattern_theta, 0.4);
  EXPECT_EQ(s.pattern_support, 5u);
  EXPECT_EQ(s.converge_top, 6u);
  EXPECT_EQ(s.min_size, 7u);
  EXPECT_EQ(s.error_thickness, 0.5);
  EXPECT_EQ(s.warning_thickness, 0.6);
  EXPECT_EQ(s.escalate_thickness, 0.7);
  EXPECT_TRUE(s.patternology && s.converge && s.no_cross_name && s.no_type3);
  // The three fields no option sets.
  EXPECT_EQ(s.pattern_min_thickness, 0.0);
  EXPECT_EQ(s.converge_cap, 60u);
  EXPECT_EQ(s.gpu, GpuMode::Off);

  // settings_from_cli on its own leaves the optional fields empty when no option sets them.
  const Settings plain = settings_from_cli(base_cli());
  EXPECT_FALSE(plain.max_name_group.has_value());
  EXPECT_FALSE(plain.kinds.has_value());
}

TEST(SettingsKeys, GpuValuesAreTrimmedAndCaseFolded) {
  const std::vector<std::pair<std::string, GpuMode>> accepted = {
      {"0", GpuMode::Off},
      {"no", GpuMode::Off},
      {"off", GpuMode::Off},
      {"cpu", GpuMode::Off},
      {"false", GpuMode::Off},
      {"only", GpuMode::Only},
      {"gpuonly", GpuMode::Only},
      {"gpu-only", GpuMode::Only},
      {"1", GpuMode::On},
      {"on", GpuMode::On},
      {"yes", GpuMode::On},
      {"true", GpuMode::On},
      {"gpucpu", GpuMode::On},
      {"gpu+cpu", GpuMode::On},
      {"gpu_cpu", GpuMode::On},
      {" GPU-Only ", GpuMode::Only},
      {"\tYES\n", GpuMode::On},
      // No-break space before, ideographic space after: Unicode white space is trimmed too.
      {"\u00a0On\u3000", GpuMode::On},
  };
  for (const auto& [value, mode] : accepted) {
    // The leading only pair means a value that maps to Off cannot pass just by leaving the default
    // in place; the later pair has to replace it.
    const SettingsBuild build = apply({{"gpu", "only"}, {"gpu", value}});
    ASSERT_FALSE(build.outcome.error.has_value()) << value;
    EXPECT_EQ(build.settings.gpu, mode) << value;
  }

  // A refusal quotes the value after trimming and ASCII lower-casing, so "  GPU ONLY\t" is shown
  // as "gpu only".
  const std::string prefix = "quorvel: settings:gpu expects on/off/only (or cpu/gpu+cpu), got ";
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"gpu only", "gpu only"},      // a blank inside is not trimmed
      {"  GPU ONLY\t", "gpu only"},  // the message shows the trimmed, lower-cased text
      {"", ""},
      {"   ", ""},
      {"2", "2"},
      {"ÖN", "Ön"},              // only ASCII letters are lower-cased
      {"on\u200b", "on\u200b"},  // a zero-width space is no white space
  };
  for (const auto& [value, shown] : refused) {
    const SettingsBuild build = apply({{"gpu", value}});
    ASSERT_TRUE(build.outcome.error.has_value()) << value;
    EXPECT_EQ(build.outcome.error->message, prefix + shown);
    EXPECT_EQ(build.outcome.error->exit_code, 2);
  }
}

TEST(SettingsKeys, IntegerKeys) {
  struct Case {
    std::string key;
    std::string value;
    std::optional<uint64_t> stored;  // absent: refused
  };
  // converge-cap is raised to at least 2, so 0 and 1 both store 2. It takes an optional leading
  // plus and refuses a minus sign, blanks, empty text and anything above 18446744073709551615, the
  // largest uint64_t. max-name-group stores 0 as given.
  const std::vector<Case> cases = {
      {"converge-cap", "0", 2},
      {"converge-cap", "1", 2},
      {"converge-cap", "2", 2},
      {"converge-cap", "3", 3},
      {"converge-cap", "+7", 7},
      {"converge-cap", "18446744073709551615", 18446744073709551615u},
      {"converge-cap", "-7", std::nullopt},
      {"converge-cap", " 7", std::nullopt},
      {"converge-cap", "7 ", std::nullopt},
      {"converge-cap", "", std::nullopt},
      {"converge-cap", "18446744073709551616", std::nullopt},
      {"max-name-group", "0", 0},
      {"max-name-group", "+256", 256},
      {"max-name-group", "2.5", std::nullopt},
      {"max-name-group", "", std::nullopt},
  };
  for (const Case& c : cases) {
    Cli cli = base_cli();
    cli.max_name_group = 5;  // the key wins over the option
    const SettingsBuild build = apply({{c.key, c.value}}, cli);
    const std::string label = c.key + "=" + c.value;
    // A refused case checks the message and the exit code, then skips the stored-value checks.
    if (!c.stored) {
      ASSERT_TRUE(build.outcome.error.has_value()) << label;
      EXPECT_EQ(build.outcome.error->message,
                "quorvel: settings:" + c.key + " expects an integer, got " + c.value);
      EXPECT_EQ(build.outcome.error->exit_code, 2);
      continue;
    }
    ASSERT_FALSE(build.outcome.error.has_value()) << label;
    if (c.key == "converge-cap") {
      EXPECT_EQ(build.settings.converge_cap, *c.stored) << label;
    } else {
      // max_name_group is optional, so an accepted key must replace the option's 5 with an engaged
      // value.
      EXPECT_EQ(build.settings.max_name_group, c.stored) << label;
    }
  }
}

TEST(SettingsKeys, PatternMinThicknessReadsAnyFloat) {
  const std::vector<std::pair<std::string, double>> accepted = {
      {"0.4", 0.4}, {"-1", -1.0}, {"inf", std::numeric_limits<double>::infinity()}, {"+.5", 0.5}};
  for (const auto& [value, stored] : accepted) {
    const SettingsBuild build = apply({{"pattern-min-thickness", value}});
    ASSERT_FALSE(build.outcome.error.has_value()) << value;
    EXPECT_EQ(build.settings.pattern_min_thickness, stored) << value;
  }
  // NaN is checked separately because it never compares equal to itself, so EXPECT_EQ could not
  // match it.
  EXPECT_TRUE(std::isnan(apply({{"pattern-min-thickness", "NaN"}}).settings.pattern_min_thickness));
  // A leading blank and a comma as decimal point are both refused, so the parse has to use the
  // whole text as written.
  for (const std::string value : {"x", "", " 0.5", "0,5"}) {
    const SettingsBuild build = apply({{"pattern-min-thickness", value}});
    ASSERT_TRUE(build.outcome.error.has_value()) << value;
    EXPECT_EQ(build.outcome.error->message,
              "quorvel: settings:pattern-min-thickness expects a float, got " + value);
  }
}

TEST(SettingsKeys, PairsApplyInOrderAndStopAtTheFirstBadValue) {
  // Two good values for one key: the last one wins.
  EXPECT_EQ(apply({{"converge-cap", "10"}, {"converge-cap", "20"}}).settings.converge_cap, 20u);

  // A later good value does not rescue an earlier bad one.
  const SettingsBuild bad =
      apply({{"converge-cap", "10"}, {"converge-cap", "x"}, {"converge-cap", "30"}});
  // The error names x, the first bad value, and not the 30 that follows it.
  ASSERT_TRUE(bad.outcome.error.has_value());
  EXPECT_EQ(bad.outcome.error->message, "quorvel: settings:converge-cap expects an integer, got x");
}

TEST(SettingsKeys, UnknownKeysWarnInOrderAndTheRunGoesOn) {
  // Keys must match exactly, so upper case, a leading blank, or underscores in place of hyphens
  // each make a key unknown. Each such key warns once, in pair order.
  const SettingsBuild build = apply({{"GPU", "on"},
                                     {"converge-cap", "9"},
                                     {" gpu", "on"},
                                     {"max_name_group", "3"},
                                     {"gpu", "gpu+cpu"}});
  ASSERT_FALSE(build.outcome.error.has_value());
  EXPECT_EQ(build.outcome.warnings,
            (std::vector<std::string>{"quorvel: ignoring unknown settings key GPU",
                                      "quorvel: ignoring unknown settings key  gpu",
                                      "quorvel: ignoring unknown settings key max_name_group"}));
  EXPECT_EQ(build.settings.converge_cap, 9u);
  EXPECT_FALSE(build.settings.max_name_group.has_value());
  // The last gpu pair, gpu+cpu, sets On; the unknown GPU and " gpu" keys before it change nothing.
  EXPECT_EQ(build.settings.gpu, GpuMode::On);

  // Warnings of the pairs before a bad value are still reported, and none after it.
  const SettingsBuild stopped = apply({{"GPU", "on"}, {"gpu", "maybe"}, {"other", ""}});
  // The warning for GPU comes before the error, and the key other, after the bad gpu value, adds
  // no warning because processing stopped there.
  EXPECT_EQ(stopped.outcome.warnings,
            std::vector<std::string>{"quorvel: ignoring unknown settings key GPU"});
  ASSERT_TRUE(stopped.outcome.error.has_value());
  EXPECT_EQ(stopped.outcome.error->message,
            "quorvel: settings:gpu expects on/off/only (or cpu/gpu+cpu), got maybe");
}

}  // namespace
}  // namespace quorvel::pipeline
