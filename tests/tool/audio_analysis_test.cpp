// The tool's audio analysis: WAV files from sox and by hand read back against python3's wave
// module, cuts, resampling and levels of made signals, and spectra, pitch, onsets and
// placement of sox's tones, clicks and noise, with sox's own spectrum as the outside check.

#include "tool/audio_analysis.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::audio {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits, low byte first as RIFF wants; higher bits are dropped without a sign.
// 0x1234 goes out as 34 12.
void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, so the four bytes come out little-endian whatever the byte order of the
// host.
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// The claimed size is written as given and may disagree with the body, which lets a test build
// broken files. No pad byte is added, so a caller with an odd size puts it in the body. The id
// needs at least four characters.
void chunk(Bytes& b, const char* id, const Bytes& body, std::uint32_t size) {
    b.insert(b.end(), id, id + 4);
    put32(b, size);
    b.insert(b.end(), body.begin(), body.end());
}
// Claims the true size of the body. Since nothing pads it, the body should have an even length.
void chunk(Bytes& b, const char* id, const Bytes& body) { chunk(b, id, body, static_cast<std::uint32_t>(body.size())); }

// Builds the 16-byte body of a plain format chunk. Byte rate and frame size follow from the other
// fields: 2 channels of 16 bits at 48000 give 192000 and 4. The divisions round down, so sizes
// below 8 bits can give a frame size of 0.
Bytes fmt(unsigned format, unsigned channels, std::uint32_t rate, unsigned bits) {
    Bytes f;
    put16(f, format);
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * channels * bits / 8);
    put16(f, channels * bits / 8);
    put16(f, bits);
    return f;
}

// The size field counts what follows it, which is the four bytes of WAVE plus the chunks. With no
// chunks the result is the bare 12-byte header.
Bytes riff(const Bytes& chunks) {
    Bytes b = {'R', 'I', 'F', 'F'};
    put32(b, static_cast<std::uint32_t>(chunks.size() + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// The conversion to unsigned wraps, so the low 16 bits are the two's complement form: -100 becomes
// 0xFF9C, stored as 9C FF.
Bytes int16_data(const std::vector<int>& samples) {
    Bytes d;
    for (int s : samples) put16(d, static_cast<unsigned>(s) & 0xFFFF);
    return d;
}

// Where char is signed, bytes from 128 up come as negative values; the conversion to uint8_t wraps
// them back to the byte in the file.
Bytes file_bytes(const fs::path& path) {
    const std::string text = test::read_file(path);
    return Bytes(text.begin(), text.end());
}

// The synth text has two parts split by a bar: format options, which go before the output path,
// and effects, which go after it. The bar is required, as without it the whole text would land in
// both places. -R makes sox's random numbers repeat from run to run. The check is an EXPECT
// because an ASSERT can't be used in a function that returns a value.
Signal sox_signal(const TempDir& dir, const std::string& name, const std::string& synth) {
    const fs::path path = dir / name;
    EXPECT_EQ(test::run_command("sox -R -n -r 48000 " + synth.substr(0, synth.find('|')) + " '" + path.string() + "' " +
                                synth.substr(synth.find('|') + 1) + " 2>/dev/null"),
              0)
        << synth;
    return read_wav(file_bytes(path));
}

// Gives the message of the error, or an empty string when the read succeeds, so a missing error
// shows up as a mismatch against the expected text. An exception of another type isn't caught here
// and fails the test by itself.
std::string thrown(const Bytes& bytes) {
    try {
        read_wav(bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The two sides are taken as they come; callers pass equal lengths.
Signal made(int rate, const std::vector<float>& left, const std::vector<float>& right) {
    Signal s;
    s.rate = rate;
    s.left = left;
    s.right = right;
    return s;
}

// The same sine on both sides, starting at phase 0. A fraction of a frame at the end is cut off.
Signal tone(int rate, double hz, double seconds, double level) {
    Signal s;
    s.rate = rate;
    const auto n = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<float>(level * std::sin(2 * 3.14159265358979 * hz * static_cast<double>(i) / rate));
        s.left.push_back(v);
        s.right.push_back(v);
    }
    return s;
}

// An octave is 1200 cents and a semitone 100: 466.1638 / 440 gives 100, and the inverse ratio
// gives -100. The ratio must be above 0 for a finite result.
double cents(double ratio) { return 1200 * std::log2(ratio); }

// Only tests that run sox or python3 use this fixture; those on made signals are plain TESTs and
// run without either program. Each test gets its own fixture object, and so its own directory
// object.
class AudioAnalysis : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without the programs
        // reports a skip and not a failure.
        if (!test::require_program("sox") || !test::require_program("python3")) GTEST_SKIP();
    }
    TempDir dir;
};

TEST_F(AudioAnalysis, TwentyFourBitMonoGivesEqualSidesScaledByTwoToTheMinus23) {
    const fs::path path = dir / "mono24.wav";
    ASSERT_EQ(test::run_command("sox -n -r 44100 -c 1 -b 24 '" + path.string() + "' synth 0.05 sine 1000 vol 0.7"), 0);
    const Signal s = read_wav(file_bytes(path));
    EXPECT_EQ(s.rate, 44100);
    // Python finds the data chunk by its name, takes the size from the four bytes after it and
    // decodes each three bytes as a signed little-endian integer. This shares no code with
    // read_wav.
    const test::CommandOutput py = test::command_output(
        "python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); i=d.find(b'data'); "
        "n=int.from_bytes(d[i+4:i+8],'little'); d=d[i+8:i+8+n]; "
        "print(' '.join(str(int.from_bytes(d[i:i+3],'little',signed=True)) for i in range(0,len(d),3)))\" '" +
        path.string() + "'");
    std::istringstream in(py.out);
    std::vector<long> want;
    for (long v; in >> v;) want.push_back(v);
    ASSERT_EQ(s.frames(), want.size());
    // 0.05 s at 44100 is 2205 frames. Without this check two empty results would agree and pass.
    ASSERT_GT(want.size(), 2000u);
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(s.left[i], s.right[i]) << i;
        // Exact equality holds because a 24-bit sample fits the significand of a float and scaling
        // by a power of two (8388608 is 2^23) doesn't round.
        ASSERT_EQ(static_cast<double>(s.left[i]) * 8388608.0, static_cast<double>(want[i])) << i;
    }
}

TEST_F(AudioAnalysis, SixteenBitStereoMatchesPythonsWaveModule) {
    const fs::path path = dir / "stereo16.wav";
    ASSERT_EQ(test::run_command("sox -n -r 48000 -c 2 -b 16 '" + path.string() +
                                "' synth 0.05 sine 300 sine 700 vol 0.9"),
              0);
    const Signal s = read_wav(file_bytes(path));
    const test::CommandOutput py = test::command_output(
        "python3 -c \"import wave,sys,array; w=wave.open(sys.argv[1]); a=array.array('h', w.readframes(w.getnframes())); "
        "print(' '.join(map(str,a)))\" '" + path.string() + "'");
    std::istringstream in(py.out);
    std::vector<int> want;
    for (int v; in >> v;) want.push_back(v);
    // Python's list is interleaved, left then right, so it holds two values per frame; frame i is
    // at 2i and 2i + 1.
    ASSERT_EQ(want.size(), 2 * s.frames());
    ASSERT_EQ(s.frames(), 2400u);
    for (std::size_t i = 0; i < s.frames(); ++i) {
        ASSERT_EQ(s.left[i], want[2 * i] / 32768.0f) << i;
        ASSERT_EQ(s.right[i], want[2 * i + 1] / 32768.0f) << i;
    }
}

TEST(ReadWav, AnExtensibleFileWhoseSubFormatStartsWithThreeReadsAsFloat) {
    Bytes f = fmt(0xFFFE, 2, 32000, 32);
    put16(f, 22); // the extension's size
    put16(f, 32); // valid bits
    put32(f, 3);  // channel mask
    const std::uint8_t guid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    f.insert(f.end(), guid, guid + 16);
    Bytes data;
    // -1.5 and 3.0 lie outside the range of -1 to 1 and must come back unchanged, so float samples
    // are neither clamped nor scaled.
    for (float v : {0.25f, -1.5f, 0.125f, 3.0f}) put32(data, std::bit_cast<std::uint32_t>(v));
    Bytes chunks;
    chunk(chunks, "fmt ", f);
    chunk(chunks, "data", data);
    const Signal s = read_wav(riff(chunks));
    EXPECT_EQ(s.rate, 32000);
    EXPECT_EQ(s.left, (std::vector<float>{0.25f, 0.125f}));
    EXPECT_EQ(s.right, (std::vector<float>{-1.5f, 3.0f}));
    // The same tag with a sub-format of 1 reads the words as integers.
    Bytes ints = f;
    // Byte 24 is where the sub-format starts: 16 bytes of plain format, then 2 for the extension's
    // size, 2 for valid bits and 4 for the mask.
    ints[24] = 1;
    Bytes again;
    chunk(again, "fmt ", ints);
    chunk(again, "data", data);
    // The bits of 0.25f are 0x3E800000, or 1048576000 as an integer; divided by 2^31 that is
    // 0.48828125.
    EXPECT_EQ(read_wav(riff(again)).left[0], static_cast<float>(std::bit_cast<std::int32_t>(0.25f) / 2147483648.0));
}

TEST(ReadWav, EveryErrorIsReached) {
    const Bytes data = int16_data({1, 2, 3, 4});
    const Bytes format = fmt(1, 2, 48000, 16);
    // Cutting two bytes takes off the bits-per-sample field, the last one in the chunk.
    const Bytes short_format(format.begin(), format.begin() + 14);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    // Writes the chunks in the order given, which is how one case puts the data before its format.
    auto of = [&](std::initializer_list<std::pair<const char*, Bytes>> chunks) {
        Bytes b;
        for (const auto& [id, body] : chunks) chunk(b, id, body);
        return riff(b);
    };
    Bytes short_riff = riff({});
    // One byte short of the 12-byte header.
    short_riff.resize(11);
    Bytes not_wave = of({{"fmt ", fmt(1, 2, 48000, 16)}, {"data", data}});
    // Byte 8 is the W of WAVE, after the RIFF tag and the size; the rest of the file stays well
    // formed, so only the tag can cause the error.
    not_wave[8] = 'A';
    const std::vector<Case> cases = {
        {"eleven bytes", short_riff, "not a WAV file"},
        {"no RIFF", Bytes(64, 'x'), "not a WAV file"},
        {"no WAVE", not_wave, "not a WAV file"},
        {"ADPCM", of({{"fmt ", fmt(2, 2, 48000, 16)}, {"data", data}}), "unsupported WAV format"},
        {"no channels", of({{"fmt ", fmt(1, 0, 48000, 16)}, {"data", data}}), "unsupported WAV format"},
        {"rate 0", of({{"fmt ", fmt(1, 2, 0, 16)}, {"data", data}}), "unsupported WAV format"},
        {"data before fmt", of({{"data", data}, {"fmt ", fmt(1, 2, 48000, 16)}}), "unsupported WAV format"},
        {"a format chunk of 14 bytes", of({{"fmt ", short_format}, {"data", data}}), "unsupported WAV format"},
        {"8 bits", of({{"fmt ", fmt(1, 2, 48000, 8)}, {"data", data}}), "unsupported WAV sample size"},
        {"12 bits", of({{"fmt ", fmt(1, 2, 48000, 12)}, {"data", data}}), "unsupported WAV sample size"},
        {"64-bit floats", of({{"fmt ", fmt(3, 1, 48000, 64)}, {"data", data}}), "unsupported WAV sample size"},
        {"no data", of({{"fmt ", fmt(1, 2, 48000, 16)}}), "WAV file without data"},
        {"only the header", riff({}), "WAV file without data"},
    };
    for (const Case& c : cases) EXPECT_EQ(thrown(c.bytes), c.error) << c.name;
    // Below 8 bits the frame count would divide by zero: every size from 0 to 7 is refused.
    for (unsigned bits = 0; bits < 8; ++bits)
        EXPECT_EQ(thrown(of({{"fmt ", fmt(1, 2, 48000, bits)}, {"data", data}})), "unsupported WAV sample size") << bits;
}

TEST(ReadWav, SizesPastTheEndUseWhatIsThereAndOddChunksArePadded) {
    Bytes b;
    chunk(b, "fmt ", fmt(1, 2, 48000, 16));
    chunk(b, "LIST", {'a', 'b', 'c', 0}, 3); // an odd size and its pad byte
    // A data chunk claiming 2^32 - 1 bytes (over 2^30 frames) holding three frames and a half.
    chunk(b, "data", int16_data({100, -100, 200, -200, 300, -300, 400}), 0xFFFFFFFFu);
    // Seven 16-bit samples are 14 bytes, which at 4 bytes a frame makes 3 whole frames; the lone
    // 400 is dropped. Reaching the data at all needs the pad byte after LIST to be stepped over.
    const Signal s = read_wav(riff(b));
    ASSERT_EQ(s.frames(), 3u);
    EXPECT_EQ(s.left[2], 300 / 32768.0f);
    EXPECT_EQ(s.right[2], -300 / 32768.0f);
    // A chunk claiming more than the file before the data: no data follows.
    Bytes cut;
    chunk(cut, "fmt ", fmt(1, 2, 48000, 16));
    // The claimed 1000 bytes run over the data chunk behind it, so that chunk is never seen as
    // one.
    chunk(cut, "junk", Bytes(4, 0), 1000);
    chunk(cut, "data", int16_data({1, 2}));
    EXPECT_EQ(thrown(riff(cut)), "WAV file without data");
    // Three channels: the first two are the sides.
    Bytes three;
    chunk(three, "fmt ", fmt(1, 3, 48000, 16));
    // Two frames of three samples: 1, 2, 3 and 4, 5, 6. The third of each, 3 and 6, appears on
    // neither side.
    chunk(three, "data", int16_data({1, 2, 3, 4, 5, 6}));
    const Signal t = read_wav(riff(three));
    EXPECT_EQ(t.left, (std::vector<float>{1 / 32768.0f, 4 / 32768.0f}));
    EXPECT_EQ(t.right, (std::vector<float>{2 / 32768.0f, 5 / 32768.0f}));
}

TEST(Slice, CutsByTheSecond) {
    Signal s;
    s.rate = 10;
    // Six seconds at 10 frames a second. Each value is its own frame number, negated on the right,
    // so a cut shows where it began and ended.
    for (int i = 0; i < 60; ++i) s.left.push_back(static_cast<float>(i)), s.right.push_back(static_cast<float>(-i));
    // An end of 0 stands for the end of the signal: 2 s in leaves frames 20 to 59.
    const Signal rest = slice(s, 2, 0);
    ASSERT_EQ(rest.frames(), 40u);
    EXPECT_EQ(rest.left.front(), 20.0f);
    EXPECT_EQ(rest.right.back(), -59.0f);
    // An end before the start gives an empty signal, not an error.
    EXPECT_EQ(slice(s, 5, 3).frames(), 0u);
    EXPECT_EQ(slice(s, 1, 2.5).frames(), 15u);
    // A negative start counts as 0, leaving the 10 frames up to 1 s.
    EXPECT_EQ(slice(s, -4, 1).frames(), 10u);
    EXPECT_EQ(slice(s, 1, 100).frames(), 50u) << "an end past the signal is its end";
    EXPECT_EQ(slice(s, 100, 0).frames(), 0u);
    // A start that isn't a number counts as 0, and a huge end as the signal's end; converting
    // either straight to an integer would be undefined behaviour.
    EXPECT_EQ(slice(s, std::nan(""), 1e300).frames(), 60u);
    EXPECT_EQ(slice(s, 1e300, -1).frames(), 0u);
    EXPECT_EQ(slice(s, 2, 3).rate, 10);
}

TEST(Resample, KeepsASignalAtItsRateAndInterpolatesOtherwise) {
    const Signal s = made(24000, {0, 1, 0.5f, -1}, {1, 0, 0, 1});
    const Signal same = resample(s, 24000);
    EXPECT_EQ(same.left, s.left);
    EXPECT_EQ(same.right, s.right);
    const Signal up = resample(s, 48000);
    EXPECT_EQ(up.rate, 48000);
    // Output frame i reads position i / 2 of the input: frame 3 is halfway between 1 and 0.5, so
    // 0.75. Frame 7 falls past the last input sample, which is held.
    EXPECT_EQ(up.left, (std::vector<float>{0, 0.5f, 1, 0.75f, 0.5f, -0.25f, -1, -1}));
    EXPECT_EQ(up.right, (std::vector<float>{1, 0.5f, 0, 0, 0, 0.5f, 1, 1}));
    const Signal down = resample(s, 12000);
    // Positions 0 and 2 are read as they are; the samples between them aren't averaged in.
    EXPECT_EQ(down.left, (std::vector<float>{0, 0.5f}));
    EXPECT_EQ(resample(Signal{}, 48000).frames(), 0u);
    // A tiny rate would ask for a vast signal: refused.
    const Signal slow = made(1, std::vector<float>(10000, 0.5f), std::vector<float>(10000, 0.5f));
    EXPECT_THROW(resample(slow, 48000), std::runtime_error);
}

TEST(Loudness, SquareWavesSilenceAndSides) {
    std::vector<float> square;
    // Runs of 24 frames at -1 and +1 make a 1000 Hz square wave, 100 whole periods long, so its
    // mean is 0. Each sample has full magnitude, which puts both RMS and peak at 0 dB.
    for (int i = 0; i < 4800; ++i) square.push_back(i / 24 % 2 ? 1.0f : -1.0f);
    const Loudness full = loudness(made(48000, square, square));
    EXPECT_NEAR(full.rms, 0, 1e-9);
    EXPECT_NEAR(full.peak, 0, 1e-9);
    EXPECT_NEAR(full.left, 0, 1e-9);
    EXPECT_EQ(full.balance, 0);
    EXPECT_NEAR(full.correlation, 1, 1e-12);
    // The logarithm of zero power would be minus infinity; levels stop at -120 instead.
    // Correlation would be 0 / 0 and reads 0.
    const Loudness silent = loudness(made(48000, std::vector<float>(100), std::vector<float>(100)));
    EXPECT_EQ(silent.rms, -120);
    EXPECT_EQ(silent.peak, -120);
    EXPECT_EQ(silent.correlation, 0);
    const Loudness none = loudness(Signal{});
    EXPECT_EQ(none.rms, -120);
    EXPECT_EQ(none.balance, 0);
    // Right at half the left, opposite in sign: 6 dB down, correlation -1.
    std::vector<float> half;
    for (float v : square) half.push_back(-v / 2);
    const Loudness sides = loudness(made(48000, square, half));
    EXPECT_NEAR(sides.balance, -6.0206, 1e-3);
    EXPECT_NEAR(sides.correlation, -1, 1e-12);
    // The overall RMS takes the mean power of the two sides: (1 + 0.25) / 2 = 0.625, or about
    // -2.04 dB.
    EXPECT_NEAR(sides.rms, 10 * std::log10(1.25 / 2), 1e-9);
}

TEST_F(AudioAnalysis, SpectrumOfATonePairAgreesWithSoxsOwn) {
    const fs::path path = dir / "pair.wav";
    // Amplitudes of 0.5 and 0.125 differ by a factor of 4, which is 12.04 dB.
    ASSERT_EQ(test::run_command("sox -n -r 48000 -c 1 -b 16 '" + path.string() +
                                "' synth 2 sine 440 sine 1760 remix 1v0.5,2v0.125 2>/dev/null"),
              0);
    const Signal s = read_wav(file_bytes(path));
    const LogSpectrum spectrum = log_spectrum(s, 48, 40, 12000, 8192);
    // 40 to 12000 Hz spans about 8.2 octaves, so there must be more than 8 octaves' worth of
    // bands.
    ASSERT_GT(spectrum.bands.size(), 48u * 8);
    std::size_t first = 0, second = 0;
    for (std::size_t i = 0; i < spectrum.bands.size(); ++i)
        if (spectrum.bands[i] > spectrum.bands[first]) first = i;
    // Bands within 4 of the strongest are passed over, as the first tone's own skirt there could
    // beat the second tone. The test for second == first lets a candidate in when the strongest
    // band is band 0, where second also starts.
    for (std::size_t i = 0; i < spectrum.bands.size(); ++i)
        if (std::fabs(static_cast<double>(i) - static_cast<double>(first)) > 4 &&
            (second == first || spectrum.bands[i] > spectrum.bands[second]))
            second = i;
    // Within a band (1/48 octave, 25 cents) of each tone.
    EXPECT_LT(std::fabs(cents(spectrum.frequency(static_cast<double>(first)) / 440)), 25);
    EXPECT_LT(std::fabs(cents(spectrum.frequency(static_cast<double>(second)) / 1760)), 25);
    const double ours = spectrum.bands[first] - spectrum.bands[second];
    // sox's spectrum, summed within 6 % of each tone.
    const test::CommandOutput sox = test::command_output("sox '" + path.string() + "' -n stat -freq 2>&1");
    std::istringstream in(sox.out);
    double low = 0, high = 0;
    std::string line;
    while (std::getline(in, line)) {
        double f = 0, p = 0;
        // Lines of the report that don't begin with two numbers are passed over; the others hold a
        // frequency and a power.
        if (std::sscanf(line.c_str(), "%lf %lf", &f, &p) != 2) continue;
        if (std::fabs(f - 440) <= 0.06 * 440) low += p;
        if (std::fabs(f - 1760) <= 0.06 * 1760) high += p;
    }
    ASSERT_GT(low, 0);
    ASSERT_GT(high, 0);
    // These are sums of power, not amplitude, hence 10 and not 20.
    const double theirs = 10 * std::log10(low / high);
    EXPECT_NEAR(theirs, 12.04, 1.0) << "sox's own difference";
    EXPECT_NEAR(ours, theirs, 1.0);
}

TEST(LogSpectrum, BandsCentresAndCentroid) {
    const Signal t = tone(48000, 1000, 1, 0.5);
    const LogSpectrum s = log_spectrum(t, 12, 100, 1e9, 4096);
    // The upper limit asked for is cut to half the sample rate. From 100 to 24000 Hz is 7.907
    // octaves, and at 12 bands each, 94.88, of which 94 whole bands are kept.
    EXPECT_EQ(s.high, 24000);
    EXPECT_EQ(s.bands.size(), static_cast<std::size_t>(std::floor(std::log2(240.0) * 12)));
    // A band's frequency is its centre on the log scale, half a band above its lower edge: about
    // 102.93 Hz for band 0.
    EXPECT_NEAR(s.frequency(0), 100 * std::pow(2.0, 0.5 / 12), 1e-9);
    EXPECT_LT(std::fabs(cents(s.centroid() / 1000)), 50);
    // A silent signal is -120 everywhere, with no centroid.
    const LogSpectrum quiet = log_spectrum(made(48000, std::vector<float>(10), std::vector<float>(10)), 48, 40, 12000, 100);
    for (float b : quiet.bands) EXPECT_EQ(b, -120);
    EXPECT_GT(quiet.centroid(), 0) << "-120 dB is still a power";
    EXPECT_EQ(LogSpectrum{}.centroid(), 0);
    // Spectra shorter than an octave overlap too little at every shift: the first, a full
    // octave down, wins with a score of -2.
    LogSpectrum narrow;
    narrow.bands_per_octave = 48;
    narrow.bands.assign(10, -50);
    narrow.bands[4] = -20;
    double match = 0;
    EXPECT_EQ(pitch_ratio(narrow, narrow, 12, &match), 0.5);
    EXPECT_EQ(match, -2);
    // Outside numbers give a band and no trouble.
    EXPECT_EQ(log_spectrum(t, 48, 0, 12000, 8192).bands.size(), 1u);
    EXPECT_EQ(log_spectrum(t, 48, 5000, 100, -5).bands.size(), 1u);
}

TEST_F(AudioAnalysis, PitchRatioOfTonesAHundredCentsApart) {
    const Signal a = sox_signal(dir, "a.wav", "-c 2 -b 16|synth 2 sawtooth 440 vol 0.5");
    const Signal b = sox_signal(dir, "b.wav", "-c 2 -b 16|synth 2 sawtooth 466.1638 vol 0.5");
    const LogSpectrum sa = log_spectrum(a, 48, 40, 12000, 8192);
    const LogSpectrum sb = log_spectrum(b, 48, 40, 12000, 8192);
    double match = 0;
    EXPECT_EQ(pitch_ratio(sa, sa, 12, &match), 1.0);
    EXPECT_NEAR(match, 1.0, 1e-12);
    // The ratio is that of the first spectrum to the second, so swapping the arguments below turns
    // the sign. 100 cents are 4 bands of 1/48 octave, and the tolerance is one band.
    EXPECT_NEAR(cents(pitch_ratio(sb, sa, 12, &match)), 100, 25);
    EXPECT_GT(match, 0.7);
    EXPECT_NEAR(cents(pitch_ratio(sa, sb, 12, nullptr)), -100, 25);
    EXPECT_EQ(pitch_ratio(sb, sa, 0, &match), 1.0) << "no shift allowed";
    EXPECT_EQ(spectrum_match(sa, sa), 1.0);
    EXPECT_LT(spectrum_match(sa, sb), spectrum_match(sa, sa));
}

TEST_F(AudioAnalysis, PitchTrackReadsASawtoothsFundamental) {
    const Signal s = sox_signal(dir, "saw.wav", "-c 2 -b 16|synth 1.5 sawtooth 220 vol 0.5");
    const std::vector<double> track = pitch_track(s, 80, 1000, 0.1, 6, 8192);
    // 1.5 s in steps of 0.1 s.
    ASSERT_EQ(track.size(), 15u);
    // The first and last values are left out: a window of 8192 frames lasts 0.17 s, longer than a
    // step, so near the ends it can reach past the signal.
    for (std::size_t i = 1; i + 1 < track.size(); ++i)
        EXPECT_LE(std::fabs(cents(track[i] / 220)), 1200.0 / 96) << "within a candidate step at " << i;
    // Silence reads 0; a band with no candidates too.
    const std::vector<double> quiet = pitch_track(made(48000, std::vector<float>(9600), std::vector<float>(9600)), 80,
                                                  1000, 0.1, 6, 8192);
    EXPECT_EQ(quiet, std::vector<double>(2, 0.0));
    // With the lower limit above the upper one the track keeps its length and reads 0 throughout.
    EXPECT_EQ(pitch_track(s, 1000, 80, 0.1, 6, 8192), std::vector<double>(15, 0.0));
}

TEST_F(AudioAnalysis, OnsetsOfClicksAtKnownTimes) {
    // Clicks of 2 ms at 0.3, 0.85 and 1.6 s in quiet noise.
    const fs::path path = dir / "clicks.wav";
    // The text opens a shell quote that it doesn't close; each use below adds its time and the
    // closing quote. The leading bar makes sox run the rest as a command and read its output.
    const std::string click = "\"|sox -n -r 48000 -c 2 -b 16 -p synth 0.002 square 3000 vol 0.8 pad ";
    ASSERT_EQ(test::run_command("sox -m -v 1 \"|sox -R -n -r 48000 -c 2 -b 16 -p synth 2 whitenoise vol 0.0005\" " + click +
                                "0.3\" " + click + "0.85\" " + click + "1.6\" -b 16 '" + path.string() + "' 2>/dev/null"),
              0);
    const Signal s = read_wav(file_bytes(path));
    const std::vector<Onset> found = onsets(s, 200, 8000, 9, 0.1);
    ASSERT_EQ(found.size(), 3u);
    const double want[3] = {0.3, 0.85, 1.6};
    for (int i = 0; i < 3; ++i) {
        // Levels come every 240 frames (6720 / 28), which is 5 ms at 48000, so the tolerance is
        // one step and a little more.
        EXPECT_NEAR(found[static_cast<std::size_t>(i)].time, want[i], 0.0051) << i;
        EXPECT_GT(found[static_cast<std::size_t>(i)].rise, 20) << i;
    }
    // 6,720 frames give 28 levels: too few; 29 find the click 0.12 s in.
    EXPECT_TRUE(onsets(slice(s, 0.18, 0.18 + 6720 / 48000.0), 200, 8000, 9, 0.1).empty());
    EXPECT_EQ(onsets(slice(s, 0.18, 0.18 + 6960 / 48000.0), 200, 8000, 9, 0.1).size(), 1u);
    // The same clicks at 24 kHz are found at the same times.
    const std::vector<Onset> low = onsets(resample(s, 24000), 200, 8000, 9, 0.1);
    ASSERT_EQ(low.size(), 3u);
    EXPECT_NEAR(low[1].time, 0.85, 0.0051);
}

TEST_F(AudioAnalysis, AlignFindsAnExcerptOfAMix) {
    const fs::path mix = dir / "mix.wav";
    // The sine sweeps from 100 to 8000 Hz over the minute, so the spectrum keeps changing and an
    // excerpt fits best at one place.
    ASSERT_EQ(test::run_command("sox -R -n -r 48000 -c 2 -b 16 '" + mix.string() +
                                "' synth 60 sine 100/8000 synth 60 pinknoise mix vol 0.3 2>/dev/null"),
              0);
    const Signal reference = read_wav(file_bytes(mix));
    ASSERT_EQ(reference.frames(), 60u * 48000);
    const Signal ours = slice(reference, 21.5, 24.5);
    const std::vector<Alignment> found = align(ours, reference, 3);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_NEAR(found[0].time, 21.5, 0.026);
    EXPECT_GT(found[0].match, 0.99);
    for (std::size_t i = 1; i < found.size(); ++i) {
        EXPECT_LT(found[i].match, found[0].match);
        // Candidates must lie at least 1 s apart, or the runners-up could be the same place a step
        // to the side.
        for (std::size_t k = 0; k < i; ++k) EXPECT_GE(std::fabs(found[i].time - found[k].time), 1.0);
    }
    EXPECT_TRUE(align(reference, ours, 3).empty()) << "ours longer than the reference";
    EXPECT_TRUE(align(slice(reference, 5, 5), reference, 3).empty()) << "an empty ours has no place";
}

TEST_F(AudioAnalysis, FitFindsHalfLevelTwoTenthsLater) {
    const Signal ours = sox_signal(dir, "ours.wav", "-c 2 -b 16|synth 2 pinknoise vol 0.5");
    // Three seconds of silence leave room for the two of noise moved 9600 frames on: 96000 + 9600
    // is within 144000. A longer ours would write past the end.
    Signal reference = made(48000, std::vector<float>(48000 * 3), std::vector<float>(48000 * 3));
    for (std::size_t i = 0; i < ours.frames(); ++i) {
        reference.left[i + 9600] = ours.left[i] / 2;
        reference.right[i + 9600] = ours.right[i] / 2;
    }
    const Fit f = fit(ours, reference, 0.18, 0.06, 0, 1000);
    // The shift of 9600 frames is 0.2 s exactly, and the tolerance is far below one frame, so a
    // neighbouring frame would fail.
    EXPECT_NEAR(f.time, 0.2, 1e-9);
    // The gain is what ours must be multiplied by to give the reference, here 0.5 on each side.
    EXPECT_NEAR(20 * std::log10(f.gain_left), -6.02, 0.01);
    EXPECT_NEAR(20 * std::log10(f.gain_right), -6.02, 0.01);
    EXPECT_GT(f.explained, 0.999);
    EXPECT_GT(f.correlation, 0.999);
    // A silent reference explains nothing.
    const Fit none = fit(ours, made(48000, std::vector<float>(48000), std::vector<float>(48000)), 0, 0.06, 0, 1000);
    EXPECT_EQ(none.explained, 0);
    EXPECT_EQ(none.gain_left, 0);
}

TEST(BandTrack, LevelsOfAToneThatStops) {
    Signal s = tone(48000, 1000, 1, 0.5);
    s.left.resize(96000, 0);
    s.right.resize(96000, 0);
    const std::vector<double> track = band_track(s, 500, 2000, 0.25);
    ASSERT_EQ(track.size(), 8u);
    // Both sides of a sine of 0.5 (a power of 2 x 0.125) through the window's noise bandwidth
    // of 1.5 bins.
    EXPECT_NEAR(track[2], 10 * std::log10(1.5 * 0.25), 0.05);
    EXPECT_EQ(track[6], -120);
    EXPECT_EQ(band_track(s, 2000, 500, 0.25), std::vector<double>(8, -120.0));
}

TEST(Filters, LowPassPassesSlowAndDampsFastSignals) {
    const Signal slow = analysis::low_pass(tone(48000, 50, 1, 1), 1000);
    const Signal fast = analysis::low_pass(tone(48000, 10000, 1, 1), 1000);
    // A full-scale sine has an RMS of -3.01 dB. The first half second is cut away so that the
    // filter's settling doesn't count.
    EXPECT_NEAR(loudness(slice(slow, 0.5, 0)).rms, -3.01, 0.1);
    EXPECT_LT(loudness(slice(fast, 0.5, 0)).rms, -3.01 - 15);
    const Signal band = analysis::band_pass(tone(48000, 50, 1, 1), 500, 4000);
    EXPECT_LT(loudness(slice(band, 0.5, 0)).rms, -3.01 - 15) << "the low edge takes the slow tone out";
}

// Every transform size from 2 to 4096 (odd and even counts of butterfly widths) against a
// plain double-precision DFT of the same windowed noise, the window over either end.
TEST(Analyzer, PowerSpectraMatchAPlainTransformAtEverySize) {
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    Signal s;
    s.rate = 48000;
    for (int i = 0; i < 5000; ++i) s.left.push_back(noise(random)), s.right.push_back(noise(random));
    for (std::size_t size = 2; size <= 4096; size *= 2) {
        // For the larger sizes about a quarter of the window hangs over the end or the start. At
        // 4096 the windows run from 1927 to 6022 and from -1025 to 3070; frames outside 0 to 4999
        // count as silence.
        for (const long long start : {5000 - static_cast<long long>(size) * 3 / 4 - 1, -static_cast<long long>(size) / 4 - 1}) {
            analysis::Analyzer analyzer(size);
            const std::vector<double>& got = analyzer(s, start);
            ASSERT_EQ(got.size(), size / 2 + 1);
            std::vector<double> w(size), l(size), r(size);
            double sum = 0;
            for (std::size_t i = 0; i < size; ++i) {
                // The Hann window divides by size, not size - 1, so it is periodic. At size 2 the
                // weights are 0 and 1.
                w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(size));
                sum += w[i];
                const long long at = start + static_cast<long long>(i);
                const bool inside = at >= 0 && at < 5000;
                l[i] = inside ? w[i] * s.left[static_cast<std::size_t>(at)] : 0;
                r[i] = inside ? w[i] * s.right[static_cast<std::size_t>(at)] : 0;
            }
            double most = 0, worst = 0;
            std::vector<double> want(size / 2 + 1);
            for (std::size_t k = 0; k <= size / 2; ++k) {
                double lr = 0, li = 0, rr = 0, ri = 0;
                for (std::size_t i = 0; i < size; ++i) {
                    // The product is taken modulo size before the division, which keeps the angle
                    // within one turn, where sine and cosine lose no precision to large arguments.
                    const double a = -2 * std::numbers::pi * static_cast<double>(k * i % size) / static_cast<double>(size);
                    lr += l[i] * std::cos(a), li += l[i] * std::sin(a);
                    rr += r[i] * std::cos(a), ri += r[i] * std::sin(a);
                }
                // A sine of amplitude A peaks at A x sum / 2 in its bin, so this scale gives A^2 /
                // 2, its power: 0.125 for an amplitude of 0.5. The powers of both sides are added.
                want[k] = 2 / (sum * sum) * (lr * lr + li * li + rr * rr + ri * ri);
                most = std::max(most, want[k]);
            }
            for (std::size_t k = 0; k <= size / 2; ++k) worst = std::max(worst, std::fabs(got[k] - want[k]));
            ASSERT_GT(most, 0) << "size " << size << " from " << start;
            // The error is measured against the strongest bin, since rounding in the transform
            // scales with the whole signal and a near-empty bin could miss a limit relative to
            // itself.
            EXPECT_LT(worst, 1e-4 * most) << "size " << size << " from " << start;
        }
    }
}

} // namespace
} // namespace kelv::audio
