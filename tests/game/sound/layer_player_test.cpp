// Engine sound banks and the layer player: the bank reader with layers in any order, the
// layer choice, pitch and crossfade rules, and the player on a real voice mixer whose output
// is read back (voices started, kept, retuned, keyed off; mono and stereo levels).

#include "engine/audio/voice_mixer.h"
#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/sound/car_sound_state.h"
#include "game/sound/layer_player.h"
#include "game/sound/voice_levels.h"
#include "tests/support/format_error.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace kelv::audio {
namespace {

using test::Bytes;
using test::EngineBankLayer;
using torv::sound::EngineBank;
using torv::sound::EngineLayer;

// Three looping two-frame recordings of constant level (nibbles 3, 5 and 7).
Bytes three_loops() {
    // A recording of two 16-byte frames takes 32 bytes, so the three start at offsets 0, 32 and 64
    // of 96 bytes. The layers below refer to them by these offsets.
    Bytes b;
    for (std::uint8_t nibble : {3, 5, 7}) {
        const auto loop = test::looping_constant(2, nibble);
        b.insert(b.end(), loop->begin(), loop->end());
    }
    return b;
}

std::vector<EngineBankLayer> three_layers() {
    // A row holds base rpm, lowest and highest rpm, level, pitch and sample offset. Level 0x4000
    // is 1.0 under the 14-bit shifts, and 4096 is the pitch played at the base rpm. The ranges
    // leave gaps from 1400 to 2000 and from 4000 to 5000, where two neighbours crossfade.
    return {{1000, 600, 1400, 0x4000, 4096, 0}, {3000, 2000, 4000, 0x4000, 4096, 32}, {6000, 5000, 9000, 0x4000, 4096, 64}};
}

std::shared_ptr<const EngineBank> bank_of(const std::vector<EngineBankLayer>& layers) {
    return std::make_shared<const EngineBank>(parse_engine_bank(test::engine_bank(layers, three_loops())));
}

TEST(EngineBankReader, LayersInAnyOrderSharingSamples) {
    // The rows give no sample size, so the reader derives it: a layer runs to the next larger
    // offset found anywhere in the table, or to the end of the 96 bytes. Offset 0 gives 64 - 0 =
    // 64, and the two layers at 64 get 96 - 64 = 32 each, not 0.
    const EngineBank bank = parse_engine_bank(test::engine_bank(
        {{3000, 2000, 4000, 0x4000, 8192, 64}, {1000, 0, 1500, 0x4000, 4096, 0}, {0, 5000, 9000, 0x4000, 4096, 64}},
        three_loops()));
    ASSERT_EQ(bank.layers.size(), 3u);
    EXPECT_EQ(bank.layers[0].size, 32u); // shared offset 64: up to the data's end
    EXPECT_EQ(bank.layers[2].size, 32u);
    EXPECT_EQ(bank.layers[1].size, 64u); // up to the next larger offset
    EXPECT_EQ(bank.header40, 0xAABBCCDDu);
    EXPECT_EQ(bank.samples->size(), 96u);
    EXPECT_EQ(parse_engine_bank(test::engine_bank(three_layers(), three_loops())).layers[1].size, 32u);
}

TEST(EngineBankReader, Refusals) {
    // A fresh copy of a good bank is damaged for each case, so changes do not add up, and the
    // returned message tells which check refused it.
    const auto error = [](const std::function<void(Bytes&)>& change) {
        Bytes b = test::engine_bank(three_layers(), three_loops());
        change(b);
        return test::error_of([&] { parse_engine_bank(b); });
    };
    const auto set32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        torv::put_le32_at(b, at, v);
    };
    EXPECT_EQ(error([](Bytes& b) { b[1] = 'X'; }), "not an ENGN bank");
    EXPECT_EQ(error([](Bytes& b) { b.resize(47); }), "not an ENGN bank");
    // A value this near to 2^32 would wrap to a small one if another were added in 32 bits, and
    // must still be refused. The same holds for the change at byte 28.
    EXPECT_EQ(error([&](Bytes& b) { set32(b, 16, 0xFFFFFFF0u); }), "ENGN: data out of range");
    EXPECT_EQ(error([&](Bytes& b) { set32(b, 24, 0); }), "ENGN: bad layer table");
    EXPECT_EQ(error([&](Bytes& b) { set32(b, 24, 65); }), "ENGN: bad layer table");
    EXPECT_EQ(error([&](Bytes& b) { set32(b, 28, 0xFFFFFFF8u); }), "ENGN: bad layer table");
    // 48 header bytes, 96 sample bytes and one 16-byte row lead to the second row, whose byte 12
    // holds the sample offset. 40 lies inside the data but not on a frame boundary; 96 is aligned
    // but is the data's end, with nothing left to play.
    EXPECT_EQ(error([&](Bytes& b) { set32(b, 48 + 96 + 16 + 12, 40); }), "ENGN: bad layer offset");
    EXPECT_EQ(error([&](Bytes& b) { set32(b, 48 + 96 + 16 + 12, 96); }), "ENGN: bad layer offset");
}

TEST(LayerPlayerRules, ChoicePitchAndCrossfade) {
    const EngineBank bank = parse_engine_bank(test::engine_bank(three_layers(), three_loops()));
    const std::span<const EngineLayer> layers(bank.layers);
    // No layer index is -7, so finding it afterwards shows that a failed choice leaves the output
    // alone.
    std::int32_t first = -7, second = -7;
    EXPECT_FALSE(LayerPlayer::choose(layers, 0, first, second)); // 200: below every range
    EXPECT_EQ(first, -7);
    // Both ends of a range belong to it, and a layer whose range holds the rpm plays alone, with
    // second set to -1. In a gap the lower layer comes first: 1401 gives 0 and 1, while 2000 is
    // already layer 1 by itself.
    struct Case {
        std::int32_t rpm, first, second;
    } cases[] = {{600, 0, -1}, {1400, 0, -1}, {1401, 0, 1}, {1999, 0, 1}, {2000, 1, -1}, {4000, 1, -1}, {4500, 1, 2}, {9000, 2, -1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(LayerPlayer::choose(layers, c.rpm, first, second)) << c.rpm;
        EXPECT_EQ(first, c.first) << c.rpm;
        EXPECT_EQ(second, c.second) << c.rpm;
    }
    EXPECT_FALSE(LayerPlayer::choose(layers, 9500, first, second));

    EXPECT_EQ(LayerPlayer::crossfade(0), 0);
    // The curve is a quarter sine scaled to 4096, so halfway is 4096 * sin(45°) = 2896. Two layers
    // that meet there keep their summed power, as 2896² * 2 is about 4096². Entries outside 0 to
    // 1024 are clamped to the ends.
    EXPECT_EQ(LayerPlayer::crossfade(512), 2896);
    EXPECT_EQ(LayerPlayer::crossfade(1024), 4096);
    EXPECT_EQ(LayerPlayer::crossfade(5000), 4096);
    EXPECT_EQ(LayerPlayer::crossfade(-3), 0);
    for (int i = 0; i <= 1024; ++i)
        ASSERT_EQ(LayerPlayer::crossfade(i), static_cast<std::int16_t>(std::lround(std::sin(i / 1024.0 * 3.14159265358979323846 / 2) * 4096))) << i;

    // A base rpm of 0 would divide by zero, so 1 takes its place: 3 * 1000 / 1 = 3000.
    EngineLayer zero{};
    zero.base_rpm = 0;
    zero.pitch = 3;
    EXPECT_EQ(LayerPlayer::layer_pitch(zero, 1000, 0), 3000u); // divisor 1
    // The pitch is layer pitch * rpm / base rpm, with rpm raised to at least 200: 4096 * 200 /
    // 1000 = 819.
    EXPECT_EQ(LayerPlayer::layer_pitch(bank.layers[0], 0, 0), 819u); // rpm 200
    EXPECT_EQ(LayerPlayer::layer_pitch(bank.layers[0], 4000, 0), 16384u);
    // The last argument is the previous pitch, 0 meaning none. From 5000 the wanted 16384 is held
    // to the double, 10000, and the wanted 819 below is held to the half, 2500.
    EXPECT_EQ(LayerPlayer::layer_pitch(bank.layers[0], 4000, 5000), 10000u); // an octave a frame
    EXPECT_EQ(LayerPlayer::layer_pitch(bank.layers[0], 200, 5000), 2500u);
    EngineLayer tiny = zero;
    tiny.pitch = 0;
    EXPECT_EQ(LayerPlayer::layer_pitch(tiny, 1000, 0), 1u);

    // Midway through the gap between layers 0 and 1 both play at entry 512.
    std::int16_t l = 0, r = 0;
    LayerPlayer::layer_levels(bank.layers[0], &bank.layers[1], 1700, 16383, 16383, l, r, nullptr);
    // The multiplication by the layer's level binds before the last shift. The steps give 2896 *
    // 16383 >> 12 = 11583, unchanged by level 0x4000, and then 16383 * 11583 >> 14 = 11582 on the
    // left.
    const std::int32_t mid = ((2896 * 16383) >> 12) * 0x4000 >> 14;
    EXPECT_EQ(l, static_cast<std::int16_t>((16383 * mid) >> 14));
    std::int16_t l1 = 0, r1 = 0;
    LayerPlayer::layer_levels(bank.layers[1], &bank.layers[0], 1700, 16383, -8000, l1, r1, nullptr);
    EXPECT_EQ(l1, l);
    // A negative level keeps its sign through the crossfade, and the shift rounds down: -8000 *
    // 11583 / 16384 = -5655.76 becomes -5656.
    EXPECT_EQ(r1, static_cast<std::int16_t>((-8000 * mid) >> 14));
    // On its own range a layer plays at full level; a sounding one moves 4096 a frame at most.
    LayerPlayer::layer_levels(bank.layers[0], nullptr, 1000, 16383, 0, l, r, nullptr);
    // Full level loses one to rounding, since 16383 * 16383 >> 14 is 16382.
    EXPECT_EQ(l, 16382);
    LayerPlayer::Slot previous;
    previous.left = 0;
    previous.right = -9000;
    LayerPlayer::layer_levels(bank.layers[0], nullptr, 1000, 16383, 0, l, r, &previous);
    EXPECT_EQ(l, 4096);
    // The limit works on magnitudes: 9000 - 4096 = 4904, and the result is positive although the
    // previous level was negative.
    EXPECT_EQ(r, 4904);

    std::int16_t vl = 0, vr = 0;
    LayerPlayer::voice_levels(16383, 0, false, vl, vr);
    EXPECT_EQ(vl, (15478 * 16383) >> 14);
    EXPECT_EQ(vr, 0);
    LayerPlayer::voice_levels(16383, -4000, true, vl, vr);
    EXPECT_EQ(vl, vr);
    // Mono averages the magnitudes of both sides, so levels of opposite sign do not cancel: (15477
    // + 3779) >> 1 = 9628.
    EXPECT_EQ(vl, (15477 + 3779) >> 1); // -4000 centred is -3779 (the shift rounds down)
}

// Frames of the mixer's output, interleaved left first.
std::vector<std::int16_t> mixed(torv::VoiceMixer& mixer, std::size_t frames) {
    std::vector<std::int16_t> out(frames * 2);
    mixer.mix(out.data(), frames);
    return out;
}

double mean_abs(const std::vector<std::int16_t>& out, int side) {
    double sum = 0;
    for (std::size_t i = static_cast<std::size_t>(side); i < out.size(); i += 2) sum += std::abs(out[i]);
    return sum / static_cast<double>(out.size() / 2);
}

TEST(LayerPlayerOnTheMixer, VoicesStartCrossfadeRetuneAndStop) {
    torv::VoiceMixer mixer;
    LayerPlayer player;
    player.set_bank(bank_of(three_layers()));
    player.left = player.right = 16383;
    player.priority = level_priority(0.5f);

    player.rpm = 1000;
    player.step(&mixer, false, nullptr);
    EXPECT_EQ(mixer.active_voices(), 1);
    // The id is copied because the slot gives it up once its layer is dropped, and the release is
    // checked after that.
    const torv::VoiceId first = player.slots()[0].voice;
    EXPECT_TRUE(mixer.playing(first));
    EXPECT_EQ(player.slots()[0].pitch, 4096u);

    // Into the gap: the sounding voice is kept and a second starts beside it.
    player.rpm = 1700;
    player.step(&mixer, false, nullptr);
    EXPECT_EQ(mixer.active_voices(), 2);
    EXPECT_EQ(player.slots()[0].voice, first);
    EXPECT_EQ(player.slots()[0].layer, 0);
    EXPECT_EQ(player.slots()[1].layer, 1);
    // Both pitches follow the same rpm from different bases: 4096 * 1700 / 1000 = 6963 and 4096 *
    // 1700 / 3000 = 2321. The first is below double its previous 4096, so the octave limit does
    // not act.
    EXPECT_EQ(player.slots()[0].pitch, 6963u);
    EXPECT_EQ(player.slots()[1].pitch, 2321u);

    // Layer 1 alone: it stays in its slot; layer 0's voice is keyed off.
    player.rpm = 3000;
    player.step(&mixer, false, nullptr);
    // A sounding layer is matched by its index, not by its place in the choice. Moving it to slot
    // 0 would mean starting its voice again.
    EXPECT_EQ(player.slots()[1].layer, 1);
    EXPECT_EQ(player.slots()[0].layer, -1);
    EXPECT_TRUE(mixer.releasing(first));
    const torv::VoiceId second = player.slots()[1].voice;
    EXPECT_TRUE(mixer.playing(second));

    player.stop(mixer);
    EXPECT_TRUE(mixer.releasing(second));
    EXPECT_EQ(player.slots()[1].voice, 0u);
    EXPECT_FALSE(player.slots()[1].active);
}

TEST(LayerPlayerOnTheMixer, TheOutputFollowsPanLevelAndMono) {
    torv::VoiceMixer mixer;
    // The right side is expected to be exactly 0 and the levels are compared between steps, so the
    // mixer's own volume smoothing is off.
    mixer.smooth_volume = false;
    LayerPlayer player;
    player.set_bank(bank_of(three_layers()));
    player.rpm = 1000;
    player.left = 16383;
    player.right = 0;
    player.step(&mixer, false, nullptr);
    mixed(mixer, 2000); // past the attack
    const auto stereo = mixed(mixer, 800);
    EXPECT_GT(mean_abs(stereo, 0), 100.0);
    EXPECT_EQ(mean_abs(stereo, 1), 0.0);

    player.step(&mixer, true, nullptr);
    const auto mono = mixed(mixer, 800);
    for (std::size_t i = 0; i < mono.size(); i += 2) ASSERT_EQ(mono[i], mono[i + 1]) << i;
    // The right level is 0, so the mono average is half of the left level.
    EXPECT_NEAR(mean_abs(mono, 0), mean_abs(stereo, 0) / 2, mean_abs(stereo, 0) * 0.02);

    // Layer 2's recording is louder (nibble 7 against 3).
    player.stop(mixer);
    // The released voice has to die away first, or it would add to the next measurement.
    mixed(mixer, 4000);
    player.rpm = 7000;
    player.step(&mixer, true, nullptr);
    mixed(mixer, 2000);
    const auto loud = mixed(mixer, 800);
    EXPECT_NEAR(mean_abs(loud, 0) / mean_abs(mono, 0), 7.0 / 3.0, 0.1);
}

TEST(LayerPlayerOnTheMixer, WithoutAMixerSlotsCountAsSounding) {
    LayerPlayer player;
    player.set_bank(bank_of(three_layers()));
    player.rpm = 1700;
    player.left = 16383;
    player.step(nullptr, false, nullptr);
    EXPECT_TRUE(player.slots()[0].active);
    EXPECT_TRUE(player.slots()[1].active);
    // A level that jumps from 0 reaches full in four frames once sounding.
    player.rpm = 1000;
    player.left = 0;
    // In the gap slot 0 stood at 11582. Falling 4096 a step it passes 7486 and 3390 and reaches 0
    // on the third step, so fewer steps would leave a wrong start for the rise below.
    for (int i = 0; i < 3; ++i) player.step(nullptr, false, nullptr);
    EXPECT_EQ(player.slots()[0].left, 0);
    player.left = 16383;
    std::vector<int> levels;
    for (int i = 0; i < 5; ++i) {
        player.step(nullptr, false, nullptr);
        levels.push_back(player.slots()[0].left);
    }
    // The fourth step would reach 16384 and stops at the target 16382.
    EXPECT_EQ(levels, (std::vector<int>{4096, 8192, 12288, 16382, 16382}));
}

} // namespace
} // namespace kelv::audio
