/*
 * Edits the initials and licence tests of a save inside a copy, `state`, and lists the tests in
 * `tests`. start() boots the private Runtime once, copies the game in and calls read_tests(),
 * which asks the project's scripts for a test's unit and the database for its limit times.
 * set_medal() changes the unit's bytes directly, then books a run through the project's licence
 * object if the best kept time doesn't reach the medal, and rebuilds the list. Both depend on
 * start() having booted the project.
 */
#include "game/menu_editor/forelap_save_editor.h"

#include "game/menu/object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_editor/medal_times.h"
#include "game/menu_editor/save_editor.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_race/forelap_license.h"
#include "game/script/vm.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace kelv::menu {

namespace {

constexpr std::size_t kEntries = 10;
// A unit is a 16-byte head followed by ten 72-byte entries: 16 + 10 * 72 = 736 bytes.
constexpr std::size_t kEntriesAt = 16;
constexpr std::size_t kEntrySize = 72;
// This offset and the next two count from the start of an entry; kDetailAt and kBestPointsAt count
// from the start of the unit.
constexpr std::size_t kTimeAt = 16;
constexpr std::size_t kPointsAt = 32;
constexpr std::size_t kPassCodeAt = 36;
constexpr std::size_t kDetailAt = 4;
constexpr std::size_t kBestPointsAt = 8;
constexpr std::size_t kMaxInitials = 3;
constexpr const char* kNames[] = {"", "bronze", "silver", "gold"};

std::uint32_t get32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

void put32(std::uint8_t* at, std::uint32_t value) {
    for (int b = 0; b < 4; ++b) at[b] = static_cast<std::uint8_t>(value >> (8 * b));
}

std::uint8_t* entry(std::uint8_t* unit, std::size_t k) { return unit + kEntriesAt + k * kEntrySize; }

// Entries below `k` move up one place; the last becomes empty.
void delete_entry(std::uint8_t* unit, std::size_t k) {
    // For k = 2, entries 3 to 9 move (7 * 72 = 504 bytes); for k = 9 nothing moves and the entry
    // is only emptied. The ranges overlap, so this has to be memmove.
    std::memmove(entry(unit, k), entry(unit, k + 1), (kEntries - 1 - k) * kEntrySize);
    std::uint8_t* last = entry(unit, kEntries - 1);
    std::memset(last, 0, kEntrySize);
    // A time left at zero would read as a run of 0 ms, so the empty entry gets kNoTime, the mark
    // set_medal() tests for.
    put32(last + kTimeAt, kNoTime);
    std::memcpy(last + kPassCodeAt, "--------", 8);
}

std::optional<std::span<const std::uint8_t>> race_row(GameNatives& natives, const std::string& label) {
    natives.database->get(natives.config);
    return natives.database->row("RACE", label);
}

} // namespace

ForelapSaveEditor::ForelapSaveEditor(ReadFile reader, RuntimeConfig config)
    : runtime_(private_runtime(reader, config)) {}

ForelapSaveEditor::~ForelapSaveEditor() = default;

void ForelapSaveEditor::start(const GameState& game) {
    if (!started_) {
        runtime_->boot();
        runtime_->start_project("forelap", "");
        runtime_->settle(600);
        // Set only after all three steps have returned, so a boot that throws is tried again by
        // the next start().
        started_ = true;
    }
    state = game;
    read_tests();
}

std::uint8_t* ForelapSaveEditor::unit(std::int32_t index) {
    // The sign is tested before the cast, which would turn -1 into a huge index. -1 is the
    // unit_index of a test the scripts gave no unit.
    if (index < 0 || static_cast<std::size_t>(index) >= kForelapLicenseUnits) return nullptr;
    if (state.forelap_licences.size() != kForelapLicenseBytes) return nullptr;
    return state.forelap_licences.data() + static_cast<std::size_t>(index) * kForelapLicenseUnitSize;
}

void ForelapSaveEditor::read_tests() {
    tests.clear();
    const std::shared_ptr<GameNatives> natives = natives_of(*runtime_);
    if (!natives || state.forelap_licences.size() != kForelapLicenseBytes) return;
    natives->database->get(natives->config);
    script::Vm& vm = runtime_->vm();
    const script::Value license_id = find_global(vm, "forelap::getLicenseID");
    // Labels run from "l0p0001" to "l0p0048". The unit comes from the script, not from n, and
    // skipped tests leave no gap in `tests`, so a position in the list need not be n - 1.
    for (std::int32_t n = 1; n <= static_cast<std::int32_t>(kForelapLicenseUnits); ++n) {
        char label[32];
        std::snprintf(label, sizeof label, "l0p%04d", static_cast<int>(n));
        Test test;
        test.label = label;
        test.name = "Test " + std::to_string(n);
        if (license_id.kind == script::Kind::function) {
            const script::Value argument = script::Value::string(test.label);
            const script::Value id = vm.call(license_id, {&argument, 1});
            if (id.kind == script::Kind::integer && id.integer >= 0 &&
                id.integer < static_cast<std::int32_t>(kForelapLicenseUnits))
                test.unit_index = id.integer;
        }
        const auto row = race_row(*natives, test.label);
        const std::uint8_t* u = unit(test.unit_index);
        if (!u || !row || row->size() < kMedalRowSize) continue;
        test.medal_times = medal_times(*row);
        // Capped at 3 because the medal is used as an index into four-element tables; a stored 7
        // reads as gold.
        test.medal = static_cast<std::int32_t>(std::min<std::uint32_t>(get32(u + kDetailAt), 3));
        test.best_time = get32(u + kEntriesAt + kTimeAt);
        tests.push_back(std::move(test));
    }
}

// Keeps the first three ASCII letters in upper case: "a-7bcd" becomes "ABC". A name without
// letters leaves the old initials in place.
void ForelapSaveEditor::set_name(const std::string& name) {
    std::string initials;
    for (const char c : name) {
        if (initials.size() >= kMaxInitials) break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            initials.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    if (!initials.empty()) state.username = std::move(initials);
}

void ForelapSaveEditor::set_medal(std::size_t index, std::int32_t medal) {
    if (medal < 0 || medal > 3 || index >= tests.size()) return;
    const Test test = tests[index];
    std::uint8_t* u = unit(test.unit_index);
    if (!u) return;
    // Runs from the last entry to the first, since delete_entry() pulls later entries up: going
    // backwards, those have already been checked and none is skipped.
    for (std::size_t k = kEntries; k-- > 0;) {
        const std::uint32_t time = get32(entry(u, k) + kTimeAt);
        if (time == kNoTime) continue;
        bool drop = medal == 0;
        // Drops a time good enough for a better medal. With silver at 90,000 and gold at 85,000,
        // choosing bronze drops 88,000 and keeps 92,000. Gold drops nothing, and medal 0 drops
        // every timed entry.
        for (std::int32_t better = medal + 1; medal != 0 && better <= 3; ++better) {
            const std::uint32_t limit = test.medal_times[static_cast<std::size_t>(better)];
            if (limit != 0 && time <= limit) drop = true;
        }
        if (drop) delete_entry(u, k);
    }
    // Taken again from the entries that are left, as the one with the most points may just have
    // been deleted.
    std::uint32_t best_points = 0;
    if (medal != 0)
        for (std::size_t k = 0; k < kEntries; ++k) best_points = std::max(best_points, get32(entry(u, k) + kPointsAt));
    put32(u + kDetailAt, static_cast<std::uint32_t>(medal));
    put32(u + kBestPointsAt, best_points);

    const std::uint32_t t = test.medal_times[static_cast<std::size_t>(medal)];
    // Entry 0 counts as the best time. With a gold limit of 85,000, a best of 88,000 or an empty
    // entry leads to a booked run of exactly 85,000; a best of 84,000 needs none.
    const std::uint32_t best = get32(entry(u, 0) + kTimeAt);
    const std::shared_ptr<GameNatives> natives = natives_of(*runtime_);
    if (medal != 0 && t != 0 && (best == kNoTime || best > t) && natives && natives->game &&
        license_record_of(*natives->game) && forelap_license_load(*natives->game, state.forelap_licences)) {
        script::Vm& vm = runtime_->vm();
        const script::Value license = vm.attribute(find_global(vm, "game"), "license");
        if (license.kind == script::Kind::object) {
            const auto row = race_row(*natives, test.label);
            const std::uint32_t points =
                row ? forelap_license_points(*row, kNames[medal], t) : 0;
            const script::Value arguments[] = {script::Value::string(test.label),
                                               script::Value::string(kNames[medal]),
                                               script::Value::of_int(static_cast<std::int32_t>(t)),
                                               script::Value::of_int(static_cast<std::int32_t>(points)),
                                               script::Value::string(state.username),
                                               script::Value::of_int(-1),
                                               script::Value::of_int(-1)};
            vm.call(vm.attribute(license, "recordResult"), arguments);
        }
        // Replaces the whole block, so `u` must not be used from here on.
        state.forelap_licences = forelap_license_units(*natives->game);
    }
    read_tests();
}

} // namespace kelv::menu
