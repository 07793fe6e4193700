// Ranking pass codes: the block cipher against libtomcrypt, the code's layout checked through
// python3 and zlib, decoding and its refusals, the Forelap coder from a program image and the
// full edition's code of a race result.

#include "game/menu_cars/menu_database.h"
#include "game/menu_race/pass_code.h"
#include "game/menu_race/safer.h"
#include "game/session/race_result.h"
#include "game/sim/fittings.h"
#include "game/sim/stock.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <tomcrypt.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <sstream>

namespace kelv::test {
namespace {

using menu::PassCoder;
using menu::PassFields;
using menu::PassKey;

const PassKey kFirst = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE};
const PassKey kSecond = {0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6, 0x97, 0x88};

std::string python(const std::string& program) {
    if (!require_program("python3")) return {};
    TempDir dir;
    const auto script = dir / "program.py";
    const auto out = dir / "out.txt";
    std::ofstream(script) << program;
    EXPECT_EQ(run_command("python3 '" + script.string() + "' > '" + out.string() + "'"), 0);
    return read_file(out);
}

std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The fields cut to the widths of a layout.
std::vector<std::uint32_t> cut(const PassFields& fields, const menu::PassLayout& layout) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < layout.widths.size(); ++i)
        out.push_back(layout.widths[i] >= 32 ? fields[i] : fields[i] & ((1u << layout.widths[i]) - 1));
    return out;
}

TEST(Safer, ExponentTableHoldsPowersOf45Modulo257) {
    const auto& exp = menu::safer::exponents();
    for (unsigned i = 0; i < 256; ++i) {
        unsigned power = 1, base = 45;
        for (unsigned e = i; e > 0; e >>= 1, base = base * base % 257)
            if (e & 1) power = power * base % 257;
        EXPECT_EQ(exp[i], power == 256 ? 0 : power) << i;
    }
    EXPECT_EQ(exp[128], 0) << "45^128 is 256";
}

TEST(Safer, EqualsLibtomcryptAtTenAndThirteenRounds) {
    std::mt19937 random(219);
    for (const int rounds : {10, 13}) {
        for (int trial = 0; trial < 500; ++trial) {
            PassKey first, second;
            std::array<std::uint8_t, 8> block;
            for (auto& b : first) b = static_cast<std::uint8_t>(random());
            for (auto& b : second) b = static_cast<std::uint8_t>(random());
            for (auto& b : block) b = static_cast<std::uint8_t>(random());
            unsigned char key[16];
            std::copy(first.begin(), first.end(), key);
            std::copy(second.begin(), second.end(), key + 8);
            symmetric_key skey;
            ASSERT_EQ(safer_sk128_setup(key, 16, rounds, &skey), CRYPT_OK);
            unsigned char theirs[8];
            ASSERT_EQ(safer_ecb_encrypt(block.data(), theirs, &skey), CRYPT_OK);

            const auto schedule = menu::safer::expand(first, second, static_cast<unsigned>(rounds));
            std::array<std::uint8_t, 8> ours = block;
            menu::safer::encrypt(schedule, ours);
            ASSERT_TRUE(std::equal(ours.begin(), ours.end(), theirs)) << rounds << " rounds, trial " << trial;
            menu::safer::decrypt(schedule, ours);
            ASSERT_EQ(ours, block) << "decryption undoes encryption";
        }
    }
}

TEST(PassCodes, DigitsAndTheCheckDigit) {
    const PassCoder full(kFirst, kSecond, menu::full_pass_layout());
    const PassCoder forelap(kFirst, kSecond, menu::forelap_pass_layout());
    const PassFields small{};
    PassFields large;
    large.fill(0xFFFFFFFFu);
    for (std::uint32_t seconds : {0u, 1u, 86'400u, 0xFFFFFFFFu}) {
        for (const PassFields& f : {small, large}) {
            const std::string a = full.encode(f, seconds);
            EXPECT_EQ(a.size(), 32u);
            EXPECT_EQ(a.find_first_not_of("0123456789"), std::string::npos);
            const std::string b = forelap.encode(f, seconds);
            ASSERT_EQ(b.size(), 30u);
            // b = -1, then b × 3 + each character after the first, unsigned mod 10.
            std::uint32_t check = 0xFFFFFFFFu;
            for (std::size_t i = 1; i < b.size(); ++i) check = check * 3 + static_cast<unsigned char>(b[i]);
            EXPECT_EQ(b[0], static_cast<char>('0' + check % 10)) << b;
            EXPECT_EQ(forelap.decode(b), cut(f, forelap.layout()));
        }
    }
}

TEST(PassCodes, DecodeGivesTheFieldsCutToTheirWidths) {
    const PassCoder coder(kFirst, kSecond, menu::full_pass_layout());
    const PassFields fields = {17, static_cast<std::uint32_t>(-1), 300, 1, 4095, 1250, 2, 123'456,
                               static_cast<std::uint32_t>(-4), static_cast<std::uint32_t>(-1)};
    const auto back = coder.decode(coder.encode(fields, 12'345));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (std::vector<std::uint32_t>{17, 2047, 300, 1, 4095, 1250, 2, 123'456, 12, 15}));
    const PassFields wide = {0xFFFF'FFFF, 0x1234'5678, 0xFFFF'FFFF, 2, 0x1'0000, 0xABCDE, 9, 0xFFFF'FFFF, 16, 31};
    EXPECT_EQ(coder.decode(coder.encode(wide, 7)), cut(wide, coder.layout()));
}

TEST(PassCodes, CodesOfOneRunInOtherSecondsDecodeAlike) {
    const PassCoder coder(kFirst, kSecond, menu::full_pass_layout());
    const PassFields fields = {17, 5, 7, 0, 280, 1300, 0, 95'123, 2, 2};
    const std::string first = coder.encode(fields, 100);
    std::string other;
    for (std::uint32_t s = 101; s < 200 && other.empty(); ++s)
        if (const std::string code = coder.encode(fields, s); code != first) other = code;
    ASSERT_FALSE(other.empty()) << "the time nibble never changed";
    EXPECT_EQ(coder.decode(first), cut(fields, coder.layout()));
    EXPECT_EQ(coder.decode(other), cut(fields, coder.layout()));
    EXPECT_EQ(coder.encode(fields, 100), first) << "one second, one code";
}

// The code read by python3 as a little-endian number, deciphered window by window, holds the
// fields packed from byte 2 (python3 packs them too) and the check that zlib's CRC-32 gives.
TEST(PassCodes, TheBlockAsPythonReadsTheCode) {
    const PassCoder coder(kFirst, kSecond, menu::full_pass_layout());
    const PassFields fields = {17, 613, 42, 1, 301, 1180, 3, 4'000'001, 7, 9};
    const std::string code = coder.encode(fields, 777);
    std::ostringstream script;
    script << "code = '" << code << "'\n"
           << "print(int(code).to_bytes(13, 'little').hex())\n"
           << "widths = [5, 11, 9, 1, 12, 12, 3, 22, 4, 4]\nvalues = [";
    for (const auto v : fields) script << v << ",";
    script << "]\npacked, at = 0, 0\n"
           << "for w, v in zip(widths, values):\n    packed |= (v & ((1 << w) - 1)) << at\n    at += w\n"
           << "print(packed.to_bytes(11, 'little').hex())\n";
    std::istringstream lines(python(script.str()));
    std::string block_hex, fields_hex;
    lines >> block_hex >> fields_hex;
    std::vector<std::uint8_t> block = from_hex(block_hex);
    ASSERT_EQ(block.size(), 13u);
    const auto schedule = menu::safer::expand(kFirst, kSecond, 13);
    for (int s = 5; s >= 0; --s) menu::safer::decrypt(schedule, menu::safer::Block(block.data() + s, 8));
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 2, block.end()), from_hex(fields_hex));
    std::vector<std::uint8_t> plain = block;
    plain[0] &= 0x0F;
    plain[1] = 0;
    const std::uint32_t c = static_cast<std::uint32_t>(::crc32(0, plain.data(), static_cast<uInt>(plain.size())));
    const std::uint32_t o = c ^ c >> 12 ^ c >> 24;
    EXPECT_EQ(block[0] >> 4, o & 0x0F);
    EXPECT_EQ(block[1], (o >> 4) & 0xFF);
}

TEST(PassCodes, DecodeRefusesWhatIsNoCode) {
    const PassCoder coder(kFirst, kSecond, menu::full_pass_layout());
    const PassCoder forelap(kFirst, kSecond, menu::forelap_pass_layout());
    const std::string code = coder.encode(PassFields{17, 3, 4, 0, 100, 900, 0, 60'000, 1, 1}, 5);
    ASSERT_TRUE(coder.decode(code));
    const std::string refused[] = {"", std::string(32, '9'), std::string(10'000, '1'), std::string(10'000, '0'),
                                   "+" + code.substr(1), " " + code.substr(1), "-" + code.substr(1),
                                   code.substr(0, 31) + "x", code + " "};
    for (const std::string& text : refused) EXPECT_FALSE(coder.decode(text)) << text.substr(0, 40);
    EXPECT_FALSE(forelap.decode("x" + std::string(29, '0')));
    EXPECT_FALSE(forelap.decode("5"));
    int changed = 0;
    for (std::size_t i = 0; i < code.size(); ++i)
        for (char d = '0'; d <= '9'; ++d) {
            if (d == code[i]) continue;
            std::string altered = code;
            altered[i] = d;
            ++changed;
            EXPECT_FALSE(coder.decode(altered)) << altered;
        }
    EXPECT_EQ(changed, 32 * 9);
}

TEST(PassCodes, LayoutsWithoutRoomAreRefused) {
    menu::PassLayout shorter = menu::full_pass_layout();
    shorter.total_bytes = 7;
    shorter.field_bytes = 5;
    EXPECT_THROW(PassCoder(kFirst, kSecond, shorter), std::invalid_argument);
    menu::PassLayout crowded = menu::full_pass_layout();
    crowded.field_bytes = 12;
    EXPECT_THROW(PassCoder(kFirst, kSecond, crowded), std::invalid_argument);
}

// Sets the key places for a test and restores the ones before.
struct Places {
    menu::PassKeyPlaces before = menu::pass_key_places();
    explicit Places(const menu::PassKeyPlaces& places) { menu::set_pass_key_places(places); }
    ~Places() { menu::set_pass_key_places(before); }
};

TEST(PassCodes, TheFullEditionsKeysLieInItsKeyTable) {
    const menu::PassKeyPlaces places = menu::pass_key_places();
    EXPECT_EQ(places.full, 0x6A7C88u);
    EXPECT_FALSE(places.forelap) << "the Forelap place is not known";
}

TEST(PassCodes, FromProgramReadsTheKeysInsideTheImage) {
    std::vector<std::uint8_t> image(0x100, 0);
    std::copy(kFirst.begin(), kFirst.end(), image.begin() + 0xF0);
    std::copy(kSecond.begin(), kSecond.end(), image.begin() + 0xF8);
    {
        const Places none({.full = std::nullopt, .forelap = std::nullopt});
        EXPECT_FALSE(PassCoder::from_program(image, 0x100000)) << "no key place";
    }
    std::vector<std::uint8_t> keys(0x108, 0);
    std::copy(kFirst.begin(), kFirst.end(), keys.begin() + 0xF8);
    std::copy(kSecond.begin(), kSecond.end(), keys.begin() + 0x100);
    const Places places({.full = std::nullopt, .forelap = 0x1000F8});
    EXPECT_FALSE(PassCoder::from_program(image, 0x100000)) << "the area runs past the image";
    EXPECT_FALSE(PassCoder::from_program(keys, 0x100100)) << "the area starts before the image";
    EXPECT_FALSE(PassCoder::from_program({}, 0x100000));
    const auto coder = PassCoder::from_program(keys, 0x100000);
    ASSERT_TRUE(coder);
    EXPECT_EQ(coder->layout().total_bytes, 12u);
    const PassFields fields = {17, 300, 200, 0, 150, 800, 2, 41'000, 3, 5};
    const PassCoder given(kFirst, kSecond, menu::forelap_pass_layout());
    EXPECT_EQ(coder->encode(fields, 99), given.encode(fields, 99));
}

// Local 2000-01-01 0:00.
std::time_t local_2000() {
    std::tm start{};
    start.tm_year = 100;
    start.tm_mday = 1;
    start.tm_isdst = -1;
    return std::mktime(&start);
}

TEST(PassCodes, SecondsCountFromLocalNewYear2000) {
    const std::time_t t = local_2000();
    EXPECT_EQ(menu::pass_seconds(t), 0u);
    EXPECT_EQ(menu::pass_seconds(t + 61), 61u);
    EXPECT_EQ(menu::pass_seconds(t - 5), 0u);
    EXPECT_EQ(menu::pass_seconds(t + (std::time_t{1} << 32) + 3), 3u) << "cut to 32 bits";
}

// --- the full edition's code of a race result ---

constexpr std::uint32_t kCar = 7;
constexpr std::uint32_t kKeyPlace = 0x6A7C88;

struct ResultKit {
    PartDb parts;
    menu::Database database;
    sim::Equipment equipment;

    ResultKit() {
        equipment = full_stock_car(parts, "full", kCar);
        parts.row(0, 3, DbBytes(24, 0)).row(0, 5, DbBytes(24, 0));
        parts.labels("COURSE", {{"course_b", 20}, {"course_a", 9}});
        parts.table_row("COURSE", 9, DbBytes(24, 0)).table_row("COURSE", 20, DbBytes(24, 0));
        parts.labels("RACE", {{"usl0a0005", 40}, {"usl0i0012", 41}, {"jplib0007", 42}, {"usl0s0001", 43},
                              {"usl0c0003", 44}, {"usl0x0002", 45}, {"usx0a0002", 46}, {"usl0a00", 47}});
        parts.db();
        database.db = std::make_unique<db::SpecDb>(parts.tree().reader(), parts.tree().lister(), "american",
                                                   db::ModBuilders{});
        auto bytes = full_car_program_bytes();
        for (std::uint32_t k = 0; k < 8; ++k) {
            bytes[kKeyPlace + k] = kFirst[k];
            bytes[kKeyPlace + 8 + k] = kSecond[k];
        }
        database.program = spec_program(bytes);
    }
    menu::RaceResult result(const std::string& race = "event") const {
        menu::RaceResult r;
        r.race_label = race;
        r.course_label = "course_b";
        r.equipment = equipment;
        r.finishers = {{1, "other", 0, true, 1000}, {0, "full", 0, true, 2000}};
        return r;
    }
    std::vector<std::uint32_t> fields(const std::string& code) const {
        const PassCoder coder(kFirst, kSecond, menu::full_pass_layout());
        const auto f = coder.decode(code);
        EXPECT_TRUE(f) << code;
        return f ? *f : std::vector<std::uint32_t>(10, 0xDEAD);
    }
};

TEST(RankingPassCode, PlaceholderWithoutWhatTheCodeNeeds) {
    ResultKit k;
    const auto clock = [] { return local_2000(); };
    for (std::int32_t mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE(mode);
        {
            const Places none({.full = std::nullopt, .forelap = std::nullopt});
            EXPECT_EQ(menu::ranking_pass_code(k.database, k.result(), mode, 1000, clock), "--------") << "no key place";
        }
        EXPECT_NE(menu::ranking_pass_code(k.database, k.result(), mode, 1000, clock), "--------");
        menu::RaceResult bare = k.result();
        bare.equipment.reset();
        EXPECT_EQ(menu::ranking_pass_code(k.database, bare, mode, 1000, clock), "--------") << "no equipment";
        menu::Database no_tables;
        no_tables.db = std::make_unique<db::SpecDb>(k.parts.tree().reader(), k.parts.tree().lister(), "american",
                                                    db::ModBuilders{});
        EXPECT_EQ(menu::ranking_pass_code(no_tables, k.result(), mode, 1000, clock), "--------");
        menu::Database no_db;
        no_db.program = k.database.program;
        EXPECT_EQ(menu::ranking_pass_code(no_db, k.result(), mode, 1000, clock), "--------");
        FileTree forelap;
        forelap.add("specdb/VX4_FORELAP/COURSE.idi", label_list({{"course_b", 20}}));
        menu::Database forelap_db;
        forelap_db.db = std::make_unique<db::SpecDb>(forelap.reader(), forelap.lister(), "american", db::ModBuilders{});
        ASSERT_TRUE(forelap_db.db->forelap());
        forelap_db.program = k.database.program;
        EXPECT_EQ(menu::ranking_pass_code(forelap_db, k.result(), mode, 1000, clock), "--------");
        // A recognised program whose image ends before the key table has not located it.
        menu::Database unlocated;
        unlocated.db = std::make_unique<db::SpecDb>(k.parts.tree().reader(), k.parts.tree().lister(), "american",
                                                    db::ModBuilders{});
        FakeProgram fake;
        fake.bytes = full_car_program_bytes();
        unlocated.program = test_program(fake.image(0x620000, 0x6A7000));
        ASSERT_TRUE(unlocated.program.built_in);
        EXPECT_EQ(menu::ranking_pass_code(unlocated, k.result(), mode, 1000, clock), "--------");
    }
}

TEST(RankingPassCode, TheResultsFields) {
    ResultKit k;
    ASSERT_NE(k.database.showroom(), nullptr);
    const auto figures = k.database.showroom()->figures(k.equipment, torv::ee::from_int(1));
    ASSERT_TRUE(figures);
    const std::uint32_t power = static_cast<std::uint32_t>(torv::ee::to_int(figures->power)) & 0xFFF;
    const std::uint32_t weight = static_cast<std::uint32_t>(figures->weight) & 0xFFF;
    ASSERT_GT(power, 0u);
    ASSERT_GT(weight, 0u);
    const std::uint32_t front = sim::tire_kind(*k.database.db, k.equipment, 0);
    const std::uint32_t rear = sim::tire_kind(*k.database.db, k.equipment, 1);
    const auto clock = [] { return local_2000(); };

    // Car "full" is row 7 after rows 3 and 5 (and row 1 of the fixture car); course_b is
    // row 20 after row 9.
    ASSERT_EQ(k.database.table_of("GENERIC_CAR")->ids, (std::vector<std::uint32_t>{1, 3, 5, 7}));
    for (const std::int32_t mode : {0, 1, 3, 4, 5}) {
        const std::uint32_t stock = mode == 1 || mode == 3 ? 1 : 0;
        EXPECT_EQ(k.fields(menu::ranking_pass_code(k.database, k.result(), mode, 88'888, clock)),
                  (std::vector<std::uint32_t>{17, 3, 1, stock, power, weight, static_cast<std::uint32_t>(mode), 88'888,
                                              front, rear}))
            << mode;
    }

    menu::RaceResult changed = k.result();
    sim::Equipment other;
    ASSERT_TRUE(sim::stock_car(*k.database.db, k.database.program, "full", other));
    other.set_part(96, other.part(96) + 1);
    other.set_part(104, other.part(104) + 1);
    changed.equipment = other;
    EXPECT_EQ(k.fields(menu::ranking_pass_code(k.database, changed, 1, 5, clock))[3], 1u) << "tyres do not count";
    other.set_part(48, other.part(48) + 1);
    changed.equipment = other;
    EXPECT_EQ(k.fields(menu::ranking_pass_code(k.database, changed, 3, 5, clock))[3], 0u) << "another part";

    menu::RaceResult unknown = k.result();
    unknown.finishers = {{1, "full", 0, true, 1000}};
    unknown.course_label = "nowhere";
    const auto f = k.fields(menu::ranking_pass_code(k.database, unknown, 1, 5, clock));
    EXPECT_EQ(f[1], 2047u) << "no player car: -1";
    EXPECT_EQ(f[2], 511u) << "unknown course: -1";
    EXPECT_EQ(f[3], 0u);

    const PassCoder coder(kFirst, kSecond, menu::full_pass_layout());
    PassFields expected{17, 3, 1, 0, power, weight, 0, 88'888, front, rear};
    EXPECT_EQ(menu::ranking_pass_code(k.database, k.result(), 0, 88'888, clock), coder.encode(expected, 0))
        << "local 2000-01-01 0:00 is second 0";
    EXPECT_EQ(menu::ranking_pass_code(k.database, k.result(), 0, 88'888, [] { return local_2000() + 3600; }),
              coder.encode(expected, 3600));
}

TEST(RankingPassCode, LicenceClassAndTest) {
    ResultKit k;
    const auto clock = [] { return local_2000(); };
    struct Case {
        const char* race;
        std::uint32_t klass;
        std::uint32_t test;
    };
    // Labels resolve as given, with "us" first and "jp" next; a label the table lacks stays as given.
    const Case cases[] = {{"l0a0005", 1, 4},   {"usl0i0012", 12, 11}, {"lib0007", 2, 6}, {"l0s0001", 4, 0},
                          {"l0c0003", 5, 2},   {"l0x0002", 12, 1},    {"x0a0002", 12, 15}, {"l0a00", 12, 15},
                          {"missing", 12, 15}, {"", 12, 15},     {"usl0a0009", 1, 8}, {"usl0b0007", 0, 6}};
    for (const Case& c : cases) {
        const auto f = k.fields(menu::ranking_pass_code(k.database, k.result(c.race), 2, 61'000, clock));
        EXPECT_EQ(f[8], c.klass) << c.race;
        EXPECT_EQ(f[9], c.test) << c.race;
        EXPECT_EQ(f[3], 0u) << "no stock flag in licence tests";
        EXPECT_EQ(f[7], 61'000u);
    }
}

} // namespace
} // namespace kelv::test
