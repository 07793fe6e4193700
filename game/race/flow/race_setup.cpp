/*
 * Fills a race Setup from three sources: a comma-separated race text, the bytes of a grid file and
 * a saved replay. For a text, apply_race_text cuts it into items and apply_item writes each value
 * to its field, through helpers where the value has a form of its own. Items act in text order, so
 * a later one overwrites what an earlier one set, except that opponents add up. A grid file passes
 * through two steps: read_grid_file makes plain records and apply_grid_file copies them into the
 * setup. The picture settings live outside the Setup, in two statics that a picture item writes
 * together.
 */
#include "game/race/flow/race_setup.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/text.h"
#include "game/race/flow/replay_file.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kelv {

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// As atoi reads: white space, a sign, digits up to the first other byte; no digits give 0.
// Saturates at the int32 range instead of overflowing.
std::int32_t read_int(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // One past the int32 maximum is let through so that "-2147483648" reads exactly. Anything
        // larger becomes 2^32, and every further digit brings it back there, so the int64 cannot
        // overflow: "99999999999" ends as 2^32 and clamps to 2147483647.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) value = std::int64_t{1} << 32;
    }
    if (negative) value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// As atof reads, in the C locale: a number that does not read gives 0.
float read_float(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    // from_chars accepts a leading minus but not a plus, so the plus is skipped here.
    if (i < text.size() && text[i] == '+') ++i;
    float value = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) return 0;
    return result.ec == std::errc() ? value : 0.0f;
}

// An empty value counts as on, and so does "off": the comparison is with the exact text "0".
bool switch_on(std::string_view value) { return value != "0"; }

// The length selects which words are compared; a word that matches none gives view 1. "back" is
// view 1 with look_back set, and no other value clears look_back again.
void apply_view(Setup& setup, std::string_view value) {
    if (value.size() == 4) {
        setup.view = value == "roof" ? 6 : 1;
        if (value == "back") setup.look_back = true;
    } else if (value.size() == 2) {
        setup.view = value == "in" ? 0 : value == "tv" ? -1 : 1;
    } else {
        setup.view = 1;
    }
    // Runs last so that a number wins over the word rules: "12" has two characters and first gets
    // view 1, then becomes 12.
    if (!value.empty() && is_digit(value[0])) setup.view = read_int(value);
}

// Stores the eye only when the value has six or at least nine parts; with six, the last three
// become 0, 1, 0. Any other count leaves setup.eye as it was, and parts after the ninth are
// ignored.
void apply_eye(Setup& setup, std::string_view value) {
    std::array<float, 9> eye{0, 0, 0, 0, 0, 0, 0, 1, 0};
    std::size_t parts = 0;
    for (std::string_view part : torv::split(value, ':')) {
        if (parts == 9) break;
        eye[parts++] = read_float(part);
    }
    if (parts == 6) {
        eye[6] = 0;
        eye[7] = 1;
        eye[8] = 0;
    }
    if (parts == 6 || parts == 9) setup.eye = eye;
}

void apply_start(Setup& setup, std::string_view value) {
    setup.start_given = true;
    if (value == "course") {
        // Marks the start place only; the start type stays as it was.
        setup.start_on_course = true;
    } else if (value == "rolling") {
        setup.start_type = race::StartType::kOnTheMove;
        setup.rolling_speed = 22.222223f;
    } else if (value == "none") {
        setup.start_type = race::StartType::kAtOnce;
    } else if (value == "8") {
        setup.start_type = race::StartType::kStandingShort;
    } else if (value == "10") {
        setup.start_type = race::StartType::kStanding;
    } else {
        // Whatever is not a known word is read as a countdown: "5" gives 5, "90" gives 60 and
        // unreadable text gives 0. The values "8" and "10" are taken by the branches above and set
        // no countdown.
        setup.start_type = race::StartType::kStandingTimed;
        setup.countdown = std::clamp(read_int(value), 0, 60);
    }
}

void apply_picture(std::string_view value) {
    menu::PictureNumbers numbers{0, 0, 0, 0};
    std::size_t parts = 0;
    for (std::string_view part : torv::split(value, ':')) {
        if (parts == numbers.size()) break;
        // Parts that are not given stay 0, so "3:9" gives 3, 5, 0, 0.
        numbers[parts++] = std::clamp(read_int(part), -5, 5);
    }
    picture_settings(false) = race::PictureSettings::of(numbers);
    picture_settings(true) = race::PictureSettings::of(numbers);
}

// Keys that share a field follow text order: "ai" and "drive" both write autodrive, so the later
// one holds. "mt" is stored the other way round, with "mt=0" making the gearbox automatic.
void apply_item(Setup& setup, std::string_view key, std::string_view value) {
    const auto text = [&] { return std::string(value); };
    const auto at_least_0 = [&] { return std::max(read_int(value), 0); };
    if (key == "course") setup.course = text();
    else if (key == "car") setup.car = text();
    else if (key == "cars") setup.cars = std::clamp(read_int(value), 1, kMaxGridCars);
    else if (key == "opponents") {
        // Labels are appended, so a second opponents item lengthens the list instead of replacing
        // it.
        for (std::string_view label : torv::split(value, '/')) setup.opponents.emplace_back(torv::trim(label));
    } else if (key == "laps") setup.laps = std::clamp(read_int(value), 1, 99);
    else if (key == "paint") setup.paint = at_least_0();
    else if (key == "view") apply_view(setup, value);
    else if (key == "eye") apply_eye(setup, value);
    else if (key == "ai") setup.autodrive = switch_on(value);
    else if (key == "drive") setup.autodrive = value == "auto";
    else if (key == "pit") setup.pit = switch_on(value);
    else if (key == "mt") setup.choice.automatic = value == "0";
    else if (key == "asm") setup.choice.asm_on = switch_on(value);
    else if (key == "tcs") setup.choice.tcs_on = switch_on(value);
    else if (key == "bvex") setup.bvex = switch_on(value);
    else if (key == "skip") setup.skip = at_least_0();
    else if (key == "replay") setup.replay = at_least_0();
    else if (key == "hud") setup.hud = switch_on(value);
    else if (key == "photo") setup.photo = switch_on(value);
    else if (key == "smoke") setup.smoke = switch_on(value);
    else if (key == "driver") setup.driver_figure = switch_on(value);
    else if (key == "reflection") setup.reflection = switch_on(value);
    else if (key == "sim") setup.rail = value == "rail";
    else if (key == "wing") setup.wing = text();
    else if (key == "menus") setup.sequence = text();
    else if (key == "race") setup.event = text();
    else if (key == "entries") setup.entries = text();
    else if (key == "replay_file") setup.replay_file = text();
    else if (key == "save") setup.save = read_int(value);
    else if (key == "limit") setup.limit = at_least_0();
    else if (key == "auto_after") setup.auto_after = at_least_0();
    else if (key == "penalty") {
        setup.penalty = std::clamp(read_int(value), 0, 2);
        // Lets a reader of the setup tell a chosen penalty of 0 from the default 0.
        setup.penalty_given = true;
    } else if (key == "qualify") {
        setup.qualify = switch_on(value);
        // Zero laps lies outside the 1 to 99 that a laps item can give. These values hold only
        // until a later item changes them: "qualify=1,laps=5" ends with 5 laps.
        setup.laps = 0;
        setup.start_type = race::StartType::kAtOnce;
        setup.start_given = true;
    } else if (key == "start") apply_start(setup, value);
    else if (key == "picture") apply_picture(value);
}

// Makes no size check of its own; read_grid_file compares the size before each call.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return torv::ByteView(bytes).u32(at);
}

} // namespace

race::PictureSettings& picture_settings(bool replay) {
    // Both start neutral; a race built from the menus sets them from the options.
    static race::PictureSettings race_views;
    static race::PictureSettings replays;
    return replay ? replays : race_views;
}

void apply_race_text(Setup& setup, std::string_view text) {
    setup.configured = true;
    for (std::string_view item : torv::split(text, ',')) {
        // Splits at the first "=", so a value may itself contain one.
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) continue;
        apply_item(setup, torv::trim(item.substr(0, equals)), torv::trim(item.substr(equals + 1)));
    }
    // Done after the loop so that item order does not matter: "replay=600,ai=0" still drives
    // itself.
    if (setup.replay > 0) setup.autodrive = true;
}

Setup setup_from_env() {
    Setup setup;
    // A variable that is set but empty still marks the setup as configured.
    if (const char* text = SDL_getenv("KELV_RACE")) apply_race_text(setup, text);
    // Comes after the text, so the variable wins over "ai=0" in it.
    if (autodrive_asked()) setup.autodrive = true;
    return setup;
}

bool autodrive_asked() {
    const char* text = SDL_getenv("KELV_AUTODRIVE");
    return text && text[0] == '1';
}

bool race_text_asks_two_players(std::string_view text) {
    // Items are compared whole and untrimmed, so "players = 2" does not count. apply_item has no
    // such key and passes over the item.
    for (std::string_view item : torv::split(text, ','))
        if (item == "players=2") return true;
    return false;
}

GridFile read_grid_file(std::span<const std::uint8_t> bytes) {
    GridFile grid;
    const std::uint32_t count = bytes.size() >= 4 ? u32_at(bytes, 0) : 0;
    // The minimum is taken while the count is unsigned; a count above the int32 range would
    // otherwise turn negative in the cast.
    grid.cars = count == 0 ? 1 : static_cast<std::int32_t>(std::min<std::uint32_t>(count, kMaxGridCars));
    for (std::int32_t k = 0; k < grid.cars; ++k) {
        const std::size_t at = 4 + static_cast<std::size_t>(k) * kGridRecordBytes;
        // The count stays as read while records may hold fewer. With 380-byte records, a count of
        // 3 in 800 bytes gives cars 3 and two records, since the third would end at byte 1144.
        if (bytes.size() < at + kGridRecordBytes) break;
        GridFile::Car& car = grid.records.emplace_back();
        std::memcpy(car.equipment.bytes.data(), bytes.data() + at, sim::Equipment::kSheetSize);
        // The row id is the start of the sheet just copied, so it is read from the same offset.
        car.car_id = u32_at(bytes, at);
        car.place = static_cast<std::int32_t>(u32_at(bytes, at + sim::Equipment::kSheetSize));
    }
    return grid;
}

void apply_grid_file(Setup& setup, const GridFile& grid, const std::function<std::string(std::uint32_t)>& label_of) {
    setup.cars = grid.cars;
    // The lists are rebuilt together because they are matched by index. Opponent i is car i + 1,
    // while paints and grid places count from the player's car: three records give two opponents
    // and three paints. Without records the player's label and equipment stay as they were.
    setup.opponents.clear();
    setup.opponent_equipment.clear();
    setup.paints.clear();
    setup.grid_places.clear();
    for (std::size_t k = 0; k < grid.records.size(); ++k) {
        const GridFile::Car& car = grid.records[k];
        std::string label = label_of ? label_of(car.car_id) : std::string();
        if (k == 0) {
            setup.car = std::move(label);
            setup.equipment = car.equipment;
        } else {
            setup.opponents.push_back(std::move(label));
            setup.opponent_equipment.emplace_back(car.equipment);
        }
        setup.paints.push_back(car.equipment.u8(24));
        setup.grid_places.push_back(car.place);
    }
}

bool names_a_path(const std::string& name) {
    return name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
           name.find("..") != std::string::npos;
}

void apply_saved_replay(Setup& setup, const race::ReplayFile& replay) {
    // Every check comes before the first assignment; moving one below would let a refused replay
    // leave the setup half changed.
    if (replay.entries.empty()) throw torv::FormatError("the replay holds no car");
    if (names_a_path(replay.course)) throw torv::FormatError("the replay's course names a path: " + replay.course);
    for (const race::ReplayFile::Entry& entry : replay.entries)
        if (names_a_path(entry.car)) throw torv::FormatError("the replay's car names a path: " + entry.car);
    setup.course = replay.course;
    setup.car = replay.entries[0].car;
    // Clamped while unsigned, so 0 becomes 1 and 0xFFFFFFFF becomes 2147483647 instead of -1. The
    // paint below is limited the same way.
    setup.laps = static_cast<std::int32_t>(
        std::clamp<std::uint32_t>(replay.laps, 1, std::numeric_limits<std::int32_t>::max()));
    setup.cars = static_cast<std::int32_t>(replay.entries.size());
    setup.opponents.clear();
    setup.paints.clear();
    for (std::size_t i = 0; i < replay.entries.size(); ++i) {
        // The first entry is the player's and is left out here, but its paint is still stored, so
        // paints has one more element than opponents.
        if (i > 0) setup.opponents.push_back(replay.entries[i].car);
        setup.paints.push_back(static_cast<std::int32_t>(
            std::min<std::uint32_t>(replay.entries[i].paint, std::numeric_limits<std::int32_t>::max())));
    }
    setup.replay = 0;
    setup.skip = 0;
    setup.start_type = race::StartType::kAtOnce;
    setup.sequence.clear();
}

} // namespace kelv
