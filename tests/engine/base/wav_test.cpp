/*
 * Checks torv::encode_wav in two ways: field by field against the bytes of a small stereo file,
 * and by letting sox and soxi read files of several shapes back. The second way needs both
 * programs and ends early without them.
 */
#include "engine/base/wav.h"

#include "engine/base/bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using kelv::test::TempDir;

namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) { return torv::ByteView(b).u32(at); }
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) { return torv::ByteView(b).u16(at); }

// Each call overwrites out.txt in the given directory. Line ends are stripped so that the text
// compares equal to a plain number, and "(failed)" can equal none of the expected numbers.
std::string run_output(const std::string& command, const TempDir& dir) {
    const auto out = dir / "out.txt";
    if (kelv::test::run_command(command + " > " + out.string()) != 0) return "(failed)";
    std::string text = kelv::test::read_file(out);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

} // namespace

TEST(Wav, HeaderFields) {
    const std::vector<std::int16_t> samples = {1, -1, 32767, -32768, 256, 0};
    const auto wav = torv::encode_wav(22050, 2, samples);
    ASSERT_EQ(wav.size(), 44u + 12u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 56 - 8 = 48.
    EXPECT_EQ(le32(wav, 4), 12u + 36u);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1u);
    EXPECT_EQ(le16(wav, 22), 2u);
    EXPECT_EQ(le32(wav, 24), 22050u);
    // Bytes per second: 2 channels x 2 bytes make 4 per frame, so 88,200.
    EXPECT_EQ(le32(wav, 28), 22050u * 4);
    EXPECT_EQ(le16(wav, 32), 4u);
    EXPECT_EQ(le16(wav, 34), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(le32(wav, 40), 12u);
    const std::vector<std::uint8_t> data(wav.begin() + 44, wav.end());
    // Low byte first: -1 is FF FF, 32767 is FF 7F, -32768 is 00 80 and 256 is 00 01.
    EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x01, 0, 0}));
}

TEST(Wav, SoxReadsWhatWeWrite) {
    if (!kelv::test::require_program("soxi") || !kelv::test::require_program("sox")) return;
    struct Case {
        std::uint32_t rate, channels, frames;
    };
    for (const Case& c : {Case{44100, 2, 4410}, Case{8000, 1, 1}, Case{48000, 6, 960}, Case{11025, 1, 0}}) {
        TempDir dir;
        std::vector<std::int16_t> samples(std::size_t{c.frames} * c.channels);
        // The subtraction wraps in unsigned arithmetic, and the cast keeps the low 16 bits: i = 0
        // gives -32768, i = 1 gives -24849.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 7919 % 65536 - 32768);
        const auto wav = torv::encode_wav(c.rate, c.channels, samples);
        const auto path = (dir / "a.wav").string();
        kelv::test::write_file(path, std::string(wav.begin(), wav.end()));
        EXPECT_EQ(run_output("soxi -r " + path, dir), std::to_string(c.rate));
        EXPECT_EQ(run_output("soxi -c " + path, dir), std::to_string(c.channels));
        EXPECT_EQ(run_output("soxi -s " + path, dir), std::to_string(c.frames));
        EXPECT_EQ(run_output("soxi -b " + path, dir), "16");
        // The samples themselves, as sox decodes them.
        ASSERT_EQ(kelv::test::run_command("sox " + path + " -t raw -e signed -b 16 -L " + (dir / "a.raw").string()), 0);
        const std::string raw = kelv::test::read_file(dir / "a.raw");
        ASSERT_EQ(raw.size(), samples.size() * 2);
        std::vector<std::int16_t> back(samples.size());
        // With zero frames data() may be null, which memcpy must not get even for a size of 0.
        if (!raw.empty()) std::memcpy(back.data(), raw.data(), raw.size());
        EXPECT_EQ(back, samples);
    }
}
