/*
 * Checks the compression wrappers from three directions: against streams written by python3's
 * zlib, against deliberately broken input, and against zlib called directly. Inputs come from a
 * seeded generator, so a failing size or round can be reproduced. The caller of an inflate wrapper
 * states the exact output size, and a wrong size is reported with the same message as a corrupt
 * stream. The tests that need python3 return early when it is absent, while the others rely on the
 * wrappers and the linked zlib alone.
 */
#include "engine/base/compress.h"

#include "engine/base/error.h"
#include "tests/support/format_error.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

using kelv::test::error_of;
using kelv::test::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string to_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Text-like bytes: compressible, but not trivially.
Bytes sample(std::size_t size, unsigned seed = 7) {
    static const char* words[] = {"wheel ", "grip ", "tyre ", "lap ", "pit ", "gear ", "brake ", "\n", "\x00\xff", "0123 "};
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        const char* w = words[rng() % 10];
        // The copy stops at the word's terminating NUL or once size is reached, so the last word
        // may be cut and the result has exactly size bytes.
        for (std::size_t i = 0; w[i] && out.size() < size; ++i) out.push_back(static_cast<std::uint8_t>(w[i]));
        // About one word in five is followed by an arbitrary byte, which breaks up repeats and
        // brings in values outside plain text.
        if (rng() % 5 == 0 && out.size() < size) out.push_back(static_cast<std::uint8_t>(rng()));
    }
    return out;
}

const char* kMismatch = "inflate failed or size mismatch";

// The three stream kinds as python3's zlib writes them.
struct PythonStreams {
    Bytes raw, zlib, gzip;
};

// Window bits select the container: -15 is bare deflate, 15 adds the zlib header and checksum, and
// 31 (16 + 15) the gzip ones. The script names its outputs after the kinds, and they are read back
// from the same directory. Callers check for python3 first.
PythonStreams python_streams(const TempDir& dir, const Bytes& data) {
    kelv::test::write_file(dir / "data.bin", to_string(data));
    kelv::test::write_file(dir / "make.py", R"(import sys, zlib
data = open(sys.argv[1] + '/data.bin', 'rb').read()
for name, bits in (('raw', -15), ('zlib', 15), ('gzip', 31)):
    c = zlib.compressobj(9, zlib.DEFLATED, bits)
    open(sys.argv[1] + '/' + name, 'wb').write(c.compress(data) + c.flush())
)");
    EXPECT_EQ(kelv::test::run_command("python3 " + (dir / "make.py").string() + " " + dir.path().string()), 0);
    return {to_bytes(kelv::test::read_file(dir / "raw")), to_bytes(kelv::test::read_file(dir / "zlib")),
            to_bytes(kelv::test::read_file(dir / "gzip"))};
}

} // namespace

TEST(Compress, InflatesStreamsMadeByPython) {
    if (!kelv::test::require_program("python3")) return;
    // Sizes around the first buffer (4 × input) and one that needs several enlargements.
    for (std::size_t size : {std::size_t{1}, std::size_t{1000}, std::size_t{300000}}) {
        TempDir dir;
        const Bytes data = sample(size);
        const PythonStreams s = python_streams(dir, data);
        EXPECT_EQ(torv::inflate_raw(s.raw, size), data) << size;
        EXPECT_EQ(torv::inflate_with(s.zlib, size, 15), data) << size;
        EXPECT_EQ(torv::inflate_gzip(s.gzip, size), data) << size;
    }
    TempDir dir;
    // Four MiB of zeros come close to deflate's limit of roughly 1032 to 1, so the stream is only
    // about 4 KB. Any limit on implausible sizes in the wrapper must still let this ratio through.
    const Bytes zeros(4 << 20, 0);
    const PythonStreams s = python_streams(dir, zeros);
    EXPECT_GT(zeros.size(), 1000 * s.raw.size());
    EXPECT_EQ(torv::inflate_raw(s.raw, zeros.size()), zeros);
}

TEST(Compress, PythonInflatesOurDeflate) {
    if (!kelv::test::require_program("python3")) return;
    TempDir dir;
    const Bytes data = sample(200000, 3);
    kelv::test::write_file(dir / "z", to_string(torv::deflate_zlib(data)));
    // decompress expects a zlib header and verifies the checksum, so a bare deflate stream or a
    // bad trailer would end python with a nonzero status. The assertion stops the test before a
    // missing output file is read.
    ASSERT_EQ(kelv::test::run_command("python3 -c \"import sys, zlib; d = open(sys.argv[1], 'rb').read(); "
                                      "open(sys.argv[2], 'wb').write(zlib.decompress(d))\" " +
                                      (dir / "z").string() + " " + (dir / "out").string()),
              0);
    EXPECT_EQ(kelv::test::read_file(dir / "out"), to_string(data));
}

TEST(Compress, SizeMustMatchExactly) {
    const Bytes data = to_bytes("0123456789");
    const Bytes zlib = torv::deflate_zlib(data);
    // Dropping the 2-byte zlib header and the 4-byte Adler-32 trailer leaves bare deflate data,
    // hence the 6. The span only views zlib, which has to outlive it.
    const std::span<const std::uint8_t> raw(zlib.data() + 2, zlib.size() - 6);
    EXPECT_EQ(torv::inflate_raw(raw, 10), data);
    // One byte too few, one too many and zero are refused alike: the size is an exact expectation,
    // not a capacity.
    EXPECT_EQ(error_of([&] { torv::inflate_raw(raw, 9); }), kMismatch);
    EXPECT_EQ(error_of([&] { torv::inflate_raw(raw, 11); }), kMismatch);
    EXPECT_EQ(error_of([&] { torv::inflate_raw(raw, 0); }), kMismatch);
}

TEST(Compress, GzipIgnoresTrailingBytes) {
    if (!kelv::test::require_program("python3")) return;
    TempDir dir;
    const Bytes data = sample(5000);
    Bytes gzip = python_streams(dir, data).gzip;
    // These 16 bytes follow the gzip trailer, so the reader has to stop at the member's end
    // instead of demanding that the input be used up.
    for (char c : std::string("trailing garbage")) gzip.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(torv::inflate_gzip(gzip, data.size()), data);
}

TEST(Compress, BadStreamsFail) {
    const Bytes data = sample(20000);
    const Bytes zlib = torv::deflate_zlib(data);
    const std::span<const std::uint8_t> raw(zlib.data() + 2, zlib.size() - 6);
    Bytes corrupt(raw.begin(), raw.end());
    // Bare deflate has no checksum, so this damage can be noticed only through invalid codes or a
    // wrong output length. XOR with a nonzero value guarantees that both bytes really change.
    corrupt[corrupt.size() / 2] ^= 0x5A;
    corrupt[corrupt.size() / 3] ^= 0xA5;
    struct Case {
        const char* name;
        std::span<const std::uint8_t> bytes;
        std::size_t size;
        int bits;
    };
    // Empty input is refused even for size 0, because a valid empty stream still holds an end
    // marker. In "zlib as raw", the header byte 0x78 has its low three bits clear, which deflate
    // reads as a non-final stored block, so the following bytes are taken for its length and
    // complement. SIZE_MAX also covers sums such as size + 1, which would wrap to 0.
    const Case cases[] = {
        {"empty", {}, 0, -15},
        {"empty with size", {}, 10, -15},
        {"truncated", raw.first(raw.size() / 2), data.size(), -15},
        {"corrupt", corrupt, data.size(), -15},
        {"raw as gzip", raw, data.size(), 31},
        {"zlib as raw", zlib, data.size(), -15},
        // Absurd sizes fail at once instead of allocating.
        {"huge size", raw, std::size_t{1} << 40, -15},
        {"largest size", raw, SIZE_MAX, -15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of([&] { torv::inflate_with(c.bytes, c.size, c.bits); }), kMismatch) << c.name;
    // An unusable window setting has its own message, so a wrong argument can be told from bad
    // data.
    EXPECT_EQ(error_of([&] { torv::inflate_with(raw, data.size(), 99); }), "inflateInit2 failed");
    // The undamaged stream still inflates, which ties the failures above to the changes made and
    // not to the source stream.
    EXPECT_EQ(torv::inflate_with(zlib, data.size(), 15), data);
}

TEST(Compress, DeflateOfNothingIsAValidStream) {
    const Bytes z = torv::deflate_zlib({});
    // The minimum is 2 header bytes, 2 bytes for an empty fixed block (3 + 7 bits) and 4 checksum
    // bytes.
    ASSERT_GE(z.size(), 8u);
    EXPECT_EQ(z[0], 0x78);
    EXPECT_TRUE(torv::inflate_with(z, 0, 15).empty());
}

namespace {

// zlib's own answer for a stream: exactly `size` bytes, or nothing when the stream is bad,
// short or too long.
std::optional<Bytes> zlib_inflate(std::span<const std::uint8_t> bytes, std::size_t size, int window_bits) {
    z_stream z{};
    if (inflateInit2(&z, window_bits) != Z_OK) return std::nullopt;
    // The spare byte exposes a stream that is too long: with size 9, a 10-byte result fills the
    // buffer and produced is 10, not 9. It also keeps the buffer non-empty for size 0.
    Bytes out(size + 1);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // Input and output are supplied whole, so one Z_FINISH call must reach the end marker. Unused
    // input is not checked, so bytes after the end do not cause refusal.
    const int result = inflate(&z, Z_FINISH);
    const std::size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    if (result != Z_STREAM_END || produced != size) return std::nullopt;
    out.resize(size);
    return out;
}

// A stream with one of its bytes changed, a bit flipped, or its tail cut or extended.
Bytes damaged(const Bytes& stream, std::mt19937& rng) {
    // The stream must not be empty, since its size is used as a modulus. The replacement byte may
    // equal the old one, which does no harm because zlib judges the result. Cutting removes at
    // least one byte and may leave none. The last case aims at the first 40 bytes, where the
    // headers and code tables sit.
    Bytes out = stream;
    switch (rng() % 4) {
    case 0: out[rng() % out.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
    case 1: out[rng() % out.size()] = static_cast<std::uint8_t>(rng()); break;
    case 2: out.resize(rng() % out.size()); break;
    default: out[rng() % std::min<std::size_t>(out.size(), 40)] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
    }
    return out;
}

} // namespace

// Every stream kind, whole and damaged in many ways, with the right size and sizes one off.
// Whatever zlib reads, the wrappers read to the same bytes; whatever the wrappers refuse, zlib
// refuses. libdeflate, which reads whole buffers, is more lenient about a dynamic block's code
// lengths (a repeat running past the last length): a stream zlib refuses for that alone may be
// read, which for zlib and gzip streams happens only when their checksum holds.
TEST(Compress, AgreesWithZlibOnDamagedStreams) {
    std::mt19937 rng(21);
    int refused = 0, read = 0, lenient = 0;
    for (int round = 0; round < 200; ++round) {
        // Sizes run from 1 to 6000, so data.size() - 1 below cannot wrap around.
        const Bytes data = sample(1 + rng() % 6000, static_cast<unsigned>(round));
        for (int window_bits : {-15, 15, 31}) {
            z_stream z{};
            // Levels cycle through 1 to 9, and each third round forces fixed codes, so blocks
            // without a dynamic code table are covered too.
            ASSERT_EQ(deflateInit2(&z, 1 + round % 9, Z_DEFLATED, window_bits, 8, round % 3 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY), Z_OK);
            // deflateBound needs the initialised stream, and its bound is what lets the single
            // Z_FINISH call below complete.
            Bytes stream(deflateBound(&z, data.size()));
            z.next_in = const_cast<Bytef*>(data.data());
            z.avail_in = static_cast<uInt>(data.size());
            z.next_out = stream.data();
            z.avail_out = static_cast<uInt>(stream.size());
            ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
            stream.resize(stream.size() - z.avail_out);
            deflateEnd(&z);
            for (int damage = 0; damage < 40; ++damage) {
                const Bytes bytes = damage == 0 ? stream : damaged(stream, rng);
                for (std::size_t size : {data.size(), data.size() - 1, data.size() + 1}) {
                    const std::optional<Bytes> expected = zlib_inflate(bytes, size, window_bits);
                    std::optional<Bytes> got;
                    try {
                        // When this throws, got stays empty. Only FormatError is caught, so an
                        // exception of another type fails the test.
                        got = torv::inflate_with(bytes, size, window_bits);
                    } catch (const torv::FormatError& e) {
                        EXPECT_STREQ(e.what(), kMismatch);
                    }
                    const std::string where = "round " + std::to_string(round) + " bits " + std::to_string(window_bits) +
                                              " damage " + std::to_string(damage) + " size " + std::to_string(size);
                    if (expected) {
                        ASSERT_TRUE(got.has_value()) << where;
                        EXPECT_EQ(*got, *expected) << where;
                        ++read;
                    } else if (got) {
                        // A zlib or gzip stream accepted here has passed its checksum, so its
                        // bytes must be the original data. Raw streams offer no such evidence and
                        // are only counted.
                        if (window_bits != -15) {
                            EXPECT_EQ(*got, data) << where;
                        }
                        ++lenient;
                    } else {
                        ++refused;
                    }
                }
            }
        }
    }
    EXPECT_GT(refused, 10000);
    // The intact streams at the right size already give 200 × 3 = 600 reads, so passing this needs
    // at least one damaged stream that still inflates.
    EXPECT_GT(read, 600);
    // The allowance grows with the refusals: 60000 of them would permit at most 60 lenient reads.
    EXPECT_LT(lenient, refused / 1000 + 1);
}
