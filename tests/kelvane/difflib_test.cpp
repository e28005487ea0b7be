// Differential test against Python's difflib.SequenceMatcher (autojunk off):
// accept/reject, exact ratios, longest blocks of windows and cluster minima
// must all be identical. KELVANE_DIFF_SCALE enlarges the run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "kelvane/cluster.h"
#include "kelvane/match_stats.h"
#include "kelvane/ratio.h"

namespace kelvane {
namespace {

class DifflibOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string python = KELVANE_ORACLE_PYTHON;
    if (python.empty()) return;
    const char* scale_env = std::getenv("KELVANE_DIFF_SCALE");
    const std::string scale = scale_env ? scale_env : "1";
    // One file per process: ctest may run the tests of this suite side by side.
    const std::string out = std::string(QUORVEL_BINARY_DIR) + "/kelvane_difflib_cases_" + scale +
                            "_" + std::to_string(getpid()) + ".json";
    const std::string cmd = python + " " + KELVANE_ORACLE_SCRIPT + " " + out + " " + scale;
    if (std::system(cmd.c_str()) != 0) return;
    {
      std::ifstream in(out);
      data_ = new nlohmann::json(nlohmann::json::parse(in));
    }
    std::remove(out.c_str());
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  void SetUp() override {
    if (std::string(KELVANE_ORACLE_PYTHON).empty())
      GTEST_SKIP() << "no CPython oracle on this machine";
    ASSERT_NE(data_, nullptr) << "the oracle script failed";
  }
  static nlohmann::json* data_;
};

nlohmann::json* DifflibOracle::data_ = nullptr;

TEST_F(DifflibOracle, PairsAndWindows) {
  size_t pairs = 0, windows = 0;
  for (const auto& c : (*data_)["pairs"]) {
    const Sequence a = c["a"].get<Sequence>();
    const Sequence b = c["b"].get<Sequence>();
    const double t = c["t"].get<double>();
    const uint64_t m = c["m"].get<uint64_t>();
    const double ratio = c["ratio"].get<double>();
    const MatcherIndex ix = prepare_matcher(b);
    const bool accept = m >= needed_total(a.size(), b.size(), t);
    ASSERT_EQ(ratio_at_least(a, b, ix, t), accept) << "pair " << pairs;
    const SingleRatio single = ratio_single_pair(a, b, ix, t);
    ASSERT_EQ(single.accepted, accept) << "pair " << pairs;
    if (accept && !a.empty() && !b.empty()) {
      ASSERT_EQ(single.ratio, ratio) << "pair " << pairs;
    }
    if (!a.empty() && !b.empty()) {
      const SingleRatio exact = ratio_single_pair(a, b, ix, 0.0);
      ASSERT_EQ(exact.ratio, ratio) << "pair " << pairs;
      ASSERT_EQ(exact_ratio_if_lower(a, ix, b, m + 1), ratio) << "pair " << pairs;
      ASSERT_EQ(exact_ratio_if_lower(a, ix, b, std::max<uint64_t>(m, 1)), m == 0 ? ratio : 2.0)
          << "pair " << pairs;
    }
    std::vector<uint32_t> states, lens;
    matching_statistics(a, ix, states, lens);
    for (const auto& w : c["windows"]) {
      std::vector<uint32_t> caps(a.size(), 0xFFFFFFFFu);
      const Block got =
          longest_match_in_window(a, b, ix, states, lens, caps, w[0], w[1], w[2], w[3]);
      ASSERT_EQ(got, (Block{w[4], w[5], w[6]})) << "pair " << pairs << " window " << w;
      ++windows;
    }
    ++pairs;
  }
  std::printf("[difflib] %zu pairs, %zu windows compared\n", pairs, windows);
  EXPECT_GT(pairs, 0u);
}

TEST_F(DifflibOracle, ClustersAndMinima) {
  size_t calls = 0, clusters = 0, items = 0;
  for (const auto& c : (*data_)["clusters"]) {
    Sequences seqs = c["items"].get<Sequences>();
    const double t = c["t"].get<double>();
    std::vector<RoCluster> want;
    for (const auto& w : c["clusters"]) {
      want.push_back(
          RoCluster{w["members"].get<std::vector<size_t>>(), w["min_ratio"].get<double>()});
    }
    ASSERT_EQ(cluster_by_ratio(seqs, t), want) << "call " << calls << " " << c.value("name", "");
    ++calls;
    clusters += want.size();
    items += seqs.size();
  }
  std::printf("[difflib] %zu clustering calls, %zu items, %zu clusters compared\n", calls, items,
              clusters);
  EXPECT_GT(clusters, 0u);
}

}  // namespace
}  // namespace kelvane
