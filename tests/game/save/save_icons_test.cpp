/*
 * Checks icon.sys title records and the 64 by 64 picture taken from an icon file's 128 by 128
 * texture. The title cases build a record from a patterned template and read its title back, so
 * writer and reader are tested against each other as well as against fixed offsets. The picture
 * cases feed in raw and run-length coded textures, then damage a good file in one field at a time.
 * A malformed file must give an empty result, not a partial picture.
 */
#include "game/save/save_icons.h"

#include "engine/base/bytes.h"
#include "game/save/save_folder.h"
#include "tests/support/card_images.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using kelv::test::flat_texture;
using kelv::test::icon_file;

// The pattern makes neighbouring bytes differ, so template bytes that were shifted or overwritten
// show up in a comparison. The first four bytes hold the "PS2D" mark.
Bytes icon_template() {
    Bytes t(964);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(i * 7 + 1);
    t[0] = 'P';
    t[1] = 'S';
    t[2] = '2';
    t[3] = 'D';
    return t;
}

// The icon.sys of a new full-edition game save: "PISTARO 4" over the save's name.
Bytes game_icon_sys(const std::string& name) {
    return *kelv::save::icon_sys_from_template(icon_template(), kelv::save::full_width("PISTARO 4"),
                                               kelv::save::full_width(name), 0);
}

void append16(Bytes& b, std::uint16_t v) { torv::put_u16(b, v); }

TEST(IconTitle, GameSaveTitleReadsBack) {
    Bytes sys = *kelv::save::icon_sys_from_template(icon_template(), kelv::save::full_width("Game Data"), {}, 0);
    EXPECT_EQ(kelv::save::read_icon_title(sys), "Game Data");
    sys = *kelv::save::icon_sys_from_template(icon_template(), kelv::save::full_width("Best [1] lap: it's 9-0."), {}, 0);
    // full_width has already turned the brackets into spaces, so the reader cannot bring them
    // back.
    EXPECT_EQ(kelv::save::read_icon_title(sys), "Best  1  lap: it's 9-0.");
    // Two lines read as one title.
    EXPECT_EQ(kelv::save::read_icon_title(game_icon_sys("Save 1")), "PISTARO 4Save 1");
}

TEST(IconTitle, StopsAtTheFirstOtherCodeAndFallsBack) {
    Bytes sys = game_icon_sys("Zz");
    // The title starts at offset 192 with two bytes a character, so 4 bytes further is the lead
    // byte of the third one, the "S".
    sys[192 + 4] = 0x83; // a katakana code ends the title after two characters
    EXPECT_EQ(kelv::save::read_icon_title(sys), "PI");
    std::fill(sys.begin() + 192, sys.begin() + 260, 0);
    EXPECT_EQ(kelv::save::read_icon_title(sys), "Game Data") << "empty title";
    const Bytes abc = game_icon_sys("Abc");
    EXPECT_EQ(kelv::save::read_icon_title(abc), "PISTARO 4Abc");
    // The title field covers offsets 192 to 259. Losing its last byte is enough for the fallback,
    // although the letters themselves are still present.
    EXPECT_EQ(kelv::save::read_icon_title(Bytes(abc.begin(), abc.begin() + 259)), "Game Data");
    EXPECT_EQ(kelv::save::read_icon_title({}), "Game Data");
    // A full field of 34 letters is read whole, to offset 259.
    Bytes full(260, 0);
    // The 34 codes fill the 68 bytes with no zero after them, so the reader has to stop by offset.
    for (std::size_t at = 192; at < 260; at += 2) {
        full[at] = 0x82;
        full[at + 1] = 0x60;
    }
    EXPECT_EQ(kelv::save::read_icon_title(full), std::string(34, 'A'));
}

TEST(IconSys, GameSaveKeepsTheTemplateOutsideItsFields) {
    const Bytes templ = icon_template();
    const Bytes sys = game_icon_sys("My save");
    ASSERT_EQ(sys.size(), 964u);
    // Only bytes 6 and 7 and offsets 192 to 451 may differ from the template.
    for (std::size_t i = 0; i < 964; ++i)
        if (i < 6 || (i >= 8 && i < 192) || i >= 452) { EXPECT_EQ(sys[i], templ[i]) << i; }
    // "PISTARO 4" has nine characters of two bytes each.
    EXPECT_EQ(sys[6], 18) << "the first line's length";
    EXPECT_EQ(sys[7], 0);
    // The explicit length of 10 brings the terminating zero into the comparison.
    EXPECT_EQ(std::string(sys.begin() + 260, sys.begin() + 270), std::string("icon0.ico\0", 10));
}

TEST(IconSys, LongNameLeavesExactly33FullWidthCharacters) {
    const Bytes sys = game_icon_sys(std::string(40, 'w'));
    Bytes title = kelv::save::full_width("PISTARO 4");
    // 33 characters less the 9 of the first line leave room for 24 of the 40 letters. Their 66
    // bytes leave two zero bytes at the end of the 68-byte field.
    for (int i = 0; i < 24; ++i) title.insert(title.end(), {0x82, 0x97});
    ASSERT_EQ(title.size(), 66u);
    EXPECT_TRUE(std::equal(title.begin(), title.end(), sys.begin() + 192));
    EXPECT_EQ(sys[258], 0);
    EXPECT_EQ(sys[259], 0);
    EXPECT_EQ(kelv::save::read_icon_title(sys), "PISTARO 4" + std::string(24, 'w'));
}

TEST(IconPicture, FlatWhiteTextureGivesOpaqueWhite) {
    // 0x7FFF has its top bit clear, yet the pixel must come out with alpha 0xFF.
    const auto picture = kelv::save::icon_picture(icon_file(1, 3, {2, 0}, false, flat_texture(0x7FFF)));
    ASSERT_TRUE(picture);
    EXPECT_EQ(*picture, std::vector<std::uint32_t>(4096, 0xFFFFFFFFu));
}

TEST(IconPicture, TakesTheTopLeftQuarterWithWidenedChannels) {
    Bytes texture;
    // The channels are derived from the coordinates, so swapped axes or a wrong row width change
    // the colours.
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 128; ++x) append16(texture, static_cast<std::uint16_t>((x & 31) | (y & 31) << 5 | ((x + y) & 31) << 10 | 0x8000));
    const auto picture = kelv::save::icon_picture(icon_file(2, 1, {}, false, texture));
    ASSERT_TRUE(picture);
    // The top three bits are copied into the low end, so 31 becomes 248 + 7 = 255 and 0 stays 0.
    auto widen = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
    // At (63, 63) the channels are 31, 31 and 126 & 31 = 30, which widen to 255, 255 and 247,
    // giving 0xFFF7FFFF.
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{63u, 0u}, std::pair{5u, 17u}, std::pair{63u, 63u}, std::pair{31u, 40u}}) {
        const std::uint32_t expected = widen(x & 31) | widen(y & 31) << 8 | widen((x + y) & 31) << 16 | 0xFF000000u;
        EXPECT_EQ((*picture)[y * 64 + x], expected) << x << "," << y;
    }
}

TEST(IconPicture, CompressedTexturesRunToTheirPixelCount) {
    // A run of 16,000 and one of 1,000 (overshooting 16,384): the overshoot is dropped.
    Bytes code;
    // The code 0xFFFE announces 0x10000 - 0xFFFE = 2 literal pixels. A small code such as 16000
    // instead repeats the one pixel after it.
    append16(code, 0x10000 - 2);
    append16(code, 0x001F);
    append16(code, 0x03E0);
    append16(code, 16000);
    append16(code, 0x7C00);
    append16(code, 1000);
    append16(code, 0x7FFF);
    const auto picture = kelv::save::icon_picture(icon_file(1, 2, {1}, true, code));
    ASSERT_TRUE(picture);
    // The lowest five bits of a texture pixel are red and land in the lowest byte of the result.
    EXPECT_EQ((*picture)[0], 0xFF0000FFu);
    EXPECT_EQ((*picture)[1], 0xFF00FF00u);
    EXPECT_EQ((*picture)[2], 0xFFFF0000u);
    // One pixel short of the texture gives none.
    Bytes short_code = code;
    short_code.resize(short_code.size() - 4);
    // The last run is replaced by one of 381, so the total is 2 + 16,000 + 381 = 16,383 pixels.
    append16(short_code, 16384 - 16002 - 1);
    append16(short_code, 0);
    EXPECT_FALSE(kelv::save::icon_picture(icon_file(1, 2, {1}, true, short_code)));
    // A code past the file's data, or a literal run past it, gives none.
    Bytes cut = code;
    cut.resize(cut.size() - 2);
    EXPECT_FALSE(kelv::save::icon_picture(icon_file(1, 2, {1}, true, cut)));
    Bytes literal;
    // This code promises 100 literal pixels, but only one follows.
    append16(literal, 0x10000 - 100);
    append16(literal, 1);
    EXPECT_FALSE(kelv::save::icon_picture(icon_file(1, 2, {1}, true, literal)));
    // A byte count past the file is read until the pixels are all there.
    Bytes counted = icon_file(1, 2, {1}, true, code);
    const std::size_t count_at = counted.size() - code.size() - 4;
    // With the low byte first, this raises the count above two billion while the code itself stays
    // complete.
    counted[count_at + 3] = 0x7F;
    EXPECT_TRUE(kelv::save::icon_picture(counted));
}

TEST(IconPicture, MalformedHeadersGiveNothing) {
    const Bytes good = icon_file(1, 3, {2, 0}, false, flat_texture(0x1234));
    // The unchanged file must work, or the refusals below would prove nothing about the damage
    // done to it.
    ASSERT_TRUE(kelv::save::icon_picture(good));
    struct Case {
        const char* note;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"shape count 0", icon_file(0, 3, {}, false, flat_texture(1))});
    cases.push_back({"shape count 65", icon_file(65, 3, {}, false, flat_texture(1))});
    Bytes id = good;
    id[0] = 1;
    id[2] = 0;
    cases.push_back({"id 0x00000001", id});
    cases.push_back({"raw texture one byte short", Bytes(good.begin(), good.end() - 1)});
    cases.push_back({"header only", Bytes(good.begin(), good.begin() + 20)});
    cases.push_back({"19 bytes", Bytes(good.begin(), good.begin() + 19)});
    Bytes vertices = good;
    // 65,537 would read as 1 if cut to sixteen bits, so the whole count has to be looked at.
    vertices[16] = 0x01;
    vertices[17] = 0x00;
    vertices[18] = 0x01;
    cases.push_back({"65,537 vertices", vertices});
    Bytes frames = good;
    // The 20-byte header and three vertices of 24 bytes put the animation part at offset 92, with
    // its frame count at 108 to 111.
    frames[20 + 3 * 24 + 16] = 0xFF;
    frames[20 + 3 * 24 + 19] = 0x7F;
    cases.push_back({"frames past the end", frames});
    Bytes keys = good;
    // The first frame starts at offset 112 and its key count at 116, so this sets the count's top
    // byte and asks for over a billion keys.
    keys[20 + 3 * 24 + 20 + 4 + 3] = 0x40;
    cases.push_back({"keys past the end", keys});
    Bytes compressed_count = icon_file(1, 1, {}, true, {});
    // No code follows the count here, so dropping two bytes leaves half of its four.
    compressed_count.resize(compressed_count.size() - 2);
    cases.push_back({"compressed count cut", compressed_count});
    for (const Case& c : cases) EXPECT_FALSE(kelv::save::icon_picture(c.bytes)) << c.note;
}

TEST(IconPicture, IconWrittenByPython) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const auto out = kelv::test::command_output("python3 " + std::string(KELV_SAVES_TEST_DIR) + "/card_reference.py ico " +
                                                (dir / "icon0.ico").string());
    ASSERT_EQ(out.status, 0);
    const auto picture = kelv::save::icon_picture(kelv::test::read_bytes(dir / "icon0.ico"));
    ASSERT_TRUE(picture);
    std::istringstream lines(out.out);
    int checked = 0;
    // The script's output is read in groups of three: a word that is skipped, a pixel index and
    // the expected colour.
    for (std::string word; lines >> word;) {
        std::size_t index = 0;
        std::uint32_t rgba = 0;
        lines >> index >> rgba;
        EXPECT_EQ((*picture)[index], rgba) << index;
        ++checked;
    }
    // Without this count, empty output from the script would pass unnoticed.
    EXPECT_EQ(checked, 4);
}

} // namespace
