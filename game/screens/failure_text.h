#pragma once

// What a screen says when the disc's menus or scripts fail under it: a sentence for the
// player naming what is missing; the error's own text goes to the log (WARN "<where>: <text>").

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace kelv {

// `needed_by` names what needed the menus ("The save editor"). A missing menu project gives
// "This disc lacks <the menus in a player's words>, which <needed_by> needs. Open an image of
// the whole game disc." (MissingProject::menus); anything else "<needed_by> could not be prepared from this disc's menus (the
// log says why)."
std::string menus_failure(const char* where, const std::exception& error, const std::string& needed_by);

// For a screen that failed to open: a missing menu project or a script error as
// menus_failure says them; any other error's own text, which the system writes for the
// player, on one line after `lead` ("The car database could not be read: ").
std::string screen_failure(const char* where, const std::exception& error, const std::string& needed_by,
                           const std::string& lead = {});

// A message as at most `most` lines of `width` UI units: on one line first, then wrapped;
// what the last line cannot hold is cut with "...".
std::vector<std::string> shown_lines(std::string_view text, float width, std::size_t most);

} // namespace kelv
