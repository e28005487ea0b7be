// Walks over ascending lists of distinct ids (subjects, shape ids).
#pragma once

#include <cstddef>

namespace quorvel::passes::converge {

// Calls f(i, j) for every id that both lists hold, a[i] == b[j], in ascending order.
template <class A, class B, class F>
void for_each_common(const A& a, const B& b, F&& f) {
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      f(i, j);
      ++i;
      ++j;
    }
  }
}

}  // namespace quorvel::passes::converge
