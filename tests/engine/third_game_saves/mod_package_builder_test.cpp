// Mod packages of a mod car that the mod-car loader adds to a database loaded from a mod
// folder (the disc's database is a mod's files), read back with the online layer's reader.
#include "engine/third_game_saves/mod_package_builder.h"

#include "engine/net/mod_package.h"
#include "engine/third_game_data/car_database.h"
#include "engine/vfs/vfs.h"
#include "tests/support/glb_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using torv::game::build_mod_package;

// The parent folders are made first, so callers can write nested paths in any order.
void put(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    kelv::test::write_file(path, bytes);
}

// Builds two mods on disk, scans them and loads the database through the file system. The order in
// the constructor matters: files written after the scan or the load would not be part of what
// those steps read.
struct Garage {
    kelv::test::TempDir dir;
    torv::Vfs vfs{nullptr};
    torv::data::CarDatabase db;
    std::string folder;

    Garage() {
        kelv::test::ThirdCarDatabaseBuilder disc;
        kelv::test::add_donor_third_car(disc, 5);
        const auto mod = dir / "mods/garage";
        put(mod / "mod.ini", "[mod]\nname = Garage\n");
        // The disc's files go below the mod's "files" folder, where the file system looks for
        // replacements. They include car5, the donor that mini.ini names.
        for (const auto& [path, bytes] : disc.files()) put(mod / "files" / path, std::string(bytes.begin(), bytes.end()));
        // The paths in the definition start at the mod's root, not at the "cars" folder that holds
        // the definition: body.glb is written next to mod.ini.
        put(mod / "cars/mini.ini", "[car]\nlabel = mini\nname = Mini\ndonor = car5\n[model]\nfile = body.glb\n"
                                   "[dealer]\npicture = pics/mini.png\nthumb = pics/mini_t.png\nlogo = pics/logo.png\n");
        const auto glb = kelv::test::write_glb(R"({"gltf":{"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
                                               R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}]},)"
                                               R"("blocks":[{"f32":[0,0,0, 1,0,0, 0,1,0]}]})");
        put(mod / "body.glb", std::string(glb.begin(), glb.end()));
        put(mod / "pics/mini.png", "picture");
        put(mod / "pics/mini_t.png", "thumb");
        put(mod / "pics/logo.png", "logo");
        put(dir / "mods/other/mod.ini", "[mod]\nname = Other\n");
        // Another mod has a picture under the same relative path but with different contents, so a
        // path test can point at a file that exists and is still not the car's.
        put(dir / "mods/other/pics/mini.png", "elsewhere");
        vfs.scan_mods((dir / "mods").string(), nullptr);
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // load is recorded here and the constructor goes on.
        EXPECT_TRUE(db.load(vfs)) << db.error();
        for (const auto& m : *vfs.mods())
            if (m.id == "garage") folder = m.folder;
    }
    // Requires that the loader accepted the car, as the pointer is used without a test; the first
    // test checks this before its first call.
    const torv::data::ModCar& car() const { return *db.mod_car("mini"); }
    // The database with the car changed.
    torv::data::CarDatabase with(const std::function<void(torv::data::ModCar&)>& change) const {
        // The change is made on copies, so the fixture's own database stays as loaded and several
        // variants can be made from it. The edited car keeps its label and has to take the place
        // of the loaded one.
        torv::data::CarDatabase changed = db;
        torv::data::ModCar c = car();
        change(c);
        changed.add_mod_car(c);
        return changed;
    }
};

std::vector<std::string> paths(const torv::game::ModPackage& package) {
    std::vector<std::string> out;
    for (const auto& f : package.files) out.push_back(f.path);
    return out;
}

TEST(ModPackageBuilder, PacksTheInstalledCarsFilesOnce) {
    Garage g;
    ASSERT_NE(g.db.mod_car("mini"), nullptr) << (g.db.mod_car_errors().empty() ? "" : g.db.mod_car_errors().front());
    EXPECT_EQ(g.car().mod, "garage");
    EXPECT_EQ(g.car().day_model, g.car().menu_model) << "one model file serves every time of day";
    std::string error;
    const auto bytes = build_mod_package(g.db, g.vfs, "mini", &error);
    ASSERT_TRUE(bytes) << error;
    const auto package = torv::game::parse_mod_package(*bytes, &error);
    ASSERT_TRUE(package) << error;
    EXPECT_EQ(package->name, "mini");
    auto got = paths(*package);
    // The definition must come first in the package, so sorting starts after it; the order of the
    // other files is left open. Five entries are expected although four model fields name
    // body.glb, because a file used several times is packed once.
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"cars/mini.ini", "body.glb", "pics/logo.png", "pics/mini.png", "pics/mini_t.png"}));
    for (const auto& f : package->files)
        EXPECT_EQ(f.data, kelv::test::read_bytes(g.folder + "/" + f.path)) << f.path;

    // With every picture and model path blank, the package holds just the definition. Empty paths
    // are thus skipped and not treated as missing files.
    const auto alone = build_mod_package(g.with([](torv::data::ModCar& c) {
        c.picture = c.thumb = c.logo = c.menu_model = c.day_model = c.eve_model = c.night_model = "";
    }), g.vfs, "mini", &error);
    ASSERT_TRUE(alone) << error;
    EXPECT_EQ(paths(*torv::game::parse_mod_package(*alone, nullptr)), (std::vector<std::string>{"cars/mini.ini"}));
}

TEST(ModPackageBuilder, RefusesCarsItMayNotSend) {
    Garage g;
    std::string error;
    const torv::Vfs empty(nullptr);
    // car5 is in the database, but as a disc car. The file system here has no mods, and the answer
    // is still about the kind of car, so that check comes before the mod is looked for.
    EXPECT_FALSE(build_mod_package(g.db, empty, "car5", &error));
    EXPECT_EQ(error, "car5 is not a mod car");
    EXPECT_FALSE(build_mod_package(g.db, g.vfs, "nope", &error));
    EXPECT_EQ(error, "nope is not a mod car");
    EXPECT_FALSE(build_mod_package(g.with([](auto& c) { c.exported = true; }), g.vfs, "mini", &error));
    EXPECT_EQ(error, "mini was exported from a disc: players who want it export it from their own");
    // The car's mod id is not among the scanned mods. The message gives the car's label, not the
    // id "gone".
    EXPECT_FALSE(build_mod_package(g.with([](auto& c) { c.mod = "gone"; }), g.vfs, "mini", &error));
    EXPECT_EQ(error, "the mod mini is not installed");
}

TEST(ModPackageBuilder, EveryPathMustLieInsideTheModFolder) {
    Garage g;
    const std::string outside = (g.dir / "mods/other/pics/mini.png").string();
    std::filesystem::create_directories(g.dir / "elsewhere");
    kelv::test::write_file(g.dir / "elsewhere/secret.png", "secret");
    // Both links have paths that look as if they lay inside the mod folder while their targets lie
    // outside. Comparing the path text alone would accept them, so the check has to follow links.
    std::filesystem::create_symlink(g.dir / "elsewhere/secret.png", g.folder + "/pics/link.png");
    std::filesystem::create_directory_symlink(g.dir / "elsewhere", g.folder + "/linked");
    struct Case {
        const char* what;
        std::string path;
        std::string message; // for the picture
    };
    // The place and the name are judged before anything is read: "my picture.png" does not exist,
    // yet the message is about its name and not about reading. An ordinary path inside the folder
    // gets as far as "cannot read". Messages repeat the path as it was given, without resolving
    // it.
    const std::vector<Case> cases = {
        {"another mod's folder", outside, outside + " is outside the mod folder or has an unusual name"},
        {"the mod folder", g.folder, g.folder + " is outside the mod folder or has an unusual name"},
        {"the mod folder and a slash", g.folder + "/", g.folder + "/ is outside the mod folder or has an unusual name"},
        {"a climb out", g.folder + "/../other/pics/mini.png", g.folder + "/../other/pics/mini.png is outside the mod folder or has an unusual name"},
        {"an unusual name", g.folder + "/pics/my picture.png", g.folder + "/pics/my picture.png is outside the mod folder or has an unusual name"},
        {"a linked file", g.folder + "/pics/link.png", g.folder + "/pics/link.png is outside the mod folder or has an unusual name"},
        {"a linked folder", g.folder + "/linked/secret.png", g.folder + "/linked/secret.png is outside the mod folder or has an unusual name"},
        {"a missing file", g.folder + "/pics/gone.png", "cannot read " + g.folder + "/pics/gone.png"},
        // The folder matches though the separators differ; the path is then read as given.
        {"backslashes", g.folder + "\\pics\\mini.png", "cannot read " + g.folder + "\\pics\\mini.png"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(build_mod_package(g.with([&](auto& car) { car.picture = c.path; }), g.vfs, "mini", &error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
}

} // namespace
