#pragma once

// The sibling product Torvane's text save of a third-game career, read whole into a
// GameState; engine/third_game_saves/text_save.h writes it.
//
// load_from_text throws FormatError with one of: "vxmode save: empty", "vxmode save: not a
// VX mode save", "vxmode save: from a newer version (<n>)", "vxmode save: unsupported
// version <n>", "vxmode save: bad line: <line>", "vxmode save: truncated". A hexadecimal
// token, "%" pair or "owned" character without a hexadecimal digit raises
// std::invalid_argument, a "parts"/"sparts" value over 64 bits std::out_of_range: callers
// treat every standard exception as a refusal. Memory stays within a small multiple of the
// text: every list grows by at most one entry a line, "champ" lists are below 64 entries.
// Any thread may call it.

#include "engine/sim/exact/car_settings.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv::game {

// The first word of a text save's first line, before its version number.
inline constexpr std::string_view kTextSaveWord = "TORV-VXMODE";

inline constexpr std::int32_t kArcadeNoPosition = 8;

struct GarageCar {
    std::uint32_t serial = 0;
    std::string label;
    std::string text2;
    std::int32_t value = 0;
    std::array<std::uint64_t, 27> parts{};
    std::array<std::uint64_t, 2> owned{}; // a 128-bit set, low word first
    sim::CarSettings settings{};
    std::int32_t ref_final = 0;
    std::int32_t auto_final = 0; // not kept in the text save
    std::string text3;
    double cond_value = 0.0;
    float cond_a = 0.0f;
    float cond_b = 0.0f;
    float cond_c = 0.0f;
    friend bool operator==(const GarageCar&, const GarageCar&) = default;
};

struct SettingFile {
    std::string name;
    std::array<std::uint64_t, 27> parts{};
    sim::CarSettings settings{};
    std::int32_t value_a = 0;
    std::uint32_t value_b = 0;
    std::int64_t info_value = 0;
    std::int32_t info_int = 0;
    std::string info_text;
    friend bool operator==(const SettingFile&, const SettingFile&) = default;
};

struct RankEntry {
    double time = 0.0;
    std::string name;
    std::uint32_t value = 0;
    std::string text2;
    std::uint32_t value2 = 0;
    std::string text3;
    friend bool operator==(const RankEntry&, const RankEntry&) = default;
};

struct Championship {
    std::string name;
    std::vector<std::string> events;
    std::int32_t round = 0;
    std::vector<std::int32_t> points;
    std::vector<std::string> entrants;
    std::vector<std::int32_t> places;
    friend bool operator==(const Championship&, const Championship&) = default;
};

struct MachineRecords {
    double time_400 = -1.0;
    double time_1000 = -1.0;
    double time_max = -1.0;
    std::string car_400;
    std::string car_1000;
    std::string car_max;
    friend bool operator==(const MachineRecords&, const MachineRecords&) = default;
};

struct LicenseResult {
    std::int32_t result = -1;
    double time = -1.0;
    friend bool operator==(const LicenseResult&, const LicenseResult&) = default;
};

// The short edition's progress: a view over a GameState's `ombrel_licenses`, `ombrel_places`
// and `ombrel_presents`, which keep the storage. Licence numbers are course numbers; a place
// is keyed by (level 0..2, course), 0 a win. A view made from a const state (ombrel_of) only
// reads: its recorders are non-const members.
class OmbrelState {
public:
    struct License {
        std::int32_t result = -1; // the medal: -1 none, 0 gold, 1 and 2 the lesser ones
        double time = -1.0;       // the best time in seconds; -1 until one was recorded
        friend bool operator==(const License&, const License&) = default;
    };
    using Licenses = std::map<std::int32_t, License>;
    using Places = std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t>;
    using Presents = std::set<std::string>;

    OmbrelState(Licenses& licenses, Places& places, Presents& presents)
        : licenses_(&licenses), places_(&places), presents_(&presents) {}

    const Licenses& licenses() const { return *licenses_; }
    const Places& places() const { return *places_; }
    const Presents& presents() const { return *presents_; }
    Presents& presents() { return *presents_; }

    // Ignored unless license >= 0 and medal is 0..2; a better medal, a shorter positive time.
    void record_license(std::int32_t license, std::int32_t medal, double time);
    // Ignored unless level is 0..2 and course and place are 0 or more; the smaller place stays.
    void record_place(std::int32_t level, std::int32_t course, std::int32_t place);

    std::int32_t medal(std::int32_t license) const; // -1 without an entry
    bool license_passed(std::int32_t license) const;
    bool license_gold(std::int32_t license) const;
    std::int32_t place(std::int32_t level, std::int32_t course) const; // 8 without an entry
    bool won(std::int32_t level, std::int32_t course) const;
    bool won_any(std::int32_t course) const;
    bool won_pro(std::int32_t course) const; // won at level 1 or 2

private:
    Licenses* licenses_;
    Places* places_;
    Presents* presents_;
};

inline constexpr std::size_t kLicenseCount = 6;
inline constexpr std::size_t kLicenseTests = 8;

namespace detail {
template <std::size_t N>
constexpr std::array<std::int32_t, N> filled(std::int32_t value) {
    std::array<std::int32_t, N> out{};
    out.fill(value);
    return out;
}
} // namespace detail

struct GameState {
    std::int64_t credits = 0;
    std::uint32_t day = 1;
    std::uint32_t races = 0;
    std::uint32_t wins = 0;
    std::int64_t prize_money = 0;
    double distance = 0.0;
    std::uint32_t next_serial = 0;
    std::uint32_t trophies = 0;
    std::uint32_t prize_cars = 0;
    std::uint32_t trophy_flags = 0;
    std::uint32_t rng = 0x87654321u;
    std::vector<GarageCar> garage;
    std::int32_t ride = -1; // index into garage; -1 none
    std::vector<std::string> wheels;
    std::array<std::array<LicenseResult, kLicenseTests>, kLicenseCount> licenses{};
    std::map<std::string, std::int32_t> race_results;
    std::set<std::string> prizes;
    Championship championship;
    std::vector<SettingFile> setting_files;
    MachineRecords machine_records;
    std::array<bool, 2> endings{};
    bool ombrel_transfer = false;
    std::map<std::string, std::vector<RankEntry>> rankings;
    std::string player;
    std::string comment;
    std::int32_t arcade_value = 0;
    std::array<bool, 12> arcade_flags{};
    std::uint32_t arcade_extra = 0;
    std::array<std::int32_t, 144> arcade_best = detail::filled<144>(kArcadeNoPosition);
    std::array<std::int32_t, 10> arcade_rank = detail::filled<10>(kArcadeNoPosition);
    std::map<std::int32_t, OmbrelState::License> ombrel_licenses;
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> ombrel_places;
    std::set<std::string> ombrel_presents;
    std::vector<std::uint8_t> ps2_options;
    friend bool operator==(const GameState&, const GameState&) = default;
};

// The state's short-edition progress; the const form reads only.
OmbrelState ombrel_of(GameState& state);
const OmbrelState ombrel_of(const GameState& state);

// The 52 settings values in their declared order, the order of a save's settings lines.
std::array<std::int32_t*, sim::CarSettings::kCount> settings_fields(sim::CarSettings& settings);
std::array<const std::int32_t*, sim::CarSettings::kCount> settings_fields(const sim::CarSettings& settings);

// "ATnn????" (8 characters) or "ttnn" (4): nn - 1 when that is 0 to 9; otherwise -1.
std::int32_t time_trial_index(const std::string& name);

// The whole text of a save; see the header comment for what it throws.
GameState load_from_text(const std::string& text);

} // namespace torv::game
