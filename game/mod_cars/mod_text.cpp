/*
 * Small text helpers for the mod definition files; they work on bytes and ASCII, so the locale
 * plays no part.
 */
#include "game/mod_cars/mod_text.h"

#include "engine/base/text.h"

namespace kelv::db {

std::string_view mod_value(std::string_view value) {
    // The first mark of each kind that follows a blank; the earlier of the two cuts.
    std::size_t cut = value.size();
    for (const char mark : {';', '#'}) {
        // The search starts at 1, so a leading mark stays and value[i - 1] exists. The '#' pass
        // looks only before the cut the ';' pass found: "#1 car ; x # y" is cut at 7 and gives "#1
        // car".
        for (std::size_t i = value.find(mark, 1); i < cut; i = value.find(mark, i + 1)) {
            if (value[i - 1] == ' ' || value[i - 1] == '\t') {
                cut = i;
                break;
            }
        }
    }
    return torv::trim(value.substr(0, cut));
}

bool mod_name_ok(std::string_view text, std::size_t most) {
    if (text.empty() || text.size() > most) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::string to_upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace kelv::db
