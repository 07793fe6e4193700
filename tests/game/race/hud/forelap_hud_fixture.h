#pragma once

// A synthetic shorter-edition disc for the Forelap HUD: the two VXDT HUD tables, an IMGS set
// of flat-colour pictures (and optionally the hybrid monitor), wide FT01 fonts of the HUD's
// font names, race words, and dial faces given through the test seam. Pure code without
// GoogleTest (the benchmarks use it too).

#include "game/race/hud/forelap_faces.h"
#include "tests/game/race/hud/race_hud_fixture.h"
#include "tests/support/vxdt_builder.h"
#include "tests/support/game_volume.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

// One HUD row of the disc's tables (the id is made from its position).
struct ForelapRow {
    std::uint8_t mode = 0;
    HudDetail detail;
};

// A flat picture of 2^tw x 2^th pixels.
struct SizedPicture {
    std::string name;
    std::uint32_t colour = 0;
    std::uint32_t tw = 2;
    std::uint32_t th = 2;
};

struct ForelapDiscSpec {
    std::vector<ForelapRow> rows;
    std::string region = "US";
    // Pictures of the set (name, console colour); the faces' pictures are in forelap_pictures().
    std::vector<SizedPicture> pictures;
    // The hybrid monitor's set; empty for none.
    std::vector<std::uint8_t> monitor;
    // Words of the page "RaceDisplay".
    std::vector<std::pair<std::string, std::string>> words;
    bool bad_tables = false; // a mode record one byte short
};

// The pictures every Forelap test disc holds: the dial faces, 128 x 128.
const std::vector<SizedPicture>& forelap_pictures();
// Fonts (race.fnt) of the HUD's names, each as hud_wide_fonts draws them.
std::vector<std::uint8_t> forelap_race_fonts();
std::vector<GameFile> forelap_hud_files(const ForelapDiscSpec& spec);
// Eight tachometer faces of limits 6,000 to 13,000 (pictures "rev_6" to "rev_13", tops limit
// + 1,000) and speed faces of 160, 240 and 320 km/h ("speed_160" …, tops the limits).
race::ForelapFaces forelap_test_faces();
// A 16 x 8 T8 monitor whose pixel p has index 144 + p % 16 over a grey 256-colour table; with
// `table_past_end` the table's offset is moved so that its 1,024 bytes run past the set.
std::vector<std::uint8_t> forelap_monitor_set(bool table_past_end = false);
// A 256 x 256 monitor of scattered indices.
std::vector<std::uint8_t> forelap_big_monitor_set();

} // namespace kelv::test
