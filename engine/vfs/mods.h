#pragma once

// Mods: one folder a mod under the mods folder, named by the mod's id.
//
//   mod.ini    [mod] name, version, author, description, priority, discs
//   files/     replaces or adds game files by their path below files/ (16 levels at most)
//   cars/ makers/ events/ wheels/   definition files "*.ini"
//   liveries/  "*.ini" files and subfolders holding "livery.ini"
//   textures/  texture-pack pictures named by their key
//
// Load order: ascending priority, then ascending id in byte order; the last mod in load
// order wins where several supply the same path, texture or wheel label. The scan itself
// lives on torv::Vfs (scan_mods). Pure functions here; any thread.

#include "engine/base/ini.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv {

inline constexpr int kMaxModFileDepth = 16;
// mod.ini files larger than this count as unreadable.
inline constexpr std::uint64_t kMaxModIniBytes = 1024 * 1024;

struct ModInfo {
    std::string id;
    std::string name;
    std::string version;
    std::string author;
    std::string description;
    std::int32_t priority = 0;
    bool enabled = true;
    std::vector<std::string> discs;
    bool for_this_disc = true;
    std::string folder;
    std::vector<std::string> files; // virtual paths, normalised
    std::vector<std::string> cars;  // host paths of the definition files
    std::vector<std::string> makers;
    std::vector<std::string> events;
    std::vector<std::string> liveries;
    std::vector<std::pair<std::uint64_t, std::string>> textures; // texture key, host path
    std::vector<std::string> wheels;

    bool active() const { return enabled && for_this_disc; }
};

// Whether a mod with this "discs" list is for the disc with that key and serial: an empty
// list admits every disc; a matching "!entry" refuses it; otherwise a matching plain entry
// admits it, and a list of exclusions only admits every disc it does not exclude. Entries
// match the key, the serial or its short form, ignoring case and surrounding blanks.
bool mod_for_disc(const std::vector<std::string>& discs, std::string_view key, std::string_view serial);

// The leading decimal integer (white space and one sign allowed), saturated; 0 without digits.
std::int32_t mod_priority(std::string_view text);

// The names in a host folder in byte order; empty when it cannot be listed.
std::vector<std::string> list_host_dir(const std::string& path);

// A mod.ini read as a settings document: a leading UTF-8 byte-order mark is skipped and every
// section named "mod" in any ASCII case counts as the one "mod" section.
IniDocument parse_mod_ini(std::string_view text);

// True when a before b in load order.
bool mod_loads_before(const ModInfo& a, const ModInfo& b);

} // namespace torv
