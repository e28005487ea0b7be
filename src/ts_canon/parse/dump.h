// The tree as JSON in typescript-estree's shape: one object per node with
// "type", "range" ([start, end] in UTF-8 bytes) and the node's fields under
// typescript-estree's names. Used by the differential checker and tests.
#pragma once

#include <string>

#include "ts_canon/parse/ast.h"

namespace ts_canon {

struct DumpOptions {
  // Replace ParenthesizedExpression nodes by their inner expression, as
  // typescript-estree does.
  bool drop_parentheses = false;
};

// Appends the JSON text of `node` (null prints "null") to `out`.
void dump_json(const ast::Node* node, std::string& out, const DumpOptions& options = {});

}  // namespace ts_canon
