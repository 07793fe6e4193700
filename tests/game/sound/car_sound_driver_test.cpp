// A car's sound through the sound driver on a real voice mixer: layer voices in driver slots
// with the players' priorities, the named effects found through the sound library's effect
// index, held notes started, updated, released and restarted, the single notes' rules, and
// stop. The sound log is off in this program (its lines are checked in car_sound_log_test).

#include "engine/audio/voice_mixer.h"
#include "engine/vfs/vfs.h"
#include "game/sim/state/simulation.h"
#include "game/sound/car_sound.h"
#include "game/sound/car_sound_state.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sound_library.h"
#include "game/sound/voice_levels.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/game/sound/car_sound_rig.h"
#include "tests/game/sound/sound_driver_kit.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kelv::audio {
namespace {

using test::Access;
using test::Bytes;
using test::DriverRig;

// Parses a fresh bank on each call. Copies of a player share the bank through the pointer.
std::shared_ptr<const torv::sound::EngineBank> layer_bank() {
    return std::make_shared<const torv::sound::EngineBank>(parse_engine_bank(test::two_layer_engine_bank()));
}

// The driver slot holding a voice, or null.
const SoundDriver::Slot* slot_of(SoundDriver& driver, torv::VoiceId voice) {
    for (const SoundDriver::Slot& s : Access::slots(driver))
        if (s.used && s.voice == voice) return &s;
    return nullptr;
}

int used_slots(SoundDriver& driver) {
    int n = 0;
    for (const SoundDriver::Slot& s : Access::slots(driver)) n += s.used;
    return n;
}

// A player at 3,000 rpm (in the gap of the two layers: two voices) and full level.
LayerPlayer player_at(float level) {
    LayerPlayer p;
    p.set_bank(layer_bank());
    p.rpm = 3000;
    p.left = p.right = 16383;
    p.priority = level_priority(level);
    return p;
}

TEST(LayerPlayerOnDriver, EveryLayerVoiceHoldsADriverSlotOfThePlayersPriority) {
    DriverRig rig;
    LayerPlayer p = player_at(0.5f);
    p.step(&rig.mixer, false, &rig.driver);
    rig.tick();
    ASSERT_TRUE(p.slots()[0].active && p.slots()[1].active);
    EXPECT_EQ(used_slots(rig.driver), 2);
    // The ids are kept to prove further down that a change of priority retunes the same two voices
    // and does not start new ones.
    const std::set<torv::VoiceId> voices{p.slots()[0].voice, p.slots()[1].voice};
    for (const auto& slot : p.slots()) {
        const SoundDriver::Slot* held = slot_of(rig.driver, slot.voice);
        ASSERT_NE(held, nullptr);
        // Layer voices are not notes of the driver, so their slots carry -1 where a note's handle
        // would be.
        EXPECT_EQ(held->owner, -1);
        EXPECT_EQ(held->priority, static_cast<std::int32_t>(level_priority(0.5f)));
        EXPECT_TRUE(rig.mixer.playing(slot.voice));
    }

    // A retuned voice keeps its slot and takes the new priority; priorities cap at 0x7FFFFFFF.
    for (const std::uint32_t priority : {level_priority(0.25f), 0xFFFFFFFFu}) {
        p.priority = priority;
        p.step(&rig.mixer, false, &rig.driver);
        rig.tick();
        const std::set<torv::VoiceId> now{p.slots()[0].voice, p.slots()[1].voice};
        EXPECT_EQ(now, voices);
        for (const auto& slot : p.slots())
            EXPECT_EQ(slot_of(rig.driver, slot.voice)->priority, static_cast<std::int32_t>(std::min(priority, 0x7FFFFFFFu)));
    }
}

TEST(LayerPlayerOnDriver, ALouderCarTakesTheSlotsOfAQuieterOneWhenAllAreInUse) {
    DriverRig rig;
    // Two voices per player, so half as many players as slots fill the driver exactly. They are
    // copies of one player and share its bank.
    std::vector<LayerPlayer> quiet(SoundDriver::kSlots / 2, player_at(0.1f));
    for (LayerPlayer& p : quiet) p.step(&rig.mixer, false, &rig.driver);
    rig.tick();
    ASSERT_EQ(used_slots(rig.driver), SoundDriver::kSlots);
    for (const LayerPlayer& p : quiet) ASSERT_TRUE(p.slots()[0].active && p.slots()[1].active);

    LayerPlayer loud = player_at(0.9f);
    loud.step(&rig.mixer, false, &rig.driver);
    rig.tick();
    for (const auto& slot : loud.slots()) {
        ASSERT_TRUE(slot.active);
        ASSERT_NE(slot_of(rig.driver, slot.voice), nullptr);
    }
    // Counts voices over all the quiet cars, since they have equal priority and the test does not
    // fix which of them gives way. Two new layers must cost exactly two old voices.
    int lost = 0;
    for (const LayerPlayer& p : quiet)
        for (const auto& slot : p.slots()) lost += !rig.mixer.playing(slot.voice);
    EXPECT_EQ(lost, 2);

    // A quieter car still finds no slot.
    LayerPlayer quieter = player_at(0.05f);
    quieter.step(&rig.mixer, false, &rig.driver);
    EXPECT_FALSE(quieter.slots()[0].active || quieter.slots()[1].active);
    for (const auto& slot : loud.slots()) EXPECT_TRUE(rig.mixer.playing(slot.voice));
}

TEST(LayerPlayerOnDriver, ASlotComesBackWithinOneTickOfItsVoicesEndAfterStop) {
    DriverRig rig;
    LayerPlayer p = player_at(0.5f);
    p.step(&rig.mixer, false, &rig.driver);
    rig.tick();
    // Copied before stop(), which clears the player's slots at once although the voices are still
    // fading out in the mixer.
    const torv::VoiceId a = p.slots()[0].voice, b = p.slots()[1].voice;
    ASSERT_EQ(used_slots(rig.driver), 2);
    p.stop(rig.mixer);
    EXPECT_FALSE(p.slots()[0].active || p.slots()[1].active);
    int ticks = 0;
    while ((rig.mixer.playing(a) || rig.mixer.playing(b)) && ticks < 600) rig.tick(), ++ticks;
    ASSERT_LT(ticks, 600) << "the layer voices never ended";
    // The driver notices an ended voice in its own tick, so one more is run after the loop before
    // the slots are counted. The limit of 600 keeps a voice that never ends from hanging the test.
    rig.tick();
    EXPECT_EQ(used_slots(rig.driver), 0);
}

// A car sound over a disc with an effect index and the race effect bank.
struct EffectRig {
    // The members are built in the order of their declaration, and each needs the one before: the
    // file system takes a plain pointer to the volume, and the library reads through the file
    // system. Moving a member would use one that is not yet built.
    explicit EffectRig(const std::vector<test::VxseEntry>& entries = test::car_effect_entries(),
                       std::vector<test::VolumeFile> more = {})
        : volume(files(entries, std::move(more))), vfs(volume.volume.get()),
          library(std::make_shared<const SoundLibrary>(vfs, "us")) {}
    // Static, because it runs while the first member is being initialised and must not touch the
    // rest of the object.
    static std::vector<test::VolumeFile> files(const std::vector<test::VxseEntry>& entries,
                                               std::vector<test::VolumeFile> more) {
        more.push_back({"sound/vx4se.inf", test::text_of(test::vxse_index(entries))});
        more.push_back({"sound/vx4race.ins", test::text_of(test::car_effect_bank())});
        return more;
    }
    test::MemoryVolume volume;
    torv::Vfs vfs;
    std::shared_ptr<const SoundLibrary> library;
    DriverRig rig;
};

// The order is part of the test: a name's position is the number of its index entry, so "nos" is
// entry 3 and "clash" entry 9. The tests below rely on this for both the expected programs and the
// entries they alter.
const char* const kNamed[] = {"turbine", "turbine2", "in_car", "nos", "b_off", "on_bound",
                              "backfire", "backfire2", "heartbeat", "clash", "clash2", "clash4"};

TEST(CarSoundEffects, EveryNamedEffectAndWheelNoteResolvesToItsEntrysBankAndProgram) {
    EffectRig fx;
    CarSound car(fx.vfs, fx.rig.mixer, &fx.rig.driver, fx.library);
    // One update without any load() comes first: finding the effects does not depend on the car
    // having engine files.
    car.update(CarSoundState{}, test::chase_at({0, 0, 0}), false);
    const auto bank = fx.library->effect_bank(1);
    ASSERT_TRUE(bank);
    std::vector<std::string> names(std::begin(kNamed), std::end(kNamed));
    // The ten wheel notes follow the twelve names, so wheel note 0 is item 12 with program 12 % 3
    // = 0, and wheel note 9 is item 21, again with program 0.
    for (int i = 0; i < 10; ++i) names.push_back(CarSound::wheel_note_name(i));
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const CarSound::Effect& e = car.named_effect(names[i]);
        EXPECT_EQ(e.bank, bank);
        EXPECT_EQ(e.program, static_cast<std::int32_t>(i % 3));
    }
    EXPECT_EQ(car.named_effect("se_ok").program, -1);
}

TEST(CarSoundEffects, SequencesMissingProgramsAndMissingPartsStayUnplayable) {
    auto entries = test::car_effect_entries();
    entries[3].kind = 1;   // "nos" plays as an effect sequence
    entries[9].first = 9;  // "clash" names a program the bank lacks
    entries[10].bank = 2;  // "clash2" names a bank that is not on the disc
    EffectRig fx(entries);
    test::LogCapture log;
    CarSound car(fx.vfs, fx.rig.mixer, &fx.rig.driver, fx.library);
    CarSoundState state;
    // A contact on the own car would sound a single note if its effect were playable, so the count
    // of 0 below shows that an unresolved effect is passed over and not played with program -1.
    state.contact = 1;
    state.contact_kind = 0;
    car.update(state, test::chase_at({0, 0, 0}), true);
    EXPECT_EQ(car.named_effect("nos").program, -1);
    EXPECT_EQ(car.named_effect("clash").program, -1);
    // The bank is found and kept even though the program is missing. Whether an effect can be
    // played is therefore told by its program, not by its bank.
    EXPECT_EQ(car.named_effect("clash").bank, fx.library->effect_bank(1));
    EXPECT_EQ(car.named_effect("clash2").program, -1);
    EXPECT_FALSE(car.named_effect("clash2").bank);
    EXPECT_EQ(car.named_effect("turbine").program, 0);
    EXPECT_EQ(car.monitor().single_notes, 0u);
    for (const std::string& line : log.texts()) EXPECT_EQ(line.find("Sound: "), std::string::npos) << line;

    // Without a driver or without a library nothing is looked up.
    CarSound silent(fx.vfs, fx.rig.mixer, nullptr, fx.library);
    silent.update(state, test::chase_at({0, 0, 0}), true);
    EXPECT_EQ(silent.named_effect("turbine").program, -1);
    CarSound alone(fx.vfs, fx.rig.mixer, &fx.rig.driver, nullptr);
    alone.update(state, test::chase_at({0, 0, 0}), true);
    EXPECT_EQ(alone.named_effect("turbine").program, -1);
    EXPECT_EQ(alone.monitor().single_notes, 0u);
}

// The driver's note voices as (handle, voice).
std::vector<SoundDriver::Voice> notes(SoundDriver& driver) {
    std::vector<SoundDriver::Voice> out;
    for (const SoundDriver::Voice& v : Access::voices(driver))
        if (v.kind == SoundDriver::Kind::note) out.push_back(v);
    return out;
}

TEST(CarSoundHeldNotes, TheTurboSpoolIsStartedUpdatedReleasedAndStartedAgain) {
    EffectRig fx;
    CarSound car(fx.vfs, fx.rig.mixer, &fx.rig.driver, fx.library);
    const SoundListener ear = test::chase_at({0, 0, 0});
    CarSoundState state;
    state.position = {0, 0, 5};
    state.turbine_level = 64;
    state.turbine_pitch = 9216;
    car.update(state, ear, false);
    fx.rig.tick();
    const RaceSoundTables tables = RaceSoundTables::flat();
    const auto& g = tables.gains[static_cast<std::size_t>(sound_view(ear.kind, false))];
    const CarSound::Monitor& m = car.monitor();
    // Pe' x G[2] x 64 x (1/128), in that order.
    float level = m.engine_gain * g[2];
    level = level * 64.0f;
    level = level * (1.0f / 128.0f);
    ASSERT_GT(level, 0.0f);
    EXPECT_EQ(m.turbine_level, level);
    auto sounding = notes(fx.rig.driver);
    ASSERT_EQ(sounding.size(), 1u);
    // The owner is the handle the car holds for this note. The steps below follow it to tell an
    // update (same handle) from a new start (another handle).
    const std::uint32_t first = sounding[0].owner;
    EXPECT_EQ(sounding[0].left, SoundDriver::note_gain(m.engine.left * level));
    EXPECT_EQ(sounding[0].right, SoundDriver::note_gain(m.engine.right * level));
    EXPECT_EQ(sounding[0].pitch_scale, 6144); // 9216 / 6144 = 1.5 in Q12

    // An audible change updates the same note.
    state.turbine_level = 128;
    car.update(state, ear, false);
    fx.rig.tick();
    sounding = notes(fx.rig.driver);
    ASSERT_EQ(sounding.size(), 1u);
    EXPECT_EQ(sounding[0].owner, first);
    // 128 x (1/128) is 1, so the note is now twice as loud as at 64, on the same handle.
    EXPECT_EQ(sounding[0].left, SoundDriver::note_gain(m.engine.left * (m.engine_gain * g[2] * 128.0f * (1.0f / 128.0f))));

    // Both sides below 1/16383: released and forgotten; the next audible frame starts anew.
    state.turbine_level = 0;
    car.update(state, ear, false);
    // Two ticks, so that the release has been carried out before the handle is asked for.
    fx.rig.tick(2);
    EXPECT_FALSE(fx.rig.driver.note_playing(first));
    state.turbine_level = 64;
    car.update(state, ear, false);
    fx.rig.tick();
    sounding = notes(fx.rig.driver);
    ASSERT_EQ(sounding.size(), 1u);
    const std::uint32_t second = sounding[0].owner;
    EXPECT_NE(second, first);

    // A note the driver no longer plays is started again.
    fx.rig.driver.stop_all();
    fx.rig.tick();
    car.update(state, ear, false);
    fx.rig.tick();
    sounding = notes(fx.rig.driver);
    ASSERT_EQ(sounding.size(), 1u);
    EXPECT_NE(sounding[0].owner, second);
}

TEST(CarSoundHeldNotes, InCarAndTheUpperWheelNotesEaseDown) {
    EffectRig fx;
    CarSound car(fx.vfs, fx.rig.mixer, &fx.rig.driver, fx.library);
    auto mix = std::make_shared<RaceMix>();
    mix->tables.cabin_gain = 0.0005f;
    car.set_mix(mix);
    SoundListener ear = test::chase_at({0, 0, 0});
    ear.kind = SoundListener::Kind::cockpit;
    CarSoundState state;
    state.speed = 40;
    state.wheels[0].surface = 5; // note 3
    state.wheels[0].level = 1;
    car.update(state, ear, true);
    const float cabin = car.monitor().cabin_level, wheel = car.monitor().wheel_levels[0][3];
    // Both levels must exceed one step of 0.05. From a smaller level the fall would stop at zero
    // and the exact differences below would not hold.
    ASSERT_GT(cabin, 0.05f);
    ASSERT_GT(wheel, 0.05f);
    // The targets drop to zero, yet one update takes off just 0.05: a level of 0.3 would go to
    // 0.25. A rise is not eased, as the last part shows.
    state.speed = 0;
    state.wheels[0].level = 0;
    car.update(state, ear, true);
    EXPECT_EQ(car.monitor().cabin_level, cabin - 0.05f);
    EXPECT_EQ(car.monitor().wheel_levels[0][3], wheel - 0.05f);
    // A rise reaches the target at once.
    state.speed = 40;
    state.wheels[0].level = 1;
    car.update(state, ear, true);
    EXPECT_EQ(car.monitor().cabin_level, cabin);
    EXPECT_EQ(car.monitor().wheel_levels[0][3], wheel);
}

TEST(CarSoundSingleNotes, BlowOffCollisionsHeartbeatAndBackfires) {
    EffectRig fx;
    CarSound car(fx.vfs, fx.rig.mixer, &fx.rig.driver, fx.library);
    SoundListener ear = test::chase_at({0, 0, 0});
    const RaceSoundTables tables = RaceSoundTables::flat();
    const auto& g = tables.gains[static_cast<std::size_t>(sound_view(ear.kind, false))];
    CarSoundState state;
    state.position = {0, 0, 5};
    // A blow-off below 0.001 plays nothing; above it plays one note.
    state.blow_off = 0.0009f / g[3];
    car.update(state, ear, false);
    EXPECT_EQ(car.monitor().single_notes, 0u);
    state.blow_off = 0.5f;
    car.update(state, ear, false);
    EXPECT_EQ(car.monitor().single_notes, 1u);
    // Cleared so that the counts that follow come from the collisions alone.
    state.blow_off = 0;

    // Collisions only for the own car, their kind clamped to 0..2.
    state.contact = 1;
    state.contact_kind = 7;
    car.update(state, ear, false);
    EXPECT_EQ(car.monitor().single_notes, 1u);
    // 7 is clamped to 2, -3 to 0, and 1 stays. The contact is held at 1 through all three updates
    // and each adds a note, so no return to 0 is needed in between.
    for (const auto& [kind, want] : {std::pair{7, 2}, {-3, 0}, {1, 1}}) {
        state.contact_kind = kind;
        const auto before = car.monitor().single_notes;
        car.update(state, ear, true);
        EXPECT_EQ(car.monitor().clash_kind, want);
        EXPECT_EQ(car.monitor().single_notes, before + 1);
    }
    state.contact = 0;

    // The heartbeat at standstill beats every 75 frames (the phase's float steps put the first
    // beat at frame 76); it sounds only in the cockpit row.
    state.heartbeat = true;
    for (const auto kind : {SoundListener::Kind::chase, SoundListener::Kind::cockpit}) {
        // A new car sound for each view, so that the beat starts from phase zero both times. Beats
        // are counted in both views, while notes are counted only where they sound: 3 in the
        // cockpit, 0 in the chase view.
        CarSound beat(fx.vfs, fx.rig.mixer, &fx.rig.driver, fx.library);
        ear.kind = kind;
        std::vector<int> beats;
        for (int frame = 1; frame <= 226; ++frame) {
            const auto before = beat.monitor().heartbeats;
            beat.update(state, ear, true);
            if (beat.monitor().heartbeats != before) beats.push_back(frame);
        }
        EXPECT_EQ(beats, (std::vector<int>{76, 151, 226}));
        EXPECT_EQ(beat.monitor().single_notes, kind == SoundListener::Kind::cockpit ? 3u : 0u);
    }
    state.heartbeat = false;
    ear.kind = SoundListener::Kind::chase;

    // No backfire at a chance of 0.1; at most one per rising edge of lift-off above it.
    CarSound fire(fx.vfs, fx.rig.mixer, &fx.rig.driver, fx.library);
    state.afterfire_chance = 0.1f;
    for (int frame = 0; frame < 20; ++frame) {
        // Alternates off and on, which gives ten rising edges in 20 frames. The unchanged random
        // state shows that at this chance no number is even drawn.
        state.lift_off = frame % 2;
        fire.update(state, ear, false);
    }
    EXPECT_EQ(fire.monitor().backfires, 0u);
    EXPECT_EQ(fire.random_state(), 0x2545F491u);
    state.afterfire_chance = 1.0f;
    std::uint32_t random = 0x2545F491u;
    for (int edge = 0; edge < 6; ++edge) {
        state.lift_off = true;
        // Held for three frames, but only the first is an edge. The frame with lift_off false at
        // the end of the loop is what lets the next round count again.
        for (int frame = 0; frame < 3; ++frame) fire.update(state, ear, false);
        // Repeats the car's generator, which wraps at 32 bits. Each edge uses two draws, and bit
        // 16 of the second picks the kind; an extra or missing draw would show in the final state
        // after six edges.
        random = random * 1103515245u + 12345u;
        random = random * 1103515245u + 12345u;
        EXPECT_EQ(fire.monitor().backfires, static_cast<std::uint32_t>(edge + 1));
        EXPECT_EQ(fire.monitor().backfire_kind, static_cast<std::int32_t>((random >> 16) & 1u));
        state.lift_off = false;
        fire.update(state, ear, false);
    }
    EXPECT_EQ(fire.random_state(), random);
    EXPECT_EQ(fire.monitor().single_notes, 6u);
}

TEST(CarSoundStop, ReleasesEveryHeldNoteAndKeysOffTheLayers) {
    EffectRig fx(test::car_effect_entries(), {{"sound/engine/00007", test::text_of(test::two_layer_engine_bank())}});
    CarSound car(fx.vfs, fx.rig.mixer, &fx.rig.driver, fx.library);
    // The disc holds only sound/engine/00007 for this car and no file for its variant, and the
    // load still succeeds.
    ASSERT_TRUE(car.load(car_sound_files(7, 0)));
    const SoundListener ear = test::chase_at({0, 0, 0});
    CarSoundState state;
    state.position = {0, 0, 5};
    state.rpm = 3000;
    state.engine_level = 100;
    state.exhaust_level = 0;
    state.turbine_level = 64;
    state.turbine_pitch = 6144;
    state.speed = 30;
    state.wheels[1].level = 1;
    car.update(state, ear, false);
    fx.rig.tick();
    // The turbine and the wheel note are held notes, while the layers are voices of the engine
    // player. stop() must end both sorts, so both have to be sounding first.
    ASSERT_GE(notes(fx.rig.driver).size(), 2u);
    ASSERT_TRUE(car.engine_player().slots()[0].active);
    car.stop();
    EXPECT_FALSE(car.engine_player().slots()[0].active || car.engine_player().slots()[1].active);
    fx.rig.tick(2);
    // Counts the driver's own voices, which are gone after two ticks. The layer voices may still
    // be fading in their slots, so the loop below waits for those separately.
    EXPECT_EQ(fx.rig.driver.voices(), 0);
    int ticks = 0;
    while (used_slots(fx.rig.driver) > 0 && ticks < 600) fx.rig.tick(), ++ticks;
    EXPECT_LT(ticks, 600) << "the layer voices never ended";
}


// A presented car that lands hard sounds "on_bound", a single note, in the cockpit; one that
// only falls, or lands softly, sounds nothing.
TEST(CarSoundSingleNotes, APresentedCarLandingHardSoundsTheBound) {
    EffectRig fx;
    CarSound car(fx.vfs, fx.rig.mixer, &fx.rig.driver, fx.library);
    SoundListener ear = test::chase_at({0, 0, 0});
    ear.kind = SoundListener::Kind::cockpit;
    car.update(CarSoundState{}, ear, true);
    // Makes sure the effect is playable; otherwise the checks for silence further down would pass
    // for the wrong reason.
    ASSERT_GE(car.named_effect("on_bound").program, 0);
    // The driver's note voices: the bound is the one single note among them.
    const auto bound_notes = [&] {
        // The tick comes first so that notes just started or released are settled. Held notes are
        // counted too, which is why the test compares differences and not totals.
        fx.rig.tick();
        return notes(fx.rig.driver).size();
    };
    race::CarState shown;
    shown.position = {0, 0, 5};
    shown.velocity = {0, -4.0f, 12.0f};
    car.update(sound_state(shown), ear, true);
    // Taken while the car falls at 4 m/s without having landed, so it already contains the notes
    // held at this speed.
    const std::size_t before = bound_notes();
    const auto singles = car.monitor().single_notes;
    shown.landed = 1;
    shown.velocity[1] = -1.0f;
    car.update(sound_state(shown), ear, true);
    EXPECT_EQ(bound_notes(), before) << "too soft a landing";
    EXPECT_EQ(car.monitor().single_notes, singles);
    // landed is still 1 from the soft landing, so what makes the difference now is the falling
    // speed alone.
    shown.velocity[1] = -4.0f;
    car.update(sound_state(shown), ear, true);
    EXPECT_EQ(bound_notes(), before + 1);
    EXPECT_EQ(car.monitor().single_notes, singles + 1);
    // 4 / 5 gives the 0.8, which is then scaled by 2.5 and the effect's gain in row 0, the row of
    // the cockpit view.
    EXPECT_FLOAT_EQ(car.monitor().bump, 0.8f * 2.5f * RaceSoundTables::flat().gains[0][15] * 1.0f)
        << "a fall of 4 m/s over 5";
}

} // namespace
} // namespace kelv::audio
