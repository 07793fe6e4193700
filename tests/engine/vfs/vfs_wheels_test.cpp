/*
 * Checks how wheel definitions in mod folders become readable paths beside the wheels of the disc.
 * Each test writes mods into a temporary folder, scans them and compares what Vfs reads, lists and
 * reports. Rim contents are plain strings, so the text read back tells which source was served. An
 * accepted definition answers under wheel/ and under menu/wheel/, while one that lost or was
 * refused stays in the definition list with its reason as the error text.
 */
#include "engine/vfs/vfs.h"

#include "engine/car_visuals/rim_shape.h"

#include "tests/engine/vfs/vfs_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace torv {
namespace {

namespace fs = std::filesystem;
using kelv::test::make_mod;
using kelv::test::MemoryVolume;
using kelv::test::TempDir;
using kelv::test::text_of;
using kelv::test::VolumeFile;

// The expected bytes come from the same function the fixture registers, so a comparison checks
// which rim and which shape reached the wrapper, not the format the wrapper writes.
std::string wrapped(const std::string& bytes, RimShape shape) {
    const std::vector<std::uint8_t> out =
        wrap_shaped_rim(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), shape);
    return std::string(out.begin(), out.end());
}

class VfsWheels : public testing::Test {
protected:
    // star has separate race and menu rims while plain has no menu rim, which lets the tests tell
    // a menu lookup from its fallback.
    VfsWheels()
        : disc(std::vector<VolumeFile>{{"wheel/star", "disc star rim"},
                                       {"menu/wheel/star", "disc star menu rim"},
                                       {"wheel/plain", "disc plain rim"},
                                       {"wheel/packed", std::string(3000, 'k'), true}}),
          vfs(disc.volume.get()) {
        // Registered before any scan, because a wrapper only counts from the next rebuild of the
        // index.
        vfs.set_rim_wrapper(wrap_shaped_rim);
    }

    fs::path mods() const { return dir / "mods"; }
    void scan() { vfs.scan_mods(mods().string(), nullptr); }
    // Finds a definition by mod and by the exact path string built from the scanned root, or gives
    // null. The pointer leads into the list kept in held, so it is good only until the next call
    // replaces that list.
    const ModWheelDef* def(const std::string& mod, const std::string& file) {
        held = vfs.wheel_defs();
        for (const ModWheelDef& d : *held)
            if (d.mod == mod && d.path == (mods() / mod / "wheels" / file).string()) return &d;
        return nullptr;
    }

    TempDir dir;
    // Declared before vfs, which takes a raw pointer to this volume: members are built in this
    // order and destroyed in reverse, so the volume outlives its user.
    MemoryVolume disc;
    Vfs vfs;
    std::shared_ptr<const std::vector<ModWheelDef>> held;
};

// Priorities 2, 2 and 1 give the order c, a, b: the lower number comes first and equal ones go by
// name. The last one to claim the label serves it.
TEST_F(VfsWheels, LastDefinitionOfALabelWins) {
    make_mod(mods(), "a", "[mod]\npriority = 2\n",
             {{"wheels/x.ini", "[wheel]\nlabel = sport\nbrand = A\nmodel = rim_a.glb\n"}, {"rim_a.glb", "rim a"}});
    make_mod(mods(), "b", "[mod]\npriority = 2\n",
             {{"wheels/y.ini", "[wheel]\nlabel = sport\nbrand = B\nmodel = rim_b.glb\n"}, {"rim_b.glb", "rim b"}});
    make_mod(mods(), "c", "[mod]\npriority = 1\n",
             {{"wheels/z.ini", "[wheel]\nlabel = sport\nbrand = C\nmodel = rim_c.glb\n"}, {"rim_c.glb", "rim c"}});
    scan();

    EXPECT_EQ(text_of(vfs.read("wheel/sport")), "rim b");
    EXPECT_EQ(text_of(vfs.read("menu/wheel/sport")), "rim b");
    EXPECT_EQ(vfs.source_of("wheel/sport"), "b");
    EXPECT_EQ(vfs.source_of("menu/wheel/sport"), "b");
    ASSERT_NE(def("a", "x.ini"), nullptr);
    // The message names the next mod in order that took the label, not the final winner: c is told
    // of a, and a is told of b.
    EXPECT_EQ(def("a", "x.ini")->error, "label sport is also b's, which wins");
    EXPECT_EQ(def("c", "z.ini")->error, "label sport is also a's, which wins");
    EXPECT_EQ(def("b", "y.ini")->error, "");

    const std::string m = mods().string();
    // One tab-separated line for each definition in load order: mod, definition file, mod folder,
    // error. The winner's line keeps its last tab with nothing after it.
    EXPECT_EQ(text_of(vfs.read("mods/.wheels")),
              "c\t" + m + "/c/wheels/z.ini\t" + m + "/c\tlabel sport is also a's, which wins\n" +  //
                  "a\t" + m + "/a/wheels/x.ini\t" + m + "/a\tlabel sport is also b's, which wins\n" + //
                  "b\t" + m + "/b/wheels/y.ini\t" + m + "/b\t\n");

    // Disabling the winner takes effect without another scan: the label falls back to a, and b's
    // definition leaves the list.
    vfs.set_mod_enabled("b", false);
    EXPECT_EQ(text_of(vfs.read("wheel/sport")), "rim a");
    EXPECT_EQ(vfs.wheel_defs()->size(), 2u);
}

// The file system serves a shaped rim through the wrapper the rims register; one without a
// wrapper serves the model as it is, and a registered wrapper counts from the next rebuild.
TEST_F(VfsWheels, ShapedRimsAreWrappedByTheRegisteredWrapper) {
    make_mod(mods(), "m", "",
             {{"rims/own.glb", "own rim"}, {"wheels/shaped.ini", "[wheel]\nbrand = M\nmodel = rims/own.glb\n[shape]\nlip = 2\n"}});
    Vfs bare(disc.volume.get());
    bare.scan_mods(mods().string(), nullptr);
    EXPECT_EQ(text_of(bare.read("wheel/shaped")), "own rim");
    bare.set_rim_wrapper(wrap_shaped_rim);
    EXPECT_EQ(text_of(bare.read("wheel/shaped")), "own rim");
    bare.rebuild_index();
    EXPECT_EQ(text_of(bare.read("wheel/shaped")), wrapped("own rim", RimShape{1, 0, 2}));
}

TEST_F(VfsWheels, ModelsByPathAndByDiscReference) {
    // No label is given here, so the file name supplies it: own.ini answers as wheel/own. A model
    // serves both paths unless race or menu names another.
    make_mod(mods(), "m", "",
             {{"rims/own.glb", "own rim"},
              {"rims/menu.glb", "own menu rim"},
              {"wheels/own.ini", "[wheel]\nbrand = M\nmodel = rims/own.glb\n"},
              {"wheels/split.ini", "[wheel]\nbrand = M\nmodel = rims/own.glb\nmenu = rims/menu.glb\n"},
              {"wheels/borrow.ini", "[wheel]\nbrand = M\nrace = disc:star\n"},
              {"wheels/dished.ini", "[wheel]\nbrand = M\nrace = disc:star\n[shape]\ndish = 0.25\n"},
              {"wheels/menuless.ini", "[wheel]\nbrand = M\nmenu = disc:plain\n"},
              {"wheels/squeezed.ini", "[wheel]\nbrand = M\nmodel = disc:packed\n"},
              {"wheels/shaped.ini", "[wheel]\nbrand = M\nmodel = rims/own.glb\n[shape]\ndepth = 2\n"}});
    scan();

    EXPECT_EQ(text_of(vfs.read("wheel/own")), "own rim");
    EXPECT_EQ(text_of(vfs.read("menu/wheel/own")), "own rim");
    EXPECT_EQ(text_of(vfs.read("wheel/split")), "own rim");
    EXPECT_EQ(text_of(vfs.read("menu/wheel/split")), "own menu rim");
    EXPECT_EQ(text_of(vfs.read("wheel/borrow")), "disc star rim");
    // Only race was set, yet the menu path finds the disc's own menu rim for star.
    EXPECT_EQ(text_of(vfs.read("menu/wheel/borrow")), "disc star menu rim");
    // RimShape is filled in the order depth, dish, lip. Keys left out keep 1, 0 and 1, so dish =
    // 0.25 alone gives {1, 0.25, 1}.
    EXPECT_EQ(text_of(vfs.read("wheel/dished")), wrapped("disc star rim", RimShape{1, 0.25f, 1}));
    EXPECT_EQ(text_of(vfs.read("menu/wheel/dished")), wrapped("disc star menu rim", RimShape{1, 0.25f, 1}));
    // plain has no menu rim on the disc, so its race rim serves both paths.
    EXPECT_EQ(text_of(vfs.read("menu/wheel/menuless")), "disc plain rim");
    EXPECT_EQ(text_of(vfs.read("wheel/menuless")), "disc plain rim");
    EXPECT_EQ(text_of(vfs.read("wheel/squeezed")), std::string(3000, 'k'));
    EXPECT_EQ(text_of(vfs.read("wheel/shaped")), wrapped("own rim", RimShape{2, 0, 1}));
    EXPECT_EQ(vfs.source_of("wheel/borrow"), "m");
    EXPECT_TRUE(vfs.exists("menu/wheel/borrow"));
    // The path exists and can be read whole, but a borrowed rim offers no stream, so callers need
    // read as the fallback.
    EXPECT_FALSE(vfs.open_stream("wheel/borrow").has_value());
    // Disc and mod wheels come back as one sorted list.
    EXPECT_EQ(vfs.list_dir("wheel"), (std::vector<std::string>{"borrow", "dished", "menuless", "own", "packed", "plain",
                                                               "shaped", "split", "squeezed", "star"}));
    const auto defs = vfs.wheel_defs();
    for (const ModWheelDef& d : *defs) EXPECT_EQ(d.error, "") << d.path;
}

// The four definitions fail for four different reasons. ghost has a usable model, but its unknown
// race reference refuses the whole definition.
TEST_F(VfsWheels, RefusedDefinitionsAreListedButNotServed) {
    make_mod(mods(), "m", "",
             {{"wheels/star.ini", "[wheel]\nbrand = M\nmodel = disc:plain\n"},
              {"wheels/ghost.ini", "[wheel]\nbrand = M\nmodel = rim.glb\nrace = disc:nope\n"},
              {"wheels/escape.ini", "[wheel]\nbrand = M\nmodel = ../other/rim.glb\n"},
              {"wheels/broken.ini", "[wheel]\nbrand = M\n[shape]\ndepth = 2.5x\n"},
              {"rim.glb", "rim"}});
    // The file that escape.ini points at does exist, so the refusal rests on the path and not on a
    // missing file.
    make_mod(mods(), "other", "", {{"rim.glb", "other rim"}});
    scan();

    EXPECT_EQ(def("m", "star.ini")->error, "label star is a wheel of the disc");
    EXPECT_EQ(def("m", "ghost.ini")->error, "the disc has no wheel nope");
    EXPECT_EQ(def("m", "escape.ini")->error, "model \"../other/rim.glb\" leads outside the mod folder");
    // The number must fill the whole value: 2.5 followed by a letter is refused rather than cut to
    // 2.5.
    EXPECT_EQ(def("m", "broken.ini")->error, "shape depth \"2.5x\" is no number");
    EXPECT_EQ(text_of(vfs.read("wheel/star")), "disc star rim");
    for (const char* path : {"wheel/ghost", "menu/wheel/ghost", "wheel/escape", "wheel/broken"}) {
        EXPECT_FALSE(vfs.exists(path)) << path;
        EXPECT_EQ(vfs.source_of(path), "") << path;
    }
    EXPECT_EQ(vfs.wheel_defs()->size(), 4u);
}

TEST_F(VfsWheels, ModFilesAndWheelsMeetInTheIndex) {
    make_mod(mods(), "files", "",
             {{"files/wheel/custom", "mod file custom"},
              {"files/wheel/shaped", "mod file shaped"},
              {"files/wheel/plainrim", "mod file plainrim"}});
    make_mod(mods(), "wheels", "[mod]\npriority = 1\n",
             {{"rim.glb", "host rim"},
              {"wheels/fromfile.ini", "[wheel]\nbrand = W\nrace = disc:custom\n"},
              {"wheels/shaped.ini", "[wheel]\nbrand = W\nmodel = rim.glb\n[shape]\nlip = 2\n"},
              {"wheels/plainrim.ini", "[wheel]\nbrand = W\nmodel = rim.glb\n"}});
    scan();

    // A disc reference may name a wheel that a mod's files supply.
    EXPECT_EQ(text_of(vfs.read("wheel/fromfile")), "mod file custom");
    // A mod file at the wheel's path wins over a shaped rim; an unshaped host rim replaces it.
    EXPECT_EQ(text_of(vfs.read("wheel/shaped")), "mod file shaped");
    // The source is the mod whose definition holds the label, even though the bytes read come from
    // the other mod's file.
    EXPECT_EQ(vfs.source_of("wheel/shaped"), "wheels");
    EXPECT_EQ(text_of(vfs.read("wheel/plainrim")), "host rim");
}

// A mod left out by its discs setting is not even listed, unlike a refused definition, which keeps
// its entry and error.
TEST_F(VfsWheels, InactiveModsBringNoWheels) {
    make_mod(mods(), "m", "[mod]\ndiscs = jp\n", {{"rim.glb", "r"}, {"wheels/w.ini", "[wheel]\nbrand = M\nmodel = rim.glb\n"}});
    scan();
    EXPECT_TRUE(vfs.wheel_defs()->empty());
    EXPECT_FALSE(vfs.exists("wheel/w"));
    EXPECT_EQ(text_of(vfs.read("mods/.wheels")), "");
}

} // namespace
} // namespace torv
