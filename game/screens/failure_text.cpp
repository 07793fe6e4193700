#include "game/screens/failure_text.h"

#include "engine/base/log.h"
#include "game/menu/project.h"
#include "game/script/value.h"

namespace kelv {

namespace {

std::string lower_first(const std::string& text) {
    std::string out = text;
    if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
    return out;
}

} // namespace

std::string menus_failure(const char* where, const std::exception& error, const std::string& needed_by) {
    torv::log_message(torv::LogLevel::Warn, "%s: %s", where, error.what());
    if (const auto* missing = dynamic_cast<const menu::MissingProject*>(&error)) {
        return "This disc lacks " + missing->menus() + ", which " + lower_first(needed_by) +
               " needs. Open an image of the whole game disc.";
    }
    return needed_by + " could not be prepared from this disc's menus (the log says why).";
}

std::string screen_failure(const char* where, const std::exception& error, const std::string& needed_by) {
    if (dynamic_cast<const menu::MissingProject*>(&error) || dynamic_cast<const script::ScriptError*>(&error))
        return menus_failure(where, error, needed_by);
    torv::log_message(torv::LogLevel::Warn, "%s: %s", where, error.what());
    return error.what();
}

} // namespace kelv
