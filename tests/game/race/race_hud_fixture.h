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

struct HudDisc {
    std::unique_ptr<MemoryReader> reader;
    std::unique_ptr<torv::Volume> volume;
    std::unique_ptr<torv::Vfs> vfs;
};
HudDisc hud_disc(const std::vector<GameFile>& files);

// Fonts "hm_16" (system) and "Gaiji" (race), a US pack (pure red "red", pure green "green",
// a cut "broken") and US texts (keys "Tool Tip1" in "Aaa" and "RaceDisplay", "Only" in "Aaa").
std::vector<GameFile> usual_hud_files();

} // namespace kelv::test
