/*
 * Pins down how the ini text of a wheel becomes a ModWheelDef and which error string it carries
 * when a check fails. Most tests go through parse(), which hands over literal text with made-up
 * paths; the loader test builds a real folder with symbolic links, because a missing file or a
 * link's target can only be seen on disk. The list test gives mod_wheels a read callback that
 * returns a hand-written list pointing at real ini files. The RimShape tests cover the number
 * bounds and the identity compare. Error strings are compared whole, so rewording one in the
 * parser breaks these tables.
 */
#include "engine/vfs/mod_wheel.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace torv {
namespace {

namespace fs = std::filesystem;
using kelv::test::TempDir;
using kelv::test::write_file;

// Nothing is written to either path. Parsing is expected to accept a model that is not on disk;
// the missing-file error shows up in the loader test.
constexpr const char* kFolder = "/mods/m";
constexpr const char* kPath = "/mods/m/wheels/star.ini";

// The path matters when the text has no label key, because the label is then taken from the file
// name: kPath gives star.
ModWheelDef parse(const std::string& text, const std::string& path = kPath) {
    return parse_mod_wheel(text, path, "m", kFolder, false);
}

TEST(ModWheel, ErrorsInOrderOfTheChecks) {
    struct Case {
        const char* text;
        // Empty when the text has to be accepted.
        const char* error;
    };
    // The label is lower-cased before it is checked, hence "sport rim" in the message; the long
    // one has 33 characters, one too many. A brand needs a letter or digit, so --- counts as none.
    // It may be missing only if the wheel is not for sale: No switches the sale off, nope does
    // not. Of two bad numbers the later one, lip, is reported.
    const Case cases[] = {
        {"[wheel]\nbrand = Star\nmodel = rims/star.glb\n", ""},
        {"[wheel]\nlabel = Sport Rim\nbrand = Star\nmodel = a.glb\n",
         "label \"sport rim\": use 1-32 lower case letters, digits and _"},
        {"[wheel]\nlabel = abcdefghijklmnopqrstuvwxyz0123456\nbrand = S\nmodel = a.glb\n",
         "label \"abcdefghijklmnopqrstuvwxyz0123456\": use 1-32 lower case letters, digits and _"},
        {"[wheel]\nbrand = Star\n", "no model (model = <file>.glb)"},
        {"[wheel]\nbrand = Star\nmodel = disc:\n",
         "a disc rim names no wheel (disc:<wheel>, as kelv --browse wheel/ lists them)"},
        {"[wheel]\nbrand = Star\nmodel = a.glb\nrace = disc:bad label\n",
         "a disc rim names no wheel (disc:<wheel>, as kelv --browse wheel/ lists them)"},
        {"[wheel]\nmodel = a.glb\n", "no brand (brand = <the wheel shop maker>)"},
        {"[wheel]\nbrand = --- \nmodel = a.glb\n", "no brand (brand = <the wheel shop maker>)"},
        {"[wheel]\nbrand = \xc3\x96n\nmodel = a.glb\n", ""},
        {"[wheel]\nmodel = a.glb\nfor_sale = No\n", ""},
        {"[wheel]\nmodel = a.glb\nfor_sale = nope\n", "no brand (brand = <the wheel shop maker>)"},
        {"[wheel]\nbrand = S\nmodel = a.glb\n[shape]\ndepth = 2.5x\n", "shape depth \"2.5x\" is no number"},
        {"[wheel]\nbrand = S\nmodel = a.glb\n[shape]\ndepth = x\nlip = 1..\n", "shape lip \"1..\" is no number"},
        {"[wheel]\nbrand = S\nmodel = a.glb\n[shape]\ndepth = 5\n",
         "shape out of range (depth 0.25 to 4, dish -0.5 to 0.5, lip 0.25 to 4)"},
        {"[wheel]\nbrand = S\nmodel = a.glb\n[shape]\ndish = nan\n",
         "shape out of range (depth 0.25 to 4, dish -0.5 to 0.5, lip 0.25 to 4)"},
        {"[wheel]\nbrand = S\nmodel = a.glb\n[shape]\ndish = -0.5\nlip = 0.25\n", ""},
        // A number problem comes before a bad label.
        {"[wheel]\nlabel = Bad Label\n[shape]\ndish = ?\n", "shape dish \"?\" is no number"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text).error, c.error) << c.text;
}

// Mixes upper case, trailing comments and stray blanks into one definition that is accepted, to
// show what is normalised and what is kept as written.
TEST(ModWheel, FieldsAsRead) {
    const ModWheelDef def = parse(
        "[wheel]\nlabel = Star_Rim\nbrand = Star Wheels ; the maker\nmodel = DISC:Star_Alpha ; the old one\n"
        "menu = rims/menu.glb\nrace = disc: Beta \npicture = pics/star.png\nfor_sale = OFF\n"
        "[shape]\ndepth = 1.5\ndish = -0.25\nlip = 2e0\n[brand]\nlogo = logo.png\n");
    EXPECT_EQ(def.error, "");
    EXPECT_EQ(def.path, kPath);
    EXPECT_EQ(def.mod, "m");
    // Label and disc rims are lower-cased; the brand keeps its capitals, as it is text to show.
    EXPECT_EQ(def.label, "star_rim");
    EXPECT_EQ(def.brand, "Star Wheels");
    // A disc rim is a name and not a file, so it gets no folder in front. The ; comment is cut
    // before the value is used.
    EXPECT_EQ(def.model, "disc:star_alpha");
    // File names are joined to the mod folder: rims/menu.glb becomes /mods/m/rims/menu.glb.
    EXPECT_EQ(def.menu, "/mods/m/rims/menu.glb");
    // Blanks between the colon and the name are dropped too.
    EXPECT_EQ(def.race, "disc:beta");
    EXPECT_EQ(def.picture, "/mods/m/pics/star.png");
    EXPECT_EQ(def.logo, "/mods/m/logo.png");
    EXPECT_FALSE(def.for_sale);
    // Exact compares hold here because 1.5, -0.25 and 2 have exact binary forms. The 2e0 in the
    // text shows that exponents are read.
    EXPECT_EQ(def.shape.depth, 1.5f);
    EXPECT_EQ(def.shape.dish, -0.25f);
    EXPECT_EQ(def.shape.lip, 2.0f);
}

TEST(ModWheel, LabelFromTheFileName) {
    EXPECT_EQ(parse("[wheel]\nbrand = S\nmodel = a.glb\n", "/mods/m/wheels/Star_Rim.ini").label, "star_rim");
    // Nothing stands before the extension, so the label is empty and fails the same check as a
    // written one.
    const ModWheelDef dotted = parse("[wheel]\nbrand = S\nmodel = a.glb\n", "/mods/m/wheels/.ini");
    EXPECT_EQ(dotted.label, "");
    EXPECT_EQ(dotted.error, "label \"\": use 1-32 lower case letters, digits and _");
    // Only the last extension is cut. The label is kept on the definition although a dot is not
    // among the characters the label rule lists.
    EXPECT_EQ(parse("[wheel]\nbrand = S\nmodel = a.glb\n", "/mods/m/wheels/v1.2.ini").label, "v1.2");
}

TEST(ModWheel, NamesThatLeaveTheModFolderAreRefused) {
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"model = ../other/rim.glb", "model \"../other/rim.glb\" leads outside the mod folder"},
        {"model = rims/../../x.glb", "model \"rims/../../x.glb\" leads outside the mod folder"},
        {"model = rims\\..\\x.glb", "model \"rims\\..\\x.glb\" leads outside the mod folder"},
        {"model = /etc/passwd", "model \"/etc/passwd\" leads outside the mod folder"},
        {"model = C:/rims/x.glb", "model \"C:/rims/x.glb\" leads outside the mod folder"},
        {"model = a.glb\nmenu = \\\\server\\x.glb", "menu \"\\\\server\\x.glb\" leads outside the mod folder"},
        {"model = a.glb\npicture = ../p.png", "picture \"../p.png\" leads outside the mod folder"},
        {"model = a.glb\n[brand]\nlogo = /tmp/logo.png", "logo \"/tmp/logo.png\" leads outside the mod folder"},
    };
    for (const Case& c : cases) {
        // The line goes in last, so a case can open a section of its own, as the logo one does
        // with [brand].
        const ModWheelDef def = parse(std::string("[wheel]\nbrand = S\n") + c.line + "\n");
        EXPECT_EQ(def.error, c.error) << c.line;
        // After a refusal no path field may still hold the parent step, so a caller that overlooks
        // the error does not get the path either.
        for (const std::string* field : {&def.model, &def.menu, &def.race, &def.picture, &def.logo})
            EXPECT_EQ(field->find(".."), std::string::npos) << c.line;
    }
    // Dots inside names are no parent folder.
    EXPECT_EQ(parse("[wheel]\nbrand = S\nmodel = rims/..star../a..glb\n").error, "");
}

TEST(ModWheel, LoaderChecksFilesAndLinks) {
    TempDir dir;
    const fs::path mod = dir / "mods" / "m";
    write_file(mod / "rims" / "star.glb", "glb");
    write_file(dir / "outside" / "rim.glb", "secret");
    // Three kinds of link: a folder outside the mod, a folder inside it, and a target that does
    // not exist.
    fs::create_directory_symlink(dir / "outside", mod / "escape");
    fs::create_directory_symlink(mod / "rims", mod / "alias");
    fs::create_symlink(dir / "nowhere.glb", mod / "dangling.glb");
    // Overwrites the same w.ini on each call, so the cases differ in their text alone.
    auto load = [&](const std::string& text) {
        write_file(mod / "wheels" / "w.ini", text);
        return load_mod_wheel((mod / "wheels" / "w.ini").string(), "m", mod.string());
    };

    EXPECT_EQ(load("[wheel]\nbrand = S\nmodel = rims/star.glb\n").error, "");
    // What counts is where a link ends: alias leads to rims in the same mod and passes.
    EXPECT_EQ(load("[wheel]\nbrand = S\nmodel = alias/star.glb\n").error, "");
    EXPECT_EQ(load("[wheel]\nbrand = S\nmodel = rims/none.glb\n").error, "missing rims/none.glb");
    EXPECT_EQ(load("[wheel]\nbrand = S\nmodel = rims\n").error, ""); // a folder there passes
    // There is no file to look for behind a disc rim, so none is reported missing.
    EXPECT_EQ(load("[wheel]\nbrand = S\nmodel = disc:star\n").error, "");
    EXPECT_EQ(load("[wheel]\nbrand = S\nmodel = escape/rim.glb\n").error,
              "model \"escape/rim.glb\" leads outside the mod folder");
    // The target is both absent and outside the mod, and the outside error is the one reported.
    EXPECT_EQ(load("[wheel]\nbrand = S\nmodel = dangling.glb\n").error,
              "model \"dangling.glb\" leads outside the mod folder");

    // A definition that could not be read still names its mod, so the error can be shown with it;
    // the other fields keep their defaults, with for_sale on.
    const ModWheelDef missing = load_mod_wheel((mod / "wheels" / "none.ini").string(), "m", mod.string());
    EXPECT_EQ(missing.error, "cannot be read");
    EXPECT_EQ(missing.mod, "m");
    EXPECT_EQ(missing.label, "");
    EXPECT_TRUE(missing.for_sale);
    EXPECT_EQ(load_mod_wheel((mod / "wheels").string(), "m", mod.string()).error, "cannot be read");
    // One byte over the limit. A file of blanks is readable as such, so the error comes from the
    // size.
    write_file(mod / "wheels" / "big.ini", std::string(kMaxModWheelFileBytes + 1, ' '));
    EXPECT_EQ(load_mod_wheel((mod / "wheels" / "big.ini").string(), "m", mod.string()).error, "cannot be read");
}

TEST(ModWheel, SmallHelpers) {
    EXPECT_EQ(disc_rim("disc:x"), "x");
    // The prefix is matched in lower case only. Values from the parser are lower-cased already;
    // other callers have to do that first.
    EXPECT_EQ(disc_rim("Disc:x"), "");
    EXPECT_EQ(disc_rim("xdisc:"), "");
    // An empty result stands both for no disc rim and for a disc rim without a name.
    EXPECT_EQ(disc_rim("disc:"), "");
    EXPECT_FALSE(valid_wheel_label(std::string(33, 'a')));
    EXPECT_TRUE(valid_wheel_label(std::string(32, 'a')));
    EXPECT_FALSE(valid_wheel_label("Abc"));
    EXPECT_FALSE(valid_wheel_label(""));
    EXPECT_TRUE(valid_wheel_label("a_1"));
    // The key keeps ASCII letters and digits in lower case and drops the rest; with true it stops
    // after the first word.
    EXPECT_EQ(wheel_brand_key("  Star Wheels-2 ", false), "starwheels2");
    EXPECT_EQ(wheel_brand_key("  Star Wheels-2 ", true), "star");
    // Both bytes of the UTF-8 letter are dropped, which leaves n.
    EXPECT_EQ(wheel_brand_key("\xc3\x96n", false), "n");
}

// A value may therefore hold a semicolon, as in a;b. The blank after the equals sign counts as
// white space, so ;x leaves the value empty, and # opens no comment inside a value.
TEST(ModWheel, ValueCommentsNeedWhiteSpaceBeforeTheSemicolon) {
    EXPECT_EQ(parse("[wheel]\nbrand = a;b\nmodel = x\n").brand, "a;b");
    EXPECT_EQ(parse("[wheel]\nbrand = a ;b\nmodel = x\n").brand, "a");
    EXPECT_EQ(parse("[wheel]\nbrand = ;x\nmodel = x\n").brand, "");
    EXPECT_EQ(parse("[wheel]\nbrand = a #b\nmodel = x\n").brand, "a #b");
}

TEST(ModWheel, ListReadBackFromTheGeneratedFile) {
    TempDir dir;
    const fs::path mod = dir / "m";
    write_file(mod / "a.glb", "a");
    write_file(mod / "wheels" / "good.ini", "[wheel]\nbrand = S\nmodel = a.glb\n");
    write_file(mod / "wheels" / "lost.ini", "[wheel]\nbrand = S\nmodel = a.glb\n");
    write_file(mod / "wheels" / "bad.ini", "[wheel]\nmodel = a.glb\n");
    const std::string m = mod.string();
    // One row per wheel: mod, ini path, mod folder and error, parted by tabs. The last row has too
    // few fields.
    const std::string list = "m\t" + m + "/wheels/good.ini\t" + m + "\t\n" +                              //
                             "m\t" + m + "/wheels/lost.ini\t" + m + "\tlabel lost is also n's, which wins\n" + //
                             "m\t" + m + "/wheels/bad.ini\t" + m + "\tlisted error\n" +                      //
                             "short\tline\n";
    const std::vector<ModWheelDef> defs = mod_wheels([&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        // Answers for the one generated path, so a lookup under another name would give an empty
        // list.
        if (path != "mods/.wheels") return std::nullopt;
        return std::vector<std::uint8_t>(list.begin(), list.end());
    });
    // The short row is dropped without costing the rows before it.
    ASSERT_EQ(defs.size(), 3u);
    EXPECT_EQ(defs[0].label, "good");
    EXPECT_EQ(defs[0].error, "");
    // The file itself is fine; this error is known only to the list, since it comes from comparing
    // wheels with each other.
    EXPECT_EQ(defs[1].error, "label lost is also n's, which wins");
    // An error found in the file goes before the one in the list.
    EXPECT_EQ(defs[2].error, "no brand (brand = <the wheel shop maker>)");
    // No reader and a reader that finds nothing both give an empty list.
    EXPECT_TRUE(mod_wheels(nullptr).empty());
    EXPECT_TRUE(mod_wheels([](const std::string&) { return std::optional<std::vector<std::uint8_t>>(); }).empty());
}

TEST(RimShape, ValidityFollowsTheBoundsIncludingThem) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        RimShape shape;
        bool valid;
    };
    // Values are depth, dish, lip. NaN needs its own cases because a compare with it is false, so
    // a test for below the minimum or above the maximum would let it through.
    const Case cases[] = {
        {{1, 0, 1}, true},
        {{0.25f, -0.5f, 0.25f}, true},
        {{4, 0.5f, 4}, true},
        {{0.2499f, 0, 1}, false},
        {{4.001f, 0, 1}, false},
        {{1, -0.5001f, 1}, false},
        {{1, 0.5001f, 1}, false},
        {{1, 0, 0.24f}, false},
        {{1, 0, 4.5f}, false},
        {{nan, 0, 1}, false},
        {{1, nan, 1}, false},
        {{1, 0, inf}, false},
        {{-inf, 0, 1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valid_rim_shape(c.shape), c.valid) << c.shape.depth << " " << c.shape.dish << " " << c.shape.lip;
}

TEST(RimShape, NewShapeIsTheIdentity) {
    RimShape shape;
    EXPECT_TRUE(is_identity(shape));
    shape.dish = -0.0f; // equal to 0 when compared as a number
    EXPECT_TRUE(is_identity(shape));
    // The next float above 1, so the compare has no tolerance.
    shape.lip = 1.0000001f;
    EXPECT_FALSE(is_identity(shape));
}

} // namespace
} // namespace torv
