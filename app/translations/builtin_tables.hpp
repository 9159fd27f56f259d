#pragma once
// The translation lists compiled into the program, from which l10n.cpp builds its tables.
#include <string_view>
#include <utility>
#include <vector>

namespace Nimbrel::L10n::Builtin {

using Pair = std::pair<std::string_view, std::string_view>;

const std::vector<Pair>& englishPairs();
const std::vector<Pair>& japanesePairs();

}  // namespace Nimbrel::L10n::Builtin
