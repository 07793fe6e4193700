/*
 * Turns a caught exception into a sentence for the player and a line in the log. screen_failure
 * sorts the error by its dynamic type and hands menu and script errors to menus_failure, while
 * shown_lines fits a message into a fixed number of lines.
 */
#include "game/screens/failure_text.h"

#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/ui/ui.h"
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

std::string screen_failure(const char* where, const std::exception& error, const std::string& needed_by,
                           const std::string& lead) {
    // menus_failure writes the log line itself, so this branch returns before the log call below;
    // otherwise the same failure would be logged twice.
    if (dynamic_cast<const menu::MissingProject*>(&error) || dynamic_cast<const script::ScriptError*>(&error))
        return menus_failure(where, error, needed_by);
    torv::log_message(torv::LogLevel::Warn, "%s: %s", where, error.what());
    return lead + torv::one_line(error.what());
}

std::vector<std::string> shown_lines(std::string_view text, float width, std::size_t most) {
    std::vector<std::string> lines = torv::Ui::wrap(torv::one_line(text), width);
    if (lines.size() <= most) return lines;
    if (most == 0) return {};
    // The overflow joins the last line kept: with most = 2 and four wrapped lines, indexes 1, 2
    // and 3 become one string for clip to cut.
    std::string rest = lines[most - 1];
    for (std::size_t i = most; i < lines.size(); ++i) rest += " " + lines[i];
    lines.resize(most);
    lines.back() = torv::Ui::clip(rest, width);
    return lines;
}

} // namespace kelv
