#include "game/save/scrambler.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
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
    v.fractions = {{{0x3F000000u, 0x3E800000u},   // 0.5, 0.25
                    {0x3F400000u, 0x3F100000u},   // 0.75, 0.5625
                    {0x3E000000u, 0x3F600000u},   // 0.125, 0.875
                    {0x3F200000u, 0x3EC00000u},   // 0.625, 0.375
                    {0x3F300000u, 0x3D800000u}}}; // 0.6875, 0.0625
    return v;
}

Bytes data_of(std::size_t n, int seed) {
    Bytes d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i * 31 + seed * 7 + (i >> 5));
    return d;
}

TEST(SaveCrc32, PublishedValues) {
    const std::string check = "123456789";
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(kelv::save::crc32(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
              0xCBF43926u);
    EXPECT_EQ(kelv::save::crc32(std::span(reinterpret_cast<const std::uint8_t*>(fox.data()), fox.size())), 0x414FA339u);
    EXPECT_EQ(kelv::save::crc32({}), 0u);
}

TEST(Scrambler, LengthsRoundUpToSixtyFour) {
    for (const auto& [in, out] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 64}, {1, 64}, {56, 64}, {57, 128}, {237696, 237760}, {237728, 237760}})
        EXPECT_EQ(kelv::save::scramble(data_of(in, 1), 0, 99, 1, values()).size(), out) << in;
}

TEST(Scrambler, UnscrambleGivesTheDataAndItsPaddingForEveryKindAndSalt) {
    for (const std::uint32_t kind : {0u, 1u, 2u, 5u})
        for (const std::uint32_t salt : {0u, 1u, 0x8000000Fu, 0xFFFFFFFFu})
            for (const std::size_t n : {1u, 56u, 57u, 1000u}) {
                const Bytes d = data_of(n, static_cast<int>(salt + kind));
                const Bytes file = kelv::save::scramble(d, 0, salt, kind, values());
                const auto back = kelv::save::unscramble(file, 0, kind, values());
                ASSERT_TRUE(back) << kind << " " << salt << " " << n;
                Bytes expected = d;
                expected.resize(file.size() - 8, 0);
                EXPECT_EQ(*back, expected) << kind << " " << salt << " " << n;
                EXPECT_NE(Bytes(file.begin() + 8, file.begin() + 8 + n), d);
            }
    // The key is part of the check word.
    const Bytes file = kelv::save::scramble(data_of(100, 3), 0x1234, 5, 1, values());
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
            ASSERT_EQ(file.size(), (n + 8 + 63) / 64 * 64);
            const auto back = kelv::save::unscramble(file, 0, kind, values());
            ASSERT_TRUE(back) << kind << " " << n;
            EXPECT_TRUE(std::equal(d.begin(), d.end(), back->begin())) << kind << " " << n;
            EXPECT_FALSE(kelv::save::unscramble(file, 0, kind == 3 ? 4 : 3, values())) << kind << " " << n;
            EXPECT_FALSE(kelv::save::unscramble(kelv::save::scramble(d, 0, 7, 1, values()), 0, kind, values()));
        }
}

TEST(Scrambler, WrongLengthsGiveNothing) {
    for (const std::size_t n : {0u, 63u, 100u, 65u})
        EXPECT_FALSE(kelv::save::unscramble(Bytes(n, 0), 0, 1, values())) << n;
}

TEST(Scrambler, FlippingAnyByteMakesTheFileUnreadable) {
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
        const auto n = static_cast<std::uint32_t>((d.size() + 8 + 63) / 64 * 64);
        command += " " + std::to_string(kelv::save::times(n - 8, f[0], Product::console_float)) + " " +
                   std::to_string(kelv::save::times(n - 4, f[1], Product::console_float));
    }
    if (kelv::test::run_command(command) != 0) return {};
    return kelv::test::read_bytes(dir / "out");
}

TEST(Scrambler, APythonWriterMakesTheSameFile) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    for (const std::uint32_t kind : {0u, 1u, 2u, 3u, 4u})
        for (const std::size_t n : {1u, 57u, 3000u}) {
            const Bytes d = data_of(n, static_cast<int>(kind));
            const std::uint32_t key = kind == 2 ? 0x55AA55AAu : 0;
            const std::uint32_t salt = 0x9E3779B9u + static_cast<std::uint32_t>(n);
            EXPECT_EQ(kelv::save::scramble(d, key, salt, kind, values()), python_scramble(dir, d, key, salt, kind, true))
                << kind << " " << n;
        }
}

TEST(Scrambler, TimesInBothProducts) {
    // The hardware's product of 0.5 and 3,064 falls just below 1,532; the integer one does not.
    EXPECT_EQ(kelv::save::times(3064, ee::F(0x3F000000u), Product::console_float), 1531u);
    EXPECT_EQ(kelv::save::times(3064, ee::F(0x3F000000u), Product::mantissa), 1532u);
    // Past 2^24 the console float steps by 2: 0.75 of 33,554,444 is 25,165,833.
    EXPECT_EQ(kelv::save::times(33554444u, ee::F(0x3F400000u), Product::mantissa), 25165833u);
    EXPECT_LE(kelv::save::times(33554444u, ee::F(0x3F400000u), Product::console_float), 25165832u);
    // Lengths from 2^31 are halved (keeping the low bit) and doubled: 2^31 in the float.
    EXPECT_EQ(kelv::save::times(0x80000003u, ee::F(0x3F000000u), Product::console_float), 0x40000000u);
}

TEST(Scrambler, AFileMadeWithTheIntegerProductUnscramblesOnTheSecondPass) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const Bytes d = data_of(3000, 5);
    const Bytes file = python_scramble(dir, d, 0, 31337, 0, false);
    ASSERT_EQ(file.size(), 3008u);
    EXPECT_NE(file, kelv::save::scramble(d, 0, 31337, 0, values()));
    const auto back = kelv::save::unscramble(file, 0, 0, values());
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(d.begin(), d.end(), back->begin()));
}

} // namespace
