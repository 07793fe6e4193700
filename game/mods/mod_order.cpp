#include "game/mods/mod_order.h"

#include "engine/base/text.h"

#include <algorithm>
#include <limits>
#include <map>

namespace kelv::settings {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool list_before(const ModPlace& a, const ModPlace& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.id > b.id;
}

} // namespace

std::string with_priority(std::string_view text, std::int32_t priority) {
    const std::string new_line = "priority = " + std::to_string(priority);
    const std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";

    std::vector<std::string> lines;
    for (std::string_view line : torv::split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
    }
    if (!lines.empty() && lines.back().empty()) lines.pop_back();

    bool in_mod = false;
    bool replaced = false;
    std::size_t first_header = std::string::npos;
    std::size_t last_content = std::string::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view t = torv::trim(lines[i]);
        if (i == 0 && t.starts_with(kByteOrderMark)) t = torv::trim(t.substr(kByteOrderMark.size()));
        if (t.empty()) continue;
        if (t.front() == '[') {
            const std::size_t close = t.find(']');
            in_mod = close != std::string_view::npos && torv::to_lower(torv::trim(t.substr(1, close - 1))) == "mod";
            if (in_mod && first_header == std::string::npos) first_header = last_content = i;
            continue;
        }
        if (!in_mod || t.front() == '#' || t.front() == ';') continue;
        last_content = i;
        const std::size_t eq = t.find('=');
        if (eq != std::string_view::npos && torv::trim(t.substr(0, eq)) == "priority") {
            lines[i] = new_line;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        if (first_header != std::string::npos) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_content) + 1, new_line);
        } else {
            lines.insert(lines.begin(), {"[mod]", new_line});
        }
    }
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += eol;
    }
    return out;
}

void sort_places(std::vector<ModPlace>& places) { std::sort(places.begin(), places.end(), list_before); }

std::vector<ModPlace> move_mod(std::vector<ModPlace> places, std::size_t index, int step) {
    sort_places(places);
    if (index >= places.size() || (step != -1 && step != 1)) return {};
    if ((step < 0 && index == 0) || (step > 0 && index + 1 >= places.size())) return {};
    const std::vector<ModPlace> before = places;
    std::swap(places[index], places[index + step]);
    for (std::size_t i = places.size() - 1; i >= 1; --i) {
        ModPlace& above = places[i - 1];
        const ModPlace& here = places[i];
        if (above.priority > here.priority) continue;
        if (above.priority == here.priority && above.id > here.id) continue;
        // 64-bit so the step past the 32-bit limit saturates instead of wrapping.
        const std::int64_t raised = std::min<std::int64_t>(std::int64_t{here.priority} + 1, std::numeric_limits<std::int32_t>::max());
        above.priority = above.id > here.id ? here.priority : static_cast<std::int32_t>(raised);
    }
    std::map<std::string, std::int32_t> old;
    for (const ModPlace& place : before) old.emplace(place.id, place.priority);
    std::vector<ModPlace> changed;
    for (const ModPlace& place : places)
        if (old.at(place.id) != place.priority) changed.push_back(place);
    return changed;
}

bool has_pack_textures(std::string_view path) {
    static constexpr std::string_view kFolders[] = {"car/",  "crs/",  "wheel/", "tire/",      "wing/",     "pit/",
                                                    "piece/", "race/", "menu/",  "character/", "projects/", "photo/"};
    static constexpr std::string_view kSkipped[] = {".pat", ".gpb", ".adc", ".pss", ".mproject"};
    if (std::none_of(std::begin(kFolders), std::end(kFolders), [&](std::string_view f) { return path.starts_with(f); }))
        return false;
    return std::none_of(std::begin(kSkipped), std::end(kSkipped), [&](std::string_view s) { return path.ends_with(s); });
}

} // namespace kelv::settings
