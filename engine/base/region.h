#pragma once

// Disc regions, the region record a disc carries, the third game's language and unit
// rules, and the serial shortening of the disc key. Everything here is pure except the
// process-wide speed unit override, which is atomic.

#include "engine/base/language.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

enum class Region : std::uint32_t { Japan = 0, America = 1, Europe = 2 };

// The third game's edition: the full game or its short edition ("ombrel").
enum class GameKind : std::uint32_t { Full = 0, Ombrel = 1 };

// "jp", "us", "eu"; any other value counts as America.
const char* region_key(Region region);
// "NTSC-J", "NTSC-U", "PAL"; any other value counts as America.
const char* region_name(Region region);
// Exactly "jp", "us" or "eu".
std::optional<Region> region_from_key(std::string_view key);

struct RegionData {
    Region region = Region::America;
    GameKind game = GameKind::Full;
    std::optional<std::string> db;  // database suffix differing from the region's own
    std::optional<std::string> gcf; // configuration file differing from the region's own
    bool gcfs_per_language = false;

    // The key, then one "\n"-led line per field that is set; the default record is "us".
    std::string to_text() const;
    // The reader of to_text's form; nothing when the first line is not a region key.
    static std::optional<RegionData> from_text(std::string_view text);

    text::Language default_language() const;
    std::string db_suffix() const;
    std::string gcf_path() const;
    // The languages the disc carries, in the disc's order.
    std::vector<text::Language> languages() const;
    std::string language_page() const;
    std::string course_path(std::string_view name, text::Language language) const;
};

// The short edition's language from its configuration file's name ending.
text::Language ombrel_language(const std::optional<std::string>& gcf);

// The disc's languages that the predicate accepts; when none, every accepted language in
// the order US, JP, then the rest by number.
std::vector<text::Language> playable_languages(const RegionData& data,
                                               const std::function<bool(text::Language)>& accept);
text::Language choose_language(const RegionData& data, std::span<const text::Language> available,
                               std::optional<text::Language> wanted);

struct Units {
    bool mph = false;
    std::string power_label;
    bool power_scaled = false;
    bool torque_ft_lb = false;
};

Units language_units(text::Language language);
int money_scale(text::Language language);
bool is_european(text::Language language);

// Process-wide override of the speed unit: true miles per hour, false km/h.
void set_speed_unit(std::optional<bool> mph);
std::optional<bool> speed_unit();
// " MPH " gives true, "km/h" and "kmh" false, anything else nothing.
std::optional<bool> parse_speed_unit(std::string_view text);

// The serial without '.' and with '_' turned into '-': ABCD_123.45 gives ABCD-12345.
std::string short_serial(std::string_view serial);

} // namespace torv
