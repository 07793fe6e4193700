// One car's sound for 60 frames against an offline voice mixer and sound driver. The input is
// a flags byte, 512 bytes of per-frame state (floats and words taken raw, so NaN, infinities
// and huge values arrive), then two windows as the sound library harness frames them: the
// car's engine bank and the race effect bank. The effect index names every car effect in
// that bank. Whatever the bytes, nothing crashes and no float turns into an integer out of
// range (the sanitizers watch every conversion).

#include "engine/audio/voice_mixer.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/fuzz_input.h"
#include "game/sound/car_sound.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sound_library.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/sound_fixtures.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each call builds an in-memory disc from the input, opens a sound library over it and joins a
// mixer and driver through a tick hook. A car loaded from that disc then gets one decoded state
// and listener, reused for all frames with only rpm and lift_off changing. Every frame updates the
// car before mixing. Lifetimes matter: the car is destroyed first, then the hook is cleared, and
// only then do the driver and mixer go.
constexpr std::size_t kState = 512;
// Counts the two length bytes, so a window carries at most 2046 bytes of payload.
constexpr std::size_t kWindow = 2048;
const char* const kEffects[] = {"turbine", "turbine2", "in_car",   "nos",       "b_off",    "on_bound",
                                "backfire", "backfire2", "heartbeat", "clash",   "clash2",   "clash4",
                                "on_skill", "on_road",  "rain_noiz", "off_roadnoiz", "off_skill", "pebble",
                                "sand",     "rumble",   "rumble2",  "rumble3"};

// Reads the state bytes in turn, zero past the end.
struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::uint32_t word() {
        std::uint32_t v = 0;
        // Little-endian: bytes 01 02 00 00 give 513. The cast to unsigned comes before the shift,
        // so a high top byte cannot overflow a signed int.
        for (int i = 0; i < 4; ++i, ++at) v |= static_cast<std::uint32_t>(at < bytes.size() ? bytes[at] : 0) << (8 * i);
        return v;
    }
    float real() {
        const std::uint32_t w = word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    void fill(std::array<float, 3>& v) {
        for (float& f : v) f = real();
    }
};

// Takes a little-endian length and clips the payload to the window and the input. At 513, a length
// of 3000 ends at 2561, where the next window starts. A zero length is present but empty; missing
// is set only when the length bytes don't fit.
std::string window(std::span<const std::uint8_t> input, std::size_t at, bool& missing) {
    missing = input.size() < at + 2;
    if (missing) return {};
    const std::size_t length = input[at] | static_cast<std::size_t>(input[at + 1]) << 8;
    const std::size_t end = std::min({at + 2 + length, at + kWindow, input.size()});
    return std::string(input.begin() + static_cast<std::ptrdiff_t>(at + 2), input.begin() + static_cast<std::ptrdiff_t>(end));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static initializer runs once per process, not once per input.
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    if (size < 1) return 0;
    const auto input = kelv::fuzz::bytes(data, size);
    // Bit 0 sets the rear cue, bit 1 keeps the exhaust level, bit 2 goes to update, and the top
    // three bits give load a value from 0 to 7.
    const std::uint8_t flags = data[0];

    std::vector<kelv::test::VxseEntry> entries;
    for (std::size_t i = 0; i < std::size(kEffects); ++i)
        entries.push_back({kEffects[i], 60, static_cast<std::uint8_t>(i % 4), static_cast<std::uint8_t>(i == 3), 1});
    const auto index = kelv::test::vxse_index(entries);
    std::vector<kelv::test::VolumeFile> files{{"sound/vx4se.inf", std::string(index.begin(), index.end())}};
    bool missing = false;
    const std::string engine = window(input, 1 + kState, missing);
    if (!missing) {
        // The same bytes serve as both the engine bank and the road noise bank.
        files.push_back({"sound/engine/00001", engine});
        files.push_back({"sound/roadnoiz.es", engine});
    }
    const std::string effects = window(input, 1 + kState + kWindow, missing);
    if (!missing) files.push_back({"sound/vx4race.ins", effects});
    const kelv::test::MemoryVolume disc(files);
    torv::Vfs vfs(disc.volume.get());
    auto library = std::make_shared<const kelv::audio::SoundLibrary>(vfs, "us");

    torv::VoiceMixer mixer;
    kelv::audio::SoundDriver driver(mixer);
    // The hook holds a reference to the driver. Its 800 matches the count given to each mix call.
    mixer.set_tick_hook([&driver] { driver.update(); }, 800);
    mixer.rear_cue.store((flags & 1) != 0);
    {
        kelv::audio::CarSound car(vfs, mixer, &driver, library);
        car.load(1, flags >> 5);
        // The count is clamped because subspan must not run past the input; a lone flags byte
        // leaves every field zero.
        Reader r{input.subspan(1, std::min(kState, size - 1))};
        kelv::audio::CarSoundState state;
        kelv::audio::SoundListener listener;
        r.fill(state.position);
        r.fill(state.velocity);
        state.rpm = r.real();
        state.throttle = r.real();
        state.engine_level = static_cast<std::int32_t>(r.word());
        // Read even when the flag discards it, so later fields keep their offsets.
        const auto exhaust = static_cast<std::int32_t>(r.word());
        state.exhaust_level = (flags & 2) ? exhaust : -1;
        state.engine_mix = r.real();
        state.exhaust_mix = r.real();
        state.engaged = r.word() & 3;
        state.speed = r.real();
        state.road_factor = r.real();
        state.engine_place = static_cast<std::int32_t>(r.word() & 3);
        state.turbine_level = static_cast<std::int32_t>(r.word());
        state.turbine_pitch = static_cast<std::int32_t>(r.word());
        state.blow_off = r.real();
        state.axle_load = r.real();
        state.gear_ratio = r.real();
        state.first_ratio = r.real();
        state.axle_speed = r.real();
        const std::uint32_t bits = r.word();
        state.motor = bits & 1, state.heartbeat = bits & 2, state.nitrous = bits & 4;
        state.motor_level = r.real();
        state.motor_pitch = r.real();
        state.afterfire_chance = r.real();
        state.contact = r.real();
        state.contact_kind = static_cast<std::int32_t>(r.word());
        for (auto& w : state.wheels) {
            r.fill(w.position);
            // Keeps the surface within 0 to 23.
            w.surface = r.word() % 24;
            w.grounded = (r.word() & 1) != 0;
            w.level = r.real();
            w.pitch = r.real();
            w.speed = r.real();
            w.slip = r.real();
            w.bump = r.real();
        }
        r.fill(listener.position);
        r.fill(listener.velocity);
        listener.kind = static_cast<kelv::audio::SoundListener::Kind>(r.word() % 3);
        listener.heading = r.real();
        std::vector<std::int16_t> out(2 * 800);
        for (int frame = 0; frame < 60; ++frame) {
            // Flips every three frames; bit 3 of the word picks the starting value.
            state.lift_off = (frame / 3 + (bits >> 3)) & 1;
            // The steps accumulate: 0, 97, then 291 above the starting rpm by frame 2.
            state.rpm += static_cast<float>(frame) * 97.0f;
            car.update(state, listener, (flags & 4) != 0);
            mixer.mix(out.data(), 800);
        }
        // One more mix follows the stop while the car still exists.
        car.stop();
        mixer.mix(out.data(), 800);
    }
    // The driver is destroyed before the mixer, so the hook must not outlast it.
    mixer.set_tick_hook({}, 0);
    return 0;
}
