// The online car record's wire codec on records written byte by byte: what is read, what is
// refused, what is ignored; round trips of valid cars; and an outside reader (python3's
// struct) that reads the encoder's bytes field for field from the layout alone.
#include "engine/third_game_cars/online_car.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torv::game::decode_online_car;
using torv::game::decode_online_car_extra;
using torv::game::encode_online_car;
using torv::game::encode_online_car_extra;
using torv::game::kDefaultCarSettings;
using torv::game::OnlineCar;
using torv::game::OnlineCarExtra;
using torv::game::OnlineCarKind;
using Bytes = std::vector<std::uint8_t>;

// The accepted form is 64 lower-case hex digits. The second hash differs from this one, so a
// livery hash mixed up with a mod hash shows in the checks.
const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kHash2 = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
// Differs from the first hash in its last character alone, so a refusal can come only from the
// letter case.
const std::string kUpperHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeF";

// A record written field by field, little-endian.
struct Rec {
    // Each writer returns the record itself so that calls can be chained. The chains change the
    // record they start from, which is why the cases write Rec(db) to work on a copy and leave the
    // shared base as it was.
    Bytes b;
    Rec& u8(std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Rec& u32(std::uint32_t v) {
        // The low byte goes first: 0x44FA0000 is written as 00 00 FA 44.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Rec& str(const std::string& s) {
        // The length is a single byte and wraps above 255, so text written here has to be shorter
        // than 256 bytes to give a well-formed record.
        u8(static_cast<std::uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Rec& fill(std::size_t n, std::uint8_t v) {
        b.insert(b.end(), n, v);
        return *this;
    }
    Rec& digest() { return fill(32, 0xD1); }
    // The values count up from the first one, so a setting read from the wrong place gets a wrong
    // number. Starting at -5, the last of the 52 is 46.
    Rec& settings(std::int32_t first) {
        for (int i = 0; i < 52; ++i) u32(static_cast<std::uint32_t>(first + i));
        return *this;
    }
};

// The part every kind shares: version 1, the kind, the label, the name and a paint of 7. The block
// that belongs to the kind follows it.
Rec head(OnlineCarKind kind, const std::string& label = "car_a") {
    Rec r;
    return r.u8(1).u8(static_cast<std::uint32_t>(kind)).str(label).str("Car A").u8(7);
}

Rec garage_head() {
    Rec r = head(OnlineCarKind::Garage);
    // Each part is a 64-bit id written as its low word and then its high word. Part 26 (0x1A) is
    // therefore 0x2000001A0000101A, and swapped words or a shifted index would show.
    for (int i = 0; i < 27; ++i) r.u32(0x1000u + i).u32(0x20000000u + i);
    r.settings(-5);
    r.u32(0x44FA0000u).u32(0x7F800000u).str("rim_x"); // 2000.0 and infinity
    return r;
}

// The filler bytes are not zero, so a decoder that read past its last block would not find
// harmless empty fields there.
Bytes pad_to(Bytes b, std::size_t size) {
    b.resize(size, 0xEE);
    return b;
}

// The count must not exceed the record's size, since the unsigned subtraction would wrap to a huge
// length.
Bytes cut(Bytes b, std::size_t n) {
    b.resize(b.size() - n);
    return b;
}

using Check = std::function<void(const OnlineCar&)>;

// The check is optional: a refused record has no car to look at, and some accepted ones need no
// more than their acceptance.
struct Case {
    const char* what;
    Bytes bytes;
    bool accepted;
    Check check = nullptr;
};

std::vector<Case> cases() {
    // Three bases that end right after their kind block. A case appends a digest and then a tail,
    // which is a tyres byte, a flags byte and the blocks those flags announce.
    const Rec db = head(OnlineCarKind::Database);
    const Rec mod = head(OnlineCarKind::ModCar).str(kHash).u32(5000);
    const Rec arcade = head(OnlineCarKind::Arcade).str("_fast");
    // A database record with the whole tail: digest, tyres 3, settings, colour and livery.
    const Bytes full = Rec(db).digest().u8(3).u8(1 | 2 | 4).settings(100).u8(0x11).u8(0x22).u8(0x33).str(kHash).u32(9).b;
    // On a database car the flags are 1 for settings, 2 for colour and 4 for livery. A mod car
    // uses 8 for colour and 16 for livery instead. The size limits are tested on both sides, the
    // last value read and the first refused. In the name case, the two bytes of the accented
    // letter become one dash, while the control bytes and the stray continuation byte after it
    // vanish.
    std::vector<Case> out = {
        {"exactly 1,024 bytes are read", pad_to(full, 1024), true,
         [](const OnlineCar& c) {
             EXPECT_EQ(c.tires, 3);
             EXPECT_EQ(c.livery_size, 9u);
         }},
        {"1,025 bytes are refused", pad_to(full, 1025), false},
        {"a record ending after the kind block", db.b, true,
         [](const OnlineCar& c) {
             EXPECT_EQ(c.kind, OnlineCarKind::Database);
             EXPECT_EQ(c.label, "car_a");
             EXPECT_EQ(c.name, "Car A");
             EXPECT_EQ(c.paint, 7);
             // The value -1 means that no tyres were given, either because the tail is absent or
             // because its tyres byte is 255.
             EXPECT_EQ(c.tires, -1);
             EXPECT_FALSE(c.custom_settings);
             EXPECT_FALSE(c.custom_color);
             EXPECT_TRUE(c.livery_hash.empty());
             EXPECT_FALSE(c.digest);
             EXPECT_EQ(c.settings, kDefaultCarSettings);
         }},
        {"1 trailing byte is ignored", Rec(db).fill(1, 3).b, true,
         [](const OnlineCar& c) { EXPECT_FALSE(c.digest); }},
        {"31 trailing bytes are ignored", Rec(db).fill(31, 1).b, true,
         [](const OnlineCar& c) {
             // One byte short of a digest. Such a remainder is ignored and does not make the
             // record a broken one.
             EXPECT_FALSE(c.digest);
             EXPECT_EQ(c.tires, -1);
         }},
        {"32 bytes are a digest", Rec(db).digest().b, true,
         [](const OnlineCar& c) {
             // An assertion, because the next line dereferences the digest.
             ASSERT_TRUE(c.digest);
             EXPECT_EQ((*c.digest)[31], 0xD1);
         }},
        {"bytes after the last block are ignored", Rec(db).digest().u8(255).u8(0).fill(20, 9).b, true,
         [](const OnlineCar& c) { EXPECT_EQ(c.tires, -1); }},
        {"flags 2 on a mod car is refused", Rec(mod).digest().str("donor").u8(255).u8(2).u8(1).u8(2).u8(3).b, false},
        {"flags 4 on a mod car is refused", Rec(mod).digest().str("donor").u8(255).u8(4).str(kHash).u32(1).b, false},
        {"flags 2 on a database car announces the colour", Rec(db).digest().u8(255).u8(2).u8(0x10).u8(0x20).u8(0x30).b,
         true, [](const OnlineCar& c) { EXPECT_EQ(c.custom_color, 0x302010u); }},
        {"a mod car's colour and livery bits are 8 and 16",
         Rec(mod).digest().str("donor").u8(255).u8(8 | 16).u8(1).u8(2).u8(3).str(kHash2).u32(44).b, true,
         [](const OnlineCar& c) {
             EXPECT_EQ(c.kind, OnlineCarKind::ModCar);
             EXPECT_EQ(c.mod_hash, kHash);
             EXPECT_EQ(c.mod_size, 5000u);
             EXPECT_EQ(c.donor, "donor");
             // The first colour byte is the lowest: 1, 2, 3 read as 0x030201.
             EXPECT_EQ(c.custom_color, 0x030201u);
             EXPECT_EQ(c.livery_hash, kHash2);
             EXPECT_EQ(c.livery_size, 44u);
         }},
        {"bits 8 and 16 on a database car are ignored", Rec(db).digest().u8(255).u8(8 | 16 | 32 | 64 | 128).b, true,
         [](const OnlineCar& c) {
             // These bits belong to mod cars. No colour or livery bytes follow the flags here, so
             // a decoder that obeyed them would run out of data and refuse the record.
             EXPECT_FALSE(c.custom_color);
             EXPECT_TRUE(c.livery_hash.empty());
         }},
        {"the settings bit on an arcade car is refused", Rec(arcade).digest().u8(255).u8(1).settings(0).b, false},
        {"an arcade car's tail without settings", Rec(arcade).digest().u8(11).u8(0).b, true,
         [](const OnlineCar& c) {
             EXPECT_EQ(c.arcade_label, "_fast");
             EXPECT_EQ(c.tires, 11);
         }},
        {"tyres byte 11", Rec(db).digest().u8(11).u8(0).b, true, [](const OnlineCar& c) { EXPECT_EQ(c.tires, 11); }},
        {"tyres byte 12 is refused", Rec(db).digest().u8(12).u8(0).b, false},
        {"tyres byte 254 is refused", Rec(db).digest().u8(254).u8(0).b, false},
        {"tyres byte 255", Rec(db).digest().u8(255).u8(0).b, true, [](const OnlineCar& c) { EXPECT_EQ(c.tires, -1); }},
        {"tyres byte 0", Rec(db).digest().u8(0).u8(0).b, true, [](const OnlineCar& c) { EXPECT_EQ(c.tires, 0); }},
        {"an upper-case livery hash is refused", Rec(db).digest().u8(255).u8(4).str(kUpperHash).u32(9).b, false},
        {"livery size 0 is refused", Rec(db).digest().u8(255).u8(4).str(kHash).u32(0).b, false},
        {"livery size 16,842,753 is refused", Rec(db).digest().u8(255).u8(4).str(kHash).u32(16842753).b, false},
        {"livery size 16,842,752 is read", Rec(db).digest().u8(255).u8(4).str(kHash).u32(16842752).b, true,
         [](const OnlineCar& c) { EXPECT_EQ(c.livery_size, 16842752u); }},
        {"a multi-byte character in the name is one dash",
         Rec().u8(1).u8(0).str("car_a").str("Caf\xC3\xA9\x01\x7F\x9F!").u8(0).b, true,
         [](const OnlineCar& c) { EXPECT_EQ(c.name, "Caf-!"); }},
        {"version 2 is refused", Rec().u8(2).u8(0).str("car_a").str("").u8(0).b, false},
        {"kind 4 is refused", Rec().u8(1).u8(4).str("car_a").str("").u8(0).b, false},
        {"an empty label is refused", Rec().u8(1).u8(0).str("").str("x").u8(0).b, false},
        {"an empty arcade label is refused", head(OnlineCarKind::Arcade).str("").b, false},
        {"a mod car's hash must have the hash form", head(OnlineCarKind::ModCar).str(kUpperHash).u32(1).b, false},
        {"a mod car's size is not tested", head(OnlineCarKind::ModCar).str(kHash).u32(0).b, true,
         [](const OnlineCar& c) { EXPECT_EQ(c.mod_size, 0u); }},
        {"a garage car", garage_head().b, true,
         [](const OnlineCar& c) {
             EXPECT_EQ(c.kind, OnlineCarKind::Garage);
             EXPECT_EQ(c.parts[0], 0x2000000000001000ull);
             EXPECT_EQ(c.parts[26], 0x2000001A0000101Aull);
             EXPECT_EQ(c.settings.at(0), -5);
             EXPECT_EQ(c.settings.at(51), 46);
             EXPECT_EQ(c.condition[0], 2000.0f);
             EXPECT_EQ(c.condition[1], 0.0f); // infinity reads as 0
             EXPECT_EQ(c.wheel, "rim_x");
         }},
        {"a garage car's mod package after the digest", Rec(garage_head()).digest().str(kHash).u32(77).str("donor").b,
         true,
         [](const OnlineCar& c) {
             // After the digest a garage record carries the hash, the size and the donor, where
             // other kinds have the donor or the tail.
             EXPECT_EQ(c.mod_hash, kHash);
             EXPECT_EQ(c.mod_size, 77u);
             EXPECT_EQ(c.donor, "donor");
             EXPECT_EQ(c.tires, -1);
         }},
        {"a garage car's upper-case mod hash is refused", Rec(garage_head()).digest().str(kUpperHash).u32(1).str("").b,
         false},
        {"a garage car has no tail", Rec(garage_head()).digest().str(kHash).u32(77).str("donor").u8(3).u8(1).b, true,
         [](const OnlineCar& c) {
             // The bytes 3 and 1 would mean tyres 3 and a settings block if they were read as a
             // tail. No settings follow, so reading them that way would refuse the record. They
             // count as trailing bytes instead.
             EXPECT_EQ(c.tires, -1);
             EXPECT_FALSE(c.custom_settings);
         }},
        {"a garage record cut in its wheel", cut(garage_head().b, 1), false},
        {"a mod car's donor alone", Rec(mod).digest().str("donor").b, true,
         [](const OnlineCar& c) {
             EXPECT_EQ(c.donor, "donor");
             EXPECT_EQ(c.tires, -1);
         }},
    };
    return out;
}

TEST(OnlineCarCodec, RecordsByteByByte) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::optional<OnlineCar> car = decode_online_car(c.bytes);
        // This assertion ends the whole test at the first wrong verdict, so cases after it do not
        // run until it is put right. The trace names the case.
        ASSERT_EQ(car.has_value(), c.accepted);
        if (car && c.check) c.check(*car);
    }
}

// Every cut of records of each kind with all their blocks: the kind block with up to 31 bytes
// reads, as does the block with the digest and a mod car without its tail; every other cut
// (inside a field or a block) refuses.
TEST(OnlineCarCodec, EveryTruncation) {
    // Keeps the kind block apart from what follows the digest, because the readable lengths are
    // worked out from where the block ends.
    struct Whole {
        const char* what;
        Rec block;
        Bytes after;                   // what follows the digest
        std::vector<std::size_t> also; // lengths after the digest that read as well
    };
    const Whole table[] = {
        {"database", head(OnlineCarKind::Database),
         Rec().u8(3).u8(1 | 2 | 4).settings(100).u8(1).u8(2).u8(3).str(kHash).u32(9).b, {}},
        {"garage", garage_head(), Rec().str(kHash).u32(77).str("donor").b, {}},
        {"mod car", head(OnlineCarKind::ModCar).str(kHash).u32(5000),
         Rec().str("donor").u8(2).u8(8 | 16).u8(1).u8(2).u8(3).str(kHash).u32(9).b, {6}},
        {"arcade car", head(OnlineCarKind::Arcade).str("_fast"), Rec().u8(10).u8(0).b, {}},
    };
    for (const Whole& w : table) {
        SCOPED_TRACE(w.what);
        // Block and digest together. Its size is the base for the extra readable lengths.
        const Bytes full = Rec(w.block).digest().b;
        Bytes all = full;
        all.insert(all.end(), w.after.begin(), w.after.end());
        const std::size_t block = w.block.b.size();
        // Runs from the empty record to the whole one, both included.
        for (std::size_t n = 0; n <= all.size(); ++n) {
            // The database record has a block of 15 bytes, so lengths 15 to 46 read without a
            // digest and 47 reads with one. From 48 to 328 the tail is incomplete and refused, and
            // the full 329 bytes read again.
            bool readable = (n >= block && n <= block + 32) || n == all.size();
            // For the mod car the extra length is 6: one length byte and the five letters of its
            // donor. The record may end there, before the tyres byte.
            for (std::size_t extra : w.also) readable = readable || n == full.size() + extra;
            // Each cut is copied into a vector of its own size, so the decoder is given the short
            // length and not the longer buffer behind it.
            EXPECT_EQ(decode_online_car(Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n))).has_value(),
                      readable)
                << n;
        }
    }
}

// The cars every encoder test uses; each is in the form the decoder gives back.
std::vector<OnlineCar> fixtures() {
    // The order matters to other tests: entry 0 is the plain car, entry 1 the database car with
    // every optional block, and the last one the arcade car.
    std::vector<OnlineCar> out;
    OnlineCar plain;
    plain.label = "car_a";
    plain.name = "Car A";
    out.push_back(plain);

    OnlineCar db = plain;
    db.paint = 200;
    db.tires = 4;
    db.digest.emplace();
    // The largest value is 31 * 7 = 217, so no byte wraps and all 32 differ. A shifted or reversed
    // digest would not compare equal.
    for (std::size_t i = 0; i < 32; ++i) (*db.digest)[i] = static_cast<std::uint8_t>(i * 7);
    torv::sim::CarSettings custom = kDefaultCarSettings;
    custom.final_drive = 3900;
    // A negative value checks that the sign survives the trip through the unsigned bytes.
    custom.camber.rear = -12;
    db.custom_settings = custom;
    db.custom_color = 0xABCDEF;
    db.livery_hash = kHash2;
    db.livery_size = 123456;
    out.push_back(db);

    OnlineCar garage;
    garage.kind = OnlineCarKind::Garage;
    garage.label = "car_b";
    garage.name = "B";
    garage.paint = 3;
    // The bytes within each id are all different, so a swapped byte or word shows. Even the factor
    // 27 causes no carry, as the lowest byte becomes 8 * 27 = 216.
    for (std::size_t i = 0; i < garage.parts.size(); ++i) garage.parts[i] = 0x0102030405060708ull * (i + 1);
    garage.settings.gear_ratios[1] = 3500;
    garage.settings.stability_levels[3] = -1;
    // Both numbers are exact in single precision, so they come back equal and print without
    // rounding.
    garage.condition = {-300000.0f, 1234.5f};
    garage.wheel = "rim_07";
    garage.digest = db.digest;
    garage.mod_hash = kHash;
    garage.mod_size = 999;
    garage.donor = "car_a";
    out.push_back(garage);

    OnlineCar garage_plain = garage;
    // A garage car's mod package is read only after a digest. Without one it cannot travel, so
    // these fields are cleared to keep the car equal to what is decoded.
    garage_plain.digest.reset();
    garage_plain.mod_hash.clear();
    garage_plain.mod_size = 0;
    garage_plain.donor.clear();
    out.push_back(garage_plain);

    OnlineCar mod;
    mod.kind = OnlineCarKind::ModCar;
    mod.label = "my_mod";
    mod.name = "Mod";
    mod.mod_hash = kHash;
    mod.mod_size = 4096;
    mod.donor = "car_a";
    mod.digest = db.digest;
    mod.custom_color = 0x000080;
    mod.livery_hash = kHash;
    mod.livery_size = 1;
    out.push_back(mod);

    // Drops the optional parts but keeps the hash and size, which sit in the kind block of a mod
    // car and are written in any case.
    OnlineCar mod_bare = mod;
    mod_bare.donor.clear();
    mod_bare.custom_color.reset();
    mod_bare.livery_hash.clear();
    mod_bare.livery_size = 0;
    out.push_back(mod_bare);

    OnlineCar arcade;
    arcade.kind = OnlineCarKind::Arcade;
    // The name stays empty here, which makes this the fixture that sends a string of length 0.
    arcade.label = "car_c";
    arcade.arcade_label = "_fast";
    arcade.tires = 11;
    arcade.digest = db.digest;
    out.push_back(arcade);
    return out;
}

TEST(OnlineCarCodec, ValidCarsRoundTrip) {
    for (const OnlineCar& car : fixtures()) {
        SCOPED_TRACE(car.label);
        const Bytes bytes = encode_online_car(car);
        EXPECT_LE(bytes.size(), torv::game::kOnlineCarMaxBytes);
        // Compares the whole car, so a field that is lost or gains a value on the way fails the
        // test even if no other check mentions it.
        EXPECT_EQ(decode_online_car(bytes), car);
    }
}

TEST(OnlineCarCodec, EncoderLeavesOutWhatCannotTravel) {
    // An upper-case livery hash is not sent at all; nor are an arcade car's custom settings.
    OnlineCar car = fixtures()[1];
    // The wrong form drops the livery alone. Hash and size go together, and the colour in the same
    // tail must still arrive.
    car.livery_hash = kUpperHash;
    std::optional<OnlineCar> back = decode_online_car(encode_online_car(car));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->livery_hash.empty());
    EXPECT_EQ(back->livery_size, 0u);
    EXPECT_EQ(back->custom_color, car.custom_color);

    OnlineCar arcade = fixtures().back();
    arcade.custom_settings = kDefaultCarSettings;
    const Bytes bytes = encode_online_car(arcade);
    back = decode_online_car(bytes);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->custom_settings);
    // An arcade record with no colour and no livery ends at its flags byte, so the last byte shows
    // directly that the settings bit was left clear.
    EXPECT_EQ(bytes.back(), 0); // the flags byte: no settings

    // Only the colour's low 24 bits travel; strings are cut at 255 bytes.
    OnlineCar wide = fixtures()[0];
    // The tail follows a digest, so without one the colour would not be sent and the mask could
    // not be tested.
    wide.digest.emplace();
    wide.custom_color = 0xFF123456;
    // The length is stored in one byte, so 255 is the longest string it can state. Cutting the
    // text along with the length keeps the fields after it in place.
    wide.label = std::string(300, 'x');
    back = decode_online_car(encode_online_car(wide));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->custom_color, 0x123456u);
    EXPECT_EQ(back->label, std::string(255, 'x'));

    // Without a digest nothing of the tail is written.
    OnlineCar bare = fixtures()[1];
    // The decoder takes the first 32 bytes after the kind block as the digest, so a tail written
    // without one would be misread. The tyres and settings must therefore stay behind.
    bare.digest.reset();
    back = decode_online_car(encode_online_car(bare));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tires, -1);
    EXPECT_FALSE(back->custom_settings);
}

TEST(OnlineCarCodec, ExtraRecords) {
    // The extra record is a version byte, the wheel label, the package hash and the package size,
    // in that order.
    const auto extra = [](const std::string& wheel, const std::string& hash, std::uint32_t size) {
        return Rec().u8(1).str(wheel).str(hash).u32(size).b;
    };
    struct ExtraCase {
        const char* what;
        Bytes bytes;
        bool accepted;
    };
    // The size counts only when there is a hash, and then has to lie between 1 and 33,554,432. A
    // hash also needs a wheel to belong to. Bytes after the size are ignored as long as the record
    // stays within 512.
    const ExtraCase table[] = {
        {"a wheel with its package", extra("rim_7", kHash, 100), true},
        {"both empty, any size", extra("", "", 0xFFFFFFFFu), true},
        {"a wheel without a package", extra("rim_7", "", 0), true},
        {"a hash without a wheel", extra("", kHash, 100), false},
        {"not a wheel label", extra("Rim", "", 0), false},
        {"a wheel label of 33 bytes", extra(std::string(33, 'a'), "", 0), false},
        {"an upper-case hash", extra("rim_7", kUpperHash, 100), false},
        {"size 0", extra("rim_7", kHash, 0), false},
        {"size 33,554,432", extra("rim_7", kHash, 33554432), true},
        {"size 33,554,433", extra("rim_7", kHash, 33554433), false},
        {"version 2", Rec().u8(2).str("").str("").u32(0).b, false},
        {"cut in the size", Rec().u8(1).str("").str("").u8(0).b, false},
        {"513 bytes", pad_to(extra("rim_7", kHash, 1), 513), false},
        {"512 bytes", pad_to(extra("rim_7", kHash, 1), 512), true},
    };
    for (const ExtraCase& c : table) EXPECT_EQ(decode_online_car_extra(c.bytes).has_value(), c.accepted) << c.what;

    const OnlineCarExtra wheel{"rim_7", kHash, 77};
    EXPECT_EQ(decode_online_car_extra(encode_online_car_extra(wheel)), wheel);
    // Pins the encoder to the written layout. The round trip above would still pass if encoder and
    // decoder shared the same mistake.
    EXPECT_EQ(encode_online_car_extra(wheel), extra("rim_7", kHash, 77));
}

TEST(OnlineCarCodec, PackageHashForm) {
    EXPECT_TRUE(torv::game::package_hash(kHash));
    EXPECT_FALSE(torv::game::package_hash(kUpperHash));
    // One digit short here and one too many on the next line, so the length has to be exactly 64.
    EXPECT_FALSE(torv::game::package_hash(kHash.substr(1)));
    EXPECT_FALSE(torv::game::package_hash(kHash + "0"));
    // The length is right at 64, so the single letter outside the hex digits is what refuses it.
    EXPECT_FALSE(torv::game::package_hash(std::string(63, 'a') + "g"));
    EXPECT_FALSE(torv::game::package_hash(""));
}

// The fields the python reader prints for a car, one "name=value" a line.
std::string fields(const OnlineCar& c) {
    std::ostringstream o;
    // The casts make the kind and the paint print as numbers. Without its cast the paint could
    // come out as a character.
    o << "kind=" << int(c.kind) << "\nlabel=" << c.label << "\nname=" << c.name << "\npaint=" << int(c.paint) << "\n";
    if (c.kind == OnlineCarKind::Garage) {
        o << "parts=";
        for (std::size_t i = 0; i < c.parts.size(); ++i) o << (i ? "," : "") << c.parts[i];
        // The stream's default six digits print the fixture values in full, as -300000 and 1234.5.
        // A value that needs more digits would be rounded here.
        o << "\nsettings=" << torv::game::settings_text(c.settings) << "\ncondition=" << c.condition[0] << ","
          << c.condition[1] << "\nwheel=" << c.wheel << "\n";
    }
    // A mod car always has these two lines. Another kind has them only when it carries a package,
    // as the first garage fixture does.
    if (c.kind == OnlineCarKind::ModCar || !c.mod_hash.empty())
        o << "mod_hash=" << c.mod_hash << "\nmod_size=" << c.mod_size << "\n";
    if (c.kind == OnlineCarKind::Arcade) o << "arcade_label=" << c.arcade_label << "\n";
    if (c.digest) {
        o << "digest=";
        for (std::size_t i = 0; i < c.digest->size(); ++i) o << (i ? "," : "") << int((*c.digest)[i]);
        o << "\n";
    }
    if (!c.donor.empty()) o << "donor=" << c.donor << "\n";
    // Printed for every car, with -1 when none were given, while the optional blocks below leave
    // no line when absent.
    o << "tires=" << c.tires << "\n";
    if (c.custom_settings) o << "custom_settings=" << torv::game::settings_text(*c.custom_settings) << "\n";
    if (c.custom_color) o << "custom_color=" << *c.custom_color << "\n";
    if (!c.livery_hash.empty()) o << "livery=" << c.livery_hash << "," << c.livery_size << "\n";
    return o.str();
}

TEST(OnlineCarCodec, PythonReadsTheEncodersRecords) {
    // The comparison depends on an outside program, so a machine without it skips the test and
    // does not fail.
    if (kelv::test::run_command("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "no python3";
    kelv::test::TempDir dir;
    int index = 0;
    for (const OnlineCar& car : fixtures()) {
        SCOPED_TRACE(car.label);
        const Bytes bytes = encode_online_car(car);
        // Numbered because labels repeat among the fixtures: the two garage cars share one, and so
        // do the two mod cars.
        const auto path = dir / ("car" + std::to_string(index++) + ".bin");
        // The string is built from a pair of iterators, so zero bytes in the record are kept and
        // do not end it early.
        kelv::test::write_file(path, std::string(bytes.begin(), bytes.end()));
        const kelv::test::CommandOutput out = kelv::test::command_output(
            "python3 '" KELV_CARS_TEST_DIR "/online_car_reader.py' '" + path.string() + "'");
        // Checked first because the output of a reader that failed would only give a confusing
        // text difference.
        ASSERT_EQ(out.status, 0);
        EXPECT_EQ(out.out, fields(car));
    }
}

} // namespace
