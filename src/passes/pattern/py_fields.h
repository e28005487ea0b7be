// The Python dump with every field of every node in its place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "passes/pattern/body_shapes.h"
#include "passes/pattern/template_tree.h"

namespace quorvel::passes::pattern {

// The Python front end writes its dumps as CPython 3.13's ast.dump does: a field that is None
// or an empty list is left out, and after the first such field the rest are written as
// `name=value`. Read back positionally, a field would then land in another field's place (the
// body of a bare `except:` where the exception type belongs). This rewrites the text so that
// every node of a known class lists all its fields in order, an absent optional field as None
// and an absent list as []; nodes of unknown classes are copied with their keys dropped.
std::string python_positional_dump(std::string_view dump);
// The same dump; `regular` tells whether it is one value written in the regular notation, which
// walks may step over by counting brackets: every list and node's items apart by ", " and no
// other space, no field keys, every quote closed, bare tokens free of brackets and quotes, and
// nodes and lists nested less than MAX_TREE_DEPTH / 2 deep.
std::string python_positional_dump(std::string_view dump, bool& regular);
// The same dump and flag; `body_shapes` gets what PythonDialect::body_item_shapes reads from
// the dump, found in the same walk, wherever the body is written in the regular notation and
// the rest comes out of the plain walk, keyed fields put in place included (else it is empty).
// With `kinds`, that also gets the output's constructor names (see for_each_node_kind_name) as
// ids into python_kind_names(), in order, where the output is regular and all of them have ids;
// elsewhere it is left empty.
std::string python_positional_dump(std::string_view dump, bool& regular,
                                   std::optional<PackedShapes>& body_shapes,
                                   std::vector<uint8_t>* kinds = nullptr);
// Kind id -> constructor name.
std::span<const std::string_view> python_kind_names();
// The same text, written value by value without the copying of plain stretches: what the tests
// hold python_positional_dump to.
std::string python_positional_dump_by_values(std::string_view dump);

}  // namespace quorvel::passes::pattern
