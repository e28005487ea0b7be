// Type-3 end to end on generated code: near-copies that pair every function with every other.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "../pipeline/temp_tree.h"
#include "run_tool.h"

namespace quorvel::testing {
namespace {

// A thousand handlers with different names and the same four statements, one constant changed,
// a hundred to a file: the join meets every pair, and the report holds one group of them all,
// with the smallest cosine of any pair of them, to the last digit.
TEST(Type3E2E, LookAlikeHandlersFormOneGroup) {
  TempTree t;
  for (int file = 0; file < 10; ++file) {
    std::string text;
    for (int i = file * 100; i < (file + 1) * 100; ++i) {
      const std::string n = std::to_string(i);
      text += "export function handler" + n +
              "(req: Request, ctx: Context): Response {\n"
              "  const user = ctx.session.lookupUser(req.headers.authorization, \"strict\");\n"
              "  const limit = " +
              n +
              ";\n"
              "  const rows = ctx.db.queryRows(user.accountId, req.query.page, limit);\n"
              "  return ctx.render.json(rows, { status: 200, cache: \"no-store\" });\n"
              "}\n\n";
    }
    t.write("h" + std::to_string(file) + ".ts", text);
  }
  RunResult r = run_quorvel({t.path(""), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  ASSERT_EQ(report["groups"].size(), 1u);
  const auto& group = report["groups"][0];
  EXPECT_EQ(group["pass"], "type-3");
  EXPECT_EQ(group["severity"], "WARNING");
  EXPECT_EQ(group["members"].size(), 1000u);
  EXPECT_NE(r.out.find("\"min_sim\": 0.8836199444057421,"), std::string::npos) << group["min_sim"];
}

}  // namespace
}  // namespace quorvel::testing
