// "Did you mean": the nearest of a set of names to a mistyped one.
#pragma once

#include <string>
#include <vector>

namespace qdx::cli {

// The candidate nearest to `word` by edits (insertions, deletions, substitutions and swaps of
// neighbours), when it is near enough to be what was meant; empty otherwise.
std::string nearest_name(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace qdx::cli
