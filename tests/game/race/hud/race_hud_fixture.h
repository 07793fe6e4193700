#pragma once

// A synthetic disc for the race HUD: FT01 fonts, gpb packs of flat-colour Tex1 pictures, RT03
// race texts, and a program image with the places of the single-race and split layouts.
// Pure code without GoogleTest (the benchmarks use it too).

#include "engine/base/program_image.h"
#include "engine/base/volume.h"
#include "engine/vfs/vfs.h"
#include "tests/support/game_volume.h"
#include "tests/support/memory_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

std::string text_of(const std::vector<std::uint8_t>& bytes);
// A 4 x 4 Tex1 picture of one colour (console alpha, 0x80 opaque).
std::string flat_picture(std::uint32_t colour);
// A font of the glyphs 'A' and 'B', 8 x 16 with 8 advance, white on a 16 x 16 picture; the
// glyphs' tops lie on the line's top.
std::vector<std::uint8_t> hud_font_file(const std::string& name);
// A program image whose single-race and split layouts have their places.
std::shared_ptr<const torv::CoreImage> program_with_places();

// A place row: the place id (the element number is id + 1), x, y, size, flags, vertical
// alignment.
struct PlaceRow {
    std::uint32_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::uint32_t flags = 0;
    std::uint32_t v_align = 0;
};
// A dial face row (up_to stored as a float): the last row is marked by itself; rev rows also
// carry the scale's start.
struct FaceRow {
    std::uint32_t up_to = 0;
    float scale_max = 0;
    float scale_min = 0;
    std::string name;
};
// Place tables at the US addresses, each padded to four rows, and the km/h speed faces and rev
// faces (their last row marked); an empty table is left out.
struct PlaceTables {
    std::vector<PlaceRow> common, single, total, mode1, stacked, side_by_side;
    std::vector<FaceRow> speed_kmh, rev;
};
std::shared_ptr<const torv::CoreImage> program_with(const PlaceTables& tables);

// Fonts of every code from 0x20 to 0x7E, white 16 high, glyph k (code % 16) 2k + 2 wide with an
// advance 2 more (a space: 0 wide, 4 advance), so a probe of a text's width tells its characters.
std::vector<std::uint8_t> hud_wide_fonts(const std::vector<std::string>& names);

struct HudDisc {
    std::unique_ptr<MemoryReader> reader;
    std::unique_ptr<torv::Volume> volume;
    std::unique_ptr<torv::Vfs> vfs;
};
HudDisc hud_disc(const std::vector<GameFile>& files);

// Fonts "hm_16" (system) and "Gaiji" (race), a US pack (pure red "red", pure green "green",
// a cut "broken") and US texts (keys "Tool Tip1" in "Aaa" and "RaceDisplay", "Only" in "Aaa").
std::vector<GameFile> usual_hud_files();

// The frame tests' disc: pictures of flat colours of their own (frame_pictures), fonts
// "hm_16" (system), the wide fonts "FC_26", "FC_48", "hn_20R", "hb_24", "hn_14" (menu) and
// "VX4meter", "Gaiji" (race), and the text "SimplePauseMessage"; a layout of places apart from
// one another (usual_places) with dial faces; a 64 x 64 dark grey course map. With
// `tire_gauge` also the tyre gauge's picture "tire_wear" in kTireGaugeColour.
constexpr std::uint32_t rgb(int r, int g, int b) {
    return 0x80000000u | std::uint32_t(b) << 16 | std::uint32_t(g) << 8 | std::uint32_t(r);
}
constexpr std::uint32_t kTireGaugeColour = rgb(40, 40, 40);
struct NamedPicture {
    const char* name;
    std::uint32_t colour;
};
const std::vector<NamedPicture>& frame_pictures();
PlaceTables usual_places();
std::vector<GameFile> frame_hud_files(bool tire_gauge = false);
std::vector<std::uint8_t> frame_course_map();

} // namespace kelv::test
