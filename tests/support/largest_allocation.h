// The largest single allocation made through operator new since the last reset, for tests that
// show an input cannot make the code under test reserve memory it has no use for. Linked into a
// test executable, largest_allocation.cpp replaces the global operator new and delete.
#pragma once

#include <cstddef>

namespace qdx::test {

void reset_largest_allocation();
size_t largest_allocation();

}  // namespace qdx::test
