/*
 * Turns a race mode into its quick-menu project through one constant table, so a new mode needs
 * only a new pair here. Modes may share a project, as "photo_drive" and "freerun" do.
 */
#include "game/session/quick_project.h"

#include <map>

namespace kelv::menu {

std::string quick_project(const std::string& sequence) {
    static const std::map<std::string, std::string, std::less<>> kProjects{
        {"single_race", "quick-arcade"}, {"time_trial", "quick-tt"},      {"solo_event", "quick-event"},
        {"championship", "quick-championship"}, {"machinetest", "quick-mt"}, {"freerun", "quick-freerun"},
        {"practice", "quick-practice"},  {"license", "quick-license"},    {"mission", "quick-mission"},
        {"photo_drive", "quick-freerun"}, {"license_race", "quick"}};
    // A lookup with find adds no entry, so an unknown mode leaves the shared table unchanged.
    const auto it = kProjects.find(sequence);
    return it != kProjects.end() ? it->second : std::string();
}

} // namespace kelv::menu
