/*
 * Checks the body that a mod car gets: its own file from the mod's folder when one can be read,
 * otherwise a fit that stretches the worn car's body to the mod car's dimensions, or null when
 * neither applies. The fixture builds a small database of three cars and a temporary mod folder,
 * and its body() stores the definition before it asks for the result. Tests change the definition
 * between calls and compare the returned file, fit, paint and key. Log captures are opened before
 * the call, since the warning about an unread file is part of the result.
 */
#include "game/race/visuals/mod_car_body.h"

#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "tests/support/log_capture.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace kelv::race {
namespace {

namespace fs = std::filesystem;
using db::PartTable;
using test::DbBytes;
using test::db_row;
using test::PartDb;
using test::put16;
using test::put_float;

// Width is a float, so tests can also pass a negative, infinite or NaN width; the other three are
// unsigned, so their bad value is 0. Initializers run length, wheelbase, width, height, which is
// not the order of the chassis row.
struct Dims {
    std::uint16_t length, wheelbase;
    float width;
    std::uint16_t height;
};

// A car of the database with its chassis (length, height, wheelbase at 0, 2, 4) and its first
// variation's box (width at 20, mm); ids from `n`.
void add_car(PartDb& db, const std::string& label, std::uint32_t n, const Dims& d) {
    DbBytes chassis(37, 0);
    put16(chassis, 0, d.length);
    put16(chassis, 2, d.height);
    put16(chassis, 4, d.wheelbase);
    db.row(PartTable::Chassis, n, chassis);
    db.car_parts(label, n, {}, 100 + n, {{PartTable::Chassis, n}});
    // The variation row holds 200 + n, the id under which the box is stored below: car 2 leads to
    // box 202. Without this link the width could not be reached from the car.
    db.table_row("CAR_VARIATION_american", n, db_row(4, {{0, 200 + n}}));
    DbBytes box(52, 0);
    put_float(box, 16, static_cast<float>(d.length));
    put_float(box, 20, d.width);
    db.variation(200 + n, box);
}

// A tolerance of 0.2 percent allows about 9.0 of length, 5.2 of wheelbase, 3.6 of width and 2.6 of
// height around these figures.
constexpr Dims kBodyCar{4508, 2600, 1800, 1300};

// "mine" is the mod car, wearing "body" (or its donor "donor" when `model` is empty); its
// car file lies in <folder>/mods/m1/cars/.
struct ModFixture {
    test::TempDir dir;
    PartDb db;
    // Kept outside the database so that a test can edit it; an edit takes effect at the next
    // body() call.
    db::ModCarDef def;

    // By default the body car and the donor are identical, so a test that does not care which one
    // is worn gives only the mod car's size.
    ModFixture(Dims mine, Dims body = kBodyCar, Dims donor = kBodyCar) {
        add_car(db, "mine", 1, mine);
        add_car(db, "body", 2, body);
        add_car(db, "donor", 3, donor);
        def.label = "mine";
        def.donor = "donor";
        def.model = "body";
        def.path = (dir / "mods/m1/cars/mine.ini").string();
        fs::create_directories(dir / "mods/m1/cars");
    }
    // The trailing slash stays, so a file name can be appended directly to form the path expected
    // in results and warnings.
    std::string folder() const { return (dir / "mods/m1/").string(); }
    std::shared_ptr<const CarBody> body(bool menu = true, int level = 0, int paint = 0) {
        // Overwrites the stored definition on each call, so one fixture can try several
        // definitions in turn.
        db.db().mod_cars()->defs["mine"] = def;
        return mod_car_body(db.db(), "mine", menu, level, paint);
    }
};

// The box's width goes through metres and back, so it is equal only up to float rounding.
void expect_fit(const torv::BodyFit& got, const torv::BodyFit& want) {
    // Both arrays must list the figures in the same order: 0 to 3 are the worn body's, 4 to 7 the
    // wanted ones, so a failure at "figure 6" means the wanted width.
    const float g[8] = {got.length, got.wheelbase, got.width, got.height,
                        got.wanted_length, got.wanted_wheelbase, got.wanted_width, got.wanted_height};
    const float w[8] = {want.length, want.wheelbase, want.width, want.height,
                        want.wanted_length, want.wanted_wheelbase, want.wanted_width, want.wanted_height};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(g[i], w[i]) << "figure " << i;
}

// Built from the same format string as the real warning, so rewording it does not break the tests.
// Text past 511 characters is cut.
std::string not_read(const std::string& path) {
    char text[512];
    std::snprintf(text, sizeof text, kBodyNotRead, "mine", path.c_str());
    return text;
}

TEST(ModCarBody, NoDefinitionGivesNothing) {
    ModFixture f({4500, 2600, 1800, 1300});
    // Called only to store the definition of "mine": the lookups below then miss in a filled
    // table, once for a car that exists and once for an unknown label.
    f.body();
    EXPECT_EQ(mod_car_body(f.db.db(), "body", true, 0, 0), nullptr);
    EXPECT_EQ(mod_car_body(f.db.db(), "nobody", false, 2, 0), nullptr);
}

TEST(ModCarBody, AnOwnBodyFileIsReadWithItsOffsetAndPaintAndNeverFitted) {
    // Far from the body car's size, so a fit would be due if the own file did not take precedence.
    ModFixture f({4000, 2400, 1700, 1200});
    // The explicit length of 8 keeps the zero bytes; a plain literal would end at the first one,
    // after five bytes.
    test::write_file(f.dir / "mods/m1/body.glb", std::string("glTF\x02\0\0\0", 8));
    f.def.model_file = "body.glb";
    f.def.lower_mm = 25;
    const auto plain = f.body();
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->model, nullptr);
    EXPECT_EQ(*plain->model, (std::vector<std::uint8_t>{'g', 'l', 'T', 'F', 2, 0, 0, 0}));
    EXPECT_EQ(plain->path, f.folder() + "body.glb");
    EXPECT_FLOAT_EQ(plain->height_offset, 0.025f);
    EXPECT_FALSE(plain->has_fit);
    EXPECT_FALSE(plain->has_paint);

    f.def.paints = {{"red", 255, 0, 0}, {"teal", 0, 128, 51}, {"white", 255, 255, 255}};
    // With three paints, index 4 wraps to 4 mod 3 = 1, teal. A negative index does not wrap: -2
    // gives the first paint, red.
    const auto second = f.body(true, 0, 4);
    ASSERT_TRUE(second->has_paint);
    EXPECT_EQ(second->paint, (std::array<float, 3>{0.0f, 128 / 255.0f, 0.2f}));
    const auto first = f.body(true, 0, -2);
    EXPECT_EQ(first->paint, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    // Without a fit the four sizes are written as 0. The paint is rounded to three places, 128 /
    // 255 becoming 0.502.
    EXPECT_EQ(second->key(), f.folder() + "body.glb|0 0 0 0|0.000 0.502 0.200|0.025");
}

TEST(ModCarBody, AFileThatDoesNotReadIsWarnedAboutAndTheWornBodyIsFitted) {
    // The lengths differ by 10, just over the tolerance of about 9, so the fallback has something
    // to fit.
    ModFixture f({4500, 2600, 1800, 1300}, {4510, 2600, 1800, 1300});
    f.def.model_race = "missing.glb";
    test::LogCapture log;
    const auto body = f.body(false, 0, 0);
    EXPECT_TRUE(log.has(not_read(f.folder() + "missing.glb")));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->model, nullptr);
    EXPECT_EQ(body->path, "");
    ASSERT_TRUE(body->has_fit);
    expect_fit(body->fit, {4510, 2600, 1800, 1300, 4500, 2600, 1800, 1300});
}

TEST(ModCarBody, TheWornCarIsTheSecondLabelElseTheDonor) {
    // The donor matches the mod car; the body car does not.
    ModFixture f({4500, 2600, 1800, 1300}, {4200, 2500, 1750, 1400}, {4500, 2600, 1800, 1300});
    // A null here would mean that the donor was measured, since its size equals the mod car's.
    const auto body = f.body();
    ASSERT_NE(body, nullptr);
    expect_fit(body->fit, {4200, 2500, 1750, 1400, 4500, 2600, 1800, 1300});
    f.def.model.clear();
    EXPECT_EQ(f.body(), nullptr);
    // Putting the body car back makes a fit due again, so the null that follows can come only from
    // fit_body.
    f.def.model = "body";
    f.def.fit_body = false;
    EXPECT_EQ(f.body(), nullptr);
}

TEST(ModCarBody, DimensionsWithinTwoTenthsOfAPercentAreNotFitted) {
    struct Case {
        const char* name;
        Dims mine;
        bool fitted;
    };
    // Against 4508, a length of 4517 is 9 away and passes, while 4498 is 10 away and is fitted.
    // The last three cases each move one other figure just past its own limit: 6 over 5.2, 4 over
    // 3.6 and 3 over 2.6.
    const std::vector<Case> cases = {
        {"same", kBodyCar, false},
        {"length_4500_against_4508", {4500, 2600, 1800, 1300}, false},
        {"length_4517_against_4508", {4517, 2600, 1800, 1300}, false},
        {"length_4498_against_4508", {4498, 2600, 1800, 1300}, true},
        {"wheelbase_2606", {4508, 2606, 1800, 1300}, true},
        {"width_1796", {4508, 2600, 1796, 1300}, true},
        {"height_1303", {4508, 2600, 1800, 1303}, true},
    };
    for (const Case& c : cases) {
        ModFixture f(c.mine);
        const auto body = f.body();
        EXPECT_EQ(body != nullptr, c.fitted) << c.name;
        if (body) { EXPECT_EQ(body->fit.wanted_length, static_cast<float>(c.mine.length)) << c.name; }
    }
    ModFixture against_4510({4500, 2600, 1800, 1300}, {4510, 2600, 1800, 1300});
    EXPECT_NE(against_4510.body(), nullptr);
}

TEST(ModCarBody, DimensionsThatCannotBeFoundGiveNoFit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Dims& body : {Dims{0, 2600, 1800, 1300}, Dims{4508, 0, 1800, 1300}, Dims{4508, 2600, 1800, 0},
                             Dims{4508, 2600, 0, 1300}, Dims{4508, 2600, -1800, 1300}, Dims{4508, 2600, nan, 1300},
                             Dims{4508, 2600, std::numeric_limits<float>::infinity(), 1300}}) {
        // The mod car differs clearly in all four figures, so accepting the bad one would produce
        // a fit and fail the test.
        ModFixture f({4000, 2400, 1700, 1200}, body);
        EXPECT_EQ(f.body(), nullptr) << body.length << " " << body.wheelbase << " " << body.width << " " << body.height;
    }
}

TEST(ModCarBody, TheKeyNamesPathWantedSizePaintAndOffset) {
    CarBody fitted;
    fitted.has_fit = true;
    fitted.fit = {4508, 2600, 1800, 1300, 4510, 2600, 1800, 1300};
    // Only the wanted length 4510 appears, not the body's 4508. A body without paint writes -1.000
    // three times, which no real colour component gives.
    EXPECT_EQ(fitted.key(), "|4510 2600 1800 1300|-1.000 -1.000 -1.000|0.000");
    CarBody own;
    own.path = std::string(200, 'p');
    own.fit = fitted.fit; // not fitted: the wanted figures do not count
    const std::string key = own.key();
    // The key is cut to its fixed buffer less the terminator, 159 characters, so this long path
    // leaves no room for the sizes, paint and offset.
    EXPECT_EQ(key.size(), kBodyKeyBytes - 1);
    EXPECT_EQ(key, std::string(159, 'p'));
    own.path = "a.glb";
    EXPECT_EQ(own.key(), "a.glb|0 0 0 0|-1.000 -1.000 -1.000|0.000");
}

TEST(ModCarBody, BodyFilesOutsideTheModFolderOrTooLargeAreNotRead) {
    struct Case {
        const char* name;
        const char* file;
        bool warned; // false: the definition names no usable path at all
    };
    const std::vector<Case> cases = {
        {"absolute", "/etc/hostname", false},
        {"dot_dot", "../m2/body.glb", false},
        {"link_out", "out.glb", true},
        {"folder_link_out", "sub/body.glb", true},
        {"huge", "huge.glb", true},
        {"a_folder", "folder.glb", true},
    };
    for (const Case& c : cases) {
        ModFixture f({4000, 2400, 1700, 1200});
        test::write_file(f.dir / "mods/m2/body.glb", "glTF outside");
        // Both links have names inside the mod's folder but lead out of it, so checking the text
        // of the path is not enough; the resolved place counts.
        fs::create_symlink(f.dir / "mods/m2/body.glb", f.dir / "mods/m1/out.glb");
        fs::create_directory_symlink(f.dir / "mods/m2", f.dir / "mods/m1/sub");
        fs::create_directories(f.dir / "mods/m1/folder.glb");
        {
            std::FILE* huge = std::fopen((f.dir / "mods/m1/huge.glb").c_str(), "wb");
            ASSERT_NE(huge, nullptr);
            std::fclose(huge);
            // Growing an empty file puts it one byte over the limit without writing the contents.
            fs::resize_file(f.dir / "mods/m1/huge.glb", kMaxModBodyBytes + 1);
        }
        f.def.model_menu = c.file;
        test::LogCapture log;
        const auto body = f.body();
        ASSERT_NE(body, nullptr) << c.name; // the worn body's fit
        EXPECT_EQ(body->model, nullptr) << c.name;
        EXPECT_TRUE(body->has_fit) << c.name;
        // Compares in both directions: the first two cases must also leave the warning out.
        EXPECT_EQ(log.has(not_read(f.folder() + c.file)), c.warned) << c.name;
    }
    // A link that stays inside the mod's folder is read.
    ModFixture f({4000, 2400, 1700, 1200});
    test::write_file(f.dir / "mods/m1/real.glb", "glTF inside");
    fs::create_symlink(f.dir / "mods/m1/real.glb", f.dir / "mods/m1/alias.glb");
    f.def.model_menu = "alias.glb";
    const auto body = f.body();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->model, nullptr);
    EXPECT_EQ(std::string(body->model->begin(), body->model->end()), "glTF inside");
}

} // namespace
} // namespace kelv::race
