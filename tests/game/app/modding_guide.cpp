// The modding guide (docs/MODDING.md) against the game: its example files and folder trees are
// taken from the guide itself, laid out in a data folder as it says, and read by the game's own
// loaders (the disc session's mod scan, texture pack and car database with its mod makers and
// cars, the ZIP installer, the data folder's choice) and by kelvtool's modcar command over a disc
// that holds the example's donor. The figures, serials, messages and section names the guide's
// sentences state are read from those sentences. A wrong example or figure fails here.

#include "game/app/app.h"
#include "game/app/disc_session.h"
#include "game/app/video_settings.h"
#include "game/db/car_export.h"
#include "game/db/spec_db.h"
#include "game/mod_cars/mod_car_file.h"
#include "game/mod_cars/mod_maker_file.h"
#include "game/mods/texture_files.h"
#include "game/screens/database_screen.h"
#include "game/screens/settings/settings_screen.h"
#include "tool/command_table.h"
#include "tool/commands.h"

#include "engine/base/ini.h"
#include "engine/base/png.h"
#include "engine/base/region.h"
#include "engine/base/text.h"
#include "engine/gs/texture_pack.h"
#include "engine/gs/texture_set.h"
#include "engine/scene/scene.h"
#include "engine/vfs/mod_install.h"
#include "engine/vfs/mods.h"
#include "engine/vfs/zip_archive.h"
#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <SDL3/SDL_stdinc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using kelv::DiscSession;
using kelv::test::TempDir;

namespace {

// Texels hold alpha in the top byte, then blue, green and red in the lowest. Opaque red is
// therefore 0xff0000ff, as the tests below write it.
constexpr std::uint32_t kMagenta = 0xffff00ffu;
constexpr std::uint32_t kGreen = 0xff00ff00u;
// A 1 x 1 opaque red texture has this key; the guide's pack example names it.
constexpr std::uint64_t kRedKey = 0x928ec31e57324841ull;
const std::string kDiscKey = "ABCD-12345"; // the fixture disc's serial ABCD_123.45

// An unreadable guide is recorded as a failure but does not stop the caller, which goes on with an
// empty text.
std::string guide_text() {
    std::string text = kelv::test::read_file(KELV_MODDING_GUIDE);
    EXPECT_FALSE(text.empty()) << KELV_MODDING_GUIDE;
    return text;
}

// The lines between two fences, without the fences. text() ends every line with a line break,
// including the last.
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
        // A fence must start in the first column. Whatever follows the three marks, such as a
        // language name, is dropped, and the same test opens and closes a block.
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
        // The path line stays in the stored text, where "#" makes it an INI comment. A first line
        // with a blank after the path's start, such as "# my notes.ini", is prose and not a path.
        // Two examples of one path would leave the later one.
        if (b.lines.empty() || b.lines[0].rfind("# ", 0) != 0) continue;
        const std::string path = b.lines[0].substr(2);
        if (path.find(' ') != std::string::npos || !path.ends_with(".ini")) continue;
        out[path] = b.text();
    }
    return out;
}

// A folder tree of the guide (two blanks a level, folders ending in "/"): its files' paths.
std::vector<std::string> tree_files(const Block& b) {
    // The stack holds the folders above the current line. For "mods/", then "bluesky/" indented by
    // 2 and "mod.ini" by 4, it is mods/, bluesky/ when the file is met, which gives
    // mods/bluesky/mod.ini.
    std::vector<std::string> stack, files;
    for (const std::string& line : b.lines) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        const std::size_t level = indent / 2;
        const std::string name = line.substr(indent);
        EXPECT_EQ(indent % 2, 0u) << line;
        EXPECT_LE(level, stack.size()) << line;
        // Leaves only the folders above this line's level. The min keeps a line indented too far,
        // already reported above, from growing the stack with empty names.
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
    // The first line must equal the root exactly, so a tree of the data folder and one of an
    // archive are told apart by it.
    std::vector<Block> out;
    for (const Block& b : blocks)
        if (!b.lines.empty() && b.lines[0] == root) out.push_back(b);
    return out;
}

// A picture of one colour. The width is widened before multiplying so that the product is not cut
// to 32 bits.
std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height, std::uint32_t colour) {
    return torv::encode_png(width, height, std::vector<std::uint32_t>(std::size_t{width} * height, colour));
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    kelv::test::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// The guide's data folder: its mod trees laid out, each file from its example (a picture as a
// magenta PNG, anything else as a few bytes), and config.ini from its example.
struct GuideData {
    // Member order matters: blocks is built from guide and files from blocks, so each must be
    // declared after the one it reads. The folder comes first, so it is removed last.
    TempDir dir;
    std::string guide = guide_text();
    std::vector<Block> blocks = blocks_of(guide);
    std::map<std::string, std::string> files = example_files(blocks);
    std::vector<std::string> laid_out;
    torv::IniDocument config;

    // Lays out every tree whose root is mods/, so a mod shown in several trees is put together
    // from all of them. A path without an example of its own still gets a file, because the
    // loaders look for it by name.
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
        // Without the example the failure is noted and config stays empty, which means no switches
        // and default settings.
        EXPECT_NE(ini, files.end()) << "the guide has no config.ini example";
        if (ini != files.end()) config = torv::IniDocument::parse(ini->second);
    }
    std::string mods() const { return (dir / "mods").string(); }
    // Compares with the path as the tree gives it, from mods/ on, not with a path on the disk.
    bool has(const std::string& path) const {
        return std::find(laid_out.begin(), laid_out.end(), path) != laid_out.end();
    }
};

// The session is built from music, so music must be declared first. It is then also destroyed
// after the session.
struct Opened {
    kelv::audio::YourMusic music;
    DiscSession session{music};
};

// A disc of the guide's serial holding the guide's example file and a car file with one set.
std::unique_ptr<kelv::Disc> guide_disc(const fs::path& folder, const std::vector<kelv::test::GameFile>& more = {},
                                       const std::string& system_cnf = kelv::test::kSampleSystemCnf) {
    // The image is written as disc.iso in the given folder. Two discs that are open at once
    // therefore need different folders.
    fs::create_directories(folder);
    std::vector<kelv::test::GameFile> files = {{"menu/example.bin", "the disc's own example"}};
    files.insert(files.end(), more.begin(), more.end());
    kelv::test::GameDiscSpec spec = kelv::test::full_disc(files);
    // The serial comes from this text, so a caller passes another one to get a disc the mods are
    // not meant for.
    spec.system_cnf = system_cnf;
    const fs::path iso = kelv::test::make_game_iso(folder / "disc.iso", spec);
    return kelv::Disc::open(iso.string());
}

// Returns a copy, so the result still holds after a rescan makes a new list. Mods that are
// switched off or meant for another disc are in the list too: finding one says nothing of its
// being in use.
std::optional<torv::ModInfo> find_mod(const torv::Vfs& vfs, const std::string& id) {
    const auto list = vfs.mods();
    for (const torv::ModInfo& m : *list)
        if (m.id == id) return m;
    return std::nullopt;
}

std::string with_thousands(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before every digit that has a multiple of three digits left, itself
        // included. For 4096 that is the 0, with three left, which gives "4,096". The check for i
        // keeps 100 from becoming ",100".
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}


// The guide's prose with each paragraph, list item, table row and heading on one line, fenced
// blocks left out: a sentence reads whole wherever the guide breaks its lines.
std::string prose_of(const std::string& guide) {
    // Sentences are searched by pattern further down, and a line break in the middle of one would
    // hide it. Lines of one paragraph are joined with a single blank.
    std::istringstream in(guide);
    std::string out, line;
    bool fenced = false;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        const std::string text(torv::trim(line));
        // The closing fence has already switched fenced off, so it needs the test of its own text
        // to be left out. Blank lines, fences and fenced lines all end the current paragraph, and
        // the check of the last character keeps them from adding empty lines.
        if (fenced || text.empty() || text.rfind("```", 0) == 0) {
            if (!out.empty() && out.back() != '\n') out += '\n';
            continue;
        }
        // A list item, table row or heading starts a line of its own even without a blank line
        // before it. Its continuation lines are joined to it like any others.
        const bool item = text[0] == '-' || text[0] == '|' || text[0] == '#';
        if (item && !out.empty() && out.back() != '\n') out += '\n';
        out += out.empty() || out.back() == '\n' ? text : " " + text;
    }
    return out;
}

// The groups of the one place where the pattern matches: a failure, and empty groups, when it
// matches nowhere or more than once.
std::vector<std::string> stated(const std::string& text, const std::string& pattern) {
    // The iterator keeps a pointer to the expression, so it must be a named object that outlives
    // the loop.
    const std::regex re(pattern);
    // Sized by the pattern's groups before any match, so callers can index the result even after a
    // failure. They then get empty texts.
    std::vector<std::string> groups(re.mark_count());
    int found = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        if (++found == 1)
            for (std::size_t i = 1; i < it->size(); ++i) groups[i - 1] = (*it)[i].str();
    EXPECT_EQ(found, 1) << "once in the guide: " << pattern;
    // More than one match is treated like none: with two sentences to choose from, the figure of
    // the first might not be the one meant.
    if (found != 1) groups.assign(groups.size(), "");
    return groups;
}

// Every first group of the pattern, in order.
std::vector<std::string> all_stated(const std::string& text, const std::string& pattern) {
    // The pattern needs at least one group, since only group 1 is kept. Unlike stated, this
    // accepts any number of matches, none included.
    const std::regex re(pattern);
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

// A figure as the guide writes it ("4,096"); 0 when there is none.
std::uint64_t figure(const std::string& text) {
    // "4,096" becomes 4096. Other characters are not filtered out, so a caller's pattern must
    // capture only digits and commas.
    std::string digits;
    for (char c : text)
        if (c != ',') digits += c;
    return digits.empty() ? 0 : std::stoull(digits);
}

// The text with its first line `line` (trimmed) written as `by` instead; a failure when it
// has no such line.
std::string with_line(const std::string& text, const std::string& line, const std::string& by) {
    // Makes a variant of an example by changing one line. The whole trimmed line must match, and
    // the new text may hold several lines: "[car]\ncolour = blue" adds a line to a section. If the
    // line is missing, the text comes back unchanged, with a failure recorded so that the variant
    // is not mistaken for a real one.
    std::istringstream in(text);
    std::string out, l;
    bool done = false;
    while (std::getline(in, l)) {
        if (!done && torv::trim(l) == line) {
            out += by + "\n";
            done = true;
        } else {
            out += l + "\n";
        }
    }
    EXPECT_TRUE(done) << "no line '" << line << "' in\n" << text;
    return out;
}

// A missing section or key gives an empty text, the same as an empty value.
std::string ini_value(const std::string& text, const std::string& section, const std::string& key) {
    return torv::IniDocument::parse(text).get(section, key).value_or("");
}

// These are keys into example_files, so they must equal the path line at the top of each example.
const std::string kCarFile = "mods/bluesky/cars/sky_gt.ini";
const std::string kMakerFile = "mods/bluesky/makers/skyworks.ini";
const std::string kWheelFile = "mods/bluesky/wheels/star.ini";
} // namespace

TEST(ModdingGuide, TheDumpsListNamesTheGuidesTexturePacksSection) {
    TempDir dir;
    const std::string guide = guide_text();
    // The line breaks on both sides make this the exact heading, not a mention of it. The dump's
    // list points readers to it by name.
    EXPECT_NE(guide.find("\n## Texture packs\n"), std::string::npos);

    const std::vector<std::uint8_t> set = kelv::test::ramp_t8_set().build();
    torv::texture_pack::Dump dump((dir / "dump").string());
    EXPECT_EQ(kelv::settings::dump_file(dump, "car/example", set, nullptr, nullptr), 1u);
    ASSERT_TRUE(dump.finish());
    std::istringstream list(kelv::test::read_file(dir / "dump" / "textures.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(list, line);) lines.push_back(line);
    // Three lines of heading and one line for the single texture of the set.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("(docs/MODDING.md \"Texture packs\")"), std::string::npos) << lines[0];

    // The guide's excerpt of the list begins as the dump's does, and its use line has the form.
    const std::vector<Block> blocks = blocks_of(guide);
    // The excerpt is found by the dump's own first line. If either wording changes, the search
    // fails and the assertion below reports it.
    const auto excerpt = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) {
        return !b.lines.empty() && b.lines[0] == lines[0];
    });
    ASSERT_NE(excerpt, blocks.end()) << "the guide shows no textures.txt";
    ASSERT_EQ(excerpt->lines.size(), 4u);
    EXPECT_EQ(excerpt->lines[1], lines[1]);
    EXPECT_EQ(excerpt->lines[2], lines[2]);
    const std::string& use = excerpt->lines[3];
    // 16 characters of key and at least one more. Adding ".png" lets the game's file name parser
    // read the key. It is the red texture's, not the dumped one's, so only the form of this line
    // is compared with the dump.
    ASSERT_GE(use.size(), 17u);
    EXPECT_EQ(torv::texture_pack::key_in_file_name(use.substr(0, 16) + ".png"), kRedKey) << use;
    // Two tabs separate three fields: key, game file and texture.
    EXPECT_EQ(std::count(use.begin(), use.end(), '\t'), 2) << use;
}

TEST(ModdingGuide, APackLaidOutAsTheGuideSaysReplacesItsTexture) {
    GuideData data;
    ASSERT_TRUE(data.has("mods/redpaint/textures/car/set0-0-928ec31e57324841.png"));
    Opened o;
    // The config decides twice here: which mods are on for this disc, and whether texture packs
    // are used at all.
    o.session.replace(guide_disc(data.dir.path()), data.mods(), data.config,
                      kelv::settings::Video::load(data.config).texture_packs);
    const auto& pack = o.session.texture_pack();
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->source_of(kRedKey), "redpaint");
    const std::uint32_t red = 0xff0000ffu;
    const std::shared_ptr<const torv::texture_pack::Image> picture =
        torv::texture_pack::replacement(pack.get(), 1, 1, &red);
    ASSERT_NE(picture, nullptr);
    // The picture keeps its own size: a replacement need not have the size of the texture.
    EXPECT_EQ(picture->width, 2u);
    EXPECT_EQ(picture->texels, std::vector<std::uint32_t>(4, kMagenta));

    // The guide's config.ini switches bluesky off for its disc; redpaint has no switch.
    const std::optional<torv::ModInfo> bluesky = find_mod(*o.session.vfs(), "bluesky");
    ASSERT_TRUE(bluesky);
    EXPECT_FALSE(bluesky->enabled);
    // The mod lays out this very file, so "disc" as its source shows that a switched-off mod is
    // listed but serves nothing.
    EXPECT_EQ(o.session.vfs()->source_of("menu/example.bin"), "disc");
    const std::optional<torv::ModInfo> redpaint = find_mod(*o.session.vfs(), "redpaint");
    ASSERT_TRUE(redpaint);
    EXPECT_TRUE(redpaint->enabled);
    EXPECT_EQ(redpaint->name, "Red paint");
    EXPECT_EQ(redpaint->priority, 5);

    // "texture_packs = off", and the default.
    torv::IniDocument off = data.config;
    // Changed in a copy, so the guide's own settings stay as they are.
    off.set("video", "texture_packs", "off");
    EXPECT_FALSE(kelv::settings::Video::load(off).texture_packs);
    EXPECT_TRUE(kelv::settings::Video::load(torv::IniDocument()).texture_packs);
    // Takes the pack away at once, without a new scan of the mods.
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
    // Leaves the fourth line in place, the first one after the heading. Its three fields are all
    // that is needed to find the picture again.
    for (int i = 0; i < 4; ++i) std::getline(list, line);
    std::istringstream fields(line);
    std::string key, file, texture;
    std::getline(fields, key, '\t');
    std::getline(fields, file, '\t');
    std::getline(fields, texture, '\t');
    // "<texture>-<key>.png" in the folder of its game file.
    EXPECT_NE(data.guide.find("`<texture>-<key>.png`"), std::string::npos);
    // For the file car/example this is car/example/<texture>-<key>.png below the dump folder, so
    // the game file's own folders appear in the dump.
    const fs::path dumped = dump_dir / file / (texture + "-" + key + ".png");
    ASSERT_TRUE(fs::exists(dumped)) << dumped;
    const torv::PngImage original = torv::decode_png(kelv::test::read_bytes(dumped), 4096);

    // Copied into the pack mod's textures folder under its own name, painted over.
    const fs::path placed = data.dir / "mods/redpaint/textures" / file / dumped.filename();
    // Painted at the original's size, so that the texels can be compared one for one after
    // decoding.
    write_bytes(placed, png_of(original.width, original.height, kMagenta));
    // Another mod, lower in the load order, gives the same key in green.
    write_bytes(data.dir / "mods/other/textures" / dumped.filename(), png_of(original.width, original.height, kGreen));

    Opened o;
    // The disc holds the very set that was dumped, so its texture has the key the two pictures are
    // named after.
    o.session.replace(guide_disc(data.dir.path(), {{"car/example", set_bytes}}), data.mods(), data.config, true);
    ASSERT_NE(o.session.texture_pack(), nullptr);
    const std::vector<std::uint8_t> on_disc = *o.session.vfs()->read("car/example");
    // Decodes the same disc bytes with a pack or with none, so the pack is the only difference
    // between two calls. If nothing is decoded, the resize fills in zeros and the comparison
    // fails.
    const auto decoded = [&](const torv::texture_pack::Pack* pack) {
        std::vector<torv::scene::Texture> out;
        torv::vxm1::decode_texture_set(on_disc, out, "", 0, nullptr, pack, nullptr, nullptr, false);
        EXPECT_EQ(out.size(), 1u);
        std::vector<std::uint32_t> texels = out.empty() ? std::vector<std::uint32_t>() : out[0].texels;
        // The smaller levels follow the base level in the same array. Cutting to width x height
        // drops them, because the dumped picture holds only the base.
        texels.resize(std::size_t{original.width} * original.height); // the base level
        return texels;
    };
    const std::vector<std::uint32_t> shown = decoded(o.session.texture_pack().get());
    EXPECT_EQ(shown, std::vector<std::uint32_t>(shown.size(), kMagenta)); // the upper mod's
    o.session.use_texture_packs(false);
    // With packs off the pointer is null. The result must equal the dumped PNG, which also shows
    // that the dump saved the texture exactly as the game decodes it.
    EXPECT_EQ(decoded(o.session.texture_pack().get()), original.pixels); // the game's own

    // A higher priority moves the other mod up: its picture wins.
    kelv::test::write_file(data.dir / "mods/other/mod.ini", "[mod]\npriority = 9\n");
    o.session.rescan_mods(data.mods(), data.config, true);
    ASSERT_NE(o.session.texture_pack(), nullptr);
    // The list gives the key as plain hexadecimal digits, so it is read in base 16.
    EXPECT_EQ(o.session.texture_pack()->source_of(std::stoull(key, nullptr, 16)), "other");
}

TEST(ModdingGuide, TheGuidesModFolderIsReadAsItSays) {
    GuideData data;
    // Checked first, because every later step reads one of these paths. A file dropped from the
    // guide's tree is then named directly.
    for (const char* path : {"mods/bluesky/mod.ini", "mods/bluesky/files/menu/example.bin",
                                    "mods/bluesky/cars/sky_gt.ini", "mods/bluesky/makers/skyworks.ini",
                                    "mods/bluesky/wheels/star.ini", "mods/bluesky/rims/star.glb"})
        EXPECT_TRUE(data.has(path)) << path;
    // The guide's config.ini switches bluesky off for this disc, so an empty document is used to
    // see the mod at work.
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
    // The disc has a file of the same name with other words. This text can only come from the
    // mod's folder.
    EXPECT_EQ(std::string(example->begin(), example->end()), "mod file mods/bluesky/files/menu/example.bin");
    EXPECT_EQ(vfs.source_of("menu/example.bin"), "bluesky");

    // The wheel serves its rim under its label.
    const auto wheels = vfs.wheel_defs();
    ASSERT_EQ(wheels->size(), 1u);
    EXPECT_EQ((*wheels)[0].label, "star");
    EXPECT_EQ((*wheels)[0].error, "");
    EXPECT_TRUE(vfs.exists("wheel/star"));
    // One wheel file makes the rim appear at two paths: under wheel/ and under menu/wheel/.
    EXPECT_TRUE(vfs.exists("menu/wheel/star"));

    // The car and maker files read without an error or a warning.
    std::string error;
    std::vector<std::string> warnings;
    // The warnings are collected in one list for both files. It is still empty after the car, so
    // the check after the maker is about the maker alone.
    const auto car = kelv::db::parse_mod_car(data.files.at("mods/bluesky/cars/sky_gt.ini"), &error, &warnings);
    ASSERT_TRUE(car) << error;
    EXPECT_EQ(warnings, std::vector<std::string>());
    EXPECT_EQ(car->label, "sky_gt");
    EXPECT_EQ(car->maker, "Skyworks");
    // The maker's key is passed in, since it is the file's name without its ending. The car
    // carries its label in the file itself.
    const auto maker =
        kelv::db::parse_mod_maker(data.files.at("mods/bluesky/makers/skyworks.ini"), "skyworks", &error, &warnings);
    ASSERT_TRUE(maker) << error;
    EXPECT_EQ(warnings, std::vector<std::string>());
    EXPECT_EQ(maker->name, "Skyworks");

    // Another disc: the mod's discs line keeps it out.
    Opened other;
    // Same mods, other serial. The image goes into a folder of its own because the first session
    // still has its disc.iso open.
    other.session.replace(guide_disc(data.dir.path() / "other", {}, "BOOT2 = cdrom0:\\WXYZ_987.65;1\nVER = 1.00\nVMODE = NTSC\n"),
                          data.mods(), no_switches, true);
    const std::optional<torv::ModInfo> there = find_mod(*other.session.vfs(), "bluesky");
    // The mod is still listed on the wrong disc, but marked as not meant for it, and its file is
    // not served.
    ASSERT_TRUE(there);
    EXPECT_FALSE(there->for_this_disc);
    EXPECT_EQ(other.session.vfs()->source_of("menu/example.bin"), "disc");
}

TEST(ModdingGuide, DiscsEntriesMatchAsTheGuideSays) {
    GuideData data;
    const std::string prose = prose_of(data.guide);
    const std::vector<std::string> serials = stated(
        prose, R"re(\(the serial `([^`]+)` is `([^`]+)`; the full serial works too, and case does not matter\))re");
    const std::vector<std::string> excluded =
        stated(prose, R"re(An entry that starts with `!` excludes that disc: `discs = ([^`]+)` is for every disc but that one)re");
    // Stops here on a changed sentence, because the values below are taken from these groups by
    // index.
    ASSERT_EQ(serials.size(), 2u);
    ASSERT_EQ(excluded.size(), 1u);
    const std::string& serial = serials[0];
    const std::string& short_form = serials[1];

    // The guide's disc is the fixture disc, and its short serial is the disc's key.
    Opened o;
    torv::IniDocument no_switches;
    o.session.replace(guide_disc(data.dir.path()), data.mods(), no_switches, true);
    ASSERT_NE(o.session.disc(), nullptr);
    EXPECT_EQ(o.session.disc()->disc_info.serial, serial);
    const std::string key = o.session.vfs()->disc_key();
    EXPECT_EQ(key, short_form);
    EXPECT_EQ(torv::short_serial(serial), short_form);

    // The entries are tried against both the short key and the full serial, so either spelling in
    // a discs line matches.
    EXPECT_TRUE(torv::mod_for_disc({short_form}, key, serial));
    EXPECT_TRUE(torv::mod_for_disc({serial}, key, serial));
    EXPECT_TRUE(torv::mod_for_disc({torv::to_lower(serial)}, key, serial)); // any case
    EXPECT_TRUE(torv::mod_for_disc({torv::to_lower(short_form)}, key, serial));
    EXPECT_FALSE(torv::mod_for_disc({"WXYZ-98765"}, key, serial));
    // The guide's example is "!" and the short form, "!ABCD-12345". A list with nothing but an
    // exclusion lets every other disc in, as the last of these checks shows.
    EXPECT_EQ(excluded[0], "!" + short_form);
    EXPECT_FALSE(torv::mod_for_disc({excluded[0]}, key, serial));
    EXPECT_TRUE(torv::mod_for_disc({excluded[0]}, "WXYZ-98765", "WXYZ_987.65"));

    // The car database's export folder the guide names for that disc.
    EXPECT_NE(data.guide.find("`cars_abcd12345`"), std::string::npos);
    // The key in lower case without its hyphen, after "cars_": ABCD-12345 gives cars_abcd12345.
    EXPECT_EQ(kelv::db::export_mod_id(key), "cars_abcd12345");

    // The per-disc section of config.ini: the one spelling the game reads and writes.
    const std::vector<std::string> sections = stated(
        prose, R"re(The section `\[([^\]`]+)\]` is the disc ([A-Z0-9_.]+)'s; `\[([^\]`]+)\]` and `\[([^\]`]+)\]` )re"
               R"re(are not read \(though `discs` in `mod\.ini` takes both spellings\))re");
    // In order: the section that is read, the disc's serial, and two spellings of the section that
    // are not read.
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[1], serial);
    EXPECT_EQ(sections[0], o.session.vfs()->mods_section());
    EXPECT_NE(data.config.find(sections[0]), nullptr) << "the config.ini example switches in another section";
    const std::string mods = data.mods();
    // Puts "bluesky = off" under one section and scans again. True therefore means that the
    // section was not read. False also comes back when the mod is missing, so the false cases rely
    // on the true ones to show that it is there.
    const auto bluesky_on = [&](const std::string& section) {
        torv::IniDocument settings = torv::IniDocument::parse("[" + section + "]\nbluesky = off\n");
        o.session.rescan_mods(mods, settings, true);
        const std::optional<torv::ModInfo> m = find_mod(*o.session.vfs(), "bluesky");
        return m && m->enabled;
    };
    EXPECT_FALSE(bluesky_on(sections[0]));
    for (const std::string& other : {sections[2], sections[3]}) {
        EXPECT_TRUE(bluesky_on(other)) << other;
        // After "mods." comes a spelling of the serial. It is refused as a section name but
        // accepted in a discs line, the difference the guide's sentence is about.
        ASSERT_EQ(other.rfind("mods.", 0), 0u) << other;
        EXPECT_TRUE(torv::mod_for_disc({other.substr(5)}, key, serial)) << other;
    }
    // Switching a mod writes the section the guide names.
    torv::IniDocument written;
    // The switch is written into the document passed in, so an empty one shows exactly which
    // section was chosen.
    o.session.set_mod_enabled("bluesky", false, written, true);
    EXPECT_EQ(written.get(sections[0], "bluesky"), "off");

    // A [mods] switch counts for a disc without its own.
    EXPECT_FALSE(bluesky_on("mods"));

    // The game writes config.ini without the example's comment line.
    const std::string example = data.files.at("config.ini");
    // The example must have a comment line to begin with, or finding none in the written text
    // would show nothing.
    ASSERT_EQ(example.rfind("# ", 0), 0u);
    EXPECT_EQ(torv::IniDocument::parse(example).serialize().find('#'), std::string::npos);
    EXPECT_NE(prose.find("the file it writes holds no comment lines"), std::string::npos);
}

TEST(ModdingGuide, TheZipExampleInstallsTheModTheGuideNames) {
    GuideData data;
    // The root of this tree is the archive's name, not a folder, so it must not become part of the
    // entries' paths.
    const std::vector<Block> zips = trees(data.blocks, "bluesky-1.2.zip");
    ASSERT_EQ(zips.size(), 1u);
    // The archive's entries: the tree below its first line.
    Block inside;
    // Takes one level of indentation off every line. Otherwise tree_files would meet a first line
    // at level 1 with no folder above it.
    for (std::size_t i = 1; i < zips[0].lines.size(); ++i) {
        ASSERT_EQ(zips[0].lines[i].rfind("  ", 0), 0u) << zips[0].lines[i];
        inside.lines.push_back(zips[0].lines[i].substr(2));
    }
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
    for (const std::string& inner : tree_files(inside)) {
        // Paths in the archive start at the mod's folder, those of the examples at mods/. Files
        // without an example get words that differ from the laid-out copies, so the installed file
        // can be recognised.
        const auto example = data.files.find("mods/" + inner);
        const std::string bytes = example != data.files.end() ? example->second : "zip file " + inner;
        entries.emplace_back(inner, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    // The mod.ini and one file below files/ are enough to be taken for a mod.
    ASSERT_EQ(entries.size(), 2u);
    TempDir dir;
    write_bytes(dir / "bluesky-1.2.zip", torv::write_zip(entries));
    std::string error;
    const std::unique_ptr<torv::ZipArchive> archive = torv::ZipArchive::open((dir / "bluesky-1.2.zip").string(), &error);
    ASSERT_NE(archive, nullptr) << error;
    const std::string mods = (dir / "mods").string();
    // The plan reads the archive and names the mods in it. Only the next call unpacks anything,
    // and it needs the same archive and the staging folder.
    const std::optional<torv::ModArchivePlan> plan = torv::plan_mod_install(*archive, "bluesky-1.2.zip", mods, &error);
    ASSERT_TRUE(plan) << error;
    ASSERT_EQ(plan->mods.size(), 1u);
    // The id comes from the folder inside, not from the archive's name with its version.
    EXPECT_EQ(plan->mods[0].id, "bluesky");
    EXPECT_EQ(plan->mods[0].name, "Blue Sky");
    ASSERT_TRUE(torv::install_mod_archive(*archive, *plan, mods, (dir / "mods-staging").string(), nullptr, &error))
        << error;
    EXPECT_EQ(kelv::test::read_file(dir / "mods/bluesky/files/menu/example.bin"), "zip file bluesky/files/menu/example.bin");

    // The limits the guide gives for an install, in the sentence that gives them.
    const torv::ModInstallBudget budget;
    const std::vector<std::string> limits = stated(
        prose_of(data.guide), R"re(an archive that unpacks to more than ([\d,]+) MB or holds more than ([\d,]+) files is refused)re");
    ASSERT_EQ(limits.size(), 2u);
    // A shift by 20 turns bytes into MB of 1,048,576 bytes. The figure is compared as a number
    // first and then as text, so a missing or misplaced comma in the guide also fails.
    EXPECT_EQ(figure(limits[0]), budget.bytes >> 20);
    EXPECT_EQ(limits[0], with_thousands(budget.bytes >> 20));
    EXPECT_EQ(figure(limits[1]), budget.files);
    EXPECT_EQ(limits[1], with_thousands(budget.files));
}

TEST(ModdingGuide, PictureNamesTakenAndRefusedAsTheGuideSays) {
    const std::string guide = guide_text();
    using torv::texture_pack::key_in_file_name;
    // The key may stand alone or follow "-" or "_". All three names must give the same key.
    for (const char* name : {"928ec31e57324841.png", "set0-0-928ec31e57324841.png", "red body_928ec31e57324841.png"}) {
        EXPECT_NE(guide.find(std::string("`") + name + "`"), std::string::npos) << name;
        EXPECT_EQ(key_in_file_name(name), kRedKey) << name;
    }
    EXPECT_NE(guide.find("`body928ec31e57324841.png` does not"), std::string::npos);
    // Without a separator before the 16 digits there is no key. The guide's name for this case
    // ends in a letter right before them.
    EXPECT_EQ(key_in_file_name("body928ec31e57324841.png"), std::nullopt);
}

TEST(ModdingGuide, StatesThePacksSizeLimitAndKeepsTheTexturePastIt) {
    GuideData data;
    using torv::texture_pack::Pack;
    const std::vector<std::string> limit = stated(
        prose_of(data.guide),
        R"re(The size limit: a picture may be at most ([\d,]+) pixels wide and high, and its file at most ([\d,]+) MB\.)re");
    ASSERT_EQ(limit.size(), 2u);
    EXPECT_EQ(limit[0], with_thousands(Pack::kMaxSide));
    EXPECT_EQ(limit[1], with_thousands(Pack::kMaxFileBytes >> 20));
    EXPECT_NE(data.guide.find("`Texture pack: <file>: PNG: bad size`"), std::string::npos);

    const fs::path picture = data.dir / "mods/redpaint/textures/car/set0-0-928ec31e57324841.png";
    // One pixel past the limit in width and only 1 high: the file stays small, so it is the side
    // limit that refuses it.
    write_bytes(picture, png_of(Pack::kMaxSide + 1, 1, kMagenta));
    Opened o;
    o.session.replace(guide_disc(data.dir.path()), data.mods(), data.config, true);
    ASSERT_NE(o.session.texture_pack(), nullptr);
    kelv::test::LogCapture log;
    const std::uint32_t red = 0xff0000ffu;
    EXPECT_EQ(torv::texture_pack::replacement(o.session.texture_pack().get(), 1, 1, &red), nullptr);
    // The second lookup also gives nothing but adds no log line: the count below is still 1.
    EXPECT_EQ(torv::texture_pack::replacement(o.session.texture_pack().get(), 1, 1, &red), nullptr);
    EXPECT_EQ(log.count("Texture pack: " + picture.string() + ": PNG: bad size"), 1u);

    // At the limit the picture is taken.
    write_bytes(picture, png_of(Pack::kMaxSide, 1, kMagenta));
    // The refused picture is not tried again by itself. The rescan builds the pack anew, so the
    // file now in its place is read.
    o.session.rescan_mods(data.mods(), data.config, true);
    const auto taken = torv::texture_pack::replacement(o.session.texture_pack().get(), 1, 1, &red);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->width, Pack::kMaxSide);
}

TEST(ModdingGuide, APictureTheGameCannotTakeIsLoggedAsTheGuideQuotes) {
    GuideData data;
    const std::string prose = prose_of(data.guide);
    const std::vector<std::string> quoted = all_stated(prose, R"re(`Texture pack: <file>: ([^`]+)`)re");
    // A set, because the guide may quote a message more than once and in any order.
    const std::set<std::string> forms(quoted.begin(), quoted.end());

    // One picture a fault, each under a key of its own.
    std::vector<std::uint8_t> interlaced = png_of(1, 1, kMagenta), deep = interlaced;
    // In a PNG, 8 bytes of signature and 8 of chunk length and type come before the header's
    // fields. Width is at 16, height at 20, bit depth at 24 and interlace method at 28.
    interlaced[28] = 1; // the header's interlace method
    deep[24] = 16;      // its bit depth
    const fs::path folder = data.dir / "mods/faults/textures";
    std::vector<fs::path> pictures;
    // Names the file after its key, so that the pack finds it when asked for 1, 2 and so on. Its
    // place in the list is the key minus one.
    const auto picture = [&](std::uint64_t key) {
        pictures.push_back(folder / ("fault-" + torv::texture_pack::key_name(key) + ".png"));
        return pictures.back();
    };
    kelv::test::write_file(picture(1), "not a picture at all, only words");
    write_bytes(picture(2), png_of(torv::texture_pack::Pack::kMaxSide + 1, 1, kMagenta));
    write_bytes(picture(3), interlaced);
    write_bytes(picture(4), deep);
    write_bytes(picture(5), png_of(1, 1, kMagenta));
    // The picture inside is a good one of 1 x 1. Only the file's length, one byte over the limit,
    // can be the reason to refuse it.
    fs::resize_file(pictures.back(), torv::texture_pack::Pack::kMaxFileBytes + 1); // past the limit, sparse

    Opened o;
    torv::IniDocument no_switches;
    o.session.replace(guide_disc(data.dir.path()), data.mods(), no_switches, true);
    const auto& pack = o.session.texture_pack();
    ASSERT_NE(pack, nullptr);
    kelv::test::LogCapture log;
    std::set<std::string> logged;
    for (std::uint64_t key = 1; key <= pictures.size(); ++key) {
        EXPECT_EQ(pack->find(key), nullptr);
        const std::string lead = "Texture pack: " + pictures[key - 1].string() + ": ";
        const auto lines = log.starting(lead);
        ASSERT_EQ(lines.size(), 1u) << lead;
        logged.insert(lines[0].text.substr(lead.size()));
    }
    // Equal both ways: a message the guide does not quote fails, and so does a quoted one that
    // none of the five faults brings about.
    EXPECT_EQ(logged, forms);
}

TEST(ModdingGuide, TheDataFolderIsWhereTheGuideSays) {
    const std::vector<std::string> linux = stated(
        prose_of(guide_text()),
        R"re(on Linux `~/([^`]+)` \(or `([^`]+)` in `\$XDG_DATA_HOME` when that is set\))re");
    ASSERT_EQ(linux.size(), 2u);
    SDL_Environment* env = SDL_GetEnvironment();
    ASSERT_NE(env, nullptr);
    // No value means the variable was not set, so it can be unset again instead of being left as
    // an empty text.
    std::map<std::string, std::optional<std::string>> kept;
    for (const char* name : {"KELV_DATA_DIR", "HOME", "XDG_DATA_HOME"}) {
        const char* value = SDL_GetEnvironmentVariable(env, name);
        kept[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    TempDir home;
    // Both must be gone before the first call, because either of them wins over HOME. Each step
    // below then adds the variable that overrides the one before.
    SDL_UnsetEnvironmentVariable(env, "KELV_DATA_DIR");
    SDL_UnsetEnvironmentVariable(env, "XDG_DATA_HOME");
    SDL_SetEnvironmentVariable(env, "HOME", home.path().c_str(), true);
    const std::string plain = kelv::user_data_dir();
    SDL_SetEnvironmentVariable(env, "XDG_DATA_HOME", (home / "xdg").c_str(), true);
    const std::string xdg = kelv::user_data_dir();
    SDL_SetEnvironmentVariable(env, "KELV_DATA_DIR", (home / "own").c_str(), true);
    const std::string named = kelv::user_data_dir();
    // Put back before the results are checked, so that a failing check cannot leave later tests
    // with the changed environment.
    for (const auto& [name, value] : kept) {
        if (value) SDL_SetEnvironmentVariable(env, name.c_str(), value->c_str(), true);
        else SDL_UnsetEnvironmentVariable(env, name.c_str());
    }
    EXPECT_EQ(plain, home.path().string() + "/" + linux[0]);
    EXPECT_EQ(xdg, (home / "xdg").string() + "/" + linux[1]);
    // A folder named by KELV_DATA_DIR is taken as it is: only the closing slash is added, with no
    // folder below it.
    EXPECT_EQ(named, (home / "own").string() + "/");
}

TEST(ModdingGuide, WheelsEventsAndLiveriesAreNotCountedAsTheGuideSays) {
    const std::string guide = guide_text();
    const std::string prose = prose_of(guide);
    const std::map<std::string, std::string> files = example_files(blocks_of(guide));
    ASSERT_EQ(files.count(kWheelFile), 1u);
    const std::vector<std::string> nothing =
        stated(prose, R"re(a mod that holds only wheels says "([^"]+)" in its row and under "Holds" on its page)re");
    const std::vector<std::string> listed = stated(prose, R"re(the asset browser \(on the home screen\) lists `([^`]+)`)re");
    const std::vector<std::string> not_read =
        stated(prose, R"re(a mod's page that has any says "(Events and liveries of mods are not read by this game yet)")re");
    // Three indexes are used below, one for each sentence, so a sentence that is gone or doubled
    // ends the test here.
    ASSERT_EQ(nothing.size(), 1u);
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(not_read.size(), 1u);

    TempDir dir;
    const std::string wheel = files.at(kWheelFile);
    // Two mods: one with nothing but a wheel, one with nothing but an event and a livery. Neither
    // kind is counted among a mod's contents.
    kelv::test::write_file(dir / "mods/rims_only/wheels/star.ini", wheel);
    // The model's path is relative to the mod's folder, so the rim is written where the guide's
    // wheel file points.
    kelv::test::write_file(dir / "mods/rims_only" / ini_value(wheel, "wheel", "model"), "a rim model");
    kelv::test::write_file(dir / "mods/later/events/cup.ini", "[event]\n");
    kelv::test::write_file(dir / "mods/later/liveries/red.ini", "[livery]\n");
    Opened o;
    torv::IniDocument no_switches;
    o.session.replace(guide_disc(dir.path()), (dir / "mods").string(), no_switches, true);
    const torv::Vfs& vfs = *o.session.vfs();
    const std::optional<torv::ModInfo> rims = find_mod(vfs, "rims_only");
    const std::optional<torv::ModInfo> later = find_mod(vfs, "later");
    ASSERT_TRUE(rims && later);
    EXPECT_EQ(kelv::SettingsScreen::contents(*rims), nothing[0]);
    EXPECT_EQ(kelv::SettingsScreen::contents(*later), nothing[0]);
    // The two files were found and listed although contents() does not mention them.
    EXPECT_EQ(later->events.size() + later->liveries.size(), 2u); // listed, and so the page's line
    ASSERT_EQ(listed[0], "wheel/" + ini_value(wheel, "wheel", "label"));
    EXPECT_TRUE(vfs.exists(listed[0]));
    EXPECT_EQ(vfs.source_of(listed[0]), "rims_only");
    const std::vector<std::string> shown = vfs.list_dir("wheel/");
    // The folder listing gives names without the folder, so the 6 characters of "wheel/" are cut
    // off before looking.
    EXPECT_NE(std::find(shown.begin(), shown.end(), listed[0].substr(6)), shown.end());
}

namespace {

// A disc whose car database holds the guide's donor as a car that drives, with tyre sizes,
// under the guide's serial.
class GuideCars : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Made once for all tests of this class, which only read the image. They are pointers so
        // that the teardown can free them at a fixed time.
        dir_ = new TempDir;
        const std::map<std::string, std::string> files = example_files(blocks_of(guide_text()));
        const auto car = files.find(kCarFile);
        // A missing example gives an empty donor here instead of a crash. The tests that need the
        // car file check for it themselves.
        donor_ = new std::string(car == files.end() ? "" : ini_value(car->second, "car", "donor"));
        kelv::test::FieldDiscSpec spec;
        spec.cars = {*donor_};
        spec.database = [](kelv::test::PartDb& db) {
            db.row(31, 1, {9, 0, 17, 43});
            db.row(31, 2, {8, 0, 18, 49});
        };
        iso_ = new fs::path(kelv::test::make_game_iso(*dir_ / "field.iso", kelv::test::field_disc(spec)));
    }
    static void TearDownTestSuite() {
        // The folder goes last, as the image lies in it.
        delete iso_;
        delete donor_;
        delete dir_;
    }
    static TempDir* dir_;
    static std::string* donor_;
    static fs::path* iso_;
};
TempDir* GuideCars::dir_ = nullptr;
std::string* GuideCars::donor_ = nullptr;
fs::path* GuideCars::iso_ = nullptr;

// Label and mod must both match, since two mods may give a car the same label. The result points
// into the set and is only good as long as the set is. Without a set there is no status.
const kelv::db::ModCarStatus* car_status(const kelv::db::ModCars* set, const std::string& label, const std::string& mod) {
    if (!set) return nullptr;
    for (const kelv::db::ModCarStatus& s : set->statuses)
        if (s.label == label && s.mod == mod) return &s;
    return nullptr;
}

// The lines modcar prints for one car file: its own line and the indented ones below it.
std::vector<std::string> report(const std::string& out, const std::string& label, const std::string& mod) {
    std::istringstream in(out);
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // A line without two leading blanks starts another car and decides whether the following
        // ones belong to the wanted one. The text looked for is, for example, "sky_gt (bluesky, ",
        // whose comma keeps a mod with a longer name from matching.
        if (line.rfind("  ", 0) != 0) inside = line.rfind(label + " (" + mod + ", ", 0) == 0;
        if (inside) lines.push_back(line);
    }
    EXPECT_FALSE(lines.empty()) << "no report of " << label << " (" << mod << ") in\n" << out;
    return lines;
}

// The number printed `width` characters wide before `unit` on a figures line; NaN without one.
double shown(const std::string& line, const std::string& unit, std::size_t width) {
    // With " PS @" and width 6 this reads the six characters right before the unit, blanks
    // included. The NaN for a missing figure makes every comparison with it fail, so the caller
    // needs no check of its own.
    const std::size_t at = line.find(unit);
    if (at == std::string::npos || at < width) return std::nan("");
    return std::stod(line.substr(at - width, width));
}

// A figures line from its weight on (past its label and note).
std::string figures_of(const std::string& line) {
    // The weight takes the five characters before " kg ". What comes earlier differs from car to
    // car, so cutting it lets two cars' figures be compared as text.
    const std::size_t kg = line.find(" kg ");
    return kg == std::string::npos || kg < 5 ? std::string() : line.substr(kg - 5);
}

} // namespace

TEST_F(GuideCars, TheGameTakesTheMakerAndTheCarAsTheGuideGivesThem) {
    GuideData data;
    const std::string prose = prose_of(data.guide);
    ASSERT_EQ(data.files.count(kMakerFile), 1u);
    ASSERT_EQ(data.files.count(kCarFile), 1u);
    const std::string maker = data.files.at(kMakerFile);
    const std::string car = data.files.at(kCarFile);

    // The game's countries: those its maker check names, as the guide lists them.
    std::string needs;
    // A maker without a country is refused, and the message ends with the list of countries in
    // brackets. That makes the game's own message the source the guide is checked against.
    EXPECT_FALSE(kelv::db::parse_mod_maker("[maker]\nname = x\n", "x", &needs, nullptr));
    const std::vector<std::string> code_list = stated(needs, R"re(\(([A-Z, ]+ or [A-Z]{2})\)$)re");
    const std::vector<std::string> guide_list =
        stated(prose, R"re(`country` \(a two-letter code of the game's countries: ([A-Z, ]+ or [A-Z]{2})\) are needed)re");
    ASSERT_EQ(code_list.size(), 1u);
    ASSERT_EQ(guide_list.size(), 1u);
    EXPECT_EQ(guide_list[0], code_list[0]);
    // The codes are numbered 0, 1, 2 in the order of the message. Only the names matter to the
    // checks here.
    std::map<int, std::string> countries;
    for (const std::string& code : all_stated(code_list[0], R"re(([A-Z]{2}))re"))
        countries.emplace(static_cast<int>(countries.size()), code);

    // The mistakes the guide quotes, from files that make them.
    const std::vector<std::string> unknown =
        stated(prose, R"re(\("in the game", or the mistake, such as "(country (\w+) is not one of the game's)"\))re");
    // Three groups: the whole first reason, the donor it names, and the second quoted reason. The
    // donor goes into a file below, which must then bring out the whole sentence.
    const std::vector<std::string> reasons = stated(
        prose, R"re(give the reason, such as "(the donor '([^']+)' is not a car of this disc)", "([^"]+)", or "replaced by")re");
    // Five groups: the whole log line, its label, its mod, its donor, and the donor from the
    // setting quoted after it.
    const std::vector<std::string> logged = stated(
        prose, R"re(The log \(`kelv\.log` in the user data folder\) gets the mistakes only, one line each, such as )re"
               R"re(`(Mod car (\w+) \((\w+)\): the donor '(\w+)' is not a car of this disc)` for the example above with )re"
               R"re(`donor = (\w+)` on a disc without that car)re");
    ASSERT_EQ(unknown.size(), 2u);
    ASSERT_EQ(reasons.size(), 3u);
    ASSERT_EQ(logged.size(), 5u);
    const std::string country_line = "country = " + ini_value(maker, "maker", "country");
    // The only change is the country, so the error found later must come from that line.
    kelv::test::write_file(data.dir / "mods/far/makers/farworks.ini", with_line(maker, country_line, "country = " + unknown[1]));
    const std::string label_line = "label = " + ini_value(car, "car", "label");
    const std::string donor_line = "donor = " + ini_value(car, "car", "donor");
    // Two changes: a label of its own, so that this car does not compete with the example's, and
    // the donor this disc does not have.
    kelv::test::write_file(data.dir / "mods/far/cars/gone.ini",
                           with_line(with_line(car, label_line, "label = gone"), donor_line, "donor = " + reasons[1]));
    // A doubtful line: the car is built, and the log says nothing of it.
    kelv::test::write_file(data.dir / "mods/far/cars/odd.ini",
                           with_line(with_line(car, label_line, "label = odd"), "[car]", "[car]\ncolour = blue"));

    kelv::test::LogCapture log;
    torv::IniDocument no_switches;
    Opened o;
    o.session.replace(kelv::Disc::open(iso_->string()), data.mods(), no_switches, true);
    kelv::db::SpecDb* db = o.session.db();
    ASSERT_NE(db, nullptr);
    // The field disc has no names for these, so they are filled in by hand. This has to come
    // before mod_makers() and mod_cars() are asked, as the mods' files are checked against them.
    db->countries = countries;
    db->makers = {{1, "disc_maker"}};
    db->tuners = {{1, "disc_tuner"}};

    const kelv::db::ModMakers* makers = db->mod_makers();
    ASSERT_NE(makers, nullptr);
    std::map<std::string, const kelv::db::ModMakers::Status*> by_mod;
    // Each mod here has one maker file, so the mod's name is enough to find its status. The
    // pointers lead into makers.
    for (const kelv::db::ModMakers::Status& s : makers->statuses) by_mod[s.mod] = &s;
    ASSERT_EQ(by_mod.count("bluesky"), 1u);
    EXPECT_EQ(by_mod["bluesky"]->key, "skyworks");
    EXPECT_EQ(by_mod["bluesky"]->error, "");
    EXPECT_EQ(by_mod["bluesky"]->warnings, std::vector<std::string>());
    EXPECT_EQ(by_mod["bluesky"]->name, ini_value(maker, "maker", "name"));
    ASSERT_EQ(by_mod.count("far"), 1u);
    // The guide's quotation must equal the message as a whole, not just occur in it.
    EXPECT_EQ(by_mod["far"]->error, unknown[0]);

    // The car of the example is built, its maker found among the mods' (a maker the game does
    // not know is a warning), with no warning.
    const kelv::db::ModCars* cars = db->mod_cars();
    const kelv::db::ModCarStatus* sky = car_status(cars, ini_value(car, "car", "label"), "bluesky");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->error, "");
    // The example's maker is known only through the other mod file, so an empty list also shows
    // that makers of mods are seen when cars are built.
    EXPECT_EQ(sky->warnings, std::vector<std::string>());
    const kelv::db::ModCarStatus* gone = car_status(cars, "gone", "far");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->error, reasons[0]);
    const kelv::db::ModCarStatus* odd = car_status(cars, "odd", "far");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->error, "");
    // The unknown setting leaves the car usable: there is a warning but no error.
    EXPECT_FALSE(odd->warnings.empty());

    // Only the mistake reaches the log.
    EXPECT_EQ(log.count("Mod car gone (far): " + reasons[0]), 1u);
    // One line for three cars: neither the good one nor the one with a warning adds any.
    EXPECT_EQ(log.count_containing("Mod car "), 1);
    EXPECT_EQ(log.count_containing(" odd "), 0);

    // The guide's log line, from its example with the donor it names.
    EXPECT_EQ(logged[1], ini_value(car, "car", "label"));
    // The donor in the quoted message and the one in the quoted setting must be the same, or the
    // example would contradict itself.
    EXPECT_EQ(logged[3], logged[4]);
    TempDir other;
    // The mod's folder is named after the quoted line, but the file is just car.ini: the message
    // shows the car's label, not its file name.
    kelv::test::write_file(other / "mods" / logged[2] / "cars/car.ini", with_line(car, donor_line, "donor = " + logged[4]));
    log.clear();
    Opened again;
    again.session.replace(kelv::Disc::open(iso_->string()), (other / "mods").string(), no_switches, true);
    ASSERT_NE(again.session.db(), nullptr);
    // Called only for the log lines that building the cars brings.
    again.session.db()->mod_cars();
    EXPECT_EQ(log.count(logged[0]), 1u) << logged[0];
}

TEST_F(GuideCars, KelvtoolModcarBuildsTheCarAndShowsThePowerTheGuideStates) {
    const std::string guide = guide_text();
    const std::string prose = prose_of(guide);
    const std::map<std::string, std::string> files = example_files(blocks_of(guide));
    ASSERT_EQ(files.count(kCarFile), 1u);
    const std::string car = files.at(kCarFile);
    const std::vector<std::string> power = stated(
        prose,
        R"re(The example's `power_hp = (\d+)` is an engine of ([\d.]+) PS\. )re"
        R"re(`kelvtool modcar` shows the car near that: the donor's other parts)re");
    const std::vector<std::string> curve = stated(
        prose,
        R"re(A `curve` is the engine itself, for example `curve = ([^`]+)`: the engine's power then comes from the )re"
        R"re(curve alone \(that one peaks at ([\d.]+) PS at (\d+) rpm\), `power_kw`, `power_hp` and `power_ps` change nothing)re");
    const std::vector<std::string> reasons = stated(
        prose, R"re(give the reason, such as "(the donor '([^']+)' is not a car of this disc)", )re"
               R"re("(\[tires\] size: bad size '([^']+)' [^"]+)", or "replaced by" and the car file of another mod)re");
    ASSERT_EQ(power.size(), 2u);
    ASSERT_EQ(curve.size(), 3u);
    ASSERT_EQ(reasons.size(), 4u);
    // The disc holds the donor the example names, the one the guide says it stands for.
    const std::vector<std::string> stands_for = stated(prose, R"re(`([^`]+)` above stands for one)re");
    ASSERT_EQ(stands_for.size(), 1u);
    // The image was built with the donor from the car file, so this holds the sentence about it to
    // the same name.
    EXPECT_EQ(stands_for[0], *donor_);

    // The figures of the sentences follow from the example's own power and the curve's points
    // (PS = kgf m x rpm / 716.2).
    const std::string power_line = "power_hp = " + power[0];
    EXPECT_EQ(ini_value(car, "powertrain", "power_hp"), power[0]);
    char ps[16];
    // Horsepower to kilowatts, then to PS. For example, 300 hp x 0.7457 = 223.71 kW, and divided
    // by 0.73549875 that is 304.2 PS.
    std::snprintf(ps, sizeof ps, "%.1f", std::stod(power[0]) * 0.7457 / 0.73549875);
    EXPECT_EQ(power[1], ps);
    double peak = 0, peak_rpm = 0;
    for (const std::string& point : all_stated(curve[0], R"re((\d+:\d+))re")) {
        const double rpm = std::stod(point.substr(0, point.find(':'))), nm = std::stod(point.substr(point.find(':') + 1));
        // 400 Nm at 5000 rpm is 40.79 kgf m and so 284.8 PS. Only the points themselves are
        // compared, not the stretches between them, and of two equal peaks the first stays.
        if (nm / 9.80665 * rpm / 716.2 > peak) peak = nm / 9.80665 * rpm / 716.2, peak_rpm = rpm;
    }
    std::snprintf(ps, sizeof ps, "%.1f", peak);
    EXPECT_EQ(curve[1], ps);
    EXPECT_EQ(curve[2], std::to_string(static_cast<int>(peak_rpm)));

    // The example as written; with the guide's curve; with the curve and another power; with
    // a torque in place of its power; the two mistakes the guide quotes; a doubtful line; and
    // one label in two mods.
    TempDir work;
    const fs::path mods = work / "mods";
    const std::string label_line = "label = " + ini_value(car, "car", "label");
    // Gives each variant a label of its own. Cars that shared one would replace each other, and
    // only the last would be built.
    const auto relabelled = [&](const std::string& label) { return with_line(car, label_line, "label = " + label); };
    kelv::test::write_file(mods / "bluesky/cars/sky_gt.ini", car);
    // The power line stays and the curve is added below it, so the car has both and the curve must
    // win.
    const std::string curved = with_line(relabelled("curved"), power_line, power_line + "\ncurve = " + curve[0]);
    kelv::test::write_file(mods / "curved/cars/curved.ini", curved);
    // Twice the power with the same curve. If the power still counted for anything, the figures of
    // the two cars would differ.
    kelv::test::write_file(mods / "curved_more/cars/more.ini",
                           with_line(with_line(curved, "label = curved", "label = curved_more"), power_line,
                                     "power_hp = " + std::to_string(2 * std::stoi(power[0]))));
    kelv::test::write_file(mods / "torqued/cars/torqued.ini", with_line(relabelled("torqued"), power_line, "torque_nm = 410"));
    const std::string donor_line = "donor = " + ini_value(car, "car", "donor");
    const std::string size_line = "size = " + ini_value(car, "tires", "size");
    // Each of these two files takes the faulty value from the guide's sentence, so its report must
    // repeat that sentence word for word.
    kelv::test::write_file(mods / "quoted/cars/quoted_donor.ini",
                           with_line(relabelled("quoted_donor"), donor_line, "donor = " + reasons[1]));
    kelv::test::write_file(mods / "quoted/cars/quoted_size.ini",
                           with_line(relabelled("quoted_size"), size_line, "size = " + reasons[3]));
    kelv::test::write_file(mods / "warned/cars/w.ini", with_line(relabelled("warned"), "[car]", "[car]\ncolour = blue"));
    // The same label in two mods on purpose: twin_b takes the place of twin_a.
    kelv::test::write_file(mods / "twin_a/cars/twin.ini", relabelled("twin"));
    kelv::test::write_file(mods / "twin_b/cars/twin.ini", relabelled("twin"));

    const std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(iso_->string());
    ASSERT_NE(disc, nullptr);
    testing::internal::CaptureStdout();
    const int status = kelvtool::cmd_modcar(*disc, {mods.string()});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1) << out; // the quoted mistakes and the replaced twin

    // The example: no warning, its donor, its figures and the donor's.
    const std::vector<std::string> sky = report(out, ini_value(car, "car", "label"), "bluesky");
    // The car's own line, its donor, its figures and the donor's figures. A warning would add a
    // fifth line.
    ASSERT_EQ(sky.size(), 4u) << out;
    EXPECT_EQ(sky[1], "  donor " + *donor_);
    // Near the engine's figure: the donor's parts move it a little.
    const double sky_ps = shown(sky[2], " PS @", 6);
    // Within 5 percent: the power in the guide is the engine's alone, while the command shows the
    // car with its donor's other parts.
    EXPECT_NEAR(sky_ps, std::stod(power[1]), 0.05 * std::stod(power[1])) << sky[2];
    EXPECT_GT(std::fabs(sky_ps - shown(sky[3], " PS @", 6)), 1.0) << sky[3]; // the donor's is another

    // With a curve, the curve's power, whatever power_hp says.
    const std::vector<std::string> curved_report = report(out, "curved", "curved");
    const std::vector<std::string> more_report = report(out, "curved_more", "curved_more");
    ASSERT_EQ(curved_report.size(), 4u) << out;
    ASSERT_EQ(more_report.size(), 4u) << out;
    EXPECT_NEAR(shown(curved_report[2], " PS @", 6), std::stod(curve[1]), 0.05 * std::stod(curve[1])) << curved_report[2];
    char at_rpm[32];
    // Pads the engine speed to five characters, as the figures line does: 5800 is looked for as "
    // PS @  5800 ".
    std::snprintf(at_rpm, sizeof at_rpm, " PS @ %5d ", std::stoi(curve[2]));
    EXPECT_NE(curved_report[2].find(at_rpm), std::string::npos) << curved_report[2];
    // The donor's parts move the mod car as they move the donor.
    EXPECT_NEAR(shown(curved_report[2], " PS @", 6) / std::stod(curve[1]), sky_ps / std::stod(power[1]), 0.01);
    // Compared as text from the weight on, so any figure that the doubled power moved would show.
    EXPECT_EQ(figures_of(more_report[2]), figures_of(curved_report[2]));

    // Without a power, the donor's curve scaled to the torque.
    const std::vector<std::string> torqued = report(out, "torqued", "torqued");
    ASSERT_EQ(torqued.size(), 4u) << out;
    // 410 Nm is 41.8 kgf m. The 5 percent allows about 2.1 to either side.
    EXPECT_NEAR(shown(torqued[2], " kgfm @", 5), 410 / 9.80665, 0.05 * 410 / 9.80665) << torqued[2];

    // What the guide says the command prints for a mistake, a warning and a replaced car.
    const std::vector<std::string> donor_mistake = report(out, "quoted_donor", "quoted");
    const std::vector<std::string> size_mistake = report(out, "quoted_size", "quoted");
    // A car that is not built has its own line and the reason, and no donor or figures.
    ASSERT_EQ(donor_mistake.size(), 2u) << out;
    ASSERT_EQ(size_mistake.size(), 2u) << out;
    EXPECT_EQ(donor_mistake[1], "  not loaded: " + reasons[0]);
    EXPECT_EQ(size_mistake[1], "  not loaded: " + reasons[2]);
    const std::vector<std::string> warned = report(out, "warned", "warned");
    // The warning comes between the car's own line and its donor, and the car is still built with
    // all its figures.
    ASSERT_EQ(warned.size(), 5u) << out;
    EXPECT_EQ(warned[1].rfind("  warning: ", 0), 0u) << warned[1];
    EXPECT_EQ(warned[2], "  donor " + *donor_);
    const std::vector<std::string> first = report(out, "twin", "twin_a");
    ASSERT_EQ(first.size(), 2u) << out;
    // The reason names the full path of the file that won, so a user can find it.
    EXPECT_EQ(first[1], "  not loaded: replaced by " + (mods / "twin_b/cars/twin.ini").string());
    EXPECT_EQ(report(out, "twin", "twin_b").size(), 4u) << out;
}

TEST(ModdingGuide, AFileWhoseTexturesWereSavedBeforeHasNoFolderAsTheGuideSays) {
    const std::string prose = prose_of(guide_text());
    // The three sentences are looked for before the behaviour they describe is tried, so the test
    // fails if the guide changes or if the dump does.
    EXPECT_NE(prose.find("one folder per disc file that gave at least one new picture"), std::string::npos);
    EXPECT_NE(prose.find("a file whose textures were all saved from earlier files has no folder of its own"),
              std::string::npos);
    EXPECT_NE(prose.find("The list `textures.txt` tells, for every key, each game file and texture that uses it"),
              std::string::npos);

    TempDir dir;
    const std::vector<std::uint8_t> set = kelv::test::ramp_t8_set().build();
    torv::texture_pack::Dump dump((dir / "dump").string());
    EXPECT_EQ(kelv::settings::dump_file(dump, "car/first", set, nullptr, nullptr), 1u);
    // The same set gives the same key, which is already saved, so this file adds no picture and
    // returns 0.
    EXPECT_EQ(kelv::settings::dump_file(dump, "car/second", set, nullptr, nullptr), 0u);
    ASSERT_TRUE(dump.finish());
    EXPECT_TRUE(fs::is_directory(dir / "dump/car/first"));
    EXPECT_FALSE(fs::exists(dir / "dump/car/second"));
    const std::string list = kelv::test::read_file(dir / "dump/textures.txt");
    // The tabs on both sides make this the middle field of a line: both files are listed for the
    // key, even the one without a folder.
    EXPECT_NE(list.find("\tcar/first\t"), std::string::npos) << list;
    EXPECT_NE(list.find("\tcar/second\t"), std::string::npos) << list;
}

TEST_F(GuideCars, WithoutTheCareerMenusTheCarListsSayWhatTheGuideQuotes) {
    const std::string prose = prose_of(guide_text());
    const std::vector<std::string> said = stated(
        prose, R"re(on an image without them the screen says "([^"]+)" and `kelvtool cardb` answers "error: ([^"]+)"; )re"
               R"re(there, `kelvtool db <disc> cars` still lists the labels)re");
    // The screen's words come first, the tool's second. The screen's are checked against
    // database_failure, the tool's against its error output.
    ASSERT_EQ(said.size(), 2u);
    const std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(iso_->string());
    ASSERT_NE(disc, nullptr);
    // The field disc holds a car database and no menus: the screen's words for what the
    // catalogue throws, and the tool's.
    bool thrown = false;
    testing::internal::CaptureStdout();
    try {
        // Called directly, the command throws. The catch stands for the screen, which turns the
        // same exception into its own words.
        kelvtool::cmd_cardb(*disc, {"list"});
    } catch (const std::exception& e) {
        thrown = true;
        EXPECT_EQ(kelv::database_failure(e), said[0]);
    }
    // Ends the capture after the exception was caught, so output printed before the throw does not
    // stay held back.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(thrown);
    // Kept and put back around the tool's run, so a level it sets does not reach later tests.
    const torv::LogLevel level = torv::log_level();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Run this way, the exception becomes status 1 and a line on the error output.
    const int status = kelvtool::run_on_disc("cardb", iso_->c_str(), kelvtool::cmd_cardb, {"list"});
    const std::string err = testing::internal::GetCapturedStderr();
    // The text is not needed, but the capture has to end: GoogleTest allows one at a time for a
    // stream, and another starts below.
    testing::internal::GetCapturedStdout();
    torv::log_set_level(level);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("error: " + said[1] + "\n"), std::string::npos) << err;
    testing::internal::CaptureStdout();
    EXPECT_EQ(kelvtool::cmd_db(*disc, {"cars"}), 0);
    const std::string cars = testing::internal::GetCapturedStdout();
    // The blanks on both sides keep a longer label that contains the donor's from passing for it.
    EXPECT_NE(cars.find(" " + *donor_ + " "), std::string::npos) << cars;
}
