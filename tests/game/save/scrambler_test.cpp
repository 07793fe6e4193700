/*
 * Checks the coding of save files, garage headers and garage slots by round trips, damaged input
 * and comparison with a separate Python writer. A coded save starts as a salt word, a check word
 * and zero-padded data; the data is mixed with random draws and a running key, then two 4-byte
 * groups are swapped to places worked out from the length. Reading needs the same key and kind,
 * and tries the sets in use and both ways of multiplying. The sets in use are shared by the whole
 * process, so tests change them through DiscSets, which clears them again.
 */
#include "game/save/scrambler.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace ee = torv::ee;
using kelv::save::Product;
using kelv::save::ScramblerValues;
using Bytes = std::vector<std::uint8_t>;

// Made-up values: fractions whose products with small lengths are exact in both products.
ScramblerValues values() {
    ScramblerValues v;
    v.multiplier = 0x41C64E6Du;
    v.addend = 12345;
    // One pair for each kind from 0 to 4. The first fraction places the swap of the check word,
    // counted from byte 4, and the second that of the salt word, counted from byte 0. For a
    // 64-byte file of kind 0 the integer products are 0.5 * 56 = 28 and 0.25 * 60 = 15.
    v.fractions = {{{0x3F000000u, 0x3E800000u},   // 0.5, 0.25
                    {0x3F400000u, 0x3F100000u},   // 0.75, 0.5625
                    {0x3E000000u, 0x3F600000u},   // 0.125, 0.875
                    {0x3F200000u, 0x3EC00000u},   // 0.625, 0.375
                    {0x3F300000u, 0x3D800000u}}}; // 0.6875, 0.0625
    return v;
}

Bytes data_of(std::size_t n, int seed) {
    Bytes d(n);
    // i * 31 alone would repeat every 256 bytes. The i >> 5 term adds 8 over that stretch, so the
    // pattern repeats only after 8,192 bytes and misplaced blocks show up.
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i * 31 + seed * 7 + (i >> 5));
    return d;
}

TEST(SaveCrc32, PublishedValues) {
    const std::string check = "123456789";
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(kelv::save::crc32(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
              0xCBF43926u);
    EXPECT_EQ(kelv::save::crc32(std::span(reinterpret_cast<const std::uint8_t*>(fox.data()), fox.size())), 0x414FA339u);
    // No input gives 0 because the inversions at the start and end of CRC-32 cancel out.
    EXPECT_EQ(kelv::save::crc32({}), 0u);
}

TEST(Scrambler, LengthsRoundUpToSixtyFour) {
    // Eight bytes of salt and check word are added before rounding: 56 + 8 fills one block of 64,
    // while 57 + 8 = 65 needs two. 237,696 is itself a multiple of 64, so the eight bytes push it
    // into one more block.
    for (const auto& [in, out] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 64}, {1, 64}, {56, 64}, {57, 128}, {237696, 237760}, {237728, 237760}})
        EXPECT_EQ(kelv::save::scramble(data_of(in, 1), 0, 99, 1, values()).size(), out) << in;
}

TEST(Scrambler, UnscrambleGivesTheDataAndItsPaddingForEveryKindAndSalt) {
    // Kinds 3 and 4 also shuffle and have a test of their own below. Kind 5 has no fractions of
    // its own and must still come back.
    for (const std::uint32_t kind : {0u, 1u, 2u, 5u})
        for (const std::uint32_t salt : {0u, 1u, 0x8000000Fu, 0xFFFFFFFFu})
            for (const std::size_t n : {1u, 56u, 57u, 1000u}) {
                const Bytes d = data_of(n, static_cast<int>(salt + kind));
                const Bytes file = kelv::save::scramble(d, 0, salt, kind, values());
                const auto back = kelv::save::unscramble(file, 0, kind, values());
                ASSERT_TRUE(back) << kind << " " << salt << " " << n;
                Bytes expected = d;
                // Everything after the first 8 bytes comes back, zero padding included. The result
                // doesn't tell where the data ended, so a caller has to know the length from
                // elsewhere.
                expected.resize(file.size() - 8, 0);
                EXPECT_EQ(*back, expected) << kind << " " << salt << " " << n;
                // For n = 1 this compares a single byte, which could match by chance after a
                // change to values() or data_of; with fixed input the outcome is the same on every
                // run.
                EXPECT_NE(Bytes(file.begin() + 8, file.begin() + 8 + n), d);
            }
    // The key is part of the check word.
    const Bytes file = kelv::save::scramble(data_of(100, 3), 0x1234, 5, 1, values());
    // The key isn't stored in the file, so a reader without it can't tell a wrong key from a
    // damaged file.
    EXPECT_TRUE(kelv::save::unscramble(file, 0x1234, 1, values()));
    EXPECT_FALSE(kelv::save::unscramble(file, 0, 1, values()));
    // Another kind places the words elsewhere.
    EXPECT_FALSE(kelv::save::unscramble(kelv::save::scramble(data_of(100, 3), 0, 5, 1, values()), 0, 2, values()));
}

// Lengths whose swap places do not overlap the salt word with these values.
TEST(Scrambler, ShuffledKindsComeBackAndAreNotReadAsAnotherKind) {
    for (const std::uint32_t kind : {3u, 4u})
        for (const std::size_t n : {100u, 232u, 5000u}) {
            const Bytes d = data_of(n, static_cast<int>(kind));
            const Bytes file = kelv::save::scramble(d, 0, 0xC0FFEE00u + kind, kind, values());
            // Adding 63 before the division rounds up: 100 + 8 + 63 = 171, which gives 2 blocks,
            // or 128 bytes.
            ASSERT_EQ(file.size(), (n + 8 + 63) / 64 * 64);
            const auto back = kelv::save::unscramble(file, 0, kind, values());
            ASSERT_TRUE(back) << kind << " " << n;
            // Compares only the length of d; the padding behind it is left out here.
            EXPECT_TRUE(std::equal(d.begin(), d.end(), back->begin())) << kind << " " << n;
            EXPECT_FALSE(kelv::save::unscramble(file, 0, kind == 3 ? 4 : 3, values())) << kind << " " << n;
            EXPECT_FALSE(kelv::save::unscramble(kelv::save::scramble(d, 0, 7, 1, values()), 0, kind, values()));
        }
}

TEST(Scrambler, WrongLengthsGiveNothing) {
    // Zero is a multiple of 64 too, but leaves no room for the salt and check words, so it has to
    // be refused as well.
    for (const std::size_t n : {0u, 63u, 100u, 65u})
        EXPECT_FALSE(kelv::save::unscramble(Bytes(n, 0), 0, 1, values())) << n;
}

TEST(Scrambler, FlippingAnyByteMakesTheFileUnreadable) {
    // 100 bytes make a file of 128, so the loop also reaches the salt, the check word and the
    // padding. A changed salt gives other draws, a changed check word no longer matches, and a
    // changed data or padding byte alters the CRC.
    const Bytes file = kelv::save::scramble(data_of(100, 9), 0, 0xABCDEF01u, 1, values());
    ASSERT_TRUE(kelv::save::unscramble(file, 0, 1, values()));
    for (std::size_t i = 0; i < file.size(); ++i) {
        Bytes bad = file;
        bad[i] ^= 0x01;
        EXPECT_FALSE(kelv::save::unscramble(bad, 0, 1, values())) << i;
    }
}

// An independent python3 writer: its own MT19937 through random.setstate, zlib's CRC-32, and
// the two swap places either given (the console float's) or by integer products; kinds 3 and 4
// shuffle with draws scaled by the 24-bit truncated draw (the console float's product).
const std::string kPythonScramble =
    "import os,random,struct,sys,zlib\n"
    "M=0xFFFFFFFF\n"
    "def gen(seed):\n"
    "  s=[seed&M]\n"
    "  for i in range(1,624): s.append((1812433253*(s[-1]^(s[-1]>>30))+i)&M)\n"
    "  r=random.Random(); r.setstate((3,tuple(s)+(624,),None)); return r\n"
    "def times(n,f):\n"
    "  m=(f&0x7FFFFF)|0x800000; e=(f>>23)&255\n"
    "  return (m*n)>>(150-e)\n"
    "def mask(k): return k^(((k<<16)|(k>>16))&M)\n"
    "def swap(b,a,c):\n"
    "  x=bytes(b[a:a+4]); y=bytes(b[c:c+4]); b[a:a+4]=y; b[c:c+4]=x\n"
    "data=open(sys.argv[1],'rb').read()\n"
    "key,salt,mul,add,f1,f2=[int(v,0) for v in sys.argv[3:9]]\n"
    "pos=[int(v,0) for v in sys.argv[9:11]]\n"
    "n=(len(data)+8+63)//64*64\n"
    "b=bytearray(n); b[8:8+len(data)]=data\n"
    "c=zlib.crc32(bytes(b[8:]))^key\n"
    "struct.pack_into('<II',b,0,salt,c)\n"
    "g=gen((c+salt)&M); k=c^salt\n"
    "for at in range(8,n,4):\n"
    "  k=(k*mul+add)&M\n"
    "  w=struct.unpack_from('<I',b,at)[0]\n"
    "  struct.pack_into('<I',b,at,((w^g.getrandbits(32))-mask(k))&M)\n"
    "p1=pos[0] if pos else times(n-8,f1)\n"
    "p2=pos[1] if pos else times(n-4,f2)\n"
    "swap(b,4,4+p1)\n"
    "def t24(r):\n"
    "  e=max(r.bit_length()-24,0); return (r>>e)<<e\n"
    "if os.environ.get('KIND') in ('3','4'):\n"
    "  g=gen((salt^key)&M); sw=[]\n"
    "  for m in range(n-4,1,-1): sw.append((m-1,(t24(g.getrandbits(32))*m)>>32))\n"
    "  for a,c in sw: b[4+a],b[4+c]=b[4+c],b[4+a]\n"
    "swap(b,0,p2)\n"
    "open(sys.argv[2],'wb').write(bytes(b))\n";

// Writes the script and the data into dir, runs python3 and reads the file it makes. The arguments
// follow the order the script reads them in: input, output, key, salt, multiplier, addend, two
// fractions as bits, then the two swap places if given. The kind goes through the environment,
// since the script needs it only to decide on the shuffle.
Bytes python_scramble(const kelv::test::TempDir& dir, const Bytes& d, std::uint32_t key, std::uint32_t salt,
                      std::uint32_t kind, bool console_places) {
    const ScramblerValues v = values();
    kelv::test::write_file(dir / "scramble.py", kPythonScramble);
    kelv::test::write_file(dir / "data", std::string(d.begin(), d.end()));
    const auto& f = v.fractions[kind];
    std::string command = "KIND=" + std::to_string(kind) + " python3 " + (dir / "scramble.py").string() + " " + (dir / "data").string() + " " +
                          (dir / "out").string() + " " + std::to_string(key) + " " + std::to_string(salt) + " " +
                          std::to_string(v.multiplier) + " " + std::to_string(v.addend) + " " +
                          std::to_string(f[0].bits) + " " + std::to_string(f[1].bits);
    if (console_places) {
        // Must equal the padded length the script works out itself, or the places belong to
        // another file size: 57 bytes give 128 in both. The places come from times, so a
        // comparison made this way doesn't check times itself.
        const auto n = static_cast<std::uint32_t>((d.size() + 8 + 63) / 64 * 64);
        command += " " + std::to_string(kelv::save::times(n - 8, f[0], Product::console_float)) + " " +
                   std::to_string(kelv::save::times(n - 4, f[1], Product::console_float));
    }
    // A failed run gives an empty buffer, which equals no coded file since the shortest has 64
    // bytes; the caller's comparison then fails.
    if (kelv::test::run_command(command) != 0) return {};
    return kelv::test::read_bytes(dir / "out");
}

TEST(Scrambler, APythonWriterMakesTheSameFile) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    for (const std::uint32_t kind : {0u, 1u, 2u, 3u, 4u})
        for (const std::size_t n : {1u, 57u, 3000u}) {
            const Bytes d = data_of(n, static_cast<int>(kind));
            // Kind 2 is the one that runs with a key, so the key's part in the check word is
            // compared with Python's as well.
            const std::uint32_t key = kind == 2 ? 0x55AA55AAu : 0;
            const std::uint32_t salt = 0x9E3779B9u + static_cast<std::uint32_t>(n);
            EXPECT_EQ(kelv::save::scramble(d, key, salt, kind, values()), python_scramble(dir, d, key, salt, kind, true))
                << kind << " " << n;
        }
}

TEST(Scrambler, TimesInBothProducts) {
    // The hardware's product of 0.5 and 3,064 falls just below 1,532; the integer one does not.
    EXPECT_EQ(kelv::save::times(3064, ee::F(0x3F000000u), Product::console_float), 1531u);
    // A place that is one lower moves the swap by a byte, enough to make a file written with one
    // product unreadable with the other. That is why reading tries both.
    EXPECT_EQ(kelv::save::times(3064, ee::F(0x3F000000u), Product::mantissa), 1532u);
    // Past 2^24 the console float steps by 2: 0.75 of 33,554,444 is 25,165,833.
    EXPECT_EQ(kelv::save::times(33554444u, ee::F(0x3F400000u), Product::mantissa), 25165833u);
    // 33,554,444 is divisible by 4 and so exact as a float; the loss is in the result. Between
    // 2^24 and 2^25 a float holds only even whole numbers, so the odd 25,165,833 can't appear. The
    // check is an upper bound because the console's product may fall lower still.
    EXPECT_LE(kelv::save::times(33554444u, ee::F(0x3F400000u), Product::console_float), 25165832u);
    // Lengths from 2^31 are halved (keeping the low bit) and doubled: 2^31 in the float.
    EXPECT_EQ(kelv::save::times(0x80000003u, ee::F(0x3F000000u), Product::console_float), 0x40000000u);
}

TEST(Scrambler, AFileMadeWithTheIntegerProductUnscramblesOnTheSecondPass) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const Bytes d = data_of(3000, 5);
    // Without console places the script uses its own integer products.
    const Bytes file = python_scramble(dir, d, 0, 31337, 0, false);
    // 3000 + 8 is exactly 47 blocks of 64, so this file has no padding.
    ASSERT_EQ(file.size(), 3008u);
    // Shows that the two products really place the words apart here. If the files were equal, the
    // first pass would read this one and the second would go untested.
    EXPECT_NE(file, kelv::save::scramble(d, 0, 31337, 0, values()));
    const auto back = kelv::save::unscramble(file, 0, 0, values());
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(d.begin(), d.end(), back->begin()));
}

// The sets in use for one test; the own set alone again at its end.
class DiscSets {
public:
    explicit DiscSets(std::vector<ScramblerValues> sets) { kelv::save::set_disc_scrambler_values(std::move(sets)); }
    // Runs even when an ASSERT leaves the test early, so later tests start with the own set alone.
    // It clears the sets and doesn't bring back earlier ones, so two of these must not be nested.
    ~DiscSets() { kelv::save::set_disc_scrambler_values({}); }
    // A copy's destructor would clear the sets while the first object is still in use.
    DiscSets(const DiscSets&) = delete;
    DiscSets& operator=(const DiscSets&) = delete;
};

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 g(seed);
    Bytes b(n);
    // The low 8 bits of each draw are kept instead of using a distribution. The standard fixes the
    // sequence of mt19937 but not how distributions use it, so the same seed gives the same bytes
    // with every library.
    for (auto& x : b) x = static_cast<std::uint8_t>(g());
    return b;
}

TEST(SaveCrc32, EqualsZlibInPython) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    std::ostringstream ours;
    std::size_t i = 0;
    for (const std::size_t n : {0u, 1u, 1u, 3u, 64u, 1000u, 65537u, 1048576u}) {
        // The list holds length 1 twice: at i = 1 the byte is 0xFF, at i = 2 it is a random one.
        // Adding i to the seed also keeps inputs of equal length apart.
        const Bytes b = n == 1 && i == 1 ? Bytes{0xFF} : random_bytes(n, static_cast<std::uint32_t>(n + i));
        kelv::test::write_file(dir / ("b" + std::to_string(i)), std::string(b.begin(), b.end()));
        ours << kelv::save::crc32(b) << '\n';
        ++i;
    }
    // After the loop i is the number of files written, b0 onwards, and the script prints one
    // decimal number per line just as the stream above does.
    const std::string script = "import sys,zlib\nfor i in range(" + std::to_string(i) +
                               "): print(zlib.crc32(open(sys.argv[1]+'/b'+str(i),'rb').read()))\n";
    kelv::test::write_file(dir / "crc.py", script);
    const auto out = kelv::test::command_output("python3 " + (dir / "crc.py").string() + " " + dir.path().string());
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, ours.str());
}

TEST(ScramblerSets, TheOwnSetIsLastAndWritersUseTheFirst) {
    const ScramblerValues own = kelv::save::own_scrambler_values();
    // Holds only if no earlier test left sets behind, which the destructor of DiscSets sees to.
    ASSERT_EQ(kelv::save::scrambler_sets().size(), 1u);
    EXPECT_EQ(kelv::save::console_scrambler_values().multiplier, own.multiplier);
    // The injected set goes in front of the own one, so the count rises from 1 to 2 and writers,
    // which take the first set, change over to it.
    const DiscSets sets({values()});
    const auto now = kelv::save::scrambler_sets();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].multiplier, values().multiplier);
    EXPECT_EQ(now[1].multiplier, own.multiplier);
    EXPECT_EQ(kelv::save::console_scrambler_values().multiplier, values().multiplier);
    const Bytes d = data_of(300, 2);
    // With no set passed, scramble must take the first one in use.
    EXPECT_EQ(kelv::save::scramble(d, 0, 77, 1), kelv::save::scramble(d, 0, 77, 1, values()));
}

// Every padded length a writer makes, from 64 bytes to 4 MiB: both swap places are 0 or at
// least 4 bytes on (the 4-byte groups do not overlap) and the groups lie inside the file.
TEST(ScramblerSets, TheOwnFractionsKeepBothSwapsApartForEveryLength) {
    const ScramblerValues& own = kelv::save::own_scrambler_values();
    for (const Product p : {Product::console_float, Product::mantissa})
        for (std::uint32_t kind = 0; kind < 5; ++kind) {
            const auto& f = own.fractions[kind];
            // 0x3F800000 is 1.0 as a float. Fractions below it keep each product below the length
            // it is taken of.
            EXPECT_LT(ee::compare(f[0], ee::F(0x3F800000u)), 0);
            EXPECT_LT(ee::compare(f[1], ee::F(0x3F800000u)), 0);
            // Steps by 64 because coded files have no other lengths; 4 MiB itself is included,
            // which makes 65,536 lengths for each kind and product.
            for (std::uint32_t n = 64; n <= 4u << 20; n += 64) {
                const std::uint32_t p1 = kelv::save::times(n - 8, f[0], p);
                const std::uint32_t p2 = kelv::save::times(n - 4, f[1], p);
                // The first swap is counted from byte 4, so its far group ends at 4 + p1 + 4, and
                // the second from byte 0, ending at p2 + 4. A place of 1 to 3 would overlap the
                // group it is swapped with: with p2 = 2, bytes 2 to 5 would overwrite half of
                // bytes 0 to 3, and the swap could not be undone. Place 0 swaps a group with
                // itself and does nothing.
                if ((p1 != 0 && p1 < 4) || 4 + p1 + 4 > n || (p2 != 0 && p2 < 4) || p2 + 4 > n) {
                    ADD_FAILURE() << "kind " << kind << " length " << n << ": " << p1 << " " << p2;
                    // One bad length is enough; going on could report thousands more.
                    return;
                }
            }
        }
}

TEST(ScramblerOwnSet, LengthsRoundUpToSixtyFour) {
    for (const auto& [in, out] : std::vector<std::pair<std::size_t, std::size_t>>{
             {1, 64}, {56, 64}, {57, 128}, {237696, 237760}})
        EXPECT_EQ(kelv::save::scramble(data_of(in, 1), 0, 99, 0).size(), out) << in;
}

TEST(ScramblerOwnSet, RoundTripsOverKindsSaltsAndLengths) {
    // The lengths 55, 56 and 57 lie around the point where data and the 8 leading bytes fill one
    // block, and 0 gives a file of nothing but padding.
    for (std::uint32_t kind = 0; kind < 5; ++kind)
        for (const std::uint32_t salt : {0u, 0x12345678u, 0xFFFFFFFFu})
            for (const std::size_t n : {0u, 1u, 55u, 56u, 57u, 248u, 3000u, 237696u}) {
                // The longest input runs once per kind, with salt 0.
                if (n == 237696u && salt != 0) continue;
                const Bytes d = random_bytes(n, salt ^ kind ^ static_cast<std::uint32_t>(n));
                const Bytes file = kelv::save::scramble(d, 0, salt, kind);
                ASSERT_EQ(file.size(), (n + 8 + 63) / 64 * 64);
                const auto back = kelv::save::unscramble(file, 0, kind);
                ASSERT_TRUE(back) << kind << " " << salt << " " << n;
                Bytes expected = d;
                expected.resize(file.size() - 8, 0);
                EXPECT_EQ(*back, expected) << kind << " " << salt << " " << n;
            }
    // Kinds 1 to 4 each place the words their own way.
    const Bytes d = data_of(500, 4);
    for (std::uint32_t kind = 1; kind < 5; ++kind)
        for (std::uint32_t other = 0; other < 5; ++other)
            if (other != kind) {
                // A reader has to know the kind beforehand: the wrong one gives nothing, and
                // unscramble doesn't try the others.
                EXPECT_FALSE(kelv::save::unscramble(kelv::save::scramble(d, 0, 3, kind), 0, other)) << kind << other;
            }
    // Every kind above 4 is kind 0.
    EXPECT_TRUE(kelv::save::unscramble(kelv::save::scramble(d, 0, 3, 9), 0, 0));
}

// The two products place the words apart only where the console's product falls just short
// of a whole number: the first such padded length of each kind is written with the mantissa
// product, so the first pass misreads it.
TEST(ScramblerOwnSet, AFileMadeWithTheMantissaProductUnscramblesOnTheSecondPass) {
    const ScramblerValues& own = kelv::save::own_scrambler_values();
    std::size_t found = 0;
    for (std::uint32_t kind = 0; kind < 5; ++kind) {
        const auto& f = own.fractions[kind];
        std::uint32_t n = 64;
        // Walks up through the padded lengths while both swap places agree under the two products,
        // and stops at the first length where either differs.
        while (n <= 4u << 20 && kelv::save::times(n - 8, f[0], Product::console_float) ==
                                    kelv::save::times(n - 8, f[0], Product::mantissa) &&
               kelv::save::times(n - 4, f[1], Product::console_float) == kelv::save::times(n - 4, f[1], Product::mantissa))
            n += 64;
        // No difference up to 4 MiB means this kind can't show the second pass, so it is left out
        // of the count.
        if (n > 4u << 20) continue;
        ++found;
        // n - 8 bytes fill the file exactly, so there is no padding and the result can be compared
        // with d as a whole.
        const Bytes d = random_bytes(n - 8, kind * 7 + 1);
        const Bytes file = kelv::save::scramble(d, 0, 0xBADC0DEu, kind, own, Product::mantissa);
        ASSERT_EQ(file.size(), n);
        EXPECT_NE(file, kelv::save::scramble(d, 0, 0xBADC0DEu, kind, own)) << kind << " " << n;
        const auto back = kelv::save::unscramble(file, 0, kind);
        ASSERT_TRUE(back) << kind << " " << n;
        EXPECT_EQ(*back, d) << kind << " " << n;
    }
    // Without this bound the test would also pass if no kind had a length to try.
    EXPECT_GE(found, 3u);
}

TEST(ScramblerSets, AFileOfAnInjectedSetUnscramblesBehindAnotherSet) {
    ScramblerValues other = values();
    other.multiplier = 0x2C9277B5u;
    other.addend = 0xAC564B05u;
    const Bytes d = data_of(2000, 6);
    Bytes file, own_file;
    {
        // Holds only to the end of the block, so own_file below is written with the own set again.
        const DiscSets sets({values()});
        file = kelv::save::scramble(d, 0, 41, 3);
        EXPECT_EQ(file, kelv::save::scramble(d, 0, 41, 3, values()));
    }
    own_file = kelv::save::scramble(d, 0, 41, 3);
    EXPECT_NE(file, own_file);
    EXPECT_FALSE(kelv::save::unscramble(file, 0, 3)) << "the own set alone does not read it";
    // The two injected sets share their fractions and differ in multiplier and addend, so both
    // find the words in the same places and only the running key tells them apart. The file
    // matches the second set; own_file gets past both and matches the own set behind them.
    const DiscSets sets({other, values()});
    for (const Bytes& f : {file, own_file}) {
        const auto back = kelv::save::unscramble(f, 0, 3);
        ASSERT_TRUE(back);
        EXPECT_TRUE(std::equal(d.begin(), d.end(), back->begin()));
    }
    // A set passed by the caller is the only one tried; the sets in use don't step in.
    EXPECT_FALSE(kelv::save::unscramble(file, 0, 3, other));
}

TEST(ScramblerOwnSet, FlippingAnyByteAtEveryPositionMakesTheFileUnreadable) {
    // Kind 0 goes without the shuffle and kind 4 with it, so damage is tried on both paths.
    for (const std::uint32_t kind : {0u, 4u}) {
        const Bytes file = kelv::save::scramble(data_of(150, 9), 0, 0xABCDEF01u, kind);
        ASSERT_TRUE(kelv::save::unscramble(file, 0, kind));
        for (std::size_t i = 0; i < file.size(); ++i)
            for (const std::uint8_t bit : {0x01, 0x80}) {
                Bytes bad = file;
                bad[i] ^= bit;
                EXPECT_FALSE(kelv::save::unscramble(bad, 0, kind)) << kind << " " << i;
            }
    }
}

TEST(ScramblerOwnSet, BadLengthsAndRandomBytesGiveNothing) {
    for (std::uint32_t kind = 0; kind < 5; ++kind) {
        for (const std::size_t n : {0u, 1u, 63u, 65u, 100u, 127u})
            EXPECT_FALSE(kelv::save::unscramble(random_bytes(n, 3), 0, kind)) << n;
        // Lengths run from 64 to 1,280, all valid, so only the check word can refuse them. Random
        // bytes match a 32-bit word about once in four billion tries, and fixed seeds keep the
        // outcome the same on each run.
        for (std::uint32_t seed = 0; seed < 20; ++seed)
            EXPECT_FALSE(kelv::save::unscramble(random_bytes(64 * (1 + seed), seed), 0, kind)) << seed;
    }
}

TEST(ShuffleBits, UnshuffleGivesTheBufferBackAndTheBitsMove) {
    for (const std::size_t n : {1u, 64u, 1280u})
        for (const Product p : {Product::console_float, Product::mantissa}) {
            const Bytes original = random_bytes(n, static_cast<std::uint32_t>(n));
            Bytes b = original;
            kelv::save::shuffle_bits(b, 0x5EED, p);
            const auto ones = [](const Bytes& x) {
                std::size_t c = 0;
                for (const std::uint8_t v : x) c += static_cast<std::size_t>(std::popcount(v));
                return c;
            };
            // Compares the number of set bits, which an exchange keeps and any change of values
            // would most likely alter.
            EXPECT_EQ(ones(b), ones(original)) << "bits are exchanged, not changed";
            // A single byte has few places for its bits to go and may come out unchanged, so it is
            // left out here.
            if (n > 1) {
                EXPECT_NE(b, original) << n;
            }
            // Undoing takes the same seed and the same product, because the places come from draws
            // scaled with that product.
            kelv::save::unshuffle_bits(b, 0x5EED, p);
            EXPECT_EQ(b, original) << n;
        }
    // One set bit goes where the swap list sends it: never into the byte's own place for
    // every seed.
    std::size_t moved = 0;
    for (std::uint32_t seed = 0; seed < 64; ++seed) {
        Bytes b(8, 0);
        b[0] = 1;
        kelv::save::shuffle_bits(b, seed, Product::console_float);
        // Counts the seeds that send the bit out of its place; the bound of 50 out of 64 leaves
        // room for those that happen to put it back.
        if (b[0] != 1) ++moved;
        std::size_t ones = 0;
        for (const std::uint8_t v : b) ones += static_cast<std::size_t>(std::popcount(v));
        EXPECT_EQ(ones, 1u);
    }
    EXPECT_GT(moved, 50u);
}

// A plain 64-byte header: a fixed pattern in bytes 0 to 55, the key at 56 and the salt at 60, both
// with the low byte first. The key 0x9ABCDEF0 is stored as F0 DE BC 9A.
std::array<std::uint8_t, 64> header_of(std::uint32_t key, std::uint32_t salt) {
    std::array<std::uint8_t, 64> h{};
    for (std::size_t i = 0; i < 56; ++i) h[i] = static_cast<std::uint8_t>(i * 5 + 1);
    for (std::size_t i = 0; i < 4; ++i) {
        h[56 + i] = static_cast<std::uint8_t>(key >> (8 * i));
        h[60 + i] = static_cast<std::uint8_t>(salt >> (8 * i));
    }
    return h;
}

std::uint32_t word_14(const std::array<std::uint8_t, 64>& h) {
    // Word 14 starts at byte 14 * 4 = 56, where header_of puts the key. Each byte is widened to 32
    // unsigned bits first, as a byte of 0x80 or more shifted by 24 would not fit in an int.
    return std::uint32_t{h[56]} | std::uint32_t{h[57]} << 8 | std::uint32_t{h[58]} << 16 | std::uint32_t{h[59]} << 24;
}

TEST(GarageCoding, TheHeaderComesBackWithItsKeyAndNotUnderAnother) {
    for (const std::uint32_t key : {0u, 1u, 0x9ABCDEF0u})
        for (const std::uint32_t salt : {0u, 0x31415926u}) {
            const auto plain = header_of(key, salt);
            auto h = plain;
            kelv::save::encode_header(h, key);
            EXPECT_NE(h, plain);
            auto back = h;
            kelv::save::decode_header(back, key);
            EXPECT_EQ(back, plain) << key << " " << salt;
            // Word 14 shows whether a decode worked: it equals the key that was used only when
            // that key is the right one.
            EXPECT_EQ(word_14(back), key);
            auto wrong = h;
            kelv::save::decode_header(wrong, key + 1);
            EXPECT_NE(word_14(wrong), key + 1);
        }
    // Made under another set: read while the own set stands behind it, and the other way.
    ScramblerValues other = values();
    const auto plain = header_of(77, 5);
    auto own = plain;
    // Coded before the block, under the own set, so decoding it inside the block has to get past
    // the injected set to the own one behind it.
    kelv::save::encode_header(own, 77);
    auto disc = plain;
    {
        const DiscSets sets({other});
        kelv::save::encode_header(disc, 77);
        EXPECT_NE(disc, own);
        auto back = own;
        kelv::save::decode_header(back, 77);
        EXPECT_EQ(back, plain);
    }
    auto back = disc;
    kelv::save::decode_header(back, 77);
    EXPECT_NE(word_14(back), 77u) << "the own set alone does not read it";
}

TEST(GarageCoding, ASlotGivesTheRecordAndEightZeroBytesOnlyToItsIndexAndKey) {
    // A slot of 1,280 bytes gives back 1,216, so a record of 1,208 leaves eight bytes that must
    // come back as zero.
    const Bytes record = random_bytes(1208, 12);
    for (const std::uint32_t key : {0u, 0xFEEDFACEu})
        for (const std::uint32_t index : {0u, 1u, 999u}) {
            const Bytes slot = kelv::save::encode_slot(record, key, index, 0xA5A5A5A5u + index);
            ASSERT_EQ(slot.size(), 1280u);
            const auto back = kelv::save::decode_slot(slot, key, index);
            ASSERT_TRUE(back) << key << " " << index;
            Bytes expected = record;
            expected.resize(1216, 0);
            EXPECT_EQ(*back, expected);
            // The index takes part in the coding like a key: a slot copied to another position no
            // longer decodes.
            EXPECT_FALSE(kelv::save::decode_slot(slot, key, index + 1));
            EXPECT_FALSE(kelv::save::decode_slot(slot, key ^ 0x10, index));
            // Longer input reads its first 1,280 bytes; shorter gives nothing.
            Bytes longer = slot;
            longer.resize(1400, 0xEE);
            EXPECT_EQ(kelv::save::decode_slot(longer, key, index), back);
            EXPECT_FALSE(kelv::save::decode_slot(std::span(slot).first(1279), key, index));
        }
    // A record longer than the slot keeps its first 1,272 bytes, of which 1,216 come back.
    const Bytes big = random_bytes(1500, 13);
    const auto back = kelv::save::decode_slot(kelv::save::encode_slot(big, 5, 6, 7), 5, 6);
    ASSERT_TRUE(back);
    // Runs over the 1,216 bytes that came back and not over big, which is longer.
    EXPECT_TRUE(std::equal(back->begin(), back->end(), big.begin()));
    // A damaged slot gives nothing.
    Bytes slot = kelv::save::encode_slot(record, 5, 6, 7);
    // One flipped bit in the middle of the slot is enough for it to be refused.
    slot[640] ^= 0x04;
    EXPECT_FALSE(kelv::save::decode_slot(slot, 5, 6));
}

TEST(GarageCoding, ASlotOfAnInjectedSetDecodesBehindAnother) {
    const Bytes record = random_bytes(1208, 14);
    Bytes slot;
    {
        const DiscSets sets({values()});
        slot = kelv::save::encode_slot(record, 3, 4, 5);
    }
    // The injected set ended with the block, and the own set alone can't read the slot.
    EXPECT_FALSE(kelv::save::decode_slot(slot, 3, 4));
    ScramblerValues other = values();
    other.addend = 1;
    // The first set differs from the right one only in its addend, so it must fail and leave the
    // slot to the second.
    const DiscSets sets({other, values()});
    const auto back = kelv::save::decode_slot(slot, 3, 4);
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), back->begin()));
}

TEST(GarageCoding, ANewGarageFillDependsOnItsKeyOnly) {
    // 1,280,000 bytes are room for 1,000 slots of 1,280, which fits 999 being the highest index
    // tried above.
    Bytes a(1280000), b(1280000), c(1280000);
    kelv::save::fill_new_garage(a, 0x1234u);
    kelv::save::fill_new_garage(b, 0x1234u);
    kelv::save::fill_new_garage(c, 0x1235u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    std::array<std::size_t, 256> counts{};
    for (const std::uint8_t x : a) ++counts[x];
    // An even spread over 256 values would be 5,000 of each, so 4,000 is far below what chance
    // would give.
    for (const std::size_t n : counts) EXPECT_GT(n, 4000u) << "every byte value comes up";
    // A shorter fill is the start of the longer one.
    Bytes start(100);
    kelv::save::fill_new_garage(start, 0x1234u);
    EXPECT_TRUE(std::equal(start.begin(), start.end(), a.begin()));
}

TEST(SaveFolderOrder, RanksTheFilesOfAGameSave) {
    struct Case {
        const char* name;
        const char* payload;
        int rank;
    };
    // The order of the tests matters where names coincide: garage comes before the payload, and
    // the payload before the icon names, so a payload called icon.sys ranks 1 and not 3. Names are
    // compared with their case, which puts "Garage" among the rest at 4.
    for (const Case& c : {Case{"garage", "BISLPM-66666GAMEDATA", 0}, Case{"garage", "garage", 0},
                          Case{"BISLPM-66666GAMEDATA", "BISLPM-66666GAMEDATA", 1}, Case{"icon0.ico", "x", 2},
                          Case{"icon.sys", "x", 3}, Case{"icon.sys", "icon.sys", 1}, Case{"thumbnail", "x", 4},
                          Case{"", "x", 4}, Case{"Garage", "x", 4}})
        EXPECT_EQ(kelv::save::file_order(c.name, c.payload), c.rank) << c.name << " " << c.payload;
}

} // namespace
