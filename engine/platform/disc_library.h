#pragma once

// The discs a player opened before: the recent list ([game] recent1 to recent32, newest
// first) and one record line per listed disc in [disc_library].

#include "engine/base/ini.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv::platform {

inline constexpr std::size_t kMaxRecentDiscs = 32;

// Which game a recorded disc holds; unknown for records written before it was kept.
enum class DiscEdition : std::uint8_t { unknown = 0, full = 1, forelap = 2 };

struct DiscRecord {
    std::string serial;
    std::string version;
    std::string region;
    std::string files_digest;
    std::string key;
    std::string title;
    bool verified = false;
    bool modified = false;
    DiscEdition edition = DiscEdition::unknown;
};

// Whether two paths name the same disc: separators unified, trailing separators dropped,
// and Windows-style paths compared without letter case.
bool same_disc_path(std::string_view a, std::string_view b);

std::vector<std::string> load_recent_discs(const IniDocument& settings);
// Rewrites the recent keys and drops the records of discs no longer listed.
void save_recent_discs(IniDocument& settings, const std::vector<std::string>& list);
std::vector<std::string> push_recent_disc(std::vector<std::string> list, const std::string& path);
std::vector<std::string> remove_recent_disc(std::vector<std::string> list, std::string_view path);

std::optional<DiscRecord> load_disc_record(const IniDocument& settings, std::string_view path);
// False when a field other than the title holds '|' or a control byte: such a line could
// not be read back field for field.
bool save_disc_record(IniDocument& settings, std::string_view path, const DiscRecord& record);

// The disc file's name for display.
std::string disc_file_name(std::string_view path);

// The name of the sibling game's short-edition release a serial belongs to, or nothing.
using ReleaseOfSerial = std::optional<std::string> (*)(std::string_view serial);
// One line for the record: its region's name when verified and the region is a known key,
// else its key; "Ombrel " and the release name instead when `release_of` (null:
// torv::ombrel_release) names the serial; then " v" and the version when there is one, and
// ", modified" for a modified copy.
std::string disc_record_label(const DiscRecord& record, ReleaseOfSerial release_of = nullptr);

// Helpers for sandboxed and mobile installs of the engine layer.
bool is_absolute_disc_path(std::string_view path);
std::vector<std::string> disc_path_candidates(std::string_view path, std::string_view base);
std::string rebase_app_container_path(std::string_view path, std::string_view current);
bool same_app_container(std::string_view a, std::string_view b);

} // namespace torv::platform
