// Received mod car packages checked over a synthetic database whose one disc car is "donor":
// definitions and file sets in tables, pictures written by python3's zlib and bodies by the
// glTF writer (tests/support/glb_writer.py) in temporary folders.
#include "engine/third_game_saves/mod_package_check.h"

#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/mod_car_def.h"
#include "tests/support/glb_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using torv::game::ModPackage;
using Bytes = std::vector<std::uint8_t>;

const torv::data::CarDatabase& database() {
    // Built on first use and shared by all tests in this file, which is fine as long as it stays
    // constant.
    static const torv::data::CarDatabase db = [] {
        kelv::test::ThirdCarDatabaseBuilder b;
        b.add_car("donor", "Donor", {});
        return b.build();
    }();
    return db;
}

Bytes bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The smallest definition that passes. Cases append further sections to it, so the final line
// break must stay, or the next section header would run into the donor's name.
const std::string kCar = "[car]\nlabel = abc\nname = A B C\ndonor = donor\n";

ModPackage package(const std::string& ini, std::vector<ModPackage::File> files = {}) {
    ModPackage p;
    p.name = "abc";
    // The definition goes in first, and some cases rely on that when they edit files[0]. Extra
    // files follow in the order given.
    p.files.push_back({"cars/abc.ini", bytes(ini)});
    for (auto& f : files) p.files.push_back(std::move(f));
    return p;
}

// The sentence of a refusal, "" when the package passes.
std::string verdict(const ModPackage& p, const std::string& label = "abc") {
    // The preset text shows whether the error place was written. A passing package must leave it
    // alone; if it does not, the returned text is not empty and the comparison with "" fails.
    std::string error = "untouched";
    const bool ok = torv::game::validate_mod_package(p, database(), label, &error);
    if (ok) return error == "untouched" ? "" : "written on success: " + error;
    return error;
}

struct Case {
    const char* name;
    ModPackage package;
    std::string error;
};

std::string raw_values(int count) {
    std::string s = "[raw.brake]\n";
    // The keys run from 0 to count - 1 and are all different, so the number of stored values
    // equals the count and the limit between 64 and 65 is hit exactly.
    for (int i = 0; i < count; ++i) s += std::to_string(i) + " = 1\n";
    return s;
}

std::vector<Case> definition_cases() {
    // One byte that is neither a picture nor a model. Cases that attach it and expect another
    // message therefore also show that the file contents are looked at after that check.
    const Bytes any = bytes("x");
    // Limits are inclusive and tested from both sides where it is cheap: 300 and 5000 kg pass, 299
    // and 5001 do not; a gear of 0.2 passes and 0.19 does not. With several bad values the first
    // group in the check order is reported, so weight wins over drag. Rows that fail a reference
    // check also supply the file, so a missing file cannot be the cause.
    return {
        {"a bare definition", package(kCar), ""},
        {"no definition", [] {
             // The text is a valid definition; the .txt extension alone keeps it from being found.
             ModPackage p;
             p.name = "abc";
             p.files.push_back({"cars/abc.txt", bytes(kCar)});
             return p;
         }(),
         "no car definition"},
        {"the definition's extension in any case", [] {
             ModPackage p = package(kCar);
             p.files[0].path = "cars/abc.INI";
             return p;
         }(),
         ""},
        {"a definition that does not parse", package("[car]\nlabel = abc\ndonor = donor\n"),
         "definition: [car] name is required"},
        {"another car's definition", package("[car]\nlabel = xyz\nname = X\ndonor = donor\n"),
         "definition names xyz, not abc"},
        {"a donor not on this disc", package("[car]\nlabel = abc\nname = A\ndonor = nope\n"),
         "its donor car nope is not on this disc"},
        {"weight 300 kg", package(kCar + "[body]\nweight_kg = 300\n"), ""},
        {"weight 5,000 kg", package(kCar + "[body]\nweight_kg = 5000\n"), ""},
        {"weight 299 kg", package(kCar + "[body]\nweight_kg = 299\n"), "implausible weight"},
        {"weight 5,001 kg", package(kCar + "[body]\nweight_kg = 5001\n"), "implausible weight"},
        {"weight and drag", package(kCar + "[body]\nweight_kg = 299\ncd = 2\n"), "implausible weight"},
        {"drag alone", package(kCar + "[body]\ncd = 2\n"), "implausible aerodynamics"},
        {"drag 0.1", package(kCar + "[body]\ncd = 0.1\n"), ""},
        {"width", package(kCar + "[body]\nwidth_mm = 1199\n"), "implausible dimensions"},
        {"rear track", package(kCar + "[body]\nrear_track_mm = 2401\n"), "implausible wheelbase / track"},
        {"front weight", package(kCar + "[body]\nfront_weight_pct = 81\n"), "implausible weight distribution"},
        {"ride height", package(kCar + "[body]\nride_height_mm = 29\n"), "implausible ride height"},
        {"power", package(kCar + "[powertrain]\npower_kw = 1500.5\n"), "implausible power / torque"},
        {"idle", package(kCar + "[powertrain]\nidle_rpm = 3001\n"), "implausible engine speed"},
        {"regeneration", package(kCar + "[powertrain]\nregen_g = 1.6\n"), "implausible regeneration"},
        {"motor inertia", package(kCar + "[powertrain]\nmotor_inertia = 11\n"), "implausible motor inertia"},
        {"output", package(kCar + "[powertrain]\noutput_pct = 49\n"), "implausible output factor"},
        {"torque split", package(kCar + "[drivetrain]\nfront_torque_pct = 101\n"), "implausible torque split"},
        {"reverse", package(kCar + "[drivetrain]\nreverse = 0.4\n"), "implausible final drive"},
        {"grip", package(kCar + "[tires]\ngrip_pct = 151\n"), "implausible tyre grip"},
        {"whine", package(kCar + "[sound]\nwhine_level = 4.5\n"), "implausible motor sound"},
        {"64 raw values", package(kCar + raw_values(64)), ""},
        {"65 raw values", package(kCar + raw_values(65)), "implausible raw values"},
        {"body offset -500", package(kCar + "[model]\nlower_mm = -500\n"), ""},
        {"body offset -500.5", package(kCar + "[model]\nlower_mm = -500.5\n"), "implausible body offset"},
        {"body offset 500.5", package(kCar + "[model]\nlower_mm = 500.5\n"), "implausible body offset"},
        {"gears", package(kCar + "[drivetrain]\ngears = 3.5, 2.2, 0.2\n"), ""},
        {"a gear too tall", package(kCar + "[drivetrain]\ngears = 3.5, 0.19\n"), "implausible gear ratio"},
        {"a curve", package(kCar + "[powertrain]\ncurve = 1000:200 25000:3000\n"), ""},
        {"a curve too fast", package(kCar + "[powertrain]\ncurve = 1000:200 25001:100\n"), "implausible torque curve"},
        {"a curve too strong", package(kCar + "[powertrain]\ncurve = 1000:3001\n"), "implausible torque curve"},
        {"a two-dot reference", package(kCar + "[model]\nfile = ../body.glb\n", {{"../body.glb", any}}),
         "unsafe reference '../body.glb'"},
        {"a four-component reference", package(kCar + "[model]\nday = a/b/c/body.glb\n", {{"a/b/c/body.glb", any}}),
         "unsafe reference 'a/b/c/body.glb'"},
        {"an absolute picture", package(kCar + "[dealer]\npicture = /pic.png\n", {{"/pic.png", any}}),
         "unsafe reference '/pic.png'"},
        {"a drive letter", package(kCar + "[dealer]\nlogo = C:logo.png\n", {{"C:logo.png", any}}),
         "unsafe reference 'C:logo.png'"},
        {"a backslash", package(kCar + "[dealer]\nthumb = a\\b.png\n", {{"a\\b.png", any}}),
         "unsafe reference 'a\\b.png'"},
        {"an extra file", package(kCar, {{"readme.txt", any}}),
         "the package's files do not match what the definition references"},
        {"a missing file", package(kCar + "[dealer]\npicture = pic.png\n"),
         "the package's files do not match what the definition references"},
        {"a file twice counts once", package(kCar + "[model]\nfile = body.obj\n", {{"body.obj", any}, {"body.obj", any}}),
         "the body must be a .glb file"},
        {"one body for every time of day", package(kCar + "[model]\nmenu = m.obj\n", {{"m.obj", any}}),
         "the body must be a .glb file"},
        {"a picture that is not a PNG file", package(kCar + "[dealer]\npicture = pic.jpg\n", {{"pic.jpg", any}}),
         "pictures must be .png files"},
        {"the body is tested before the pictures",
         package(kCar + "[model]\nfile = b.obj\n[dealer]\npicture = pic.jpg\n", {{"b.obj", any}, {"pic.jpg", any}}),
         "the body must be a .glb file"},
        {"two definitions: the other is an extra file", [] {
             // The foreign definition is put in front, so abc.ini is the last one and is used.
             // Nothing refers to old.ini, which leaves it as a surplus file.
             ModPackage p = package(kCar);
             p.files.insert(p.files.begin(), {"cars/old.ini", bytes("[car]\nlabel = xyz\nname = X\ndonor = donor\n")});
             return p;
         }(),
         "the package's files do not match what the definition references"},
        {"two definitions: the last counts", [] {
             // Here the foreign definition comes last and is the one read. abc.ini would be a
             // surplus file too, but the label mismatch is reported, so that check runs before the
             // file sets are compared.
             ModPackage p = package(kCar);
             p.files.push_back({"cars/new.ini", bytes("[car]\nlabel = xyz\nname = X\ndonor = donor\n")});
             return p;
         }(),
         "definition names xyz, not abc"},
        {"a PNG that is not one", package(kCar + "[dealer]\npicture = pic.png\n", {{"pic.png", any}}),
         "pic.png: not a PNG of at most 2048 x 2048"},
        {"a body that is not one", package(kCar + "[model]\nfile = body.glb\n", {{"body.glb", any}}),
         "body.glb: not a binary glTF (.glb) file"},
    };
}

TEST(ModPackageCheck, Definitions) {
    for (const Case& c : definition_cases()) EXPECT_EQ(verdict(c.package), c.error) << c.name;
}

TEST(ModPackageCheck, NoErrorPlaceIsFine) {
    // The same table without a place for the message: the result has to be the same, and a refusal
    // must not write through the null pointer.
    for (const Case& c : definition_cases())
        EXPECT_EQ(torv::game::validate_mod_package(c.package, database(), "abc", nullptr), c.error.empty()) << c.name;
}

TEST(ModPackageCheck, TheLabelIsTestedBeforeAnyFile) {
    ModPackage p;
    p.name = "abc";
    p.files.push_back({"cars/abc.ini", bytes("not a definition")});
    p.files.push_back({"pic.png", bytes("not a picture")});
    // Both files are broken, yet the answer is about the label, so nothing in the package is
    // parsed before its name matches the one asked for. The second call shows the same for a
    // package that is otherwise good.
    EXPECT_EQ(verdict(p, "abd"), "package is for abc, not abd");
    EXPECT_EQ(verdict(package(kCar), "abd"), "package is for abc, not abd");
}

// Every group on values the definition reader cannot give: not numbers, infinities, the
// largest stored integers.
TEST(ModPackageCheck, GroupsRefuseValuesThatAreNotNumbers) {
    // Comparisons with NaN are false, so a check of the form "below the minimum or above the
    // maximum" would let it through. Each group has to ask whether the value lies inside its range
    // and refuse otherwise.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    using Def = torv::data::ModCarDef;
    // An empty text means that the definition is plausible. The first row sets nothing and passes,
    // so unset values are not judged. Rows with 200 and 0 percent pass and show that the limits
    // are no tighter than that; 65535 and 255 are the largest values 16 and 8 bits can hold.
    const std::vector<std::pair<std::function<void(Def&)>, std::string>> cases = {
        {[](Def&) {}, ""},
        {[&](Def& d) { d.cd = nan; }, "aerodynamics"},
        {[&](Def& d) { d.frontal_area_m2 = -inf; }, "aerodynamics"},
        {[&](Def& d) { d.power_kw = nan; }, "power / torque"},
        {[&](Def& d) { d.torque_nm = inf; }, "power / torque"},
        {[&](Def& d) { d.max_rpm = nan; }, "engine speed"},
        {[&](Def& d) { d.regen_kw = nan; }, "regeneration"},
        {[&](Def& d) { d.motor_inertia = inf; }, "motor inertia"},
        {[&](Def& d) { d.final_drive = nan; }, "final drive"},
        {[&](Def& d) { d.grip_pct = nan; }, "tyre grip"},
        {[&](Def& d) { d.inverter_level = nan; }, "motor sound"},
        {[&](Def& d) { d.lower_mm = nan; }, "body offset"},
        {[&](Def& d) { d.lower_mm = inf; }, "body offset"},
        {[](Def& d) { d.weight_kg = 65535; }, "weight"},
        {[](Def& d) { d.height_mm = 0; }, "dimensions"},
        {[](Def& d) { d.front_weight_pct = 255; }, "weight distribution"},
        {[](Def& d) { d.output_pct = 200; }, ""},
        {[](Def& d) { d.front_torque_pct = 0; }, ""},
        {[&](Def& d) {
             // Two groups fail at once, and weight is named because it is checked before the body
             // offset.
             d.weight_kg = 1;
             d.lower_mm = nan;
         },
         "weight"},
    };
    for (const auto& [edit, group] : cases) {
        Def d;
        edit(d);
        EXPECT_EQ(torv::game::detail::implausible_group(d), group) << group;
    }
}

// The definition reader takes a drag of "nan" as no number and leaves it unset (a warning), so
// a package only carries finite values; the groups' own refusal of them is tested above.
TEST(ModPackageCheck, DragThatIsNotANumberIsNotSet) {
    // A bad number costs the car that one value and not the whole definition: parsing succeeds,
    // the drag stays unset and one warning is given.
    std::vector<std::string> warnings;
    const auto def = torv::data::parse_mod_car(kCar + "[body]\ncd = nan\n", nullptr, &warnings);
    ASSERT_TRUE(def);
    EXPECT_FALSE(def->cd);
    EXPECT_EQ(warnings.size(), 1u);
}

bool python() { return kelv::test::have_program("python3"); }

TEST(ModPackageCheck, PicturesAtMost2048PixelsASide) {
    if (!python()) GTEST_SKIP() << "python3 writes the pictures";
    const std::string ini = kCar + "[dealer]\npicture = pics/car.png\n";
    const Bytes square = kelv::test::write_png(2048, 2048);
    const Bytes tall = kelv::test::write_png(2048, 2049);
    // Only 2049 pixels in all, far fewer than the accepted 2048 x 2048, so the limit applies to
    // each side and not to the area.
    const Bytes wide = kelv::test::write_png(2049, 1);
    ASSERT_FALSE(square.empty());
    EXPECT_EQ(verdict(package(ini, {{"pics/car.png", square}})), "");
    EXPECT_EQ(verdict(package(ini, {{"pics/car.png", tall}})), "pics/car.png: not a PNG of at most 2048 x 2048");
    EXPECT_EQ(verdict(package(ini, {{"pics/car.png", wide}})), "pics/car.png: not a PNG of at most 2048 x 2048");

    // A header that claims a huge picture is refused from the header.
    Bytes huge = kelv::test::write_png(4, 4);
    ASSERT_GT(huge.size(), 24u);
    // A PNG file has 8 bytes of signature, then 4 of length and 4 of type, so bytes 16 to 23 are
    // the width and the height. Filling them with 0x7F claims 2,139,062,143 pixels a side, which
    // must be refused before any memory is set aside for the picture.
    for (int i = 16; i < 24; ++i) huge[static_cast<std::size_t>(i)] = 0x7F;
    EXPECT_EQ(verdict(package(ini, {{"pics/car.png", huge}})), "pics/car.png: not a PNG of at most 2048 x 2048");

    // A picture cut after its header fails in the decoder, with the decoder's words.
    Bytes cut = kelv::test::write_png(64, 64);
    // The signature and the header chunk take 8 + 25 = 33 bytes, so 40 keeps a readable 64 x 64
    // header and cuts off in the next chunk. The size check passes and decoding fails, hence a
    // message other than the one about size.
    cut.resize(40);
    const std::string error = verdict(package(ini, {{"pics/car.png", cut}}));
    EXPECT_EQ(error.rfind("pics/car.png: ", 0), 0u) << error;
    EXPECT_NE(error, "pics/car.png: not a PNG of at most 2048 x 2048");
}

TEST(ModPackageCheck, ContentsAloneGoInPackageOrder) {
    if (!python()) GTEST_SKIP() << "python3 writes the pictures";
    ModPackage p;
    // A package without files has nothing to object to. This check looks at contents alone; a
    // missing definition is found by the full validation.
    EXPECT_TRUE(torv::game::check_package_contents(p, nullptr));
    // Files that are neither pictures nor models are passed over here, whereas the full validation
    // refuses them if the definition does not mention them.
    p.files.push_back({"notes.txt", bytes("anything")});
    p.files.push_back({"a.png", kelv::test::write_png(2, 2)});
    // The upper-case extension still counts as a picture. Two files are broken and the earlier one
    // is reported; once it is erased, the model behind it is the next to fail.
    p.files.push_back({"b.PNG", bytes("broken")});
    p.files.push_back({"c.glb", bytes("broken")});
    std::string error;
    EXPECT_FALSE(torv::game::check_package_contents(p, &error));
    EXPECT_EQ(error, "b.PNG: not a PNG of at most 2048 x 2048");
    p.files.erase(p.files.begin() + 2);
    EXPECT_FALSE(torv::game::check_package_contents(p, &error));
    EXPECT_EQ(error, "c.glb: not a binary glTF (.glb) file");
}

// A body of one unindexed primitive of `vertices` positions.
Bytes body(std::size_t vertices) {
    std::string zeros;
    // Each vertex has three numbers, each at most two characters with its comma, so six per vertex
    // is enough: two vertices give "0,0,0,0,0,0", 11 characters of 12 reserved. This avoids
    // regrowing a text of about 3 MB.
    zeros.reserve(vertices * 6);
    for (std::size_t i = 0; i < vertices * 3; ++i) zeros += i ? ",0" : "0";
    // Without an index list each position is one vertex, so the argument is exactly the number the
    // limit is compared with. All points lie at the origin, and such a body still passes, so its
    // shape is not judged.
    return kelv::test::write_glb(R"({"gltf":{"asset":{"version":"2.0"},"accessors":[{"bufferView":0,"componentType":5126,"count":)" +
                                 std::to_string(vertices) + R"(,"type":"VEC3"}],)"
                                 R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}]},)"
                                 R"("blocks":[{"f32":[)" + zeros + "]}]}");
}

TEST(ModPackageCheck, BodiesOfAtMost500000Vertices) {
    if (!python()) GTEST_SKIP() << "python3 writes the bodies";
    const std::string ini = kCar + "[model]\nfile = body.glb\n";
    const Bytes fits = body(500000);
    const Bytes over = body(500001);
    // The writer returns nothing if it fails, and an empty file would be refused with another
    // message. Stopping here separates a failed writer from a wrong verdict.
    ASSERT_FALSE(fits.empty());
    ASSERT_FALSE(over.empty());
    EXPECT_EQ(verdict(package(ini, {{"body.glb", fits}})), "");
    EXPECT_EQ(verdict(package(ini, {{"body.glb", over}})), "body.glb: more than 500,000 vertices");
}

TEST(ModPackageCheck, AWholeCar) {
    if (!python()) GTEST_SKIP() << "python3 writes the files";
    const std::string ini = kCar +
                            "[body]\nweight_kg = 1200\ncd = 0.3\n[drivetrain]\ngears = 3.2, 2.1, 1.5, 1.1, 0.9\n"
                            "[model]\nmenu = models/menu.glb\nday = models/day.glb\n"
                            "[dealer]\npicture = pics/car.png\nthumb = pics/thumb.png\nlogo = pics/logo.png\n";
    const Bytes glb = body(3);
    const Bytes png = kelv::test::write_png(16, 8);
    // The files are listed in another order than the definition names them, which does not matter
    // to the comparison. Equal contents under different paths count as separate files, so all five
    // are needed.
    ModPackage p = package(ini, {{"pics/car.png", png},
                                 {"pics/thumb.png", png},
                                 {"pics/logo.png", png},
                                 {"models/menu.glb", glb},
                                 {"models/day.glb", glb}});
    EXPECT_EQ(verdict(p), "");
    // The last file is models/day.glb. Its first 20 bytes are the 12-byte file header and the
    // 8-byte head of the first chunk, so the chunk's data is gone. The files before it are intact,
    // and the message must therefore start with this path.
    p.files.back().data.resize(20);
    EXPECT_EQ(verdict(p).rfind("models/day.glb: ", 0), 0u);
}

} // namespace
