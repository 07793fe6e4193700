// A 30-second race scripted from telemetry tables: the field's engines, the player's tyres,
// clashes and extra sounds mixed offline at 48 kHz into a WAV file that sox reads, with the
// race music's actions beside it.

#include "engine/audio/audio_engine.h"
#include "engine/audio/voice_mixer.h"
#include "engine/base/wav.h"
#include "engine/third_game_sound/car_sfx.h"
#include "engine/third_game_sound/opponent_engines.h"
#include "engine/third_game_sound/race_music.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/fake_music_output.h"
#include "tests/support/no_audio_devices.h"
#include "tests/support/presented_cars.h"
#include "tests/support/sha256sum.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace torv::race {
namespace {

using kelv::test::PresentedState;
using kelv::test::PresentedTelemetry;

std::string text(const kelv::test::Bytes& b) { return {b.begin(), b.end()}; }

// `loops` looping sines of `period` samples, 16 frames each, one after the other.
kelv::test::Bytes sine(int period, int loops = 1) {
    // Each frame holds 28 samples, so one loop is 28 * 16 = 448 of them. The periods used here,
    // 56, 28 and 16, fit 8, 16 and 28 whole cycles into that, so a loop wraps without a jump; a
    // new period should divide 448 too.
    std::vector<std::int16_t> pcm(28 * 16 * static_cast<std::size_t>(loops));
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / period));
    std::vector<std::uint8_t> flags(16 * static_cast<std::size_t>(loops), 0);
    // There is one flag per frame. Each loop marks its own first frame with 4 and its last with 3,
    // so two loops are marked at 0, 15, 16 and 31 and neither runs into the other.
    for (int l = 0; l < loops; ++l) {
        flags[static_cast<std::size_t>(16 * l)] = 4;
        flags[static_cast<std::size_t>(16 * l + 15)] = 3;
    }
    return kelv::test::encoded_sample(pcm, flags);
}

std::vector<kelv::test::VolumeFile> race_disc() {
    using kelv::test::vxse_packed;
    // The 256 in the second region is the size of the first loop, 16 frames of 16 bytes, so
    // changing the loop length in sine() means changing it here.
    const std::string engine = text(kelv::test::engine_bank(
        {{2000, 500, 3500, 0x4000, 4096, 0}, {5000, 4000, 9000, 0x3000, 4096, 256}}, sine(56, 2)));
    const std::string wind = text(kelv::test::engine_bank({{2500, 0, 9000, 0x2000, 4096, 0}}, sine(16)));
    std::vector<kelv::test::InstRegionRecord> regions(4);
    for (std::size_t i = 0; i < regions.size(); ++i) regions[i].key_low = static_cast<std::uint8_t>(60 + 5 * i);
    regions[3].address = 0;
    const std::string effects = text(kelv::test::inst_bank(regions, sine(28)));
    std::vector<kelv::test::VxseEntry> index = {
        vxse_packed("on_skill", 1, 0, 0), vxse_packed("off_skill", 1, 1, 1), vxse_packed("off_roadnoiz", 1, 2, 2),
        vxse_packed("rumble", 1, 3, 3),   vxse_packed("on_road", 2, 0, 0),   vxse_packed("rain_noiz", 2, 1, 1),
        vxse_packed("clash", 0, 0, 1),    vxse_packed("clash2", 0, 1, 2),    vxse_packed("turbine2", 2, 2, 2),
        vxse_packed("turbine", 2, 3, 3),  vxse_packed("in_car", 0, 2, 2),    vxse_packed("b_off", 0, 3, 3)};
    return {{"sound/engine/00001", engine}, {"sound/engine/00002", engine}, {"sound/rn_01.es", wind},
            {"sound/se.inf", text(kelv::test::vxse_index(index))}, {"sound/vx3sys.ins", effects},
            {"sound/vx3se01.ins", effects}, {"sound/vx3se02.ins", effects}, {"sound/vx3pod.ins", effects}};
}

// The player's telemetry by time: throttle, engine speed, speed (m/s) and tyre squeal.
struct Segment {
    // The end of the segment in seconds. It begins at the end of the row before, so rows must be
    // in rising order.
    double until;
    float throttle, rpm_from, rpm_to, speed_from, speed_to, squeal;
    std::uint32_t surface;
};
// Engine speed and road speed continue from row to row, while throttle, squeal and surface jump at
// the boundary. The last row has to reach the end of the race: past it the search in mix_race
// finds no row and stays on the first.
const Segment kScript[] = {
    {5, 1.0f, 2000, 7000, 0, 30, 0.3f, 0x0000},   {12, 0.8f, 7000, 6000, 30, 45, 0, 0x0000},
    {15, 0.2f, 6000, 3500, 45, 25, 0.9f, 0x0000},  {18, 0.6f, 3500, 5000, 25, 30, 0.4f, 0x0205},
    {24, 1.0f, 5000, 7500, 30, 50, 0, 0x0207},     {30, 0.5f, 7500, 4000, 50, 35, 0.2f, 0x0000},
};

struct Mixed {
    std::vector<std::int16_t> samples;
    std::vector<std::string> actions;
    std::vector<double> gain_of_nearest; // the first opponent's distance gain, per second
    std::size_t opponents_heard = 0;     // frames with three engines sounding
};

// Runs without a clock or a device: each of the 1800 steps derives its inputs from the frame
// number, updates the sound parts, then mixes its own 1/60 second. Nothing depends on real time,
// which the hash check in the test needs.
Mixed mix_race() {
    kelv::test::MemoryVolume volume(race_disc());
    Vfs vfs(volume.volume.get());
    VoiceMixer mixer;
    RaceSfx sfx;
    EXPECT_TRUE(sfx.load(vfs));
    OpponentEngines field;
    // One engine for each of the three opponents; with a lower limit opponents_heard would stay at
    // 0.
    field.max_engines = 3;
    field.max_winds = 2;
    field.load(vfs, {{1, 0, {}, 1}, {2, 0, {}, 1}, {1, 0, {}, 1}, {2, 0, {}, 1}});
    CarSfx tyres;
    CarExtraSounds extra;
    EXPECT_TRUE(extra.load(vfs));

    AudioEngine engine("", std::make_unique<kelv::test::NoDevices>());
    kelv::test::FakeMusicOutput out;
    // Groups count up from selection 18: an empty one, the finish piece at 19 and the two race
    // songs at 20. The expected actions name these selections.
    out.files.add("bgm/ads.inf", kelv::test::mads_index({{}, {{"f", "fin.ads", "", "", {}}},
                                                         {{"a", "a.ads", "", "", {}}, {"b", "b.ads", "", "", {}}}}));
    for (const char* f : {"a", "b", "fin"}) out.files.add(std::string("bgm/") + f + ".ads", std::string("ads"));
    engine.bgm().random.seed(3);
    RaceMusic music(11);
    music.load_playlist(engine, out, std::nullopt);

    Mixed result;
    const int frames = 30 * 60;
    // 48000 / 60 = 800 sample frames a step, with two values each. The buffer gets its full size
    // at once because each step writes at its own offset.
    result.samples.resize(static_cast<std::size_t>(frames) * 800 * 2);
    const WheelParams params[4] = {{0.3f, 0.15f}, {0.3f, 0.15f}, {0.3f, 0.2f}, {0.3f, 0.2f}};
    float z = 0;
    // Opponents start ahead at these gaps and run at these steady speeds.
    const float gaps[3] = {120, 60, 200}, lanes[3] = {-4, 3, -2}, speeds[3] = {22, 20, 25};
    float boost = 0;
    for (int f = 0; f < frames; ++f) {
        // Taken from the frame number, not summed up, so no rounding error builds up and the cues
        // fall on exact frames.
        const double t = f / 60.0;
        const Segment* seg = &kScript[0];
        double from = 0;
        for (const Segment& s : kScript) {
            if (t < s.until) {
                seg = &s;
                break;
            }
            from = s.until;
        }
        // At t = 8.5 the second row applies, with from = 5 and until = 12, so u = 3.5 / 7 = 0.5,
        // which gives 6500 rpm and 37.5 m/s.
        const float u = static_cast<float>((t - from) / (seg->until - from));
        const float rpm = seg->rpm_from + (seg->rpm_to - seg->rpm_from) * u;
        const float speed = seg->speed_from + (seg->speed_to - seg->speed_from) * u;
        z += speed / 60.0f;

        std::vector<PresentedState> cars = {kelv::test::car_at(0, z, speed, rpm, seg->throttle)};
        // Opponent i becomes cars[i + 1], since slot 0 is the player. That is why engines[1] below
        // is the first opponent.
        for (int i = 0; i < 3; ++i)
            cars.push_back(kelv::test::car_at(lanes[i], gaps[i] + speeds[i] * static_cast<float>(t), speeds[i],
                                              4000 + 500 * static_cast<float>(i), 0.7f));
        for (auto& w : cars[0].wheels) w.surface = static_cast<std::int32_t>(seg->surface);
        const sim::Vec3 listener{0, 1, z - 6};
        field.update(mixer, listener, cars[0].velocity, {1, 0, 0}, {0, 0, 1}, std::span<const PresentedState>(cars),
                     1.0 / 60, CameraSound::chase, 0);

        PresentedTelemetry tel;
        tel.slip_intensity.fill(seg->squeal);
        tel.throttle = seg->throttle;
        // Boost builds over about 90 frames of throttle above 0.7 and drains from the top in about
        // 36, so it swings several times in the script.
        boost = seg->throttle > 0.7f ? std::min(boost + 0.02f, 1.8f) : std::max(boost - 0.05f, 0.0f);
        tel.boost = boost;
        // The factor is 2 * pi / 60, from turns a minute to radians a second: 6000 rpm becomes
        // about 628.
        tel.spin = rpm * 0.10471976f;
        tel.turbo_lag = {static_cast<std::int32_t>(rpm), 0};
        CarSfx::Step<PresentedState, PresentedTelemetry> step;
        step.state = &cars[0];
        step.wheel_params = params;
        step.telemetry = &tel;
        step.listener = listener;
        // Each blow lasts one frame, the wall at 20 s and the car at 25 s; a longer force would no
        // longer be a single hit.
        step.wall_force = f == 20 * 60 ? 60000.0f : 0.0f;
        step.car_force = f == 25 * 60 ? 9000.0f : 0.0f;
        tyres.update(sfx, mixer, step);
        extra.step(CarExtraSounds::step_inputs(tel, true));
        CarExtraSounds::Frame ef;
        ef.speed = speed;
        ef.gain = 0.6f;
        ef.whine_on = true;
        ef.whine_active = 1;
        ef.load = 300 * seg->throttle;
        ef.factor = 1;
        ef.load_scale = 1;
        ef.spin = rpm * 0.10471976f;
        ef.z = 6;
        ef.blow_z = 4;
        ef.wind_on = true;
        extra.update(sfx, mixer, ef);

        RaceMusic::Cues cues;
        cues.music_on = 1;
        cues.race_music = 1;
        cues.paused = t >= 10 && t < 11;
        cues.finished = t >= 28;
        if (f == 8 * 60) out.end(); // the first song ends
        for (const RaceMusic::Action& a : music.cues(engine, out, cues)) {
            std::ostringstream line;
            // The text is the frame, the action kind as a number, the selection, once or loop, and
            // the level, as in "480: 0 20 once 0.5".
            line << f << ": " << static_cast<int>(a.kind) << " " << a.selection << (a.loop ? " loop " : " once ")
                 << a.level;
            result.actions.push_back(line.str());
        }
        music.step_markers(engine);

        // Mixing comes after the updates so that what they set is heard in this step's own block.
        // Step f starts at value f * 1600.
        mixer.mix(result.samples.data() + static_cast<std::size_t>(f) * 1600, 800);
        if (f % 60 == 0) result.gain_of_nearest.push_back(field.engines[1]->gain);
        if (std::count(field.active.begin(), field.active.end(), true) == 3) ++result.opponents_heard;
    }
    // The stops come after the last block is mixed, so they leave no trace in the samples.
    field.stop(mixer);
    tyres.stop(mixer);
    extra.stop(mixer);
    music.stop(engine, out);
    return result;
}

// Both `from` and `count` are in interleaved values, so one second of stereo is 96000. The range
// must lie inside `s` and `count` must not be 0.
double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(count));
}

// Returns the value of the first line that starts with `name`, or an empty string if there is
// none. Only the first colon splits the line, so a value such as 00:00:30.00 keeps its own colons.
std::string field_of(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, name.size(), name) != 0) continue;
        const auto colon = line.find(':');
        const auto begin = line.find_first_not_of(' ', colon + 1);
        const auto end = line.find_last_not_of(" \r");
        return begin == std::string::npos ? std::string() : line.substr(begin, end + 1 - begin);
    }
    return {};
}

TEST(RaceMix, AScriptedRaceMixesToAWavFileSoxReads) {
    const Mixed race = mix_race();
    // The race made progress: sound throughout, the closing opponent grew louder.
    for (int second = 0; second < 30; ++second)
        ASSERT_GT(rms(race.samples, static_cast<std::size_t>(second) * 96000, 96000), 50.0) << second;
    EXPECT_EQ(race.opponents_heard, 1800u);
    ASSERT_EQ(race.gain_of_nearest.size(), 30u);
    // The first opponent starts 120 m ahead. After 12 s it has reached 120 + 22 * 12 = 384 m and
    // the player about 337 m, so the gap is down to some 47 m.
    EXPECT_GT(race.gain_of_nearest[12], 2 * race.gain_of_nearest[0]) << testing::PrintToString(race.gain_of_nearest);
    // The player is slower than this opponent's 22 m/s until about 3.7 s, so the gap widens at
    // first. The steady rise can only be asked for after that.
    for (int s = 6; s <= 12; ++s) EXPECT_GT(race.gain_of_nearest[s], race.gain_of_nearest[s - 1]) << s;
    // Kind 0 is play, 3 pause and 4 resume. No song follows the resume at 660 because the one from
    // 480 is still playing; the finish at 28 s is frame 1680.
    EXPECT_EQ(race.actions, (std::vector<std::string>{"0: 0 20 once 0.5", "480: 0 20 once 0.5", "600: 3 -1 once 1",
                                                      "660: 4 -1 once 1", "1680: 0 19 once 1"}));

    if (!kelv::test::require_program("sox")) return;
    kelv::test::TempDir dir;
    const auto wav = encode_wav(48000, 2, race.samples);
    kelv::test::write_file(dir / "race.wav", std::string(wav.begin(), wav.end()));
    const std::string path = (dir / "race.wav").string();
    const auto info = kelv::test::command_output("sox --i '" + path + "'");
    ASSERT_EQ(info.status, 0);
    EXPECT_EQ(field_of(info.out, "Sample Rate"), "48000") << info.out;
    EXPECT_EQ(field_of(info.out, "Channels"), "2") << info.out;
    // 30 s at 48000 is 1440000 samples. The text is cut at 25 characters, inside the word after
    // the count, so the rest of sox's line doesn't matter.
    EXPECT_EQ(field_of(info.out, "Duration").substr(0, 25), "00:00:30.00 = 1440000 sam") << info.out;
    // The stat effect prints to standard error, hence the redirect.
    const auto stat = kelv::test::command_output("sox '" + path + "' -n stat 2>&1");
    ASSERT_EQ(stat.status, 0);
    const double peak = std::stod(field_of(stat.out, "Maximum amplitude"));
    EXPECT_GT(peak, 0.05) << stat.out;
    EXPECT_LT(peak, 1.0) << stat.out;
    // The hash covers the header and each sample, so a change to the script, the banks or the
    // mixing that alters a single byte fails here even if the looser checks above still pass.
    EXPECT_EQ(kelv::test::sha256sum_of(dir / "race.wav"), "c1588a9a2ffadb4d28b4bff3a3e17186e4544a7fd10dfe84c5399dbba1cfc206");
}

} // namespace
} // namespace torv::race
