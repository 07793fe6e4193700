#pragma once

// The short edition's career rules and the identifiers of its data that the career data
// reads. The rules are still empty here.

#include <string_view>

namespace torv::game {

struct VxData;

// The key of the short edition's memory-card game-data title, in the program's
// "MEMORYCARDTEXT" group and, after "MEMORYCARDTEXT_", in "text/realtime.dat".
inline constexpr std::string_view kOmbrelGameDataKey = "GAMEDATA";
// The three letters the short edition's own car labels begin with.
inline constexpr std::string_view kOmbrelCarPrefix = "omb";

struct OmbrelRules {};

// The short edition's rules from the loaded data (its database, configuration and catalogue).
OmbrelRules ombrel_rules(const VxData& data);

} // namespace torv::game
