/*
 * Loads display packs, fonts and course maps into a Hud and checks what it keeps: names, sizes,
 * decoded texels and log lines. Helpers build console texture sets whose texels encode their own
 * position, wrap them in a pack and place it on a volume in memory. After the load, a texture is
 * drawn to the canvas and read back, which shows which picture was decoded and whether each texel
 * is in place. Damaged and truncated input is checked for what stays stored and which warning is
 * logged. A derived fixture adds replacement pictures from PNG files, which may change a texture
 * but not the size the HUD lays it out with.
 */
#include "engine/third_game_menus/hud.h"

#include "engine/base/bytes.h"
#include "engine/base/png.h"
#include "engine/gs/texture_pack.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/font_files.h"
#include "tests/support/imgs_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/ui_canvas.h"
#include "tests/support/vxcm_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using torv::race::Hud;
using Bytes = std::vector<std::uint8_t>;

std::string str(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Console alpha to the byte a decoded picture holds.
std::uint32_t decoded_alpha(std::uint32_t console) { return console >= 128 ? 255 : console * 2; }

// A 2^tw x 2^th CT32 picture whose texel tells its place and `tag`: red x, green y, blue tag.
Bytes tagged_set(std::uint32_t tw, std::uint32_t th, std::uint8_t tag, std::uint32_t alpha = 0x80) {
    // Positions have a byte each, so sides of up to 256 texels keep every place distinct. The
    // default alpha 0x80 is the console's full opacity.
    return outline_set(tw, th, [=](std::uint32_t x, std::uint32_t y) { return x | y << 8 | tag << 16 | alpha << 24; });
}

// The word a tagged picture decodes to.
std::uint32_t tagged_pixel(std::uint32_t x, std::uint32_t y, std::uint8_t tag, std::uint32_t alpha = 0x80) {
    // For place (1, 1) with tag 3 and the default alpha the word is 0xFF030101; with alpha 0x40
    // the top byte is 0x80 instead.
    return x | y << 8 | std::uint32_t{tag} << 16 | decoded_alpha(alpha) << 24;
}

// A pack whose entry k names set k.
Bytes pack_of(const std::vector<std::pair<std::string, Bytes>>& pictures) {
    std::vector<ImgsEntry> entries;
    std::vector<Bytes> sets;
    for (const auto& [name, set] : pictures) {
        // The index is taken before the set is appended, so entry k points at set k. Names may
        // repeat, which the duplicate-name case relies on.
        entries.push_back({name, static_cast<std::uint32_t>(sets.size())});
        sets.push_back(set);
    }
    return imgs_file(entries, sets);
}

// A Latin font file of one font, enough for the game fonts to load.
std::string font_file() {
    Ft01Font f;
    f.glyphs.resize(1);
    f.glyphs[0] = {0, 0, 0, 0, 5, 0, 0};
    f.texture = font_texture(4, 4, 1, [](int, std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
    return str(ft01_file({f}).bytes);
}

// The member order matters: vfs is built from a pointer into volume, so volume must be constructed
// first and destroyed last.
struct Disc {
    MemoryVolume volume;
    torv::Vfs vfs;
    explicit Disc(const std::vector<VolumeFile>& files) : volume(files), vfs(volume.volume.get()) {}
};

class HudLoad : public UiCanvas {
protected:
    // The texture's texels as words (red lowest), drawn unblended at its own size.
    std::vector<std::uint32_t> texels(SDL_Texture* texture) {
        // The texture's own size sets the area read back, not the layout size the HUD stores, so a
        // replacement picture shows its real dimensions here. The canvas must be at least as large
        // as the texture.
        float w = 0, h = 0;
        EXPECT_TRUE(SDL_GetTextureSize(texture, &w, &h));
        SDL_BlendMode blend = SDL_BLENDMODE_INVALID;
        SDL_GetTextureBlendMode(texture, &blend);
        // Without blending the target receives the texel's own alpha and colour, and nearest
        // sampling keeps neighbours from mixing, so a half-transparent texel comes back unchanged.
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
        wipe();
        const SDL_FRect to{0, 0, w, h};
        SDL_RenderTexture(renderer, texture, nullptr, &to);
        SDL_SetTextureBlendMode(texture, blend);
        // The blend mode goes back to what was found, the scale mode to linear, which is what
        // loaded pictures are expected to have.
        SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
        std::vector<std::uint32_t> out;
        // Rows are read top to bottom, so texel (x, y) is at index y * w + x in the result.
        for (int y = 0; y < static_cast<int>(h); ++y)
            for (int x = 0; x < static_cast<int>(w); ++x) {
                const Pixel p = at(x, y);
                // The alpha is widened before its shift because a promoted int would carry it into
                // the sign bit.
                out.push_back(static_cast<std::uint32_t>(p.r | p.g << 8 | p.b << 16) | static_cast<std::uint32_t>(p.a) << 24);
            }
        return out;
    }

    std::vector<std::string> names(const Hud& hud) {
        std::vector<std::string> out;
        for (const auto& [name, image] : hud.images()) out.push_back(name);
        return out;
    }

    std::vector<std::string> hud_lines(LogCapture& log) {
        std::vector<std::string> out;
        for (const auto& line : log.starting("HUD:")) out.push_back(line.text);
        return out;
    }
};

TEST_F(HudLoad, TheFirstFolderWithAPackIsTheOnlyOneRead) {
    const std::string uk = str(pack_of({{"uk_only", tagged_set(2, 2, 1)}}));
    const std::string us = str(pack_of({{"us_only", tagged_set(2, 2, 2)}}));
    // Four letters and twelve bytes make a complete 16-byte header, so this counts as a pack and
    // fails later, unlike the bare four letters in the second case, which are not taken for a pack
    // at all.
    const std::string damaged = std::string("IMGS") + std::string(12, '\0'); // no entries
    // The search starts in the folder asked for, "DE", and goes on to US and then UK until it
    // finds a pack. Finding one ends the search even if that pack is damaged: the third case
    // stores nothing although a good US pack is there. Finding none is not an error and leaves
    // just the summary line.
    const struct {
        const char* name;
        std::vector<VolumeFile> files;
        std::vector<std::string> images;
        std::vector<std::string> lines;
    } cases[] = {
        {"only UK", {{"race/UK/display.imgs", uk}}, {"uk_only"}, {"HUD: 1 display images, fonts missing"}},
        {"not a pack in the folder, then US",
         {{"race/DE/display.imgs", "IMGS"}, {"race/US/display.imgs", us}, {"race/UK/display.imgs", uk}},
         {"us_only"},
         {"HUD: 1 display images, fonts missing"}},
        {"damaged in the folder",
         {{"race/DE/display.imgs", damaged}, {"race/US/display.imgs", us}},
         {},
         {"HUD: IMGS header out of range", "HUD: 0 display images, fonts missing"}},
        {"none", {{"race/JP/other", us}}, {}, {"HUD: 0 display images, fonts missing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Disc disc(c.files);
        LogCapture log;
        Hud hud;
        hud.load(disc.vfs, renderer, "DE", nullptr);
        EXPECT_EQ(names(hud), c.images);
        EXPECT_EQ(hud_lines(log), c.lines);
        const auto lines = log.starting("HUD:");
        ASSERT_FALSE(lines.empty());
        // A failure logs its warning ahead of the summary. With a single line, front and back are
        // the same informational summary.
        EXPECT_EQ(lines.front().priority, lines.size() == 2 ? SDL_LOG_PRIORITY_WARN : SDL_LOG_PRIORITY_INFO);
        EXPECT_EQ(lines.back().priority, SDL_LOG_PRIORITY_INFO);
    }
}

TEST_F(HudLoad, FolderImagesDecodeIntoTexturesOfTheirSize) {
    Tex1Builder empty; // a set without pictures: nothing to make a texture of
    // Four entries yield two images: "blank" has no picture to store, and the second "count1"
    // takes the place of the first, so the summary counts it once.
    const Bytes pack = pack_of({{"count1", tagged_set(4, 3, 1)},
                                {"finish", tagged_set(3, 4, 2, 0x40)},
                                {"blank", empty.build()},
                                {"count1", tagged_set(2, 2, 3)}});
    Disc disc({{"race/US/display.imgs", str(pack)}, {"font/system.fnt", font_file()}});
    LogCapture log;
    Hud hud;
    hud.load(disc.vfs, renderer, "US", nullptr);
    EXPECT_TRUE(hud.fonts_loaded());
    EXPECT_EQ(hud_lines(log), std::vector<std::string>{"HUD: 2 display images, fonts loaded"});
    EXPECT_EQ(hud.image("blank"), nullptr);
    // Names are matched with their case.
    EXPECT_EQ(hud.image("Finish"), nullptr);

    const Hud::Image* finish = hud.image("finish");
    ASSERT_NE(finish, nullptr);
    // Sizes are powers of two of the exponents given: 2^3 = 8 wide and 2^4 = 16 high.
    EXPECT_EQ(finish->w, 8.0f);
    EXPECT_EQ(finish->h, 16.0f);
    std::vector<std::uint32_t> want;
    // Alpha 0x40 decodes to 128, so this also shows that partial transparency survives the load,
    // with the rows in order.
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) want.push_back(tagged_pixel(x, y, 2, 0x40));
    EXPECT_EQ(texels(finish->texture), want);
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_ScaleMode scale = SDL_SCALEMODE_NEAREST;
    ASSERT_TRUE(SDL_GetTextureBlendMode(finish->texture, &blend));
    ASSERT_TRUE(SDL_GetTextureScaleMode(finish->texture, &scale));
    EXPECT_EQ(blend, SDL_BLENDMODE_BLEND);
    EXPECT_EQ(scale, SDL_SCALEMODE_LINEAR);

    // The later entry of a name replaces the earlier.
    const Hud::Image* count = hud.image("count1");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->w, 4.0f);
    // The texture is 4 wide, so index 5 is place (1, 1); its tag 3 belongs to the later entry.
    EXPECT_EQ(texels(count->texture).at(5), tagged_pixel(1, 1, 3));
}

TEST_F(HudLoad, APackDamagedAtItsThirdEntryKeepsTheTwoBefore) {
    Tex1Builder::Layout layout;
    Tex1Builder third;
    Tex0Fields f;
    f.tw = f.th = 2;
    // The 64 bytes are 4 x 4 texels of 4 bytes, so the set is sound until its buffer field is
    // overwritten below.
    third.texture(f).buffer(0, 1, 0, 4, 4, Bytes(64, 0x80));
    Bytes damaged = third.build(&layout);
    poke_u32(damaged, layout.buffers_at, 0x00FFFFFF); // its pixels past the set
    const Bytes pack = pack_of({{"count1", tagged_set(2, 2, 1)},
                                {"count2", tagged_set(2, 2, 2)},
                                {"count3", damaged},
                                {"start", tagged_set(2, 2, 4)}});
    Disc disc({{"race/US/display.imgs", str(pack)}});
    LogCapture log;
    Hud hud;
    hud.load(disc.vfs, renderer, "US", nullptr);
    // Loading stops at the damaged entry: the two before it stay, and the sound "start" after it
    // is not stored.
    EXPECT_EQ(names(hud), (std::vector<std::string>{"count1", "count2"}));
    const auto lines = log.starting("HUD:");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_WARN);
    EXPECT_EQ(lines[0].text, "HUD: Tex1 buffer out of range");
    EXPECT_EQ(lines[1].text, "HUD: 2 display images, fonts missing");
}

TEST_F(HudLoad, PacksCutShortOrWithSetsPastTheEndStoreNothing) {
    const Bytes pack = pack_of({{"count1", tagged_set(2, 2, 1)}, {"count2", tagged_set(3, 2, 2)}});
    int warned = 0;
    // Each proper prefix of the pack is tried, from no bytes up to one byte short of the whole.
    for (std::size_t length = 0; length < pack.size(); ++length) {
        Disc disc({{"race/US/display.imgs", std::string(pack.begin(), pack.begin() + static_cast<std::ptrdiff_t>(length))}});
        LogCapture log;
        Hud hud;
        hud.load(disc.vfs, renderer, "US", nullptr);
        // This holds even for prefixes that contain the whole first set. The set bounds are
        // therefore checked before anything is stored, whereas damage inside a set, as in the
        // previous test, shows up only when that set's turn comes.
        ASSERT_TRUE(hud.images().empty()) << length;
        const auto lines = log.starting("HUD:");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().text, "HUD: 0 display images, fonts missing");
        // Shorter than an IMGS header: not a pack, so nothing to warn about.
        EXPECT_EQ(lines.size(), length < 16 ? 1u : 2u) << length;
        warned += lines.size() == 2 ? 1 : 0;
    }
    // Lengths 16 to size - 1 each give one warning, which is size - 16 of them; a pack of 100
    // bytes would give 84.
    EXPECT_EQ(warned, static_cast<int>(pack.size()) - 16);

    Bytes oversized = pack;
    // The second set is the last thing in the pack, so its start is the total size less its own
    // size. The word 12 bytes into it is its size field, which is then made to reach far past the
    // end of the file.
    const std::size_t second_set = oversized.size() - tagged_set(3, 2, 2).size();
    poke_u32(oversized, second_set + 12, 0x7FFFFFFF);
    Disc disc({{"race/US/display.imgs", str(oversized)}});
    LogCapture log;
    Hud hud;
    hud.load(disc.vfs, renderer, "US", nullptr);
    EXPECT_TRUE(hud.images().empty());
    EXPECT_TRUE(log.has("HUD: IMGS: bad Tex1 size"));
}

// Console alphas of a tyre gauge row: tyres 1 to 4 (decoded 10, 20, 30, 40), the outline
// (90 and above) and others.
constexpr std::uint32_t kGaugeAlphas[8] = {5, 10, 15, 20, 45, 0x80, 0, 25};

Bytes gauge_set(bool tyre3) {
    return outline_set(3, 1, [=](std::uint32_t x, std::uint32_t) {
        // A tyre is recognised by its exact alpha: replacing 15 by 16 decodes to 32 instead of 30,
        // which belongs to no tyre. In the table, 45 decodes to exactly 90, the lowest outline
        // value, while 0 and 25 (decoded 50) belong to no part.
        const std::uint32_t a = !tyre3 && kGaugeAlphas[x] == 15 ? 16 : kGaugeAlphas[x];
        return 0x00336699u | a << 24;
    });
}

TEST_F(HudLoad, TheTyreGaugeIsCutIntoFourMasksAndAnOutline) {
    Disc disc({{"race/US/display.imgs", str(pack_of({{"tire_gage", gauge_set(true)}}))}});
    Hud hud;
    hud.load(disc.vfs, renderer, "US", nullptr);
    const std::uint32_t white = 0xFFFFFFFFu;
    for (int m = 0; m < 4; ++m) {
        const Hud::Image& mask = hud.tyre_masks()[static_cast<std::size_t>(m)];
        ASSERT_NE(mask.texture, nullptr) << m;
        EXPECT_EQ(mask.w, 8.0f);
        EXPECT_EQ(mask.h, 2.0f);
        // The picture is 8 x 2 with two equal rows, so tyre m marks column m in both, at indices m
        // and m + 8. The rest of a mask is transparent black.
        std::vector<std::uint32_t> want(16, 0);
        want[static_cast<std::size_t>(m)] = want[static_cast<std::size_t>(m) + 8] = white;
        EXPECT_EQ(texels(mask.texture), want) << m;
    }
    std::vector<std::uint32_t> outline(16, 0);
    // Columns 4 and 5, with decoded alphas 90 and 255, are both outline, and both become full
    // white whatever their own alpha was.
    outline[4] = outline[5] = outline[12] = outline[13] = white;
    ASSERT_NE(hud.tyre_outline().texture, nullptr);
    EXPECT_EQ(texels(hud.tyre_outline().texture), outline);
    // The gauge is a display image too.
    const Hud::Image* gauge = hud.image("tire_gage");
    ASSERT_NE(gauge, nullptr);
    // Alpha 10 decodes to 20, or 0x14, above the unchanged colour, so cutting the masks leaves the
    // display image as it was.
    EXPECT_EQ(texels(gauge->texture)[1], 0x14336699u);

    // Without an alpha of 30 the third mask is there but empty; a second load replaces the masks.
    Disc other({{"race/US/display.imgs", str(pack_of({{"tire_gage", gauge_set(false)}}))}});
    // The same Hud is loaded again, so a third mask left over from the first pack would still have
    // its white texels here.
    hud.load(other.vfs, renderer, "US", nullptr);
    ASSERT_NE(hud.tyre_masks()[2].texture, nullptr);
    EXPECT_EQ(texels(hud.tyre_masks()[2].texture), std::vector<std::uint32_t>(16, 0));
    EXPECT_EQ(texels(hud.tyre_masks()[1].texture)[1], white);
}

// Adds replacement pictures to the loading fixture. The temporary folder is a member, so the PNG
// files whose paths a pack holds exist for the whole test.
class HudPack : public HudLoad {
protected:
    // A pack holding a 32 x 4 picture for the first texture of each set given.
    std::shared_ptr<torv::texture_pack::Pack> pack_for(const std::vector<Bytes>& sets) {
        auto pack = std::make_shared<torv::texture_pack::Pack>();
        for (std::size_t k = 0; k < sets.size(); ++k) {
            // 32 x 4 differs from the size of each original used here, so a test can tell from the
            // texel count alone which picture it got.
            const auto png = torv::encode_png(32, 4, replacement(static_cast<std::uint8_t>(k)));
            const std::string file = "p" + std::to_string(k) + ".png";
            write_file(dir_ / file, std::string(png.begin(), png.end()));
            pack->add_file(torv::texture_pack::keys_of_set(sets[k], 0).at(0), (dir_ / file).string(), "test");
        }
        return pack;
    }
    // The 128 texels of a 32 x 4 picture carry their index in green and the number of their set in
    // red, so neither a wrong file nor a wrong order can pass unnoticed.
    static std::vector<std::uint32_t> replacement(std::uint8_t k) {
        std::vector<std::uint32_t> texels;
        for (std::uint32_t i = 0; i < 128; ++i) texels.push_back(0xFF000000u | i << 8 | k);
        return texels;
    }
    TempDir dir_;
};

TEST_F(HudPack, AReplacementChangesTheTextureButNeverTheSize) {
    const Bytes speed = tagged_set(4, 3, 1);
    const Bytes gauge = gauge_set(true);
    const auto pack = pack_for({speed, gauge});
    Disc disc({{"race/US/display.imgs", str(pack_of({{"speed_240km", speed}, {"tire_gage", gauge}}))}});
    Hud hud;
    hud.load(disc.vfs, renderer, "US", pack.get());
    const Hud::Image* image = hud.image("speed_240km");
    ASSERT_NE(image, nullptr);
    // The size stays that of the disc's picture, 16 x 8, while the texture behind it is the 32 x 4
    // replacement.
    EXPECT_EQ(image->w, 16.0f);
    EXPECT_EQ(image->h, 8.0f);
    EXPECT_EQ(texels(image->texture), replacement(0));
    // The tyre gauge is never replaced: its image and masks keep the disc's pixels.
    const Hud::Image* tyres = hud.image("tire_gage");
    ASSERT_NE(tyres, nullptr);
    // The pack does hold a replacement for the gauge, which would give 128 texels; 16 are the 8 x
    // 2 of the disc. The masks depend on exact alpha values, which a replacement would not keep.
    EXPECT_EQ(texels(tyres->texture).size(), 16u);
    EXPECT_EQ(texels(hud.tyre_masks()[0].texture)[0], 0xFFFFFFFFu);
}

// An 8 x 4 map picture whose texel tells its place.
Bytes map_set() { return tagged_set(3, 2, 9); }

TEST_F(HudPack, TheCourseMapKeepsItsHeaderAndDecodedSize) {
    const Bytes set = map_set();
    Hud hud;
    LogCapture log;
    // The texture set is placed at byte 64, not straight after the 48-byte header, so the offset
    // has to be read from the header. The rotation is stored in degrees and kept in radians: 90
    // becomes pi / 2.
    hud.set_course_map(renderer, vxcm_section({10, -20, 0.5f, 90, set, 64}), nullptr);
    ASSERT_NE(hud.course_map(), nullptr);
    EXPECT_EQ(hud.course_map_size().w, 8.0f);
    EXPECT_EQ(hud.course_map_size().h, 4.0f);
    EXPECT_EQ(hud.map_origin().x, 10.0f);
    EXPECT_EQ(hud.map_origin().y, -20.0f);
    EXPECT_EQ(hud.map_scale(), 0.5f);
    EXPECT_FLOAT_EQ(hud.map_rotation(), std::numbers::pi_v<float> / 2);
    const std::vector<std::uint32_t> got = texels(hud.course_map());
    ASSERT_EQ(got.size(), 32u);
    // Index 2 * 8 + 5 is column 5 of row 2 in a picture 8 wide.
    EXPECT_EQ(got[2 * 8 + 5], tagged_pixel(5, 2, 9));

    const auto pack = pack_for({set});
    // The new map takes the place of the one already held, and its layout size stays 8 x 4
    // although the replacement texture is 32 x 4.
    hud.set_course_map(renderer, vxcm_section({1, 2, 3, 0, set, 48}), pack.get());
    EXPECT_EQ(texels(hud.course_map()), replacement(0));
    EXPECT_EQ(hud.course_map_size().w, 8.0f);
    EXPECT_EQ(hud.course_map_size().h, 4.0f);
    EXPECT_TRUE(hud_lines(log).empty());

    // Without a renderer no texture can be made: no map, but the decoded size and the header
    // are stored.
    hud.set_course_map(nullptr, vxcm_section({7, 2, 3, 0, set, 48}), nullptr);
    EXPECT_EQ(hud.course_map(), nullptr);
    EXPECT_EQ(hud.course_map_size().w, 8.0f);
    EXPECT_EQ(hud.course_map_size().h, 4.0f);
    EXPECT_EQ(hud.map_origin().x, 7.0f);
    EXPECT_TRUE(hud_lines(log).empty());
}

TEST_F(HudPack, ABadCourseMapLeavesNoMap) {
    Bytes other_magic = vxcm_section({5, 6, 2, 0, map_set(), 48});
    other_magic[0] = 'W';
    Tex1Builder::Layout layout;
    Tex1Builder broken;
    Tex0Fields f;
    f.tw = f.th = 2;
    broken.texture(f).buffer(0, 1, 0, 4, 4, Bytes(64, 0x80));
    Bytes broken_set = broken.build(&layout);
    poke_u32(broken_set, layout.buffers_at, 0x00FFFFFF);
    // With an empty set the section is just its 48-byte header, and the offset 48 points exactly
    // at the end of the file.
    const Bytes at_end = vxcm_section({5, 6, 2, 0, {}, 48});
    ASSERT_EQ(at_end.size(), 48u);
    // One byte less than the header, so not even the origin and scale may be read from it.
    const Bytes short_file(at_end.begin(), at_end.end() - 1);
    Bytes past_end = at_end;
    // Byte 40 holds the offset of the set. This value is so close to 2^32 that adding 16 in 32
    // bits wraps to 0, so a bounds check that adds first would let it through.
    poke_u32(past_end, 40, 0xFFFFFFF0u);
    Tex1Builder no_textures;

    // There are three outcomes. A header that is short or has another magic is ignored in silence.
    // A good header whose offset leaves no room for a set is stored, also in silence. A good
    // header with an unusable set is stored and logs one warning. In all of them the map itself is
    // gone.
    const struct {
        const char* name;
        Bytes bytes;
        bool header; // its header is stored
        std::string warning;
    } cases[] = {
        {"short", short_file, false, ""},
        {"other magic", other_magic, false, ""},
        {"offset at the end", at_end, true, ""},
        {"offset past the end", past_end, true, ""},
        {"damaged set", vxcm_section({5, 6, 2, 0, broken_set, 48}), true, "HUD: course map: Tex1 buffer out of range"},
        {"set without pictures", vxcm_section({5, 6, 2, 0, no_textures.build(), 48}), true,
         "HUD: course map: Tex1 set without pictures"},
        {"not a set", vxcm_section({5, 6, 2, 0, Bytes(40, 7), 48}), true, "HUD: course map: not a Tex1 texture set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hud hud;
        // A good map goes in first, so each case shows that the old picture is dropped and not
        // merely that none was added.
        hud.set_course_map(renderer, vxcm_section({1, 2, 3, 0, map_set(), 48}), nullptr);
        ASSERT_NE(hud.course_map(), nullptr);
        // The capture starts after the good map is set, so the lines counted below come from the
        // bad one alone.
        LogCapture log;
        hud.set_course_map(renderer, c.bytes, nullptr);
        EXPECT_EQ(hud.course_map(), nullptr);
        EXPECT_EQ(hud.course_map_size().w, 0.0f);
        EXPECT_EQ(hud.course_map_size().h, 0.0f);
        // 5 and 2 come from the case's own header; 1 and 3 are left from the good map, whose
        // origin and scale survive a header that cannot be used.
        EXPECT_EQ(hud.map_origin().x, c.header ? 5.0f : 1.0f);
        EXPECT_EQ(hud.map_scale(), c.header ? 2.0f : 3.0f);
        const auto lines = log.starting("HUD:");
        if (c.warning.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, c.warning);
            EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_WARN);
        }
    }
}

// A PNG written by python3, turned into raw RGBA by ImageMagick, goes through a console
// picture into the HUD and comes back byte for byte.
TEST_F(HudLoad, APictureReadBackEqualsImageMagicksRawPixels) {
    ASSERT_TRUE(require_program("python3"));
    ASSERT_TRUE(require_program("convert"));
    TempDir dir;
    const std::string png = (dir / "x.png").string(), raw = (dir / "x.raw").string();
    ASSERT_EQ(run_command("python3 " KELV_HUD_TEST_DIR "/hud_png_write.py '" + png + "' 64 32 337"), 0);
    ASSERT_EQ(run_command("convert '" + png + "' rgba:'" + raw + "'"), 0);
    const Bytes pixels = read_bytes(raw);
    ASSERT_EQ(pixels.size(), 64u * 32 * 4);
    std::set<std::uint32_t> colours;
    const Bytes set = outline_set(6, 5, [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t at = (y * 64 + x) * 4;
        const std::uint32_t a = pixels[at + 3];
        // Alpha is halved for the console and doubled on decoding, so an odd value would be lost:
        // 100 goes to 50 and back to 100, but 101 would also come back as 100. The exception is
        // 255, which is stored as 0x80 and decodes to 255.
        EXPECT_TRUE(a == 255 || a % 2 == 0) << a;
        const std::uint32_t rgb = pixels[at] | pixels[at + 1] << 8 | pixels[at + 2] << 16;
        colours.insert(rgb);
        return rgb | (a == 255 ? 0x80u : a / 2) << 24;
    });
    EXPECT_GT(colours.size(), 1000u); // the picture is not one colour

    Disc disc({{"race/US/display.imgs", str(pack_of({{"vx_logo_mini", set}}))}});
    Hud hud;
    hud.load(disc.vfs, renderer, "US", nullptr);
    const Hud::Image* image = hud.image("vx_logo_mini");
    ASSERT_NE(image, nullptr);
    const std::vector<std::uint32_t> back = texels(image->texture);
    Bytes bytes;
    // Red is the lowest byte of each word, so writing the words low byte first gives the R, G, B,
    // A order of the raw file.
    for (std::uint32_t word : back) torv::put_u32(bytes, word);
    EXPECT_EQ(bytes, pixels);
}

} // namespace
} // namespace kelv::test
