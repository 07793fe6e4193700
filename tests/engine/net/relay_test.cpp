// The relay server's datagrams, the punch datagram, session codes and numeric endpoints.

#include "engine/base/bytes.h"
#include "engine/net/relay.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace torv::net;
using Bytes = std::vector<std::uint8_t>;

// FNV-1a over the key's bytes, the smaller id, the larger, from the shared basis.
std::uint64_t model_pair_key(std::uint64_t key, std::uint8_t a, std::uint8_t b) {
    std::uint64_t h = kPairKeyBasis;
    Bytes bytes;
    torv::put_u64(bytes, key);
    // The smaller id is hashed first, so the pair (5, 3) gives the same bytes as (3, 5) and both
    // ends arrive at one key.
    bytes.push_back(a < b ? a : b);
    bytes.push_back(a < b ? b : a);
    for (const std::uint8_t byte : bytes) {
        h ^= byte;
        h *= 1099511628211ULL;
    }
    return h == 0 ? 1 : h;
}

Bytes header(const char* magic, std::uint16_t protocol, std::uint8_t kind) {
    // Seven bytes: four of the magic without the string's closing zero, the protocol with its low
    // byte first, then the kind.
    Bytes b(magic, magic + 4);
    b.push_back(static_cast<std::uint8_t>(protocol));
    b.push_back(static_cast<std::uint8_t>(protocol >> 8));
    b.push_back(kind);
    return b;
}

TEST(RelayDatagram, RequestIsPaddedTo64WithTheCommonPartFirst) {
    Writer w = rv_request(Rv::Keepalive, 0x1122334455667788ULL, GameVersion{1, 2, 3, "-rc1"});
    w.str("AB2CD3EF");
    rv_pad(w, kRelayRequestSize);
    ASSERT_EQ(w.data.size(), 64u);
    // The common part is 4 + 2 + 1 + 8 + 6 = 21 bytes: magic, protocol, kind, key and three
    // version numbers of two bytes each, low byte first. The "-rc1" of the version is not sent:
    // byte 21 is already the length of the code.
    const Bytes head(w.data.begin(), w.data.begin() + 21);
    const Bytes want = {'V', 'X', '3', 'S', 3, 0, 3, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 1, 0, 2, 0, 3, 0};
    EXPECT_EQ(head, want);
    EXPECT_EQ(w.data[21], 8);
    // The eight characters of the code take bytes 22 to 29, so the padding starts at 30.
    for (std::size_t i = 30; i < 64; ++i) EXPECT_EQ(w.data[i], 0) << i;

    Writer longer = rv_begin(Rv::Register, 3);
    longer.data.resize(70, 0xAA);
    rv_pad(longer, kRelayRequestSize);
    EXPECT_EQ(longer.data.size(), 70u);
}

TEST(RelayDatagram, ParseTakesOnlyProtocolThree) {
    Rv kind{};
    Reader r;
    // Six bytes lack the kind, so the right magic and protocol are not enough, and the version
    // reads as 0.
    const Bytes six = {'V', 'X', '3', 'S', 3, 0};
    EXPECT_FALSE(rv_parse(six, kind, r));
    EXPECT_EQ(rv_version(six), 0);
    EXPECT_FALSE(rv_parse(header("VX3N", 3, 2), kind, r));
    EXPECT_EQ(rv_version(header("VX3N", 3, 2)), 0);
    EXPECT_FALSE(rv_parse(header("VX3S", 2, 2), kind, r));
    // The version is given even for a protocol that rv_parse refuses, so a caller can tell a peer
    // of another version from a stray datagram, which gives 0.
    EXPECT_EQ(rv_version(header("VX3S", 2, 2)), 2);
    EXPECT_EQ(rv_version(header("VX3S", 4, 2)), 4);

    Bytes ok = header("VX3S", 3, 8);
    ok.push_back(0x42);
    ASSERT_TRUE(rv_parse(ok, kind, r));
    EXPECT_EQ(kind, Rv::LinkReady);
    EXPECT_EQ(r.u8_(), 0x42);
}

TEST(RelayDatagram, EndpointListKeepsShortEntriesBelowTheMaximum) {
    Writer w;
    const std::vector<std::string> list = {"10.0.0.1:1", "", std::string(64, '9'), "10.0.0.4:4", "10.0.0.5:5",
                                           "10.0.0.6:6", "10.0.0.7:7", "10.0.0.8:8"};
    put_endpoints(w, list, 8);
    w.u8_(0x77);
    Reader r(w.data);
    const auto got = get_endpoints(r, 6);
    EXPECT_TRUE(r.ok);
    // The limit of 6 applies to places in the list, not to entries kept. Place 1 is empty, place 2
    // has 64 characters, and places 6 and 7 lie past the limit, which leaves four of the eight.
    EXPECT_EQ(got, (std::vector<std::string>{"10.0.0.1:1", "10.0.0.4:4", "10.0.0.5:5", "10.0.0.6:6"}));
    EXPECT_EQ(r.u8_(), 0x77) << "the whole list was read";

    Writer four;
    put_endpoints(four, list, 4);
    EXPECT_EQ(four.data[0], 4);

    // 255 entries of 63 bytes: all read, six kept.
    Writer many;
    many.u8_(255);
    for (int i = 0; i < 255; ++i) many.str(std::string(63, static_cast<char>('a' + i % 26)));
    Reader big(many.data);
    EXPECT_EQ(get_endpoints(big, 6).size(), 6u);
    EXPECT_TRUE(big.ok);

    Bytes cut = w.data;
    // The count takes one byte, the first entry 11, the empty one 1 and the third a length byte,
    // 14 in all. A cut at 15 falls one character into the third entry: the entry read before it is
    // still returned, and the reader is marked as failed.
    cut.resize(15);
    Reader short_read(cut);
    EXPECT_EQ(get_endpoints(short_read, 6), std::vector<std::string>{"10.0.0.1:1"});
    EXPECT_FALSE(short_read.ok);
}

TEST(RelayDatagram, PairKeyIsSymmetricAndFollowsTheHash) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t k = random();
        const auto a = static_cast<std::uint8_t>(random()), b = static_cast<std::uint8_t>(random());
        EXPECT_EQ(pair_key(k, a, b), model_pair_key(k, a, b));
        EXPECT_EQ(pair_key(k, a, b), pair_key(k, b, a));
        EXPECT_NE(pair_key(k, a, b), 0u);
    }
    const std::uint64_t k = 0x0123456789ABCDEFULL;
    EXPECT_EQ(pair_key(k, 3, 5), pair_key(k, 5, 3));
    EXPECT_NE(pair_key(k, 3, 5), pair_key(k, 3, 6));
    EXPECT_NE(pair_key(0, 0, 0), 0u);
}

TEST(SessionCode, NormaliseCheckAndFormat) {
    EXPECT_EQ(normalize_code(" ab2c-d3ef "), "AB2CD3EF");
    EXPECT_EQ(normalize_code("ab2c d3ef"), "AB2CD3EF");
    struct Case {
        const char* text;
        bool valid;
        const char* shown;
    };
    const Case cases[] = {
        {"AB2CD3EF", true, "AB2C-D3EF"}, {"AB2CD3E1", false, "AB2CD3E1"}, {"AB2CD3EFG", false, "AB2CD3EFG"},
        {"AB2C-D3EF", false, "AB2C-D3EF"}, {"hello", false, "hello"},     {"ab2cd3ef", false, "ab2cd3ef"},
        {"AB2CD3EI", false, "AB2CD3EI"}, {"ZZZZ9999", true, "ZZZZ-9999"}, {"", false, ""},
    };
    // valid_code takes only the normalised form, eight capitals and digits of the alphabet, so a
    // hyphen or a small letter is enough to refuse a code. format_code puts the hyphen into a
    // valid code and returns other text unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(valid_code(c.text), c.valid) << c.text;
        EXPECT_EQ(format_code(c.text), c.shown) << c.text;
    }
    for (const char c : kCodeAlphabet) EXPECT_TRUE(c != 'I' && c != 'L' && c != 'O' && c != '0' && c != '1');
    EXPECT_EQ(kCodeAlphabet.size(), 31u);
}

TEST(PunchDatagram, SeventeenBytesOfSessionProtocolSix) {
    const Bytes d = write_punch({0x0102030405060708ULL, 3, 5, true});
    const Bytes want = {'V', 'X', '3', 'P', 6, 0, 8, 7, 6, 5, 4, 3, 2, 1, 3, 5, 1};
    EXPECT_EQ(d, want);
    const auto p = read_punch(d);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->key, 0x0102030405060708ULL);
    EXPECT_EQ(p->from, 3);
    EXPECT_EQ(p->to, 5);
    EXPECT_TRUE(p->heard);

    Bytes other = d;
    other[4] = 5;
    EXPECT_FALSE(read_punch(other));
    EXPECT_FALSE(read_punch(Bytes(d.begin(), d.end() - 1)));
    Bytes two = d;
    // Only 1 means heard. Another value does not make the datagram invalid; it reads as not heard.
    two[16] = 2;
    EXPECT_FALSE(read_punch(two)->heard);
}

TEST(NumericAddress, OnlyNumbersAndNoLookup) {
    struct Case {
        const char* text;
        bool ok;
        const char* shown;
    };
    const Case cases[] = {
        {"10.1.2.3:5000", true, "10.1.2.3:5000"}, {"10.1.2.3", true, "10.1.2.3:47630"},
        {"[fd00::5]:80", true, "[fd00::5]:80"},   {"[fd00::5]", true, "[fd00::5]:47630"},
        {"localhost:80", false, ""},              {"10.1.2.3:99999", false, ""},
        {"10.1.2.3:", false, ""},                 {"[fd00::5", false, ""},
        {"example.org", false, ""},               {"", false, ""},
        {"10.1.2:80", false, ""},                 {"[fd00::5]x80", false, ""},
    };
    // A missing port becomes the default 47630, but a colon with nothing after it is an error, as
    // is a port above 65535. After a closing bracket only a colon may follow, and an IPv4 address
    // needs all four numbers.
    for (const auto& c : cases) {
        Address a;
        EXPECT_EQ(numeric_address(c.text, 47630, a), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ(a.to_string(), c.shown) << c.text; }
    }
}

} // namespace
