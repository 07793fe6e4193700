/*
 * Plays a whole career through play_progress on a small made-up disc and checks the report, the
 * log, the runtime's game state, the booked race results and the save on disk. Most tests build a
 * Kit, which boots a runtime over the disc's files and then wraps the race_finished service with a
 * Recorder, so bookings are noted and still carried out. A test changes the ProgressDisc before
 * the Kit is made, or the ProgressPlan before play is called, and compares the outcome with the
 * full run. The Recorder works through process-wide services and globals, so one Kit at a time may
 * live, and the loops make a fresh one in their body.
 */
#include "game/menu_game/progress_player.h"

#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/menu/menu_services.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/services_registry.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/save/game_payload.h"
#include "game/save/game_save.h"
#include "game/save/scrambler.h"
#include "game/session/game_state.h"
#include "game/session/race_result.h"
#include "tests/support/game_disc.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/progress_disc.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using menu::ProgressPlan;
using menu::ProgressReport;
using menu::RaceResult;

// A product code of the valid form, made up.
const std::string kProduct = "BAQXZV-20417";
constexpr std::uint32_t kPointsTable = 0x6A6EF0;

// Every result handed to the booking, while a Recorder lives; the booking still runs.
struct Recorder;
// race_finished takes a plain function pointer, which can't carry state, so the living Recorder is
// reached through this global. It is null when none lives, and recording_book then only passes the
// call on.
Recorder* g_recorder = nullptr;
std::int64_t recording_book(menu::Runtime& runtime, const RaceResult& result);
// The booking that was installed before the Recorder came; recording_book ends by calling it.
std::int64_t (*g_book)(menu::Runtime&, const RaceResult&) = nullptr;


// Swaps the race_finished service for its own lifetime. Two must not overlap: the second would
// find recording_book installed and keep it as g_book, and a booking would then call itself
// without end.
struct Recorder {
    std::vector<RaceResult> booked;
    // The game's sequence best time and best place when each booking began.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sequence_seen;
    // A full copy of the services as they were, so the destructor puts back the whole set and not
    // just the one entry that was changed.
    menu::MenuServices saved;

    // g_book and g_recorder are set before the changed services are installed, so recording_book
    // has both from its first call.
    Recorder() : saved(menu::menu_services()) {
        menu::MenuServices services = saved;
        g_book = saved.race_finished;
        g_recorder = this;
        services.race_finished = recording_book;
        menu::install_menu_services(services);
    }
    // The old services return before g_recorder is cleared, so later bookings go straight to the
    // original function.
    ~Recorder() {
        menu::install_menu_services(saved);
        g_recorder = nullptr;
    }
    // The pointers lead into booked and keep booking order. Another booking may move the vector's
    // storage, so ask for them after the run has ended.
    std::vector<const RaceResult*> of_kind(std::int32_t kind) const {
        std::vector<const RaceResult*> out;
        for (const auto& r : booked)
            if (r.kind == kind) out.push_back(&r);
        return out;
    }
    // Gives the first result with this label, or null when the race was never booked; tests use
    // the null to prove that a race was skipped.
    const RaceResult* find(const std::string& code) const {
        for (const auto& r : booked)
            if (r.race_label == code) return &r;
        return nullptr;
    }
};

// The best time and place are read before the real booking runs, because that booking may change
// them. What is kept is therefore what the race started from, not what it left behind. Both
// vectors grow together, so index i means the same race in each.
std::int64_t recording_book(menu::Runtime& runtime, const RaceResult& result) {
    if (g_recorder) {
        g_recorder->booked.push_back(result);
        g_recorder->sequence_seen.emplace_back(runtime.state().pending_best_time, runtime.state().best_rank);
    }
    return g_book(runtime, result);
}

// The members die in reverse order: first the recorder, which restores the services, then the
// runtime, and last the RuntimeKit that supplied its files and folder.
struct Kit {
    RuntimeKit kit{false};
    std::unique_ptr<menu::Runtime> rt;
    std::unique_ptr<Recorder> recorder;

    explicit Kit(const ProgressDisc& disc = {}, bool with_folder = true) {
        for (const auto& [path, bytes] : disc.files()) kit.files.add(path, bytes);
        menu::RuntimeConfig c = kit.config();
        c.card_code = kProduct;
        // With an empty user folder the run has nowhere to save, which play_progress refuses
        // before it does anything.
        if (!with_folder) c.user_folder.clear();
        rt = kit.runtime(c);
        // Championship points by place, from a program of which only that table exists.
        rt->boot();
        // Three first places in the championship give 10 + 10 + 10 = 30 points, against 18 for a
        // rival who is second each time. Without this table the championship can't be won, and the
        // log would differ from kFullLog.
        if (const auto n = natives()) {
            FakeProgram program;
            const std::uint8_t points[8] = {10, 6, 4, 3, 2, 1, 0, 0};
            program.put(kPointsTable, points);
            n->database->get(n->config);
            n->database->program = test_program(program.image(kPointsTable, kPointsTable + 8));
        }
        // Made last, so that it wraps the services in place once the runtime has booted.
        recorder = std::make_unique<Recorder>();
    }
    ProgressReport play(const ProgressPlan& plan) { return menu::play_progress(*rt, plan); }
    ProgressReport play() { return play(menu::default_progress_plan(*rt)); }
    std::shared_ptr<menu::GameNatives> natives() { return menu::natives_of(*rt); }
    // The payload file of the natives' card, when there is one.
    std::filesystem::path payload() {
        // Needs the runtime's own natives. A test that registers other services in their place
        // can't call this, nor saved or read_back, since natives is null there.
        save::GameSave* card = natives()->card();
        return std::filesystem::path(card->folder()) / card->name();
    }
    // The folder is checked first, as a card without one has no payload path. The error_code form
    // makes a failing lookup count as not saved instead of throwing.
    bool saved() {
        std::error_code ec;
        return !natives()->card()->folder().empty() && std::filesystem::exists(payload(), ec);
    }
    // The saved game read back through the payload reader.
    menu::GameState read_back() {
        // Undoes the save in steps: raw bytes, unscrambled bytes, the game layout, then the state.
        // ASSERT macros can't be used in a function that returns a value, so a failing step is
        // marked with EXPECT and the state comes back as far as it was filled.
        save::GameSave* card = natives()->card();
        const auto bytes = card->read(card->name());
        EXPECT_TRUE(bytes);
        menu::GameState state;
        if (!bytes) return state;
        const auto plain = save::unscramble(*bytes, 0, static_cast<save::FileKind>(0));
        EXPECT_TRUE(plain);
        if (!plain) return state;
        const auto game = save::from_layout(*plain, card->layout());
        EXPECT_TRUE(game);
        if (game) {
            EXPECT_TRUE(save::read_game(*game, state, natives()->codes(), nullptr));
        }
        return state;
    }
};

// Compares whole lines, so a line with one more word or another number does not count as found.
bool has_line(const ProgressReport& report, const std::string& line) {
    for (const auto& l : report.log)
        if (l == line) return true;
    return false;
}

// The log as one text for failure messages, to show how far a run came.
std::string joined(const ProgressReport& report) {
    std::string s;
    for (const auto& l : report.log) s += l + "\n";
    return s;
}

// This runtime has no file reader and is never booted, so the plan is shown not to depend on a
// disc.
TEST(ProgressPlayer, TheDefaultPlan) {
    menu::RuntimeConfig c;
    menu::Runtime rt({}, c);
    const ProgressPlan plan = menu::default_progress_plan(rt);
    EXPECT_EQ(plan.player_name, "KELV");
    EXPECT_EQ(plan.credits, 5'000'000);
    ASSERT_EQ(plan.cars.size(), 7u);
    EXPECT_EQ(plan.cars[0], (std::pair<std::string, std::int32_t>{"panda_super_ie_90", 0}));
    EXPECT_EQ(plan.cars[4].first, "ford_gt_05");
    EXPECT_EQ(plan.cars[6].first, "r34_gtr_v2_nur_02");
    EXPECT_EQ(plan.licenses, (std::vector<std::string>{"l0b", "l0a", "lib", "lia", "l0s"}));
    EXPECT_EQ(plan.medal, "gold");
    EXPECT_EQ(plan.event_lists, (std::vector<std::string>{"BeginnerHallEvents", "ProfessionalHallEvents"}));
    EXPECT_EQ(plan.skip_events, std::vector<std::string>{"pr_vxworld_1000"});
    EXPECT_EQ(plan.target_permille, 260);
    EXPECT_EQ(plan.skip_lists, (std::vector<std::string>{"ExtremeHall", "EnduranceHall"}));
    EXPECT_EQ(plan.drive_car, "ford_gt_05");
    // A plan made by hand starts with no cars, no skipped lists, a target of 0 and no car to
    // drive. The test with empty plans relies on these four and clears the other lists itself.
    const ProgressPlan fresh;
    EXPECT_TRUE(fresh.cars.empty());
    EXPECT_EQ(fresh.target_permille, 0);
    EXPECT_TRUE(fresh.skip_lists.empty());
    EXPECT_TRUE(fresh.drive_car.empty());
}

// The whole log of the default plan on the small disc.
const std::vector<std::string> kFullLog = {
    "language chosen: the menus ask for boot",
    "new game for KELV on day 0",
    "bought panda_super_ie_90 (paint 0) into place 0",
    "bought impreza_wrx_sti_02 (paint 0) into place 1",
    "bought rx8_03 (paint 0) into place 2",
    "bought nsx_r_02 (paint 0) into place 3",
    "bought ford_gt_05 (paint 0) into place 4",
    "bought r390_race_98 (paint 0) into place 5",
    "bought r34_gtr_v2_nur_02 (paint 0) into place 6",
    "driving place 6: OK",
    "l0b: 16 tests gold, license held",
    "l0a: 16 tests gold, license held",
    "lib: 16 tests gold, license held",
    "lia: 8 tests gold, NOT held",
    "l0s: 16 tests gold, license held",
    "BeginnerHallEvents: 3 of 3 events won (2 races)",
    "ProfessionalHallEvents: 2 of 3 events won (4 races)",
    "event lists: BeginnerHall(3) ProfessionalHall(3) ExtremeHall(1) EnduranceHall(1) SpecialHall(8)",
    "won 1 events of BeginnerHall",
    "won 7 events of SpecialHall",
    "completion 26.0 %",
    "presents: 1 cars got; 1 courses open in Arcade",
    "driving ford_gt_05 (place 4, 0 PS)",
    "saved: 8 cars, 5000000 credits, day 22",
};

// The numbers of the log hang together. The two event lists book 2 + 4 = 6 races, and the fill-up
// adds sp_a to sp_g, which makes 13 first places. At 20 permille for a win that is 260 permille,
// shown as 26.0 %, and the fill-up stops there.
TEST(ProgressPlayer, AFullRunOfTheDefaultPlanEndsSavedWithItsLog) {
    Kit k;
    const ProgressReport report = k.play();
    ASSERT_TRUE(report.ok) << report.error << "\n" << joined(report);
    EXPECT_EQ(report.error, "");
    // Progress first: the cars, licences, events and the present reached the game.
    const menu::GameState& s = k.rt->state();
    // Seven cars are bought and the eighth is the present.
    EXPECT_EQ(s.garage_count(), 8);
    EXPECT_EQ(s.race_counts[1], 13u) << "thirteen first places: 260 permille";
    // Places count from 0, so 4 is the fifth car bought, ford_gt_05. The events were still driven
    // in place 6; the change to the plan's drive_car comes after them.
    EXPECT_EQ(s.current_car, 4);
    // The game ends with exactly the plan's credits, although seven cars were bought on the way.
    EXPECT_EQ(s.money, 5'000'000);
    EXPECT_EQ(s.username, "KELV");
    EXPECT_TRUE(s.series.name.empty()) << "the championship was ended";
    EXPECT_EQ(report.log, kFullLog);

    // The save lies in the data folder.
    const std::filesystem::path payload = k.payload();
    // rfind with position 0 can match only at the start, so this asks whether the path begins with
    // the folder. The tests below use the same form for log lines.
    EXPECT_EQ(payload.string().rfind(k.kit.options.path().string(), 0), 0u) << payload;
    EXPECT_TRUE(std::filesystem::exists(payload));
}

// A power on that asks no language goes straight to the card question.
TEST(ProgressPlayer, APowerOnWithoutTheLanguageQuestion) {
    ProgressDisc d;
    d.ask_language = false;
    Kit k(d);
    const ProgressReport report = k.play();
    ASSERT_TRUE(report.ok) << report.error;
    // Only the first line, about the language, may be missing; the rest of the log must be the
    // same, line for line.
    EXPECT_EQ(report.log, std::vector<std::string>(kFullLog.begin() + 1, kFullLog.end()));
}

// The same disc as an ISO image read through the file system, as the tool plays it: without
// the program's points table the championship is not won, so the fill-up runs it again.
TEST(ProgressPlayer, AFullRunOverADiscImage) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    std::vector<GameFile> files;
    for (const auto& [path, bytes] : ProgressDisc{}.files()) files.push_back({path, std::string(bytes.begin(), bytes.end())});
    const auto iso = make_game_iso(dir / "game.iso", full_disc(files));
    const std::unique_ptr<Disc> disc = Disc::open(iso.string());
    ASSERT_NE(disc, nullptr);
    // The Vfs works on the disc's volume and the runtime's two callbacks hold the Vfs by
    // reference. The order of declaration matters: the runtime goes first, then the Vfs, then the
    // disc.
    torv::Vfs vfs(disc->volume.get());
    menu::RuntimeConfig config;
    config.list_folder = [&vfs](const std::string& folder) { return vfs.list_dir(folder); };
    config.card_code = kProduct;
    config.user_folder = (dir / "data").string();
    std::filesystem::create_directories(config.user_folder);
    menu::install_menu_libraries();
    menu::Runtime rt([&vfs](const std::string& path) { return vfs.read(path); }, config);
    const ProgressReport report = menu::play_progress(rt, menu::default_progress_plan(rt));
    ASSERT_TRUE(report.ok) << report.error << "\n" << joined(report);
    EXPECT_TRUE(has_line(report, "ProfessionalHallEvents: 2 of 3 events won (4 races)"));
    // This line does not stand in kFullLog. The championship's three races count as first places
    // but the event itself stays open, so the fill-up takes it from the list once more.
    EXPECT_TRUE(has_line(report, "won 1 events of ProfessionalHall")) << joined(report);
    EXPECT_TRUE(has_line(report, "completion 26.0 %"));
    EXPECT_TRUE(has_line(report, "driving ford_gt_05 (place 4, 0 PS)"));
    const auto natives = menu::natives_of(rt);
    ASSERT_NE(natives, nullptr);
    save::GameSave* card = natives->card();
    EXPECT_EQ(card->folder().rfind(config.user_folder, 0), 0u) << card->folder();
    menu::GameState loaded;
    // A new GameSave on the same card, with the same codes and product code, loads the game, so
    // the result comes from the files and not from anything the first object still holds.
    ASSERT_EQ(save::GameSave(card->card(), natives->codes(), {}, kProduct).load(loaded), save::Result::OK);
    EXPECT_EQ(loaded.username, "KELV");
    EXPECT_EQ(loaded.money, 5'000'000);
    EXPECT_EQ(loaded.garage_count(), 8);
}

// Read back by the payload reader, the save holds what the run changed.
TEST(ProgressPlayer, TheSavedGameReadsBackAsTheRuntimesGame) {
    Kit k;
    const ProgressReport report = k.play();
    ASSERT_TRUE(report.ok) << report.error;
    const menu::GameState& s = k.rt->state();
    const menu::GameState back = k.read_back();
    EXPECT_EQ(back.username, s.username);
    EXPECT_EQ(back.day, s.day);
    EXPECT_EQ(back.current_car, s.current_car);
    EXPECT_EQ(back.license_words, s.license_words);
    EXPECT_EQ(back.race_counts, s.race_counts);
    EXPECT_EQ(back.total_prize_money, s.total_prize_money);
    EXPECT_EQ(back.available_cars, s.available_cars);
    EXPECT_EQ(back.available_courses, s.available_courses);
    EXPECT_EQ(back.calendar.size(), s.calendar.size());
    EXPECT_EQ(back.course_records, s.course_records);
    ASSERT_EQ(back.garage_count(), s.garage_count());
    // Places are compared one by one because a car's place has a meaning: current_car is an index
    // into the garage. Unused places are passed over.
    for (std::size_t i = 0; i < s.garage.size(); ++i) {
        if (!s.garage[i].used) continue;
        ASSERT_LT(i, back.garage.size());
        EXPECT_EQ(back.garage[i].label, s.garage[i].label) << i;
        EXPECT_EQ(back.garage[i].paint, s.garage[i].paint) << i;
    }
    EXPECT_EQ(back.garage[4].label, "ford_gt_05");
    // The credits live in the garage file beside the payload.
    save::GameSave card(k.natives()->card()->card(), k.natives()->codes(), {}, kProduct);
    menu::GameState loaded;
    ASSERT_EQ(card.load(loaded), save::Result::OK);
    EXPECT_EQ(loaded.money, 5'000'000);
    EXPECT_EQ(loaded.username, "KELV");
}

TEST(ProgressPlayer, WhatIsBookedForLicencesAndEvents) {
    Kit k;
    ASSERT_TRUE(k.play().ok);
    const Recorder& r = *k.recorder;
    const auto tests = r.of_kind(1);
    ASSERT_EQ(tests.size(), 72u) << "l0b, l0a, lib and l0s 16 each, lia 8: lia0009 to 16 are not in the table";
    EXPECT_EQ(r.find("lia0009"), nullptr);
    for (const RaceResult* t : tests) {
        EXPECT_EQ(t->medal, "gold");
        EXPECT_EQ(t->place, 0);
        EXPECT_TRUE(t->finished);
        // A test is driven 100 ms under the medal's time, so that it surely earns the medal.
        // l0s0001 gets the fallback of 30 s instead.
        EXPECT_EQ(t->time_ms, t->race_label == "l0s0001" ? 30'000 : static_cast<std::int32_t>(ProgressDisc::kGold) - 100)
            << t->race_label;
    }
    EXPECT_EQ(tests[0]->race_label, "l0b0001");
    EXPECT_EQ(tests[15]->race_label, "l0b0016");

    const auto championship = r.of_kind(4);
    ASSERT_EQ(championship.size(), 3u);
    // The three rounds are booked as races of kind 4. Their labels are the event's code with _1,
    // _2 and _3, while series_label keeps the code without the number.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(championship[i]->race_label, "pro_champ00301_" + std::to_string(i + 1));
        EXPECT_EQ(championship[i]->series_label, "pro_champ00301");
    }
    const auto events = r.of_kind(0);
    ASSERT_EQ(events.size(), 10u) << "beg_a, beg_b, pro_a and sp_a to sp_g";
    EXPECT_EQ(events[0]->race_label, "beg_a00001");
    EXPECT_EQ(events.back()->race_label, "sp_g00001");
    EXPECT_EQ(r.find("pr_vxworld_1000"), nullptr) << "skipped";
    EXPECT_EQ(r.find("ext_a00001"), nullptr) << "a skipped list";
    EXPECT_EQ(r.find("sp_h00001"), nullptr) << "the target was reached";
    // The finishers arrive in order of slot with the slot as their time: the player has 0 ms and
    // the five others 1 to 5 ms, so the player wins. The car is the last one bought, since the
    // events run before drive_car is chosen.
    for (const RaceResult* e : events) {
        EXPECT_TRUE(e->series_label.empty());
        EXPECT_EQ(e->time_ms, 0);
        ASSERT_EQ(e->finishers.size(), 6u);
        for (std::int32_t slot = 0; slot < 6; ++slot) {
            const RaceResult::Finisher& f = e->finishers[static_cast<std::size_t>(slot)];
            EXPECT_EQ(f.entry, slot) << "the player's car 0 first";
            EXPECT_EQ(f.car_label, "r34_gtr_v2_nur_02");
            EXPECT_EQ(f.paint, 0);
            EXPECT_TRUE(f.finished);
            EXPECT_EQ(f.time_ms, slot);
        }
    }
    // No best time or place of an earlier run reached an event's booking; the licence tests
    // share one block, so a test sees the best time of the tests before it, and only a better
    // time books a calendar day (the first test, then l0s0001's 30 s).
    ASSERT_EQ(r.sequence_seen.size(), r.booked.size());
    const std::uint32_t gold = ProgressDisc::kGold - 100;
    for (std::size_t i = 0; i < r.booked.size(); ++i) {
        const RaceResult& b = r.booked[i];
        // The best place is back at 15 before every booking, licence tests included; a first place
        // left over from the race before would show here as another number.
        EXPECT_EQ(r.sequence_seen[i].second, 15u) << b.race_label;
        if (b.kind != 1) {
            EXPECT_EQ(r.sequence_seen[i].first, menu::kNoTime) << b.race_label;
        } else if (i == 0) {
            EXPECT_EQ(r.sequence_seen[i].first, menu::kNoTime) << b.race_label;
        } else {
            // True for l0s0002 to l0s0016. l0s0001 itself still sees the gold time, because the
            // value is noted before its own 30 s are booked. From then on 30 s stands, as the
            // slower gold times don't replace it.
            const bool after_fast = b.race_label.rfind("l0s", 0) == 0 && b.race_label != "l0s0001";
            EXPECT_EQ(r.sequence_seen[i].first, after_fast ? 30'000u : gold) << b.race_label;
        }
    }
}

TEST(ProgressPlayer, TheMedalPicksItsTimeFromTheRow) {
    // Platinum has no time of its own here and goes by the gold one. Its tests are booked with the
    // medal name as given, but the licence is not held afterwards.
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"gold", ProgressDisc::kGold}, {"silver", ProgressDisc::kSilver}, {"bronze", ProgressDisc::kBronze},
        {"platinum", ProgressDisc::kGold}};
    for (const auto& [medal, time] : cases) {
        Kit k;
        ProgressPlan plan = menu::default_progress_plan(*k.rt);
        plan.medal = medal;
        // One licence is enough to see the time picked from the row, and it keeps the four runs
        // short.
        plan.licenses = {"l0b"};
        const ProgressReport report = k.play(plan);
        ASSERT_TRUE(report.ok) << medal << ": " << report.error;
        const RaceResult* t = k.recorder->find("l0b0003");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->medal, medal);
        EXPECT_EQ(t->time_ms, static_cast<std::int32_t>(time) - 100) << medal;
        EXPECT_TRUE(has_line(report, "l0b: 16 tests " + medal + (medal == "platinum" ? ", NOT held" : ", license held")))
            << joined(report);
    }
}

// A row of 120 bytes holds the gold time (bytes 0x76 and 0x77) but not the silver minutes
// and seconds (0x78 and 0x79): silver tests go at the fallback time.
TEST(ProgressPlayer, AMedalTimePastTheRowsEndIsNone) {
    for (const auto& [medal, time] : {std::pair<std::string, std::int32_t>{"gold", ProgressDisc::kGold - 100},
                                      {"silver", 30'000}}) {
        ProgressDisc d;
        // 0x78 is 120, so the last byte of the row is 0x77. The gold time just fits, and the
        // silver time begins one byte past the end.
        d.race_row_size = 0x78;
        Kit k(d);
        ProgressPlan plan = menu::default_progress_plan(*k.rt);
        plan.medal = medal;
        plan.licenses = {"l0b"};
        ASSERT_TRUE(k.play(plan).ok) << medal;
        const RaceResult* t = k.recorder->find("l0b0002");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->time_ms, time) << medal;
    }
}

// One change to the disc that the run can't get past, with the exact error it must end with.
struct StopCase {
    const char* name;
    ProgressDisc disc;
    std::string error;
};

std::vector<StopCase> stop_cases() {
    std::vector<StopCase> cases;
    // Every case starts from a fresh working disc and makes its one change there, so the error can
    // come only from that change.
    const auto add = [&cases](const char* name, const std::function<void(ProgressDisc&)>& change, std::string error) {
        ProgressDisc d;
        change(d);
        cases.push_back({name, d, std::move(error)});
    };
    // The errors of the menu steps close with the page and the focus the run was stuck at. Both
    // are empty when no page is open, as in the next case.
    add("no card question", [](ProgressDisc& d) { d.language_answers = false; },
        "power on: no question about the game's data (does the card hold a game already?) (page LanguageRoot, focus "
        "English)");
    add("movie to another project", [](ProgressDisc& d) { d.after_movie = "title"; },
        "power on: the boot project did not end at the title (page , focus )");
    add("no title page", [](ProgressDisc& d) { d.title_page = "TitleRoot"; },
        "power on: no title page (page TitleRoot, focus Arcade)");
    add("no mode button", [](ProgressDisc& d) { d.mode_button = "Career"; },
        "title: Pistaro mode not found (page TopRoot, focus Career)");
    add("no new game project", [](ProgressDisc& d) { d.new_game_project.clear(); },
        "new game: no project for making the game's data (page , focus )");
    // Thirty questions are more than the run is willing to answer, so it gives up with an error
    // rather than going on for ever.
    add("endless questions", [](ProgressDisc& d) { d.closing_questions = 30; },
        "new game: the questions did not end (page QuestionRoot, focus Ok)");
    add("another career project", [](ProgressDisc& d) { d.career_project = "garage"; },
        "new game: Pistaro mode did not start (page , focus )");
    add("no map", [](ProgressDisc& d) { d.map_page = "MapRoot"; }, "new game: no map (page MapRoot, focus Map)");
    add("a present that never goes", [](ProgressDisc& d) { d.present_answers = false; },
        "presents: the map did not come back (page PresentRoot, focus Take)");
    // The run calls these three script functions by name. A missing one is reported by its full
    // name, without page or focus, since no menu is waiting at that point.
    for (const char* name : {"wonRace", "extractSubRaceCode", "isChampionship"})
        add(name, [name](ProgressDisc& d) { d.missing_functions = {name}; },
            std::string("VXmodeProject::") + name + " not found");
    return cases;
}

TEST(ProgressPlayer, EachBrokenDiscStopsWithItsErrorAndSavesNothing) {
    for (const StopCase& c : stop_cases()) {
        Kit k(c.disc);
        const ProgressReport report = k.play();
        EXPECT_FALSE(report.ok) << c.name;
        EXPECT_EQ(report.error, c.error) << c.name << "\n" << joined(report);
        EXPECT_FALSE(has_line(report, "saved: 8 cars, 5000000 credits, day 22")) << c.name;
        // Only the new game's own save may be there, and it is not the plan's game.
        if (k.saved()) {
            // Some of the discs break after the new game has written its own save. NEWCOMER is the
            // name in that save; KELV would mean that the stopped run had saved as well.
            const menu::GameState back = k.read_back();
            EXPECT_EQ(back.username, "NEWCOMER") << c.name;
            EXPECT_NE(back.money, 5'000'000) << c.name;
        }
    }
}

TEST(ProgressPlayer, ARuntimeWithoutADataFolderIsRefusedAtOnce) {
    Kit k(ProgressDisc{}, false);
    const ProgressReport report = k.play();
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.error, "the runtime has no data folder (no memory card)");
    EXPECT_TRUE(report.log.empty());
    // The Kit has booted the runtime, but no project was started: the check for a data folder
    // comes before the power on.
    EXPECT_TRUE(k.rt->project_name().empty());
    EXPECT_TRUE(k.recorder->booked.empty());
}

TEST(ProgressPlayer, AScriptErrorEndsTheRunWithItsMessage) {
    ProgressDisc d;
    d.won_throws = true;
    Kit k(d);
    const ProgressReport report = k.play();
    EXPECT_FALSE(report.ok);
    EXPECT_NE(report.error.find("thrown: the career broke"), std::string::npos) << report.error;
    // The throw comes while events are being won. What was done until then stays in the report's
    // log, but the save on disk remains the one from the new game.
    EXPECT_TRUE(has_line(report, "l0s: 16 tests gold, license held")) << "the licences came before";
    EXPECT_EQ(k.read_back().username, "NEWCOMER") << "the game was not saved";
}

TEST(ProgressPlayer, ASaveThatFailsGivesTheResultsName) {
    ProgressDisc d;
    // The disc's new game now leaves no save behind. The run still goes through to its last step,
    // and there the save into the card fails with INVALID_FILE and creates nothing.
    d.save_new_game = false;
    Kit k(d);
    const ProgressReport report = k.play();
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.error, "save: INVALID_FILE") << joined(report);
    EXPECT_TRUE(has_line(report, "driving ford_gt_05 (place 4, 0 PS)"));
    EXPECT_FALSE(k.saved());
}

TEST(ProgressPlayer, WithoutNativesNothingIsBoughtAndTheSaveHasNoCard) {
    Kit k;
    // Services of another kind in the natives' place: the game object keeps its own natives.
    const auto other = std::make_shared<menu::CarServices>(*k.rt, k.rt->config(), nullptr);
    menu::register_services(*k.rt, other);
    ASSERT_EQ(menu::natives_of(*k.rt), nullptr);
    const ProgressReport report = k.play();
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.error, "save: NO_CARD") << joined(report);
    EXPECT_TRUE(has_line(report, "not bought: panda_super_ie_90"));
    // Without the database no test is skipped and none has a medal time.
    const auto tests = k.recorder->of_kind(1);
    // Five licences of 16 tests make 80. With the database it is 72, because lia0009 to lia0016
    // are then known to be absent from the table and are left out.
    EXPECT_EQ(tests.size(), 80u);
    for (const RaceResult* t : tests) EXPECT_EQ(t->time_ms, 30'000) << t->race_label;
}

TEST(ProgressPlayer, WithNoCarBoughtTheEventsRunWithAnEmptyCarLabel) {
    Kit k;
    ProgressPlan plan = menu::default_progress_plan(*k.rt);
    // A car that can't be bought is logged and passed over; it does not end the run. With an empty
    // garage there is nothing to drive, so both kinds of driving line are missing from the log.
    plan.cars = {{"no_such_car", 0}};
    const ProgressReport report = k.play(plan);
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_TRUE(has_line(report, "not bought: no_such_car"));
    for (const auto& line : report.log) EXPECT_EQ(line.rfind("driving place", 0), std::string::npos) << line;
    EXPECT_FALSE(has_line(report, "driving ford_gt_05 (place 4, 0 PS)"));
    ASSERT_FALSE(k.recorder->of_kind(0).empty());
    for (const RaceResult* e : k.recorder->of_kind(0))
        for (const auto& f : e->finishers) EXPECT_EQ(f.car_label, "");
    // The one car is the present, which is won without owning a car first.
    EXPECT_TRUE(has_line(report, "saved: 1 cars, 5000000 credits, day 15")) << joined(report);
}

TEST(ProgressPlayer, ATargetOfZeroWinsOnlyTheLists) {
    Kit k;
    ProgressPlan plan = menu::default_progress_plan(*k.rt);
    // A target of 0 is already met, so the fill-up wins nothing. The 6 races of the two event
    // lists stand alone: 6 × 2.0 = 12.0 %.
    plan.target_permille = 0;
    const ProgressReport report = k.play(plan);
    ASSERT_TRUE(report.ok) << report.error;
    for (const auto& line : report.log) EXPECT_EQ(line.rfind("won ", 0), std::string::npos) << line;
    EXPECT_TRUE(has_line(report, "completion 12.0 %")) << joined(report);
    EXPECT_EQ(k.recorder->find("sp_a00001"), nullptr);
}

TEST(ProgressPlayer, AnUnreadableCompletionLeavesItsLineOut) {
    ProgressDisc d;
    d.missing_functions = {"getRaceEventRecordStatistics"};
    Kit k(d);
    ProgressPlan plan = menu::default_progress_plan(*k.rt);
    // The fill-up needs the completion to know when to stop, so it is switched off here and only
    // the log line depends on the missing function.
    plan.target_permille = 0;
    const ProgressReport report = k.play(plan);
    ASSERT_TRUE(report.ok) << report.error;
    for (const auto& line : report.log) EXPECT_EQ(line.rfind("completion", 0), std::string::npos) << line;
}

TEST(ProgressPlayer, EventDataOfWrongKindsWinsNothing) {
    ProgressDisc d;
    d.wrong_kinds = true;
    Kit k(d);
    const ProgressReport report = k.play();
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_TRUE(has_line(report, "BeginnerHallEvents: 0 of 0 events won (0 races)")) << joined(report);
    EXPECT_TRUE(has_line(report, "ProfessionalHallEvents: 0 of 0 events won (0 races)"));
    // The line must end at the colon: no list is named, not even with a count of 0.
    EXPECT_TRUE(has_line(report, "event lists:"));
    EXPECT_TRUE(k.recorder->of_kind(0).empty());
}

TEST(ProgressPlayer, EmptyPlansAndExtremeCredits) {
    // The credits must pass through the state and the log unchanged, a negative sum and the
    // largest 64-bit number included; nothing clamps them or lets them wrap.
    for (const std::int64_t credits : {std::int64_t{-1}, std::numeric_limits<std::int64_t>::max(), std::int64_t{0}}) {
        Kit k;
        ProgressPlan plan;
        plan.licenses.clear();
        plan.event_lists.clear();
        plan.skip_events.clear();
        plan.credits = credits;
        plan.player_name = "";
        const ProgressReport report = k.play(plan);
        ASSERT_TRUE(report.ok) << credits << ": " << report.error;
        // With nothing to buy, test or race the calendar stays on day 0, and a garage without cars
        // can still be saved.
        EXPECT_EQ(report.log.back(), "saved: 0 cars, " + std::to_string(credits) + " credits, day 0") << joined(report);
        EXPECT_EQ(k.rt->state().money, credits);
        EXPECT_TRUE(k.recorder->booked.empty());
    }
}

} // namespace
} // namespace kelv::test
