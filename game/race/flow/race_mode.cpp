/*
 * Looks up mode words in two fixed tables and cuts test numbers out of fixed character positions
 * in the label. race_mode starts from defaults and lets later steps overwrite earlier ones, so a
 * licence class replaces the general licence word. Both public functions read their digits through
 * one helper and keep no state.
 */
#include "game/race/flow/race_mode.h"

#include <array>
#include <cctype>
#include <cstdlib>

namespace kelv::race {

namespace {

// The size test comes first because size() - 7 would wrap around for a shorter label.
std::string_view tail_of(std::string_view label) { return label.size() <= 7 ? label : label.substr(label.size() - 7); }

// atoi's reading of the text: leading blanks, a sign, then digits.
std::int32_t atoi_of(std::string_view text) {
    // strtol needs a terminated string, which a view does not promise, hence the copy. Base 10
    // reads "0012" as 12 rather than as octal; text without digits gives 0.
    return static_cast<std::int32_t>(std::strtol(std::string(text).c_str(), nullptr, 10));
}

struct ModeRow {
    std::string_view sequence;
    std::string_view word;
};

constexpr std::array<ModeRow, 8> kModes{{
    {"single_race", "ARCADE_SINGLE_RACE"},
    {"time_trial", "ARCADE_TIME_TRIAL"},
    {"solo_event", "VXMODE_EVENT_RACE"},
    {"championship", "VXMODE_CHAMPIONSHIP"},
    {"freerun", "VXMODE_FREE_RUN"},
    {"practice", "VXMODE_FREE_PRACTICE"},
    {"mission", "VXMODE_LICENSE_MISSION"},
    {"photo_drive", "VXMODE_EVENT_RACE"},
}};

constexpr std::array<ModeRow, 6> kClasses{{
    {"l0b", "VXMODE_LICENSE_B"},
    {"l0a", "VXMODE_LICENSE_A"},
    {"lib", "VXMODE_LICENSE_IB"},
    {"lia", "VXMODE_LICENSE_IA"},
    {"l0s", "VXMODE_LICENSE_S"},
    {"l0c", "VXMODE_LICENSE_COFFEE_BREAK"},
}};

} // namespace

std::pair<std::string, std::int32_t> race_mode(std::string_view sequence, std::string_view label) {
    std::string word = "NOTHING";
    std::int32_t number = -1;
    const std::string_view tail = tail_of(label);
    const bool license = sequence == "license" || sequence == "license_race";
    for (const ModeRow& row : kModes)
        if (row.sequence == sequence) word = row.word;
    if (sequence == "machinetest") {
        word = label.find("mt1000") != std::string_view::npos  ? "VXMODE_MACHINE_TEST_0_1000"
               : label.find("mtmax") != std::string_view::npos ? "VXMODE_MACHINE_TEST_MAX_SPEED"
                                                               : "VXMODE_MACHINE_TEST_0_400";
    }
    if (license) {
        word = "VXMODE_LICENSE";
        // A tail of "lia0003" gives VXMODE_LICENSE_IA; a class absent from the table keeps
        // VXMODE_LICENSE.
        for (const ModeRow& row : kClasses)
            if (tail.starts_with(row.sequence)) word = row.word;
    }
    if ((license || sequence == "mission") && tail.size() == 7) number = atoi_of(tail.substr(3, 4));
    return {word, number};
}

std::string license_title(std::string_view label) {
    const std::string_view fallback = "License";
    std::string_view rest = label;
    if (label.size() >= 3 && label[2] == 'l') {
        if (label.size() < 9) return std::string(fallback);
        // An 'l' in third place means two characters precede the class. Either branch leaves at
        // least seven characters in rest, which keeps the indexing below in range.
        rest = label.substr(2);
    } else if (label.size() < 7) {
        return std::string(fallback);
    }
    if (rest[0] != 'l') return std::string(fallback);
    // "I" for an "i" after the "l", then the character after that in upper case.
    std::string cls = rest[1] == 'i' ? "I" : "";
    cls += static_cast<char>(std::toupper(static_cast<unsigned char>(rest[2])));
    // "usl0b0012" ends as "License B-12": the class comes from rest, the number from the end of
    // the whole label.
    const std::int32_t number = atoi_of(label.substr(label.size() - 4));
    return "License " + cls + "-" + std::to_string(number);
}

} // namespace kelv::race
