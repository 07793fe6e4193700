// Mod-car packages: building one from a car's files on disk and checking a received one,
// over a small database whose disc cars are g1 and g2.

#include "game/net/mod_package.h"

#include "game/db/spec_db.h"
#include "tests/support/glb_files.h"
#include "tests/support/mod_car_db.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace kelv;
using torv::game::ModPackage;
using Bytes = std::vector<std::uint8_t>;

// A model description for write_glb with one mesh placed by one node. In glTF, component type 5126
// is a 32-bit float and 5123 an unsigned short, so each accessor has to agree with its block:
// three VEC3 positions take 9 * 4 = 36 bytes and three indices take 3 * 2 = 6.
const std::string kTriangle =
    R"({"gltf":{"asset":{"version":"2.0"},"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
    R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},)"
    R"("indices":1}]}],"nodes":[{"mesh":0}]},"blocks":[{"f32":[0,0,0, 1,0,0, 0,1,0]},{"u16":[0,1,2]}]})";
// Well-formed glTF whose single node carries no mesh. It reads without an error, so it is refused
// for having nothing to draw and not with a reader's text.
const std::string kEmpty = R"({"gltf":{"asset":{"version":"2.0"},"nodes":[{}]}})";

using Mods = test::ModCarDb;

// Expects the build to fail and hands back the reason. The check does not stop the test, so one
// car built by mistake still lets the others be tried.
std::string build_error(Mods& m, const std::string& label) {
    std::string err;
    EXPECT_FALSE(net::build_package(m.db(), label, &err)) << label;
    return err;
}

// A package with its ini and the given files.
ModPackage package(const std::string& label, const std::string& ini_body, std::vector<ModPackage::File> files = {}) {
    ModPackage p;
    p.name = label;
    // The body follows the [car] keys directly. A body that opens without a section header, such
    // as "records = g2", therefore adds to [car], while one starting with "[body]" opens its own
    // section.
    const std::string ini = "[car]\nlabel = " + label + "\nname = A\ndonor = g1\n" + ini_body;
    p.files.push_back({"cars/" + label + ".ini", Bytes(ini.begin(), ini.end())});
    for (auto& f : files) p.files.push_back(std::move(f));
    return p;
}

// Folds the result and the error text into one string to compare: empty means accepted with the
// text left alone. The starting mark shows up both when an accepted package writes an error and
// when a refusal gives no reason.
std::string check(Mods& m, const ModPackage& p, const std::string& label) {
    std::string err = "(untouched)";
    const bool ok = net::validate_package(p, m.db(), label, &err);
    return ok ? (err == "(untouched)" ? "" : "ok but changed: " + err) : err;
}

TEST(BuildPackage, PacksTheIniAndEachNamedFileOnce) {
    Mods m;
    // The reference is to the definition held in the database, so the names set through it are
    // what build_package sees. Thumb and picture share one path on purpose: the package must hold
    // it once.
    db::ModCarDef& d = m.car("abc");
    d.thumb = "pics/a.png";
    d.picture = "pics/a.png";
    d.model_file = "models/car/body.glb";
    m.file("pics/a.png", {1, 2});
    m.file("models/car/body.glb", {3});
    std::string err = "(untouched)";
    const auto bytes = net::build_package(m.db(), "abc", &err);
    ASSERT_TRUE(bytes) << err;
    EXPECT_EQ(err, "(untouched)");
    ModPackage want;
    want.name = "abc";
    const std::string ini = "[car]\nlabel = abc\nname = A\ndonor = g1\n";
    // The comparison is byte for byte, so the order counts too: the ini first, then the files in
    // the order named_files gives them.
    want.files = {{"cars/abc.ini", Bytes(ini.begin(), ini.end())}, {"pics/a.png", {1, 2}}, {"models/car/body.glb", {3}}};
    EXPECT_EQ(*bytes, torv::game::serialize_mod_package(want));
    EXPECT_EQ(net::named_files(d), (std::vector<std::string>{"pics/a.png", "models/car/body.glb"}));
}

TEST(BuildPackage, RefusesUnsafeNamesAndCarsThatCannotGo) {
    // In turn: a step up out of the folder, an absolute path, an empty path part, a leading dot,
    // 93 + 4 = 97 characters, and three folders deep.
    for (const std::string& name : std::vector<std::string>{"../x.png", "/x.png", "a//b.png", ".hidden.png", std::string(93, 'a') + ".png", "a/b/c/d.png"}) {
        Mods m;
        m.car("abc").thumb = name;
        // None of these files was written to disk, yet the error is about the name: names are
        // judged before anything is opened.
        EXPECT_EQ(build_error(m, "abc"), "the file '" + name + "' is not one a package can hold");
    }
    Mods m;
    m.car("exp").records = "g2";
    m.car("gone").logo = "logo.png";
    // Eight names are set here, and with the ini they would make nine entries. The empty third
    // entry of model_times is no file. None of the eight exists on disk, so the count is refused
    // before any read.
    db::ModCarDef& many = m.car("many");
    many.thumb = "1.png", many.picture = "2.png", many.logo = "3.png", many.model_file = "4.glb", many.model_menu = "5.glb",
    many.model_race = "6.glb", many.model_times = {"7.glb", "8.glb", ""};
    // The database still knows the car, but its ini can no longer be opened.
    m.car("noini").path = (m.dir / "nowhere.ini").string();
    EXPECT_EQ(build_error(m, "exp"), "exp is a car exported from a disc: it is not sent");
    EXPECT_EQ(build_error(m, "g1"), "g1 is not a mod car");
    EXPECT_EQ(build_error(m, "gone"), "the file 'logo.png' is not read");
    EXPECT_EQ(build_error(m, "many"), "the car names more than 7 files: a package holds at most 8");
    EXPECT_EQ(build_error(m, "noini"), "its car file is not read");
}

TEST(BuildPackage, ThirtyTwoMegabytesAndNotAByteMore) {
    Mods m;
    const std::string ini = "[car]\nlabel = big\nname = A\ndonor = g1\n";
    // The ini text is passed in so that its size is known for the sum below. The model is named
    // only in the definition, which leaves that size unchanged.
    m.car("big", ini).model_file = "b.glb";
    // magic 8, name 4, count 1, ini entry 1 + 12 + 4 + size, glb entry 1 + 5 + 4.
    const std::size_t fixed = 8 + 4 + 1 + (1 + 12 + 4 + ini.size()) + (1 + 5 + 4);
    // The ini text is 38 bytes, so the fixed part comes to 13 + 55 + 10 = 78, and the model fills
    // the rest of the limit exactly.
    m.file("b.glb", Bytes(torv::game::kModPackageMax - fixed, 7));
    const auto bytes = net::build_package(m.db(), "big", nullptr);
    ASSERT_TRUE(bytes);
    // Written as a number, 32 * 1024 * 1024, so that a change to the constant is noticed here.
    EXPECT_EQ(bytes->size(), 33554432u);
    m.file("b.glb", Bytes(torv::game::kModPackageMax - fixed + 1, 7));
    EXPECT_EQ(build_error(m, "big"), "the car's files are more than 32 MB");
}

TEST(ValidatePackage, AcceptsASoundCar) {
    Mods m;
    // 2048 a side is the largest picture accepted; the refusals below use 2049.
    const auto p = package("abc", "[dealer]\nthumb = a.png\n[model]\nfile = m/body.glb\n",
                           {{"a.png", test::write_png(2048, 2048)}, {"m/body.glb", test::write_glb(kTriangle)}});
    EXPECT_EQ(check(m, p, "abc"), "");
}

TEST(ValidatePackage, RefusalsInOrder) {
    Mods m;
    // A car the database knows but that is itself a mod, for the donor case: being known is not
    // enough to be a donor.
    m.car("modcar");
    // The label is the car asked for. It is kept apart from the package's own name so that the two
    // can disagree.
    struct Case {
        const char* what;
        ModPackage p;
        std::string label;
        std::string error;
    };
    // Unlike package(), this leaves the ini's path and whole text to the case, so they can
    // contradict the package name.
    auto with_ini = [](const std::string& label, const std::string& path, const std::string& text) {
        ModPackage p;
        p.name = label;
        p.files.push_back({path, Bytes(text.begin(), text.end())});
        return p;
    };
    const std::string glb = "[model]\nfile = b.glb\n";
    // Some cases break two rules and so fix the order of the checks. "extra file" also lacks
    // b.glb, yet the unnamed file is reported first. The 300 kg in "wide" passes the weight check
    // that 299 fails.
    std::vector<Case> cases = {
        {"another car", package("abc", ""), "abd", "the package is abc's, not abd's"},
        {"no ini", [] { ModPackage p; p.name = "abc"; return p; }(), "abc", "no car file"},
        {"two inis", [&] { auto p = package("abc", ""); p.files.push_back({"x.ini", {}}); return p; }(), "abc", "two car files"},
        {"an ini elsewhere", with_ini("abc", "abc.ini", "[car]\nlabel = abc\nname = A\ndonor = g1\n"), "abc",
         "its car file is not cars/abc.ini"},
        {"a broken ini", with_ini("abc", "cars/abc.ini", "[car]\nlabel = abc\ndonor = g1\n"), "abc",
         "its car file: [car] name is needed"},
        {"another label", with_ini("abc", "cars/abd.ini", "[car]\nlabel = abd\nname = A\ndonor = g1\n"), "abc",
         "its car file names abd"},
        {"exported", package("abc", "records = g2\n"), "abc", "it is a car exported from a disc"},
        {"a mod donor", with_ini("abc", "cars/abc.ini", "[car]\nlabel = abc\nname = A\ndonor = modcar\n"), "abc",
         "its donor modcar is not a car of this disc"},
        {"an unknown donor", with_ini("abc", "cars/abc.ini", "[car]\nlabel = abc\nname = A\ndonor = zz\n"), "abc",
         "its donor zz is not a car of this disc"},
        {"299 kg", package("abc", "[body]\nweight_kg = 299\n"), "abc", "its weight is not a car's"},
        {"wide", package("abc", "[body]\nweight_kg = 300\nwidth_mm = 2701\n"), "abc", "its dimensions is not a car's"},
        {"grip", package("abc", "[tires]\ngrip_pct = 151\n"), "abc", "its tire grip is not a car's"},
        {"lowered", package("abc", "[model]\nlower_mm = 501\n"), "abc", "its body offset is not a car's"},
        {"gears", package("abc", "[drivetrain]\ngears = 3.5 0.1\n"), "abc", "its gears are not a car's"},
        {"curve", package("abc", "[powertrain]\ncurve = 1000:200 26000:100\n"), "abc", "its torque curve is not a car's"},
        {"unsafe name", package("abc", "[dealer]\nthumb = ../a.png\n"), "abc", "it names the file '../a.png'"},
        {"extra file", package("abc", glb, {{"notes.txt", {1}}}), "abc", "it holds the file 'notes.txt' it does not name"},
        {"missing", package("abc", glb), "abc", "files it names are missing"},
        {"other kind", package("abc", "[dealer]\nthumb = a.jpg\n", {{"a.jpg", {1}}}), "abc", "it holds the file 'a.jpg'"},
        {"wide picture", package("abc", "[dealer]\nthumb = a.png\n", {{"a.png", test::write_png(2049, 16)}}), "abc",
         "a.png is not a picture of at most 2048 a side"},
        {"not a picture", package("abc", "[dealer]\nthumb = a.png\n", {{"a.png", {1, 2, 3}}}), "abc",
         "a.png is not a picture of at most 2048 a side"},
        {"empty model", package("abc", glb, {{"b.glb", test::write_glb(kEmpty)}}), "abc", "b.glb has nothing to draw"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(m, c.p, c.label), c.error) << c.what;
    // No weight given passes that check.
    EXPECT_EQ(check(m, package("abc", ""), "abc"), "");
}

TEST(ValidatePackage, BrokenPicturesAndModelsGiveTheirReaderTexts) {
    Mods m;
    Bytes png = test::write_png(16, 16);
    // A PNG ends with a 12-byte IEND chunk, so this cut takes that and 8 bytes before it. The
    // header with the 16 by 16 size stays, and the picture gets past the size check to the
    // decoder.
    png.resize(png.size() - 20);
    Bytes glb = test::write_glb(kTriangle);
    // The header at the front survives, but the total length it states is now about twice what is
    // there.
    glb.resize(glb.size() / 2);
    const std::string pic = check(m, package("abc", "[dealer]\nthumb = a.png\n", {{"a.png", png}}), "abc");
    // Only the file name in front is fixed; the rest is the reader's own wording and may change.
    EXPECT_TRUE(pic.starts_with("a.png: ")) << pic;
    const std::string model = check(m, package("abc", "[model]\nfile = b.glb\n", {{"b.glb", glb}}), "abc");
    EXPECT_TRUE(model.starts_with("b.glb: ")) << model;
}

} // namespace
