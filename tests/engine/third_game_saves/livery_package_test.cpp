// Livery packages over a synthetic disc of two car models served from a mod folder: "mycar",
// whose body texture changes between its red and blue paints, and "other" with one paint.
// Pictures are PNGs from encode_png; python3 reads them and writes packages from the layout.
#include "engine/third_game_saves/livery_package.h"

#include "engine/base/png.h"
#include "engine/base/vxdt_table.h"
#include "engine/gs/texture_pack.h"
#include "engine/scene/scene.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_saves/livery_template.h"
#include "engine/vfs/vfs.h"
#include "tests/support/car_model_files.h"
#include "tests/support/carcolor_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using torv::game::LiveryPackage;
using torv::game::parse_livery_package;

// The string is built from a range and not from a C string, so zero bytes inside pictures and car
// models survive.
void put(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    kelv::test::write_file(path, std::string(bytes.begin(), bytes.end()));
}
void put(const std::filesystem::path& path, const std::string& text) { put(path, Bytes(text.begin(), text.end())); }

Bytes text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The constructor's order matters: the files are written first, then scanned, and only then can
// the textures be read through vfs. Later tests add files under the same mods folder and need
// another scan before vfs can serve them.
struct Disc {
    kelv::test::TempDir dir;
    torv::Vfs vfs{nullptr};
    std::map<std::uint64_t, torv::scene::Texture> textures; // mycar's at paint 0

    Disc() {
        // The colour table refers to cars by the hash of their name, so the numbers are computed
        // and spliced into the JSON.
        const std::string mycar = std::to_string(torv::db::id_hash("mycar")), other = std::to_string(torv::db::id_hash("other"));
        put(dir / "mods/disc/mod.ini", "[mod]\nname = Disc\n");
        // Gives mycar two paints and other one, which the paint checks in the validation tests
        // rely on. The colours 255 and 16711680 are 0x0000FF and 0xFF0000, the same two values
        // handed to the painted texture set below.
        put(dir / "mods/disc/files/database/carcolor.db",
            kelv::test::write_carcolor(R"({"base": 200, "cars": [[)" + mycar + R"(, 2, 0], [)" + other +
                                       R"(, 1, 8]], "words": [[200, [1, 2, 3]]], "table": 240,
                "colors": [[1, 255], [2, 16711680], [3, 65280]]})"));
        put(dir / "mods/disc/files/cars/day/mycar",
            kelv::test::two_texture_car(kelv::test::painted_texture_set({0x0000FFu, 0xFF0000u}, 0)));
        put(dir / "mods/disc/files/cars/day/other", kelv::test::two_texture_car(kelv::test::plain_texture_set(2)));
        scan();
        textures = torv::race::livery_textures(vfs, nullptr, "mycar", 0);
        // A constructor cannot use the ASSERT macros, so a broken disc is reported here and the
        // test goes on. The helpers below and several tests count on two textures.
        EXPECT_EQ(textures.size(), 2u);
    }
    void scan() { vfs.scan_mods((dir / "mods").string(), nullptr); }
    std::string mods() const { return (dir / "mods").string(); }

    // A livery folder "paints/liveries/<name>" holding a picture over each of mycar's textures
    // for the paint, each differing from the texture in its first `painted` texels.
    torv::race::CustomPaint livery(const std::string& name, const std::string& ini, std::size_t painted = 8, int paint_number = 0) {
        // The folder sits inside the scanned mods tree, in a mod called paints separate from the
        // disc's own.
        const auto folder = dir / "mods/paints/liveries" / name;
        put(folder / "livery.ini", ini);
        // Textures are read again for the requested paint and not taken from the textures member:
        // mycar's body differs between paints, so a picture for paint 1 needs the key of paint 1's
        // texture.
        for (const auto& [key, tex] : torv::race::livery_textures(vfs, nullptr, "mycar", paint_number)) {
            std::vector<std::uint32_t> px = tex.texels;
            // Opaque green, which reads the same whether red or blue comes first in the word. With
            // painted = 0 the pictures equal the textures, which gives the builder nothing to
            // pack.
            for (std::size_t i = 0; i < painted && i < px.size(); ++i) px[i] = 0xFF00FF00u;
            put(folder / ("body-" + torv::texture_pack::key_name(key) + ".png"), torv::encode_png(tex.width, tex.height, px));
        }
        scan();
        auto paint = torv::race::parse_custom_paint(ini, nullptr);
        EXPECT_TRUE(paint);
        // A function that returns a value cannot use ASSERT, so a failed parse is recorded above
        // and an empty paint stands in to avoid reading an empty optional.
        torv::race::CustomPaint p = paint.value_or(torv::race::CustomPaint());
        // The builder needs the folder of the livery as well as its pack, and this path is where
        // the folder comes from.
        p.path = (folder / "livery.ini").string();
        auto pack = std::make_shared<torv::texture_pack::Pack>();
        pack->add_folder(folder.string(), "paints");
        p.textures = pack;
        return p;
    }
    // Returns a picture with the size of the texture at position which in key order, with one
    // texel changed. The index must be below textures.size(), since the iterator is advanced
    // without a check.
    Bytes picture(std::size_t which = 0) const {
        auto it = textures.begin();
        std::advance(it, which);
        std::vector<std::uint32_t> px = it->second.texels;
        px[0] = 0xFF123456u;
        return torv::encode_png(it->second.width, it->second.height, px);
    }
    // Use the same index as for picture(), so that name and pixels belong to one texture. The keys
    // are those of paint 0.
    std::string picture_name(std::size_t which = 0) const {
        auto it = textures.begin();
        std::advance(it, which);
        return "p-" + torv::texture_pack::key_name(it->first) + ".png";
    }
};

// Names paint 0 because picture() and picture_name() work from the textures of that paint.
const char* kIni = "[livery]\nname = Stripes\nauthor = Ann\nmodel = mycar\npaint = 0\n";

// ---- parse ----

Bytes package_bytes(std::uint16_t count, const std::vector<std::pair<std::string, Bytes>>& files) {
    // Layout: eight bytes of magic, a two-byte count, then for each file a one-byte name length,
    // the name, a four-byte size and the data, with numbers low byte first. The count is a
    // separate argument so that a test can claim more files than it supplies.
    Bytes out = text_bytes("VX3RLIV1");
    out.push_back(static_cast<std::uint8_t>(count));
    out.push_back(static_cast<std::uint8_t>(count >> 8));
    for (const auto& [name, data] : files) {
        out.push_back(static_cast<std::uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        // Low byte first: a size of 40 is written as 28 00 00 00 in hexadecimal.
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(data.size() >> (8 * k)));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

TEST(LiveryPackageParse, RefusesMalformedPackages) {
    // This package has 26 bytes: magic at 0 to 7, count at 8 and 9, name length at 10, name at 11
    // to 20, size at 21 to 24 and the one data byte at 25. The cases below damage it at these
    // places.
    const Bytes good = package_bytes(1, {{"livery.ini", text_bytes("x")}});
    Bytes long_count;
    {
        std::vector<std::pair<std::string, Bytes>> files(65, {"a.ini", text_bytes("x")});
        long_count = package_bytes(65, files);
    }
    Bytes one_more = good;
    // Index 26 - 5 = 21 is the low byte of the size field.
    one_more[one_more.size() - 5] = 2; // S = 2 with one byte left
    Bytes extra = good;
    extra.push_back(0);
    Bytes magic = good;
    magic[7] = '2';
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    // The cases sit just past the limits: a file count from 1 to 64 and a name of 1 to 96
    // characters. Nine bytes hold the right magic but not the whole ten-byte header, so they count
    // as no package at all. Fourteen bytes end after three of the name's ten characters. Bytes
    // left over after the last record have a message of their own.
    const std::vector<Case> cases = {
        {"9 bytes", Bytes(good.begin(), good.begin() + 9), "not a livery package"},
        {"wrong magic", magic, "not a livery package"},
        {"no files", package_bytes(0, {}), "bad file count"},
        {"65 files", long_count, "bad file count"},
        {"one byte short", one_more, "package truncated or too large"},
        {"cut in a name", Bytes(good.begin(), good.begin() + 14), "package truncated or too large"},
        {"trailing byte", extra, "package truncated"},
        {"a second record missing", package_bytes(2, {{"livery.ini", text_bytes("x")}}), "package truncated or too large"},
        {"leading full stop", package_bytes(1, {{".livery.ini", text_bytes("x")}}), "bad file name"},
        {"97 bytes", package_bytes(1, {{std::string(97, 'a'), text_bytes("x")}}), "bad file name"},
        {"a space", package_bytes(1, {{"my livery.ini", text_bytes("x")}}), "bad file name"},
        {"a slash", package_bytes(1, {{"../livery.ini", text_bytes("x")}}), "bad file name"},
        {"empty name", package_bytes(1, {{"", text_bytes("x")}}), "bad file name"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse_livery_package(c.bytes, &error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
    EXPECT_TRUE(parse_livery_package(good, nullptr));
    // The buffer starts with a valid package, so its magic and first record are fine. The message
    // shows that the total size is judged before the records, which would otherwise be refused for
    // trailing bytes.
    Bytes oversized(torv::game::kLiveryPackageMax + 1, 0);
    std::copy(good.begin(), good.end(), oversized.begin());
    std::string error;
    EXPECT_FALSE(parse_livery_package(oversized, &error));
    EXPECT_EQ(error, "not a livery package");
}

// Covers the edges that must pass: a file without data and a name of exactly 96 characters. The
// parser does not care what kind of file it is, so "a_b-c.d" is accepted here;
// validate_livery_package is the one that refuses such names.
TEST(LiveryPackageParse, ReadsSafeNamesAndSerialisesBack) {
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"livery.ini", text_bytes("[livery]\n")},
        {"p-0123456789abcdef.png", Bytes{1, 2, 3}},
        {"a_b-c.d", Bytes{}},
        {std::string(96, 'z'), Bytes{9}},
    };
    const Bytes bytes = package_bytes(4, files);
    std::string error;
    const auto package = parse_livery_package(bytes, &error);
    ASSERT_TRUE(package) << error;
    ASSERT_EQ(package->files.size(), 4u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(package->files[i].name, files[i].first);
        EXPECT_EQ(package->files[i].data, files[i].second);
    }
    // Serialising must give back the same bytes, with order and sizes unchanged.
    EXPECT_EQ(torv::game::serialize_livery_package(*package), bytes);
}

// The package has 115 bytes: 10 of header, 38 for the first record and 67 for the second. Even the
// cut at 48, right between the records, is refused because the header still promises two files.
TEST(LiveryPackageParse, EveryCutOfAPackageIsRefused) {
    const Bytes bytes = package_bytes(2, {{"livery.ini", text_bytes("[livery]\nmodel = mycar\n")}, {"p-0123456789abcdef.png", Bytes(40, 7)}});
    ASSERT_TRUE(parse_livery_package(bytes, nullptr));
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::string error;
        EXPECT_FALSE(parse_livery_package(std::span(bytes.data(), n), &error)) << n;
        EXPECT_FALSE(error.empty()) << n;
    }
}

TEST(LiveryPackageParse, SizesAreSummedInSixtyFourBits) {
    // Two records claiming 0xFFFFFFF0 bytes each: the first is already past the bytes left.
    Bytes bytes = text_bytes("VX3RLIV1");
    // The size field ends at offset 16. In 32 bits, 16 + 0xFFFFFFF0 would wrap round to 0 and look
    // as if it fitted; in 64 bits it is 0x100000000, far past the end.
    bytes.insert(bytes.end(), {2, 0, 1, 'a', 0xF0, 0xFF, 0xFF, 0xFF});
    std::string error;
    EXPECT_FALSE(parse_livery_package(bytes, &error));
    EXPECT_EQ(error, "package truncated or too large");
}

// ---- validate ----

TEST(LiveryPackageValidate, RefusesWhatDoesNotFitThisDisc) {
    Disc d;
    // A valid picture for a known key, so that a case using both fails for the one thing it
    // changes.
    const Bytes png = d.picture();
    const std::string pic = d.picture_name();
    const auto ini = [](const std::string& text) { return LiveryPackage::File{"livery.ini", text_bytes(text)}; };
    Bytes huge = torv::encode_png(1, 1, {0xFFFFFFFFu});
    // A PNG has 8 bytes of signature, then 4 of length and 4 of type, so the width starts at
    // offset 16, high byte first: 0x1001 is 4097. The chunk's checksum is left as it was, yet the
    // size message is expected, so the size has to be judged before the picture is decoded.
    huge[16] = 0, huge[17] = 0, huge[18] = 0x10, huge[19] = 0x01; // IHDR width 4097
    // Well formed as a key, but not one of the textures on this disc, so the name check passes and
    // the lookup fails.
    const std::string other_key = "p-" + torv::texture_pack::key_name(0x1234) + ".png";
    struct Case {
        const char* what;
        std::vector<LiveryPackage::File> files;
        std::string model;
        std::string message;
    };
    // Some cases have more than one thing wrong and so fix the order of the checks. With paint =
    // -3 the model nsx is not on the disc either, but the text is refused first; "no paint as 0"
    // gets past the text and fails on the paint. In the same way a foreign key is refused although
    // its picture is a good one.
    const std::vector<Case> cases = {
        {"two texts", {ini(kIni), ini(kIni), {pic, png}}, "", "two livery.ini files"},
        {"capital text", {{"LIVERY.INI", text_bytes(kIni)}, {pic, png}}, "", "LIVERY.INI: only livery.ini and pictures named by a key"},
        {"no key", {ini(kIni), {"picture.png", png}}, "", "picture.png: only livery.ini and pictures named by a key"},
        {"no text", {{pic, png}}, "", "no livery.ini"},
        {"no pictures", {ini(kIni)}, "", "no pictures"},
        {"bad text", {ini("[livery]\nmodel = mycar\npaint = x\n"), {pic, png}}, "", "livery.ini: finish: not a paint number: x"},
        {"another model", {ini(kIni), {pic, png}}, "other", "livery.ini names mycar, not other"},
        // The paint file reader refuses negative numbers; a missing one (-1) is taken as paint 0.
        {"paint -3", {ini("[livery]\nmodel = nsx\npaint = -3\n"), {pic, png}}, "", "livery.ini: finish: not a paint number: -3"},
        {"no paint as 0", {ini("[livery]\nmodel = nsx\n"), {pic, png}}, "", "nsx has no paint 0 here"},
        {"paint past the list", {ini("[livery]\nmodel = other\npaint = 1\n"), {pic, png}}, "", "other has no paint 1 here"},
        {"foreign key", {ini(kIni), {other_key, png}}, "", other_key + ": not one of mycar's textures here"},
        {"not a PNG", {ini(kIni), {pic, text_bytes("GIF89a")}}, "", pic + ": not a PNG"},
        {"4097 wide", {ini(kIni), {pic, huge}}, "", pic + ": larger than 4096 pixels a side"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(torv::game::validate_livery_package({c.files}, d.vfs, c.model, &error, nullptr)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
    Bytes broken = png;
    // The end chunk takes the last 12 bytes of a PNG, so cutting 20 also removes 8 bytes from the
    // chunk before it. Signature and dimensions stay intact, and the fault shows only when the
    // picture is decoded.
    broken.resize(broken.size() - 20);
    std::string error;
    EXPECT_FALSE(torv::game::validate_livery_package({{ini(kIni), {pic, broken}}}, d.vfs, "", &error, nullptr));
    // Compares just the start, the file name, because the rest is the decoder's own wording.
    EXPECT_EQ(error.rfind(pic + ": ", 0), 0u) << error;

    // A mod car's paints come from the database when one is given.
    torv::data::CarDatabase db;
    // This car exists only in the database and has no model files on the disc, which makes it
    // clear which source each answer came from.
    torv::data::ModCar mini;
    mini.label = "mini";
    mini.paints = {{"red", 1, 0, 0}};
    db.add_mod_car(mini);
    // The same package is tried twice. Without the database the paint is unknown; with it the
    // paint check passes and the refusal moves on to the picture, as mod:mini has no textures
    // here.
    const LiveryPackage mod_livery{{ini("[livery]\nmodel = mod:mini\npaint = 0\n"), {pic, png}}};
    EXPECT_FALSE(torv::game::validate_livery_package(mod_livery, d.vfs, "", &error, nullptr));
    EXPECT_EQ(error, "mod:mini has no paint 0 here");
    EXPECT_FALSE(torv::game::validate_livery_package(mod_livery, d.vfs, "", &error, &db));
    EXPECT_EQ(error, pic + ": not one of mod:mini's textures here");

    // Accepted: the model asked for, and a key whose ".PNG" is in capitals.
    std::string upper = pic;
    upper.replace(upper.size() - 4, 4, ".PNG");
    // The case of the extension does not matter, unlike that of livery.ini, which was refused in
    // capitals above.
    EXPECT_TRUE(torv::game::validate_livery_package({{ini(kIni), {upper, png}, {d.picture_name(1), d.picture(1)}}}, d.vfs,
                                                    "mycar", &error, nullptr))
        << error;
}

// ---- build ----

TEST(LiveryPackageBuild, WritesTheLiveryTextAndTheMaskedPictures) {
    Disc d;
    auto paint = d.livery("stripes", "[livery]\nname = My #1; best = [x]\nauthor = Ann\nmodel = mycar\npaint = 0\ncolor = #102030\n");
    // Set directly, so the builder gets a line break that no single line of an ini file could
    // hold. Each of # ; = [ ] and the line break turns into one space: " = [x" becomes four spaces
    // and an x. Left in, the break would start a new line in the written text.
    paint.name = "My #1; best = [x]\nnew";
    std::string error;
    const auto bytes = torv::game::build_livery_package(paint, d.vfs, &error, nullptr);
    ASSERT_TRUE(bytes) << error;
    const auto package = parse_livery_package(*bytes, &error);
    ASSERT_TRUE(package) << error;
    // One text and one picture for each of mycar's two textures.
    ASSERT_EQ(package->files.size(), 3u);
    EXPECT_EQ(package->files[0].name, "livery.ini");
    EXPECT_EQ(std::string(package->files[0].data.begin(), package->files[0].data.end()),
              "[livery]\nname = My  1  best    x  new\nauthor = Ann\nmodel = mycar\npaint = 0\ncolor = #102030\n");
    for (std::size_t i = 1; i < 3; ++i) {
        const auto& f = package->files[i];
        const auto key = torv::texture_pack::key_in_file_name(f.name);
        ASSERT_TRUE(key) << f.name;
        // The source files were called body-<key>.png; the package renames them, keeping only the
        // key.
        EXPECT_EQ(f.name, "p-" + torv::texture_pack::key_name(*key) + ".png");
        ASSERT_TRUE(d.textures.contains(*key));
        const auto png = torv::decode_png(f.data, 4096);
        // Only the painted texels stay, and with them their colour.
        for (std::size_t t = 0; t < png.pixels.size(); ++t) {
            // livery() painted the first 8 texels. A texel equal to the car's own texture is
            // written as 0, fully transparent, so the package does not carry the original artwork.
            // Alpha is masked out for the painted ones, so only their colour is checked.
            if (t < 8) EXPECT_EQ(png.pixels[t] & 0xFFFFFFu, 0x00FF00u) << t;
            else EXPECT_EQ(png.pixels[t], 0u) << t;
        }
    }
    // What the builder writes has to pass the check that a receiver runs.
    EXPECT_TRUE(torv::game::validate_livery_package(*package, d.vfs, "mycar", &error, nullptr)) << error;

    // Without a colour of its own, five lines.
    paint.has_colour = false;
    // The color line is tied to has_colour and not to the colour value still stored in the paint.
    paint.name = "Plain";
    const auto plain = parse_livery_package(*torv::game::build_livery_package(paint, d.vfs, &error, nullptr), &error);
    ASSERT_TRUE(plain) << error;
    EXPECT_EQ(std::string(plain->files[0].data.begin(), plain->files[0].data.end()),
              "[livery]\nname = Plain\nauthor = Ann\nmodel = mycar\npaint = 0\n");
}

// Each refusal starts from a copy of the same paint and spoils one field, so the message can be
// traced to that field.
TEST(LiveryPackageBuild, Refusals) {
    Disc d;
    std::string error;
    // Zero painted texels: the pictures equal the textures, masking leaves nothing visible, and a
    // package of blank pictures is refused.
    const auto untouched = d.livery("same", kIni, 0);
    EXPECT_FALSE(torv::game::build_livery_package(untouched, d.vfs, &error, nullptr));
    EXPECT_EQ(error, "nothing painted");

    auto colour = untouched;
    // A paint without pictures is a plain colour and has nothing to pack.
    colour.textures.reset();
    EXPECT_FALSE(torv::game::build_livery_package(colour, d.vfs, &error, nullptr));
    EXPECT_EQ(error, "not a livery");
    auto no_folder = untouched;
    // A bare file name has no parent folder in which the pictures could be found.
    no_folder.path = "livery.ini";
    EXPECT_FALSE(torv::game::build_livery_package(no_folder, d.vfs, &error, nullptr));
    EXPECT_EQ(error, "not a livery");
    auto missing = untouched;
    // The disc has no such car, so there is nothing to compare the pictures with.
    missing.model = "nsx";
    EXPECT_FALSE(torv::game::build_livery_package(missing, d.vfs, &error, nullptr));
    EXPECT_EQ(error, "nsx's textures cannot be read");
}

TEST(LiveryPackageBuild, ASixtyFifthFileIsRefusedBelowSixteenMegabytes) {
    Disc d;
    auto paint = d.livery("many", kIni);
    // The pictures below are added after livery() has filled its pack, and the builder still
    // counts them.
    const auto folder = std::filesystem::path(paint.path).parent_path();
    const auto& [key, tex] = *d.textures.begin();
    std::vector<std::uint32_t> px = tex.texels;
    // One changed texel is enough to keep a picture from being refused as unpainted.
    px[0] = 0xFF00FF00u;
    const Bytes png = torv::encode_png(tex.width, tex.height, px);
    // 64 pictures over one texture (with the others 65 files); the last one passes 64 files.
    for (int i = 0; i < 63; ++i) put(folder / ("x" + std::to_string(100 + i) + "-" + torv::texture_pack::key_name(key) + ".png"), png);
    std::string error;
    EXPECT_FALSE(torv::game::build_livery_package(paint, d.vfs, &error, nullptr));
    // These pictures are tiny, so it is the number of files that stops the build; that limit
    // shares its message with the one on size.
    EXPECT_EQ(error, "more than 16 MB of pictures");
    // The loop wrote x100 to x162, which is 63 pictures. With the two from livery() and livery.ini
    // that makes 66 files. Removing x162 leaves 65, still refused, and removing x161 leaves 64,
    // the most that the parser accepts.
    std::filesystem::remove(folder / ("x162-" + torv::texture_pack::key_name(key) + ".png"));
    EXPECT_FALSE(torv::game::build_livery_package(paint, d.vfs, &error, nullptr));
    std::filesystem::remove(folder / ("x161-" + torv::texture_pack::key_name(key) + ".png"));
    const auto full = torv::game::build_livery_package(paint, d.vfs, &error, nullptr);
    ASSERT_TRUE(full) << error;
    EXPECT_EQ(parse_livery_package(*full, nullptr)->files.size(), 64u);
}

// ---- install ----

TEST(LiveryPackageInstall, BadHashesWriteNothing) {
    kelv::test::TempDir dir;
    // The package itself is fine, so the hash alone decides.
    const LiveryPackage package{{{"livery.ini", text_bytes(kIni)}}};
    // The first 12 characters become part of a folder name, so they have to exist and be plain.
    // The first hash has only 11; the next two have a slash and a full stop among the first 12,
    // which could change where the path leads.
    for (const std::string hash : {"abcdef01234", "abcdef/12345678", "abc.ef0123456789", ""}) {
        std::string error;
        EXPECT_FALSE(torv::game::install_livery_package(package, hash, dir.path().string(), "ann", &error)) << hash;
        EXPECT_EQ(error, "bad package hash") << hash;
    }
    // The hash is checked before anything is created, so not even the mod folder or its mod.ini
    // appears.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(LiveryPackageInstall, WritesTheLiveryFolderAndTheModText) {
    Disc d;
    kelv::test::TempDir dir;
    // A picture carrying a text chunk: only its pixels are written.
    Bytes png = d.picture();
    const Bytes chunk = {0, 0, 0, 4, 't', 'E', 'X', 't', 'a', 0, 'b', 'c', 0x12, 0x34, 0x56, 0x78};
    // Offset 33 is just after the header chunk: 8 bytes of signature, then 4 of length, 4 of type,
    // 13 of data and 4 of checksum.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    // The text has no line break at its end, so the installer must add one before its own "from"
    // line; otherwise that line would run into the model name.
    const LiveryPackage package{{{"livery.ini", text_bytes("[livery]\nmodel = mycar")}, {d.picture_name(), png}}};
    const std::string hash(64, 'a');
    std::string error;
    // The hash is longer than 12 characters and only its start names the folder. The sender's name
    // is cleaned like a livery name: the semicolon, brackets, equals sign and line break each
    // become a space, so it cannot add a line or a section to livery.ini.
    const auto folder = torv::game::install_livery_package(package, "0123456789ab" + hash, dir.path().string(), "Ann; [x]=\n", &error);
    ASSERT_TRUE(folder) << error;
    EXPECT_EQ(*folder, dir.path().string() + "/downloaded_liveries/liveries/dl-0123456789ab");
    EXPECT_EQ(kelv::test::read_file(*folder + "/livery.ini"), "[livery]\nmodel = mycar\nfrom = Ann   x   \n");
    EXPECT_EQ(kelv::test::read_file(dir / "downloaded_liveries/mod.ini"),
              "[mod]\nname = Downloaded liveries\ndescription = Liveries other players' cars wore in online battles\n"
              "priority = -100\n");
    const auto decoded = torv::decode_png(d.picture(), 4096);
    // The picture is decoded and encoded again, so the expected bytes are built the same way from
    // the picture without the extra chunk.
    EXPECT_EQ(kelv::test::read_bytes(*folder + "/" + d.picture_name()), torv::encode_png(decoded.width, decoded.height, decoded.pixels));

    // An existing mod.ini stays; a bad picture stops the install after what came before it.
    kelv::test::write_file(dir / "downloaded_liveries/mod.ini", "[mod]\nname = Mine\n");
    // Files are written in package order and nothing is rolled back: livery.ini is already there
    // when the picture after it fails, so a caller cannot take an existing folder as proof of a
    // complete install.
    const LiveryPackage bad{{{"livery.ini", text_bytes("[livery]\n")}, {d.picture_name(1), text_bytes("not png")}}};
    EXPECT_FALSE(torv::game::install_livery_package(bad, "bbbbbbbbbbbb", dir.path().string(), "", &error));
    EXPECT_EQ(error.rfind(d.picture_name(1) + ": PNG", 0), 0u) << error;
    EXPECT_EQ(kelv::test::read_file(dir / "downloaded_liveries/liveries/dl-bbbbbbbbbbbb/livery.ini"), "[livery]\nfrom = \n");
    // The user may have edited mod.ini, so it is written only when it does not exist.
    EXPECT_EQ(kelv::test::read_file(dir / "downloaded_liveries/mod.ini"), "[mod]\nname = Mine\n");

    // install_livery_package checks names itself and does not rely on the package having come from
    // the parser, which would have refused this one. Joined to the livery's folder, the name would
    // land one level up, at the path tested below.
    const LiveryPackage unsafe{{{"../evil.ini", text_bytes("x")}}};
    EXPECT_FALSE(torv::game::install_livery_package(unsafe, "cccccccccccc", dir.path().string(), "", &error));
    EXPECT_EQ(error, "unsafe name");
    EXPECT_FALSE(std::filesystem::exists(dir / "downloaded_liveries/liveries/evil.ini"));
}

TEST(LiveryPackageInstall, ALinkInTheFolderIsNotWrittenThrough) {
    kelv::test::TempDir dir;
    const auto folder = dir / "downloaded_liveries/liveries/dl-dddddddddddd";
    std::filesystem::create_directories(folder);
    kelv::test::write_file(dir / "outside.txt", "keep");
    // Opening the link for writing would follow it and replace the contents of outside.txt. The
    // install has to fail instead, and the file outside must keep its text.
    std::filesystem::create_symlink(dir / "outside.txt", folder / "livery.ini");
    std::string error;
    EXPECT_FALSE(torv::game::install_livery_package({{{"livery.ini", text_bytes("x\n")}}}, "dddddddddddd", dir.path().string(), "", &error));
    EXPECT_EQ(error, "cannot write " + (folder / "livery.ini").string());
    EXPECT_EQ(kelv::test::read_file(dir / "outside.txt"), "keep");
}

// The id must match the folder that the installer creates, so it too uses the first 12 characters
// of the hash. A shorter hash is used whole here, where the installer would refuse it.
TEST(LiveryPackageInstall, DownloadedLiveryIds) {
    EXPECT_EQ(torv::game::downloaded_livery_id(std::string("0123456789ab") + std::string(52, 'f')), "downloaded_liveries/dl-0123456789ab");
    EXPECT_EQ(torv::game::downloaded_livery_id("abcde"), "downloaded_liveries/dl-abcde");
}

// ---- round trips and outside checks ----

TEST(LiveryPackageRoundTrip, BuildParseValidateInstall) {
    Disc d;
    // Uses paint 1 and not 0, so a step that dropped the paint number would look at the wrong body
    // texture and fail.
    const auto paint = d.livery("stripes", "[livery]\nname = Stripes\nmodel = mycar\npaint = 1\n", 8, 1);
    std::string error;
    const auto bytes = torv::game::build_livery_package(paint, d.vfs, &error, nullptr);
    ASSERT_TRUE(bytes) << error;
    const auto package = parse_livery_package(*bytes, &error);
    ASSERT_TRUE(package) << error;
    ASSERT_TRUE(torv::game::validate_livery_package(*package, d.vfs, "mycar", &error, nullptr)) << error;
    const std::string hash(64, 'e');
    // Installed into the disc's own mods folder, so that the next scan finds it like any other
    // mod.
    const auto folder = torv::game::install_livery_package(*package, hash, d.mods(), "bob", &error);
    ASSERT_TRUE(folder) << error;
    // The installed livery loads as a custom paint of mycar, over its paint 1.
    d.scan();
    const auto registry = torv::race::load_custom_paints(d.vfs);
    const int index = registry->index_of_livery("mycar", torv::game::downloaded_livery_id(hash));
    // mycar has two paints of its own, 0 and 1, so a custom one is expected from index 2 on. On
    // failure the loader's first problem is printed.
    ASSERT_GE(index, 2) << (registry->problems.empty() ? "" : registry->problems.front());
    EXPECT_EQ(registry->at("mycar", index)->paint, 1);
    EXPECT_EQ(registry->at("mycar", index)->textures->size(), 2u);

    // The checks above need no python3, so they come first and still count where it is not
    // installed.
    if (!kelv::test::require_program("python3")) return;
    // python3 lists the package's files and reads every picture with zlib and struct alone.
    const std::string script = R"(import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'VX3RLIV1'
n, = struct.unpack_from('<H', data, 8)
at = 10
for _ in range(n):
    l = data[at]; name = data[at + 1:at + 1 + l].decode(); at += 1 + l
    s, = struct.unpack_from('<I', data, at); at += 4
    body = data[at:at + s]; at += s
    if name.endswith('.png'):
        assert body[:8] == b'\x89PNG\r\n\x1a\n'
        w, h = struct.unpack_from('>II', body, 16)
        idat = b''; p = 8
        while p < len(body):
            ln, = struct.unpack_from('>I', body, p); kind = body[p + 4:p + 8]
            if kind == b'IDAT': idat += body[p + 8:p + 8 + ln]
            assert zlib.crc32(body[p + 4:p + 8 + ln]) & 0xffffffff == struct.unpack_from('>I', body, p + 8 + ln)[0]
            p += 12 + ln
        assert len(zlib.decompress(idat)) == h * (1 + 4 * w)
        print(name, w, h)
    else:
        print(name, s)
assert at == len(data)
)";
    // The script walks the package by its stated sizes and must end exactly at the last byte. In
    // each picture it steps over chunks of 12 bytes plus their data, checking each checksum. The
    // unpacked pixels must take h * (1 + 4 * w) bytes, one filter byte per row and four per pixel:
    // 8 * 33 = 264 for an 8 by 8 picture. A failed assert ends the script with a non-zero status.
    kelv::test::write_file(d.dir / "list.py", script);
    put(d.dir / "package.bin", *bytes);
    const auto out = kelv::test::command_output("python3 '" + (d.dir / "list.py").string() + "' '" + (d.dir / "package.bin").string() + "'");
    ASSERT_EQ(out.status, 0) << out.out;
    // The script prints the size in bytes for the text and the width and height for a picture, in
    // package order.
    std::string want = "livery.ini " + std::to_string(package->files[0].data.size()) + "\n";
    for (std::size_t i = 1; i < package->files.size(); ++i) want += package->files[i].name + " 8 8\n";
    EXPECT_EQ(out.out, want);
}

TEST(LiveryPackageRoundTrip, APackageWrittenByPythonReads) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // Packs the same layout with struct, independently of package_bytes and of the serialiser, so
    // a mistake shared by those two would show up here. The picture's data is not a PNG, which the
    // parser does not look at.
    const std::string script = R"(import struct, sys
files = [(b'livery.ini', b'[livery]\nmodel = mycar\n'), (b'p-00000000000000ab.png', bytes(range(200)))]
out = b'VX3RLIV1' + struct.pack('<H', len(files))
for name, body in files:
    out += struct.pack('<B', len(name)) + name + struct.pack('<I', len(body)) + body
open(sys.argv[1], 'wb').write(out)
)";
    kelv::test::write_file(dir / "write.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "write.py").string() + "' '" + (dir / "p.bin").string() + "'"), 0);
    std::string error;
    const auto package = parse_livery_package(kelv::test::read_bytes(dir / "p.bin"), &error);
    ASSERT_TRUE(package) << error;
    ASSERT_EQ(package->files.size(), 2u);
    EXPECT_EQ(package->files[1].name, "p-00000000000000ab.png");
    ASSERT_EQ(package->files[1].data.size(), 200u);
    // Byte i has the value i, so the last of 200 being 199 shows that the data starts at the right
    // offset and that values above 127 come through unchanged.
    EXPECT_EQ(package->files[1].data[199], 199);
}

} // namespace

#include "fuzz/support/painted_car.h"

namespace {

// kPaintedCar is a stored copy of what the builder makes with the same arguments as Disc uses for
// mycar. A change to the builder fails here until the stored bytes are brought up to date.
TEST(LiveryPackageFuzzDisc, TheHarnessCarIsTheBuildersCar) {
    const auto built = kelv::test::two_texture_car(kelv::test::painted_texture_set({0x0000FFu, 0xFF0000u}, 0));
    EXPECT_EQ(built, Bytes(std::begin(kelv::fuzz::kPaintedCar), std::end(kelv::fuzz::kPaintedCar)));
}

} // namespace
