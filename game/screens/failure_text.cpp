#include "game/screens/failure_text.h"

#include "engine/base/log.h"
#include "game/script/value.h"

#include <string_view>

namespace kelv {

namespace {

// The text the menu projects' reader throws for a project the disc lacks.
constexpr std::string_view kNoLayout = "no layout for project ";

std::string lower_first(const std::string& text) {
    std::string out = text;
    if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
    return out;
}

} // namespace

std::string menus_failure(const char* where, const std::exception& error, const std::string& needed_by) {
    const std::string_view text = error.what();
    torv::log_message(torv::LogLevel::Warn, "%s: %s", where, error.what());
    if (text.starts_with(kNoLayout)) {
        const std::string project(text.substr(kNoLayout.size()));
        return "This disc has no \"" + project + "\" menus, which " + lower_first(needed_by) +
               " needs. Open an image of the whole game disc.";
    }
    return needed_by + " could not be prepared from this disc's menus (the log says why).";
}

std::string screen_failure(const char* where, const std::exception& error, const std::string& needed_by) {
    if (std::string_view(error.what()).starts_with(kNoLayout) || dynamic_cast<const script::ScriptError*>(&error))
        return menus_failure(where, error, needed_by);
    torv::log_message(torv::LogLevel::Warn, "%s: %s", where, error.what());
    return error.what();
}

} // namespace kelv
