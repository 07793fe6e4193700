/*
 * Picks the details line of a menu by exact text match: two projects are decided together with
 * their page, the others by a fixed table with a catch-all behind it. Only the details field is
 * set here.
 */
#include "game/net/menu_presence.h"

#include <string_view>

namespace kelv::net {

namespace {

struct ProjectText {
    std::string_view project;
    std::string_view details;
};

constexpr ProjectText kProjects[] = {
    {"boot", "Starting the game"},  {"event", "Pistaro mode"},     {"vxmode", "Pistaro mode"},
    {"ranking", "Pistaro mode"},    {"setting", "Car settings"},   {"option", "Options"},
    {"option2", "Options"},         {"option3", "Options"},        {"photo_shoot", "Photo Travel"},
    {"photo_save", "Photo Lab"},    {"print", "Photo Lab"},        {"memcard", "Saving and loading"},
    {"network", "Multi-LAN Race"},  {"online", "Multi-LAN Race"},
};

// "arcade" and "labomode" come before the table because their text depends on the page: "arcade"
// with "TopRoot" gives "Title menu", with an unlisted page "Arcade". A project whose page does not
// matter needs only a row in kProjects.
std::string_view details_of(const std::string& project, const std::string& page) {
    if (project.empty()) return {};
    if (project == "arcade") {
        if (page == "MatchingRoot" || page == "MonitorRoot") return "Multi-LAN Race";
        return page == "TopRoot" ? "Title menu" : "Arcade";
    }
    if (project == "labomode") return page == "ReplayTheaterRoot" ? "Replay Theater" : "Photo Lab";
    for (const ProjectText& p : kProjects)
        if (project == p.project) return p.details;
    return "In the menus";
}

} // namespace

PresenceText menu_presence(const std::string& project, const std::string& page) {
    PresenceText text;
    text.details = std::string(details_of(project, page));
    return text;
}

} // namespace kelv::net
