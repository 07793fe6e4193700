// A race sound for 120 frames against an offline voice mixer and sound driver (a tick of 100
// samples every other frame, to keep a run short). The input is a
// flags byte, a window (two length bytes, then at most 4,096 bytes) holding the course's CRSS
// section, then raw words for the cars' presented states, the listeners and the contacts (so
// NaN, infinities, huge values and listeners faster than sound arrive); past the end the words
// are 0. The course kinds, tunnels, refuelling, countdown calls and car effects are all in the
// effect index over one sounding bank. Whatever the bytes, nothing crashes and no float turns
// into an integer out of range (the sanitizers watch every conversion).

#include "engine/audio/audio_engine.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/fuzz_input.h"
#include "game/course/runway.h"
#include "game/sim/state/simulation.h"
#include "game/sound/race_sound.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sound_library.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/game/sound/car_sound_rig.h"
#include "tests/support/course_files.h"
#include "tests/support/no_audio_devices.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kCourseWindow = 4096;
constexpr int kFrames = 120;
constexpr std::size_t kTick = 100; // samples a driver tick
const char* const kRaceEffects[] = {"air",       "city",      "crowds",    "cheer",   "sea",     "tunnel1_l",
                                    "tunnel1_r", "tunnel2_l", "tunnel2_r", "refueling", "count_d", "count_s", "jackdown"};

using Reader = kelv::fuzz::FieldInput;

float real(Reader& r) {
    float f = 0;
    r.fill(f);
    return f;
}

kelv::audio::SoundListener listener(Reader& r) {
    kelv::audio::SoundListener l;
    r.fill(l.position);
    r.fill(l.velocity);
    r.fill(l.right);
    l.kind = static_cast<kelv::audio::SoundListener::Kind>(r.un(4) % 3);
    return l;
}

const std::vector<kelv::test::VolumeFile>& disc_files() {
    static const std::vector<kelv::test::VolumeFile> files = [] {
        std::vector<kelv::test::VxseEntry> entries = kelv::test::car_effect_entries();
        for (std::size_t i = 0; i < std::size(kRaceEffects); ++i)
            entries.push_back({kRaceEffects[i], 60, static_cast<std::uint8_t>(i % 3), 0, 1});
        return std::vector<kelv::test::VolumeFile>{
            {"sound/vx4se.inf", kelv::test::text_of(kelv::test::vxse_index(entries))},
            {"sound/vx4race.ins", kelv::test::text_of(kelv::test::car_effect_bank())},
            {"sound/engine/00042", kelv::test::text_of(kelv::test::two_layer_engine_bank())}};
    }();
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    static torv::AudioEngine engine("", std::make_unique<kelv::test::NoDevices>());
    static const auto road = std::make_shared<const kelv::course::Runway>(
        kelv::course::Runway::parse(kelv::test::start_road({}).bytes()));
    if (size < 1) return 0;
    const auto input = kelv::fuzz::bytes(data, size);
    const std::uint8_t flags = data[0];
    std::size_t length = size >= 3 ? (data[1] | static_cast<std::size_t>(data[2]) << 8) : 0;
    length = std::min({length, kCourseWindow, size >= 3 ? size - 3 : 0});
    const auto course = size >= 3 ? input.subspan(3, length) : std::span<const std::uint8_t>{};
    const std::size_t fields = size >= 3 ? 3 + length : size;
    Reader r{data + fields, size - fields};

    const kelv::test::MemoryVolume disc(disc_files());
    torv::Vfs vfs(disc.volume.get());
    auto library = std::make_shared<const kelv::audio::SoundLibrary>(vfs, "us");
    torv::VoiceMixer& mixer = *engine.mixer();
    auto driver = std::make_shared<kelv::audio::SoundDriver>(mixer);
    mixer.set_tick_hook([d = driver.get()] { d->update(); }, kTick);
    {
        kelv::audio::RaceSoundTables tables;
        tables.float_layout = (flags & 1) != 0;
        kelv::audio::RaceSound sound(vfs, engine, driver, library, tables, kelv::audio::StreamPlayer{});
        const std::size_t cars = (flags >> 4) % 3;
        for (std::size_t i = 0; i < cars; ++i) sound.add_car("car", kelv::audio::car_sound_files(42, static_cast<int>(i)));
        sound.set_course(course, (flags & 2) ? road : nullptr);
        sound.begin_run(kelv::audio::RaceMusic::normal, 0);

        std::vector<kelv::race::CarState> states((r.un(4) % 6));
        for (kelv::race::CarState& s : states) {
            r.fill(s.position);
            r.fill(s.velocity);
            r.fill(s.forward);
            s.speed = real(r);
            s.engine_rpm = real(r);
            s.throttle = real(r);
            s.distance = real(r);
            for (auto& w : s.wheels) {
                r.fill(w.position);
                w.sound_level = real(r);
                w.surface = static_cast<std::uint8_t>(r.un(4));
                w.contact = static_cast<std::uint8_t>(r.un(4));
            }
        }
        const kelv::audio::SoundListener main = listener(r);
        std::vector<kelv::audio::SoundListener> extra(r.un(4) % 4);
        for (auto& l : extra) l = listener(r);
        const int own = static_cast<int>(r.un(4) % 8) - 1;
        const std::uint32_t contact_car = r.un(4);
        const float force = real(r);
        std::vector<std::int16_t> out(2 * kTick);
        for (int frame = 0; frame < kFrames; ++frame) {
            if (frame == 60 && (flags & 4)) sound.replay();
            if (frame == 20) sound.refueling((flags & 8) != 0);
            if (frame % 30 == 29) sound.contact(static_cast<int>(contact_car % 8) - 1, frame % 5, force);
            sound.count(180 - frame * 2);
            if (!extra.empty()) sound.set_extra_listeners(extra);
            if (frame == 90) sound.pause(true);
            if (frame == 95) sound.pause(false);
            if (frame % 4 == 0) sound.duck();
            sound.set_free_run_duck(frame % 3 == 0);
            sound.update(states, main, own);
            (void)sound.play_effect("jackdown", sound.mix().effect_level);
            // A short driver tick every other frame: the mixing is what takes the time.
            if (frame % 2 == 1) mixer.mix(out.data(), kTick);
        }
        sound.stop();
        mixer.mix(out.data(), kTick);
    }
    mixer.set_tick_hook({}, 0);
    driver->stop_all();
    return 0;
}
