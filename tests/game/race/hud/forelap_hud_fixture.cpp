/*
 * Assembles in memory the files of a small Forelap HUD disc, with the dial faces and monitor sets
 * to go with it. forelap_hud_files turns a spec into two tables, an image set, fonts and words;
 * ids made from the row positions tie the mode records to the detail records. The pictures and
 * forelap_test_faces share names such as "rev_6", so a change to one list needs the same change in
 * the other.
 */
#include "tests/game/race/hud/forelap_hud_fixture.h"

#include "engine/base/bytes.h"
#include "engine/base/vxdt_table.h"
#include "engine/gs/gs_memory.h"
#include "tests/support/font_files.h"
#include "tests/support/imgs_builder.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/text_table_builder.h"

#include <bit>
#include <map>

namespace kelv::test {

// Built on the first call and kept, so the returned reference stays valid. The shades differ
// (rev_6 is red 40, rev_13 red 110, speed_320 green 120), so a colour tells which face was drawn.
const std::vector<SizedPicture>& forelap_pictures() {
    static const std::vector<SizedPicture> pictures = [] {
        std::vector<SizedPicture> list;
        for (int j = 0; j < 8; ++j)
            list.push_back({"rev_" + std::to_string(6 + j), rgb(40 + 10 * j, 0, 0), 7, 7});
        for (int k = 0; k < 3; ++k)
            list.push_back({"speed_" + std::to_string(160 + 80 * k), rgb(0, 40 + 40 * k, 0), 7, 7});
        return list;
    }();
    return pictures;
}

std::vector<std::uint8_t> forelap_race_fonts() {
    return hud_wide_fonts({"FC_16", "FC_26", "FC_48", "DC_12", "DC_24_5", "sw_12", "sw_16", "sw_20"});
}

std::vector<GameFile> forelap_hud_files(const ForelapDiscSpec& spec) {
    std::map<std::uint8_t, std::vector<std::uint64_t>> ids;
    std::vector<std::vector<std::uint8_t>> details;
    for (std::size_t i = 0; i < spec.rows.size(); ++i) {
        HudDetail d = spec.rows[i].detail;
        // Replaces any id the spec's detail carries: row 0 gets the hash of "row0", and the same
        // id goes into its mode's list, which links the two tables.
        d.id = torv::db::id_hash("row" + std::to_string(i));
        ids[spec.rows[i].mode].push_back(d.id);
        details.push_back(hud_detail_record(d));
    }
    std::vector<std::vector<std::uint8_t>> modes;
    for (const auto& [mode, list] : ids) {
        auto record = hud_mode_record(mode, list);
        // Ids start at byte 16 and take 8 bytes each, so three ids put the end mark at 16 + 24 =
        // 40. A full list of 32 gets none: its mark would start at 272, past the record.
        if (list.size() < 32) {
            const std::uint64_t end = torv::db::id_hash("(Null)");
            torv::put_le64_at(record, 16 + 8 * list.size(), end);
        }
        modes.push_back(record);
    }
    const auto mode_file = vxdt_file(modes, spec.bad_tables ? 271 : 272);
    const auto detail_file = vxdt_file(details, 34);

    std::vector<ImgsEntry> entries;
    std::vector<std::vector<std::uint8_t>> sets;
    auto add = [&](const std::string& name, std::vector<std::uint8_t> set) {
        // The index is read before the set is pushed, so it names the place the set is about to
        // take; the first picture gets 0.
        entries.push_back({name, static_cast<std::uint32_t>(sets.size())});
        sets.push_back(std::move(set));
    };
    for (const auto* list : {&forelap_pictures(), &spec.pictures})
        for (const SizedPicture& p : *list) {
            const std::uint32_t colour = p.colour;
            add(p.name, font_texture(p.tw, p.th, 1, [colour](int, std::uint32_t, std::uint32_t) { return colour; }));
        }
    if (!spec.monitor.empty()) add("prius_monitor", spec.monitor);
    const auto images = imgs_file(entries, sets);

    return {{"database/racemode_e3.db", text_of(mode_file)},
            {"database/racedetail_e3.db", text_of(detail_file)},
            {"race/" + spec.region + "/display/display.imgs", text_of(images)},
            {"font/race.fnt", text_of(forelap_race_fonts())},
            {"font/system.fnt", text_of(hud_font_file("hm_16"))},
            {"rtext/raceJP.rt2", text_of(text_table({{"RaceDisplay", spec.words}}))}};
}

race::ForelapFaces forelap_test_faces() {
    race::ForelapFaces f;
    for (int j = 0; j < 8; ++j)
        f.rev.push_back({6000.0f + 1000.0f * j, 7000.0f + 1000.0f * j, "rev_" + std::to_string(6 + j)});
    for (float limit : {160.0f, 240.0f, 320.0f})
        f.speed.push_back({limit, limit, "speed_" + std::to_string(static_cast<int>(limit))});
    return f;
}

namespace {

// One T8 picture of width x height (a power of two each) at block 0, its grey colour table at cbp.
Tex1Builder t8_monitor_builder(std::uint16_t width, std::uint16_t height, std::uint8_t tbw, std::uint16_t cbp,
                               std::vector<std::uint8_t> texels) {
    Tex0Fields f;
    f.tbp0 = 0;
    f.tbw = tbw;
    f.psm = torv::kPsmT8;
    // For a power of two the count of trailing zero bits is the exponent: 16 gives 4, 256 gives 8.
    f.tw = static_cast<std::uint32_t>(std::countr_zero(width));
    f.th = static_cast<std::uint32_t>(std::countr_zero(height));
    f.cbp = cbp;
    Tex1Builder b;
    b.texture(f);
    // Texels go in first and the table second; forelap_monitor_set relies on this order when it
    // patches the table's offset.
    b.buffer(0, tbw, torv::kPsmT8, width, height, std::move(texels));
    b.clut(cbp, std::vector<std::uint32_t>(256, 0x80404040u));
    return b;
}

} // namespace

std::vector<std::uint8_t> forelap_monitor_set(bool table_past_end) {
    std::vector<std::uint8_t> texels(16 * 8);
    for (std::size_t p = 0; p < texels.size(); ++p) texels[p] = static_cast<std::uint8_t>(144 + p % 16);
    Tex1Builder::Layout layout;
    auto bytes = t8_monitor_builder(16, 8, 1, 64, std::move(texels)).build(&layout);
    // Starting 1,000 bytes before the end, the table runs 24 bytes over.
    if (table_past_end) poke_u32(bytes, layout.buffers_at + 12, static_cast<std::uint32_t>(bytes.size() - 1000));
    return bytes;
}

std::vector<std::uint8_t> forelap_big_monitor_set() {
    std::vector<std::uint8_t> texels(256 * 256);
    // The fixed start gives the same picture in each run. The product wraps at 32 bits, and the
    // top byte is used because the low bits of such a generator repeat after short periods.
    std::uint32_t state = 163;
    for (auto& t : texels) {
        state = state * 1664525u + 1013904223u;
        t = static_cast<std::uint8_t>(state >> 24);
    }
    return t8_monitor_builder(256, 256, 4, 1024, std::move(texels)).build();
}

} // namespace kelv::test
