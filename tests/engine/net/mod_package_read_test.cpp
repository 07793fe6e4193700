// Mod-car packages as they arrive from another player: reading the serialised form with every
// refusal, and installing a read package as a downloaded mod folder.

#include "engine/base/bytes.h"
#include "engine/net/mod_package.h"

#include "engine/base/png.h"
#include "engine/car_visuals/glb.h"
#include "tests/support/glb_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using torv::game::ModPackage;
using torv::game::install_mod_package;
using torv::game::parse_mod_package;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A package laid out by hand, in the order given, so that counts and lengths may lie.
struct Layout {
    std::string label = "m";
    std::vector<std::pair<std::string, Bytes>> files;
    // A value of 0 or more is written in place of the true number, whatever files holds.
    int count = -1; // -1: the number of files
    // Bytes put after the last file, where a well-formed package ends.
    Bytes trailing;

    // Writes an eight-byte signature, the label behind a length byte, the file count, then for
    // each file its path behind a length byte, a four-byte little-endian size and the data.
    // Nothing is checked here, so a Layout can break any rule of the reader.
    Bytes bytes() const {
        Bytes out = {'V', 'X', '3', 'P', 'K', 'G', '1', 0};
        // Only the low byte of the length is kept while the whole label follows, so a label or
        // path over 255 bytes would put every later field out of step.
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
        out.push_back(static_cast<std::uint8_t>(count < 0 ? files.size() : static_cast<std::size_t>(count)));
        for (const auto& [path, data] : files) {
            out.push_back(static_cast<std::uint8_t>(path.size()));
            out.insert(out.end(), path.begin(), path.end());
            const auto n = static_cast<std::uint32_t>(data.size());
            torv::put_u32(out, n);
            out.insert(out.end(), data.begin(), data.end());
        }
        out.insert(out.end(), trailing.begin(), trailing.end());
        return out;
    }
};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Filler is enough for the reading tests: parsing judges paths and sizes and does not decode
// pictures or models. Installing does, so those tests use real pictures.
Bytes filled(std::size_t n) { return Bytes(n, 0x5A); }

// The smallest package that reads: its one definition is named after the label. Most refusals
// below start from it and change one thing.
Layout car() { return Layout{"m", {{"cars/m.ini", text("[car]\nlabel = m\n")}}}; }

// Turns the outcome into one string to compare: "read" for success, otherwise the error text. The
// starting value "unchanged" shows up if a parse fails without giving a reason.
std::string refusal(const Bytes& bytes) {
    std::string error = "unchanged";
    const auto package = parse_mod_package(bytes, &error);
    if (package) return "read";
    return error;
}

TEST(ModPackageRead, PackageWrittenByAnIndependentScriptReads) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // The script builds the format without the engine's writer, so a mistake made alike in writer
    // and reader cannot cancel out here.
    kelv::test::write_file(dir / "write.py",
                           "import struct, sys\n"
                           "files = [(b'cars/car7.ini', b'[car]\\nlabel = car7\\n'), (b'car7.glb', bytes(range(200))),\n"
                           "         (b'pics/thumb.png', b'\\x89PNG' * 3)]\n"
                           "out = b'VX3PKG1\\x00' + bytes([4]) + b'car7' + bytes([len(files)])\n"
                           "for p, d in files: out += bytes([len(p)]) + p + struct.pack('<I', len(d)) + d\n"
                           "open(sys.argv[1], 'wb').write(out)\n");
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "write.py").string() + "' '" + (dir / "p").string() + "'"), 0);
    std::string error;
    const auto package = parse_mod_package(kelv::test::read_bytes(dir / "p"), &error);
    ASSERT_TRUE(package) << error;
    EXPECT_EQ(package->name, "car7");
    ASSERT_EQ(package->files.size(), 3u);
    EXPECT_EQ(package->files[0].path, "cars/car7.ini");
    EXPECT_EQ(package->files[0].data, text("[car]\nlabel = car7\n"));
    EXPECT_EQ(package->files[1].path, "car7.glb");
    ASSERT_EQ(package->files[1].data.size(), 200u);
    // The model holds the bytes 0 to 199 in order, so the last one being 199 shows that the data
    // was neither shifted nor cut.
    EXPECT_EQ(package->files[1].data[199], 199);
    EXPECT_EQ(package->files[2].path, "pics/thumb.png");
    EXPECT_EQ(package->files[2].data.size(), 12u);
}

TEST(ModPackageRead, WhatTheWriterWritesReadsBack) {
    ModPackage p;
    p.name = "m";
    // Given out of order on purpose: the round trip brings back the definition first, then a.glb,
    // then z.png.
    p.files = {{"z.png", text("zz")}, {"cars/m.ini", text("ini")}, {"a.glb", filled(3)}};
    const auto back = parse_mod_package(torv::game::serialize_mod_package(p), nullptr);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->files.size(), 3u);
    EXPECT_EQ(back->files[0].path, "cars/m.ini");
    EXPECT_EQ(back->files[1].path, "a.glb");
    EXPECT_EQ(back->files[2].data, text("zz"));
}

// Large files are copied on their own path: every byte must come back, at sizes on and off the
// 2 MB boundaries it works in.
TEST(ModPackageRead, LargeFilesReadBackWhole) {
    // One byte under 4 MiB, exactly 4 MiB, 6 MiB and 3 bytes, and 16 MiB, which is the largest
    // model allowed.
    for (const std::size_t size : {std::size_t{4194303}, std::size_t{4194304}, std::size_t{6291459}, std::size_t{16777216}}) {
        ModPackage p;
        p.name = "m";
        Bytes model(size);
        // The contents come from a generator seeded with the size, so a block that is skipped,
        // repeated or swapped changes the result. A constant fill would hide that.
        std::uint32_t x = static_cast<std::uint32_t>(size);
        for (auto& b : model) {
            x = x * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            b = static_cast<std::uint8_t>(x >> 24);
        }
        p.files = {{"cars/m.ini", text("ini")}, {"a.glb", model}};
        std::string error;
        const auto back = parse_mod_package(torv::game::serialize_mod_package(p), &error);
        ASSERT_TRUE(back) << error;
        ASSERT_EQ(back->files.size(), 2u);
        EXPECT_TRUE(back->files[1].data == model) << size;
    }
}

TEST(ModPackageRead, WholeSizeLimitIsExact) {
    // 11 bytes of head, the definition's 25, a full model's 16,777,226, the second model's head 10.
    Layout l = car();
    // The definition shrinks to 10 filler bytes, which makes its entry 1 + 10 + 4 + 10 = 25 bytes.
    l.files[0].second = filled(10);
    l.files.push_back({"a.glb", filled(torv::game::kPackageModelMax)});
    // Comes to 16,777,160 bytes, 56 below the limit for one model, so only the limit on the whole
    // package is being tested.
    l.files.push_back({"b.glb", filled(torv::game::kModPackageMax - 16777272)});
    Bytes bytes = l.bytes();
    ASSERT_EQ(bytes.size(), 33554432u);
    EXPECT_EQ(refusal(bytes), "read");
    // The extra byte would also count as trailing data. The expected message shows that the whole
    // size is judged first.
    bytes.push_back(0);
    EXPECT_EQ(refusal(bytes), "package: too large");
}

TEST(ModPackageRead, Refusals) {
    struct Case {
        const char* what;
        Layout layout;
        const char* error;
    };
    // Appends files to the valid car, leaving the definition in first place.
    auto with = [](std::vector<std::pair<std::string, Bytes>> extra) {
        Layout l = car();
        l.files.insert(l.files.end(), extra.begin(), extra.end());
        return l;
    };
    Layout zero = car(), nine = car(), trailing = car(), none{"m", {{"a.png", filled(4)}}};
    // The count says 0 although a file follows it.
    zero.count = 0;
    nine.count = 9;
    // With the definition this makes nine real files, so the refusal is about the number and not
    // about files missing behind a false count.
    for (int i = 0; i < 8; ++i) nine.files.push_back({"f" + std::to_string(i) + ".png", filled(1)});
    trailing.trailing = {0};
    Layout big_def{"m", {{"cars/m.ini", filled(65537)}}};
    Layout just_def{"m", {{"cars/m.ini", filled(65536)}}};
    // The definition's name must match the label's case exactly, while the duplicate check further
    // down ignores case: CARS/M.INI collides with cars/m.ini.
    Layout case_def{"m", {{"cars/M.ini", filled(1)}}};
    Layout other_def{"m", {{"cars/x.ini", filled(1)}}};
    Layout long_label{std::string(255, 'a'), {{"cars/" + std::string(255, 'a') + ".ini", {}}}};
    // "cars/" + 255 letters + ".ini" is 264 bytes, which a length byte cannot state. Cut to 255,
    // the path fits its field but loses its extension.
    long_label.files[0].first.resize(255);
    // Some rows break more than one rule, so they also fix the order of the checks: CARS/M.INI is
    // reported as a duplicate before its name is compared with the label. A null error means that
    // just the start of the message is compared.
    const Case cases[] = {
        {"count 0", zero, "package: bad file count"},
        {"count 9", nine, "package: bad file count"},
        {"nothing but pictures", none, "package: exactly one car definition expected"},
        {"a byte after the last file", trailing, "package: trailing data"},
        {"definition of 65,536 bytes", just_def, "read"},
        {"definition of 65,537 bytes", big_def, "package: definition too large"},
        {"definition in another case", case_def, "package: the definition must be cars/m.ini"},
        {"definition of another car", other_def, "package: the definition must be cars/m.ini"},
        {"255-byte label and path", long_label, nullptr},
        {"picture of 4 MiB", with({{"a.png", filled(4194304)}}), "read"},
        {"picture over 4 MiB", with({{"p/a.png", filled(4194305)}}), "package: p/a.png is larger than 4 MB"},
        {"model over 16 MiB", with({{"A.GLB", filled(16777217)}}), "package: A.GLB is larger than 16 MB"},
        {"upper-case model", with({{"A.GLB", filled(3)}}), "read"},
        {"no extension", with({{"cars/readme", filled(3)}}), "package: file type not allowed: cars/readme"},
        {"other extension", with({{"a.txt", filled(3)}}), "package: file type not allowed: a.txt"},
        {"dot dot", with({{"cars/../x.png", filled(3)}}), "package: unsafe path 'cars/../x.png'"},
        {"absolute", with({{"/x.png", filled(3)}}), "package: unsafe path '/x.png'"},
        {"line break shown as ?", with({{"a\nb.png", filled(3)}}), "package: unsafe path 'a?b.png'"},
        {"case-only duplicate", with({{"a.png", filled(1)}, {"A.png", filled(1)}}), "package: duplicate path 'A.png'"},
        {"duplicate definition", with({{"CARS/M.INI", filled(1)}}), "package: duplicate path 'CARS/M.INI'"},
        {"second definition", with({{"cars/n.ini", filled(1)}}), "package: the definition must be cars/m.ini"},
    };
    for (const Case& c : cases) {
        const std::string got = refusal(c.layout.bytes());
        if (c.error) EXPECT_EQ(got, c.error) << c.what;
        else EXPECT_EQ(got.rfind("package: unsafe path '", 0), 0u) << c.what << ": " << got;
    }
}

TEST(ModPackageRead, SizesPastTheEndAreTruncated) {
    Bytes bytes = Layout{"m", {{"cars/m.ini", {}}}}.bytes();
    // The only file is empty, so the package ends with its size field and these four bytes are
    // that size. A 32-bit sum of position and size would wrap round and seem to fit.
    for (std::size_t i = bytes.size() - 4; i < bytes.size(); ++i) bytes[i] = 0xFF; // 2^32 - 1
    EXPECT_EQ(refusal(bytes), "package: truncated");
    // The top byte comes last, so the size is now 2^31 - 1, the largest signed 32-bit value. Both
    // sizes also exceed the definition's limit, yet the missing bytes are what must be reported.
    bytes[bytes.size() - 1] = 0x7F;
    EXPECT_EQ(refusal(bytes), "package: truncated");
}

TEST(ModPackageRead, EveryCutIsRefused) {
    Layout l = car();
    l.files.push_back({"a.png", filled(9)});
    const Bytes whole = l.bytes();
    // Tries every length from 0 to 60 of a 61-byte package. Only these three messages may appear:
    // a half-read path or file must not reach a later check and be blamed for something else.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const std::string got = refusal(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_TRUE(got == "package: not a car package" || got == "package: bad file count" || got == "package: truncated")
            << n << ": " << got;
    }
    // Shows that the cuts alone caused the refusals above.
    EXPECT_EQ(refusal(whole), "read");
}

TEST(ModPackageRead, ShortOrForeignBytes) {
    EXPECT_EQ(refusal({}), "package: not a car package");
    // Seven bytes: the signature's closing zero is missing.
    EXPECT_EQ(refusal(text("VX3PKG1")), "package: not a car package");
    Bytes other = car().bytes();
    other[6] = '2';
    EXPECT_EQ(refusal(other), "package: not a car package");
    EXPECT_FALSE(parse_mod_package(other, nullptr)); // without an error text to fill
}

// 64 lower-case hex digits, the form an install demands. The first twelve become the folder name,
// dl-0123456789ab.
const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A 3 x 2 RGBA picture of known pixels, with a filter byte python's reader must undo.
Bytes picture() {
    // The lowest byte is red and the highest is alpha: 0x80112233 is stored in the file as 33 22
    // 11 80, which the pixel test below relies on.
    const std::vector<std::uint32_t> px = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80112233, 0x00000000, 0xFFFFFFFF};
    return torv::encode_png(3, 2, px);
}

// Unlike car(), this carries a picture that really decodes, which an install needs.
ModPackage installable() {
    ModPackage p;
    p.name = "m";
    p.files = {{"cars/m.ini", text("[car]\nlabel = m\n")}, {"pics/t.png", picture()}};
    return p;
}

// Lists everything below a folder as sorted relative paths, because directory iteration has no
// fixed order. A folder that does not exist gives an empty list.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) out.push_back(fs::relative(e.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ModPackageInstall, WritesTheDownloadedModFolder) {
    kelv::test::TempDir dir;
    const std::string mods = (dir / "mods").string();
    std::string error;
    const auto folder = install_mod_package(installable(), kHash, mods, "Fast = [one]", "Al\r\nx=[y]", &error);
    ASSERT_TRUE(folder) << error;
    EXPECT_EQ(*folder, mods + "/dl-0123456789ab");
    // Installs again with a slash after the mods folder: the path returned must be the same,
    // without a doubled slash. The mod.ini checked below is the one from this second call.
    EXPECT_EQ(install_mod_package(installable(), kHash, mods + "/", "n", "a", &error), *folder);
    // Lists the parent of the mods folder, so working files left beside it would show too.
    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{"mods", "mods/dl-0123456789ab", "mods/dl-0123456789ab/cars",
                                        "mods/dl-0123456789ab/cars/m.ini", "mods/dl-0123456789ab/mod.ini",
                                        "mods/dl-0123456789ab/pics", "mods/dl-0123456789ab/pics/t.png"}));
    EXPECT_EQ(kelv::test::read_file(*folder + "/mod.ini"),
              "[mod]\nname = n (downloaded)\nauthor = a\ndescription = Downloaded from an online battle. Package " +
                  kHash + "\npriority = -100\n");
    EXPECT_EQ(kelv::test::read_file(*folder + "/cars/m.ini"), "[car]\nlabel = m\n");
}

TEST(ModPackageInstall, ModTextBlanksBreaksEqualsAndBrackets) {
    kelv::test::TempDir dir;
    // Each forbidden character becomes one space: " = [" turns into four spaces, and "\r\n" into
    // two. A line break kept in the author would start a line of its own in mod.ini.
    const auto folder = install_mod_package(installable(), kHash, (dir / "mods").string(), "Fast = [one]", "Al\r\nx=[y]", nullptr);
    ASSERT_TRUE(folder);
    EXPECT_EQ(kelv::test::read_file(*folder + "/mod.ini"),
              "[mod]\nname = Fast    one  (downloaded)\nauthor = Al  x  y \ndescription = Downloaded from an online "
              "battle. Package " + kHash + "\npriority = -100\n");
}

TEST(ModPackageInstall, PicturesAreWrittenAgainFromTheirPixels) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    ModPackage p = installable();
    // A chunk the encoder never writes: it must not survive the install.
    Bytes& png = p.files[1].data;
    // A PNG chunk: a four-byte length of 1, the type tEXt, one data byte and a four-byte checksum.
    const Bytes extra = {0, 0, 0, 1, 't', 'E', 'X', 't', 'x', 0x9D, 0x6C, 0x8E, 0x2A};
    // Offset 33 is just behind the header: 8 signature bytes plus an IHDR chunk of 4 + 4 + 13 + 4.
    png.insert(png.begin() + 33, extra.begin(), extra.end());
    // The altered picture must still decode, otherwise the install would refuse it and prove
    // nothing about the chunk.
    ASSERT_EQ(torv::decode_png(png, 2048).width, 3u);
    const auto folder = install_mod_package(p, kHash, (dir / "mods").string(), "n", "a", nullptr);
    ASSERT_TRUE(folder);
    // Lists the chunk types and prints the pixels. It insists on filter 0 for each row of 1 + 4 *
    // 3 = 13 bytes, so the bytes after the first are the pixels as they stand. A failed assert
    // makes the command below return non-zero.
    kelv::test::write_file(dir / "read.py",
                           "import struct, sys, zlib\n"
                           "d = open(sys.argv[1], 'rb').read()\n"
                           "pos, idat, kinds = 8, b'', []\n"
                           "while pos < len(d):\n"
                           "    n, k = struct.unpack('>I4s', d[pos:pos + 8]); kinds.append(k.decode())\n"
                           "    if k == b'IHDR': w, h, depth, colour = struct.unpack('>IIBB', d[pos + 8:pos + 18])\n"
                           "    if k == b'IDAT': idat += d[pos + 8:pos + 8 + n]\n"
                           "    pos += 12 + n\n"
                           "raw = zlib.decompress(idat)\n"
                           "assert depth == 8 and colour == 6\n"
                           "rows = [raw[y * (1 + 4 * w):(y + 1) * (1 + 4 * w)] for y in range(h)]\n"
                           "assert all(r[0] == 0 for r in rows)\n"
                           "print(' '.join(kinds), w, h, ' '.join(r[1:].hex() for r in rows))\n");
    const fs::path out = dir / "out.txt";
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "read.py").string() + "' '" + *folder + "/pics/t.png' > '" +
                                      out.string() + "'"),
              0);
    // No tEXt among the chunks, and both rows of three pixels are unchanged.
    EXPECT_EQ(kelv::test::read_file(out), "IHDR IDAT IEND 3 2 ff0000ff00ff00ff0000ffff 3322118000000000ffffffff\n");
}

TEST(ModPackageInstall, BadHashesWriteNothing) {
    kelv::test::TempDir dir;
    const std::string mods = (dir / "mods").string();
    std::string upper = kHash;
    // Position 10 lies within the twelve digits that name the folder.
    upper[10] = 'A';
    std::string escape = "/../../x";
    // Padded to 64 characters so that the length is right and only a check of the characters can
    // refuse it.
    escape.resize(64, '0');
    for (const std::string& name : {kHash.substr(0, 63), kHash + "0", upper, escape, std::string("0123456789abc"), std::string()}) {
        std::string error;
        EXPECT_FALSE(install_mod_package(installable(), name, mods, "n", "a", &error)) << name;
        EXPECT_EQ(error, "bad package hash") << name;
    }
    // Not even the mods folder may have been created.
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(ModPackageInstall, FailuresLeaveNothingInTheModsFolder) {
    struct Case {
        const char* what;
        std::vector<ModPackage::File> extra;
        std::string error;
    };
    Bytes huge = picture();
    // The width is a big-endian number at offset 16, behind the signature and the chunk's length
    // and type: 0x000186A0 is 100,000. The header's checksum no longer matches, yet the error
    // expected below is about the size.
    huge[16] = 0, huge[17] = 1, huge[18] = 0x86, huge[19] = 0xA0; // 100,000 pixels wide
    const std::string folder = "dl-0123456789ab";
    // The extra files go after two good ones, so an install has valid content in hand when it
    // fails. An empty error accepts any message that is not empty. In the last case x.png would
    // have to be both a file and a folder.
    const Case cases[] = {
        {"picture too large", {{"t2.png", huge}}, "t2.png: PNG: bad size"},
        {"not a picture", {{"t2.png", text("not a png at all, not at all, not at all")}}, "t2.png: PNG: bad signature"},
        {"model that is no glTF", {{"m.glb", text("junk")}}, ""},
        {"unsafe path", {{"../x.png", picture()}}, "unsafe path"},
        {"file where a folder goes", {{"x.png", picture()}, {"x.png/y.png", picture()}}, ""},
    };
    for (const Case& c : cases) {
        kelv::test::TempDir dir;
        const std::string mods = (dir / "mods").string();
        ModPackage p = installable();
        p.files.insert(p.files.end(), c.extra.begin(), c.extra.end());
        std::string error;
        EXPECT_FALSE(install_mod_package(p, kHash, mods, "n", "a", &error)) << c.what;
        if (!c.error.empty()) EXPECT_EQ(error, c.error) << c.what;
        else EXPECT_FALSE(error.empty()) << c.what;
        // The mods folder itself may remain, but it must be empty.
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"mods"}) << c.what << ": " << error;
    }
    kelv::test::TempDir dir;
    std::string error;
    ModPackage p = installable();
    p.files.push_back({"x.png", picture()});
    p.files.push_back({"x.png/y.png", picture()});
    // Repeats the last case to compare its whole message, which contains the temporary folder's
    // path. It names the place in the final mod folder.
    install_mod_package(p, kHash, (dir / "mods").string(), "n", "a", &error);
    EXPECT_EQ(error, "cannot write " + (dir / "mods").string() + "/" + folder + "/x.png/y.png");
}

TEST(ModPackageInstall, ReplacesAnEarlierInstallWhole) {
    kelv::test::TempDir dir;
    const std::string mods = (dir / "mods").string();
    const auto first = install_mod_package(installable(), kHash, mods, "n", "a", nullptr);
    ASSERT_TRUE(first);
    // A file that is in neither package: it would survive if the second install merely wrote over
    // the first.
    kelv::test::write_file(*first + "/stale.png", "old");
    const auto second = install_mod_package(installable(), kHash, mods, "n2", "a", nullptr);
    // The folder depends on the hash and not on the mod's name, so n2 lands in the same place.
    ASSERT_EQ(second, first);
    EXPECT_FALSE(fs::exists(*first + "/stale.png"));
    EXPECT_NE(kelv::test::read_file(*first + "/mod.ini").find("name = n2 (downloaded)"), std::string::npos);
    EXPECT_EQ(entries(dir.path()).front(), "mods");
    // Needs its own check: "mods-downloads" sorts after "mods", so the first entry would not
    // reveal it.
    EXPECT_FALSE(fs::exists(dir / "mods-downloads"));
}

TEST(ModPackageInstall, ModelsAreWrittenWithTheirPicturesEncodedAgain) {
    // A model with one embedded 2 x 1 picture, an opaque red pixel and an opaque green one. An
    // empty result ends the test early.
    const Bytes glb = kelv::test::write_glb(
        R"({"gltf":{"asset":{"version":"2.0"},"images":[{"bufferView":0,"mimeType":"image/png"}]},)"
        R"("blocks":[{"png":{"width":2,"height":1,"pixels":[4278190335,4278255360]}}]})");
    if (glb.empty()) return;
    kelv::test::TempDir dir;
    ModPackage p = installable();
    p.files.push_back({"m.glb", glb});
    std::string error;
    const auto folder = install_mod_package(p, kHash, (dir / "mods").string(), "n", "a", &error);
    ASSERT_TRUE(folder) << error;
    const Bytes written = kelv::test::read_bytes(*folder + "/m.glb");
    EXPECT_EQ(written, torv::reencode_glb_images(glb, 2048));
    // Without this, the comparison above would also hold if encoding again changed nothing and the
    // model were simply copied.
    EXPECT_NE(written, glb);
}

} // namespace
