// The modding guide (docs/MODDING.md) against the game: its example files and folder trees are
// taken from the guide itself, laid out in a data folder as it says, and read by the game's own
// loaders (the disc session's mod scan and texture pack, the mod car and maker readers, the ZIP
// installer). A wrong example fails here.

#include "game/app/disc_session.h"
#include "game/app/video_settings.h"
#include "game/db/car_export.h"
#include "game/mod_cars/mod_car_file.h"
#include "game/mod_cars/mod_maker_file.h"
#include "game/mods/texture_files.h"

#include "engine/base/ini.h"
#include "engine/base/png.h"
#include "engine/gs/texture_pack.h"
#include "engine/gs/texture_set.h"
#include "engine/scene/scene.h"
#include "engine/vfs/mod_install.h"
#include "engine/vfs/mods.h"
#include "engine/vfs/zip_archive.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using kelv::DiscSession;
using kelv::test::TempDir;

namespace {

constexpr std::uint32_t kMagenta = 0xffff00ffu;
constexpr std::uint32_t kGreen = 0xff00ff00u;
// A 1 x 1 opaque red texture has this key; the guide's pack example names it.
constexpr std::uint64_t kRedKey = 0x928ec31e57324841ull;
const std::string kDiscKey = "ABCD-12345"; // the fixture disc's serial ABCD_123.45

std::string guide_text() {
    std::string text = kelv::test::read_file(KELV_MODDING_GUIDE);
    EXPECT_FALSE(text.empty()) << KELV_MODDING_GUIDE;
    return text;
}

struct Block {
    std::vector<std::string> lines;
    std::string text() const {
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }
};

// The guide's fenced blocks, in order.
std::vector<Block> blocks_of(const std::string& guide) {
    std::vector<Block> out;
    std::istringstream in(guide);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            if (!inside) out.emplace_back();
            inside = !inside;
            continue;
        }
        if (inside) out.back().lines.push_back(line);
    }
    EXPECT_FALSE(inside) << "a fenced block of the guide is not closed";
    return out;
}

// Example files: blocks whose first line is "# " and a path ending in ".ini", by that path.
std::map<std::string, std::string> example_files(const std::vector<Block>& blocks) {
    std::map<std::string, std::string> out;
    for (const Block& b : blocks) {
        if (b.lines.empty() || b.lines[0].rfind("# ", 0) != 0) continue;
        const std::string path = b.lines[0].substr(2);
        if (path.find(' ') != std::string::npos || !path.ends_with(".ini")) continue;
        out[path] = b.text();
    }
    return out;
}

// A folder tree of the guide (two blanks a level, folders ending in "/"): its files' paths.
std::vector<std::string> tree_files(const Block& b) {
    std::vector<std::string> stack, files;
    for (const std::string& line : b.lines) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        const std::size_t level = indent / 2;
        const std::string name = line.substr(indent);
        EXPECT_EQ(indent % 2, 0u) << line;
        EXPECT_LE(level, stack.size()) << line;
        stack.resize(std::min(level, stack.size()));
        std::string path;
        for (const std::string& s : stack) path += s;
        if (name.ends_with("/")) stack.push_back(name);
        else files.push_back(path + name);
    }
    return files;
}

// The trees whose first line is the given root.
std::vector<Block> trees(const std::vector<Block>& blocks, const std::string& root) {
    std::vector<Block> out;
    for (const Block& b : blocks)
        if (!b.lines.empty() && b.lines[0] == root) out.push_back(b);
    return out;
}

std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height, std::uint32_t colour) {
    return torv::encode_png(width, height, std::vector<std::uint32_t>(std::size_t{width} * height, colour));
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    kelv::test::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// The guide's data folder: its mod trees laid out, each file from its example (a picture as a
// magenta PNG, anything else as a few bytes), and config.ini from its example.
struct GuideData {
    TempDir dir;
    std::string guide = guide_text();
    std::vector<Block> blocks = blocks_of(guide);
    std::map<std::string, std::string> files = example_files(blocks);
    std::vector<std::string> laid_out;
    torv::IniDocument config;

    GuideData() {
        for (const Block& tree : trees(blocks, "mods/"))
            for (const std::string& path : tree_files(tree)) {
                laid_out.push_back(path);
                const auto example = files.find(path);
                if (example != files.end()) kelv::test::write_file(dir / path, example->second);
                else if (path.ends_with(".png")) write_bytes(dir / path, png_of(2, 2, kMagenta));
                else kelv::test::write_file(dir / path, "mod file " + path);
            }
        const auto ini = files.find("config.ini");
        EXPECT_NE(ini, files.end()) << "the guide has no config.ini example";
        if (ini != files.end()) config = torv::IniDocument::parse(ini->second);
    }
    std::string mods() const { return (dir / "mods").string(); }
    bool has(const std::string& path) const {
        return std::find(laid_out.begin(), laid_out.end(), path) != laid_out.end();
    }
};

struct Opened {
    kelv::audio::YourMusic music;
    DiscSession session{music};
};

// A disc of the guide's serial holding the guide's example file and a car file with one set.
std::unique_ptr<kelv::Disc> guide_disc(const fs::path& folder, const std::vector<kelv::test::GameFile>& more = {},
                                       const std::string& system_cnf = kelv::test::kSampleSystemCnf) {
    fs::create_directories(folder);
    std::vector<kelv::test::GameFile> files = {{"menu/example.bin", "the disc's own example"}};
    files.insert(files.end(), more.begin(), more.end());
    kelv::test::GameDiscSpec spec = kelv::test::full_disc(files);
    spec.system_cnf = system_cnf;
    const fs::path iso = kelv::test::make_game_iso(folder / "disc.iso", spec);
    return kelv::Disc::open(iso.string());
}

std::optional<torv::ModInfo> find_mod(const torv::Vfs& vfs, const std::string& id) {
    const auto list = vfs.mods();
    for (const torv::ModInfo& m : *list)
        if (m.id == id) return m;
    return std::nullopt;
}

std::string with_thousands(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

TEST(ModdingGuide, TheDumpsListNamesTheGuidesTexturePacksSection) {
    TempDir dir;
    const std::string guide = guide_text();
    EXPECT_NE(guide.find("\n## Texture packs\n"), std::string::npos);

    const std::vector<std::uint8_t> set = kelv::test::ramp_t8_set().build();
    torv::texture_pack::Dump dump((dir / "dump").string());
    EXPECT_EQ(kelv::settings::dump_file(dump, "car/example", set, nullptr, nullptr), 1u);
    ASSERT_TRUE(dump.finish());
    std::istringstream list(kelv::test::read_file(dir / "dump" / "textures.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(list, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("(docs/MODDING.md \"Texture packs\")"), std::string::npos) << lines[0];

    // The guide's excerpt of the list begins as the dump's does, and its use line has the form.
    const std::vector<Block> blocks = blocks_of(guide);
    const auto excerpt = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) {
        return !b.lines.empty() && b.lines[0] == lines[0];
    });
    ASSERT_NE(excerpt, blocks.end()) << "the guide shows no textures.txt";
    ASSERT_EQ(excerpt->lines.size(), 4u);
    EXPECT_EQ(excerpt->lines[1], lines[1]);
    EXPECT_EQ(excerpt->lines[2], lines[2]);
    const std::string& use = excerpt->lines[3];
    ASSERT_GE(use.size(), 17u);
    EXPECT_EQ(torv::texture_pack::key_in_file_name(use.substr(0, 16) + ".png"), kRedKey) << use;
    EXPECT_EQ(std::count(use.begin(), use.end(), '\t'), 2) << use;
}

TEST(ModdingGuide, APackLaidOutAsTheGuideSaysReplacesItsTexture) {
    GuideData data;
    ASSERT_TRUE(data.has("mods/redpaint/textures/car/set0-0-928ec31e57324841.png"));
    Opened o;
    o.session.replace(guide_disc(data.dir.path()), data.mods(), data.config,
                      kelv::settings::Video::load(data.config).texture_packs);
    const auto& pack = o.session.texture_pack();
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->source_of(kRedKey), "redpaint");
    const std::uint32_t red = 0xff0000ffu;
    const std::shared_ptr<const torv::texture_pack::Image> picture =
        torv::texture_pack::replacement(pack.get(), 1, 1, &red);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 2u);
    EXPECT_EQ(picture->texels, std::vector<std::uint32_t>(4, kMagenta));

    // The guide's config.ini switches bluesky off for its disc; redpaint has no switch.
    const std::optional<torv::ModInfo> bluesky = find_mod(*o.session.vfs(), "bluesky");
    ASSERT_TRUE(bluesky);
    EXPECT_FALSE(bluesky->enabled);
    EXPECT_EQ(o.session.vfs()->source_of("menu/example.bin"), "disc");
    const std::optional<torv::ModInfo> redpaint = find_mod(*o.session.vfs(), "redpaint");
    ASSERT_TRUE(redpaint);
    EXPECT_TRUE(redpaint->enabled);
    EXPECT_EQ(redpaint->name, "Red paint");
    EXPECT_EQ(redpaint->priority, 5);

    // "texture_packs = off", and the default.
    torv::IniDocument off = data.config;
    off.set("video", "texture_packs", "off");
    EXPECT_FALSE(kelv::settings::Video::load(off).texture_packs);
    EXPECT_TRUE(kelv::settings::Video::load(torv::IniDocument()).texture_packs);
    o.session.use_texture_packs(false);
    EXPECT_EQ(o.session.texture_pack(), nullptr);
}

TEST(ModdingGuide, DumpPaintAndPlaceAsTheGuideSays) {
    GuideData data;
    const std::vector<std::uint8_t> set = kelv::test::ramp_t8_set().build();
    const std::string set_bytes(set.begin(), set.end());

    // The dump into textures/<short serial>, as the settings page writes it.
    const fs::path dump_dir = data.dir / "textures" / kDiscKey;
    torv::texture_pack::Dump dump(dump_dir.string());
    ASSERT_EQ(kelv::settings::dump_file(dump, "car/example", set, nullptr, nullptr), 1u);
    ASSERT_TRUE(dump.finish());
    std::istringstream list(kelv::test::read_file(dump_dir / "textures.txt"));
    std::string line;
    for (int i = 0; i < 4; ++i) std::getline(list, line);
    std::istringstream fields(line);
    std::string key, file, texture;
    std::getline(fields, key, '\t');
    std::getline(fields, file, '\t');
    std::getline(fields, texture, '\t');
    // "<texture>-<key>.png" in the folder of its game file.
    EXPECT_NE(data.guide.find("`<texture>-<key>.png`"), std::string::npos);
    const fs::path dumped = dump_dir / file / (texture + "-" + key + ".png");
    ASSERT_TRUE(fs::exists(dumped)) << dumped;
    const torv::PngImage original = torv::decode_png(kelv::test::read_bytes(dumped), 4096);

    // Copied into the pack mod's textures folder under its own name, painted over.
    const fs::path placed = data.dir / "mods/redpaint/textures" / file / dumped.filename();
    write_bytes(placed, png_of(original.width, original.height, kMagenta));
    // Another mod, lower in the load order, gives the same key in green.
    write_bytes(data.dir / "mods/other/textures" / dumped.filename(), png_of(original.width, original.height, kGreen));

    Opened o;
    o.session.replace(guide_disc(data.dir.path(), {{"car/example", set_bytes}}), data.mods(), data.config, true);
    ASSERT_NE(o.session.texture_pack(), nullptr);
    const std::vector<std::uint8_t> on_disc = *o.session.vfs()->read("car/example");
    const auto decoded = [&](const torv::texture_pack::Pack* pack) {
        std::vector<torv::scene::Texture> out;
        torv::vxm1::decode_texture_set(on_disc, out, "", 0, nullptr, pack, nullptr, nullptr, false);
        EXPECT_EQ(out.size(), 1u);
        std::vector<std::uint32_t> texels = out.empty() ? std::vector<std::uint32_t>() : out[0].texels;
        texels.resize(std::size_t{original.width} * original.height); // the base level
        return texels;
    };
    const std::vector<std::uint32_t> shown = decoded(o.session.texture_pack().get());
    EXPECT_EQ(shown, std::vector<std::uint32_t>(shown.size(), kMagenta)); // the upper mod's
    o.session.use_texture_packs(false);
    EXPECT_EQ(decoded(o.session.texture_pack().get()), original.pixels); // the game's own

    // A higher priority moves the other mod up: its picture wins.
    kelv::test::write_file(data.dir / "mods/other/mod.ini", "[mod]\npriority = 9\n");
    o.session.rescan_mods(data.mods(), data.config, true);
    ASSERT_NE(o.session.texture_pack(), nullptr);
    EXPECT_EQ(o.session.texture_pack()->source_of(std::stoull(key, nullptr, 16)), "other");
}

TEST(ModdingGuide, TheGuidesModFolderIsReadAsItSays) {
    GuideData data;
    for (const char* path : {"mods/bluesky/mod.ini", "mods/bluesky/files/menu/example.bin",
                                    "mods/bluesky/cars/sky_gt.ini", "mods/bluesky/makers/skyworks.ini",
                                    "mods/bluesky/wheels/star.ini", "mods/bluesky/rims/star.glb"})
        EXPECT_TRUE(data.has(path)) << path;
    torv::IniDocument no_switches;
    Opened o;
    o.session.replace(guide_disc(data.dir.path()), data.mods(), no_switches, true);
    torv::Vfs& vfs = *o.session.vfs();
    const std::optional<torv::ModInfo> m = find_mod(vfs, "bluesky");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "Blue Sky");
    EXPECT_EQ(m->version, "1.2");
    EXPECT_EQ(m->author, "Sam Example");
    EXPECT_EQ(m->priority, 10);
    EXPECT_TRUE(m->for_this_disc);
    EXPECT_TRUE(m->enabled);
    EXPECT_EQ(m->cars.size(), 1u);
    EXPECT_EQ(m->makers.size(), 1u);
    EXPECT_EQ(m->wheels.size(), 1u);

    // files/ mirrors the disc.
    const std::optional<std::vector<std::uint8_t>> example = vfs.read("menu/example.bin");
    ASSERT_TRUE(example);
    EXPECT_EQ(std::string(example->begin(), example->end()), "mod file mods/bluesky/files/menu/example.bin");
    EXPECT_EQ(vfs.source_of("menu/example.bin"), "bluesky");

    // The wheel serves its rim under its label.
    const auto wheels = vfs.wheel_defs();
    ASSERT_EQ(wheels->size(), 1u);
    EXPECT_EQ((*wheels)[0].label, "star");
    EXPECT_EQ((*wheels)[0].error, "");
    EXPECT_TRUE(vfs.exists("wheel/star"));
    EXPECT_TRUE(vfs.exists("menu/wheel/star"));

    // The car and maker files read without an error or a warning.
    std::string error;
    std::vector<std::string> warnings;
    const auto car = kelv::db::parse_mod_car(data.files.at("mods/bluesky/cars/sky_gt.ini"), &error, &warnings);
    ASSERT_TRUE(car) << error;
    EXPECT_EQ(warnings, std::vector<std::string>());
    EXPECT_EQ(car->label, "sky_gt");
    EXPECT_EQ(car->maker, "Skyworks");
    const auto maker =
        kelv::db::parse_mod_maker(data.files.at("mods/bluesky/makers/skyworks.ini"), "skyworks", &error, &warnings);
    ASSERT_TRUE(maker) << error;
    EXPECT_EQ(warnings, std::vector<std::string>());
    EXPECT_EQ(maker->name, "Skyworks");

    // Another disc: the mod's discs line keeps it out.
    Opened other;
    other.session.replace(guide_disc(data.dir.path() / "other", {}, "BOOT2 = cdrom0:\\WXYZ_987.65;1\nVER = 1.00\nVMODE = NTSC\n"),
                          data.mods(), no_switches, true);
    const std::optional<torv::ModInfo> there = find_mod(*other.session.vfs(), "bluesky");
    ASSERT_TRUE(there);
    EXPECT_FALSE(there->for_this_disc);
    EXPECT_EQ(other.session.vfs()->source_of("menu/example.bin"), "disc");
}

TEST(ModdingGuide, DiscsEntriesMatchAsTheGuideSays) {
    const std::string serial = "ABCD_123.45";
    EXPECT_TRUE(torv::mod_for_disc({"ABCD-12345"}, kDiscKey, serial));
    EXPECT_TRUE(torv::mod_for_disc({"abcd_123.45"}, kDiscKey, serial)); // the full serial, any case
    EXPECT_FALSE(torv::mod_for_disc({"!ABCD-12345"}, kDiscKey, serial));
    EXPECT_TRUE(torv::mod_for_disc({"!ABCD-12345"}, "WXYZ-98765", "WXYZ_987.65"));

    // The car database's export folder the guide names for that disc.
    EXPECT_NE(guide_text().find("`cars_abcd12345`"), std::string::npos);
    EXPECT_EQ(kelv::db::export_mod_id(kDiscKey), "cars_abcd12345");

    // A [mods] switch counts for a disc without its own.
    TempDir dir;
    kelv::test::write_file(dir / "mods/bluesky/mod.ini", "[mod]\n");
    torv::IniDocument settings = torv::IniDocument::parse("[mods]\nbluesky = off\n");
    torv::Vfs vfs(nullptr);
    vfs.scan_mods((dir / "mods").string(), &settings);
    ASSERT_TRUE(find_mod(vfs, "bluesky"));
    EXPECT_FALSE(find_mod(vfs, "bluesky")->enabled);
}

TEST(ModdingGuide, TheZipExampleInstallsTheModTheGuideNames) {
    GuideData data;
    const std::vector<Block> zips = trees(data.blocks, "bluesky-1.2.zip");
    ASSERT_EQ(zips.size(), 1u);
    // The archive's entries: the tree below its first line.
    Block inside;
    for (std::size_t i = 1; i < zips[0].lines.size(); ++i) {
        ASSERT_EQ(zips[0].lines[i].rfind("  ", 0), 0u) << zips[0].lines[i];
        inside.lines.push_back(zips[0].lines[i].substr(2));
    }
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
    for (const std::string& inner : tree_files(inside)) {
        const auto example = data.files.find("mods/" + inner);
        const std::string bytes = example != data.files.end() ? example->second : "zip file " + inner;
        entries.emplace_back(inner, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    ASSERT_EQ(entries.size(), 2u);
    TempDir dir;
    write_bytes(dir / "bluesky-1.2.zip", torv::write_zip(entries));
    std::string error;
    const std::unique_ptr<torv::ZipArchive> archive = torv::ZipArchive::open((dir / "bluesky-1.2.zip").string(), &error);
    ASSERT_NE(archive, nullptr) << error;
    const std::string mods = (dir / "mods").string();
    const std::optional<torv::ModArchivePlan> plan = torv::plan_mod_install(*archive, "bluesky-1.2.zip", mods, &error);
    ASSERT_TRUE(plan) << error;
    ASSERT_EQ(plan->mods.size(), 1u);
    EXPECT_EQ(plan->mods[0].id, "bluesky");
    EXPECT_EQ(plan->mods[0].name, "Blue Sky");
    ASSERT_TRUE(torv::install_mod_archive(*archive, *plan, mods, (dir / "mods-staging").string(), nullptr, &error))
        << error;
    EXPECT_EQ(kelv::test::read_file(dir / "mods/bluesky/files/menu/example.bin"), "zip file bluesky/files/menu/example.bin");

    // The limits the guide gives for an install.
    const torv::ModInstallBudget budget;
    EXPECT_NE(data.guide.find(with_thousands(budget.bytes >> 20) + " MB"), std::string::npos);
    EXPECT_NE(data.guide.find(with_thousands(budget.files) + " files"), std::string::npos);
}

TEST(ModdingGuide, PictureNamesTakenAndRefusedAsTheGuideSays) {
    const std::string guide = guide_text();
    using torv::texture_pack::key_in_file_name;
    for (const char* name : {"928ec31e57324841.png", "set0-0-928ec31e57324841.png", "red body_928ec31e57324841.png"}) {
        EXPECT_NE(guide.find(std::string("`") + name + "`"), std::string::npos) << name;
        EXPECT_EQ(key_in_file_name(name), kRedKey) << name;
    }
    EXPECT_NE(guide.find("`body928ec31e57324841.png` does not"), std::string::npos);
    EXPECT_EQ(key_in_file_name("body928ec31e57324841.png"), std::nullopt);
}

TEST(ModdingGuide, StatesThePacksSizeLimitAndKeepsTheTexturePastIt) {
    GuideData data;
    using torv::texture_pack::Pack;
    EXPECT_NE(data.guide.find(with_thousands(Pack::kMaxSide) + " pixels wide and high"), std::string::npos);
    EXPECT_NE(data.guide.find(with_thousands(Pack::kMaxFileBytes >> 20) + " MB"), std::string::npos);
    EXPECT_NE(data.guide.find("`Texture pack: <file>: PNG: bad size`"), std::string::npos);

    const fs::path picture = data.dir / "mods/redpaint/textures/car/set0-0-928ec31e57324841.png";
    write_bytes(picture, png_of(Pack::kMaxSide + 1, 1, kMagenta));
    Opened o;
    o.session.replace(guide_disc(data.dir.path()), data.mods(), data.config, true);
    ASSERT_NE(o.session.texture_pack(), nullptr);
    kelv::test::LogCapture log;
    const std::uint32_t red = 0xff0000ffu;
    EXPECT_EQ(torv::texture_pack::replacement(o.session.texture_pack().get(), 1, 1, &red), nullptr);
    EXPECT_EQ(torv::texture_pack::replacement(o.session.texture_pack().get(), 1, 1, &red), nullptr);
    EXPECT_EQ(log.count("Texture pack: " + picture.string() + ": PNG: bad size"), 1u);

    // At the limit the picture is taken.
    write_bytes(picture, png_of(Pack::kMaxSide, 1, kMagenta));
    o.session.rescan_mods(data.mods(), data.config, true);
    const auto taken = torv::texture_pack::replacement(o.session.texture_pack().get(), 1, 1, &red);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->width, Pack::kMaxSide);
}
