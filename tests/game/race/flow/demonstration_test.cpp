/*
 * Checks that Demonstration::encode and parse are inverses, and that damaged recordings are
 * refused with the right reason. A recording is a 64-byte container header and an enciphered body;
 * the body has a fixed race header with up to eight entries, then a recorder count and the control
 * streams, each preceded by a state block when that count is not zero. The cipher depends on
 * tables taken from a program and on a pattern byte that must be learned before anything can be
 * written. Many tests patch raw offsets, and one compares the cipher with a step-by-step version.
 */
#include "game/race/flow/demonstration.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "game/save/scrambler.h"
#include "tests/support/cipher_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

namespace ee = torv::ee;
using kelv::replay::Demonstration;
using kelv::replay::PadRecord;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSeed = 161;
constexpr std::uint8_t kPattern = 0x3F;

void put32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }
std::uint32_t get32(const Bytes& b, std::size_t at) { return torv::ByteView(b).u32(at); }

// Teaching happens once, inside the static initializer, so the tests share one program that can
// already encode. Tests about the untaught state must make a program of their own.
const kelv::sim::Program& program() {
    static const kelv::sim::Program p = [] {
        auto made = kelv::test::cipher_program(kSeed);
        kelv::test::teach_cipher(made, kSeed, kPattern);
        return made;
    }();
    return p;
}

PadRecord pad(std::int16_t steering, std::int16_t throttle, std::uint8_t button) {
    PadRecord r;
    r.steering = steering;
    r.throttle = throttle;
    r.button_a = button;
    return r;
}

// Fills each member with values that differ by position, so a field written to the wrong place
// changes the comparison. Bytes 0 to 199 of the header belong to members and are left zero; from
// 200 to 2391 it holds bytes without a member, which must survive through the header alone.
Demonstration sample() {
    Demonstration d;
    d.version = 0x00040000;
    d.mode = 1;
    d.kind = "RaceLicense";
    d.header.assign(kelv::replay::kRaceHeader, 0);
    for (std::size_t i = 200; i < 328; ++i) d.header[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < 2064; ++i) d.header[328 + i] = static_cast<std::uint8_t>(i * 13 + 1);
    // Entries start at 2400 and take 552 bytes each, but their members cover only the first 422.
    // Offset 500 of the second entry is therefore carried by the header.
    d.header[2400 + 552 + 500] = 0x5A; // the kept part of the second entry
    // Eight entry places end at 2400 + 8 * 552 = 6816, where the tail word stands.
    d.header[6816] = 0x44;             // the tail word
    for (std::size_t i = 0; i < d.race.size(); ++i) d.race[i] = static_cast<std::uint8_t>(i + 3);
    d.event_key = 0x0000001700000042ull;
    d.course_key = 0x00000019000000A1ull;
    d.run_ms = 123456;
    d.best_lap_ms = -1;
    for (int i = 0; i < 3; ++i) {
        kelv::replay::DemoEntry e;
        // Only 376 bytes of the equipment are stored in a recording; the rest keep their defaults.
        for (std::size_t k = 0; k < 376; ++k) e.equipment.bytes[k] = static_cast<std::uint8_t>(k + i);
        e.block[20] = 1;
        e.block[0] = static_cast<std::uint8_t>(i + 9);
        e.lead_word = i == 0 ? 256 : 0;
        e.grid = -i;
        e.computer = i == 0 ? 0 : 1;
        e.tail_byte = static_cast<std::uint8_t>(40 + i);
        e.aids = {1, 0, static_cast<std::uint8_t>(i)};
        e.kind_byte = i == 0 ? 0 : 2;
        d.entries.push_back(e);
    }
    for (int r = 0; r < 2; ++r) {
        kelv::replay::ControlStream s;
        s.recorder_state.resize(kelv::replay::kRecorderState);
        for (std::size_t k = 0; k < s.recorder_state.size(); ++k)
            s.recorder_state[k] = static_cast<std::uint8_t>(k * (r + 3));
        for (int k = 0; k < 50; ++k) s.pads.push_back(pad(static_cast<std::int16_t>(k * 30 - 700), k < 20 ? 4096 : 0, k % 3 == 0));
        s.final = pad(-5, 100, 7);
        // 50 pads and the closing record.
        s.count = 51;
        d.recorders.push_back(s);
    }
    return d;
}

// The entries' default bytes past 376 stay the Equipment's own.
void expect_same(const Demonstration& a, const Demonstration& b) {
    // Compares the members that have a place of their own; the raw header, the tail word and the
    // key are left to the caller. The ASSERT lines leave only this helper when they fail, so a
    // calling test carries on after it.
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.race, b.race);
    EXPECT_EQ(a.event_key, b.event_key);
    EXPECT_EQ(a.course_key, b.course_key);
    EXPECT_EQ(a.run_ms, b.run_ms);
    EXPECT_EQ(a.best_lap_ms, b.best_lap_ms);
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const auto& x = a.entries[i];
        const auto& y = b.entries[i];
        EXPECT_EQ(x.equipment.bytes, y.equipment.bytes) << i;
        EXPECT_EQ(x.block, y.block) << i;
        EXPECT_EQ(x.lead_word, y.lead_word) << i;
        EXPECT_EQ(x.grid, y.grid) << i;
        EXPECT_EQ(x.computer, y.computer) << i;
        EXPECT_EQ(x.tail_byte, y.tail_byte) << i;
        EXPECT_EQ(x.aids, y.aids) << i;
        EXPECT_EQ(x.kind_byte, y.kind_byte) << i;
    }
    ASSERT_EQ(a.recorders.size(), b.recorders.size());
    for (std::size_t r = 0; r < a.recorders.size(); ++r) {
        EXPECT_EQ(a.recorders[r].count, b.recorders[r].count);
        EXPECT_EQ(a.recorders[r].recorder_state, b.recorders[r].recorder_state);
        EXPECT_EQ(a.recorders[r].pads, b.recorders[r].pads);
        EXPECT_EQ(a.recorders[r].final, b.recorders[r].final);
    }
}

TEST(Demonstration, EncodeThenParseKeepsEveryMember) {
    const Demonstration d = sample();
    const Bytes file = d.encode(program());
    ASSERT_FALSE(file.empty());
    std::string why;
    const auto back = Demonstration::parse(file, program(), &why);
    ASSERT_TRUE(back) << why;
    expect_same(*back, d);
    // Bytes the members do not cover come back from the header as written.
    Bytes expected_header = d.header;
    // Below 200 the members are written over the header, and the word at 2392 is the entry count,
    // so only the bytes between them must match the input exactly.
    EXPECT_EQ(Bytes(back->header.begin() + 200, back->header.begin() + 2392),
              Bytes(expected_header.begin() + 200, expected_header.begin() + 2392));
    EXPECT_EQ(back->header[2400 + 552 + 500], 0x5A);
    EXPECT_EQ(back->tail_word, 0x44u);
    // The key is worked out while encoding and stored at offset 12; the sample itself never sets
    // it.
    EXPECT_EQ(back->key, get32(file, 12));
    // The default Equipment's bytes past the file's 376 stay.
    EXPECT_EQ(back->entries[0].equipment.bytes[380], kelv::sim::Equipment().bytes[380]);
    // The container header.
    EXPECT_EQ(get32(file, 0), 64u);
    // The second word is the body's size alone, without the 64 header bytes.
    EXPECT_EQ(get32(file, 4), file.size() - 64);
    EXPECT_EQ(file[8] | file[9] << 8, 0);
    EXPECT_EQ(file[10] | file[11] << 8, 4);
    EXPECT_EQ(std::string(file.begin() + 16, file.begin() + 20), "Base");
    EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 64), Bytes(44, 0));
    // Encoding the parsed recording gives the same file.
    EXPECT_EQ(back->encode(program()), file);
}

TEST(Demonstration, VersionZeroStatelessRecordersAndLongKinds) {
    Demonstration d = sample();
    // A version of 0 is written as 0x00040000. The kind has 64 bytes, one of them for the closing
    // zero, so 70 letters become 63.
    d.version = 0;
    d.kind = std::string(70, 'k');
    for (auto& r : d.recorders) r.recorder_state.clear();
    // Without state blocks the recorder count is written as 0, which leaves room for a single
    // stream. The second stream is shortened so that the check below can tell which of the two was
    // kept.
    d.recorders[1].pads.resize(3);
    const Bytes file = d.encode(program());
    const auto body = kelv::replay::decipher_body(std::span(file).subspan(64), get32(file, 12), program());
    ASSERT_TRUE(body);
    // The body begins with its own total size, in addition to the size in the container header.
    EXPECT_EQ(get32(*body, 0), body->size());
    EXPECT_EQ(get32(*body, 8), 0x00040000u);
    EXPECT_EQ(get32(*body, 6820), 0u);
    const auto back = Demonstration::parse(file, program());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version, 0x00040000u);
    EXPECT_EQ(back->kind, std::string(63, 'k'));
    ASSERT_EQ(back->recorders.size(), 1u);
    EXPECT_TRUE(back->recorders[0].recorder_state.empty());
    EXPECT_EQ(back->recorders[0].pads, d.recorders[0].pads);
    EXPECT_EQ(back->recorders[0].final, d.recorders[0].final);
}

TEST(Demonstration, MoreThanEightEntriesWriteTheFirstEight) {
    Demonstration d = sample();
    while (d.entries.size() < 10) {
        d.entries.push_back(d.entries.back());
        // Each added entry is marked with its position counted from 1, so the last one kept, at
        // index 7, must carry 8.
        d.entries.back().tail_byte = static_cast<std::uint8_t>(d.entries.size());
    }
    const auto back = Demonstration::parse(d.encode(program()), program());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->entries.size(), 8u);
    EXPECT_EQ(back->entries[7].tail_byte, 8);
}

// The cipher step written plainly, one console operation a line.
Bytes plain_decipher(const Bytes& cipher, std::uint32_t key, const kelv::replay::CipherTables& t, std::uint8_t pattern) {
    const std::uint32_t top = std::uint32_t{pattern} << 24;
    // Only the low 24 bits of the key enter the starting state; the pattern byte takes the place
    // of the top eight.
    std::uint32_t s = top | (key & 0xFFFFFF);
    Bytes plain;
    for (const std::uint8_t c : cipher) {
        // The byte that hides the text is the xor of the state's three low bytes.
        const std::uint32_t x = s ^ (s >> 8) ^ (s >> 16);
        plain.push_back(static_cast<std::uint8_t>(c ^ (x & 0xFF)));
        // The divisor takes the three low state bytes through the table and puts them back in
        // reverse order, with the pattern on top again.
        const std::uint32_t divisor = top | std::uint32_t{t.bytes[s & 0xFF]} << 16 |
                                      std::uint32_t{t.bytes[(s >> 8) & 0xFF]} << 8 | t.bytes[(s >> 16) & 0xFF];
        // The next state depends on the cipher byte, not on the plain one, so a reader can follow
        // the states without knowing the text. The arithmetic must be the console's own, because
        // the exact bits of the quotient become the new state.
        const ee::F product = ee::mul(ee::F(t.words[c]), ee::F(s));
        const ee::F quotient = ee::div(product, ee::F(divisor));
        s = quotient.bits;
    }
    return plain;
}

TEST(Demonstration, APlainCipherStepDeciphersWhatTheWriterEnciphers) {
    const auto tables = kelv::test::cipher_tables_of(kSeed);
    Bytes plain(5000);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>((i * i) >> 3);
    // The pattern becomes the top byte of a float, so 0xBE sets the sign bit and tries negative
    // values beside the two positive patterns.
    for (const std::uint8_t pattern : {std::uint8_t{0x3F}, std::uint8_t{0x40}, std::uint8_t{0xBE}}) {
        std::uint32_t key = 0;
        const Bytes cipher = kelv::replay::encipher_body(plain, key, tables, pattern);
        // The key joins the first plain byte with the low 24 bits of the CRC of the whole text. It
        // both starts the cipher and checks the result, which is why one changed key bit is
        // refused below.
        EXPECT_EQ(key, std::uint32_t{plain[0]} << 24 | (kelv::save::crc32(plain) & 0xFFFFFF));
        EXPECT_EQ(plain_decipher(cipher, key, tables, pattern), plain) << int(pattern);
        EXPECT_NE(cipher, plain);
        const auto back = kelv::replay::decipher_body(cipher, key, tables, pattern);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, plain);
        EXPECT_FALSE(kelv::replay::decipher_body(cipher, key ^ 0x100, tables, pattern));
    }
    std::uint32_t key = 7;
    // An empty body sets the key to 0 whatever it held before, and reading an empty body succeeds
    // with any key.
    EXPECT_TRUE(kelv::replay::encipher_body({}, key, tables, 0x3F).empty());
    EXPECT_EQ(key, 0u);
    EXPECT_TRUE(kelv::replay::decipher_body({}, 1234, tables, 0x3F));
}

TEST(Demonstration, ThePatternIsLearnedFromTheFirstRecordingParsed) {
    // Tables no other test (or earlier repeat) has taught.
    static std::atomic<std::uint32_t> run{9000};
    // Learned patterns outlive a single test, so each run takes a new seed; with a fixed one, a
    // repeated run would find its tables already taught.
    const std::uint32_t seed = run++;
    const auto p = kelv::test::cipher_program(seed);
    const auto tables = kelv::replay::cipher_tables(p);
    ASSERT_TRUE(tables);
    EXPECT_EQ(*tables, kelv::test::cipher_tables_of(seed));
    EXPECT_FALSE(kelv::replay::cipher_pattern(*tables));
    // Until the pattern is known nothing can be written: the result is empty, and encipher_body
    // also resets the key.
    EXPECT_TRUE(sample().encode(p).empty());
    std::uint32_t key = 5;
    EXPECT_TRUE(kelv::replay::encipher_body(kelv::test::plain_race_body(), key, p).empty());
    EXPECT_EQ(key, 0u);
    // A body that fails its check teaches nothing.
    Bytes bad = kelv::test::demonstration_container(kelv::test::plain_race_body(), *tables, 0x41);
    // The change lies inside the body, past the 64-byte header, so the file passes the header
    // checks and fails at the key.
    bad[100] ^= 1;
    EXPECT_FALSE(Demonstration::parse(bad, p));
    EXPECT_FALSE(kelv::replay::cipher_pattern(*tables));

    const Bytes file = kelv::test::demonstration_container(kelv::test::plain_race_body(), *tables, 0x41);
    ASSERT_TRUE(Demonstration::parse(file, p));
    EXPECT_EQ(kelv::replay::cipher_pattern(*tables), std::optional<std::uint8_t>(0x41));
    const Bytes made = sample().encode(p);
    ASSERT_FALSE(made.empty());
    // The program is built anew from the same seed. The pattern is therefore kept by the tables'
    // contents and not inside one Program object.
    const auto back = Demonstration::parse(made, kelv::test::cipher_program(seed));
    ASSERT_TRUE(back);
    expect_same(*back, sample());
}

TEST(Demonstration, WithoutAMappedProgramNothingIsWrittenOrRead) {
    const kelv::sim::Program none;
    EXPECT_TRUE(sample().encode(none).empty());
    EXPECT_FALSE(kelv::replay::cipher_tables(none));
}

// A race body laid out by python3 (struct), enciphered here, reads as its values.
TEST(Demonstration, ABodyLaidOutByPythonReadsAsItsValues) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // A wrong offset shared by encode and parse would still survive a round trip. Here the offsets
    // are written out a second time, independent of both, so parse has to agree with them.
    const std::string script =
        "import struct,sys\n"
        "b=bytearray(6820)\n"
        "b[4:8]=b'VX4M'\n"
        "struct.pack_into('<II',b,8,0x00040000,3)\n"
        "b[16:16+9]=b'RaceTrain'\n"
        "b[80:176]=bytes(range(10,106))\n"
        "struct.pack_into('<QQii',b,176,(23<<32)|66,(25<<32)|161,98765,45678)\n"
        "struct.pack_into('<I',b,2392,2)\n"
        "for i in range(2):\n"
        "  e=2400+552*i\n"
        "  b[e:e+376]=bytes([(k*3+i)&255 for k in range(376)])\n"
        "  b[e+376:e+408]=bytes([i+1]*32)\n"
        "  struct.pack_into('<Ii',b,e+408,256 if i==0 else 0,-7+i)\n"
        "  b[e+416:e+422]=bytes([i,50+i,1,1,0,2*i])\n"
        "struct.pack_into('<I',b,6816,0xDEADBEEF)\n"
        // recorder count 0; a stream of one record: no flags (bit 0), copies 0 (bit 0)
        "b+=struct.pack('<I',0)\n"
        "b+=struct.pack('<II',1,9)+bytes([0])+bytes(3)\n"
        "struct.pack_into('<I',b,0,len(b))\n"
        "open(sys.argv[1],'wb').write(b)\n";
    kelv::test::write_file(dir / "body.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "body.py").string() + " " + (dir / "body").string()), 0);
    const Bytes body = kelv::test::read_bytes(dir / "body");
    const Bytes file = kelv::test::demonstration_container(body, kelv::test::cipher_tables_of(kSeed), kPattern);
    std::string why;
    const auto d = Demonstration::parse(file, program(), &why);
    ASSERT_TRUE(d) << why;
    EXPECT_EQ(d->version, 0x00040000u);
    EXPECT_EQ(d->mode, 3u);
    EXPECT_EQ(d->kind, "RaceTrain");
    for (std::size_t i = 0; i < 96; ++i) EXPECT_EQ(d->race[i], 10 + i);
    EXPECT_EQ(d->event_key, (23ull << 32) | 66);
    EXPECT_EQ(d->course_key, (25ull << 32) | 161);
    EXPECT_EQ(d->run_ms, 98765);
    EXPECT_EQ(d->best_lap_ms, 45678);
    ASSERT_EQ(d->entries.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const auto& e = d->entries[i];
        EXPECT_EQ(e.equipment.bytes[375], (375 * 3 + i) & 255);
        EXPECT_EQ(e.block[31], i + 1);
        EXPECT_EQ(e.lead_word, i == 0 ? 256u : 0u);
        EXPECT_EQ(e.grid, -7 + i);
        EXPECT_EQ(e.computer, i);
        EXPECT_EQ(e.tail_byte, 50 + i);
        EXPECT_EQ(e.aids, (std::array<std::uint8_t, 3>{1, 1, 0}));
        EXPECT_EQ(e.kind_byte, 2 * i);
    }
    EXPECT_EQ(d->tail_word, 0xDEADBEEFu);
    // A recorder count of 0 still means one stream, read without a state block. Its count of 1
    // covers only the closing record, so there are no pads.
    ASSERT_EQ(d->recorders.size(), 1u);
    EXPECT_EQ(d->recorders[0].count, 1u);
    EXPECT_TRUE(d->recorders[0].pads.empty());
    EXPECT_EQ(d->recorders[0].final, PadRecord{});
}

struct Refusal {
    const char* name;
    Bytes file;
    std::string why;
};

// Computes a valid key for whatever body it is given. An altered body therefore passes the cipher
// check, and the refusal comes from the layout check that the case is meant for. Cases that change
// container bytes directly skip this and fail earlier.
Bytes container(const Bytes& body) {
    return kelv::test::demonstration_container(body, kelv::test::cipher_tables_of(kSeed), kPattern);
}

std::vector<Refusal> refusals() {
    std::vector<Refusal> r;
    const Bytes good = container(kelv::test::plain_race_body());
    r.push_back({"sixty_three_bytes", Bytes(good.begin(), good.begin() + 63), "too small"});
    Bytes h = good;
    put32(h, 0, 15);
    r.push_back({"header_size_15", h, "bad Serialize header"});
    h = good;
    put32(h, 0, static_cast<std::uint32_t>(good.size() + 1));
    r.push_back({"header_past_the_file", h, "bad Serialize header"});
    h = good;
    put32(h, 0, 0xFFFFFFFFu);
    r.push_back({"header_size_near_2_32", h, "bad Serialize header"});
    h = good;
    // In 32 bits, 64 + 0xFFFFFFF0 wraps round to 48, which would look as if it fitted. The bounds
    // check has to hold without such a sum.
    put32(h, 4, 0xFFFFFFF0u);
    r.push_back({"body_size_near_2_32", h, "bad Serialize header"});
    h = good;
    h[10] = 3;
    r.push_back({"layout_3", h, "not the Serialize layout of version 4"});
    h = good;
    h[200] ^= 0x10;
    r.push_back({"a_changed_body_byte", h, "the body does not decipher to its key"});
    Bytes body = kelv::test::plain_race_body();
    // One byte less than the 6820 of the race header and the 4 of the recorder count.
    body.resize(6823);
    r.push_back({"a_short_body", container(body), "not a race header (VX4M)"});
    body = kelv::test::plain_race_body();
    body[4] = 'W';
    r.push_back({"no_magic", container(body), "not a race header (VX4M)"});
    body = kelv::test::plain_race_body();
    // The header has room for eight entries; a ninth would start at 6816, on the tail word.
    put32(body, 2392, 9);
    r.push_back({"nine_entries", container(body), "bad entry count"});
    body = kelv::test::plain_race_body();
    put32(body, 2392, 0xFFFFFFFFu);
    r.push_back({"entries_near_2_32", container(body), "bad entry count"});
    body = kelv::test::plain_race_body();
    // A count of 1 promises a state block of 5364 bytes after the count, and this body is too
    // short for it.
    put32(body, 6820, 1);
    r.push_back({"a_recorder_state_past_the_end", container(body), "a recorder past the body's end"});
    body = kelv::test::plain_race_body();
    // There are bytes for one state and one empty stream, so the first recorder is complete and
    // the second is missing. The claimed number must not be relied on for memory or for the length
    // of the loop.
    put32(body, 6820, 0xFFFFFFFFu);
    body.resize(6824 + 5364, 0);
    {
        const auto s = kelv::replay::encode_stream({}, std::nullopt);
        body.insert(body.end(), s.begin(), s.end());
    }
    r.push_back({"many_recorders_claimed", container(body), "a recorder past the body's end"});
    body = kelv::test::plain_race_body();
    // A stream's count lies at 6824 and its size at 6828. The size includes the stream's own eight
    // header bytes, so 4 is too small.
    put32(body, 6828, 4);
    r.push_back({"stream_size_4", container(body), "bad control stream"});
    body = kelv::test::plain_race_body();
    put32(body, 6828, 0xFFFFFFF8u);
    r.push_back({"stream_size_near_2_32", container(body), "bad control stream"});
    body = kelv::test::plain_race_body();
    put32(body, 6824, 0x100001);
    r.push_back({"too_many_records", container(body), "bad control stream"});
    body = kelv::test::plain_race_body();
    put32(body, 6820, 1);
    // The body ends exactly where the state does, leaving no bytes for a stream header.
    body.resize(6824 + 5364, 0);
    r.push_back({"a_state_without_its_stream", container(body), "bad control stream"});
    return r;
}

class DemonstrationRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(DemonstrationRefusal, GivesItsReason) {
    std::string why;
    EXPECT_FALSE(Demonstration::parse(GetParam().file, program(), &why));
    EXPECT_EQ(why, GetParam().why);
    EXPECT_FALSE(Demonstration::parse(GetParam().file, program()));
}

// The names become part of the test names, so they may hold only letters, digits and underscores
// and must differ from each other.
INSTANTIATE_TEST_SUITE_P(Cases, DemonstrationRefusal, testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Demonstration, AnUnmappedProgramIsRefusedAfterTheHeader) {
    std::string why;
    // The container itself is in order, so the header checks pass and the refusal comes from the
    // absent tables.
    EXPECT_FALSE(Demonstration::parse(container(kelv::test::plain_race_body()), kelv::sim::Program{}, &why));
    EXPECT_EQ(why, "the cipher's tables need the mapped program");
}

TEST(Demonstration, ARecordingCutAnywhereIsRefused) {
    const Bytes file = sample().encode(program());
    const std::set<std::string> reasons = {"too small", "bad Serialize header", "the body does not decipher to its key"};
    // Every 97th length is tried, from an empty file on. Below 64 bytes the file is too small, and
    // beyond that the stored body size no longer fits.
    for (std::size_t n = 0; n < file.size(); n += 97) {
        std::string why;
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(Demonstration::parse(cut, program(), &why)) << n;
        EXPECT_TRUE(reasons.contains(why)) << n << ": " << why;
        // With the body size cut to match, the check word refuses it.
        if (n > 64) {
            Bytes fitted = cut;
            // The header now agrees with the shortened file, so only the key can still show that
            // bytes are missing.
            put32(fitted, 4, static_cast<std::uint32_t>(n - 64));
            EXPECT_FALSE(Demonstration::parse(fitted, program(), &why)) << n;
            EXPECT_EQ(why, "the body does not decipher to its key") << n;
        }
    }
}

TEST(Demonstration, RecorderStateView) {
    kelv::replay::ControlStream s;
    s.recorder_state.assign(5363, 0);
    EXPECT_FALSE(kelv::replay::recorder_state(s));
    // 5364 is the smallest size accepted: 84 leading bytes, 4256 for car and 1024 for extra. The
    // marks set below sit on the first and last byte of both ranges, so a range shifted by one
    // would read a zero.
    s.recorder_state.assign(5364, 0);
    s.recorder_state[2] = 0xA1;
    s.recorder_state[3] = 0xB2;
    put32(s.recorder_state, 4, 0x01020304);
    put32(s.recorder_state, 12, 0xF0E0D0C0);
    s.recorder_state[84] = 0x11;
    s.recorder_state[4339] = 0x22;
    s.recorder_state[4340] = 0x33;
    s.recorder_state[5363] = 0x44;
    const auto v = kelv::replay::recorder_state(s);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->first_mark, 0xA1);
    EXPECT_EQ(v->second_mark, 0xB2);
    EXPECT_EQ(v->first_word, 0x01020304u);
    EXPECT_EQ(v->second_word, 0xF0E0D0C0u);
    ASSERT_EQ(v->car.size(), 4256u);
    EXPECT_EQ(v->car.front(), 0x11);
    EXPECT_EQ(v->car.back(), 0x22);
    ASSERT_EQ(v->extra.size(), 1024u);
    EXPECT_EQ(v->extra.front(), 0x33);
    EXPECT_EQ(v->extra.back(), 0x44);
}

TEST(Demonstration, LicenceRecordingsLieUnderReplayLicense) {
    EXPECT_EQ(kelv::replay::demonstration_path("l01.rpl"), "replay/license/l01.rpl");
}

} // namespace
