// The race sound through a real voice mixer and sound driver, mixed offline one frame at a
// time: the course kinds, tunnels and refuelling loop on held notes, the effects and countdown
// calls through the driver, the cars on the race's driver, pausing, stopping and the end of the
// race sound. The sound log is on in this program.

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"
#include "game/course/runway.h"
#include "game/sim/session.h"
#include "game/sound/race_sound.h"
#include "game/sound/sound_library.h"
#include "game/sound/voice_levels.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/game/sound/car_sound_rig.h"
#include "tests/game/sound/sound_driver_kit.h"
#include "tests/support/course_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/no_audio_devices.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace kelv::audio {
namespace {

using test::Access;
using test::Bytes;

// The sound log is read once a run: on before any test looks.
struct SoundLogOn : ::testing::Environment {
    // Set in the constructor rather than in SetUp, so the variable is there as soon as the static
    // object below is built, before main starts the tests. The last argument overwrites a value
    // from the shell.
    SoundLogOn() { setenv("KELV_SOUND_LOG", "1", 1); }
};
const auto* const kLog = ::testing::AddGlobalTestEnvironment(new SoundLogOn);

// The position in this list is the index of the held note in RaceSound: 0 to 4 are the course
// kinds, 5 to 8 the tunnel sides and 9 the refuelling loop. The names also become the index
// entries the library looks up, so both order and spelling matter.
constexpr const char* kHeldNames[] = {"air",       "city",      "crowds",    "cheer",     "sea",
                                      "tunnel1_l", "tunnel1_r", "tunnel2_l", "tunnel2_r", "refueling"};

// Every held note a single program of the race bank (bank 1, programs 0 to 2 in turn), the car
// effects too, "count_s" and "jackdown" single programs, and "count_d" effect sequence 0 of
// effect 0 in the countdown bank (bank 2).
std::vector<test::VxseEntry> race_entries() {
    std::vector<test::VxseEntry> entries = test::car_effect_entries();
    // The program is the position modulo 3, so "crowds" at 2 gets program 2 and "cheer" at 3 gets
    // program 0. A test below tells these two apart by that number.
    for (std::size_t i = 0; i < std::size(kHeldNames); ++i)
        entries.push_back({kHeldNames[i], 60, static_cast<std::uint8_t>(i % 3), 0, 1});
    entries.push_back({"count_s", 60, 1, 0, 1});
    entries.push_back({"jackdown", 60, 2, 0, 1});
    entries.push_back({"count_d", 0, 0, 1, 2});
    return entries;
}

std::vector<test::VolumeFile> race_files(const std::vector<test::VxseEntry>& entries) {
    // The countdown bank holds one effect with one sequence: a single note and the end mark.
    const Bytes countdown = test::driver_bank_file({std::vector<Bytes>{test::cat({test::fx_note(60, 127, 0), test::fx_end()})}});
    // The files a race needs, under the paths they are loaded from. The engine bank's 00042 is the
    // one car_sound_files(42, ...) names in the tests.
    return {{"sound/vx4se.inf", test::text_of(test::vxse_index(entries))},
            {"sound/vx4race.ins", test::text_of(test::car_effect_bank())},
            {"sound/vx4count.ins", test::text_of(countdown)},
            {"sound/engine/00042", test::text_of(test::two_layer_engine_bank())}};
}

// A course road: x 0 to 64, z 0 to 320; the triangles of z 40 to 80 flagged for the first
// tunnel, 80 to 120 for the second, 120 to 160 for the third room.
std::shared_ptr<const course::Runway> tunnel_road() {
    test::Rnw4 road = test::start_road({});
    for (test::Rnw4::Triangle& t : road.triangles) {
        // A triangle is sorted by its smallest z, so one that touches a border falls in exactly
        // one band: corners at z 40, 80 and 80 count as 40 and belong to the first tunnel.
        const float z = std::min({road.vertices[t.a].z, road.vertices[t.b].z, road.vertices[t.c].z});
        if (z >= 40 && z < 80) t.flags = 0x08;
        else if (z >= 80 && z < 120) t.flags = 0x10;
        else if (z >= 120 && z < 160) t.flags = 0x18;
    }
    // The road goes through its byte form and the parser, so the flags reach the test the way a
    // course file would deliver them.
    return std::make_shared<const course::Runway>(course::Runway::parse(road.bytes()));
}

// Runs a race sound with no audio device: nothing is mixed unless a test calls tick, which makes
// every frame repeatable. The driver advances from the mixer's tick hook, so it too moves only
// while samples are mixed.
struct NotesRig {
    explicit NotesRig(RaceSoundTables tables = {}, const std::vector<test::VxseEntry>& entries = race_entries())
        : volume(race_files(entries)), vfs(volume.volume.get()),
          library(std::make_shared<const SoundLibrary>(vfs, "us")) {
        // The hook runs every 800 samples, the length of one race frame, so the driver updates
        // once per tick. It holds a plain pointer and does not keep the driver alive, so it must
        // be taken off before the driver goes.
        mixer().set_tick_hook([d = driver.get()] { d->update(); }, 800);
        sound = std::make_unique<RaceSound>(vfs, engine, driver, library, std::move(tables), StreamPlayer{});
    }
    // The race sound ends first, while its driver and mixer still work. Then the hook is cleared,
    // because the members are destroyed after this body and the driver goes before the engine that
    // owns the mixer.
    ~NotesRig() {
        sound.reset();
        mixer().set_tick_hook({}, 0);
    }
    torv::VoiceMixer& mixer() { return *engine.mixer(); }
    // One race frame: the update, then its 800 samples mixed.
    void frame(const SoundListener& ear) {
        // No cars are passed, so this frame moves just the course, the tunnels, the refuelling
        // loop and the race-wide levels. Tests with cars call update themselves.
        sound->update(std::span<const race::CarState>{}, ear, 0);
        tick();
    }
    void tick(int n = 1) {
        // The mix is stereo: 800 sample frames take 1600 values for each tick.
        out.assign(static_cast<std::size_t>(n) * 1600, 0);
        mixer().mix(out.data(), static_cast<std::size_t>(n) * 800);
    }
    // The driver's note voice of a handle, or null.
    const SoundDriver::Voice* note(std::uint32_t handle) {
        // Handle 0 stands for no note, so it matches nothing even if a voice has owner 0. The
        // pointer leads into the driver's own voices; use it before the next tick changes them.
        for (const SoundDriver::Voice& v : Access::voices(*driver))
            if (v.kind == SoundDriver::Kind::note && v.owner == handle && handle != 0) return &v;
        return nullptr;
    }
    // Ticks until the driver holds no voice; false after ten seconds.
    bool falls_silent() {
        // At 800 samples a tick, 600 ticks make the ten seconds. The race sound is not updated
        // here, so sounds must end by themselves; a driver that is already empty returns at once
        // without mixing.
        for (int i = 0; i < 600; ++i) {
            if (driver->voices() == 0 && Access::voices(*driver).empty()) return true;
            tick();
        }
        return false;
    }

    test::MemoryVolume volume;
    torv::Vfs vfs;
    std::shared_ptr<const SoundLibrary> library;
    torv::AudioEngine engine{"", std::make_unique<test::NoDevices>()};
    // Built from the engine's mixer, so engine has to stay declared above it. It is shared because
    // the race sound is given it as well.
    std::shared_ptr<SoundDriver> driver = std::make_shared<SoundDriver>(*engine.mixer());
    std::unique_ptr<RaceSound> sound;
    std::vector<std::int16_t> out;
};

SoundListener still_at(std::array<float, 3> position) {
    // Setting right to +x fixes the sides for the tests: an emitter at positive x is heard on the
    // right, one at negative x on the left.
    SoundListener l = test::chase_at(position);
    l.right = {1, 0, 0};
    return l;
}

// Beds of levels 0.8 and 0.25, a crowd 10 m to the right, a cheer 64 m to the left and the sea
// 20 m ahead of a listener at the origin, every emitter always on.
Bytes every_kind() {
    std::array<std::vector<test::CrssEmitterRecord>, 5> lists;
    // At an effect level of 2 this bed comes to 1.6 and meets the cap of 1. The other kinds stay
    // below it, so they show the plain product.
    lists[0] = {{{0, 0, 0}, {0, 0, 0}, {{0, 0, 0, 0.8f}}}};
    lists[1] = {{{0, 0, 0}, {0, 0, 0}, {{0, 0, 0, 0.25f}}}};
    lists[2] = {{{0, 0, 0}, {0, 0, 0}, {{10, 0, 0, 0.4f}}}};
    lists[3] = {{{0, 0, 0}, {0, 0, 0}, {{-64, 0, 0, 0.6f}}}};
    lists[4] = {{{0, 0, 0}, {0, 0, 0}, {{0, 0, 20, 0.3f}}}};
    return test::crss_section(lists);
}

// Expects the held note to sound at the caller levels (Q14, within one step of truncation).
void expect_note(NotesRig& rig, std::size_t held, float left, float right, float pitch) {
    SCOPED_TRACE(kHeldNames[held]);
    // The voice is found through the handle the race sound holds, which ties the two sides
    // together. If it is missing, the assertion leaves this helper only, and the calling test goes
    // on.
    const SoundDriver::Voice* v = rig.note(rig.sound->held(held).note);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->left, SoundDriver::note_gain(left), 1);
    EXPECT_NEAR(v->right, SoundDriver::note_gain(right), 1);
    // A pitch scale of 4096 is the unchanged pitch.
    EXPECT_NEAR(v->pitch_scale, pitch * 4096.0f, 1.0f);
    EXPECT_TRUE(rig.mixer().playing(v->id));
}

TEST(RaceSoundNotes, EachCourseKindSoundsOnItsHeldNoteAtItsLevelsTimesTheEffectLevel) {
    NotesRig rig;
    RaceSoundOptions options;
    options.race_se_volume_raw = 256; // an effect level of 2: the levels cap at 1
    rig.sound->set_options(options);
    rig.sound->set_course(every_kind(), nullptr);
    const SoundListener ear = still_at({0, 0, 0});
    // Eighteen frames are enough for the race-wide fade to reach 1; the assertion on the level
    // below confirms it before any note is compared.
    for (int i = 0; i < 18; ++i) rig.frame(ear);
    const float c = rig.sound->effect_level();
    ASSERT_FLOAT_EQ(c, 2.0f);
    // The sea lies straight ahead, so the pan gives both sides the sine of 45 degrees: about 0.707
    // * 0.3 = 0.212, and twice that at the effect level of 2.
    const float diagonal = std::sin(std::numbers::pi_v<float> / 4) * 0.3f;
    expect_note(rig, 0, 1, 1, 1);
    expect_note(rig, 1, 0.25f * c, 0.25f * c, 1);
    // The crowd is 10 m away and keeps its whole level of 0.4, all of it on the right.
    expect_note(rig, 2, 0, 0.4f * c, 1);
    expect_note(rig, 3, 0.3f * c, 0, 1); // half its level 64 m away
    expect_note(rig, 4, diagonal * c, diagonal * c, 1);
    for (std::size_t k = 5; k < RaceSound::kHeldNotes; ++k)
        EXPECT_EQ(rig.sound->held(k).note, 0u) << kHeldNames[k] << ": silent off the tunnels and the pit";

    // Moving away from the crowd at a tenth of the speed of sound lowers its pitch alone.
    SoundListener moving = ear;
    // Only the velocity changes while the position stays, so the levels must hold and a difference
    // can come from the Doppler shift alone.
    moving.velocity = {-33.145f, 0, 0};
    const std::uint32_t crowd = rig.sound->held(2).note;
    rig.frame(moving);
    // The full shift is 331.45 / 364.595 - 1, about -0.091. It is weighted by the crowd's own
    // level of 0.4, without the effect level, which gives a pitch of about 0.964.
    const float doppler = 331.45f / (331.45f + 33.145f) - 1;
    expect_note(rig, 2, 0, 0.4f * c, 1 + doppler * 0.4f);
    // The listener is moving towards the cheer, yet its pitch stays at 1: in this layout the
    // crowd's note is the one that shifts.
    expect_note(rig, 3, 0.3f * c, 0, 1);
    EXPECT_EQ(rig.sound->held(2).note, crowd) << "a note still sounding is updated, not started again";
}

TEST(RaceSoundNotes, WithTheFloatLayoutTheBedsAreFullAndTheThirdKindHasNoNote) {
    RaceSoundTables tables;
    tables.float_layout = true;
    NotesRig rig(tables);
    // A held note without a sound keeps program -1 and no bank, and its handle stays 0 whatever
    // the course asks for.
    EXPECT_EQ(rig.sound->held(2).program, -1);
    EXPECT_FALSE(rig.sound->held(2).bank);
    rig.sound->set_course(every_kind(), nullptr);
    // One frame is enough here: the fade has just begun, and the checks scale with whatever level
    // it has reached.
    rig.frame(still_at({0, 0, 0}));
    const float c = rig.sound->effect_level();
    ASSERT_GT(c, 0.0f);
    // The beds' own levels of 0.8 and 0.25 drop out, and both sound at the effect level itself.
    expect_note(rig, 0, c, c, 1);
    expect_note(rig, 1, c, c, 1);
    EXPECT_EQ(rig.sound->held(2).note, 0u);
    // Kind 3 takes "crowds" with the float layout; the float layout adds every kind's Doppler.
    EXPECT_EQ(rig.sound->held(3).bank, rig.library->effect_bank(1));
    // Program 2 is that of "crowds", at position 2 in the list of names; "cheer" would have given
    // 0.
    EXPECT_EQ(rig.sound->held(3).program, 2);
}

TEST(RaceSoundNotes, TunnelNotesFollowTheRoadUnderTheListenerAndTheReverbMovesTowardsItsRoom) {
    NotesRig rig;
    rig.sound->set_course({}, tunnel_road());
    struct Case {
        float z;
        float tunnel1, tunnel2, reverb_target;
    };
    // Each z lies inside one band of the road: open road, first tunnel, second tunnel and third
    // room. The third room has no tunnel note of its own but still changes the reverb.
    const Case cases[] = {{20, 0, 0, 0.125f}, {60, 1, 0, 0.5f}, {100, 0, 1, 0.25f}, {140, 0, 0, 0.25f}};
    for (int i = 0; i < 18; ++i) rig.frame(still_at({32, 0, 20}));
    const float c = rig.sound->effect_level();
    ASSERT_GT(c, 0.5f);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.z);
        // The starting depth is read before the frames, because each case goes on from where the
        // last one left the reverb.
        float reverb = rig.sound->course().reverb;
        for (int i = 0; i < 3; ++i) {
            rig.frame(still_at({32, 0, k.z}));
            // The depth moves by at most 1/36 a frame and stops at its target. From 0.125, three
            // frames in the first tunnel reach about 0.208, well short of 0.5; the second tunnel
            // then goes to 0.236 and is held at 0.25.
            reverb = reverb < k.reverb_target ? std::min(reverb + 0.027777778f, k.reverb_target)
                                              : std::max(reverb - 0.027777778f, k.reverb_target);
        }
        const auto depth = static_cast<int>(std::trunc(reverb * 32767.0f));
        EXPECT_EQ(rig.mixer().reverb_depth(), depth);
        // The two tunnels are mirrored. Note 5 sounds on the left and 6 on the right, but 7 sounds
        // on the right and 8 on the left, whatever their names suggest.
        const std::pair<std::size_t, std::array<float, 2>> notes[] = {
            {5, {c * k.tunnel1, 0}}, {6, {0, c * k.tunnel1}}, {7, {0, c * k.tunnel2}}, {8, {c * k.tunnel2, 0}}};
        for (const auto& [held, levels] : notes) {
            if (levels[0] == 0 && levels[1] == 0) {
                // A side with no level has its handle back at 0, so the first tunnel's notes must
                // be gone once the listener is in the second.
                EXPECT_EQ(rig.sound->held(held).note, 0u) << kHeldNames[held];
                continue;
            }
            expect_note(rig, held, levels[0], levels[1], 1);
        }
    }
}

TEST(RaceSoundNotes, TheRefuellingLoopHoldsWhileOnAndNotesBelowTheLeastLevelAreReleased) {
    NotesRig rig;
    rig.sound->set_course(every_kind(), nullptr);
    const SoundListener ear = still_at({0, 0, 0});
    for (int i = 0; i < 18; ++i) rig.frame(ear);
    test::LogCapture log;
    rig.sound->refueling(true);
    // The second call changes nothing: the log line is written when the state changes, not for
    // each call, and the count below must be 1.
    rig.sound->refueling(true);
    rig.frame(ear);
    const float c = rig.sound->effect_level();
    expect_note(rig, RaceSound::kRefuelingNote, c, c, 1);
    char line[64];
    // The expected line is built from the current level with four decimals, so whole log lines can
    // be compared.
    std::snprintf(line, sizeof line, "Sound: refueling on at %.4f", static_cast<double>(c));
    const std::vector<std::string> lines = log.texts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << "logged when it changes";
    // The handle is kept because the race sound forgets it on release, while the driver's voice
    // may live on as it fades.
    const std::uint32_t loop = rig.sound->held(RaceSound::kRefuelingNote).note;
    rig.sound->refueling(false);
    rig.frame(ear);
    EXPECT_EQ(rig.sound->held(RaceSound::kRefuelingNote).note, 0u);
    // The voice may already have ended after this frame, and then there is nothing left to check.
    if (const SoundDriver::Voice* v = rig.note(loop)) {
        EXPECT_TRUE(rig.mixer().releasing(v->id) || !rig.mixer().playing(v->id)) << "released";
    }
    EXPECT_TRUE(log.contains("Sound: refueling off at"));

    // The effect switch off: every level 0, every note released.
    RaceSoundOptions off;
    off.race_se = false;
    rig.sound->set_options(off);
    // The loop is asked for while the switch is off, so its silence comes from the level and not
    // from the flag.
    rig.sound->refueling(true);
    rig.frame(ear);
    for (std::size_t k = 0; k < RaceSound::kHeldNotes; ++k) EXPECT_EQ(rig.sound->held(k).note, 0u) << kHeldNames[k];
    EXPECT_TRUE(rig.falls_silent());

    // A level just under 1/16383 on both sides releases; one just at it sounds.
    std::array<std::vector<test::CrssEmitterRecord>, 5> lists;
    // Times 16383 these levels are 0.9 and 1.0001, one on each side of the limit of 1. A new rig
    // for each keeps a note of the first from reaching the second.
    for (const float level : {0.9f / 16383.0f, 1.0001f / 16383.0f}) {
        NotesRig quiet;
        RaceSoundOptions unit;
        // A raw volume of 128 is an effect level of exactly 1, so the bed's level meets the limit
        // unscaled.
        unit.race_se_volume_raw = 128;
        quiet.sound->set_options(unit);
        lists[0] = {{{0, 0, 0}, {0, 0, 0}, {{0, 0, 0, level}}}};
        quiet.sound->set_course(test::crss_section(lists), nullptr);
        for (int i = 0; i < 18; ++i) quiet.frame(ear);
        ASSERT_FLOAT_EQ(quiet.sound->effect_level(), 1.0f);
        EXPECT_EQ(quiet.sound->held(0).note != 0, level * 16383.0f >= 1.0f) << level * 16383.0f;
    }
}

TEST(RaceSoundNotes, PausingStopsTheCarsAndReleasesTheCourseAndStopAndTheEndLeaveNoNote) {
    NotesRig rig;
    rig.sound->add_car("mine", car_sound_files(42, 0));
    rig.sound->set_course(every_kind(), nullptr);
    std::vector<race::CarState> cars(1);
    cars[0].position = {0, 0, 5};
    cars[0].engine_rpm = 1500;
    const SoundListener ear = still_at({0, 0, 0});
    // The rig's own frame passes no cars, so this test needs one that does.
    const auto frame = [&] {
        rig.sound->update(cars, ear, 0);
        rig.tick();
    };
    for (int i = 0; i < 18; ++i) frame();
    // This reference belongs to the current race sound and must not be used after the reset
    // further down.
    const CarSound& car = *rig.sound->car_sound(0);
    ASSERT_TRUE(car.engine_player().slots()[0].active);
    // The car's layer voice holds a slot of the race's driver.
    bool in_slot = false;
    for (const SoundDriver::Slot& s : Access::slots(*rig.driver))
        in_slot |= s.used && s.voice == car.engine_player().slots()[0].voice;
    EXPECT_TRUE(in_slot);
    ASSERT_NE(rig.sound->held(0).note, 0u);

    rig.sound->pause(true);
    EXPECT_FALSE(car.engine_player().slots()[0].active);
    // The handles are cleared within the pause call, before any further mixing; the voices
    // themselves fade out during the ticks that follow.
    for (std::size_t k = 0; k < RaceSound::kHeldNotes; ++k) EXPECT_EQ(rig.sound->held(k).note, 0u) << kHeldNames[k];
    frame();
    EXPECT_EQ(rig.sound->held(0).note, 0u) << "no frame runs while paused";
    EXPECT_TRUE(rig.falls_silent());

    // Three frames bring the notes back, since each update starts a held note whose level is high
    // enough and which is not sounding.
    rig.sound->pause(false);
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_NE(rig.sound->held(0).note, 0u);
    // More than one voice means that course notes sound beside the car's layer; otherwise the
    // silence after stop would prove little.
    ASSERT_GT(rig.driver->voices(), 1);
    rig.sound->stop();
    EXPECT_TRUE(rig.falls_silent()) << "stop";

    // Stop is not final: further updates start the sounds again, which gives the end of the race
    // sound something to silence.
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_GT(rig.driver->voices(), 1);
    rig.sound.reset();
    EXPECT_TRUE(rig.falls_silent()) << "the end of the race sound";

    // The mixer's reverb depth comes back at the end.
    rig.mixer().set_reverb_depth(1234, 1234);
    // The race sound is made after the depth was set to 1234, so that is the value it finds and
    // has to put back when it ends.
    rig.sound = std::make_unique<RaceSound>(rig.vfs, rig.engine, rig.driver, rig.library, RaceSoundTables{}, StreamPlayer{});
    rig.sound->set_course(every_kind(), nullptr);
    for (int i = 0; i < 3; ++i) frame();
    // The course sets its own depth meanwhile, 0.125 * 32767 cut to 4095, so the 1234 seen at the
    // end was restored and not merely left alone.
    EXPECT_EQ(rig.mixer().reverb_depth(), static_cast<int>(0.125f * 32767.0f));
    rig.sound.reset();
    EXPECT_EQ(rig.mixer().reverb_depth(), 1234);
}

TEST(RaceSoundNotes, EffectsPlayThroughTheDriverAsSequencesOrNotesAndTheCountdownCallsSound) {
    NotesRig rig;
    test::LogCapture log;
    rig.sound->begin_run(RaceMusic::normal, 0);
    for (int i = 0; i < 18; ++i) rig.frame(still_at({0, 0, 0}));
    const float c = rig.sound->effect_level();
    ASSERT_GT(c, 0.5f);

    // "count_d" at 180, 120 and 60 frames left, as effect sequence 0 of effect 0.
    std::vector<int> started_at;
    // An effect stays in the driver's list for several ticks. Remembering its handle counts it
    // once, at the frame where it first appears.
    std::set<std::uint32_t> seen;
    for (int left = 240; left >= 1; --left) {
        rig.sound->count(left);
        // A handle of 0 marks an entry that is not in use.
        for (const SoundDriver::Effect& e : Access::effects(*rig.driver))
            if (e.handle != 0 && seen.insert(e.handle).second) {
                started_at.push_back(left);
                EXPECT_EQ(e.params.priority, 0x7FFFFFFF);
                EXPECT_FLOAT_EQ(e.params.left, c);
                EXPECT_FLOAT_EQ(e.params.right, c);
                EXPECT_EQ(e.bank, rig.library->effect_bank(2));
            }
        // The loop ticks without updating the race sound, so the effect level stays at c for the
        // whole countdown.
        rig.tick();
    }
    EXPECT_EQ(started_at, (std::vector<int>{180, 120, 60}));
    char line[64];
    std::snprintf(line, sizeof line, "Sound: count_d at %.4f", static_cast<double>(c));
    std::vector<std::string> lines = log.texts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 3);

    // "count_s" once, a single note of program 1 at the level's priority.
    rig.sound->count(0);
    rig.sound->start();
    std::snprintf(line, sizeof line, "Sound: count_s at %.4f", static_cast<double>(c));
    lines = log.texts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);
    ASSERT_EQ(Access::notes(*rig.driver).size(), 1u);
    EXPECT_EQ(Access::notes(*rig.driver).front().bank, rig.library->effect_bank(1));
    int notes = 0;
    for (const SoundDriver::Voice& v : Access::voices(*rig.driver))
        if (v.kind == SoundDriver::Kind::note) {
            ++notes;
            // Checked before the slot is used as an index, because a negative number cast to
            // size_t would point far outside the slots.
            ASSERT_GE(v.slot, 0);
            // Unlike "count_d", which has the highest possible priority, this note takes a
            // priority worked out from its level.
            EXPECT_EQ(Access::slots(*rig.driver)[static_cast<std::size_t>(v.slot)].priority,
                      static_cast<std::int32_t>(level_priority(c)));
        }
    EXPECT_EQ(notes, 1);

    // The race world's pit effects, and effects that cannot play.
    EXPECT_TRUE(rig.sound->play_effect("jackdown", 0.5f));
    EXPECT_TRUE(log.contains("Sound: jackdown at 0.5000"));
    EXPECT_FALSE(rig.sound->play_effect("jackdown", 0));
    EXPECT_FALSE(rig.sound->play_effect("no_such_effect", 1));
    EXPECT_FALSE(rig.sound->play_effect("jackdown", -1));
}

TEST(RaceSoundNotes, WithTheEffectSwitchOffTheCountdownIsSilentWhileTheMusicPlays) {
    NotesRig rig;
    RaceSoundOptions off;
    off.race_se = false;
    rig.sound->set_options(off);
    rig.sound->begin_run(RaceMusic::normal, 0);
    for (int i = 0; i < 18; ++i) rig.frame(still_at({0, 0, 0}));
    // The countdown runs through 0, so the points where "count_d" and "count_s" would sound are
    // all passed.
    for (int left = 240; left >= 0; --left) {
        rig.sound->count(left);
        rig.tick();
    }
    rig.sound->start();
    // The race's progress does not depend on the sounds: the signal is given and the race is on
    // although no voice started.
    EXPECT_TRUE(rig.sound->signalled());
    EXPECT_TRUE(rig.sound->racing());
    EXPECT_EQ(rig.driver->voices(), 0);
    for (const SoundDriver::Effect& e : Access::effects(*rig.driver)) EXPECT_EQ(e.handle, 0u);
}

TEST(RaceSoundNotes, WithoutADriverOrALibraryNothingSoundsAndNothingBreaks) {
    NotesRig rig;
    // Each of these has one of the two parts missing. Held notes and effects need both the driver
    // and the library, so the same calls must leave both race sounds without a note.
    RaceSound no_driver(rig.vfs, rig.engine, nullptr, rig.library, RaceSoundTables{}, StreamPlayer{});
    RaceSound no_library(rig.vfs, rig.engine, rig.driver, nullptr, RaceSoundTables{}, StreamPlayer{});
    for (RaceSound* s : {&no_driver, &no_library}) {
        s->add_car("mine", car_sound_files(42, 0));
        s->set_course(every_kind(), nullptr);
        s->refueling(true);
        s->begin_run(RaceMusic::normal, 0);
        std::vector<race::CarState> cars(3);
        // More extra listeners than cars and an own car outside them.
        const std::vector<SoundListener> extra(5, still_at({1, 0, 0}));
        for (int i = 0; i < 30; ++i) {
            s->set_extra_listeners(extra);
            // The own car is number 7 among three cars, so no car is treated as the own one, and
            // the frame must still run.
            s->update(cars, still_at({0, 0, 0}), 7);
            rig.tick();
        }
        for (int left = 200; left >= 0; --left) s->count(left);
        EXPECT_FALSE(s->play_effect("jackdown", 1));
        // Contacts for a car below 0 or past the last one are accepted without effect.
        s->contact(-1, 1, 5);
        s->contact(9, 1, 5);
        for (std::size_t k = 0; k < RaceSound::kHeldNotes; ++k) EXPECT_EQ(s->held(k).note, 0u);
        s->stop();
    }
    EXPECT_EQ(Access::voices(*rig.driver).size(), 0u) << "the driver heard nothing but layer voices";
}

TEST(RaceSoundNotes, ABrokenCourseSectionIsWarnedLeavesTheCourseEmptyAndTheRaceSoundsOn) {
    const Bytes whole = every_kind();
    Bytes far_list = whole;
    // The outer two of the offset's four bytes are set, which makes it huge compared with the few
    // bytes of this section.
    far_list[20] = 0xF0; // the first list's offset far past the end
    far_list[23] = 0x0F;
    const std::pair<const char*, Bytes> cases[] = {
        {"truncated", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))},
        {"a list out of range", far_list},
        {"not a section", Bytes{'C', 'R', 'S'}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        NotesRig rig;
        rig.sound->add_car("mine", car_sound_files(42, 0));
        test::LogCapture log;
        // The road is still handed over, and a bad section must not cost the race its tunnels: the
        // failure empties the course kinds alone.
        rig.sound->set_course(bytes, tunnel_road());
        EXPECT_TRUE(log.contains("Race sound: the course's ambience: "));
        EXPECT_TRUE(rig.sound->course().empty());
        std::vector<race::CarState> cars(1);
        cars[0].position = {32, 0, 62};
        cars[0].engine_rpm = 1500;
        rig.sound->refueling(true);
        for (int i = 0; i < 18; ++i) {
            // At z 60 the listener is in the first tunnel, so held note 5 has a reason to sound.
            rig.sound->update(cars, still_at({32, 0, 60}), 0);
            rig.tick();
        }
        EXPECT_TRUE(rig.sound->car_sound(0)->engine_player().slots()[0].active) << "the car sounds";
        EXPECT_NE(rig.sound->held(RaceSound::kRefuelingNote).note, 0u) << "the pit sounds";
        EXPECT_NE(rig.sound->held(5).note, 0u) << "the tunnel sounds";
        for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(rig.sound->held(k).note, 0u) << kHeldNames[k];
    }
}

// The crowd of a stretch wakes by the cars in it, weighted by their place in the race order
// (the session's ranks, lowest first, ties in car order).
TEST(RaceSoundNotes, TheCrowdOfAStretchIsWeightedByTheCarsPlacesInTheRaceOrder) {
    struct Case {
        // One rank per car. With 2, 0, 1 the order is car 1, car 2, car 0; with 1, 1, 0 car 2
        // leads and the tie puts car 0 before car 1. Each place down multiplies the weight by 0.8,
        // so third gives 0.8 * 0.8 = 0.64.
        std::array<std::int32_t, 3> ranks;
        int in_stretch; // the one car on the stretch
        float fade;
    };
    const Case cases[] = {
        {{2, 0, 1}, 2, 0.8f},  // second in the order
        {{2, 0, 1}, 1, 1.0f},  // the leader
        {{2, 0, 1}, 0, 0.64f}, // third
        {{1, 1, 0}, 0, 0.8f},  // ties keep the car order: car 0 before car 1
        {{1, 1, 0}, 1, 0.64f},
    };
    for (const Case& c : cases) {
        NotesRig rig;
        std::array<std::vector<test::CrssEmitterRecord>, 5> lists;
        lists[2] = {{{32, 0, 40}, {32, 0, 120}, {{32, 2, 80, 0.5f}}}};
        rig.sound->set_course(test::crss_section(lists), tunnel_road());
        // The reference is taken before the updates and read after them, since the fade changes in
        // place in the same emitter.
        const CourseSound::Emitter& crowd = rig.sound->course().emitters[2].at(0);
        // The stretch is measured as distance along the road, so its ends at z 40 and 120 become
        // 40 and 120.
        ASSERT_EQ(crowd.from, 40.0f);
        ASSERT_EQ(crowd.to, 120.0f);
        sim::Session session;
        session.sim_cars.resize(3);
        session.states.resize(3);
        session.specs.resize(3);
        for (std::size_t i = 0; i < 3; ++i) {
            session.sim_cars[i].rank = c.ranks[i];
            // A distance of 60 is within the stretch and 200 is outside, so exactly one car can
            // wake the crowd.
            session.states[i].distance = static_cast<int>(i) == c.in_stretch ? 60.0f : 200.0f;
        }
        // The fade moves gradually, and 200 frames give it time to settle at the weight of the
        // car.
        for (int i = 0; i < 200; ++i) rig.sound->update(session, still_at({32, 0, 80}), 0);
        EXPECT_FLOAT_EQ(crowd.fade, c.fade) << c.ranks[0] << c.ranks[1] << c.ranks[2] << " car " << c.in_stretch;
    }
}

// One stock car on the flat road, for the session path.
std::unique_ptr<sim::Session> one_car(test::PartDb& db, const sim::Equipment& car, const sim::Program& program) {
    std::vector<sim::Entry> entries(1);
    entries[0].equipment = car;
    sim::Session::Options options;
    // No settling steps, so the session comes back as it was built and the test sets the values it
    // needs.
    options.settle_steps = 0;
    auto road = std::make_shared<const course::Runway>(course::Runway::parse(test::start_road({{32, 0, 100, 0}}).bytes()));
    return std::make_unique<sim::Session>(db.db(), program, road, entries, std::nullopt, &options);
}

TEST(RaceSoundNotes, ACarsTurboAndWheelNotesSoundInARaceOverTheSession) {
    test::PartDb db;
    const sim::Equipment stock = test::full_car(db);
    const sim::Program program = test::spec_program(test::race_program_bytes());
    const std::unique_ptr<sim::Session> session = one_car(db, stock, program);
    ASSERT_EQ(session->sim_cars.size(), 1u);
    NotesRig rig;
    rig.sound->add_car("mine", car_sound_files(42, 4));
    torv::sim::exact::Car& car = session->sim_cars[0];
    // The session is not stepped below, so the values set here hold for all thirty frames instead
    // of being worked out anew.
    car.turbo_spool = 128;
    car.turbo_pitch = 6144;
    car.throttle = torv::ee::from_host(1.0f);
    for (std::size_t k = 0; k < 4; ++k) {
        car.w[k].slip_intensity = torv::ee::from_host(0.8f);
        car.w[k].skid_pitch = torv::ee::from_host(1.0f);
        car.w[k].rim_speed = torv::ee::from_host(20.0f);
        // The wheel notes draw on two places: the slip values in the simulated car and the ground
        // contact in the presented state. Both are set for all four wheels.
        session->states[0].wheels[k].contact = 1;
    }
    const SoundListener ear = listener_at(session->states[0], SoundListener::Kind::chase);
    for (int i = 0; i < 30; ++i) {
        rig.sound->update(*session, ear, 0);
        rig.tick();
    }
    const CarSound::Monitor& m = rig.sound->car_sound(0)->monitor();
    EXPECT_GT(m.turbine_level, 0.0f);
    float wheels = 0;
    // The wheels' levels are added up, so the check does not depend on which wheel carries the
    // sound.
    for (const auto& levels : m.wheel_levels) wheels += levels[0];
    EXPECT_GT(wheels, 0.0f);
    // Held notes of the race bank sound on the race's driver: the turbo's and the tyres'.
    int notes = 0;
    // Engine layer voices are left out by their kind, and notes that have ended by asking the
    // mixer, so what remains is sounding now.
    for (const SoundDriver::Voice& v : Access::voices(*rig.driver))
        notes += v.kind == SoundDriver::Kind::note && rig.mixer().playing(v.id);
    EXPECT_GE(notes, 2);
    // An update over a session records its frame: thirty updates, thirty frames.
    EXPECT_EQ(rig.sound->recorded_frames(), 30u);
}

} // namespace
} // namespace kelv::audio
