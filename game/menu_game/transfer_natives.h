#pragma once

// Helpers of the transfer natives (transfer.cpp) that other natives share.
//
// Threads: any thread.

#include "game/script/value.h"

#include <string>

namespace kelv::menu {

// The disc's question with its first sentence (the one holding "%d") replaced by the name
// line; with `forelap`, "from VX3" in the rest becomes "from VX4 Forelap". Empty without "%d".
std::string question_naming_the_save(const std::string& question, const std::string& name_line, bool forelap);
// A script text value.
script::Value text(const std::string& value);

} // namespace kelv::menu
