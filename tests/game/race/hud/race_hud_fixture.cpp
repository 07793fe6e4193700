/*
 * Builds in memory the discs and program images that the HUD tests read, in place of real game
 * data. The small builders turn fonts, flat pictures and texts into file bytes, the file lists
 * give those bytes their disc paths, and hud_disc() packs a list into a volume and opens it. The
 * program images are made separately by writing place and dial face rows at the addresses the game
 * code reads. Flat colours let a test recognise a picture from a single pixel.
 */
#include "tests/game/race/hud/race_hud_fixture.h"

#include "game/race/hud/dial_faces.h"
#include "game/race/hud/display_layout.h"
#include "tests/support/font_files.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/text_table_builder.h"
#include "tests/support/vxcm_builder.h"

#include <bit>

namespace kelv::test {

// The builders return byte vectors while the file lists take strings. Copying by range keeps zero
// bytes, where a copy from a character pointer would stop at the first one.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A 4 x 4 Tex1 picture of one colour (console alpha, 0x80 opaque).
std::string flat_picture(std::uint32_t colour) {
    // The sizes are powers of two, so 2 and 2 make 4 x 4. The lowest byte of the colour is red and
    // the highest is alpha: 0x800000FF is opaque red.
    return text_of(font_texture(2, 2, 1, [colour](int, std::uint32_t, std::uint32_t) { return colour; }));
}

// A font of the glyphs 'A' and 'B', 8 x 16 and 8 advance, white on a 16 x 16 picture.
std::vector<std::uint8_t> hud_font_file(const std::string& name) {
    Ft01Font f;
    f.name = name;
    // The glyph list has one entry per code from first to last, here 0x42 - 0x41 + 1 = 2. A wider
    // range needs as many more glyphs.
    f.first = 0x41;
    f.last = 0x42;
    f.line_height = 16;
    f.ascent = 12;
    Ft01Glyph g;
    g.width = 8;
    g.height = 16;
    g.advance = 8;
    g.y_offset = -12; // from the baseline: the glyph's top is the line's
    f.glyphs = {g, g};
    f.texture = font_texture(4, 4, 1, [](int, std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
    return ft01_file({f}).bytes;
}

namespace {
// Place rows for the ids (element numbers id + 1), padded to four rows, then an end row.
void put_places(FakeProgram& p, std::uint32_t address, std::vector<std::uint32_t> ids) {
    // Padding ids count up from 100, so a table of 5016 alone becomes 5016, 100, 101, 102.
    std::uint32_t pad = 100;
    while (ids.size() < 4) ids.push_back(pad++);
    std::uint32_t at = address;
    for (std::uint32_t id : ids) {
        // A row is nine words, 36 bytes, and starts with the id plus one. That keeps the first
        // word of a real row above zero, so the all-zero row written last can stand for the end.
        const std::uint32_t row[9] = {id + 1, 0, 100, 100, 0, 0, 0, 0, 0};
        for (std::uint32_t v : row) p.put32(at, v), at += 4;
    }
    for (int i = 0; i < 9; ++i, at += 4) p.put32(at, 0);
}
} // namespace

// Fills the common, single-race, stacked and side-by-side tables and writes no total-time, mode 1
// or dial face tables. Tests that need those, or positions of their own, use program_with().
std::shared_ptr<const torv::CoreImage> program_with_places() {
    using namespace kelv::race;
    FakeProgram p;
    put_places(p, kCommonPlaces[0], {4864, 4360});
    put_places(p, kSingleRacePlaces[0], {5016});
    put_places(p, kStackedPlaces[0], {5016, 4360, 5624, 4864});
    put_places(p, kSideBySidePlaces[0], {5016, 4360, 5624, 4864});
    p.put32(0x100000, 0x12345678);
    p.put32(0x6B0000, 0);
    return p.image();
}

std::shared_ptr<const torv::CoreImage> program_with(const PlaceTables& tables) {
    using namespace kelv::race;
    FakeProgram p;
    auto put = [&p](std::uint32_t address, std::vector<PlaceRow> rows) {
        // An empty table is left out of the image altogether, not even an end row is written.
        if (rows.empty()) return;
        std::uint32_t pad = 100;
        while (rows.size() < 4) rows.push_back({pad++, 0, 0});
        std::uint32_t at = address;
        for (const PlaceRow& r : rows) {
            // The place {5736, 100, 160, 20, 20} is written as 5737, 0, 100, 160, 20, 20, then its
            // flags, its alignment and a zero.
            const std::uint32_t row[9] = {r.id + 1,  0, std::uint32_t(r.x), std::uint32_t(r.y), r.w, r.h, r.flags,
                                          r.v_align, 0};
            for (std::uint32_t v : row) p.put32(at, v), at += 4;
        }
        for (int i = 0; i < 9; ++i, at += 4) p.put32(at, 0);
    };
    put(kCommonPlaces[0], tables.common);
    put(kSingleRacePlaces[0], tables.single);
    put(kTotalTimePlaces[0], tables.total);
    put(kMode1Places[0], tables.mode1);
    put(kStackedPlaces[0], tables.stacked);
    put(kSideBySidePlaces[0], tables.side_by_side);
    // One cursor serves both face tables: the lambda moves it by reference, so the rev names
    // follow the speed names and do not overwrite them.
    std::uint32_t names = 0x6A4000;
    auto faces = [&](std::uint32_t at, const std::vector<FaceRow>& rows, bool rev) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const FaceRow& r = rows[i];
            // The last row gets the end mark in place of its limit, so the up_to given there is
            // ignored. Other limits are stored as the bits of a float: 160 becomes 0x43200000.
            p.put32(at,
                    i + 1 == rows.size() ? kLastFaceMark : std::bit_cast<std::uint32_t>(static_cast<float>(r.up_to)));
            p.put32(at + 4, std::bit_cast<std::uint32_t>(r.scale_max));
            if (rev) p.put32(at + 8, std::bit_cast<std::uint32_t>(r.scale_min));
            // The name's address has to be written before the loop below moves the cursor. A rev
            // row has a minimum before it and takes 16 bytes; a speed row has none and takes 12.
            p.put32(at + (rev ? 12 : 8), names);
            for (char ch : r.name) p.put8(names++, static_cast<std::uint8_t>(ch));
            p.put8(names++, 0);
            at += rev ? 16 : 12;
        }
    };
    faces(kSpeedFacesKmh[0], tables.speed_kmh, false);
    faces(kRevFaces[0], tables.rev, true);
    p.put32(0x100000, 0x12345678);
    p.put32(0x6B0000, 0);
    return p.image();
}

std::vector<std::uint8_t> hud_wide_fonts(const std::vector<std::string>& names) {
    std::vector<Ft01Font> fonts;
    for (const std::string& name : names) {
        Ft01Font f;
        f.name = name;
        f.first = 0x20;
        f.last = 0x7E;
        f.line_height = 16;
        f.ascent = 12;
        for (int code = 0x20; code <= 0x7E; ++code) {
            Ft01Glyph g;
            // Widths run from 2 to 32 and repeat every 16 codes, so most texts differ in length:
            // 'A' (0x41) is 4 wide and 'O' (0x4F) is 32, the full width of the picture. The space
            // draws nothing and still advances by 4.
            g.width = code == 0x20 ? 0 : static_cast<std::uint8_t>(2 * (code % 16) + 2);
            g.height = 16;
            g.advance = code == 0x20 ? 4 : static_cast<std::uint8_t>(g.width + 2);
            g.y_offset = -12;
            f.glyphs.push_back(g);
        }
        f.texture = font_texture(5, 4, 1, [](int, std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
        fonts.push_back(std::move(f));
    }
    return ft01_file(fonts).bytes;
}

HudDisc hud_disc(const std::vector<GameFile>& files) {
    HudDisc d;
    // Each layer is built on the one before, so the order is fixed: the volume refers to the
    // reader and the file system to the volume. Because all three live on the heap, those
    // references stay valid when the HudDisc is returned or moved.
    d.reader = std::make_unique<MemoryReader>(front_volume(files));
    d.volume = std::make_unique<torv::Volume>(*d.reader, 0, d.reader->size(), "VX4");
    d.vfs = std::make_unique<torv::Vfs>(d.volume.get());
    return d;
}

// The usual files: fonts, a US pack (red "red", green "green", a damaged "broken") and texts.
std::vector<GameFile> usual_hud_files() {
    // "broken" is a good picture cut to 40 bytes, so it is found in the pack and then fails to
    // decode, unlike a name the pack does not have.
    const std::string us_pack = text_of(gpb_pack({{"image/red.png", flat_picture(0x800000FF)},
                                                  {"image/green.png", flat_picture(0x8000FF00)},
                                                  {"image/broken.png", flat_picture(0x80FFFFFF).substr(0, 40)}},
                                                 2));
    const std::string texts = text_of(text_table(
        {{"Aaa", {{"Tool Tip1", "from Aaa"}, {"Only", "only in Aaa"}}}, {"RaceDisplay", {{"Tool Tip1", "race tip"}}}}));
    // Tests rely on this order: one damages the first entry as the system font, another pops the
    // last as the texts.
    return {{"font/system.fnt", text_of(hud_font_file("hm_16"))},
            {"font/race.fnt", text_of(hud_font_file("Gaiji"))},
            {"race_display/vx4/US/display.gpb", us_pack},
            {"rtext/raceUS.rt2", texts}};
}

// The table is built on the first call and kept, so the reference stays valid for the whole run.
// Colours are not unique: position_base and point_rival are both pure red and several entries are
// white, so a test has to know where to look as well as which colour.
const std::vector<NamedPicture>& frame_pictures() {
    static const std::vector<NamedPicture> pictures = {
        {"position_base", rgb(255, 0, 0)},
        {"JP/position", rgb(0, 255, 0)},
        {"JP/lap", rgb(0, 0, 255)},
        {"JP/best_time", rgb(255, 255, 0)},
        {"JP/last_time", rgb(0, 255, 255)},
        {"JP/total_time", rgb(255, 0, 255)},
        {"mark_1st", rgb(255, 128, 0)},
        {"JP/replay", rgb(128, 255, 0)},
        {"JP/vx_logo_mini", rgb(0, 128, 255)},
        {"replay_plate", rgb(255, 255, 255)},
        {"remote_speed_kmph", rgb(255, 0, 128)},
        {"sign_asm", rgb(255, 255, 255)},
        {"timing_lamp", rgb(255, 255, 255)},
        {"carptr_0", rgb(255, 255, 255)},
        {"carptr_5", rgb(0, 255, 0)},
        {"point_target", rgb(0, 0, 255)},
        {"point_rival", rgb(255, 0, 0)},
        {"chip_metalic", rgb(10, 20, 30)},
        {"fuel_b1", rgb(255, 255, 255)},
        {"speed_160", rgb(40, 0, 0)},
        {"speed_240", rgb(0, 40, 0)},
        {"speed_320", rgb(0, 0, 40)},
        {"rev_a", rgb(40, 40, 0)},
        {"rev_b", rgb(0, 40, 40)},
    };
    return pictures;
}

PlaceTables usual_places() {
    PlaceTables t;
    // The single-race and total-time tables hold four places each before the next table.
    t.common = {{4864, 40, 300, 0, 0}, {4360, 20, 200},         {5736, 100, 160, 20, 20}, {5764, 40, 250, 20, 20},
                {5624, 560, 230},      {5792, 200, 20, 20, 20}, {5288, 560, 290},         {5820, 250, 20, 20, 20},
                {5512, 560, 320},      {6076, 320, 360},        {9516, 320, 400},         {10860, 560, 20, 30, 30}};
    // Element 5016 is at x 100 here, 200 in the total-time table and 300 in mode 1, so its
    // position on screen tells which table was used.
    t.single = {{5016, 100, 100, 40, 40}};
    t.total = {{5176, 560, 260}, {5016, 200, 100, 40, 40}};
    t.mode1 = {{5016, 300, 100, 40, 40}, {5176, 560, 260}, {5288, 560, 290}};
    t.stacked = {{5016, 100, 100, 40, 40}, {4360, 20, 200}, {5624, 560, 230}, {4864, 40, 300}};
    // The two split tables are identical, so positions alone do not show which of them was read.
    t.side_by_side = t.stacked;
    // Limits rise from row to row, and the 0 in the last row is replaced by the end mark. No
    // picture named speed_400 is in frame_pictures(), so the last face has a row in the program
    // and nothing in the pack.
    t.speed_kmh = {
        {160, 160, 0, "speed_160"}, {240, 240, 0, "speed_240"}, {320, 320, 0, "speed_320"}, {0, 400, 0, "speed_400"}};
    t.rev = {{7000, 7000, 0, "a"}, {8000, 8000, 0, "b"}, {0, 9000, 0, "c"}};
    return t;
}

std::vector<GameFile> frame_hud_files(bool tire_gauge) {
    std::vector<GpbEntry> entries;
    // Names keep their own folder inside the pack, so "JP/lap" becomes "image/JP/lap.png" even
    // though the pack itself lies in the US folder.
    for (const NamedPicture& p : frame_pictures())
        entries.push_back({std::string("image/") + p.name + ".png", flat_picture(p.colour)});
    // The gauge picture is optional so that the same frame can be drawn with and without it.
    if (tire_gauge) entries.push_back({"image/tire_wear.png", flat_picture(kTireGaugeColour)});
    return {{"font/system.fnt", text_of(hud_font_file("hm_16"))},
            {"font/menu.fnt", text_of(hud_wide_fonts({"FC_26", "FC_48", "hn_20R", "hb_24", "hn_14"}))},
            {"font/race.fnt", text_of(hud_wide_fonts({"VX4meter", "Gaiji"}))},
            {"race_display/vx4/US/display.gpb", text_of(gpb_pack(entries, 2))},
            {"rtext/raceUS.rt2", text_of(text_table({{"RaceDisplay", {{"SimplePauseMessage", "PAUSE"}}}}))}};
}

// A 64 x 64 outline of dark grey, centred on the course origin.
std::vector<std::uint8_t> frame_course_map() {
    VxcmSection s;
    // The callback ignores its coordinates, so the outline is one solid block of grey, 2 to the
    // power 6 on each side.
    s.set = outline_set(6, 6, [](std::uint32_t, std::uint32_t) { return rgb(32, 32, 32); });
    return vxcm_section(s);
}

} // namespace kelv::test
