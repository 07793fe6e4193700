// Disc streams on the mixer's two spare voices: what plays (checked against a voice playing
// buffers laid out by hand from the file), the preload, looping, the end, pausing, stopping,
// the refusals, and the reader thread's life.

#include "game/sound/stream_voices.h"

#include "engine/audio/ads_stream.h"
#include "engine/audio/voice_mixer.h"
#include "engine/audio/voice_signal.h"
#include "engine/vfs/vfs.h"
#include "game/sound/voice_levels.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelv::audio {
namespace {

using test::Bytes;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A disc holding the files, and stream voices on a mixer the test renders itself.
struct Rig {
    explicit Rig(const std::vector<test::VolumeFile>& files) : disc(files), vfs(disc.volume.get()), voices(mixer, vfs) {
        // The model's mixer is set the same way. The tests compare the two renders sample for
        // sample, so both mixers have to treat volume alike.
        mixer.smooth_volume = false;
    }
    std::vector<std::int16_t> render(std::size_t frames) { return render_on(mixer, frames); }
    static std::vector<std::int16_t> render_on(torv::VoiceMixer& on, std::size_t frames) {
        std::vector<std::int16_t> out(frames * 2);
        on.mix(out.data(), frames);
        return out;
    }
    // Waits until the reader has read every block.
    bool loaded() {
        // Gives up after 6000 waits of 10 ms, about a minute, so a reader that stalls fails the
        // test instead of hanging it.
        for (int i = 0; i < 6000 && voices.loaded_blocks() < voices.blocks(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return voices.loaded_blocks() == voices.blocks();
    }
    // Members are built in this order and destroyed in reverse. The voices are given the mixer and
    // the vfs, so they come last: their destructor ends the reader thread before the vfs and the
    // disc it reads from are gone.
    test::MemoryVolume disc;
    torv::Vfs vfs;
    torv::VoiceMixer mixer;
    StreamVoices voices;
};

// Each channel's sample as the voices should play it, laid out from the file by hand: the
// channel's pieces of whole blocks in order, every frame's flag byte cleared, the first
// frame marked as the loop start when looping, the last frame as the end (repeating when
// looping).
std::vector<Bytes> expected_channels(const Bytes& file, std::uint32_t channels, std::uint32_t interleave, bool loop) {
    // The declared body size, little-endian at byte 36. The top byte is widened first, since
    // shifting a promoted int by 24 would run into its sign bit for values of 0x80 and up.
    const std::uint32_t size = file[36] | file[37] << 8 | file[38] << 16 | static_cast<std::uint32_t>(file[39]) << 24;
    // The smaller of the bytes present and the bytes declared counts. The file must hold its 40
    // header bytes, or the unsigned subtraction wraps.
    const std::size_t usable = std::min<std::size_t>(file.size() - 40, size);
    // A block is one interleave piece for each channel, and the division drops a partial one:
    // 0x680 bytes of mono at 0x100 give 6 blocks, with 0x80 bytes left over.
    const std::size_t blocks = usable / (channels * interleave);
    std::vector<Bytes> out(channels);
    for (std::size_t b = 0; b < blocks; ++b)
        for (std::uint32_t c = 0; c < channels; ++c) {
            const auto* from = file.data() + 40 + (b * channels + c) * interleave;
            out[c].insert(out[c].end(), from, from + interleave);
        }
    for (Bytes& sample : out) {
        // Clearing comes first, as it would wipe the marks set below.
        for (std::size_t f = 0; f < sample.size(); f += 16) sample[f + 1] = 0;
        if (loop) sample[1] = 4;
        // size - 15 is byte 1 of the last 16-byte frame. This needs at least one whole block, as
        // an empty sample would index far out of range.
        sample[sample.size() - 15] = loop ? 3 : 1;
    }
    return out;
}

// A mixer playing the hand-made samples as the stream's voices should: left on spare 0, right
// on spare 1 (or both sides on spare 0 for mono), at the pitch and volume given.
struct Model {
    Model(const std::vector<Bytes>& samples, std::uint16_t pitch, std::int16_t volume) {
        mixer.smooth_volume = false;
        for (std::size_t c = 0; c < samples.size(); ++c) {
            torv::VoiceParams p;
            p.sample = std::make_shared<const Bytes>(samples[c]);
            p.pitch = pitch;
            p.volume_left = c == 0 ? volume : 0;
            p.volume_right = c == 1 || samples.size() == 1 ? volume : 0;
            p.adsr1 = 0x000F;
            p.adsr2 = 0;
            p.bus = torv::VoiceBus::music;
            ids.push_back(mixer.key_on_spare(static_cast<int>(c), p));
        }
    }
    torv::VoiceMixer mixer;
    std::vector<torv::VoiceId> ids;
};

bool silent(const std::vector<std::int16_t>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == 0; });
}

// Source samples at 48,000 Hz output: a block of `interleave` bytes holds interleave / 16 × 28.
std::size_t frames_of(std::size_t blocks, std::uint32_t interleave, std::uint32_t rate) {
    // Multiplying before the last division keeps the rounding to the end: 40 blocks of 0x800 at
    // 44,100 Hz are 143,360 source samples, and 143,360 × 48,000 / 44,100 gives 156,038 frames.
    // The product, 6,881,280,000, needs a 64-bit size_t.
    return blocks * interleave / 16 * 28 * 48000 / rate;
}

TEST(GamePitch, IsTheLeastGamePitchTheMixerTurnsIntoAtLeastTheChipPitch) {
    EXPECT_EQ(sound::game_pitch_for_spu(0), 0);
    EXPECT_EQ(sound::game_pitch_for_spu(3763), 4096);
    EXPECT_EQ(sound::game_pitch_for_spu(0xFFFF), 65535) << "capped";
    // For p = 4096 the answer is 4459: 4459 × 3763 / 4096 is 4096, while 4458 gives 4095. Zero is
    // tested apart because n - 1 would wrap.
    for (std::uint32_t p = 1; p <= 0x3FFF; ++p) {
        const std::uint32_t n = sound::game_pitch_for_spu(static_cast<std::uint16_t>(p));
        ASSERT_GE(n * 3763 / 4096, p) << p;
        ASSERT_LT((n - 1) * 3763 / 4096, p) << p;
    }
}

TEST(StreamVoices, VoiceLevelsTruncateAndClamp) {
    // The pairs fit level × 16,384 cut to a whole number, then held to 0..0x3FFF: 0.5 gives
    // exactly 8192, 0.99999 gives 16,383.8 and so 16383, and 0.00006 gives 0.98 and so 0.
    const std::pair<float, int> cases[] = {{0.0f, 0}, {-1.0f, 0}, {0.5f, 8192}, {0.99999f, 16383},
                                           {1.0f, 0x3FFF}, {7.0f, 0x3FFF}, {0.00007f, 1}, {0.00006f, 0}};
    for (const auto& [level, volume] : cases) EXPECT_EQ(StreamVoices::voice_level(level), volume) << level;
    // NaN needs a case of its own: it compares false with both bounds, and converting it to an
    // integer is undefined.
    EXPECT_EQ(StreamVoices::voice_level(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(StreamVoices, AMonoStreamPreloadsTwoSecondsAndPlaysItsWholeBodyInBothSides) {
    // 44,100 Hz with an interleave of 0x800: ceil(44100 / 28 × 32 / 2048) + 1 = 26 blocks first.
    const Bytes file = test::ads_file(16, 44100, 1, 0x800, test::adpcm_body(1, 0x800, 40, 7));
    Rig rig({{"bgm/a.ads", text(file)}});
    ASSERT_TRUE(rig.voices.play("bgm/a.ads", false, 0.5f));
    EXPECT_EQ(rig.voices.preloaded_blocks(), 26u);
    EXPECT_EQ(rig.voices.blocks(), 40u);
    EXPECT_EQ(rig.voices.pitch(), 4096) << "44100 × 4096 / 48000 = 3763 at the chip";
    EXPECT_EQ(rig.voices.channels(), 1);
    EXPECT_NE(rig.voices.voices()[0], 0u);
    EXPECT_EQ(rig.voices.voices()[1], 0u);
    EXPECT_EQ(rig.voices.volumes()[0], 8192);
    // Rendering here isn't held to real time and could overtake the reader, so the whole body has
    // to be in before the comparison.
    ASSERT_TRUE(rig.loaded());

    Model model(expected_channels(file, 1, 0x800, false), 4096, 8192);
    // The extra 4800 frames, a tenth of a second, carry the render past the last block, so that
    // the end flag takes effect before playing() is asked.
    const std::size_t frames = frames_of(40, 0x800, 44100) + 4800;
    const auto heard = rig.render(frames);
    EXPECT_FALSE(silent(heard));
    EXPECT_EQ(heard, Rig::render_on(model.mixer, frames));
    for (std::size_t i = 0; i < heard.size(); i += 2) ASSERT_EQ(heard[i], heard[i + 1]) << "mono in both sides";
    EXPECT_FALSE(rig.voices.playing()) << "a stream that is not repeated ends";
}

TEST(StreamVoices, AStereoStreamPlaysItsLeftChannelLeftAndItsRightChannelRightAndRepeatsFromItsStart) {
    const Bytes file = test::ads_file(16, 48000, 2, 0x100, test::adpcm_body(2, 0x100, 20, 3));
    Rig rig({{"bgm/s.ads", text(file)}});
    ASSERT_TRUE(rig.voices.play("bgm/s.ads", true, 1.0f));
    EXPECT_EQ(rig.voices.channels(), 2);
    EXPECT_EQ(rig.voices.pitch(), sound::game_pitch_for_spu(4096));
    ASSERT_NE(rig.voices.voices()[1], 0u);
    ASSERT_TRUE(rig.loaded());

    const auto samples = expected_channels(file, 2, 0x100, true);
    Model model(samples, rig.voices.pitch(), 0x3FFF);
    // Three times through the stream.
    const std::size_t frames = 3 * frames_of(20, 0x100, 48000);
    const auto heard = rig.render(frames);
    EXPECT_EQ(heard, Rig::render_on(model.mixer, frames));
    EXPECT_TRUE(rig.voices.playing()) << "a repeated stream goes on";

    // Each side carries one channel only: the left alone as the model's left voice.
    Model left({samples[0]}, rig.voices.pitch(), 0x3FFF);
    const auto alone = Rig::render_on(left.mixer, 4000);
    // A fresh rig starts from the beginning again. Its 20 blocks last under a fifth of a second,
    // well inside the two-second preload, so there is no need to wait for the reader.
    Rig again({{"bgm/s.ads", text(file)}});
    ASSERT_TRUE(again.voices.play("bgm/s.ads", true, 1.0f));
    const auto both = again.render(4000);
    for (std::size_t i = 0; i < both.size(); i += 2) ASSERT_EQ(both[i], alone[i]) << i;
}

TEST(StreamVoices, PausingHoldsThePlaceInSilenceAndResumingGoesOnFromIt) {
    const Bytes file = test::ads_file(16, 22050, 1, 0x200, test::adpcm_body(1, 0x200, 30, 11));
    Rig rig({{"bgm/p.ads", text(file)}});
    ASSERT_TRUE(rig.voices.play("bgm/p.ads", false, 0.8f));
    ASSERT_TRUE(rig.loaded());
    Model model(expected_channels(file, 1, 0x200, false), rig.voices.pitch(), StreamVoices::voice_level(0.8f));

    auto heard = rig.render(3000);
    rig.voices.pause(true);
    EXPECT_TRUE(rig.voices.paused());
    // These 2000 frames are left out of the comparison below. The model renders 3000 + 5000 in one
    // go, so a place that moved on during the pause would shift the rest and fail.
    EXPECT_TRUE(silent(rig.render(2000)));
    EXPECT_TRUE(rig.voices.playing()) << "a paused stream still holds its voice";
    rig.voices.pause(false);
    const auto rest = rig.render(5000);
    heard.insert(heard.end(), rest.begin(), rest.end());
    EXPECT_EQ(heard, Rig::render_on(model.mixer, 8000));
}

TEST(StreamVoices, StoppingSilencesAtOnceAndEndsTheReader) {
    // Long enough that the reader has work when the stop comes.
    const Bytes file = test::ads_file(16, 8000, 2, 0x10, test::adpcm_body(2, 0x10, 40000, 5));
    Rig rig({{"bgm/l.ads", text(file)}});
    ASSERT_TRUE(rig.voices.play("bgm/l.ads", true, 1.0f));
    EXPECT_TRUE(rig.voices.reading());
    rig.voices.stop();
    EXPECT_FALSE(rig.voices.reading());
    EXPECT_FALSE(rig.voices.playing());
    EXPECT_EQ(rig.voices.voices()[0], 0u);
    EXPECT_EQ(rig.voices.channels(), 0);
    EXPECT_EQ(rig.mixer.active_voices(), 0);
    EXPECT_TRUE(silent(rig.render(1000)));
    rig.voices.pause(true);
    EXPECT_FALSE(rig.voices.paused()) << "nothing to pause";

    // A new play replaces the old one, reader and voices.
    ASSERT_TRUE(rig.voices.play("bgm/l.ads", false, 1.0f));
    const torv::VoiceId first = rig.voices.voices()[0];
    ASSERT_TRUE(rig.voices.play("bgm/l.ads", false, 1.0f));
    EXPECT_NE(rig.voices.voices()[0], first);
    EXPECT_FALSE(rig.mixer.playing(first));
    EXPECT_EQ(rig.mixer.active_voices(), 2);
}

TEST(StreamVoices, TheDestructorEndsTheReaderWhileItReads) {
    const Bytes file = test::ads_file(16, 8000, 2, 0x10, test::adpcm_body(2, 0x10, 40000, 9));
    test::MemoryVolume disc({{"bgm/l.ads", text(file)}});
    torv::Vfs vfs(disc.volume.get());
    torv::VoiceMixer mixer;
    for (int round = 0; round < 5; ++round) {
        auto voices = std::make_unique<StreamVoices>(mixer, vfs);
        ASSERT_TRUE(voices->play("bgm/l.ads", false, 1.0f));
        // The audio side keeps reading the buffers while the voices go.
        std::vector<std::int16_t> out(2 * 256);
        mixer.mix(out.data(), 256);
        // The mixer outlives the voices here, which lets the next line see that the destructor
        // also took its voices off it.
        voices.reset();
        EXPECT_EQ(mixer.active_voices(), 0);
    }
}

TEST(StreamVoices, JoinEndsTheReaderAndLeavesTheVoicesPlaying) {
    const Bytes file = test::ads_file(16, 8000, 1, 0x10, test::adpcm_body(1, 0x10, 40000, 2));
    Rig rig({{"bgm/l.ads", text(file)}});
    ASSERT_TRUE(rig.voices.play("bgm/l.ads", false, 1.0f));
    rig.voices.join();
    EXPECT_FALSE(rig.voices.reading());
    EXPECT_TRUE(rig.voices.playing());
    // 2000 output frames use about 333 source samples at 8,000 Hz, far less than the preload, so
    // there is sound however early join stopped the reader.
    EXPECT_FALSE(silent(rig.render(2000)));
}

TEST(StreamVoices, StreamsItCannotPlayAreRefusedWithoutAVoice) {
    const Bytes body = test::adpcm_body(1, 0x100, 4, 1);
    Bytes short_file = test::ads_file(16, 44100, 1, 0x100, body);
    short_file.resize(39);
    Bytes bad_magic = test::ads_file(16, 44100, 1, 0x100, body);
    bad_magic[0] = 'X';
    struct Case {
        const char* name;
        Bytes file;
    };
    // A block needs the interleave times the channels: the stereo row has 0x1F0 bytes where 0x200
    // are needed, and the last row's header declares 0xF0 although the file holds four blocks of
    // 0x100. Interleave 24 is not a multiple of the 16-byte ADPCM frame.
    const Case cases[] = {
        {"under 40 bytes", short_file},
        {"not an ADS stream", bad_magic},
        {"16-bit PCM", test::ads_file(1, 44100, 1, 0x100, Bytes(0x400, 0))},
        {"three channels", test::ads_file(16, 44100, 3, 0x100, test::adpcm_body(3, 0x100, 2, 1))},
        {"interleave 0", test::ads_file(16, 44100, 1, 0, body)},
        {"interleave 24", test::ads_file(16, 44100, 1, 24, body)},
        {"rate 0", test::ads_file(16, 0, 1, 0x100, body)},
        {"no body", test::ads_file(16, 44100, 1, 0x100, {})},
        {"less than a block", test::ads_file(16, 44100, 2, 0x100, Bytes(0x1F0, 0))},
        {"declared body under a block", test::ads_file(16, 44100, 1, 0x100, body, 0xF0)},
    };
    for (const Case& c : cases) {
        Rig rig({{"bgm/x.ads", text(c.file)}});
        EXPECT_FALSE(rig.voices.play("bgm/x.ads", false, 1.0f)) << c.name;
        EXPECT_EQ(rig.mixer.active_voices(), 0) << c.name;
        EXPECT_EQ(rig.voices.channels(), 0) << c.name;
        EXPECT_FALSE(rig.voices.reading()) << c.name;
    }
    Rig rig({});
    EXPECT_FALSE(rig.voices.play("bgm/missing.ads", false, 1.0f));

    // A packed file whose bytes do not unpack.
    test::MemoryReader reader(
        test::toc_part({{"bgm/packed.ads", 0, 4096, 64, true}}, {std::string(64, 'x')}), "broken volume");
    torv::Volume broken(reader, 0, reader.size(), "broken volume");
    // The file is in the volume's table, so the failure comes when its bytes are read. play has to
    // report it as false: an exception getting out would fail the test.
    torv::Vfs vfs(&broken);
    torv::VoiceMixer mixer;
    StreamVoices voices(mixer, vfs);
    EXPECT_FALSE(voices.play("bgm/packed.ads", false, 1.0f));
    EXPECT_EQ(mixer.active_voices(), 0);
}

TEST(StreamVoices, ATruncatedBodyPlaysItsWholeBlocksOnly) {
    // The header claims 10 blocks; the file holds 6 and a half.
    Bytes file = test::ads_file(16, 44100, 1, 0x100, test::adpcm_body(1, 0x100, 10, 4));
    // Leaves 6 × 256 + 128 = 1664 body bytes while the header still says 2560. expected_channels
    // takes the smaller figure too, so the model is cut at the same block.
    file.resize(40 + 6 * 0x100 + 0x80);
    Rig rig({{"bgm/t.ads", text(file)}});
    ASSERT_TRUE(rig.voices.play("bgm/t.ads", false, 1.0f));
    EXPECT_EQ(rig.voices.blocks(), 6u);
    Model model(expected_channels(file, 1, 0x100, false), rig.voices.pitch(), 0x3FFF);
    // 2925 frames for the six blocks, and 2000 more to get past the end.
    const std::size_t frames = frames_of(6, 0x100, 44100) + 2000;
    EXPECT_EQ(rig.render(frames), Rig::render_on(model.mixer, frames));
    EXPECT_FALSE(rig.voices.playing());
}

} // namespace
} // namespace kelv::audio
