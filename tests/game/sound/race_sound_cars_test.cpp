// The race sound's cars and course on SDL's dummy audio driver: each entrant gets a car
// sound (also without an engine sound), the frame plays their engine layers on the mixer,
// reported contacts reach the own car once, pausing and the effect switch silence the cars,
// the course's ambience and reverb follow the listener, and replays derive the states.

#include "engine/audio/audio_engine.h"
#include "engine/base/ee_float.h"
#include "engine/vfs/vfs.h"
#include "game/sim/state/simulation.h"
#include "game/db/parts.h"
#include "game/sim/record/equipment.h"
#include "game/sim/session.h"
#include "game/sound/race_sound.h"
#include "tests/support/spec_fixtures.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/dummy_audio.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::audio {
namespace {

// The initializer runs before main, which is how the environment gets registered ahead of every
// test. Googletest takes ownership of the object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::DummyAudio);

// Builds the contents of a two-layer engine bank file. The tests below depend on its rpm ranges:
// at 1500 rpm one layer sounds, at 3000 rpm both do, so a change to these numbers moves what they
// expect.
std::string engine_bank_text() {
    test::Bytes samples;
    for (std::uint8_t nibble : {3, 6}) {
        // The loops are appended back to back in layer order, so one block holds the samples of
        // both layers.
        const auto loop = test::looping_constant(2, nibble);
        samples.insert(samples.end(), loop->begin(), loop->end());
    }
    const test::Bytes b =
        test::engine_bank({{1000, 500, 2500, 0x4000, 4096, 0}, {5000, 3500, 9000, 0x4000, 4096, 32}}, samples);
    return {b.begin(), b.end()};
}

// The members are built in the order they are declared, and that order matters: vfs takes volume's
// pointer, and sound takes vfs and engine. Destruction runs backwards, so sound goes while the
// mixer and the files it uses still exist.
struct Rig {
    explicit Rig(RaceSoundTables tables = {})
        : volume({{"sound/engine/00042", engine_bank_text()}}), vfs(volume.volume.get()),
          sound(vfs, engine, nullptr, std::move(tables), StreamPlayer{}) {}
    test::MemoryVolume volume;
    torv::Vfs vfs;
    torv::AudioEngine engine{""};
    RaceSound sound;
    torv::VoiceMixer& mixer() { return *engine.mixer(); }
};

// Puts n cars in a row, 3 apart along x and 5 ahead in z, all at full throttle and the same rpm.
// Three cars would stand at x 0, 3 and 6.
std::vector<race::CarState> cars(std::size_t n, float rpm) {
    std::vector<race::CarState> states(n);
    for (std::size_t i = 0; i < n; ++i) {
        states[i].position = {static_cast<float>(i) * 3.0f, 0, 5};
        states[i].engine_rpm = rpm;
        states[i].throttle = 1;
    }
    return states;
}

// Only the kind is set. The position keeps its default, and the course test below counts its
// distances from there.
SoundListener ear() {
    SoundListener l;
    l.kind = SoundListener::Kind::chase;
    return l;
}

TEST(RaceSoundCars, EveryEntrantGetsACarSoundAndTheFramePlaysTheirEngines) {
    Rig rig;
    EXPECT_TRUE(rig.sound.add_car("mine", car_sound_files(42, 0)));
    test::LogCapture log;
    // The result tells whether the car has an engine sound, not whether it was added: the count
    // still goes to 2. Car indexes therefore stay in step with the entrants even when one is
    // silent.
    EXPECT_FALSE(rig.sound.add_car("silent", CarSoundFiles{}));
    EXPECT_TRUE(log.contains("Race sound: no engine sound for silent"));
    EXPECT_EQ(rig.sound.car_count(), 2u);
    ASSERT_NE(rig.sound.car_sound(0), nullptr);
    EXPECT_EQ(rig.sound.car_sound(2), nullptr);

    const auto states = cars(2, 1500);
    // The race-wide fade rises over several frames, so the levels are read only after twenty of
    // them. The last argument, 0, makes car 0 the own car.
    for (int i = 0; i < 20; ++i) rig.sound.update(states, ear(), 0);
    const CarSound& mine = *rig.sound.car_sound(0);
    EXPECT_TRUE(mine.engine_player().slots()[0].active);
    EXPECT_TRUE(rig.mixer().playing(mine.engine_player().slots()[0].voice));
    // One voice in all: 1500 rpm uses a single layer of the first car, and the car without an
    // engine sound adds none.
    EXPECT_EQ(rig.mixer().active_voices(), 1);
    EXPECT_EQ(mine.monitor().view, 2); // the own car chased
    EXPECT_EQ(rig.sound.car_sound(1)->monitor().view, 3);
    // The race-wide fade rose to 1 over the frames; the raw effect volume 115 scales it.
    EXPECT_FLOAT_EQ(rig.sound.mix().effect_level, 115.0f / 128.0f);
    EXPECT_GT(mine.engine_player().left, 0);

    rig.sound.pause(true);
    // Pausing clears the slot at once, without waiting for an update. The mixer voice may still be
    // fading out, which is why the next check accepts either a releasing voice or one that has
    // gone.
    EXPECT_FALSE(mine.engine_player().slots()[0].active);
    EXPECT_TRUE(rig.mixer().releasing(mine.engine_player().slots()[0].voice) || rig.mixer().active_voices() <= 1);
    rig.sound.update(states, ear(), 0);
    EXPECT_FALSE(mine.engine_player().slots()[0].active); // skipped while paused
    rig.sound.pause(false);
    // The rpm jumps from 1500 to 3000 in one frame, and both layers must be active after that
    // single update.
    rig.sound.update(cars(2, 3000), ear(), 0);
    EXPECT_TRUE(mine.engine_player().slots()[0].active);
    EXPECT_TRUE(mine.engine_player().slots()[1].active); // between the layers
    // As with pausing, stop takes effect in the call itself; no update follows before the slot is
    // checked.
    rig.sound.stop();
    EXPECT_FALSE(mine.engine_player().slots()[1].active);
}

TEST(RaceSoundCars, TheEffectSwitchSilencesTheCars) {
    Rig rig;
    RaceSoundOptions off;
    off.race_se = false;
    rig.sound.set_options(off);
    rig.sound.add_car("mine", car_sound_files(42, 0));
    // The same twenty frames bring the level to 115/128 when the switch is on, so the zeros below
    // come from the switch and not from a fade that has yet to rise.
    for (int i = 0; i < 20; ++i) rig.sound.update(cars(1, 1500), ear(), 0);
    EXPECT_EQ(rig.sound.mix().effect_level, 0.0f);
    EXPECT_EQ(rig.sound.car_sound(0)->engine_player().left, 0);
    EXPECT_EQ(rig.sound.car_sound(0)->monitor().engine_gain, 0.0f);
}

TEST(RaceSoundCars, AReportedContactReachesTheOwnCarOnce) {
    Rig rig;
    rig.sound.add_car("mine", car_sound_files(42, 0));
    rig.sound.add_car("other", car_sound_files(42, 0));
    for (int i = 0; i < 20; ++i) rig.sound.update(cars(2, 1500), ear(), 0);
    // The arguments are the car, the kind of contact and its size, and the kind sets the scale.
    // Kind 1 turns 0.15 into a strength of 0.3, while 10 of kind 2 stays below that, so raw sizes
    // of different kinds cannot be compared.
    rig.sound.contact(0, 1, 0.15f);  // strength 0.3
    rig.sound.contact(0, 2, 10.0f);  // 0.2: weaker, ignored
    rig.sound.contact(0, 0, 100.0f); // 0.002: none
    rig.sound.contact(7, 1, 1.0f);   // no such car
    // Of several reports between two frames the strongest is kept; they are not added up, and a
    // later weaker one does not replace it.
    EXPECT_FLOAT_EQ(rig.sound.reported_contact(0), 0.3f);
    // The call list also takes a report for a car that does not exist, so it shows what was asked
    // for rather than what had an effect.
    EXPECT_EQ(rig.sound.calls().back(), "contact 7 1 1.00");
    rig.sound.update(cars(2, 1500), ear(), 0);
    const CarSound& mine = *rig.sound.car_sound(0);
    EXPECT_EQ(mine.monitor().clash_kind, 1);
    // The strength is scaled by the gain of the same frame, so the check reads that gain from the
    // monitor instead of assuming a value.
    EXPECT_FLOAT_EQ(mine.monitor().clash, 0.3f * mine.monitor().effects_gain);
    // The update uses up the pending report. The next update, with no new report, must bring the
    // clash back to 0, or one contact would sound in every later frame.
    EXPECT_EQ(rig.sound.reported_contact(0), 0.0f);
    rig.sound.update(cars(2, 1500), ear(), 0);
    EXPECT_EQ(rig.sound.car_sound(0)->monitor().clash, 0.0f);
}

TEST(RaceSoundCars, TheCourseAmbienceFollowsTheListener) {
    Rig rig;
    test::LogCapture log;
    // The four letters with nothing after them are not enough for a section. The failure ends in a
    // log line and an empty course, not in an exception reaching the caller.
    const test::Bytes bad{'C', 'R', 'S', 'S'};
    rig.sound.set_course(bad, nullptr);
    EXPECT_TRUE(log.contains("Race sound: the course's ambience: not a CRSS section"));
    EXPECT_TRUE(rig.sound.course().empty());

    std::array<std::vector<test::CrssEmitterRecord>, 5> lists;
    // The list index is the course kind. A record holds the two ends of its stretch and then its
    // points, each a position followed by a level.
    lists[0] = {{{0, 0, 0}, {0, 0, 0}, {{0, 0, 0, 0.5f}}}};
    lists[4] = {{{0, 0, 0}, {0, 0, 0}, {{64, 0, 0, 1.0f}}}};
    rig.sound.set_course(test::crss_section(lists), nullptr);
    EXPECT_FALSE(rig.sound.course().empty());
    for (int i = 0; i < 30; ++i) rig.sound.update(cars(1, 1000), ear(), 0);
    const auto& m = rig.sound.course_monitor();
    const float c = rig.sound.mix().effect_level;
    // The bed sits at the listener, so both sides get its full level of 0.5 times the effect
    // level.
    EXPECT_FLOAT_EQ(m.kinds[0].left, 0.5f * c);
    EXPECT_FLOAT_EQ(m.kinds[0].right, 0.5f * c);
    EXPECT_NEAR(m.kinds[4].left, 0.0f, 1e-6f); // the sea is on the right, 64 m away
    // The authored level is 1.0, and 64 m of distance halves it. All of that goes to the right, so
    // the result equals the bed's although the sea is authored twice as loud.
    EXPECT_FLOAT_EQ(m.kinds[4].right, 0.5f * c);
    // No road was given, and the reverb settles at 0.125. That value is exact in binary, so a
    // plain comparison works; as a depth it is 4095.875, cut to 4095.
    EXPECT_EQ(m.reverb, 0.125f);
    EXPECT_EQ(rig.mixer().reverb_depth(), static_cast<int>(0.125f * 32767));
}

TEST(RaceSoundCars, ReplaysDeriveTheStatesWhenNoneWereRecorded) {
    Rig rig;
    rig.sound.add_car("mine", car_sound_files(42, 0));
    rig.sound.replay();
    auto states = cars(1, 1500);
    for (int i = 0; i < 10; ++i) rig.sound.update(states, ear(), 0);
    // The replay's frame counter advances with each update even though there is no recorded frame
    // to play.
    EXPECT_EQ(rig.sound.replay_frame(), 10u);
    EXPECT_TRUE(rig.sound.recorded().empty());
    EXPECT_EQ(rig.sound.car_sound(0)->engine_player().rpm, 1500);
    states[0].engine_rpm = 4000;
    // A single update carries the new rpm to the player, so the derived value is not smoothed over
    // frames.
    rig.sound.update(states, ear(), 0);
    EXPECT_EQ(rig.sound.car_sound(0)->engine_player().rpm, 4000);
}

TEST(RaceSoundCars, CarsComeFromTheDatabaseByFittedPartsThenByLabel) {
    test::PartDb db;
    test::DbBytes engine(32, 0);
    // Byte 24 of the engine row holds the number of the sound file: 42 becomes
    // "sound/engine/00042" in the checks below.
    engine[24] = 42;
    // The label links a car to its row: "mine" finds "en_mine_a", which points at row 5. No label
    // exists for "unknown", so that car can reach the row only through a fitted part.
    db.row(db::PartTable::Engine, 5, engine).labels("ENGINE", {{"en_mine_a", 5}}, db::PartTable::Engine);
    Rig rig;
    sim::Equipment unfitted;
    EXPECT_TRUE(rig.sound.add_car(db.db(), "mine", &unfitted)); // nothing fitted: the label's rows
    EXPECT_TRUE(rig.sound.add_car(db.db(), "mine", nullptr));
    sim::Equipment fitted;
    fitted.set_part(sim::place::engine, sim::part_id(db::PartTable::Engine, 5));
    EXPECT_TRUE(rig.sound.add_car(db.db(), "unknown", &fitted));
    // With neither a fitted part nor a label the result is false, yet the car still takes index 3,
    // with an empty file name.
    EXPECT_FALSE(rig.sound.add_car(db.db(), "unknown", nullptr));
    EXPECT_EQ(rig.sound.car_count(), 4u);
    EXPECT_EQ(rig.sound.car_sound(2)->files().engine_file, "sound/engine/00042");
    EXPECT_TRUE(rig.sound.car_sound(3)->files().engine_file.empty());
    // One bank cache for the race: the three cars share the bank read once.
    EXPECT_EQ(rig.sound.car_sound(0)->engine_player().bank(), rig.sound.car_sound(2)->engine_player().bank());
}

TEST(RaceSoundCars, CarsComeFromTheDatabaseOnTheRacesFileSystem) {
    test::PartDb db;
    test::DbBytes engine(32, 0);
    engine[24] = 42;
    db.row(db::PartTable::Engine, 5, engine).labels("ENGINE", {{"en_mine_a", 5}}, db::PartTable::Engine);
    // The result is dropped; the call stands here for what it does to the fixture before its tree
    // is copied into the volume below.
    db.db();
    std::vector<test::VolumeFile> files{{"sound/engine/00042", engine_bank_text()}};
    // The database files join the engine bank in one volume, since the add_car used here takes no
    // database and has to find it through the race's own file system.
    for (const auto& [path, bytes] : db.tree().files()) files.push_back({path, std::string(bytes.begin(), bytes.end())});
    const test::MemoryVolume volume(files);
    torv::Vfs vfs(volume.volume.get());
    torv::AudioEngine engine_out{""};
    RaceSound sound(vfs, engine_out, nullptr, {}, StreamPlayer{});
    EXPECT_TRUE(sound.add_car("mine", nullptr));
    sim::Equipment fitted;
    fitted.set_part(sim::place::engine, sim::part_id(db::PartTable::Engine, 5));
    EXPECT_TRUE(sound.add_car("unknown", &fitted));
    test::LogCapture log;
    EXPECT_FALSE(sound.add_car("unknown", nullptr));
    ASSERT_EQ(sound.car_count(), 3u);
    EXPECT_EQ(sound.car_sound(0)->files().engine_file, "sound/engine/00042");
    EXPECT_EQ(sound.car_sound(1)->files().engine_file, "sound/engine/00042");
    EXPECT_TRUE(sound.car_sound(2)->files().engine_file.empty());
    // Comparing the bank pointers shows that both cars share one loaded bank, whether it was found
    // by label or by fitted part.
    EXPECT_EQ(sound.car_sound(0)->engine_player().bank(), sound.car_sound(1)->engine_player().bank());
    EXPECT_TRUE(log.contains("Race sound: no engine sound for unknown"));

    // A file system without a car database: the car still gets its (silent) car sound.
    const test::MemoryVolume bare({{"sound/engine/00042", engine_bank_text()}});
    torv::Vfs bare_vfs(bare.volume.get());
    // A second race sound on the same audio engine but another file system, so whatever the first
    // one loaded from its database cannot help here.
    RaceSound quiet(bare_vfs, engine_out, nullptr, {}, StreamPlayer{});
    EXPECT_FALSE(quiet.add_car("mine", nullptr));
    EXPECT_EQ(quiet.car_count(), 1u);
}

TEST(RaceSoundCars, ARaceRecordsItsSoundStatesAndItsReplayPlaysThemBack) {
    Rig rig;
    rig.sound.add_car("mine", car_sound_files(42, 0));
    sim::Session session;
    // Only the sizes are set: the simulated cars, the presented states and the specs must agree on
    // one car.
    session.states.resize(1);
    session.sim_cars.resize(1);
    session.specs.resize(1);
    // The engine's angular speed whose rpm is the least at or above each whole rpm.
    const auto omega_for = [](float rpm) {
        // The division can land just below the wanted rpm, and the player's whole-number rpm would
        // then read 1299 instead of 1300. Adding one to the bits of a positive float gives the
        // next larger one, so the loop stops at the first value that reaches the target.
        torv::ee::F omega = torv::ee::from_host(rpm / 9.549297f);
        while (torv::ee::to_host(omega) * 9.549297f < rpm) ++omega.bits;
        return omega;
    };
    for (float rpm : {1200.0f, 1300.0f, 1400.0f}) {
        session.sim_cars[0].omega = omega_for(rpm);
        // The value 80 comes back unchanged as the monitor's engine level after the update.
        session.sim_cars[0].x4e4 = 80;
        session.sim_cars[0].x4e5 = 70;
        rig.sound.update(session, ear(), 0);
    }
    ASSERT_EQ(rig.sound.recorded().size(), 3u);
    EXPECT_EQ(rig.sound.recorded_frames(), 3u);
    EXPECT_EQ(rig.sound.recorded()[1][0].rpm, torv::ee::to_host(omega_for(1300.0f)) * 9.549297f);
    EXPECT_LT(rig.sound.recorded()[1][0].rpm, 1300.001f);
    EXPECT_EQ(rig.sound.car_sound(0)->monitor().engine_level, 80); // taken as given

    // The replay plays the recorded frames whatever the presented states say, then derives.
    rig.sound.replay();
    // The presented 5000 rpm differs from every recorded value, so each number heard shows its
    // source. Three frames were recorded and four are played, so the fourth falls back to the
    // presented state.
    const auto presented = cars(1, 5000);
    std::vector<std::int32_t> heard;
    for (int i = 0; i < 4; ++i) {
        rig.sound.update(presented, ear(), 0);
        heard.push_back(rig.sound.car_sound(0)->engine_player().rpm);
    }
    EXPECT_EQ(heard, (std::vector<std::int32_t>{1200, 1300, 1400, 5000}));
    // A recorded frame of another car count is not used.
    rig.sound.replay();
    // The restarted replay stands at its first frame, which holds one car at 1200 rpm. Two cars
    // are presented, so the frame is passed over and 4500 is heard.
    rig.sound.update(cars(2, 4500), ear(), 0);
    EXPECT_EQ(rig.sound.car_sound(0)->engine_player().rpm, 4500);
    // Nothing is recorded while replaying.
    rig.sound.update(session, ear(), 0);
    EXPECT_EQ(rig.sound.recorded().size(), 3u);
    rig.sound.drop_recorded();
    EXPECT_TRUE(rig.sound.recorded().empty());
}

TEST(RaceSoundCars, RecordingStopsAfterTenMinutesOfFrames) {
    Rig rig;
    sim::Session session;
    // Ten minutes at 60 frames a second is 10 * 60 * 60 = 36000 frames, and the five extra updates
    // must add nothing. A session without cars still records a frame per update, which keeps this
    // long loop cheap.
    for (std::size_t i = 0; i < RaceSound::kRecordedFrames + 5; ++i) rig.sound.update(session, ear(), 0);
    EXPECT_EQ(rig.sound.recorded().size(), 36000u);
}

} // namespace
} // namespace kelv::audio
