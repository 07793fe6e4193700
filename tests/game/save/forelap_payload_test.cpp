/*
 * Pins the byte layout of the 124,832-byte payload from two sides: a Python script checks what
 * write_forelap makes, and a payload packed in Python is given to read_forelap. GameState carries
 * the data between the two calls: a successful read fills the name and licence block and keeps the
 * whole payload, which the next write takes as its base. The remaining tests edit finished
 * payloads by hand to probe name lengths, licence block sizes and damaged headers. An edit at or
 * past byte 16 needs the CRC at byte 8 computed again before the payload can be read.
 */
#include "game/save/forelap_payload.h"

#include "engine/base/bytes.h"
#include "game/save/scrambler.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using kelv::menu::GameState;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t u32_at(const Bytes& b, std::size_t at) { return torv::ByteView(b).u32(at); }

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on each run and
// platform. The low byte of each draw is kept. The default size is a whole licence block; a caller
// passes a smaller n to get a block that must be ignored.
Bytes licences(std::uint32_t seed, std::size_t n = kelv::save::kForelapLicencesSize) {
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(g());
    return b;
}

// A reader written from the layout with struct and zlib: the header, the blank ranking
// entries of both table groups, the settings and texts, then the name it prints.
const char* const kPythonCheck =
    "import struct,sys,zlib\n"
    "b=open(sys.argv[1],'rb').read()\n"
    "assert len(b)==124832\n"
    "assert b[0:4]==bytes.fromhex('D0BA60FF') and b[4:8]==bytes.fromhex('7018FEFF')\n"
    "assert struct.unpack_from('<I',b,8)[0]==zlib.crc32(b[16:124832])\n"
    "assert b[12:20]==bytes(8)\n"
    "for i in range(48):\n"
    "  for k in range(10):\n"
    "    e=64+736*i+16+72*k\n"
    "    assert b[e:e+4]==bytes.fromhex('FF297515') and b[e+20:e+28]==b'--------',(i,k)\n"
    "for i in range(64):\n"
    "  for k in range(10):\n"
    "    e=35376+1360*i+16+136*k\n"
    "    assert b[e:e+4]==bytes.fromhex('FF297515') and b[e+88:e+96]==b'--------',(i,k)\n"
    "assert struct.unpack_from('<I',b,122400)[0]==1720\n"
    "assert struct.unpack_from('<I',b,122440)[0]==0x3F666666\n"
    "assert struct.unpack_from('<I',b,122516)[0]==1200 and struct.unpack_from('<I',b,122576)[0]==3171\n"
    "assert all(b[122592+16*k+1]==1 for k in range(64))\n"
    "assert b[124128:124208]==b[124212:124292] and b[124128:124132]==bytes.fromhex('01FFFF00')\n"
    "assert b[124304:124336]==b'machine01'.ljust(32,b'\\0')\n"
    "assert b[124528:124560]==b'default setting'.ljust(32,b'\\0')\n"
    "assert b[124732:124764]==b'192.168.0.200'.ljust(32,b'\\0')\n"
    "print(b[32:48].split(b'\\0')[0].decode())\n";

// A payload made in python3: header, name, licence bytes from a file, settings bytes.
const char* const kPythonBuild =
    "import struct,sys,zlib\n"
    "b=bytearray(124832)\n"
    "b[32:32+len(sys.argv[2])]=sys.argv[2].encode()\n"
    "b[48:48+35328]=open(sys.argv[3],'rb').read()\n"
    "b[122400:122404]=struct.pack('<I',4321)\n"
    "struct.pack_into('<Ii',b,0,0xFF60BAD0,-124816)\n"
    "struct.pack_into('<I',b,8,zlib.crc32(bytes(b[16:])))\n"
    "open(sys.argv[1],'wb').write(bytes(b))\n";

TEST(ForelapPayload, TheNewPayloadWithTheNameReadsInPython) {
    if (!kelv::test::require_program("python3")) return;
    GameState state;
    state.username = "Nadia";
    const Bytes payload = kelv::save::write_forelap(state);
    ASSERT_EQ(payload.size(), kelv::save::kForelapPayloadSize);
    EXPECT_TRUE(kelv::save::valid_forelap(payload));
    // The new payload with only the name and the CRC changed.
    Bytes fresh = kelv::save::new_forelap_payload();
    EXPECT_TRUE(kelv::save::valid_forelap(fresh));
    std::memcpy(fresh.data() + 32, "Nadia", 5);
    // The comparison starts at 12 because the CRC word at 8 to 11 covers the name and was not
    // recomputed in fresh. The copy above puts in five letters and no terminator, so the rest of
    // the name field must also match what the new payload holds there.
    EXPECT_TRUE(std::equal(fresh.begin() + 12, fresh.end(), payload.begin() + 12));
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "payload", std::string(payload.begin(), payload.end()));
    kelv::test::write_file(dir / "check.py", kPythonCheck);
    const auto out = kelv::test::command_output("python3 " + (dir / "check.py").string() + " " + (dir / "payload").string());
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, "Nadia\n");
}

TEST(ForelapPayload, APayloadMadeInPythonReadsBack) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const Bytes tables = licences(3);
    kelv::test::write_file(dir / "licences", std::string(tables.begin(), tables.end()));
    kelv::test::write_file(dir / "build.py", kPythonBuild);
    // The script takes the output path, the name and the licence file in that order, and it reads
    // the licence file, so that file has to be on disk before this call.
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "build.py").string() + " " + (dir / "payload").string() +
                                      " Racer_From_Py " + (dir / "licences").string()),
              0);
    const Bytes made = kelv::test::read_bytes(dir / "payload");
    GameState state;
    ASSERT_TRUE(kelv::save::read_forelap(made, state));
    EXPECT_EQ(state.username, "Racer_From_Py");
    EXPECT_EQ(state.forelap_licences, tables);
    EXPECT_EQ(state.payload, made);
    // Written again, the kept bytes stay and the name and tables go back in place.
    state.username = "Other";
    const Bytes again = kelv::save::write_forelap(state);
    // A new payload holds 1720 in this word, as the Python check above asserts. Finding 4321 here
    // shows that the write started from the payload kept by the read and not from a new one.
    EXPECT_EQ(u32_at(again, 122400), 4321u);
    // This string runs up to the first zero byte, so it also proves that the old name was cleared.
    // Were just five letters copied over Racer_From_Py, it would read Other_From_Py.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.data() + 32)), "Other");
    EXPECT_TRUE(std::equal(tables.begin(), tables.end(), again.begin() + 48));
    EXPECT_TRUE(kelv::save::valid_forelap(again));
}

TEST(ForelapPayload, NamesAreCutToFifteenAndReadToSixteen) {
    GameState state;
    state.username = "ABCDEFGHIJKLMNOPQRST";
    const Bytes payload = kelv::save::write_forelap(state);
    // The name field is the 16 bytes from 32 to 47. The writer keeps 15 of the 20 letters and ends
    // them with a zero; the explicit length of 16 brings that zero into the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data() + 32), 16), std::string("ABCDEFGHIJKLMNO") + '\0');
    Bytes full = payload;
    std::memcpy(full.data() + 32, "0123456789ABCDEF", 16);
    // The CRC runs from byte 16 to the end and so covers the name. Without this new value the read
    // below would be refused. A full field with no terminator reads as all 16 characters, one more
    // than the writer stores.
    const std::uint32_t crc = kelv::save::crc32(std::span(full).subspan(16));
    std::memcpy(full.data() + 8, &crc, 4);
    GameState read;
    ASSERT_TRUE(kelv::save::read_forelap(full, read));
    EXPECT_EQ(read.username, "0123456789ABCDEF");
    // A shorter stored name loses the rest of an earlier, longer one when written.
    read.username = "Li";
    const Bytes written = kelv::save::write_forelap(read);
    EXPECT_TRUE(std::all_of(written.begin() + 34, written.begin() + 48, [](std::uint8_t b) { return b == 0; }));
}

TEST(ForelapPayload, OnlyAWholeLicenceBlockIsWritten) {
    GameState state;
    state.forelap_licences = licences(9, kelv::save::kForelapLicencesSize - 1);
    const Bytes fresh = kelv::save::new_forelap_payload();
    const Bytes short_one = kelv::save::write_forelap(state);
    // A block one byte short is not written in part: all 35,328 bytes stay as in a new payload.
    // The range ends at 48 + 35328 = 35376, where the next table group starts.
    EXPECT_TRUE(std::equal(fresh.begin() + 48, fresh.begin() + 48 + 35328, short_one.begin() + 48));
    state.forelap_licences = licences(9);
    const Bytes whole = kelv::save::write_forelap(state);
    EXPECT_TRUE(std::equal(state.forelap_licences.begin(), state.forelap_licences.end(), whole.begin() + 48));
    EXPECT_TRUE(std::equal(fresh.begin() + 35376, fresh.end(), whole.begin() + 35376));
}

TEST(ForelapPayload, ReadingLeavesEveryOtherFieldAlone) {
    GameState written;
    written.username = "Sam";
    written.forelap_licences = licences(4);
    const Bytes payload = kelv::save::write_forelap(written);

    // The state is filled with values that this payload does not carry, so a read that reset or
    // replaced the whole state would show up against the copy in before.
    GameState state;
    state.money = 123456;
    state.options["sound_volume"] = std::int32_t{7};
    state.garage.resize(3);
    state.garage[1].label = "car_b";
    state.day = 2460000;
    state.license_words[5] = 0x55;
    state.forelap_block = {1, 2, 3};
    GameState before = state;
    ASSERT_TRUE(kelv::save::read_forelap(payload, state));
    EXPECT_EQ(state.username, "Sam");
    EXPECT_EQ(state.forelap_licences, written.forelap_licences);
    EXPECT_EQ(state.money, before.money);
    EXPECT_EQ(state.options, before.options);
    EXPECT_EQ(state.garage, before.garage);
    EXPECT_EQ(state.day, before.day);
    EXPECT_EQ(state.license_words, before.license_words);
    EXPECT_EQ(state.forelap_block, before.forelap_block);
    EXPECT_EQ(state.course_units, before.course_units);
    EXPECT_EQ(state.calendar.size(), before.calendar.size());
    // Longer input keeps its first 124,832 bytes.
    Bytes longer = payload;
    longer.resize(payload.size() + 100, 0xAB);
    GameState other;
    ASSERT_TRUE(kelv::save::read_forelap(longer, other));
    EXPECT_EQ(other.payload, payload);
}

TEST(ForelapPayload, BadPayloadsAreRefusedAndNeverWrittenBack) {
    GameState good;
    good.username = "Kept";
    const Bytes payload = kelv::save::write_forelap(good);
    // Each copy breaks one condition: the magic at 0, the length word at 4, the stored CRC at 8, a
    // body byte under the CRC, and the size, one byte short.
    Bytes magic = payload;
    magic[0] ^= 1;
    Bytes length = payload;
    length[4] ^= 1;
    Bytes crc = payload;
    crc[8] ^= 1;
    Bytes body = payload;
    body[100000] ^= 1;
    const Bytes cut(payload.begin(), payload.end() - 1);
    for (const Bytes* bad : std::vector<const Bytes*>{&magic, &length, &crc, &body, &cut}) {
        EXPECT_FALSE(kelv::save::valid_forelap(*bad));
        GameState state;
        state.username = "Before";
        state.payload = {9, 9};
        EXPECT_FALSE(kelv::save::read_forelap(*bad, state));
        EXPECT_EQ(state.username, "Before");
        EXPECT_EQ(state.payload, (Bytes{9, 9}));
        EXPECT_TRUE(state.forelap_licences.empty());
        // Stored, it is not the base of the next write.
        state.payload = *bad;
        state.username = "Kept";
        if (bad->size() == payload.size()) {
            // payload was written from a state with just this name, so equality means the write
            // began from a new payload. Had the copy with the changed body been used as the base,
            // byte 100000 would still differ.
            EXPECT_EQ(kelv::save::write_forelap(state), payload);
        }
    }
    // A valid payload of the full edition's length is not this one's base either.
    GameState state;
    state.username = "Kept";
    state.payload = payload;
    // The first 124,832 bytes are still a valid payload. The write must nevertheless give the
    // plain length again, without the 64 added bytes.
    state.payload.resize(payload.size() + 64, 0);
    EXPECT_EQ(kelv::save::write_forelap(state), payload);
}

} // namespace
