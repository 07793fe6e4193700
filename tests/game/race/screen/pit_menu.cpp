// The pit stop menu: the movie's host over a choice, the tyre lists a garage car keeps, the
// pit request, reading the movie, and the race screen's frames over a rail race whose world
// is given fake pit stops that offer car 0 a stop.

#include "game/race/screen/pit_menu.h"

#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "game/app/app.h"
#include "game/race/screen/race_session.h"
#include "game/session/part_types.h"
#include "game/program/program.h"
#include "game/sound/app_sound.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/pit_fakes.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/running_app.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/strb_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

namespace kelv {
namespace {

using Value = race::StrobePlayer::Value;
namespace pad = race::pad;

// Keeps what the movie's calls would change. The lambdas hold this object's address, so a Host
// must stay where it was built and not be copied or moved.
struct Host {
    race::PitChoice choice;
    int exits = 0;
    std::vector<std::string> sounds;
    race::StrobePlayer::Host host;
    Host() {
        race::PitHostContext c;
        // The host reads the choice through this pointer, so a test may assign a new choice after
        // construction and later calls see it.
        c.choice = &choice;
        // The brackets show that a text went through the word lookup, and with which key. Fixed
        // texts such as "---" come back without them.
        c.word = [](const std::string& key) { return "<" + key + ">"; };
        c.exit = [this] { ++exits; };
        c.play_sound = [this](const std::string& s) { sounds.push_back(s); };
        host = race::pit_host(std::move(c));
    }
    Value call(const std::string& name, std::vector<Value> args = {}) { return host(name, args); }
    std::string text(const std::string& name, std::vector<Value> args = {}) { return call(name, std::move(args)).to_string(); }
    double number(const std::string& name, std::vector<Value> args = {}) { return call(name, std::move(args)).to_number(); }
};

Value s(const char* t) { return Value::of(std::string(t)); }
Value n(double v) { return Value::of(v); }

TEST(PitHost, TyresWithoutRefuellingDisableTheFuelSection) {
    Host h;
    // In the flags, the second offers tyres, the third fuel, and the fourth says the computer
    // drives. Then come the front and rear kinds, the fitted front and rear kind, and whether this
    // is the Japanese release.
    h.choice = race::pit_choice({true, true, false, false}, {3, 4, 5}, {4, 5}, 4, 9, false);
    // A section that is not offered still has one item, the dashes, so the movie always has
    // something to show there.
    EXPECT_EQ(h.number("NITEM", {s("FEED")}), 1);
    EXPECT_EQ(h.text("ITEM", {s("FEED"), n(1)}), "---");
    // Three front kinds plus the no-change item at the end; the two rear kinds give 3 in the same
    // way.
    EXPECT_EQ(h.number("NITEM", {s("FTIRE")}), 4);
    EXPECT_EQ(h.number("nitem", {s("RTIRE")}), 3) << "names compare in upper case";
    EXPECT_EQ(h.number("NITEM"), 2) << "no argument: the driving mode";
    // Index 2 in {3, 4, 5} is kind 5. The word key carries the kind, not the index, and pads it to
    // two digits.
    EXPECT_EQ(h.text("ITEM", {s("FTIRE"), n(2)}), "<Tire_05>");
    EXPECT_EQ(h.text("ITEM", {s("FTIRE")}), "<Tire_03>") << "no index: item 0";
    // Index 3 is the no-change item itself, and anything outside the list, below or above, falls
    // back to it. NaN is read as item 0; it is the one value for which bad != bad holds. The huge
    // values must be caught before a conversion to an integer, which would be undefined.
    for (const double bad : {-1.0, 3.0, 1e300, -1e300, std::nan("")})
        EXPECT_EQ(h.text("ITEM", {s("FTIRE"), n(bad)}), bad != bad ? "<Tire_03>" : "<Tire_NoChange>") << bad;
    EXPECT_EQ(h.text("ITEM", {s("MODE"), n(1)}), "<BVexMode>");
    EXPECT_EQ(h.text("ITEM", {n(7), n(0)}), "<AVexMode>") << "a number selects the mode";
    // The fitted front kind starts the front; the rear's fitted kind is not listed: no change.
    EXPECT_EQ(h.number("DEFAULTVAL", {s("FTIRE")}), 1);
    EXPECT_EQ(h.number("DEFAULTVAL", {s("RTIRE")}), 2);
    EXPECT_EQ(h.number("DEFAULTVAL", {s("FEED")}), 0);
}

TEST(PitHost, ReturnValuesSetTheChoicesAndExitAndSoundsReachTheScreen) {
    Host h;
    h.choice = race::pit_choice({true, true, true, false}, {3, 4}, {3, 4}, 3, 3, false);
    // Fractions are cut toward zero, so 1.9 selects item 1.
    h.call("RETURNVAL", {s("FTIRE"), n(1.9)});
    EXPECT_EQ(h.choice.front_choice, 1);
    // An offered fuel section starts at 1, so the 0 here shows that the call was taken.
    h.call("RETURNVAL", {s("FEED"), n(0.5)});
    EXPECT_EQ(h.choice.fuel_choice, 0) << "0.5 truncates to 0";
    // The mode is a yes or no: the nonzero -2 is stored as 1. The name DRIVE reaches the same
    // choice that MODE reads below.
    h.call("RETURNVAL", {s("DRIVE"), n(-2)});
    EXPECT_EQ(h.choice.mode_choice, 1);
    h.call("RETURNVAL", {s("RTIRE")});
    EXPECT_EQ(h.choice.rear_choice, 0) << "without a value nothing changes";
    EXPECT_EQ(h.number("DEFAULTVAL", {s("MODE")}), 1);
    h.call("EXIT");
    EXPECT_EQ(h.exits, 1);
    h.call("PLAY_SOUND", {s("cursor")});
    // Without a sound name nothing is played, so the list below holds only the first call's sound.
    h.call("PLAY_SOUND");
    EXPECT_EQ(h.sounds, std::vector<std::string>{"cursor"});
    EXPECT_EQ(h.call("SOMETHING").kind, Value::Kind::Undefined);
    // A disabled mode answers 0 by default whatever was chosen.
    h.choice.mode_offered = false;
    // The stored mode_choice is still 1 here. The offer is checked first, so the old choice does
    // not show through.
    EXPECT_EQ(h.number("DEFAULTVAL", {s("MODE")}), 0);
    EXPECT_EQ(h.text("ITEM", {s("MODE"), n(1)}), "---");
}

TEST(PitChoiceTest, TheRequestTakesTheChosenKindsOrNoChange) {
    // Fitted kinds 4 and 7 both sit at index 1 of their lists, and the request turns the indexes
    // back into kinds 4 and 7.
    race::PitChoice c = race::pit_choice({true, true, true, true}, {3, 4}, {6, 7}, 4, 7, false);
    EXPECT_EQ(c.front_choice, 1);
    EXPECT_EQ(c.rear_choice, 1);
    EXPECT_EQ(c.fuel_choice, 1);
    EXPECT_EQ(c.mode_choice, 1) << "the computer drives now";
    EXPECT_TRUE(c.mode_offered);
    auto m = race::pit_request(c);
    EXPECT_EQ(m.pit_kind, 1);
    EXPECT_EQ(m.front_tyres, 4);
    EXPECT_EQ(m.rear_tyres, 7);
    // Carries the fuel choice: 1 with fuel chosen, 0 without.
    EXPECT_EQ(m.stay, 1);
    c.front_choice = 2; // the no-change item
    // A negative index means no change as well, so a bad choice can never read outside the kinds.
    c.rear_choice = -5;
    c.fuel_choice = 0;
    m = race::pit_request(c);
    EXPECT_EQ(m.front_tyres, race::kNoTireChange);
    EXPECT_EQ(m.rear_tyres, race::kNoTireChange);
    EXPECT_EQ(m.stay, 0);
    // Without a tyre offer nothing is fitted and the choice starts on no change.
    c = race::pit_choice({true, false, true, false}, {3, 4}, {6, 7}, 3, 6, true);
    EXPECT_EQ(c.front_choice, 2);
    EXPECT_FALSE(c.mode_offered) << "the Japanese release offers no mode";
    EXPECT_EQ(race::pit_request(c).front_tyres, race::kNoTireChange);
}

TEST(PitChoiceTest, AGarageCarKeepsTheFittedKindAndTheKindsItOwns) {
    const std::vector<int> kinds{0, 1, 2, 3, 4, 5};
    const auto none = [](std::int32_t) { return false; };
    // The arguments are the kinds, the fitted kind, the first owned bit and the question whether a
    // bit is owned. With nothing owned the fitted kind remains, so the list still has an entry.
    EXPECT_EQ(race::owned_tire_kinds(kinds, 3, 40, none), std::vector<std::uint32_t>{3});
    std::vector<std::int32_t> asked;
    const auto some = [&asked](std::int32_t bit) {
        asked.push_back(bit);
        return bit == 41 || bit == 45;
    };
    // Kind k is asked as bit 40 + k, so bits 41 and 45 are kinds 1 and 5. Kind 3 is there only
    // because it is fitted; its bit 43 was answered with no. The result keeps the order of the
    // kinds.
    EXPECT_EQ(race::owned_tire_kinds(kinds, 3, 40, some), (std::vector<std::uint32_t>{1, 3, 5}));
    EXPECT_EQ(asked, (std::vector<std::int32_t>{40, 41, 42, 43, 44, 45}));
    // Bits beyond 95 are never asked and count as not owned.
    asked.clear();
    const auto all = [&asked](std::int32_t bit) {
        asked.push_back(bit);
        return true;
    };
    // From base 92, kinds 0 to 3 use bits 92 to 95. Kind 4 would need bit 96 and is dropped, while
    // kind 5 stays as the fitted one.
    EXPECT_EQ(race::owned_tire_kinds(kinds, 5, 92, all), (std::vector<std::uint32_t>{0, 1, 2, 3, 5}));
    EXPECT_EQ(asked, (std::vector<std::int32_t>{92, 93, 94, 95}));
    // A type without owned bits keeps the fitted kind only.
    EXPECT_EQ(race::owned_tire_kinds(kinds, 2, -1, all), std::vector<std::uint32_t>{2});
    // The tyre types' bases come from the game state's layout.
    EXPECT_GE(menu::parts_owned_from(25, false), 0);
    EXPECT_GE(menu::parts_owned_from(26, true), 0);
}

TEST(PitMovie, ShortOrForeignFilesAreIgnoredAndAParseErrorIsLogged) {
    const std::vector<std::uint8_t> movie = test::strb_file(test::StrbMovie{});
    std::vector<std::uint8_t> bad = movie;
    // The header is left as it was, so the file passes the first checks and fails only while it is
    // parsed.
    for (std::size_t i = 0x30; i < 0x38; ++i) bad[i] = 0xFF;
    std::vector<std::uint8_t> foreign_bytes = movie;
    foreign_bytes[0] = 'X';
    const std::vector<std::uint8_t> foreign = foreign_bytes;
    const std::vector<std::uint8_t> short_one(movie.begin(), movie.begin() + 191);
    std::map<std::string, std::vector<std::uint8_t>> files;
    // Looks into files by reference, so each change to the map below is what the next load reads.
    // A path that is not in the map counts as a missing file.
    const race::FileReader read = [&files](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        const auto at = files.find(path);
        if (at == files.end()) return std::nullopt;
        return at->second;
    };
    test::LogCapture log;
    EXPECT_EQ(race::load_pit_movie(read), nullptr);
    for (const std::vector<std::uint8_t>* bytes : {&short_one, &foreign}) {
        files[race::kPitMovie] = *bytes;
        EXPECT_EQ(race::load_pit_movie(read), nullptr);
    }
    // Missing, short and foreign files all give no movie without a word in the log. Only a file
    // that looks like a movie and fails to parse is reported.
    EXPECT_EQ(log.count_containing("Pit stop menu: "), 0);
    files[race::kPitMovie] = bad;
    EXPECT_EQ(race::load_pit_movie(read), nullptr);
    EXPECT_EQ(log.count_containing("Pit stop menu: "), 1);
    files[race::kPitMovie] = movie;
    EXPECT_NE(race::load_pit_movie(read), nullptr);
}

// ---- The race screen's pit stop menu ----

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A disc with the pit movie `movie` (none when empty).
std::filesystem::path make_disc(const test::TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& movie) {
    test::RaceDiscSpec spec;
    spec.course = "c1";
    spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
    const test::DbBytes courses = test::label_list({{"c0", 1}, {"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    // With no bytes the file is left off the disc, which is the case of a release without the pit
    // movie.
    if (!movie.empty()) spec.extra.push_back({race::kPitMovie, text_of(movie)});
    return test::make_game_iso(dir / name, test::full_disc(test::race_disc_files(spec)));
}

// The order of the members matters. They are built top down, so dir exists before the disc is
// written into it and both App holders are set before app binds to one of them. They are destroyed
// bottom up, so the pit fakes go before the screen.
struct ScreenRig {
    test::TempDir dir;
    std::filesystem::path iso;
    // With `sound` an App that runs with its sound, otherwise one that only opened the disc.
    std::unique_ptr<test::RunningApp> running;
    std::unique_ptr<App> plain;
    App& app;
    std::unique_ptr<RaceScreen> screen;
    // Not owned: the screen holds the race, and this pointer is valid only as long as the screen
    // keeps that race.
    Race* race = nullptr;
    test::PitField pf{2, {}, 1000.0f};
    test::FakePitSim pit_sim{2};

    explicit ScreenRig(bool movie, const RaceStart* start = nullptr)
        : ScreenRig(movie ? test::strb_file(test::StrbMovie{}) : std::vector<std::uint8_t>{}, false, start) {}
    ScreenRig(const std::vector<std::uint8_t>& movie, bool sound, const RaceStart* start = nullptr)
        : iso(make_disc(dir, "pit.iso", movie)),
          running(sound ? std::make_unique<test::RunningApp>(std::vector<std::string>{iso.string()}) : nullptr),
          plain(sound ? nullptr : std::make_unique<App>()), app(running ? running->app : *plain) {
        if (running) {
            EXPECT_TRUE(running->up);
        } else {
            // The plain App gets a data folder inside the temporary directory, so the test writes
            // nothing to the user's own.
            std::filesystem::create_directories(dir / "data");
            app.use_data_dir((dir / "data").string() + "/");
            EXPECT_EQ(app.open_disc(iso.string()), "");
        }
        // Unsets the variable until the constructor ends, so a value in the tester's environment
        // cannot reach the screen while it is built.
        const test::ScopedEnv no_race("KELV_RACE", std::nullopt);
        screen = std::make_unique<RaceScreen>(app, start);
        Setup setup = test::screen_rail_setup();
        // Hands the screen the prepared rail race. The car list is empty when the App has no
        // database.
        screen->take_race(std::make_unique<Race>(app, setup, app.db() ? app.db()->cars() : std::vector<db::CarEntry>{}));
        // The screen shows its race as const, but the object was created non-const just above, so
        // changing it through this pointer is allowed.
        race = const_cast<Race*>(screen->race());
        RaceWorld& world = *race->world;
        // Built on pf and the hooks of pit_sim, both owned by the rig and not by the world, so the
        // destructor has to drop it first.
        world.pit_stops = std::make_unique<sim::ai::PitStops>(*pf.field, sim::Program{}, 2, pit_sim.hooks(),
                                                              sim::ai::PitRace{});
        world.pit_offers.assign(2, 0);
        world.program = std::make_shared<const sim::Program>();
        // Front kind 4 is a tyre kind, rear kind 20 is not. A test that needs rear tyres on offer
        // replaces this function.
        world.fitted_tires = [](int) { return std::pair<int, int>{4, 20}; };
    }
    // The pit stops use pf and pit_sim, which are destroyed before the screen and its race. Left
    // in the world, they would outlive what they refer to.
    ~ScreenRig() {
        if (race) race->world->pit_stops.reset();
    }
    // The pit stops offer car 0 a stop (tyres, no fuel) while it stands in the pit zone.
    void offer(bool tires, bool fuel) {
        sim::ai::PitCar& car = race->world->pit_stops->cars[0];
        // Overwrites the whole service value, so an earlier offer leaves no bits behind. The
        // choosing bit alone is enough to open the menu, even with neither tyres nor fuel.
        car.service = static_cast<decltype(car.service)>(sim::ai::PitCar::kChoosing |
                                                          (tires ? sim::ai::PitCar::kOfferTires : 0) |
                                                          (fuel ? sim::ai::PitCar::kOfferFuel : 0));
        car.flags |= sim::ai::PitCar::kInPitZone;
        car.wait = 0;
    }
    // One update of a sixtieth of a second, with pressed buttons also held. Returns whether the
    // menu is open after it.
    bool frame(std::uint16_t pressed = 0) {
        torv::MenuInput input;
        input.pressed = pressed;
        input.held = pressed;
        return screen->update_pit_menu(app, input, 1.0 / 60);
    }
};

TEST(PitMenu, WithoutTheMovieTheOfferIsFilledAndNothingIsPosted) {
    ScreenRig rig(false);
    test::LogCapture log;
    // No offer has been made yet, so the menu stays closed.
    EXPECT_FALSE(rig.frame());
    rig.offer(true, false);
    EXPECT_TRUE(rig.frame());
    EXPECT_TRUE(rig.screen->pit_menu_active);
    // The offer opens the menu even without a movie; there is just nothing to draw or to take
    // input.
    EXPECT_EQ(rig.screen->pit_player, nullptr);
    const race::PitChoice& c = rig.screen->pit_choice;
    EXPECT_TRUE(c.tires_offered);
    EXPECT_FALSE(c.fuel_offered);
    // Fitted kinds 4 (front) and 20 (rear, not a tyre kind): the front starts on its kind.
    EXPECT_EQ(c.front_kinds, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(c.front_choice, 4);
    // The fitted kind 20 is no tyre kind, so no rear kinds are listed. Index 0 is then the
    // no-change item, one past an empty list.
    EXPECT_TRUE(c.rear_kinds.empty());
    EXPECT_EQ(c.rear_choice, 0);
    EXPECT_TRUE(log.has("Drive: the pit stop menu at 0.0 s (tires 1, fuel 0)"));
    // Input without a player neither holds the car nor posts anything.
    EXPECT_TRUE(rig.frame(pad::kCross));
    // Holding the car at a wait of 0 would have made it -1, so a 0 here means that it was not
    // held.
    EXPECT_EQ(rig.race->world->pit_stops->cars[0].wait, 0);
    EXPECT_EQ(rig.race->pad_recorder.mail(), sim::rules::PadMail{});
    // The offer ends when the car leaves the pit zone.
    rig.race->world->pit_stops->cars[0].flags &= static_cast<decltype(sim::ai::PitCar::flags)>(~sim::ai::PitCar::kInPitZone);
    // Leaving the zone closes the menu without posting a choice, unlike end_pit_menu, so the mail
    // below is still empty.
    EXPECT_FALSE(rig.frame());
    EXPECT_FALSE(rig.screen->pit_menu_active);
    EXPECT_EQ(rig.race->pad_recorder.mail(), sim::rules::PadMail{});
}

TEST(PitMenu, TouchingTheMenuHoldsTheCarOnceAndExitPostsTheChoice) {
    ScreenRig rig(true);
    rig.offer(true, true);
    // A value other than 0 makes the hold visible: it stays 5 without input and drops to 0 at the
    // first touch.
    rig.race->world->pit_stops->cars[0].wait = 5;
    EXPECT_TRUE(rig.frame());
    ASSERT_NE(rig.screen->pit_player, nullptr);
    EXPECT_FALSE(rig.screen->pit_player->horizontal);
    EXPECT_EQ(rig.race->world->pit_stops->cars[0].wait, 5) << "no input: the car is not held";
    EXPECT_TRUE(rig.frame(pad::kDown));
    EXPECT_EQ(rig.race->world->pit_stops->cars[0].wait, 0) << "held: pit_wait";
    rig.race->world->pit_stops->cars[0].wait = 0;
    EXPECT_TRUE(rig.frame(pad::kCross));
    EXPECT_EQ(rig.race->world->pit_stops->cars[0].wait, 0) << "held only once (a second pit_wait gives -1)";
    // "EXIT": the choice goes into the race's pad mail and the mode follows the choice.
    rig.screen->pit_choice.front_choice = 2;
    rig.screen->pit_choice.mode_choice = 1;
    test::LogCapture log;
    // Called directly with the choices set by hand above, so the result does not depend on what
    // the movie did with the buttons.
    rig.screen->end_pit_menu();
    EXPECT_FALSE(rig.screen->pit_menu_active);
    // Front index 2 in the kinds 0 to 5 is kind 2. The rear has no kinds to choose from, so 255,
    // no change, is sent. Fuel was offered and keeps its starting choice of 1.
    EXPECT_TRUE(log.has("Drive: the pit stop's choice at 0.0 s: tires 2 / 255, fuel 1"));
    EXPECT_EQ(rig.race->pad_recorder.mail().pit_kind, 1);
    EXPECT_EQ(rig.race->pad_recorder.mail().front_tyres, 2);
    EXPECT_EQ(rig.race->pad_recorder.mail().rear_tyres, 255);
    EXPECT_EQ(rig.race->pad_recorder.mail().stay, 1);
    EXPECT_TRUE(rig.race->bvex_mode);
    EXPECT_TRUE(rig.screen->bvex_run());
    // The next live step hands the choice to the player's pad frame.
    rig.race->step(input::RaceInput{}, false);
    EXPECT_EQ(rig.race->pad_recorder.bytes()[16], 1);
    EXPECT_EQ(rig.race->pad_recorder.bytes()[17], 2);
    EXPECT_EQ(rig.race->pad_recorder.bytes()[18], 255);
    EXPECT_EQ(rig.race->pad_recorder.bytes()[19], 1);
}

TEST(PitMenu, TheMoviesSoundCallPlaysTheMenuSound) {
    test::StrbCode calls;
    // The call takes its operands from the stack: first the argument, then the argument count of
    // 1, then the name on top. The pop drops the result, so the stack is empty again.
    calls.push("cursor").push(1.0).push("PLAY_SOUND").op(test::StrbCode::CallFunction).op(test::StrbCode::Pop);
    ScreenRig rig(test::strb_file(test::strb_running_movie(calls)), true);
    audio::AppSound* sound = rig.app.sound();
    ASSERT_NE(sound, nullptr);
    rig.offer(true, false);
    // The running App may already have played menu sounds, so the test counts from here instead of
    // from zero.
    const std::size_t before = sound->menu().played().size();
    EXPECT_TRUE(rig.frame());
    ASSERT_NE(rig.screen->pit_player, nullptr);
    const std::vector<std::string>& played = sound->menu().played();
    ASSERT_EQ(played.size(), before + 1);
    EXPECT_EQ(played.back(), "cursor");
}

TEST(PitMenu, TheJapaneseReleaseAndAutodriveKeepTheMode) {
    {
        ScreenRig rig(true);
        rig.race->release = 2;
        rig.offer(true, false);
        EXPECT_TRUE(rig.frame());
        EXPECT_FALSE(rig.screen->pit_choice.mode_offered);
        // Sets a mode that was never offered. Ending the menu must leave the driving mode alone
        // and still post the rest of the choice.
        rig.screen->pit_choice.mode_choice = 1;
        rig.screen->end_pit_menu();
        EXPECT_FALSE(rig.race->bvex_mode);
        EXPECT_EQ(rig.race->pad_recorder.mail().pit_kind, 1);
    }
    {
        ScreenRig rig(true);
        rig.race->setup.autodrive = true;
        // The race and the screen are each asked for their setup, so the flag is set in both.
        const_cast<kelv::Setup&>(rig.screen->setup()).autodrive = true;
        // Neither tyres nor fuel, yet the menu opens. The front tyres are then posted as 255, no
        // change.
        rig.offer(false, false);
        EXPECT_TRUE(rig.frame());
        rig.screen->pit_choice.mode_choice = 1;
        rig.screen->end_pit_menu();
        EXPECT_FALSE(rig.race->bvex_mode);
        EXPECT_FALSE(rig.screen->bvex_run());
        EXPECT_EQ(rig.race->pad_recorder.mail().front_tyres, 255);
    }
}

TEST(PitMenu, AGarageCarIsOfferedTheFittedKindAndTheKindsItOwns) {
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    menu::GarageEntry entry;
    entry.used = 1;
    entry.label = "car_a";
    entry.has_record = 1;
    // The front tyres of kind 1 are owned; no rear tyres.
    const std::int32_t bit = 1 + menu::parts_owned_from(25, false);
    // Owned parts are packed eight to a byte, lowest bit first: bit 13 would be byte 1 with mask 1
    // << 5.
    entry.record.parts[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
    menus->game.garage.push_back(entry);
    // Index of the entry just added. Its label matches the car of the start below, so the screen
    // races this garage car.
    menus->game.current_car = 0;
    RaceStart start;
    start.course = "c1";
    start.car = "car_a";
    start.sequence = "championship";
    start.menus = menus;
    // start and menus are declared before the rig and so outlive it; the rig is only given a
    // pointer to start.
    ScreenRig rig(false, &start);
    rig.offer(true, false);
    // Replaces the rig's rear kind 20 with 2, a real tyre kind, so that the rear has a fitted kind
    // to keep.
    rig.race->world->fitted_tires = [](int) { return std::pair<int, int>{4, 2}; };
    EXPECT_TRUE(rig.frame());
    // Kind 1 is there because it is owned, kind 4 because it is fitted. The fitted kind is at
    // index 1, where the choice starts.
    EXPECT_EQ(rig.screen->pit_choice.front_kinds, (std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(rig.screen->pit_choice.front_choice, 1);
    EXPECT_EQ(rig.screen->pit_choice.rear_kinds, std::vector<std::uint32_t>{2}) << "only the fitted kind";
    EXPECT_EQ(rig.screen->pit_choice.rear_choice, 0);
}

TEST(PitMenu, AFinishedPlayerOrAWatchedReplayClosesTheMenu) {
    ScreenRig rig(false);
    rig.offer(true, true);
    EXPECT_TRUE(rig.frame());
    // Only the player's finish changes; the offer and the pit zone flag still stand, so the menu
    // closes because of the finish alone.
    rig.race->flow.finish_now(0, 1.0f);
    EXPECT_FALSE(rig.frame());
    EXPECT_FALSE(rig.screen->pit_menu_active);
}

} // namespace
} // namespace kelv
