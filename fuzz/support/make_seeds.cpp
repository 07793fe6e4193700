// Writes the seed inputs that come from the test builders: make_seeds <seeds folder>.
// scripts/fuzz-seeds.sh runs it, then adds the seeds made with Debian's tools. Each seed is
// small (a few KB), so the committed corpus stays small and the replay stays fast. Formats
// whose builders live inside their own tests get a minimal file written from the layout
// their reader's header describes.

#include "engine/audio/ps_adpcm.h"
#include "engine/base/bytes.h"
#include "engine/base/png.h"
#include "engine/platform/discord_presence.h"
#include "engine/gs/gs_memory.h"
#include "engine/base/vxdt_table.h"
#include "engine/sim/exact/program_data.h"
#include "fuzz/support/entrant_files.h"
#include "fuzz/support/program_window.h"
#include "fuzz/support/sound_library_input.h"
#include "game/db/car_records.h"
#include "game/db/parts.h"
#include "game/race/photo/film_records.h"
#include "game/race/flow/recording.h"
#include "tests/support/recorded_race_disc.h"
#include "game/save/play_list.h"
#include "game/save/scrambler.h"
#include "tests/support/game_saves.h"
#include "game/sim/record/equipment.h"
#include "game/sim/record_build.h"
#include "game/sim/forelap/core_spec.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/suspension.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/aid_tables.h"
#include "tests/game/db/car_fixture.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/car_model_files.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/forelap_steps.h"
#include "tests/support/course_files.h"
#include "tests/support/driving_car.h"
#include "tests/support/disc_images.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/flare_file.h"
#include "tests/support/lamp_file.h"
#include "tests/support/font_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/imgs_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/knji_builder.h"
#include "tests/support/layout_builder.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mdls_script_builder.h"
#include "tests/support/pit_files.h"
#include "tests/support/mot1_builder.h"
#include "tests/support/mpeg2_writer.h"
#include "tests/support/net_datagrams.h"
#include "tests/support/relay_datagrams.h"
#include "tests/support/lan_datagrams.h"
#include "tests/support/pss_builder.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/program_memory.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spec_files.h"
#include "tests/support/race_data_db.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/spu_samples.h"
#include "tests/support/strb_builder.h"
#include "tests/support/vxcm_builder.h"
#include "tests/support/card_images.h"
#include "tests/engine/third_game_menus/menu_page_fixture.h"
#include "tests/support/ombrel_career.h"
#include "tests/support/third_career_mode.h"
#include "engine/third_game_saves/ps2_game_data.h"
#include "engine/third_game_saves/text_save.h"
#include "tests/support/rep4_builder.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/blbd_builder.h"
#include "tests/support/effect_files.h"
#include "tests/support/text_table_builder.h"
#include "tests/support/vif_writer.h"
#include "tests/support/vxm1_builder.h"
#include "tests/support/vxm1_model_fixture.h"
#include "tests/support/gadget_files.h"
#include "tests/support/vxdt_builder.h"
#include "tests/support/pad_tables_fixtures.h"
#include "tests/support/race_data_disc.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/steering.h"
#include "engine/sim/exact/car.h"
#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_exact/pad_recorder.h"
#include "tests/support/third_car_database.h"
#include "tests/support/third_pad_frames.h"
#include "game/sim/record/wheel_layout.h"
#include "game/sim/rules/hybrid.h"

#include <array>
#include <bit>
#include <tuple>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;
using kelv::test::Tex0Fields;
using kelv::test::Tex1Builder;

fs::path root;

void put(const std::string& harness, const std::string& name, const void* data, std::size_t size) {
    const fs::path folder = root / harness;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}
void put(const std::string& harness, const std::string& name, const std::string& bytes) {
    put(harness, name, bytes.data(), bytes.size());
}
void put(const std::string& harness, const std::string& name, const Bytes& bytes) {
    put(harness, name, bytes.data(), bytes.size());
}
std::string read_all(const fs::path& path) { return kelv::test::read_file(path); }

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    torv::put_le32_at(b, at, v);
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2, 0);
    torv::put_le16_at(b, at, v);
}
void put_text(Bytes& b, std::size_t at, const std::string& text) {
    if (b.size() < at + text.size()) b.resize(at + text.size(), 0);
    std::memcpy(b.data() + at, text.data(), text.size());
}

// Text formats.

void text_seeds() {
    put("ini", "config.ini",
        "; settings\n[video]\nwidth = 1280\nheight=720\n\n[audio]\nmusic = 0.8\n# note\n[input.p1]\nbutton cross = key:x\n");
    put("ini", "system_cnf.ini", "BOOT2 = cdrom0:\\ABCD_123.45;1\r\nVER = 1.01\r\nVMODE = NTSC\r\n");
    put("ini", "mod.ini", "name=Fuzz mod\nversion = 2\n[files]\na=b\na=c\n[ odd ]\n=x\nnoequals\n");

    put("json", "object.json", R"({"name":"kelv","list":[1,-2.5e3,true,false,null],"nested":{"s":"a\"b\\c\u00e9\n"}})");
    put("json", "array.json", "[ [], {}, \"\", 0.1, 1e308, -0, \"\\ud83d\\ude00\" ]");
    put("json", "number.json", "123456789012345678901234567890");

    put("key_script", "menu.keys", " Down , ,CROSS # a comment, ignored\nwait60,type:Hello World,enter,f12,shot:menu\nquit");
    put("key_script", "race.keys", "gas=1,steer=-0.3,wait12,release,gas2=0.5,l12=1,l1=1,brake=0.5,handbrake=1,lx=-1\n"
                                   "select+start,p2:l1,click:10:20,move:5:5,back:1:1,wheel:3:4:5,drag:1:2:3:4,wait3");
    put("binding", "keys.txt", "cross=key.Return|pad.a ramp=0.12|key.W deadzone=0.1 saturation=0.9");
    put("binding", "axis.txt", "steer=joy.axis1 pedal invert device=Wheel%20One curve=1.5 scale=2");
    put("binding", "chord.txt", "next_song=pad.back+pad.start");
    put("binding", "half_axis.txt", "recenter_view=joy.axis1++joy.button2+mouse.left threshold=0.4");
}

// Compressed streams: a four-byte size, then the stream.

void compress_seeds() {
    const std::string contents = "race course data race course data 0123456789";
    auto sized = [&](const std::string& stream) {
        Bytes out(4, 0);
        put32(out, 0, static_cast<std::uint32_t>(contents.size()));
        out.insert(out.end(), stream.begin(), stream.end());
        return out;
    };
    put("compress", "raw.bin", sized(kelv::test::raw_deflate(contents)));
    put("compress", "gzip.bin", sized(kelv::test::gzip(contents)));
    put("compress", "packed.bin", sized(kelv::test::packed_file(contents).substr(8)));
}

void png_seeds() {
    std::vector<std::uint32_t> pixels(16 * 8);
    for (std::uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x80000000u | i * 0x010203u;
    put("png", "rgba.png", torv::encode_png(16, 8, pixels));
    put("png", "one.png", torv::encode_png(1, 1, {0xFF00FF00u}));
}

// Textures and menu files.

using kelv::test::ramp_colours;

Tex1Builder t8_set() { return kelv::test::ramp_t8_set(kelv::test::clamp_word(2, 0, 1, 9, 0, 0)); }

Bytes ct32_set(std::uint32_t seed) {
    Tex1Builder b;
    Tex0Fields f;
    f.psm = torv::kPsmCt32;
    f.tw = 2;
    f.th = 1;
    b.texture(f);
    Bytes pixels(4 * 2 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(seed * 16 + i);
    b.buffer(0, 1, torv::kPsmCt32, 4, 2, pixels);
    return b.build();
}

void tex1_seeds() {
    put("tex1", "t8.tex1", t8_set().build());

    Tex1Builder animated = t8_set();
    Tex1Builder::Animation a;
    a.group = 1;
    a.buffer = 1;
    a.byte_in_buffer = static_cast<std::uint32_t>(kelv::test::clut_entry_byte(4, 16));
    a.colour_count = 2;
    a.frames.push_back({1.0f, {0x80000000u, 0x80000100u}});
    a.frames.push_back({-1.0f, {0x80000001u, 0x80000101u}});
    animated.animations.push_back(a);
    put("tex1", "animated.tex1", animated.build());

    Tex1Builder t4;
    Tex0Fields f;
    f.psm = torv::kPsmT4;
    f.tw = 3;
    f.th = 3;
    f.cbp = 32;
    f.cpsm = torv::kPsmCt32;
    t4.texture(f);
    Bytes nibbles(32);
    std::iota(nibbles.begin(), nibbles.end(), 0);
    t4.buffer(0, 1, torv::kPsmT4, 8, 8, nibbles);
    t4.clut(32, ramp_colours(16));
    put("tex1", "t4.tex1", t4.build());
    put("tex1", "ct32.tex1", ct32_set(1));

    // The browser's preview caps: 401 texture records, and 70 of 1,024 x 1,024 over one small
    // buffer (past the texel budget); a model set followed by a texture set.
    Tex1Builder count = kelv::test::ramp_t8_set();
    while (count.textures.size() < 401) count.textures.push_back(count.textures.front());
    put("browser_preview", "count.tex1", count.build());
    Tex1Builder budget = kelv::test::ramp_t8_set();
    Tex0Fields big;
    big.psm = torv::kPsmT8;
    big.tw = 10;
    big.th = 10;
    big.cbp = 64;
    budget.textures.clear();
    for (int i = 0; i < 70; ++i) budget.texture(big);
    put("browser_preview", "budget.tex1", budget.build());
    Bytes mixed = kelv::test::sample_model_set(1);
    mixed.resize((mixed.size() + 15) / 16 * 16);
    const Bytes set = t8_set().build();
    mixed.insert(mixed.end(), set.begin(), set.end());
    put("browser_preview", "model_then_texture.bin", mixed);
}

// Sets with paint variants for the texture-set and texture-file harnesses.
void texture_set_seeds() {
    Tex1Builder two;
    two.animation_field = true;
    Tex0Fields f;
    f.psm = torv::kPsmT4;
    f.tw = 3;
    f.th = 2;
    f.cbp = 32;
    two.texture(f);
    f.tbp0 = 4;
    two.texture(f);
    Bytes nibbles(32);
    std::iota(nibbles.begin(), nibbles.end(), 0);
    two.buffer(0, 1, torv::kPsmT4, 8, 8, nibbles);
    two.buffer(4, 1, torv::kPsmT4, 8, 8, nibbles);
    two.clut(32, ramp_colours(256));
    const Bytes painted = kelv::test::with_paint_variants(
        two.build(), {{}, {kelv::test::paint_entry(1, 32, 2)}, {kelv::test::paint_entry(0, 32, 5), kelv::test::paint_entry(1, 32, 7)}});
    put("texture_set", "painted.tex1", painted);
    put("texture_set", "t8.tex1", t8_set().build());
    Tex1Builder animated = t8_set();
    Tex1Builder::Animation a;
    a.buffer = 1;
    a.byte_in_buffer = static_cast<std::uint32_t>(kelv::test::clut_entry_byte(4, 16));
    a.colour_count = 2;
    a.frames.push_back({1.0f, {0x80000000u, 0x80000100u}});
    animated.animations.push_back(a);
    put("texture_set", "animated.tex1", animated.build());

    Bytes file(48, 0x5a);
    file.insert(file.end(), painted.begin(), painted.end());
    while (file.size() % 16 != 0) file.push_back(0);
    const Bytes plain = ct32_set(3);
    file.insert(file.end(), plain.begin(), plain.end());
    put("texture_files", "two_sets.bin", file);
    put("texture_files", "animated.tex1", animated.build());
}

void imgs_seeds() {
    // "IMGS", entry count at 8, table end at 12, 32-byte entries (name, set index), the sets.
    const std::vector<Bytes> sets = {ct32_set(1), ct32_set(2), ct32_set(3)};
    Bytes out(16 + 3 * 32, 0);
    put_text(out, 0, "IMGS");
    put32(out, 8, 3);
    put32(out, 12, static_cast<std::uint32_t>(out.size()));
    const char* names[] = {"title", "button", "again"};
    const std::uint32_t indexes[] = {0, 1, 1};
    for (std::size_t k = 0; k < 3; ++k) {
        put_text(out, 16 + k * 32, names[k]);
        put32(out, 16 + k * 32 + 28, indexes[k]);
    }
    for (const auto& s : sets) {
        while (out.size() % 16) out.push_back(0);
        out.insert(out.end(), s.begin(), s.end());
    }
    put("imgs", "three_sets.imgs", out);
}

void pmb_seeds() {
    // Header (pages, 16, pictures, picture table), page table, picture table; a page node is
    // a name and two (count, table) lists; an element a name, values, and five pointers.
    Bytes b(16 + 4 + 8, 0);
    put32(b, 0, 1);
    put32(b, 4, 16);
    put32(b, 8, 1);
    put32(b, 12, 20);
    auto here = [&] {
        while (b.size() % 4) b.push_back(0);
        return static_cast<std::uint32_t>(b.size());
    };
    const std::uint32_t text = here();
    put_text(b, text, "START"s + '\0');
    const std::uint32_t element = here();
    put_text(b, element, "label");
    b.resize(element + 64, 0);
    put16(b, element + 64, 1);
    put16(b, element + 66, 2);
    put32(b, element + 68, std::bit_cast<std::uint32_t>(10.0f));
    put32(b, element + 72, std::bit_cast<std::uint32_t>(20.0f));
    put32(b, element + 80, std::bit_cast<std::uint32_t>(64.0f));
    put32(b, element + 84, std::bit_cast<std::uint32_t>(16.0f));
    put32(b, element + 88, text);
    for (int k = 1; k < 5; ++k) put32(b, element + 88 + 4 * static_cast<std::size_t>(k), 0);
    const std::uint32_t table = here();
    put32(b, table, element);
    const std::uint32_t page = here();
    put_text(b, page, "top");
    b.resize(page + 64, 0);
    put32(b, page + 64, 1);
    put32(b, page + 68, table);
    put32(b, page + 72, 0);
    put32(b, page + 76, 0);
    put32(b, 16, page);
    const Bytes set = ct32_set(3);
    const std::uint32_t picture = here();
    b.insert(b.end(), set.begin(), set.end());
    put32(b, 20, static_cast<std::uint32_t>(set.size()));
    put32(b, 24, picture);
    put("pmb", "page.pmb", b);
    put("texture_files", "page.pmb", b);

    const std::string gz = kelv::test::gzip(std::string(set.begin(), set.end()));
    Bytes z = b;
    z.resize(picture);
    z.insert(z.end(), gz.begin(), gz.end());
    put32(z, 20, static_cast<std::uint32_t>(set.size()));
    put("pmb", "gzip_picture.pmb", z);
    put("texture_files", "gzip_picture.pmb", z);
}

void mbl_seeds() {
    // Compact layout: page count, 8, the page pointers; a 132-byte page, its item list
    // (count, table), 172-byte items; the file's size as the last word.
    Bytes b(16, 0);
    put32(b, 0, 1);
    put32(b, 4, 8);
    put32(b, 8, 16);
    put_text(b, 16, "top");
    put16(b, 16 + 64, 3);
    put_text(b, 16 + 68, "Main menu");
    b.resize(148, 0);
    put32(b, 148, 1);
    put32(b, 152, 156);
    put32(b, 156, 160);
    put_text(b, 160, "start");
    put_text(b, 160 + 64, "Start");
    put_text(b, 160 + 96, "race");
    b.resize(160 + 172, 0);
    put16(b, 160 + 172 - 12, 1);
    put32(b, 160 + 172 - 8, 0);
    put32(b, 160 + 172 - 4, 0);
    put32(b, b.size(), static_cast<std::uint32_t>(b.size() + 4));
    put("mbl", "compact.mbl", b);
}

// Sound.

void sound_seeds() {
    using namespace kelv::test;
    put("ads", "adpcm_stereo.ads", ads_file(16, 44100, 2, 16, adpcm_body(2, 16, 4, 1)));
    put("ads", "adpcm_mono.ads", ads_file(16, 22050, 1, 64, adpcm_body(1, 64, 2, 2)));
    Bytes pcm(256);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 7);
    put("ads", "pcm.ads", ads_file(1, 8000, 2, 16, pcm));
    Bytes mads(8, 0);
    put_text(mads, 0, "MADS");
    const std::size_t strings = 8 + 2 * 20 + 4;
    std::vector<std::string> texts = {"bgm01", "bgm01_loop.ads", "Title", "Artist", "bgm02", "bgm02.ads", "", ""};
    Bytes text_area;
    std::vector<std::uint32_t> offsets;
    for (const auto& t : texts) {
        offsets.push_back(static_cast<std::uint32_t>(strings + text_area.size()));
        text_area.insert(text_area.end(), t.begin(), t.end());
        text_area.push_back(0);
    }
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t k = 0; k < 4; ++k) put32(mads, 8 + r * 20 + k * 4, offsets[r * 4 + k]);
    mads.resize(strings, 0);
    mads.insert(mads.end(), text_area.begin(), text_area.end());
    put("ads", "index.mads", mads);
    put("bgm_index", "index.mads", mads);

    std::vector<std::int16_t> samples(28 * 6);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.3));
    put("ps_adpcm", "sine.vag", torv::ps_adpcm_encode(samples.data(), samples.size(), nullptr));
    put("ps_adpcm", "frames.vag", adpcm_frame(0x2C, 6, 0x9));

    put("wav_round_trip", "stereo.bin", Bytes{0x44, 0xAC, 0, 0, 1, 1, 2, 3, 4, 0xFF, 0x7F, 0, 0x80, 9, 9});
    put("wav_round_trip", "mono.bin", Bytes{0x40, 0x1F, 0, 0, 0, 5, 0, 6, 0});

    put("music_index", "two_groups.inf",
        mseq_index({{{"arcade01", "x", "arcade01_rec", "y", 0}, {"arcade02", "", "", "", 1}}, {{"menu", "a", "b", "c", 2}}}));
    const Bytes track = {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x10, 0xB0, 0x07, 0x50, 0x00, 0xFF, 0x2F, 0x00};
    put("seq_events", "track.seq", track);
    put("seq_events", "loop.seq", Bytes{0x00, 0xB0, 0x63, 0xFF, 0x00, 0x90, 0x40, 0x50, 0x81, 0x00, 0x00,
                                        0xB0, 0x64, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    SeqRecord record;
    record.tracks = {track, {0x00, 0xC0, 0x05, 0x00, 0xE0, 0x00, 0x40, 0x00, 0xFF, 0x2F, 0x00}};
    put("seq_bank", "two_tracks.sqg", seqg_bank({record, SeqRecord{0x2000, 400000, {track}}}));
    // Hostile: entries sharing records and texts, sequences sharing their longest track.
    put("music_index", "shared_text.inf", mseq_shared_text_index());
    put("seq_bank", "shared_track.sqg", seqg_shared_track_bank());
    put("inst_bank", "one_region.inst", inst_bank_one_region(adpcm_frame(0x10, 3, 0x5)));
    put("se_index", "three.inf", vxse_index({vxse_packed("horn", 3, 0x123, 0x456), vxse_packed("tick", 0, 7, 7),
                                             vxse_packed("crash", 1, 0, 0xFFF)}));
    put("se_index", "shared_text.inf", vxse_shared_text_index(4096, 1024));
    MarkerBlock beats{44100, 88200, {{0, 22050, 44100}, {}, {100}}};
    put("mads_index", "two_groups.inf",
        mads_index({{{"r1", "race01.ads", "Speed", "Band", std::nullopt}, {"r2", "race02.ads", "Night", "Crew", beats}},
                    {},
                    {{"m", "menu.ads", "", "", beats}}}));
    put("mads_index", "shared_text.inf", mads_shared_text_index(17, 256, 1024));
    put("mads_index", "shared_markers.inf", mads_shared_marker_index(17, 256, 1024));
    {
        // Offset 16 and two loops, then a sample whose loop starts at its third frame.
        Bytes spu{16, 2};
        spu.resize(18 + 16, 0x11);
        for (std::uint8_t flags : {0, 0, 4, 0, 3}) {
            const Bytes f = adpcm_frame(0x2C, flags, 0x9);
            spu.insert(spu.end(), f.begin(), f.end());
        }
        put("spu_sample", "loop.bin", spu);
        Bytes plain{0, 3};
        for (std::uint8_t flags : {0, 0, 3}) {
            const Bytes f = adpcm_frame(0x10, flags, 0x3);
            plain.insert(plain.end(), f.begin(), f.end());
        }
        put("spu_sample", "repeat_from_start.bin", plain);
    }

    Bytes crss(44, 0);
    put_text(crss, 0, "CRSS");
    for (std::size_t k = 0; k < 5; ++k) put32(crss, 20 + 4 * k, 40);
    Bytes emitter = crss;
    emitter.resize(52 + 48 + 16 * 2, 0);
    put32(emitter, 28, 44);
    put32(emitter, 44, 1);
    put32(emitter, 48, 52);
    put32(emitter, 52, 2);
    for (std::size_t i = 0; i < 3; ++i) {
        put32(emitter, 52 + 16 + 4 * i, std::bit_cast<std::uint32_t>(1.0f + static_cast<float>(i)));
        put32(emitter, 52 + 32 + 4 * i, std::bit_cast<std::uint32_t>(-1.0f - static_cast<float>(i)));
    }
    put("sound_banks", "crss_empty.bin", crss);
    put("sound_banks", "crss_emitter.bin", emitter);
    Bytes engn(48, 0);
    put_text(engn, 0, "ENGN");
    const std::uint32_t data_size = 64;
    put32(engn, 16, data_size);
    put32(engn, 20, 48);
    put32(engn, 24, 2);
    put32(engn, 28, 48 + data_size);
    put32(engn, 40, 0xAABBCCDD);
    put32(engn, 44, 7);
    for (std::uint32_t i = 0; i < data_size; ++i) engn.push_back(static_cast<std::uint8_t>(i));
    for (std::uint32_t layer = 0; layer < 2; ++layer) {
        const Bytes e{0xE8, 0x03, 0x64, 0x00, 0xD0, 0x07, 0x00, 0x40, 0x00, 0x10, 0x00, 0x00, 0, 0, 0, 0};
        engn.insert(engn.end(), e.begin(), e.end());
        put32(engn, 48 + data_size + 16 * layer + 12, layer * 32);
    }
    put("sound_banks", "engn.bin", engn);

    SoundProgram tables;
    tables.afterfire = {10, 20, 12, 24, 14, 28, 16, 32, 18, 36, 20, 40, 22, 44, 24, 48};
    for (int i = 0; i < 120; ++i) tables.gains.push_back(static_cast<std::int16_t>(50 + i));
    tables.mics = {0.5f, 2.0f, 0.25f, 2.0f, 1.0f, 2.0f, 0.5f, 2.0f, 0.3f, 2.0f, 1.5f, 2.0f, 0.5f, 2.0f, 0.2f, 2.0f, 3.0f, 2.0f};
    tables.tuning = {20, 80, 5, 30, 10, 0, 40, 90, 50, 20, 80, 60, 140, 9, 12, 30, 10, 60, 15, 40, 8,
                     0,  25, 30, 90, 80, 120, 7, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0};
    put("race_sound_tables", "integer_layout.bin", sound_program(tables));
    SoundProgram floats;
    floats.float_gains.assign(80, 0.5f);
    for (int i : {15, 31, 47, 63, 79}) floats.float_gains[static_cast<std::size_t>(i)] = 1.0f;
    for (int i : {18, 19, 23, 39, 50, 51, 55, 71}) floats.float_gains[static_cast<std::size_t>(i)] = 0.0f;
    put("race_sound_tables", "float_layout.bin", sound_program(floats));

    const Bytes engine_samples(96, 0x11);
    put("engine_bank", "rising.engn",
        engine_bank({{1000, 600, 1400, 0x4000, 4096, 0}, {3000, 2000, 4000, 0x3000, 4096, 32}, {6000, 5000, 9000, 0x2000, 4096, 64}},
                    engine_samples));
    put("engine_bank", "shared_and_unordered.engn",
        engine_bank({{3000, 2000, 4000, 0x4000, 8192, 64}, {1000, 0, 1500, 0x4000, 4096, 0}, {0, 5000, 9000, 0x4000, 4096, 64}},
                    engine_samples));
}

// The sound library's disc: every file whole, the bgmmid and bgmads forms with the pod bank,
// and a disc whose only index is too short to count.
void sound_library_seeds() {
    using namespace kelv::test;
    using kelv::fuzz::sound_input;
    ShdBank shd;
    ShdProgram program;
    program.layout = first_match_layout(1);
    program.tones = {ShdTone{}};
    shd.programs = {program};
    shd.samples = adpcm_frame(0x10, 2, 0x3);
    const Bytes bank = shd_bank(shd);
    const Bytes sequences = ssqt_bank({{480, SssqWriter().note_on(0, 60, 100).delta(10).note_off(0, 60).end().bytes()}});
    const Bytes effects = vxse_index({{"se_ok", 0, 1, 0, 0}, {"se_go", 2, 3, 1, 1}, {"se_film", 0, 0, 0, 4}});
    const Bytes levels = sdvl_table(3, 4, std::vector<float>(12, 0.5f));
    const Bytes music = stream_index("MSEQ", 2, {{{"m", "m.wav", "", "", "", 0, std::nullopt}}, {}, {{"m", "r.wav", "", "", "", 1, std::nullopt}}});
    const Bytes bgmmid = stream_index("MSEQ", 1, {{{"m", "a", "m.wav", "", "", 0, std::nullopt}, {"title", "b", "t.wav", "", "", 1, std::nullopt}}});
    const Bytes streams = stream_index("MADS", 2, {{{"s", "s.ads", "Start", "", "", 0, std::nullopt}}, {}, {{"r0", "r0.ads", "Zero", "Ann", "", 0, std::nullopt}, {"r1", "r1.ads", "", "", "", 1, std::nullopt}}});
    // The menu sound reads the same disc.
    for (const char* harness : {"sound_library", "menu_sound"}) {
        put(harness, "whole.bin",
            sound_input(0, {{0, effects}, {1, levels}, {2, bank}, {3, bank}, {4, bank}, {5, bank}, {6, bank}, {7, bank},
                            {8, bank}, {9, music}, {11, bank}, {12, sequences}, {13, streams}}));
        put(harness, "bgmmid.bin",
            sound_input(3, {{0, effects}, {3, bank}, {6, bank}, {8, bank}, {10, bgmmid}, {11, bank}, {12, sequences}, {14, streams}}));
        put(harness, "short_index.bin", sound_input(0, {{9, Bytes(19, 'M')}, {13, Bytes(19, 'M')}, {14, streams}}));
    }
}

// One car's sound: flags, a state of plain values (rpm, levels, speeds, wheels on road and
// gravel), an engine bank and an effect bank whose programs sound, as fuzz/car_sound.cpp reads.
void car_sound_seeds() {
    using namespace kelv::test;
    const auto window = [](Bytes& out, const Bytes& file) {
        Bytes w(2048, 0);
        w[0] = static_cast<std::uint8_t>(file.size());
        w[1] = static_cast<std::uint8_t>(file.size() >> 8);
        std::copy_n(file.begin(), std::min<std::size_t>(file.size(), 2046), w.begin() + 2);
        out.insert(out.end(), w.begin(), w.end());
    };
    const auto real = [](Bytes& out, float f) {
        std::uint32_t w;
        std::memcpy(&w, &f, 4);
        torv::put_u32(out, w);
    };
    ShdBank shd;
    ShdProgram program;
    program.layout = first_match_layout(1);
    program.tones = {ShdTone{}};
    shd.programs = {program, program, program, program};
    shd.samples = adpcm_frame(0x10, 2, 0x3);
    const Bytes effects = shd_bank(shd);
    const Bytes engine = engine_bank({{1000, 600, 1400, 0x4000, 4096, 0}, {3000, 2000, 4000, 0x3000, 4096, 32}},
                                     Bytes(64, 0x11));
    for (std::uint8_t flags : {0x00, 0x07, 0x9A}) {
        Bytes in{flags};
        // position, velocity, rpm, throttle, engine level (raw word), exhaust level, mixes
        for (float f : {3.0f, 0.0f, 10.0f, 0.0f, 0.0f, 30.0f, 2500.0f, 1.0f}) real(in, f);
        for (std::uint32_t w : {90u, 80u}) real(in, std::bit_cast<float>(w));
        for (float f : {1.0f, 0.6f}) real(in, f);
        real(in, std::bit_cast<float>(1u));
        for (float f : {30.0f, 0.3f}) real(in, f);
        for (std::uint32_t w : {1u, 128u, 6144u}) real(in, std::bit_cast<float>(w));
        for (float f : {0.5f, 100.0f, 1.0f, 1.0f, 40.0f}) real(in, f);
        real(in, std::bit_cast<float>(0xFu));
        for (float f : {0.5f, 1.0f, 0.5f, 0.6f}) real(in, f);
        real(in, std::bit_cast<float>(2u));
        for (std::uint32_t wheel = 0; wheel < 4; ++wheel) {
            for (float f : {wheel & 1 ? 1.0f : -1.0f, 0.0f, wheel < 2 ? 1.5f : -1.5f}) real(in, f);
            real(in, std::bit_cast<float>(wheel == 3 ? 2u : 0u));
            real(in, std::bit_cast<float>(1u));
            for (float f : {0.7f, 1.0f, 30.0f, 0.3f, 0.8f}) real(in, f);
        }
        for (float f : {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) real(in, f);
        real(in, std::bit_cast<float>(static_cast<std::uint32_t>(flags % 3)));
        real(in, 0.0f);
        in.resize(1 + 512, 0);
        window(in, engine);
        window(in, effects);
        put("car_sound", "car_" + std::to_string(flags) + ".bin", in);
    }
}

// A race sound: flags, a CRSS window (beds, crowds on a stretch of the road, a sea point),
// then cars standing on the road, the listener among them (one moving faster than sound in the
// second seed) and extra listeners, as fuzz/race_sound.cpp reads.
void race_sound_seeds() {
    using namespace kelv::test;
    const auto real = [](Bytes& out, float f) {
        std::uint32_t w;
        std::memcpy(&w, &f, 4);
        torv::put_u32(out, w);
    };
    const auto word = [&](Bytes& out, std::uint32_t w) { real(out, std::bit_cast<float>(w)); };
    std::array<std::vector<CrssEmitterRecord>, 5> lists;
    lists[0] = {{{0, 0, 0}, {0, 0, 0}, {{0, 0, 0, 0.6f}}}};
    lists[1] = {{{0, 0, 0}, {0, 0, 0}, {{0, 0, 0, 0.3f}}}};
    lists[2] = {{{32, 0, 40}, {32, 0, 120}, {{30, 2, 60, 1.0f}, {34, 2, 80, 0.8f}}}};
    lists[3] = {{{32, 0, 200}, {32, 0, 10}, {{40, 0, 20, 0.7f}}}};
    lists[4] = {{{0, 0, 0}, {0, 0, 0}, {{80, 0, 100, 0.5f}}}};
    const Bytes crss = crss_section(lists);
    for (const std::uint8_t flags : {std::uint8_t{0x2A}, std::uint8_t{0x47}}) {
        Bytes in{flags, static_cast<std::uint8_t>(crss.size()), static_cast<std::uint8_t>(crss.size() >> 8)};
        in.insert(in.end(), crss.begin(), crss.end());
        word(in, 3);
        for (std::uint32_t car = 0; car < 3; ++car) {
            for (float f : {30.0f + 3.0f * static_cast<float>(car), 0.0f, 50.0f + 10.0f * static_cast<float>(car)}) real(in, f);
            for (float f : {0.0f, 0.0f, 20.0f, 0.0f, 0.0f, 1.0f, 20.0f, 3000.0f + 1000.0f * static_cast<float>(car), 1.0f,
                            50.0f + 10.0f * static_cast<float>(car)})
                real(in, f);
            for (std::uint32_t wheel = 0; wheel < 4; ++wheel) {
                for (float f : {30.0f, 0.0f, 50.0f, 0.5f}) real(in, f);
                word(in, wheel);
                word(in, 1);
            }
        }
        const float speed = flags & 1 ? 400.0f : 10.0f;
        for (float f : {32.0f, 1.0f, 60.0f, 0.0f, 0.0f, speed, 1.0f, 0.0f, 0.0f}) real(in, f);
        word(in, 1);
        word(in, 2);
        for (int l = 0; l < 2; ++l) {
            for (float f : {34.0f, 1.0f, 70.0f + 10.0f * static_cast<float>(l), -speed, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f})
                real(in, f);
            word(in, 2);
        }
        word(in, 1);
        word(in, 2);
        real(in, 3.0f);
        put("race_sound", "race_" + std::to_string(flags) + ".bin", in);
    }
}

// Discs and volumes.

void volume_seeds() {
    using namespace kelv::test;
    const std::vector<GameFile> files = {
        {"menu/boot.mpj", "boot " + std::string(40, 'b'), false},
        {"menu/pages/top.pag", std::string(300, 'p'), true},
        {"readme.txt", "read me", false},
        {"empty.bin", "", false},
    };
    put("game_volume", "front.vol", front_volume(files));
    PagedOptions options;
    options.front_entries = 1;
    put("game_volume", "paged.vol", paged_volume(files, options));

    std::vector<TocEntry> entries = {{"data/a.bin", 0, 5, 0, false}, {"data/sub/b.bin", 0, 40, 0, true}, {"c.txt", 0, 3, 0, false}};
    const std::string gz = gzip(std::string(40, 'z'));
    entries[1].stored_size = static_cast<std::uint32_t>(gz.size());
    put("volume", "three_files.vol", toc_part(entries, {"aaaaa", gz, "ccc"}));

    put("program_image", "core.vx4", program_file(0x100000, "program image contents " + std::string(64, 'x')));
}

void disc_seeds() {
    using namespace kelv::test;
    TempDir dir;
    // A synthetic image: the descriptor at 16, the root at 18 with one file at 19.
    SyntheticIso iso;
    const std::string cnf = "BOOT2 = cdrom0:\\SLUS_123.45;1\nVER = 1.00\n";
    iso.sectors[18] = iso_self_and_parent(18, 2048, 18, 2048) +
                      iso_dir_record("SYSTEM.CNF;1", 19, static_cast<std::uint32_t>(cnf.size()), false) +
                      iso_dir_record("DATA", 20, 2048, true);
    iso.sectors[19] = cnf;
    iso.sectors[20] = iso_self_and_parent(20, 2048, 18, 2048) + iso_dir_record("A.BIN;1", 19, 8, false);
    put("iso9660", "synthetic.iso", iso.build());

    UncompressedChd raw;
    raw.hunk_bytes = 4096;
    raw.data = pattern_bytes(4096, 7);
    put("chd", "uncompressed.chd", read_all(raw.write(dir / "raw.chd")));

    const auto small_iso = make_iso(dir / "small.iso", {{"SYSTEM.CNF", cnf}, {"DATA/A.BIN", "abc"}});
    put("chd", "zlib.chd", read_all(make_dvd_chd(dir / "zlib.chd", small_iso, 16384, "zlib")));
    put("chd", "lzma.chd", read_all(make_dvd_chd(dir / "lzma.chd", small_iso, 8192, "lzma")));
    put("chd", "cd.chd", read_all(make_cd_chd(dir / "cd.chd", pattern_bytes(2048, 3) + std::string(2048 * 200, '\0'), CdMode::Mode2Raw, 150)));

    const std::vector<GameFile> files = {
        {"menu/boot.mpj", "boot", false},
        {"menu/pages/top.pag", std::string(200, 'p'), true},
        {"readme.txt", "read me", false},
    };
    const auto full = make_game_iso(dir / "full.iso", full_disc(files));
    put("game_disc", "full.chd", read_all(make_game_chd(dir / "full.chd", full)));
    const auto forelap = make_game_iso(dir / "forelap.iso", forelap_disc(files));
    put("game_disc", "forelap.chd", read_all(make_game_chd(dir / "forelap.chd", forelap)));
    // Without SYSTEM.CNF each edition names its save folders by its own code.
    for (const bool shorter : {false, true}) {
        GameDiscSpec plain = shorter ? forelap_disc(files) : full_disc(files);
        plain.system_cnf.clear();
        const std::string name = shorter ? "forelap_plain" : "full_plain";
        const auto iso = make_game_iso(dir / (name + ".iso"), plain);
        put("game_disc", name + ".chd", read_all(make_game_chd(dir / (name + ".chd"), iso)));
    }

    std::vector<TocEntry> entries = {{"database/paramdb_eu.db", 0, 300, 0, true}, {"menu/a.bin", 0, 1, 0, false}};
    const std::string gz = gzip(std::string(300, 'd'));
    entries[0].stored_size = static_cast<std::uint32_t>(gz.size());
    const std::string program = program_file(
        0x200000, "\0boot\0database/paramdb_eu.db\0gameconf/product.gcf\0gameconf/product_eu.gcf\0tail"s);
    const auto third = make_iso(dir / "third.iso", {{"SYSTEM.CNF", "BOOT2 = cdrom0:\\SLES_123.45;1\nVER = 1.00\nVMODE = PAL\n"},
                                                    {"CORE.VX3", program},
                                                    {"VX3.VOL", toc_part(entries, {gz, "a"})}});
    put("third_disc", "third.chd", read_all(make_dvd_chd(dir / "third.chd", third, 16384, "zlib")));
    put("third_disc", "program.vx3", program);
}

void menu_seeds() {
    using kelv::test::LayoutWidget;
    LayoutWidget bar("SelectBar");
    bar.set("name", "bar"s).set("cond_active", 3.0).set("cond_focus", 2.0);
    LayoutWidget box("ScrollBox");
    box.set("name", "box"s).child(bar).set("geometry", "rect", {"1", "2.5", "-3", "4e1"});
    LayoutWidget root("RootWindow");
    root.set("name", "top \"q\"\n"s)
        .child(box)
        .list("colors", {{"rgba", {"300", "-5", "7", "128"}}, {"", {}, &bar}})
        .widget("pane", LayoutWidget("Pane").set("x", 1.0));
    put("menu_layout", "tree.txt", root.text());
    put("menu_layout", "small.txt", "R { a [1] { b { \"c\\\\\" } } }"s);
    put("menu_layout", "nested.txt", "R { c [1] { P { c [1] { P { n d { 1 } cond_prelight d { 3 } } } } } }"s);

    auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    Tex1Builder t8 = t8_set();
    const std::string t8_bytes = text(t8.build());
    const std::string ct32_bytes = text(ct32_set(1));
    put("menu_gpb", "v0.gpb", kelv::test::gpb_pack({{"t8", t8_bytes}, {"raw", "abc"}}, 0));
    put("menu_gpb", "v1.gpb", kelv::test::gpb_pack({{"ct32", ct32_bytes}, {"t8", t8_bytes}}, 1));
    put("menu_gpb", "v2.gpb",
        kelv::test::gpb_pack({{"packed", kelv::test::packed_file(t8_bytes)}, {"ct32", ct32_bytes}, {"", ""}}, 2));

    put("menu_text_table", "rt03.rt2",
        kelv::test::text_table({{"shop::main", {{"title", "Car shop"}, {"buy", "Buy"}}}, {"p", {{"k", "v"}}}}));
    put("menu_text_table", "rt02.rt2", kelv::test::text_table({{"a", {{"k", "1"}, {"k", "2"}}}}, false));
    // Eight font bytes, then the text.
    put("menu_text_layout", "escapes.txt",
        std::string("\x20\x40\x10\x14\x0A\x0C\x30\x05", 8) +
            "Lap %C0F0 12%%\n%Bc%Bz %F99 \xE3\x81\x82\xEF\xBC\xA1\xF0\x9F\x98\x80\vA B%");
    {
        Bytes ft01(32, 0);
        std::copy_n("FT01", 4, ft01.begin());
        put16(ft01, 16, 2);
        put16(ft01, 18, 1);
        put32(ft01, 20, 32);
        put32(ft01, 24, 40);
        put32(ft01, 28, 64);
        ft01.resize(96, 0);
        put32(ft01, 32, 40);
        put32(ft01, 36, 64);
        put32(ft01, 40, 88);
        ft01[60] = 14;
        ft01[61] = 1;
        put32(ft01, 64, 92);
        put_text(ft01, 88, "sw");
        put_text(ft01, 92, "kj");
        put("menu_text_layout", "spacing.ft01", ft01);
        Bytes program(64, 0);
        const std::uint8_t colors[16] = {200, 0, 0, 0, 0, 200, 0, 0, 0, 0, 200, 0, 9, 9, 9, 0};
        std::copy_n(colors, 16, program.begin() + 24);
        put_text(program, 40, "Gaiji");
        put("menu_text_layout", "program.bin", program);
    }
}

void menu_asset_seeds() {
    using kelv::test::KnjiFaceSpec;
    KnjiFaceSpec face;
    face.name = "face16";
    face.width = 5;
    face.height = 4;
    face.index = {0, 1, 0xFFFF, 2};
    face.cells = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 2, 3, 4, 5}, {15, 0, 15}};
    KnjiFaceSpec wide = face;
    wide.name = "face24";
    wide.width = 8;
    wide.height = 6;
    wide.first_code = 0x3042;
    kelv::test::KnjiPalette palette{};
    for (std::uint32_t k = 0; k < 16; ++k) palette[k] = 0x00102030u * k | (k * 16) << 24;
    put("menu_kanji_font", "two_faces.kf", kelv::test::knji_font({face, wide}, {palette, palette}).bytes);
    put("menu_kanji_font", "flagged.kf", kelv::test::knji_font({face}, {palette}, 1).bytes);
    put("menu_kanji_font", "empty.kf", kelv::test::knji_font({}).bytes);

    kelv::test::ProgramMemory memory(0x100000, 2048);
    memory.list(kelv::test::sample_makers());
    memory.list({{0, "renault"}, {1, "zentova"}, {2, "hks"}, {3, "trial"}});
    memory.list({{0, "JP"}, {1, "US"}, {2, "GBR"}, {3, "FR"}});
    memory.list({{0, "CONCEPT"}, {1, "TUNING"}, {2, "NORMAL"}, {3, "RACING"}});
    Bytes with_base = {0x00, 0x00, 0x10, 0x00};
    with_base.insert(with_base.end(), memory.bytes().begin() + 4, memory.bytes().end());
    put("menu_program_tables", "lists.bin", with_base);
    const std::string file = kelv::test::program_file(0x100000, std::string(memory.bytes().begin(), memory.bytes().end()));
    put("menu_program_tables", "program.elf", file);

    using namespace kelv::test;
    JpegScanWriter scan;
    std::array<int, 64> ac{};
    ac[1] = 5;
    ac[10] = -3;
    scan.block(20, ac);
    scan.block(-4);
    scan.restart(0);
    scan.block(7);
    scan.block(0, ac);
    put("menu_jpeg", "hand_made.jpg",
        jpeg_join({jpeg_soi(), jpeg_flat_quant(0, 2), jpeg_block_tables(), jpeg_restart_interval(2),
                   jpeg_frame(16, 8, {{1, 0x11, 0}}), jpeg_scan({{1, 0x00}}), scan.finish(), jpeg_eoi()}));
}

// Still pictures and a coded stream of flat pictures; the stream's first byte is the
// harness's chunk size.
void video_seeds() {
    using namespace kelv::test;
    std::vector<Mpeg2IntraMacroblock> mbs(6);
    for (std::size_t i = 0; i < mbs.size(); ++i) {
        mbs[i].quantiser_code = i % 2 ? 0 : static_cast<int>(i + 2);
        mbs[i].field_dct = i % 3 == 0;
        for (int k = 0; k < 6; ++k) {
            mbs[i].blocks[k].dc = 40 * k + 10 * static_cast<int>(i);
            mbs[i].blocks[k].ac = {{0, 4}, {3, -9}, {1, 2}};
        }
    }
    const Bytes a = ipum_file(48, 32, ipu_data(0x24, mbs));
    const Bytes b = ipum_file(17, 9, ipu_data(0x71, {mbs[0], mbs[1]}));
    put("ipum", "flags24.ipum", a);
    put("ipum", "flags71.ipum", b);
    put("ipua", "two.ipua", ipua_file({{"first", a}, {"second", b}}));

    Mpeg2Writer w;
    w.bytes.push_back(7);
    put_sequence(w, 32, 32);
    w.group(true, false);
    put_flat_picture(w, 32, 32, 1, 40);
    put_flat_picture(w, 32, 32, 2, 80);
    Mpeg2PictureCoding coding;
    coding.frame_pred_frame_dct = false;
    coding.intra_dc_precision = 2;
    coding.alternate_scan = true;
    put_flat_picture(w, 32, 32, 3, 120, coding);
    w.sequence_end();
    put("mpeg2_decoder", "flat.m2v", w.bytes);
}

// A 32 x 16 movie of three pictures with ADS sound.
kelv::test::PssMovie small_movie() {
    using namespace kelv::test;
    PssMovie m;
    m.width = 32;
    m.height = 16;
    m.frames = {{40}, {90}, {140}};
    m.sound = ads_file(16, 22050, 2, 64, adpcm_body(2, 64, 3, 1));
    return m;
}

// Small PSS movies: with ADS sound, without stamps, and with stacked fields.
void movie_seeds() {
    using namespace kelv::test;
    PssMovie m = small_movie();
    put("movie", "sound.pss", pss_movie(m));
    m.sound.clear();
    m.first_pts = -1;
    put("movie", "unstamped.pss", pss_movie(m));
    m.first_pts = 0;
    m.height = 32;
    m.frames = {{30, 200}, {35, 210}};
    put("movie", "stacked.pss", pss_movie(m));
}

} // namespace

void spec_db_seeds() {
    using kelv::test::DbBytes;
    using kelv::test::DbRow;
    auto b = [](const std::string& s) { return DbBytes(s.begin(), s.end()); };
    kelv::test::PackedOptions kinds;
    kinds.base_rows = {b("0123456789abcdef")};
    put("spec_table", "packed_kinds",
        kelv::test::packed_table(16, {{1, b("0123456789abcdef")}, {1, b("0123456789abXdef")}, {2, b("ZYXWVUTSRQPONMLK")}},
                                 kinds));
    std::vector<DbRow> many;
    for (unsigned i = 0; i < 40; ++i) {
        DbBytes row(12);
        for (unsigned j = 0; j < 12; ++j) row[j] = static_cast<std::uint8_t>((i * 37 + j * 11) & 0xFF);
        many.push_back({i, row});
    }
    put("spec_table", "packed_long_codes", kelv::test::packed_table(12, many));
    kelv::test::PackedOptions tiny;
    tiny.codes = {{0x40, 1, 0}, {'x', 2, 3}, {'y', 3, 1}, {'z', 3, 5}};
    put("spec_table", "packed_tiny_codes", kelv::test::packed_table(3, {{5, b("xyz")}, {6, b("zzx")}}, tiny));
    put("spec_table", "plain", kelv::test::plain_table(6, {{7, b("ABCDEF")}, {7, b("GHIJKL")}, {9, b("mnopqr")}}));
    put("spec_labels", "labels", kelv::test::label_list({{"CAR_A", 10}, {"CAR_B\0\0"s, 11}, {"", 12}}, 35));
    put("spec_strings", "strings", kelv::test::string_pool({"hello", "world\0"s, ""}));

    // The Forelap edition's chassis chain, files cut at "\n--\n".
    auto le32 = [](std::uint32_t v) {
        return DbBytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    };
    auto row_of = [](std::size_t size, std::initializer_list<std::pair<std::size_t, DbBytes>> fields) {
        DbBytes row(size, 0);
        for (const auto& [at, bytes] : fields) std::copy(bytes.begin(), bytes.end(), row.begin() + static_cast<std::ptrdiff_t>(at));
        return row;
    };
    DbBytes chassis(23);
    for (std::size_t i = 0; i < chassis.size(); ++i) chassis[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::vector<DbBytes> parts = {
        kelv::test::plain_table(23, {{5, chassis}, {6, chassis}}),
        kelv::test::label_list({{"ch_mycar_x", 5}, {"ch_solo", 6}}),
        kelv::test::label_list({{"mycar", 1}, {"solo", 2}}),
        kelv::test::plain_table(8, {{1, row_of(8, {{0, le32(77)}, {4, le32(30)}})}, {2, row_of(8, {{0, le32(77)}})}}),
        kelv::test::plain_table(208, {{77, row_of(208, {{48, le32(3)}, {52, le32(7)}, {192, le32(4)}, {196, le32(25)},
                                                        {200, le32(5)}, {204, le32(26)}})}}),
        kelv::test::plain_table(52, {{3, row_of(52, {{30, DbBytes{0xDC, 0x05}}, {32, DbBytes{0xE8, 0x03}}})}}),
        kelv::test::plain_table(64, {{4, row_of(64, {{0, le32(9)}})}}),
        kelv::test::plain_table(64, {{5, row_of(64, {{0, le32(10)}})}}),
        kelv::test::plain_table(4, {{9, DbBytes{11, 0, 165, 45}}, {10, DbBytes{10, 0, 17, 50}}}),
        kelv::test::plain_table(100, {{1, row_of(100, {{4, le32(33)}})}}),
    };
    DbBytes joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) {
            const char* cut = "\n--\n";
            joined.insert(joined.end(), cut, cut + 4);
        }
        joined.insert(joined.end(), parts[i].begin(), parts[i].end());
    }
    put("forelap_tables", "wheels", joined);
}

// Scripts that reach every operator on every kind and the built-in members.
void script_seeds() {
    std::string ops;
    const char* operands[] = {"INT_CONST 7\n", "INT_CONST -2147483648\n", "FLOAT_CONST 2.5\n", "FLOAT_CONST 0x80000000\n",
                              "STRING_CONST \"ab5\"\n", "NIL_CONST\n", "INT_CONST 1\nARRAY_PUSH 1\n", "VARIABLE_PUSH main nothing 1\nEVAL\n"};
    const char* binary[] = {"+", "-", "*", "/", "%", "**", "&", "|", "^", "<<", ">>", "==", "!=", "<", ">", "<=", ">=", "[]"};
    int n = 0;
    for (const char* op : binary) {
        const std::string l = operands[n % 8], r = operands[(n * 3 + 1) % 8];
        ops += "FUNCTION_DEFINE op" + std::to_string(n++) + "(a, b)\nVARIABLE_PUSH a 0\nEVAL\nVARIABLE_PUSH b 1\nEVAL\nBINARY_OPERATOR " +
               op + "\nPOP\n" + l + r + "BINARY_OPERATOR " + op + "\nPOP\nend\n";
    }
    for (const char* op : {"!", "-@", "+@", "~"})
        ops += "FUNCTION_DEFINE un" + std::to_string(n++) + "(a)\nVARIABLE_PUSH a 0\nEVAL\nUNARY_OPERATOR " + op + "\nPOP\nFLOAT_CONST 0\nUNARY_OPERATOR " +
               op + "\nPOP\nend\n";
    ops += "FUNCTION_DEFINE inc(a)\nVARIABLE_PUSH a 0\nUNARY_ASSIGN_OPERATOR @++\nVARIABLE_PUSH a 0\nUNARY_ASSIGN_OPERATOR --\n"
           "VARIABLE_PUSH a 0\nINT_CONST 3\nBINARY_ASSIGN_OPERATOR *\nPOP\nend\n";
    put("script_run", "operators.adc", kelv::test::assemble_adch(ops));

    const auto call = [](const std::string& receiver, const std::string& name, const std::string& args, int count) {
        return receiver + "ATTRIBUTE_PUSH " + name + "\n" + args + "CALL " + std::to_string(count) + "\nPOP\n";
    };
    std::string texts = "FUNCTION_DEFINE texts(a)\n";
    texts += call("STRING_CONST \"%d|%5.1f|%s|%.2t|%x|%%|%-8s|%q\"\n", "format",
                  "INT_CONST 5\nFLOAT_CONST 2.5\nVARIABLE_PUSH a 0\nEVAL\nINT_CONST -50\nINT_CONST 255\nSTRING_CONST \"x\"\n", 6);
    texts += call("STRING_CONST \"{0}-{1}-{0}{}{9}\"\n", "build", "STRING_CONST \"a\"\nINT_CONST 2\n", 2);
    texts += call("STRING_CONST \"a,,b\"\n", "split", "STRING_CONST \",\"\n", 1);
    texts += call("STRING_CONST \"abc\"\n", "substr", "INT_CONST 1\nINT_CONST 1\n", 2);
    texts += call("STRING_CONST \"abc\"\n", "at", "FLOAT_CONST 1.5\n", 1);
    texts += call("STRING_CONST \"abc\"\n", "upcase", "", 0);
    texts += call("STRING_CONST \"ABC\"\n", "downcase", "", 0);
    texts += call("STRING_CONST \"42abc\"\n", "toInt", "", 0);
    texts += call("INT_CONST 4\n", "toFloat", "", 0);
    texts += call("FLOAT_CONST 4.5\n", "toString", "", 0);
    texts += "STRING_CONST \"abc\"\nATTRIBUTE_PUSH size\nEVAL\nPOP\nend\n";
    texts += "FUNCTION_DEFINE grow(a)\nLOCAL_DEFINE t 1\nVARIABLE_PUSH t 1\nSTRING_CONST \"ab\"\nASSIGN\nPOP\nloop:\n"
             "VARIABLE_PUSH t 1\nVARIABLE_PUSH t 1\nEVAL\nBINARY_ASSIGN_OPERATOR +\nPOP\nJUMP loop\nend\n";
    put("script_run", "texts.adc", kelv::test::assemble_adch(texts));

    std::string arrays = "FUNCTION_DEFINE less(a, b)\nVARIABLE_PUSH a 0\nEVAL\nVARIABLE_PUSH b 1\nEVAL\nBINARY_OPERATOR >\nPOP\nend\n"
                         "FUNCTION_DEFINE arrays(a)\nLOCAL_DEFINE x 1\nVARIABLE_PUSH x 1\n"
                         "INT_CONST 3\nINT_CONST 1\nINT_CONST 4\nINT_CONST 4\nINT_CONST 9\nARRAY_PUSH 5\nASSIGN\nPOP\n";
    const std::string x = "VARIABLE_PUSH x 1\nEVAL\n";
    arrays += call(x, "sort", "", 0);
    arrays += call(x, "sort", "VARIABLE_PUSH main less 2\nEVAL\n", 1);
    arrays += call(x, "bsearch", "INT_CONST 4\n", 1);
    arrays += call(x, "push", "INT_CONST 1\nSTRING_CONST \"s\"\n", 2);
    arrays += call(x, "unshift", "INT_CONST 0\n", 1);
    arrays += call(x, "pop", "", 0);
    arrays += call(x, "shift", "", 0);
    arrays += call(x, "erase", "INT_CONST 1\n", 1);
    arrays += call(x, "join", "STRING_CONST \", \"\n", 1);
    arrays += "end\n";
    arrays += "MODULE_DEFINE box\nSET_STATE 0\n";
    arrays += "FUNCTION_DEFINE modules(a)\n";
    const std::string box = "VARIABLE_PUSH main box 0\nEVAL\n";
    arrays += call(box, "defineStatic", "STRING_CONST \"v\"\nINT_CONST 1\n", 2);
    arrays += call(box, "defined", "STRING_CONST \"v\"\n", 1);
    arrays += call(box, "removeStatic", "STRING_CONST \"v\"\n", 1);
    arrays += call(box, "clearStatic", "", 0);
    arrays += call(box, "load", "STRING_CONST \"none\"\n", 1);
    arrays += box + "ATTRIBUTE_PUSH name\nEVAL\nPOP\nend\n";
    put("script_run", "members.adc", kelv::test::assemble_adch(arrays));
}

// The exact_tables harness's input: an 11-byte header, then every present table whole.
void exact_tables_seeds() {
    using torv::sim::exact::ProgramData;
    auto seed = [](const std::string& name, std::uint8_t release, std::uint16_t optional, std::uint32_t cut,
                   std::uint8_t (*byte)(std::size_t)) {
        Bytes b = {release, 255, 255, 255, 0, static_cast<std::uint8_t>(optional), static_cast<std::uint8_t>(optional >> 8)};
        for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<std::uint8_t>(cut >> shift));
        for (int t = 0; t < ProgramData::kTableCount; ++t) {
            if (t >= ProgramData::kCommonTables && !(optional >> (t - ProgramData::kCommonTables) & 1)) continue;
            std::uint32_t n = ProgramData::size_of(static_cast<ProgramData::Table>(t));
            if (cut >> t & 1) {
                n /= 2;
                b.push_back(static_cast<std::uint8_t>(n));
            }
            for (std::uint32_t i = 0; i < n; ++i) b.push_back(t == 0 && i == 11 ? 5 : byte(b.size()));
        }
        for (std::uint8_t x : {0x1Cu, 0x01u, 0u, 0u, 0u}) b.push_back(x);
        put("exact_tables", name, b);
    };
    seed("zeros", 0, 0, 0, [](std::size_t) -> std::uint8_t { return 0; });
    seed("short_edition", 7, 0x1FF, 0, [](std::size_t i) { return static_cast<std::uint8_t>(1 + i * 37 % 251); });
    seed("max", 6, 0x1FF, 0, [](std::size_t) -> std::uint8_t { return 255; });
    seed("cut", 4, 0x1FF, 1u << 21 | 1u << 27, [](std::size_t i) { return static_cast<std::uint8_t>(i); });
}

// The code_index harness's input: base, entry, options, a window, then code words: an entry
// setting gp, a load through a program address, a call, a return and the data it reads.
void code_index_seeds() {
    const std::uint32_t code[] = {0x3C1C0010u, 0x279C0100u, 0x3C020010u, 0x8C430040u, 0x0C040040u,
                                  0x8F830010u, 0x03E00008u, 0x00000000u, 0x0080E02Du, 0xDC433450u,
                                  0x03E00008u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u,
                                  0x00000000u, 0x12345678u, 0x00100000u};
    Bytes b(12 + sizeof code);
    put32(b, 0, 0x100000);
    put32(b, 4, 0x100000);
    b[8] = 1;
    b[9] = 2;
    b[11] = 4;
    for (std::size_t i = 0; i < std::size(code); ++i) put32(b, 12 + 4 * i, code[i]);
    put("code_index", "routines", b);
    b[8] = 7;
    put32(b, 0, 0xFFFFFFC0u);
    put32(b, 4, 0xFFFFFFC0u);
    put("code_index", "top", b);
}

// The program_load harness's input: one HUD-messages site on a lui and addiu routine, one
// rule site on the same routine, and the messages after the code.
void program_load_seeds() {
    Bytes b(10 + 24 + 0x200);
    put32(b, 0, 0x100000);
    put32(b, 4, 0x100000);
    b[8] = 1;
    b[9] = 1;
    const std::uint8_t site[8] = {14, 2, 5, 0, 1, 0, 0, 0}, rule[8] = {0, 2, 5, 255, 0, 0, 0, 0};
    std::copy(site, site + 8, b.begin() + 10);
    std::copy(rule, rule + 8, b.begin() + 22);
    const std::size_t image = 34;
    const std::uint32_t code[] = {0x3C020010u, 0x24420100u, 0x34030100u, 0x03E00008u, 0};
    for (std::size_t i = 0; i < std::size(code); ++i) put32(b, image + 4 * i, code[i]);
    for (std::uint32_t m = 0; m < 16; ++m) {
        const bool speed = (m >= 6 && m <= 9) || m == 12;
        put32(b, image + 0x100 + 8 * m, m);
        put32(b, image + 0x104 + 8 * m, speed ? 120 : m == 13 || m == 14 ? 255 : 0);
    }
    put("program_load", "hud_site", b);
}

// The forelap_program harness's input: an image at the delta bases' area holding their
// values and a return, placed.
void forelap_program_seeds() {
    Bytes b(7 + 0x100);
    put32(b, 0, 0x5031D8);
    b[4] = 1;
    const std::uint32_t deltas[] = {0, 2, 10, 42, 170, 682, 2730, 10922};
    for (std::size_t i = 0; i < std::size(deltas); ++i) put32(b, 7 + 4 * i, deltas[i]);
    put32(b, 7 + 0x40, 0x03E00008u);
    put("forelap_program", "delta_bases", b);
}

// The forelap_car_tables harness's input: flags, body kind, top speed, an event whose wear
// rules hold, a car's Spec and the table areas, from our plausible table set, all zeros and
// all 0xFF.
void forelap_car_tables_seeds() {
    constexpr std::pair<std::uint32_t, std::uint32_t> areas[] = {
        {0x503208, 288}, {0x503CB0, 8},  {0x503E18, 96},  {0x503F20, 8},    {0x503FA8, 696},
        {0x504294, 40},  {0x50430C, 28}, {0x504548, 312}, {0x504930, 1000}, {0x571C78, 44},
    };
    Bytes b = {0x1B, 1};
    b.resize(6);
    put32(b, 2, 280);
    Bytes event(128);
    event[44] = 50, event[45] = 60, event[46] = 10, event[47] = 3, event[48] = 7, event[51] = 20, event[52] = 30;
    b.insert(b.end(), event.begin(), event.end());
    const kelv::sim::Spec spec = kelv::test::turbo_car();
    b.insert(b.end(), spec.bytes.begin(), spec.bytes.end());
    const auto table = kelv::test::forelap_table_bytes();
    for (const auto& [at, n] : areas)
        for (std::uint32_t k = 0; k < n; ++k) {
            const auto it = table.find(at + k);
            b.push_back(it == table.end() ? 0 : it->second);
        }
    put("forelap_car_tables", "tables", b);
    put("forelap_car_tables", "zeros", Bytes(b.size(), 0));
    put("forelap_car_tables", "ones", Bytes(b.size(), 0xFF));
}

// The forelap_convert harness's input: the Forelap core spec of a turbo car with our plausible
// conversion data, an event with a power cap, a base, speeds; then all zeros and all 0xFF.
void forelap_convert_seeds() {
    namespace fl = kelv::sim::forelap;
    const fl::ConvertData data = fl::convert_data(kelv::test::forelap_program(kelv::test::forelap_table_bytes()));
    fl::CoreSpec core{};
    fl::core_spec(kelv::test::turbo_car(), "plain_car", 2, data, core);
    Bytes b(core.begin(), core.end());
    Bytes rules(44);
    rules[3] = 30;
    b.insert(b.end(), rules.begin(), rules.end());
    b.resize(b.size() + 4);
    const std::size_t at = b.size();
    b.resize(at + 4);
    put32(b, at, 0x01A00000u);
    b.insert(b.end(), data.globals.begin(), data.globals.end());
    b.insert(b.end(), data.rows.begin(), data.rows.end());
    b.insert(b.end(), data.aux.begin(), data.aux.end());
    b.insert(b.end(), {data.susp_byte, data.diff_scale, data.diff_torque});
    for (std::uint32_t w : {0x42C80000u, 0x43960000u, 0u, 0x7FFFFFFFu}) {
        const std::size_t k = b.size();
        b.resize(k + 8);
        put32(b, k, w);
        put32(b, k + 4, 0x43480000u);
    }
    put("forelap_convert", "turbo_car", b);
    put("forelap_convert", "zeros", Bytes(b.size(), 0));
    put("forelap_convert", "ones", Bytes(b.size(), 0xFF));
}

const kelv::sim::forelap::Tables& forelap_seed_tables() {
    static const kelv::sim::forelap::Tables t =
        kelv::sim::forelap::tables(kelv::test::forelap_program(kelv::test::forelap_table_bytes()));
    return t;
}

// The forelap_step harness's input: each fixture car of the step runner, its record and
// car part, feel part and the field's constants in the harness's order, placed and stepping
// four times, and again through the pad and aid stages (aid bytes left 0); then all zeros
// and all 0xFF.

void forelap_step_seeds() {
    const kelv::test::ForelapField f = kelv::test::forelap_fixture_field();
    const auto word = [](Bytes& b, std::uint32_t v) {
        const std::size_t at = b.size();
        b.resize(at + 4);
        put32(b, at, v);
    };
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
        Bytes b(torv::sim::exact::kImageSize, 0);
        torv::sim::exact::store_image(f.cars[i], b);
        const auto& part = f.parts[i];
        b.insert(b.end(), part.layout.bytes.begin(), part.layout.bytes.end());
        const auto* tire = reinterpret_cast<const std::uint8_t*>(&part.tire);
        b.insert(b.end(), tire, tire + sizeof part.tire);
        b.push_back(part.part_kind);
        for (const auto v : {part.part_low, part.part_high, part.part_rate, part.part_down_coef}) word(b, v.bits);
        const auto& feel = f.feels[i];
        word(b, feel.share.bits);
        for (const auto v : feel.near.x1078) word(b, v.bits);
        b.insert(b.end(), feel.near.speed_part_state.begin(), feel.near.speed_part_state.end());
        word(b, feel.near.level2.bits);
        for (const auto v : f.step.slipstream.values) word(b, v.bits);
        for (const auto v : f.step.condition.values) word(b, v.bits);
        for (const auto v : {f.step.flap_accel, f.step.flap_kick, f.step.flap_kick_chance, f.step.flap_rough,
                             f.step.flap_rough_chance, f.step.flap_spring, f.step.flap_damping})
            word(b, v.bits);
        const auto& w = f.wear;
        for (const auto v : {w.start_wear, w.start_grip_loss, w.wear_a, w.grip_a, w.wear_b, w.grip_b, w.wear_limit,
                             w.grip_limit, w.grip_keep, w.wear_scale})
            word(b, v.bits);
        b.push_back(f.pit.on);
        word(b, f.pit.mode);
        const auto& sp = f.speed[i];
        for (const std::uint32_t v : {sp.lean_on, sp.roll_on, sp.lean_angle.bits, sp.lean_offset.bits}) word(b, v);
        Bytes pad = b;
        b.insert(b.end(), {0, 1, 3});
        put("forelap_step", "fixture_car_" + std::to_string(i), b);
        // The same car driven through the pad stage for four steps: an analog stick turning
        // left with the throttle down, then a digital pad braking and steering right.
        pad.insert(pad.end(), {0, 3, 3});
        const auto frame = [&pad](std::uint8_t flags, std::uint8_t kind, std::int16_t steer, std::uint16_t thr,
                                  std::uint16_t brake) {
            torv::sim::exact::PadFrame f;
            f.pad_flags = flags;
            f.pad_kind = kind;
            f.pad_steer = steer;
            f.pad_throttle = thr;
            f.pad_brake = static_cast<std::int16_t>(brake);
            const auto* raw = reinterpret_cast<const std::uint8_t*>(&f);
            pad.insert(pad.end(), raw, raw + sizeof f);
        };
        frame(0x07, 2, 1200, 4096, 0);
        frame(0x07, 2, 2400, 4096, 0);
        frame(0x00, 0, -1, 0, 1);
        frame(0x00, 0, -1, 0, 1);
        pad.push_back(static_cast<std::uint8_t>(i % 3));
        const auto* controls = reinterpret_cast<const std::uint8_t*>(&forelap_seed_tables().controls);
        pad.insert(pad.end(), controls, controls + sizeof(kelv::sim::forelap::Controls));
        pad.push_back(forelap_seed_tables().pedal_ease);
        put("forelap_step", "pad_car_" + std::to_string(i), pad);
        // And through the steering, drive and feel stages with the fixture's own tables.
        Bytes drive = pad;
        drive[b.size() + 1] = 7;
        drive.insert(drive.end(), 18, 0);
        const auto raw = [&drive](const auto& v) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
            drive.insert(drive.end(), p, p + sizeof v);
        };
        const auto& t = f.own_tables;
        raw(part.drive);
        raw(part.chassis);
        raw(part.hybrid);
        drive.push_back(part.gear_class);
        drive.push_back(part.body_kind);
        raw(part.xe_pair);
        raw(part.steer_offset_rate);
        raw(part.fuel_total);
        raw(t.surface_steer);
        raw(t.tire_bytes);
        raw(t.slip);
        raw(t.slip_force);
        raw(t.body_angles);
        raw(t.brake_heat.values);
        raw(t.road);
        raw(t.drive);
        drive.insert(drive.end(), {0, 20, 0, 236});
        const kelv::sim::Program program = kelv::test::forelap_program(kelv::test::forelap_table_bytes());
        const auto force = kelv::sim::forelap::force_bytes(program);
        drive.insert(drive.end(), force.begin(), force.end());
        drive.insert(drive.end(), {static_cast<std::uint8_t>(i % 4), 2, 3});
        const auto slide = kelv::sim::rules::slide_block(program);
        drive.insert(drive.end(), slide.begin(), slide.end());
        put("forelap_step", "drive_car_" + std::to_string(i), drive);
        if (i == 0) {
            put("forelap_step", "zeros", Bytes(b.size(), 0));
            put("forelap_step", "ones", Bytes(b.size(), 0xFF));
        }
    }
}

// The car records file, and databases around one car and one race event, files cut at "\n--\n".
void car_db_seeds() {
    using kelv::test::DbBytes;
    auto joined = [](const std::vector<DbBytes>& parts) {
        DbBytes out;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i) out.insert(out.end(), {'\n', '-', '-', '\n'});
            out.insert(out.end(), parts[i].begin(), parts[i].end());
        }
        return out;
    };
    kelv::db::CarRecords records;
    records.label = "my_car";
    records.id = 1;
    records.rows = {{"GENERIC_CAR", "my_car", 1, DbBytes(24, 1)}, {"RACE", "race_x", 50, {}}};
    records.texts = {{"UnistrDB", 0, "zero"}, {"UnistrDB", 1, "one"}};
    records.car_file = kelv::test::car_file_of(1, {{50, 35}});
    put("car_records", "records", records.serialize());

    const kelv::test::FileTree tree = kelv::test::car_db_tree();
    std::vector<DbBytes> car;
    for (const char* name : {"GENERIC_CAR.idi", "GENERIC_CAR.dbt", "DEFAULT_PARTS.idi", "DEFAULT_PARTS.dbt", "CHASSIS.idi",
                             "CHASSIS.dbt", "FRONTTIRE.dbt", "REARTIRE.dbt", "TIRESIZE.dbt", "ENGINE.dbt",
                             "ENEMY_CARS.dbt", "UnistrDB.sdb", "CAR_NAME_american.dbt", "CARS/0000000000000001"})
        car.push_back(*tree.read(std::string(kelv::test::kCarFolder) + name));
    put("car_records_collect", "car", joined(car));

    DbBytes event(151, 0);
    event[118] = 1;
    event[119] = 23;
    const DbBytes race = joined({
        kelv::test::label_list({{"race_a", 5}}),
        kelv::test::plain_table(151, {{5, event}}),
        kelv::test::plain_table(24, {{10, kelv::test::db_row(24, {{0, 1}, {8, 2}})}, {11, kelv::test::db_row(24, {{0, 3}})}}),
        kelv::test::label_list({{"enemy_10", 10}}),
        kelv::test::label_list({{"car_a", 1}}),
        kelv::test::label_list({{"course", 0}}),
        kelv::test::car_file_of(2, {{10, 38}, {11, 34}}),
    });
    for (std::uint8_t edition : {0, 1}) {
        DbBytes seed = {edition};
        seed.insert(seed.end(), race.begin(), race.end());
        put("race_events", edition ? "forelap" : "full", seed);
    }
}

void game_font_seeds() {
    using namespace kelv::test;
    const Bytes table = utbl_file({{0x21, 0x30, 0}, {0x7E, 0x31, 3}, {0x21, 0x20, 4}}, {0x4E9C, 0x5516, 0, 0x611B, 0x3042}, 5);
    put("game_text", "jis.utbl", table);
    put("game_text", "mixed.txt", std::string("A\x80\x80\x81\xE9\x86\x31\x87\xA1\xB0\x21\xB0\xA1\x95\x41 \xE3\x81\x82\xC3\x28\x0A", 22));
    const MltxFile mltx = mltx_file({"title", "menu", "title"}, {{"Hello", "\x81\xE9t\xE9", ""}, {"Bonjour", "", "x"},
                                                                {"Hallo", "Men\x81\xFC", ""}, {"", "", ""},
                                                                {"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"},
                                                                {"k", "l", "m"}});
    put("mltx", "eight_pools.mltx", mltx.bytes);
    put("mltx", "one_pool.mltx", mltx_file({"k"}, {{"v"}}).bytes);
    Ft01Font font;
    font.first = 0x20;
    font.last = 0x43;
    font.profile_length = 4;
    font.kanji_advance = 12;
    font.kanji_height = 12;
    font.profiles = {{1, 2, 3, 4}, {-1, 0, 5, 127}};
    font.glyphs.resize(0x24);
    font.glyphs[0] = {0, 0, 0, 0, 4, 0, 0, 0, 1};
    for (int g = 0x21; g < 0x24; ++g) font.glyphs[g] = {1, -2, 6, 8, 7, static_cast<std::uint8_t>(8 * (g - 0x21)), 0, 0, 1};
    font.texture = font_texture(5, 3, 2, [](int k, std::uint32_t x, std::uint32_t y) {
        return ((x + y + k) % 3 == 0) ? 0x80FFFFFFu : 0u;
    });
    put("ft01", "two_textures.fnt", ft01_file({font}).bytes);
    Ft01Font one = font;
    one.name = "menu";
    one.texture = font_texture(4, 2, 1, [](int, std::uint32_t x, std::uint32_t) { return x % 2 ? 0x80FFFFFFu : 0u; });
    put("ft01", "two_fonts.fnt", ft01_file({font, one}).bytes);
    KanjiBlock a;
    a.first = 0x3021;
    a.last = 0x3024;
    a.width = 5;
    a.height = 6;
    a.index = {0, 1, 0, 2};
    a.name = "kanji";
    a.glyphs = {std::vector<std::uint8_t>(30, 15), std::vector<std::uint8_t>(30, 7), std::vector<std::uint8_t>(30, 1)};
    KanjiBlock b = a;
    b.first = 0x4021;
    b.last = 0x4022;
    b.name.clear();
    b.index = {0, 1};
    std::vector<std::uint32_t> palette(16);
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = 0x00FFFFFFu | ((i * 8) << 24);
    put("kanji_font", "two_blocks.knji", knji_file({a, b}, {palette, palette}).bytes);
    put("kanji_font", "short_glyphs.knji", knji_file({[&] { KanjiBlock s = a; s.glyph_bytes = 5; return s; }()}).bytes);
    std::vector<std::uint16_t> index(8836, 0);
    index[1] = 1;
    put("kanji_font", "small.kft0", kft0_file(242, index, Bytes(2 * 242, 0x5A)));
}

// Mot1 motions with every part and operation, and LMOV streams; a motion's last 16 bytes are
// the harness's times.
void menu_motion_seeds() {
    using namespace kelv::test;
    Mot1Clip walk;
    walk.name = "walk";
    walk.end = 4.0f;
    walk.loop_start = 1.0f;
    walk.channels = {{0.0f, 1.0f, {{1, 1, 2, 3}, {0, 2, 3, -1}}, -1}, {0.5f, 0.0f, {}, -1}};
    walk.events = {{"step", {{0.5f, 1.0f}, {2.5f, 2.0f}}}};
    Mot1Entry first;
    first.clips = {0, 1};
    first.duration = 3.0f;
    first.name = "intro";
    Mot1Entry second;
    second.clips = {1};
    second.start = 3.0f;
    second.duration = 2.0f;
    second.skip = 2;
    second.hold = true;
    second.reverse = true;
    second.stage = 1;
    Mot1Program p;
    p.push().op(5, {mot1_channel(0), mot1_constant(1.0f), mot1_channel(1)}).node("body");
    p.op(6, {mot1_constant(0.5f)}).op(7, {mot1_channel(1)}).op(8, {mot1_constant(1.0f)}).pop();
    p.op(9, {mot1_constant(2.0f), mot1_constant(1.0f), mot1_channel(0)});
    p.op(19, {mot1_channel(0), mot1_constant(0.25f), mot1_channel(1)}).node("head");
    p.op(10, {mot1_constant(50.0f)});
    std::vector<Mot1Value> nine(9, mot1_constant(1.0f));
    nine[4] = mot1_channel(0);
    p.op(11, nine);
    p.op(13, {mot1_constant(1), mot1_constant(2), mot1_constant(3), mot1_constant(4)});
    p.op(15, {mot1_constant(1), mot1_constant(2), mot1_constant(3)});
    p.op(16, {mot1_channel(0)}, "gain");
    p.op(17, {mot1_constant(1), mot1_constant(2)}, "pair");
    p.op(18, {mot1_constant(1), mot1_constant(2), mot1_channel(1)}, "triple");
    Mot1Object object;
    object.clips = {walk, Mot1Clip{"run", 2.0f, 0.0f, {{0.0f, 2.0f, {{0, 0, 1, 1}}, -1}}, {}}};
    object.sequences = {{{first, second}, 5.0f}};
    object.program = p.end();
    Bytes times;
    for (float t : {0.75f, 1.5f, 2.25f, 0.5f})
        for (int i = 0; i < 4; ++i) times.push_back(static_cast<std::uint8_t>(std::bit_cast<std::uint32_t>(t) >> (8 * i)));
    Bytes one = mot1_file({object}, {{"pit", 0, 1, 0}, {"crew", 1, 0, 0}}).bytes;
    one.insert(one.end(), times.begin(), times.end());
    put("menu_motion", "one_object.mot", one);
    Mot1Object bare;
    bare.program = Mot1Program().node("only").end(1);
    put("menu_motion", "two_objects.mot", mot1_file({object, bare}, {{"a", 1, 0, 0}}).bytes);

    LmovStream stream;
    for (std::size_t i = 0; i < stream.header.size(); ++i) stream.header[i] = 0.05f * float(i);
    for (int f = 0; f < 4; ++f) stream.frames.push_back({0, 1, float(f), 10, 20, 30, 45, 1.0f, 0.5f});
    put("menu_model_stream", "four_frames.lmv", lmov_stream(stream));
    put("menu_model_stream", "empty.lmv", lmov_stream(LmovStream{}));
}

// Stage motions of the car stage: a clip of keyed channels, an extra block and every scene
// operation; the last 8 bytes are the harness's times.
void stage_motion_seeds() {
    using namespace kelv::test;
    Mot1Clip stage;
    stage.name = "stage";
    stage.end = 6.0f;
    stage.loop_start = 1.0f;
    stage.channels = {{0.0f, 1.0f, {{1, 1, 2, 3}, {0, 2, 3, -1}}, -1}, {0.0f, 0.5f, {}, -1}};
    Mot1Program p;
    p.op(1).node("skip").op(10, {mot1_channel(0)});
    std::vector<Mot1Value> nine(9, mot1_constant(1.0f));
    nine[0] = mot1_channel(0);
    nine[8] = mot1_channel(1);
    p.op(11, nine);
    p.light(15, 0, {mot1_constant(0), mot1_channel(1), mot1_constant(1)});
    p.light(12, 0, {mot1_constant(1), mot1_constant(1), mot1_constant(1), mot1_constant(1)});
    p.light(13, 1, {mot1_channel(0), mot1_constant(0.2f), mot1_constant(0.2f), mot1_constant(1)});
    p.light(14, 2, {mot1_constant(0.5f), mot1_constant(0.5f), mot1_channel(1), mot1_constant(1)});
    p.op(16, {mot1_channel(0)}, "fade").op(16, {mot1_constant(0.25f)}, "lift");
    Mot1Object object;
    object.clips = {stage};
    object.sequences = {{{}, 5.0f}};
    object.program = p.end();
    Bytes one = mot1_file({object}).bytes;
    for (float t : {0.75f, 2.5f}) torv::put_u32(one, std::bit_cast<std::uint32_t>(t));
    put("stage_motion", "stage.mot", one);
    Mot1Object bare;
    bare.program = Mot1Program().end(0);
    put("stage_motion", "no_clips.mot", mot1_file({bare}).bytes);
}

// Two listed driving cars with four entrants (one as sold, one with its own settings, one
// with a parts list of its own and one that cannot be built), an event with a pool of them,
// cut as the entrant reports' harness cuts its files, with the driving program's table window.
void ai_entrants_seeds() {
    using kelv::test::DbBytes;
    using kelv::test::db_row;
    kelv::test::PartDb parts;
    kelv::test::list_driving_stock(parts, "car_a", 2, 900);
    kelv::test::list_driving_stock(parts, "car_b", 3, 901);
    for (std::uint32_t car : {2u, 3u}) parts.table_row("CAR_VARIATION_american", car, db_row(8, {{0, 300 + car}}));
    parts.labels("DEFAULT_PARTS", {{"parts_a", 900}, {"parts_b", 901}});
    DbBytes param(40, 0);
    for (std::size_t i = 0; i < param.size(); ++i) param[i] = static_cast<std::uint8_t>(3 * i + 1);
    parts.table_row("DEFAULT_PARAM", 50, param);
    parts.labels("DEFAULT_PARAM", {{"param_a", 50}});
    parts.table_row("ENEMY_CARS", 10, db_row(24, {{0, 2}, {8, 900}, {16, 0}}));
    parts.table_row("ENEMY_CARS", 11, db_row(24, {{0, 2}, {8, 900}, {16, 50}}));
    parts.table_row("ENEMY_CARS", 12, db_row(24, {{0, 3}, {8, 900}, {16, 0}}));
    parts.table_row("ENEMY_CARS", 13, db_row(24, {{0, 2}, {8, 0}, {16, 0}}));
    parts.labels("ENEMY_CARS", {{"e_same", 10}, {"e_param", 11}, {"e_parts", 12}, {"e_broken", 13}, {"e_ghost", 99}}, 38);
    DbBytes race(151, 0);
    torv::put_le32_at(race, 0, 7);
    race[62] = 4, race[67] = 3, race[95] = 80, race[91] = 70, race[87] = 60;
    parts.table_row("RACE", 5, race);
    parts.labels("RACE", {{"race_a", 5}}, 35);
    parts.labels("COURSE", {{"ring", 7}});
    parts.db();
    Bytes out;
    const auto cut = [&out] {
        for (char c : std::string("\n--\n")) out.push_back(static_cast<std::uint8_t>(c));
    };
    const std::vector<std::string>& names = kelv::fuzz::entrant_files();
    for (std::size_t i = 0; i + 2 < names.size(); ++i) {
        if (const auto file = parts.tree().read(std::string(kelv::test::kPartDbFolder) + names[i]))
            out.insert(out.end(), file->begin(), file->end());
        cut();
    }
    DbBytes pool = db_row(8, {{0, 3u}});
    for (std::uint32_t id : {10u, 11u, 12u}) {
        const DbBytes entry = db_row(16, {{0, id}, {4, 38}});
        pool.insert(pool.end(), entry.begin(), entry.end());
    }
    out.insert(out.end(), pool.begin(), pool.end());
    cut();
    const auto program = kelv::test::driving_disc_program_bytes();
    for (std::uint32_t a = kelv::fuzz::kTableWindowLoad; a < kelv::fuzz::kTableWindowEnd; ++a)
        out.push_back(program.count(a) ? program.at(a) : 0);
    put("ai_entrants", "entrants", out);
}

// A listed stock car (the full car's parts under "test car", an adjustable gearbox) as the
// stock harness cuts its files, with the full car's program bytes in the table window.
void sim_stock_seeds() {
    kelv::test::PartDb parts;
    const kelv::sim::Equipment car = kelv::test::full_car(parts);
    constexpr unsigned kGear = 11;
    kelv::test::DbBytes gear(48, 0);
    for (std::size_t i = 0; i < 6; ++i) kelv::test::put16(gear, 2 * i, static_cast<std::uint16_t>(3500 - 400 * i));
    kelv::test::put16(gear, 22, 3000);
    kelv::test::put16(gear, 24, 3000);
    kelv::test::put16(gear, 26, 5000);
    kelv::test::put16(gear, 28, 4100);
    gear[36] = 6;
    gear[37] = 1;
    gear[38] = 15;
    gear[39] = 40;
    gear[40] = 28;
    parts.row(kGear, 19, gear);
    std::vector<std::pair<unsigned, std::uint32_t>> list{{kGear, 19}};
    constexpr std::pair<unsigned, std::uint32_t> kPlaces[] = {
        {6, kelv::sim::place::chassis}, {10, kelv::sim::place::drivetrain}, {12, kelv::sim::place::engine},
        {25, kelv::sim::place::front_tire}, {26, kelv::sim::place::rear_tire}};
    for (auto [kind, where] : kPlaces)
        if (const std::int64_t id = car.part(where); id != kelv::sim::kNoPart)
            list.emplace_back(kind, static_cast<std::uint32_t>(id));
    kelv::test::DbBytes row(24, 0);
    row[19] = 1;
    row[20] = 7;
    parts.car_parts("test car", 2, row, 900, list);
    parts.db();
    std::vector<std::string> names{"GENERIC_CAR.idi", "GENERIC_CAR.dbt", "DEFAULT_PARTS.idi", "DEFAULT_PARTS.dbt"};
    for (std::size_t k = 1; k < kelv::db::PartTable::kNames.size(); ++k)
        names.push_back(std::string(kelv::db::PartTable::kNames[k]) + ".dbt");
    names.insert(names.end(), {"VARIATIONamerican.dbt", "CAR_VARIATION_american.dbt"});
    Bytes out;
    for (const std::string& name : names) {
        if (const auto file = parts.tree().read(std::string(kelv::test::kPartDbFolder) + name))
            out.insert(out.end(), file->begin(), file->end());
        for (char c : std::string("\n--\n")) out.push_back(static_cast<std::uint8_t>(c));
    }
    const auto program = kelv::test::full_car_program_bytes();
    for (std::uint32_t a = kelv::fuzz::kTableWindowLoad; a < kelv::fuzz::kTableWindowEnd; ++a)
        out.push_back(program.count(a) ? program.at(a) : 0);
    put("sim_stock", "listed_car", out);
}

// The spec build's input: flags, aid options, 30 program bytes, the equipment, then rows of
// (u8 table, u32 id, u16 length, bytes); see fuzz/spec_build.cpp.
void spec_build_seeds() {
    static constexpr std::uint32_t kProgramBytes[30] = {
        0x620E09, 0x620E0B, 0x620E15, 0x620E16, 0x620E22, 0x620E23, 0x620E2B, 0x620E2C, 0x620E2D, 0x6224A0,
        0x6224A1, 0x6224A2, 0x6224A3, 0x6224A4, 0x6224A5, 0x6224A6, 0x6224A7, 0x6224A8, 0x6A4028, 0x6A4029,
        0x6A402A, 0x6A402B, 0x6A402C, 0x6A402D, 0x6A4030, 0x6A4031, 0x6A4032, 0x6A4033, 0x6A4034, 0x6A4035};
    auto input = [](std::uint8_t flags, std::uint8_t aids, const kelv::sim::Equipment& e,
                    const std::vector<kelv::test::PartDb::Entry>& rows, std::uint8_t category) {
        Bytes out = {flags, aids};
        const auto program = kelv::test::full_car_program_bytes();
        for (std::uint32_t a : kProgramBytes) out.push_back(program.count(a) ? program.at(a) : 0);
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        for (const auto& r : rows) {
            std::uint8_t table = 34;
            for (std::uint8_t k = 0; k < 34; ++k)
                if (r.table == kelv::db::part_table_name(k)) table = k;
            Bytes bytes = r.bytes;
            if (table == 0 && bytes.size() > 19) bytes[19] = category;
            out.push_back(table);
            torv::put_u32(out, r.id);
            out.push_back(static_cast<std::uint8_t>(bytes.size()));
            out.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        return out;
    };
    kelv::test::PartDb db;
    const kelv::sim::Equipment car = kelv::test::full_car(db);
    const auto rows = db.rows();
    put("spec_build", "full_car_europe", input(0x03, 0x07, car, rows, 1));
    put("spec_build", "loose_surface", input(0x01 | 2 << 3, 0x0F, car, rows, 2));
    put("spec_build", "other_edition", input(0x00, 0x05, car, rows, 3));
    put("spec_build", "no_rows", input(0x01, 0x00, kelv::sim::Equipment(), {}, 0));
}

// Course files, RNW4 roads and drivers' files: small roads with clusters, a tree, lamps and
// walls; drivers' files in both line layouts.
void course_seeds() {
    using kelv::test::AiPoint;
    kelv::test::Rnw4 road = kelv::test::flat_road(3, 2, 10.0f, -5.0f, 4.0f, 0.1f, -0.2f, 1.0f);
    road.bounds_min = {-5, 0, 4};
    road.bounds_max = {25, 5, 24};
    road.vertices[2].light = 90;
    road.vertices[2].second_light = 0xC0;
    road.places = {{1, 2, 3, 0.5f}};
    road.second_places = {{4, 5, 6, 1.5f}};
    road.checkpoints = {{0, 0, 4, 5, 0, 4, 10, 0, 4, 0}};
    road.index_list_1 = {1, 2};
    road.lamps = {{2, {0, -1, 0}, {5, 6, 7}, 1.0f}};
    road.lamp_refs = {0, -1};
    road.lamps_per_vertex = 2;
    road.clusters = {{{0, 1, 2}, 1, 2}, {{3, 4, 5}, 3, 4}, {{6, 7}, 5, 6}, {{8, 9, 10, 11}, 7, 8}};
    road.depth = 2;
    road.tree = {31, 128 + 31, 192};
    road.walls = {{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 0, 10, -3}, {20, 0, 0, -1}};
    road.wall_list = {0, 1, 2};
    road.triangles[0].wall_refs = 0x02000001;
    const Bytes rnw4 = road.bytes();
    put("runway", "clusters.rnw4", rnw4);
    put("runway", "plain.rnw4", kelv::test::flat_road(4, 4, 8.0f).bytes());
    {
        // Byte 0 even: a block of query points, then the section; odd: fields one by one.
        auto with_points = [](const Bytes& section, const std::vector<float>& points) {
            Bytes b{0, static_cast<std::uint8_t>(points.size() * 4), static_cast<std::uint8_t>(points.size() * 4 >> 8)};
            for (float f : points) {
                std::uint32_t u;
                std::memcpy(&u, &f, 4);
                torv::put_u32(b, u);
            }
            b.insert(b.end(), section.begin(), section.end());
            return b;
        };
        kelv::test::Rnw4 ring = road;
        kelv::test::face_up(ring);
        ring.checkpoints = {{-5, 1, 4, 5, 1, 4, 25, 1, 4, 0}, {-5, 1, 14, 5, 1, 14, 25, 1, 14, 10}, {-5, 1, 24, 5, 1, 24, 25, 1, 24, 20}};
        ring.index_list_1 = {0, 1, 2, 7};
        put("road_ground", "clusters", with_points(ring.bytes(), {1, 3, 6, 12, 2, 15, 24, 1, 20, -5, 0, 4}));
        put("road_ground", "plain", with_points(kelv::test::flat_road(4, 4, 8.0f).bytes(), {4, 1, 4}));
        Bytes fields{1};
        for (int i = 0; i < 400; ++i) fields.push_back(static_cast<std::uint8_t>((i * 37 + 11) ^ (i >> 3)));
        put("road_ground", "fields", fields);
    }

    // Race sessions: two standing cars; five cars with grid places, kinds and speeds; one
    // rolling car on a line start.
    put("sim_session", "standing", Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
    put("sim_session", "grid", Bytes{4,  3, 0, 7, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 7, 1, 0, 0, 0, 0, 6, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0x48, 0x41, 0, 0});
    put("sim_session", "line", Bytes{0, 0x22, 0, 3, 0, 0, 0, 2, 0, 0, 0x20, 0x42, 0, 0, 0x48, 0xC3, 0, 0, 0, 0,
                                     0xDB, 0x0F, 0x49, 0x40, 5, 0, 0, 0, 60, 0, 0, 0, 1, 0, 0});
    // Six cars on the throttle for a few steps; a loaded moment and a restored memory of zeros.
    Bytes drive{0};
    for (int step = 0; step < 8; ++step) {
        drive.push_back(6);
        for (int car = 0; car < 6; ++car) drive.insert(drive.end(), {2, 0, 0, 0, 0x3F, 0, static_cast<std::uint8_t>(car & 1), 0, 1});
        drive.insert(drive.end(), {0x0F, 0});
    }
    put("sim_step", "drive", drive);
    Bytes moment(400, 0);
    moment[0] = 3;
    put("sim_step", "records", moment);

    const std::vector<std::vector<AiPoint>> lines{{{1, 2, 3, 10.5f, -4.25f, 30.0f, 1024.0f, 0x12345}, {0, 0, 0, 11, -5, 31, -512, 7}},
                                                  {},
                                                  {{4, 5, 6, -1, 2, 3, 100, 9}}};
    const Bytes fixed = kelv::test::fixed_lines(lines);
    const Bytes block(40, 0x5A);
    put("ai_data", "adln.ai", kelv::test::drivers_file({{1, kelv::test::adln_lines(lines, 10)}, {2, block}, {5, Bytes(150, 1)}}));
    put("ai_data", "fixed.ai", kelv::test::drivers_file({{1, fixed}, {3, block}}));

    const Bytes course = kelv::test::course_file({{1, kelv::test::bytes_of("MDLS0000")},
                                                  {31, fixed},
                                                  {32, kelv::test::env0_block(2.0f, 0.7f)},
                                                  {37, Bytes(70, 3)},
                                                  {38, Bytes(31, 4)},
                                                  {55, rnw4}},
                                                 64);
    put("course_file", "course.crs", course);
    put("course_file", "long_table.crs", kelv::test::course_file({{1, kelv::test::bytes_of("VXM1")}, {60, Bytes(8, 1)}}, 64));
}

// VIF packets and VXM1 models: every vertex place, a skinned and a morphing packet, and node
// programs with matrices, switches, level of detail, morphs and calls.
// Models for the builder: the showcase (textures, materials, reflections, alpha tests, masks,
// an animated node and a morph) and a model of alpha-writing and destination-alpha draws.
void vxm1_model_seeds() {
    using kelv::test::NodeProgram;
    using kelv::test::Vxm1Builder;
    put("vxm1_model", "showcase.vxm1", kelv::test::showcase_model());
    Vxm1Builder b;
    kelv::test::PacketSpec q = kelv::test::quad(0, kelv::test::kPrimStrip | kelv::test::kPrimTme | kelv::test::kPrimAbe);
    q.colours = {{128, 128, 128, 128}, {128, 128, 128, 64}, {128, 128, 128, 32}, {128, 128, 128, 0}};
    Vxm1Builder::Chunk c;
    c.flags = 4;
    c.packets.push_back({kelv::test::vxm1_packet(q), 1, {}});
    b.chunks.push_back(c);
    NodeProgram n;
    n.op(0x24).u32(0xFFFFFFFFu).draw(0).op(0x24).u32(0x00FFFFFFu).draw(0).op(0x24).u32(0).op(0x20).u8(0x58).u8(0).draw(0);
    n.op(0x20).u8(0x54).u8(0).draw(0).op(0x20).u8(0x48).u8(0).op(0x25).op(0x2E).op(0x2F).u8(3).draw(0).end();
    b.node(n);
    kelv::test::SetPicture p;
    for (std::uint32_t i = 0; i < 16; ++i) p.texels.push_back((i * 9) << 24 | 0x00808080u);
    b.texture_sets = {kelv::test::ct32_set({p})};
    b.base_list = {0};
    put("vxm1_model", "alpha.vxm1", b.build());
}

void vxm1_seeds() {
    using kelv::test::NodeProgram;
    using kelv::test::VifWriter;
    using kelv::test::Vxm1Builder;
    const std::array<float, 3> pos[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::array<float, 2> uv[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const std::array<std::uint8_t, 4> col[4] = {{128, 64, 0, 128}, {1, 2, 3, 4}, {200, 0, 0, 128}, {0, 0, 0, 0}};
    const std::vector<std::uint32_t> strips = {4};
    VifWriter plain;
    plain.gif_tag(0x14).positions(pos).uvs(uv).normals(pos).colours(col).strips(strips).word(0x14000000u);
    VifWriter morph = plain;
    morph.positions(pos, 0x20).uvs(uv, 0x60).normals(pos, 0xA0).colours(col, 0xA0);
    VifWriter env;
    env.positions(pos).normals(pos, 0x40).strips(strips);
    VifWriter misc;
    misc.word(0x20000000u).word(0xFFFFFFFFu).command(0x30000000u, Bytes(16, 7)).command(0x4A010000u, Bytes(8, 1));
    misc.command(0x50000001u, Bytes(16, 2)).command(kelv::test::unpack_code(3, 3, 0x80, 2), Bytes{0xFF, 0x7F, 0x00, 0x80});
    put("vif", "plain.vif", plain.packet());
    put("vif", "morph.vif", morph.packet());
    put("vif", "misc.vif", misc.packet());

    Vxm1Builder b;
    NodeProgram root;
    root.push().rotate_x(45).draw(0).pop().translate(1, 2, 3).scale(2, 2, 2).rotate(0, 1, 0, 0.5f).call(1);
    const std::uint32_t sw = root.at();
    root.switch_on(7, 2);
    const std::uint32_t jump = root.at();
    root.jump8(0);
    const std::uint32_t branch0 = root.at();
    root.draw(1).jump8(0);
    const std::uint32_t branch1 = root.at();
    root.weight(0.3f).morph(0, 3);
    const std::uint32_t join = root.at();
    root.aim(sw + 4, branch0).aim(sw + 6, branch1).aim8(jump, join).aim8(branch0 + 2, join);
    const std::uint32_t lod = root.at();
    root.lod(2);
    const std::uint32_t near = root.at();
    root.draw16(2).end();
    root.aim(lod + 18, near).aim(lod + 20, near);
    NodeProgram child;
    child.op(0x21).u32(0x123456).op(0x22).op(0x1C).u8(3).u8(0x40).op(0x20).u8(0x48).u8(0).op(0x36).f32(0.5f).draw(2).end();
    b.node(root).node(child);
    b.chunk(plain.packet()).chunk(morph.packet()).chunk(env.packet());
    Vxm1Builder::Packet skinned;
    VifWriter skin_vif;
    skin_vif.strips(std::vector<std::uint32_t>{3});
    skinned.vif = skin_vif.packet();
    skinned.after = Vxm1Builder::skin_block(3, 0x80, {{7, {{{0, 0, 0}, {0, 0, 1}, {1, 2, 3, 4}}}, true},
                                                       {8, {{{1, 0, 0}, {0, 0, 1}, {}}, {{0, 1, 0}, {0, 1, 0}, {}}}, false}});
    b.chunks[2].packets.push_back(skinned);
    b.materials = {Vxm1Builder::Words{}};
    b.material_sets = {{Vxm1Builder::Words{}}};
    b.texture_sets = {Bytes(16, 1)};
    b.base_list = {0, -1};
    b.variants = {{-1, 0}, {0, 0}};
    Vxm1Builder::Animator a;
    a.kind = 5;
    a.targets = {{0, 2}};
    b.animators = {a};
    b.matrices = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    put("vxm1", "model.vxm1", b.build());
    Vxm1Builder small;
    small.node(NodeProgram().draw(0).end()).chunk(plain.packet());
    put("vxm1", "small.vxm1", small.build());
}

// Engine course data: VXRW roads with grids, walls, checkpoints and lead words; AI lines of
// both versions with arcs; engine course files; visibility tables with shared samples.
void engine_course_seeds() {
    using kelv::test::ai_point;
    kelv::test::Vxrw road = kelv::test::flat_vxrw(4, 2, 10.0f, 2, -5.0f, 3.0f, 0.1f, 0.05f, 1.0f);
    road.closed = 1;
    road.head_real = 400.0f;
    road.markers = {{3, 12.0f}};
    road.grid_slots = {{1, 2, 3, 0.5f}, {4, 5, 6, 1.5f}};
    road.lead_words = {1, 2, 3};
    road.wall_points = {{{-5, 0, 3}, 2}, {{15, 0, 3}, 0}, {{-5, 0, 23}, 0}, {{35, 0, 23}, 0}};
    road.checkpoints = {{-5, 3, -5, 23, 0, 1, 0, 5}, {15, 3, 15, 23, 20, 1, 0, -15}, {35, 3, 35, 23, 40, 1, 0, -35}};
    road.segments[0].vertices[1].word = 0x40008000;
    road.segments[0].checkpoint_list = {0, 1};
    road.segments[1].checkpoint_list = {2};
    road.grid.xs = {-5, 15, 35};
    road.grid.zs = {3, 23};
    road.grid.cells = {{{0, {0, 1, 2}}}, {{1, {0, 1}}, {0, {3}}}};
    road.second_grid = road.grid;
    const Bytes vxrw = road.bytes();
    put("vxrw_road", "road.vxrw", vxrw);
    put("vxrw_road", "plain.vxrw", kelv::test::flat_vxrw(2, 2, 8.0f).bytes());
    put("runway_vxrw", "road.vxrw", vxrw);
    put("exact_course", "road.vxrw", vxrw);
    put("runway_vxrw", "three.vxrw", kelv::test::flat_vxrw(6, 3, 5.0f, 3).bytes());
    {
        // The collision walls: mode byte, then the RNW4 and VXRW sections each as a u16 length
        // and its bytes, a fixed cell answer, a body crossing the walls and four boxes.
        kelv::test::Rnw4 ring = kelv::test::flat_road(3, 2, 10.0f, -5.0f, 4.0f, 0.1f, -0.2f, 1.0f);
        ring.walls = {{0, 0, 0, 2}, {10, 0, 0, -2}, {10, 0, 10, 0}, {20, 0, 0, -1}};
        ring.wall_list = {0, 1, 2};
        ring.triangles[0].wall_refs = 0x03000000;
        auto section = [](Bytes& b, const Bytes& s) {
            b.push_back(static_cast<std::uint8_t>(s.size()));
            b.push_back(static_cast<std::uint8_t>(s.size() >> 8));
            b.insert(b.end(), s.begin(), s.end());
        };
        auto word = [](Bytes& b, float f) {
            std::uint32_t u;
            std::memcpy(&u, &f, 4);
            torv::put_u32(b, u);
        };
        for (std::uint8_t mode : {3, 7}) {
            Bytes b{mode};
            section(b, ring.bytes());
            section(b, vxrw);
            b.insert(b.end(), {0, 0, 0, 0});
            for (int k = 0; k < 8; ++k) {
                word(b, 2.0f + k);
                word(b, 3.0f);
                word(b, 2.0f + k);
                word(b, -3.0f);
            }
            b.insert(b.end(), 8, 0);
            b.insert(b.end(), {0xFF, 0xFF});
            word(b, 0.0f);
            word(b, 1.0f);
            for (float v : {0.0f, -5.0f, 10.0f, 5.0f}) word(b, v);
            put("collide_walls", mode == 3 ? "parsed" : "parsed_ground", b);
        }
        Bytes built{0};
        for (int i = 0; i < 600; ++i) built.push_back(static_cast<std::uint8_t>((i * 53 + 7) ^ (i >> 2)));
        put("collide_walls", "built", built);
    }

    const std::vector<std::vector<kelv::test::AiLinePoint>> lines{
        {ai_point(0, 0), ai_point(10, 0, 6, true), ai_point(20, 0), ai_point(20, 20, -8, true), ai_point(0, 20)},
        {},
        {ai_point(-5, 3), ai_point(35, 23)}};
    const Bytes ai7 = kelv::test::ai_lines_section(lines);
    put("ai_lines", "v7.ai", ai7);
    put("ai_lines", "v8.ai", kelv::test::ai_lines_section(lines, 8, "LINES"));

    const Bytes course = kelv::test::course_file({{1, kelv::test::bytes_of("VXM1")},
                                                  {3, Bytes(8, 1)},
                                                  {7, Bytes(8, 2)},
                                                  {28, vxrw},
                                                  {31, ai7},
                                                  {37, Bytes(40, 3)},
                                                  {38, Bytes(10, 4)}},
                                                 48);
    put("engine_course_file", "course.crs", course);
    put("exact_ai_course", "course.crs", course);
    const Bytes with_model = kelv::test::course_file({{1, kelv::test::showcase_model()}, {27, kelv::test::showcase_model()}, {28, vxrw}, {31, ai7}}, 48);
    put("engine_course_model", "course.crs", with_model);
    put("track_model", "course.crs", course);
    {
        kelv::test::Vxrw walled = kelv::test::walled_strip_vxrw(4, 10, 2, 1);
        walled.markers = {{2, 5.0f}, {2, 25.0f}};
        walled.grid_slots = {{15, 2, 5, 1.5f}};
        put("track_model", "walled.crs",
            kelv::test::course_file({{1, kelv::test::bytes_of("VXM1")}, {28, walled.bytes()}, {31, ai7}}, 48));
    }

    kelv::test::VisibilityTable vis;
    vis.columns = 3;
    vis.rows = 2;
    vis.x0 = -5;
    vis.z0 = 100;
    vis.sx = 1.0f / 30.0f;
    vis.sz = 1.0f / 20.0f;
    vis.sets = {{1, 2, 3}, {}, {9}};
    vis.samples = {{0, 0, 105, 0}, {20, 0, 105, 2}, {20, 0, 105, 1}, {4, 0, 115, 0}};
    vis.cells = {{0}, {1, 2}, {}, {3, 0}, {1}, {2}};
    put("visibility", "table.vls", vis.bytes());
}

// The menus' database harness: three bytes (sequence, riding car, folder and request flags),
// then chunks of (u8 file, u16 length, bytes); file numbers as fuzz/menu_database.cpp lists.
void menu_database_seeds() {
    using kelv::test::db_row;
    using kelv::test::label_list;
    using kelv::test::plain_table;
    const auto chunk = [](Bytes& out, std::uint8_t file, const Bytes& bytes) {
        out.push_back(file);
        out.push_back(static_cast<std::uint8_t>(bytes.size()));
        out.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    auto race = [](std::size_t size, std::uint32_t course, std::uint8_t cars, std::uint8_t laps) {
        Bytes row = db_row(size, {{0, course}, {4, 34}});
        row[62] = cars;
        row[67] = laps;
        return row;
    };
    Bytes full = {1, 0, 6};
    chunk(full, 0, plain_table(68, {{1, race(68, 10, 4, 3)}, {2, race(68, 11, 0, 0)}}));
    chunk(full, 1, label_list({{"usrace_a", 1}, {"lic_b", 2}}));
    chunk(full, 2, plain_table(12, {{10, db_row(12, {{8, 1}})}, {11, db_row(12, {{8, 2}})}}));
    chunk(full, 3, label_list({{"course_a", 10}, {"course_b24", 11}}));
    chunk(full, 4, plain_table(4, {{50, db_row(4, {{0, 1}})}}));
    chunk(full, 5, label_list({{"enemy_1", 50}}));
    chunk(full, 6, plain_table(8, {{1, db_row(8, {{0, 40}})}}));
    chunk(full, 7, label_list({{"car_x", 1}, {"car_y", 2}}));
    chunk(full, 8, kelv::test::string_pool({"", "K1", "K0", "2.0L"}));
    chunk(full, 9, plain_table(16, {{40, db_row(16, {{0, 70}, {4, 12}, {8, 80}, {12, 6}})}}));
    chunk(full, 10, plain_table(30, {{70, db_row(30, {{0, 3}, {26, 300}})}}));
    chunk(full, 11, plain_table(16, {{80, db_row(16, {{8, 5}, {12, 1000}})}}));
    chunk(full, 13, plain_table(4, {{1, db_row(4, {{0, 500}})}}));
    chunk(full, 14, label_list({{"car_x", 1}}));
    chunk(full, 15, plain_table(52, {{500, db_row(52, {{4, 2}, {12, 1}, {36, 0x00332211}})}, {500, db_row(52, {})}}));
    chunk(full, 16, kelv::test::string_pool({"plain", "Red"}));
    Bytes entries = db_row(40, {{0, 2}, {8, 50}, {12, 38}, {16, 0}, {24, 50}, {28, 38}, {32, 4}});
    chunk(full, 18, entries);
    Bytes units(600, 0);
    put32(units, 568, 10); // the second unit: the first byte pads the block
    put32(units, 572, 34);
    units[0] = 1;
    chunk(full, 19, units);
    put("menu_database", "full.bin", full);

    Bytes forelap = {0, 0xFF, 1};
    Bytes row = db_row(60, {{0, 10}, {4, 30}});
    row[34] = 4;
    row[41] = 7;
    chunk(forelap, 0, plain_table(60, {{1, row}}));
    chunk(forelap, 1, label_list({{"race_f", 1}}));
    chunk(forelap, 3, label_list({{"course_a", 10}}));
    put("menu_database", "forelap.bin", forelap);
}

// The race data class's inputs (see fuzz/menu_race_data.cpp): the three sizes, the RACE row,
// the ALLOW_ENTRY row and the race file, then calls (object, member, argument count, arguments).
void menu_race_data_seeds() {
    const kelv::test::RaceDataDb db;
    const auto seed = [](const Bytes& row, const Bytes& allow, const Bytes& file, const Bytes& calls) {
        Bytes out;
        for (const std::size_t n : {row.size(), allow.size(), file.size()}) {
            out.push_back(static_cast<std::uint8_t>(n));
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        }
        for (const Bytes* part : {&row, &allow, &file}) out.insert(out.end(), part->begin(), part->end());
        out.insert(out.end(), calls.begin(), calls.end());
        return out;
    };
    Bytes calls;
    for (std::uint8_t member = 0; member < 32; ++member)
        calls.insert(calls.end(), {static_cast<std::uint8_t>(member % 3), member, 1, 1,
                                   static_cast<std::uint8_t>(member % 7), 0, 0, 0});
    calls.insert(calls.end(), {255, 0, 1, 3, 1});
    const Bytes& row = db.races.front().row;
    const Bytes& allow = db.allow_entries.at(7);
    const Bytes& file = db.race_files.at("event_a");
    put("menu_race_data", "full.bin", seed(row, allow, file, calls));
    put("menu_race_data", "short.bin", seed(Bytes(row.begin(), row.begin() + 70), Bytes(allow.begin(), allow.begin() + 4),
                                            Bytes(file.begin(), file.begin() + 30), calls));
    put("menu_race_data", "claims.bin",
        seed(row, allow, kelv::test::race_file(0xFFFFFFFFu, {{1, 0, 1, 0}, {50, 38, 0, -1}}), calls));
}

// The record objects' inputs (see fuzz/menu_records.cpp): flags, blocks, day, day events,
// then calls (object, member by name order, argument count, arguments).
void menu_records_seeds() {
    struct Call {
        Bytes out;
        void call(std::uint8_t object, std::uint8_t member, std::initializer_list<Bytes> args) {
            out.push_back(object);
            out.push_back(member);
            out.push_back(static_cast<std::uint8_t>(args.size()));
            for (const Bytes& a : args) out.insert(out.end(), a.begin(), a.end());
        }
    };
    const auto integer = [](std::uint32_t v) {
        return Bytes{1, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 24)};
    };
    const auto real = [](std::uint32_t bits) {
        return Bytes{2, static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                     static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    };
    const auto text = [](std::uint8_t index) { return Bytes{3, index}; };
    enum : std::uint8_t { kGold = 1, kLicense = 4, kTest = 7, kCar = 13, kCourse = 14, kMaxSpeed = 22, kRange = 24,
                          kNote = 27, kLongCode = 28 };

    Call calendar;
    calendar.out = {0, 0};
    calendar.call(0, 15, {text(kTest), text(kGold), text(kNote)});
    calendar.call(0, 16, {text(kCar), integer(3), integer(70000)});
    calendar.call(0, 2, {integer(2005), integer(4), integer(2)});
    calendar.call(0, 0, {integer(7)});
    put("menu_records", "calendar.bin", calendar.out);

    Call rankings;
    rankings.out = {0, 0};
    rankings.call(2, 0, {text(kTest)});
    rankings.call(9, 6, {integer(5000), text(kGold), text(kLongCode)});
    rankings.call(9, 6, {integer(4000)});
    rankings.call(9, 0, {real(0xBF000000)});
    rankings.call(3, 1, {text(kCourse)});
    rankings.call(10, 10, {integer(60000), text(kCar)});
    rankings.call(4, 0, {text(kMaxSpeed)});
    rankings.call(11, 11, {real(0x42480000), text(kCar)});
    rankings.call(11, 3, {integer(0)});
    put("menu_records", "rankings.bin", rankings.out);

    Call short_blocks;
    short_blocks.out = {1 | 2 | 8 | 0x10};
    for (const auto& [length, copied] : {std::pair{62'999u, 0u}, {72'703u, 16u}, {1'704u, 0u}}) {
        for (int i = 0; i < 3; ++i) short_blocks.out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        short_blocks.out.push_back(static_cast<std::uint8_t>(copied));
        short_blocks.out.push_back(0);
        short_blocks.out.insert(short_blocks.out.end(), copied, 0xFF);
    }
    for (std::uint8_t b : {0xDE, 0x70, 0x25, 0x00}) short_blocks.out.push_back(b); // day 2,453,470
    short_blocks.out.push_back(2);
    for (int i = 0; i < 2; ++i)
        for (std::uint8_t b : {3, 9, 8, 0, 0xFF, 0xE0, 0x75, 0x15, 100, 0, 0, 0, 35, 0, 0, 0})
            short_blocks.out.push_back(b);
    short_blocks.out.insert(short_blocks.out.end(), rankings.out.begin() + 2, rankings.out.end());
    short_blocks.out.insert(short_blocks.out.end(), {1, 255, 1, 0x10, 0x00});
    short_blocks.out.insert(short_blocks.out.end(), {10, 10, 1, 1, 0x10, 0, 0, 0});
    put("menu_records", "short_blocks.bin", short_blocks.out);

    Call race;
    race.out = {0, 0};
    race.call(1, 1, {text(kTest)});
    race.call(9, 6, {text(kLicense), text(kGold)});
    race.call(9, 7, {integer(300)});
    race.call(1, 6, {text(kRange), text(kGold)});
    race.call(1, 5, {text(11)});
    put("menu_records", "race_record.bin", race.out);

    Call presents;
    presents.out = {4, 0};
    presents.call(5, 3, {integer(900)});
    presents.call(5, 1, {integer(932)});
    presents.call(6, 1, {integer(12), integer(5)});
    presents.call(6, 0, {integer(13), integer(300)});
    presents.call(7, 0, {text(kCar)});
    presents.call(8, 0, {text(kCourse)});
    presents.call(8, 7, {text(kCourse)});
    presents.call(7, 1, {});
    put("menu_records", "presents.bin", presents.out);
}

// Parameter conversion inputs (see fuzz/sim_convert.cpp): the Spec, the power cap byte, the
// two flags bytes, the program window of fuzz/support/program_window.h, the condition block, the
// tables, then lookups of 18 bytes each.
// The collide_step harness's input: a body count, then per body its sizes, behaviour bytes,
// state words and flags byte.
void collide_step_seeds() {
    struct Car {
        float front, rear, width, mass, yaw;
        std::uint8_t release, steps, commit, outline, soft;
        float state[12];
        std::uint32_t peak_timer, rumble_timer;
        std::uint8_t flags;
    };
    auto word = [](Bytes& b, std::uint32_t v) {
        torv::put_u32(b, v);
    };
    auto seed = [&](const std::string& name, const std::vector<Car>& cars, const Bytes& tail = {}) {
        Bytes b = {static_cast<std::uint8_t>(cars.size() - 1)};
        for (const Car& c : cars) {
            for (float v : {c.front, c.rear, c.width, c.mass, c.yaw}) word(b, std::bit_cast<std::uint32_t>(v));
            for (std::uint8_t v : {c.release, c.steps, c.commit, c.outline, c.soft}) b.push_back(v);
            for (float v : c.state) word(b, std::bit_cast<std::uint32_t>(v));
            word(b, c.peak_timer);
            word(b, c.rumble_timer);
            b.push_back(c.flags);
        }
        b.insert(b.end(), tail.begin(), tail.end());
        put("collide_step", name, b);
    };
    const Car example{2.2f, 2.1f, 1.8f, 1200, 1500, 7, 0, 255, 255, 255,
                      {10, 20, 0.5f, 0, -30, 6, 0, 1, 1.0f / 60, 0.5f, 0, 0}, 0, 0, 4};
    Car turned = example;
    turned.release = 5;
    turned.steps = 1;
    turned.state[3] = 47.12389f;
    turned.state[7] = 70;
    turned.state[9] = 3.2f;
    turned.flags = 4 | 2 | 1 | 0x20;
    seed("example", {example, turned});
    Car plain = example;
    plain.commit = 2;
    plain.state[3] = -50.265484f;
    plain.state[7] = -70;
    plain.peak_timer = 59;
    plain.rumble_timer = 1;
    seed("plain_commit", {plain});
    std::vector<Car> many;
    for (int i = 0; i < 40; ++i) {
        Car c = example;
        c.front = 1.5f + 0.05f * static_cast<float>(i);
        c.width = 1.4f + 0.02f * static_cast<float>(i);
        c.release = static_cast<std::uint8_t>(i % 8);
        c.soft = static_cast<std::uint8_t>(i % 3 == 0 ? 5 : 255);
        c.state[0] = static_cast<float>(i * 7);
        c.state[3] = static_cast<float>(i) * 3.1f;
        c.flags = static_cast<std::uint8_t>(i);
        many.push_back(c);
    }
    seed("forty_bodies", many);
    seed("zeros", {Car{}});

    // Four cars around the origin inside a closed square of walls 6 across, in both wall
    // forms (see fuzz/support/collide_walls_input.h), and a wall index per response.
    auto f32 = [&](Bytes& b, float v) { word(b, std::bit_cast<std::uint32_t>(v)); };
    auto u16 = [](Bytes& b, std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const float square[4][2] = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}};
    Bytes walls = {4, 4, 0, 1};
    for (int i = 0; i < 4; ++i) {
        f32(walls, square[i][0]);
        f32(walls, 0);
        f32(walls, -square[i][1]);
        u16(walls, static_cast<std::uint16_t>(i == 0 ? 4 : i == 3 ? -4 : 0));
        walls.push_back(1);
        walls.push_back(0);
    }
    for (int i = 0; i < 4; ++i) u16(walls, static_cast<std::uint16_t>(i));
    walls.insert(walls.end(), {0, 0, 0});
    word(walls, 4u << 24);
    for (int i = 0; i < 6; ++i) f32(walls, i < 3 ? -10.0f : 10.0f);
    walls.insert(walls.end(), {4, 0, 1, 0});
    for (int i = 0; i < 4; ++i) {
        f32(walls, square[i][0]);
        f32(walls, 0);
        f32(walls, -square[i][1]);
        word(walls, static_cast<std::uint32_t>(static_cast<std::uint16_t>(i == 0 ? 4 : i == 3 ? -4 : 0)) | 1u << 16);
    }
    walls.insert(walls.end(), {0, 0, 0});
    walls.insert(walls.end(), {2, 2, 2, 4});
    for (float v : {-20.0f, 20.0f, -20.0f, 20.0f}) f32(walls, v);
    walls.insert(walls.end(), {0, 4});
    for (int i = 0; i < 4; ++i) {
        walls.push_back(0);
        u16(walls, static_cast<std::uint16_t>(i));
    }
    walls.insert(walls.end(), {0, 0, 0, 0});
    for (int i = 0; i < 4; ++i) {
        u16(walls, 0);
        u16(walls, 0);
        walls.insert(walls.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(7 - i)});
        f32(walls, 1.0f);
        f32(walls, 0.0f);
        u16(walls, static_cast<std::uint16_t>(i));
        u16(walls, static_cast<std::uint16_t>(i + 1));
    }
    std::vector<Car> near;
    for (int i = 0; i < 4; ++i) {
        Car c = example;
        c.state[0] = static_cast<float>(i % 2) * 1.5f - 0.75f;
        c.state[1] = static_cast<float>(i / 2) * 3.5f - 1.75f;
        c.state[3] = 0.3f * static_cast<float>(i);
        c.state[4] = i % 2 ? -20.0f : 20.0f;
        c.state[5] = i / 2 ? -30.0f : 30.0f;
        c.flags = 0;
        near.push_back(c);
    }
    seed("walls_and_pairs", near, walls);

    // The same, then the whole steps' bytes: corner marks resting on the square's walls and
    // touching the next car, nudge inputs, one short input vector, and two passes.
    Bytes steps = walls;
    for (int i = 0; i < 4; ++i) {
        for (int form = 0; form < 2; ++form)
            for (int k = 0; k < 8; ++k) {
                steps.push_back(static_cast<std::uint8_t>(k < 2 ? 1 : k < 4 ? 2 : 0));
                u16(steps, static_cast<std::uint16_t>((i + 1) % 4));
                steps.push_back(static_cast<std::uint8_t>(k));
                u16(steps, static_cast<std::uint16_t>(k % 4));
            }
        steps.push_back(static_cast<std::uint8_t>(0x24 | (i == 3 ? 0x41 : 0)));
        f32(steps, 0.25f * static_cast<float>(i));
        steps.push_back(static_cast<std::uint8_t>(40 * i));
        steps.push_back(static_cast<std::uint8_t>(i == 0 ? 2 : 255));
    }
    steps.insert(steps.end(), {1, 2});
    seed("whole_steps", near, steps);
}

void sim_convert_seeds() {
    auto input = [](const kelv::sim::Spec& spec, std::uint8_t cap, std::uint8_t flags, std::uint8_t more = 0) {
        Bytes out(spec.bytes.begin(), spec.bytes.end());
        out.push_back(cap);
        out.push_back(flags);
        out.push_back(more);
        const auto program = kelv::test::convert_program_bytes();
        for (std::uint32_t a = kelv::fuzz::kTableWindowLoad; a < kelv::fuzz::kTableWindowEnd; ++a)
            out.push_back(program.count(a) ? program.at(a) : 0);
        // A run-in engine (1e6) and old oil (4e6).
        const std::uint8_t condition[32] = {0, 0, 0, 0, 0x00, 0x24, 0x74, 0x49, 0x00, 0x24, 0x74, 0x4A};
        out.insert(out.end(), condition, condition + 32);
        auto word = [&](std::uint32_t v) { torv::put_u32(out, v); };
        word(0x3F99999A); // air factor 1.2
        out.push_back(3);
        out.push_back(0);
        for (std::uint32_t x : {0u, 0x41A00000u, 0x42C80000u, 0u, 0u, 0u, 0u, 0u}) word(x);
        for (std::uint32_t y : {0x3C23D70Au, 0x3C75C28Fu, 0x3D4CCCCDu, 0u, 0u, 0u, 0u, 0u}) word(y);
        word(0x3F800000);
        // The torque curve as converted, at the curve's first speed, then a tyre's curve_d.
        const std::uint8_t lookups[2][18] = {
            {0x34, 0x01, 12, 0, 0, 0, 0x40, 0x01, 0, 1, 0xA0, 0x01, 0, 1, 0, 0, 0x80, 0x40},
            {0x80, 0x05, 11, 0, 0, 0, 0x14, 0x05, 0, 1, 0xBC, 0x05, 0, 1, 0, 0, 0, 0}};
        for (const auto& l : lookups) out.insert(out.end(), l, l + 18);
        return out;
    };
    put("sim_convert", "turbo_car", input(kelv::test::turbo_car(), 0, 0x06));
    put("sim_convert", "awd_car", input(kelv::test::awd_car(), 30, 0x03, 0x03));
    put("sim_convert", "electric_car", input(kelv::test::electric_car(), 0, 0x01, 0x01));
    put("sim_convert", "hybrid_car", input(kelv::test::hybrid_car(), 20, 0x00, 0x1A));
    put("sim_convert", "shifter_car", input(kelv::test::shifter_car(), 0, 0x04, 0x06));
    kelv::sim::Spec empty;
    put("sim_convert", "empty_spec", input(empty, 0, 0x02));
}

// Rule table and tyre inputs (see fuzz/sim_rules.cpp): flags, the program window, a layout
// number and row, a built car record with moving wheels, the tyre tables, class grips,
// switches and two angle pairs.
void sim_rules_seeds() {
    const auto program_bytes = kelv::test::convert_program_bytes();
    auto input = [&](const kelv::sim::Spec& spec, std::uint8_t switches) {
        Bytes out{1};
        for (std::uint32_t a = kelv::fuzz::kTableWindowLoad; a < kelv::fuzz::kTableWindowEnd; ++a)
            out.push_back(program_bytes.count(a) ? program_bytes.at(a) : 0);
        out.push_back(spec.u8(2));
        for (std::uint32_t k = 0; k < 84; ++k) {
            const std::uint32_t a = kelv::sim::rules::wheel_layout_row(spec.u8(2)) + k;
            out.push_back(program_bytes.count(a) ? program_bytes.at(a) : 0);
        }
        const kelv::sim::Program program = kelv::test::spec_program(program_bytes);
        const kelv::sim::rules::Tables tables = kelv::sim::rules::tables(program, torv::sim::exact::Statics{});
        auto record = std::make_unique<kelv::sim::Record>();
        kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *record, nullptr, nullptr);
        for (int i = 0; i < 4; ++i) {
            auto& w = record->car.w[i];
            w.load = torv::ee::from_host(3000.0f + 100.0f * static_cast<float>(i));
            w.hub_vx = torv::ee::from_host(20.0f);
            w.hub_vy = torv::ee::from_host(1.5f - static_cast<float>(i));
            w.rim_speed = torv::ee::from_host(21.0f - static_cast<float>(i));
            w.steer = torv::ee::from_host(i < 2 ? 0.1f : 0.0f);
            w.surface = static_cast<std::uint8_t>(i * 5);
            w.wear_grip = torv::ee::from_host(1.0f);
        }
        record->car.speed = torv::ee::from_host(20.0f);
        const auto* r = reinterpret_cast<const std::uint8_t*>(record.get());
        out.insert(out.end(), r, r + sizeof(kelv::sim::Record));
        kelv::sim::rules::SlipBytes slip;
        slip.fade_speed = {10, 5};
        slip.gain_mode = {2, 1};
        slip.gain_floor = {50, 30};
        slip.gain_speed = {20, 40};
        const auto* s = reinterpret_cast<const std::uint8_t*>(&slip);
        out.insert(out.end(), s, s + sizeof slip);
        const auto* road = reinterpret_cast<const std::uint8_t*>(&tables.road);
        out.insert(out.end(), road, road + sizeof tables.road);
        kelv::sim::rules::SlipForceGlobals globals{1, torv::ee::from_host(5.0f), torv::ee::from_host(0.3f), 1};
        const auto* g = reinterpret_cast<const std::uint8_t*>(&globals);
        out.insert(out.end(), g, g + sizeof globals);
        for (std::uint32_t v : {0x3F800000u, 0x3F666666u, 0x3F8CCCCDu}) torv::put_u32(out, v);
        out.push_back(switches);
        for (std::uint32_t v : {0x40490FDBu, 0xC0490FDAu}) torv::put_u32(out, v);
        out.push_back(7);
        for (std::uint32_t v : {0x41200000u, 0x4D000000u}) torv::put_u32(out, v);
        out.push_back(2);
        return out;
    };
    put("sim_rules", "turbo_car", input(kelv::test::turbo_car(), 0x0F));
    put("sim_rules", "awd_car", input(kelv::test::awd_car(), 0x05));
    put("sim_rules", "electric_car", input(kelv::test::electric_car(), 0x0A));
}

// Motion inputs (see fuzz/sim_motion.cpp): flags, the program window with aerodynamic bytes,
// a built car record rolling with tyre forces, the slip-force globals, driver grips, switches
// and five aerodynamic words.
void sim_motion_seeds() {
    auto program_bytes = kelv::test::convert_program_bytes();
    program_bytes[0x620CD8] = 12;
    program_bytes[0x620CD9] = 9;
    program_bytes[0x620CDA] = 6;
    program_bytes[0x620CDD] = 4;
    program_bytes[0x620CDE] = 20;
    auto input = [&](const kelv::sim::Spec& spec, float speed, std::uint8_t switches) {
        Bytes out{1};
        for (std::uint32_t a = kelv::fuzz::kTableWindowLoad; a < kelv::fuzz::kTableWindowEnd; ++a)
            out.push_back(program_bytes.count(a) ? program_bytes.at(a) : 0);
        const kelv::sim::Program program = kelv::test::spec_program(program_bytes);
        const kelv::sim::rules::Tables tables = kelv::sim::rules::tables(program, torv::sim::exact::Statics{});
        auto record = std::make_unique<kelv::sim::Record>();
        kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *record, nullptr, nullptr);
        record->layout = kelv::sim::rules::wheel_layout(program, spec.u8(2));
        auto& c = record->car;
        const auto fl = [](float f) { return torv::ee::from_host(f); };
        c.time_scale = fl(1.0f);
        c.dt = torv::ee::F{0x3C888888u};
        c.inv_dt = torv::ee::F{0x42700000u};
        c.speed = fl(speed);
        c.vel = {fl(speed), fl(0.5f), fl(-0.2f)};
        c.fwd = {fl(1.0f), {}, {}};
        c.lat = {{}, fl(1.0f), {}};
        c.up = {{}, {}, fl(1.0f)};
        c.slip_target = fl(0.5f);
        c.brake_pedal = fl(speed == 0.0f ? 0.4f : 0.0f);
        record->extra.chassis.mass_with_fuel = fl(1250.0f);
        for (int i = 0; i < 4; ++i) {
            auto& w = c.w[i];
            w.load = fl(3000.0f + 100.0f * static_cast<float>(i));
            w.steer = fl(i < 2 ? 0.1f : 0.0f);
            w.slip_dir = fl(0.05f);
            w.force_a = fl(-800.0f);
            w.force_b = fl(120.0f);
            w.fx_drive = fl(i < 2 ? 0.0f : 900.0f);
            w.fx_brake = fl(-50.0f);
            w.rim_speed = fl(speed == 0.0f ? 0.3f : speed);
            w.hub_vx = fl(speed);
            w.hub_vy = fl(0.2f);
            w.peak_force = fl(4000.0f);
            w.surface = static_cast<std::uint8_t>(i * 5);
        }
        const auto* r = reinterpret_cast<const std::uint8_t*>(record.get());
        out.insert(out.end(), r, r + sizeof(kelv::sim::Record));
        kelv::sim::rules::SlipForceGlobals globals{1, fl(5.0f), fl(0.3f), 1};
        const auto* g = reinterpret_cast<const std::uint8_t*>(&globals);
        out.insert(out.end(), g, g + sizeof globals);
        for (std::uint32_t v : {0x3F800000u, 0x3F666666u, 0x3F8CCCCDu}) torv::put_u32(out, v);
        out.push_back(switches);
        for (std::uint32_t v : {0x3F99999Au, 0x3F400000u, 0x3F000000u, 0x40200000u, 0x3F000000u}) torv::put_u32(out, v);
        return out;
    };
    put("sim_motion", "turbo_car_rolling", input(kelv::test::turbo_car(), 25.0f, 0x0E));
    put("sim_motion", "awd_car_standing", input(kelv::test::awd_car(), 0.0f, 0x07));
    put("sim_motion", "electric_car_reversing", input(kelv::test::electric_car(), -8.0f, 0x1B));
}

// Body and suspension inputs (see fuzz/sim_body.cpp): flags, the program window with the
// blend bytes, a built car record standing on flat ground, a suspension pack, switches, three
// angles and a damper speed, and the input's own body globals.
void sim_body_seeds() {
    auto program_bytes = kelv::test::convert_program_bytes();
    program_bytes[0x620DDA] = 1;
    for (std::uint32_t k = 0; k < 8; ++k) program_bytes[0x620DDD + k] = static_cast<std::uint8_t>(20 + 5 * k);
    auto input = [&](const kelv::sim::Spec& spec, std::uint8_t damper_model, std::uint8_t switches) {
        program_bytes[0x620DD9] = damper_model;
        Bytes out{1};
        for (std::uint32_t a = kelv::fuzz::kTableWindowLoad; a < kelv::fuzz::kTableWindowEnd; ++a)
            out.push_back(program_bytes.count(a) ? program_bytes.at(a) : 0);
        const kelv::sim::Program program = kelv::test::spec_program(program_bytes);
        const kelv::sim::rules::Tables tables = kelv::sim::rules::tables(program, torv::sim::exact::Statics{});
        auto record = std::make_unique<kelv::sim::Record>();
        kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *record, nullptr, nullptr);
        record->layout = kelv::sim::rules::wheel_layout(program, spec.u8(2));
        auto& c = record->car;
        const auto fl = [](float f) { return torv::ee::from_host(f); };
        c.dt = torv::ee::F{0x3C888888u};
        c.inv_dt = torv::ee::F{0x42700000u};
        c.pos = {fl(10.0f), fl(5.0f), fl(0.45f)};
        c.up = {{}, {}, fl(1.0f)};
        c.ground_up = {{}, {}, fl(1.0f)};
        c.roll_rate = fl(0.2f);
        c.vel = {fl(12.0f), fl(0.3f), fl(-0.4f)};
        for (int i = 0; i < 4; ++i) {
            c.w[i].load = fl(2500.0f);
            c.w[i].hub = {fl(i % 2 == 0 ? -0.75f : 0.75f), fl(i < 2 ? 1.2f : -1.3f), fl(0.01f * static_cast<float>(i))};
            c.g[i].normal = {{}, fl(1.0f), {}};
            record->extra.body.terrain[i] = fl(1.0f);
        }
        const auto* r = reinterpret_cast<const std::uint8_t*>(record.get());
        out.insert(out.end(), r, r + sizeof(kelv::sim::Record));
        kelv::sim::rules::SuspensionCar pack{{fl(0.5f), fl(0.5f)}, 1, 5};
        const auto* p = reinterpret_cast<const std::uint8_t*>(&pack);
        out.insert(out.end(), p, p + sizeof pack);
        out.push_back(switches);
        for (std::uint32_t v : {0x3D4CCCCDu, 0xBC23D70Au, 0x3F000000u, 0xBE99999Au}) torv::put_u32(out, v);
        const auto* g = reinterpret_cast<const std::uint8_t*>(&tables.body);
        out.insert(out.end(), g, g + sizeof tables.body);
        return out;
    };
    put("sim_body", "turbo_car_square_root", input(kelv::test::turbo_car(), 0, 0x03));
    put("sim_body", "awd_car_piecewise", input(kelv::test::awd_car(), 1, 0x05));
    put("sim_body", "electric_car_own_globals", input(kelv::test::electric_car(), 0, 0x06));
}

// Chassis inputs (see fuzz/sim_chassis.cpp): flags, the program bytes from 0x6205D8 to
// 0x6224B0 with bump entries and a flagged material, a built car record rolling on flat
// ground, surface and material bytes, switches, lean gain and input, and the body globals.
void sim_chassis_seeds() {
    auto program_bytes = kelv::test::convert_program_bytes();
    for (std::uint32_t x = 0; x < 24; ++x) {
        program_bytes[0x620CF4 + x] = static_cast<std::uint8_t>(5 + x);
        program_bytes[0x620D3C + x] = static_cast<std::uint8_t>(x == 7 ? 0 : 20 + x);
        program_bytes[0x620D54 + x] = static_cast<std::uint8_t>(x % 2);
        program_bytes[0x620D6C + x] = static_cast<std::uint8_t>(x % 3 == 0 ? 1 : 0);
    }
    program_bytes[0x622430 + 4 * 3] = 1;
    auto input = [&](const kelv::sim::Spec& spec, std::uint8_t switches, std::uint8_t attitude_mode) {
        Bytes out{1};
        for (std::uint32_t a = 0x6205D8; a < 0x6224B0; ++a) out.push_back(program_bytes.count(a) ? program_bytes.at(a) : 0);
        const kelv::sim::Program program = kelv::test::spec_program(program_bytes);
        const kelv::sim::rules::Tables tables = kelv::sim::rules::tables(program, torv::sim::exact::Statics{});
        auto record = std::make_unique<kelv::sim::Record>();
        kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *record, nullptr, nullptr);
        record->layout = kelv::sim::rules::wheel_layout(program, spec.u8(2));
        auto& c = record->car;
        const auto fl = [](float f) { return torv::ee::from_host(f); };
        c.dt = torv::ee::F{0x3C888888u};
        c.inv_dt = torv::ee::F{0x42700000u};
        c.pos = {fl(10.0f), fl(5.0f), fl(0.45f)};
        kelv::sim::rules::body_axes({}, {}, {}, c.fwd, c.lat, c.up);
        c.ground_fwd = c.fwd;
        c.ground_lat = c.lat;
        c.ground_up = c.up;
        c.vel = {fl(0.3f), fl(20.0f), fl(-0.4f)};
        c.bump_mask = 0x03;
        for (int i = 0; i < 4; ++i) {
            c.w[i].load = fl(2500.0f);
            c.w[i].rim_speed = fl(20.0f);
            c.g[i].normal = {{}, fl(1.0f), {}};
            c.g[i].x = fl(10.0f + static_cast<float>(i));
            c.g[i].z = fl(-5.0f);
            record->extra.body.terrain[i] = fl(1.0f);
        }
        const auto* r = reinterpret_cast<const std::uint8_t*>(record.get());
        out.insert(out.end(), r, r + sizeof(kelv::sim::Record));
        for (std::uint8_t b : {3, 5, 30, 3, 3, 3, 0, 3}) out.push_back(b);
        out.push_back(switches);
        for (std::uint32_t v : {0x3F000000u, 0xBE99999Au}) torv::put_u32(out, v);
        kelv::sim::rules::BodyGlobals globals = tables.body;
        globals.attitude_mode = attitude_mode;
        const auto* g = reinterpret_cast<const std::uint8_t*>(&globals);
        out.insert(out.end(), g, g + sizeof globals);
        return out;
    };
    put("sim_chassis", "turbo_car_spring_heave", input(kelv::test::turbo_car(), 0x05, 0));
    put("sim_chassis", "awd_car_ground_heave", input(kelv::test::awd_car(), 0x0A, 2));
    put("sim_chassis", "electric_car_kind_two", input(kelv::test::electric_car(), 0x02, 1));
}

// Drivetrain inputs (see fuzz/sim_drivetrain.cpp): flags, the program window, a built car
// record rolling in gear with the drive requested, condition limits and a flag, and steps of
// rising throttle and engine speed.
void sim_drivetrain_seeds() {
    const auto program_bytes = kelv::test::convert_program_bytes();
    auto input = [&](const kelv::sim::Spec& spec, std::uint8_t gear) {
        Bytes out{1};
        for (std::uint32_t a = kelv::fuzz::kTableWindowLoad; a < kelv::fuzz::kTableWindowEnd; ++a)
            out.push_back(program_bytes.count(a) ? program_bytes.at(a) : 0);
        const kelv::sim::Program program = kelv::test::spec_program(program_bytes);
        const kelv::sim::rules::Tables tables = kelv::sim::rules::tables(program, torv::sim::exact::Statics{});
        auto record = std::make_unique<kelv::sim::Record>();
        kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *record, nullptr, nullptr);
        record->layout = kelv::sim::rules::wheel_layout(program, spec.u8(2));
        auto& c = record->car;
        c.gear = gear;
        c.clutch_req = torv::ee::from_host(1.0f);
        c.speed = torv::ee::from_host(15.0f);
        c.rpm = 4000;
        c.omega = torv::ee::from_host(420.0f);
        c.dt = torv::ee::F{0x3C888888u};
        c.axle_speed = {torv::ee::from_host(50.0f), torv::ee::from_host(51.0f)};
        for (int i = 0; i < 4; ++i) {
            c.w[i].load = torv::ee::from_host(3000.0f);
            c.w[i].rim_speed = torv::ee::from_host(15.0f + 0.5f * static_cast<float>(i));
            c.w[i].brake = torv::ee::from_host(i == 3 ? 0.5f : 0.0f);
            c.t[i].react_drive = torv::ee::from_host(400.0f);
        }
        const auto* r = reinterpret_cast<const std::uint8_t*>(record.get());
        out.insert(out.end(), r, r + sizeof(kelv::sim::Record));
        const kelv::sim::ConditionTable& t = tables.condition;
        for (torv::ee::F f : {t.engine_break_in, t.engine_break_in_loss, t.engine_wear_start, t.engine_wear_end,
                              t.engine_wear_loss, t.oil_fresh, t.oil_effect, t.oil_wear_start, t.oil_wear_end})
            torv::put_u32(out, f.bits);
        out.push_back(t.oil_wear_off);
        for (int step = 0; step < 8; ++step) {
            torv::put_u32(out, torv::ee::from_host(0.125f * static_cast<float>(step)).bits);
            const int rpm = 3000 + 600 * step;
            for (int v : {rpm, rpm + 50}) {
                out.push_back(static_cast<std::uint8_t>(v));
                out.push_back(static_cast<std::uint8_t>(v >> 8));
            }
            out.push_back(static_cast<std::uint8_t>(128 + step));
        }
        return out;
    };
    put("sim_drivetrain", "turbo_car", input(kelv::test::turbo_car(), 2));
    put("sim_drivetrain", "awd_car", input(kelv::test::awd_car(), 1));
    put("sim_drivetrain", "hybrid_car", input(kelv::test::hybrid_car(), 1));
    put("sim_drivetrain", "shifter_car", input(kelv::test::shifter_car(), 3));
}

// Hybrid and motor inputs (see fuzz/drive_tables.cpp): the flags, both program windows with
// four five-point tables each, the 27 motor bytes, a built car record and rolling steps.
void drive_tables_seeds() {
    auto window = [](std::uint32_t load, std::uint32_t end, const std::array<std::uint32_t, 4>& at) {
        Bytes w(end - load, 0);
        const std::uint32_t xs = load, ys = load + 0x160; // clear of the tables and motor bytes
        for (std::uint32_t t = 0; t < 4; ++t) {
            const std::size_t o = at[t] - load;
            put16(w, o, 5);
            put32(w, o + 4, xs + 20 * t);
            put32(w, o + 8, ys + 20 * t);
            for (std::uint32_t k = 0; k < 5; ++k) {
                put32(w, xs - load + 20 * t + 4 * k, torv::ee::from_host(t < 2 ? 1000.0f * (k + 1) : 8.0f * k).bits);
                put32(w, ys - load + 20 * t + 4 * k, torv::ee::from_host(t < 2 ? 0.002f : 30.0f - 8.0f * k).bits);
            }
        }
        return w;
    };
    const std::array<std::uint8_t, 27> motor{30, 50, 15, 20, 10, 12, 10, 2, 4, 6, 12, 5, 30, 8,
                                             20, 90, 6,  2,  4,  1,  40, 49, 98, 5, 49, 98, 5};
    const auto program_bytes = kelv::test::convert_program_bytes();
    const kelv::sim::Program program = kelv::test::spec_program(program_bytes);
    const kelv::sim::rules::Tables tables = kelv::sim::rules::tables(program, torv::sim::exact::Statics{});
    auto input = [&](const kelv::sim::Spec& spec, std::uint8_t electric) {
        Bytes out{1};
        Bytes full = window(0x620400, 0x620D00, kelv::sim::rules::kHybridTablesAt);
        for (std::size_t i = 0; i < motor.size(); ++i) full[0x62045A - 0x620400 + i] = motor[i];
        out.insert(out.end(), full.begin(), full.end());
        const Bytes fore = window(0x504500, 0x504700, kelv::sim::rules::kForelapHybridTablesAt);
        out.insert(out.end(), fore.begin(), fore.end());
        Bytes m(motor.begin(), motor.end());
        m[0] = static_cast<std::uint8_t>((m[0] & 0xFE) | electric);
        out.insert(out.end(), m.begin(), m.end());
        auto record = std::make_unique<kelv::sim::Record>();
        kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *record, nullptr, nullptr);
        record->layout = kelv::sim::rules::wheel_layout(program, spec.u8(2));
        auto& c = record->car;
        c.gear = 2;
        c.clutch = 1;
        c.clutch_req = torv::ee::from_host(1.0f);
        c.omega = torv::ee::from_host(300.0f);
        c.dt = torv::ee::F{0x3C888888u};
        c.torque_wot = torv::ee::from_host(250.0f);
        c.axle_speed = {torv::ee::from_host(50.0f), torv::ee::from_host(51.0f)};
        for (int i = 0; i < 4; ++i) {
            c.w[i].rim_speed = torv::ee::from_host(50.0f);
            c.w[i].brake = torv::ee::from_host(i >= 2 ? 0.3f : 0.0f);
            c.t[i].react_brake = torv::ee::from_host(-500.0f);
        }
        const auto* r = reinterpret_cast<const std::uint8_t*>(record.get());
        out.insert(out.end(), r, r + sizeof(kelv::sim::Record));
        for (int step = 0; step < 12; ++step) {
            for (float v : {0.08f * static_cast<float>(step), step % 5 == 4 ? 0.9f : 0.0f, 2.0f * static_cast<float>(step),
                            0.5f})
                torv::put_u32(out, torv::ee::from_host(v).bits);
            const int rpm = 1500 + 400 * step;
            out.push_back(static_cast<std::uint8_t>(rpm));
            out.push_back(static_cast<std::uint8_t>(rpm >> 8));
            out.push_back(static_cast<std::uint8_t>(step < 2 ? 0 : 1 + step / 3));
        }
        return out;
    };
    put("drive_tables", "hybrid_car", input(kelv::test::hybrid_car(), 0));
    put("drive_tables", "electric_car", input(kelv::test::electric_car(), 1));
}

// Menu pages for the page drawer: layout text, a zero byte, an FT01 font file, a zero byte and
// the bytes of every other file (a Tex1 picture or a kanji font).
void menu_page_drawer_seeds() {
    using kelv::test::LayoutWidget;
    kelv::test::Ft01Font font;
    font.name = "sw_16";
    font.first = 0x20;
    font.last = 0x5A;
    font.kanji_height = 16;
    font.kanji_advance = 16;
    for (std::uint16_t c = font.first; c <= font.last; ++c) {
        kelv::test::Ft01Glyph g;
        g.y_offset = -10;
        g.width = 8;
        g.height = 10;
        g.advance = 10;
        g.picture_x = static_cast<std::uint8_t>(((c - 0x20) % 8) * 8);
        font.glyphs.push_back(g);
    }
    font.texture = kelv::test::font_texture(6, 4, 2, [](int, std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
    const Bytes font_bytes = kelv::test::ft01_file({font}).bytes;
    const Bytes picture = kelv::test::font_texture(3, 3, 1, [](int, std::uint32_t x, std::uint32_t) { return x * 0x10204080u; });
    kelv::test::KanjiBlock block;
    block.first = 0x3042;
    block.last = 0x3044;
    const Bytes kanji = kelv::test::knji_file({block}, {{0x80FFFFFFu}}).bytes;
    const auto seed = [&](const std::string& name, const LayoutWidget& page, const Bytes& other) {
        LayoutWidget root("Project");
        root.child(page);
        const std::string text = root.text();
        Bytes bytes(text.begin(), text.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), font_bytes.begin(), font_bytes.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), other.begin(), other.end());
        put("menu_page_drawer", name, bytes);
    };
    const auto rect = [](LayoutWidget w, const std::string& name, double x, double y, double width, double height) {
        w.set("name", name);
        w.set("geometry", "rectangle", {std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height)});
        return w;
    };
    LayoutWidget faces("RootWindow");
    faces.set("name", std::string("Top"));
    faces.child(rect(LayoutWidget("ColorFace"), "Fill", 0, 0, 640, 40)
                    .list("color", {{"color", {"255", "0", "0", "255"}, nullptr}})
                    .set("round", 8.0));
    faces.child(rect(LayoutWidget("TextFace"), "Label", 10, 50, 100, 20)
                    .set("text", std::string("HELLO THERE"))
                    .set("abbreviate", 1.0)
                    .set("shadow", 1.0));
    faces.child(rect(LayoutWidget("ImageFace"), "Pic", 0, 0, 640, 480)
                    .set("image_path", std::string("pic.tex"))
                    .set("from_disk", 1.0)
                    .set("rotate", 30.0)
                    .set("alpha", 0.5));
    faces.child(rect(LayoutWidget("ColorChipFace"), "Chip", 0, 100, 20, 20).set("chip_0", 83886335.0).set("chip_1", 16777471.0));
    faces.child(rect(LayoutWidget("GraphFace"), "Graph", 0, 0, 100, 100).set("points", "vector", {"0", "0", "1", "1", "0.5"}));
    faces.child(rect(LayoutWidget("FrameImageFace"), "Frame", 0, 0, 30, 30));
    seed("faces.txt", faces, picture);
    LayoutWidget boxes("RootWindow");
    boxes.set("name", std::string("Top"));
    LayoutWidget option = rect(LayoutWidget("OptionMenu"), "Menu", 0, 0, 100, 100).set("is_popuped", 1.0);
    option.child(rect(LayoutWidget("Box"), "popup", 700, 0, 10, 10).child(rect(LayoutWidget("TextBoxFace"), "Text", 0, 0, 50, 50).set("text", std::string("A B C D E F"))));
    boxes.child(option);
    boxes.child(rect(LayoutWidget("ToolTipFace"), "Tip", 0, 400, 600, 40).set("text", std::string("\xe3\x81\x82 TIP")));
    boxes.child(rect(LayoutWidget("InputTextFace"), "Input", 0, 200, 100, 20).set("value", std::string("AB")).set("aligned", 0.0));
    seed("boxes.txt", boxes, kanji);
}

// The menus' STRB vector movies.
void flash_movie_seeds() {
    using namespace kelv::test;
    StrbMovie m;
    m.length = 90;
    m.loop_frames = 10;
    m.images.push_back({{1, 2, 3, 4}, 7, 9});
    m.styles = {{1, 0, 0}, {4, 0, 0}, {3, 0, 5}};
    m.matrices = {strb_matrix(0.5f, 1)};
    m.shapes.push_back({{0, 0, 10, 20}, {0, 1}});
    m.shapes.push_back({{-5, -5, 5, 5}, {2}});
    m.shapes.push_back({{0, 0, 1, 1}, {}});
    StrbAnimator a;
    a.keys = {{1, 1, 0, 0, {128, 128, 128, 128}}, {2, 2, 10, 0, {255, 0, 128, 64}}, {1, 3, 5, 5, {0, 0, 0, 0}}};
    m.animators.push_back(a);
    a.shape = 1;
    a.start = 20;
    m.animators.push_back(a);
    a.kind = 1;
    m.animators.push_back(a);
    m.frames = {{0}, {0, 1}, {1, 2, -1, 7}, {}};
    put("flash_movie", "movie.strb", strb_file(m));
    put("flash_movie", "empty.strb", strb_file(StrbMovie{}));
    Bytes cut = strb_file(m);
    cut.resize(cut.size() / 2);
    put("flash_movie", "cut.strb", cut);
}

// The race's STRB vector movies: sprites with sprite, text and button tracks and their events,
// shapes of lines, curves and a ring, and action lists over most of the machine's codes.
kelv::test::StrbMovie strobe_seed_movie() {
    using namespace kelv::test;
    StrbMovie m;
    m.loop_frames = 12;
    m.labels = {{0, "Intro"}, {6, "menu"}};
    m.styles = {{0, 0, 0x80FFFFFFu}, {1, 0, 0}};
    m.gradients = {{{0, 0x80000000u}, {1, 0x80FFFFFFu}}};
    m.matrices = {strb_matrix()};
    StrbPath curve;
    curve.segments = {{5, 0, 10, 0}, {5, 10, 0, 0}};
    m.shapes.push_back({{0, 0, 10, 10}, {0, 1},
                        {{strb_polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), strb_polygon({{3, 3}, {7, 3}, {7, 7}, {3, 7}})},
                         {curve}}});
    m.fonts = {"menu"};
    m.text_fields = {{{0, 0, 100, 20}, 0x80FFFFFFu, 0, 240, 2, "Pause"}};
    m.buttons = {{2, 2, 2, 2, {{1, 2}, {4, 3}}}};
    StrbAnimator menu;
    menu.kind = 2;
    menu.shape = 1;
    menu.third = 12;
    menu.name = "menu";
    menu.events = {{1, 0}, {2, 1}, {0x40, 4}};
    menu.keys = {{1, 1, 10, 20}};
    StrbAnimator shape;
    shape.third = 12;
    m.animators = {menu, shape};
    StrbAnimator title;
    title.kind = 5;
    title.third = 3;
    title.name = "title";
    StrbAnimator button;
    button.kind = 6;
    button.third = 5;
    StrbAnimator self = menu;
    self.start = 2;
    self.name = "again";
    m.sprites.push_back({{title, button, self}, {{0, 5}, {1, 6}}, {{2, "Late"}}, 4});
    m.sprites.push_back({{}, {}, {}, 2});
    StrbCode load, frame, focus, press, key, funcs, loop;
    load.set("score", 1.0).push("_root.log").push("a").op(StrbCode::SetVariable);
    frame.push("_root.n").push("_root.n").op(StrbCode::GetVariable).op(StrbCode::Increment).op(StrbCode::SetVariable);
    focus.call("", "Focus", {1});
    press.call("_root", "gotoAndStop", {6}).call("this", "inactivateButton", {});
    key.call("key", "getCode", {}, "_root.code").push("title").op(StrbCode::GetVariable).push("text").push("Lap").op(
        StrbCode::SetMember);
    StrbCode body;
    body.push("x").op(StrbCode::GetVariable).push(1.0).op(StrbCode::Add2).op(StrbCode::Return);
    funcs.pool({"a", "b"}).function("f", {"x"}, body).push("r").push(2.0).push(1.0).push("f").op(StrbCode::CallFunction);
    funcs.op(StrbCode::SetVariable).push("arr").push(0.0).op(StrbCode::InitArray).op(StrbCode::SetVariable);
    funcs.push("arr").op(StrbCode::GetVariable).push("3").push_pool(1).op(StrbCode::SetMember);
    funcs.push("hello").store_register(1).op(StrbCode::Pop).push(1.0).push(-3.0).push(1.0).push_register(1);
    funcs.push("substr").op(StrbCode::CallMethod).push(7.0).op(StrbCode::Less2).op(StrbCode::Not).if_true("end");
    funcs.goto_frame(3).op(StrbCode::Stop).label("end").op(StrbCode::End);
    loop.set("i", 0.0).label("top").push("i").push("i").op(StrbCode::GetVariable).op(StrbCode::Increment);
    loop.op(StrbCode::SetVariable).push("i").op(StrbCode::GetVariable).push(50.0).op(StrbCode::Less2).if_true("top");
    loop.push("s").push("s").op(StrbCode::GetVariable).push("ab").op(StrbCode::Add2).op(StrbCode::SetVariable);
    m.actions = {load.bytes(), frame.bytes(), focus.bytes(), press.bytes(), key.bytes(), funcs.bytes(), loop.bytes()};
    m.frame_actions = {{0, 5}, {4, 6}};
    return m;
}

// Race HUD tables: an image from `base` holding every place table, face table and name at
// the release's addresses (0 US, 1 JP), and the button colours; byte 0 the JP flag, then base.
Bytes hud_image_seed(int release) {
    const std::uint32_t base = release ? 0x696C00 : 0x6A0800;
    const std::uint32_t places[6][2] = {{0x6A09A8, 0x696E88}, {0x6A0838, 0x696D18}, {0x6A08F0, 0x696DD0},
                                        {0x6A0BA0, 0x6970C8}, {0x6A0DE0, 0x697308}, {0x6A0FD8, 0x697500}};
    const std::vector<std::vector<std::uint32_t>> ids = {{4864, 4360}, {5016}, {5176, 5288, 5512},
                                                         {5016, 5176, 5288}, {5016, 4360, 5624, 4864},
                                                         {5016, 4360, 5624, 4864}};
    Bytes image(0x3C00, 0);
    for (int t = 0; t < 6; ++t) {
        std::size_t at = places[t][release] - base;
        std::vector<std::uint32_t> rows = ids[t];
        while (rows.size() < 4) rows.push_back(200 + static_cast<std::uint32_t>(rows.size()));
        for (std::uint32_t id : rows) {
            const std::uint32_t w[9] = {release ? id - 3 : id + 1, 0, id % 640, id % 480, id % 7 * 10, 0, id % 16, id % 4, 0};
            for (std::uint32_t v : w) put32(image, at, v), at += 4;
        }
    }
    const std::uint32_t names = base + 0x3800;
    put_text(image, 0x3800, "speed_a\0speed_b\0r1\0r2\0"s);
    const std::uint32_t faces[3][2] = {{0x6A3C50, 0x69A108}, {0x6A3C88, 0x69A140}, {0x6A3D38, 0x69A1F0}};
    for (int t = 0; t < 2; ++t) {
        const std::size_t at = faces[t][release] - base;
        put32(image, at, 0x43480000); // 200
        put32(image, at + 4, 0x43480000);
        put32(image, at + 8, names);
        put32(image, at + 12, 0x7FFFFFFF);
        put32(image, at + 16, 0x43C80000); // 400
        put32(image, at + 20, names + 8);
    }
    const std::size_t rev = faces[2][release] - base;
    put32(image, rev, 0x7FFFFFFF);
    put32(image, rev + 4, 0x461C4000); // 10000
    put32(image, rev + 8, 0);
    put32(image, rev + 12, names + 16);
    put_text(image, 0x3900, "\xC8\x01\x02\x00\x01\xC8\x02\x00\x01\x02\xC8\x00\x09\x09\x09\x00Gaiji\0"s);
    Bytes seed{static_cast<std::uint8_t>(release)};
    torv::put_u32(seed, base);
    seed.insert(seed.end(), image.begin(), image.end());
    return seed;
}

void race_hud_seeds() {
    using namespace kelv::test;
    put("display_layouts", "us.bin", hud_image_seed(0));
    put("display_layouts", "jp.bin", hud_image_seed(1));
    Bytes cut = hud_image_seed(0);
    cut.resize(0x500);
    put("display_layouts", "cut.bin", cut);
    const Bytes outline = outline_set(4, 3, [](std::uint32_t x, std::uint32_t y) { return x * 16 | y << 12 | 0x80000000u; });
    put("course_map", "map.vxcm", vxcm_section({10, -20, 0.5f, 30, outline, 64}));
    put("course_map", "no_set.vxcm", vxcm_section({1, 2, 1, 0, {}, 48}));
    put("course_map", "scale0.vxcm", vxcm_section({1, 2, 0, 0, outline, 48}));
}

// The third game's HUD images: a display pack with a tyre gauge (alphas of the four tyres and
// the outline), a picture shared by two names and a set without pictures; a course map file.
void third_hud_image_seeds() {
    using namespace kelv::test;
    const Bytes gauge = outline_set(3, 1, [](std::uint32_t x, std::uint32_t) {
        const std::uint32_t alphas[8] = {5, 10, 15, 20, 45, 0x80, 0, 25};
        return 0x00336699u | alphas[x] << 24;
    });
    const Bytes face = outline_set(4, 3, [](std::uint32_t x, std::uint32_t y) { return x * 16 | y << 12 | 0x80000000u; });
    kelv::test::Tex1Builder empty;
    put("third_hud_images", "pack.imgs",
        imgs_file({{"tire_gage", 0}, {"speed_240km", 1}, {"count1", 1}, {"blank", 2}}, {gauge, face, empty.build(), face}));
    put("third_hud_images", "map.vxcm", vxcm_section({10, -20, 0.5f, 30, face, 64}));
}

// The HUD tables: a two-byte length of the mode file, the mode file, the detail file.
void hud_tables_seeds() {
    using namespace kelv::test;
    auto seed = [](const Bytes& modes, const Bytes& details) {
        Bytes out;
        torv::put_u16(out, static_cast<std::uint16_t>(modes.size()));
        out.insert(out.end(), modes.begin(), modes.end());
        out.insert(out.end(), details.begin(), details.end());
        return out;
    };
    const std::uint64_t end = torv::db::id_hash("(Null)");
    const Bytes details = vxdt_file({hud_detail_record({0x11, 1, 0, 0, 4, 127, 40, 64, 100, 100}),
                                     hud_detail_record({0x22, 11, 3, 0, 5, 127, 615, 84}),
                                     hud_detail_record({0x33, 0, 0}), hud_detail_record({0x11, 2, 0, 2, 5, 1, 615, 48})},
                                    34);
    put("hud_tables", "two_modes.bin",
        seed(vxdt_file({hud_mode_record(0, {0x11, 0x22, 0x33, 0x44, end}), hud_mode_record(11, {end})}, 272), details));
    put("hud_tables", "short_mode.bin", seed(vxdt_file({hud_mode_record(2, {0x22})}, 271), details));
    put("hud_tables", "short_details.bin", seed(vxdt_file({hud_mode_record(4, {0x11})}, 272), vxdt_file({{1}}, 33)));
    put("hud_tables", "empty.bin", seed(vxdt_header(0, 272), vxdt_header(0, 8)));
}

// The hybrid monitor: a 16 x 16 T8 picture over a 256-colour table, and the same set with its
// table cut short of the file and with only a 16-colour table.
void forelap_monitor_seeds() {
    using namespace kelv::test;
    auto set = [](bool big_table) {
        Tex1Builder b;
        Tex0Fields f;
        f.psm = torv::kPsmT8;
        f.tw = 4;
        f.th = 4;
        f.cbp = 64;
        b.texture(f);
        std::vector<std::uint8_t> texels(256);
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 37);
        b.buffer(0, 1, torv::kPsmT8, 16, 16, texels);
        std::vector<std::uint32_t> colours(big_table ? 256 : 16);
        for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::uint32_t>(i * 0x01030507u);
        b.clut(64, colours);
        return b;
    };
    put("forelap_monitor", "monitor.tex1", set(true).build());
    put("forelap_monitor", "small_table.tex1", set(false).build());
    Tex1Builder::Layout layout;
    Bytes past = set(true).build(&layout);
    poke_u32(past, layout.buffers_at + 12, static_cast<std::uint32_t>(past.size() - 1000));
    put("forelap_monitor", "table_past_end.tex1", past);
}

void strobe_seeds() {
    using namespace kelv::test;
    const Bytes movie = strb_file(strobe_seed_movie());
    put("strobe_movie", "movie.strb", movie);
    put("strobe_movie", "empty.strb", strb_file(StrbMovie{}));
    Bytes cut = movie;
    cut.resize(cut.size() * 2 / 3);
    put("strobe_movie", "cut.strb", cut);
    // Operations: advance, key 37, go_to, call menu.gotoAndPlay, set, variable, tree, restart.
    const Bytes ops{0, 40, 1, 37, 2, 2, 4, 4, 'm', 'e', 'n', 'u', 11, 'g', 'o', 't', 'o', 'A', 'n', 'd', 'P', 'l',
                    'a', 'y', 1, 3, 5, 5, 't', 'i', 't', 'l', 'e', 4, 't', 'e', 'x', 't', 4, 2, 'h', 'i', 6, 3, 'r',
                    'e', 'x', 8, 0, 200, 1, 32, 3, 8};
    // The same movie with a button the pointer can hit (its hit sprite holds the shape) and a
    // mask over the main timeline's tracks.
    StrbMovie pointed = strobe_seed_movie();
    StrbAnimator area;
    area.third = 12;
    pointed.sprites.push_back({{area}, {}, {}, 1});
    pointed.buttons[0].hit = static_cast<std::uint16_t>(pointed.sprites.size());
    StrbAnimator mask;
    mask.third = 12;
    mask.mask_depth = 3;
    pointed.animators.insert(pointed.animators.begin(), mask);
    const Bytes with_buttons = strb_file(pointed);
    for (const auto& [name, bytes] : {std::pair<const char*, const Bytes*>{"movie.bin", &movie},
                                      std::pair<const char*, const Bytes*>{"buttons.bin", &with_buttons}}) {
        Bytes b{static_cast<std::uint8_t>(ops.size()), static_cast<std::uint8_t>(ops.size() >> 8)};
        b.insert(b.end(), ops.begin(), ops.end());
        b.insert(b.end(), bytes->begin(), bytes->end());
        put("strobe_player", name, b);
    }
    // Calls of the split-screen menus' hosts: a row by number 1, a text index, none, a lower-case
    // exit and an icon place.
    Bytes calls;
    const auto call = [&calls](const std::string& name, const Bytes& args) {
        calls.push_back(4);
        calls.push_back(0);
        calls.push_back(static_cast<std::uint8_t>(name.size()));
        calls.insert(calls.end(), name.begin(), name.end());
        calls.insert(calls.end(), args.begin(), args.end());
    };
    call("CB_GETTIME", {1, 3, 1});
    call("CB_GETNAME", {1, 4, 1, 'x'});
    call("CB_ISVISIBLE", {0});
    call("exit_menu", {1, 4, 5, 'r', 'e', 't', 'r', 'y'});
    call("_EXT_CARICON1", {0});
    call("NAVIGATEVERTICAL", {0});
    Bytes b{static_cast<std::uint8_t>(calls.size()), static_cast<std::uint8_t>(calls.size() >> 8)};
    b.insert(b.end(), calls.begin(), calls.end());
    b.insert(b.end(), with_buttons.begin(), with_buttons.end());
    put("strobe_player", "split_calls.bin", b);
}

// Frames a local peer sends the presence client: READY, an ERROR event followed by a PING,
// a CLOSE, a header announcing 70,000 bytes, a frame cut short and a text of broken UTF-8.
void discord_seeds() {
    namespace discord = torv::platform::discord;
    using Op = discord::Op;
    const std::string h = "discord_frames";
    put(h, "ready", discord::frame(Op::Frame, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})"));
    put(h, "error", discord::frame(Op::Frame, R"({"evt":"ERROR","data":{"code":4000,"message":"bad \"pid\""}})") +
                        discord::frame(Op::Ping, "{}"));
    put(h, "close", discord::frame(Op::Close, R"({"code":1000,"message":"going away"})"));
    const std::string head = discord::frame(Op::Frame, R"({"evt":)");
    Bytes big(head.begin(), head.end());
    put32(big, 4, 70000);
    put(h, "oversize", big);
    put(h, "cut", discord::frame(Op::Frame, R"({"evt":"READY","data":{"v":1}})").substr(0, 20));
    put(h, "broken_utf8", discord::frame(Op::Frame, "{\"evt\":\"ERROR\",\"data\":{\"message\":\"\xC3(\xE2\x82\"}}"));
}

// FT01 menu fonts: version 1 with two fonts sharing one texture set, and a version 0 file.
void menu_fonts_seeds() {
    using kelv::test::Ft01V1Font;
    const auto texel = [](int k, std::uint32_t x, std::uint32_t y) { return 0x80000000u | (x * 16 + y + k); };
    Ft01V1Font a;
    a.first = 0x41;
    a.last = 0x44;
    a.metrics[3] = 2;
    a.profiles = {{1, 2}, {-3, 4}};
    a.glyphs.resize(4);
    a.glyphs[0].bytes[2] = 255;
    a.glyphs[0].bytes[3] = 255;
    a.glyphs[1].left_profile = 0;
    a.glyphs[1].right_profile = 1;
    a.glyphs[2].left_profile = 1;
    a.texture = kelv::test::font_texture(3, 3, 2, texel);
    Ft01V1Font b;
    b.name = "menu_24";
    b.shared_texture = 0;
    put("menu_fonts", "two_fonts.fnt", kelv::test::ft01_v1_file({a, b}).bytes);
    Ft01V1Font c;
    c.texture = kelv::test::font_texture(2, 2, 1, texel);
    put("menu_fonts", "one_texture.fnt", kelv::test::ft01_v1_file({c}).bytes);
    kelv::test::Ft01Font old;
    old.texture = kelv::test::font_texture(2, 2, 1, texel);
    put("menu_fonts", "version0.fnt", kelv::test::ft01_file({old}).bytes);
}

void menu_car_sets_seeds() {
    using namespace kelv::test;
    put("menu_car_sets", "plain.mdl", sample_model_set(0));
    put("menu_car_sets", "skinned.mdl", sample_model_set(2));
    MdlsSet set;
    set.models(std::vector<std::vector<std::uint8_t>>(3));
    const std::uint32_t skinning = set.append_text("SKINNING");
    const std::uint32_t body = set.append_text("body");
    set.symbols({{skinning, 1}, {body, 0}, {skinning, 2}});
    MdlsSet::BoneRecord bone;
    bone.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bone.name = set.append_text("hip");
    set.bones({bone});
    put("menu_car_sets", "symbols.mdl", set.finish());
}

// Skinned model sets: bones and symbols with short, 300-byte and unterminated names, a packed
// and a plain skin block, and many records naming one run at the end.
void mdls_skin_seeds() {
    using namespace kelv::test;
    const auto letters = [](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
        return s;
    };
    MdlsSet::BoneRecord hip;
    hip.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    hip.slot = 1;
    put("mdls_skin", "empty.mdl", MdlsSet().finish());
    {
        MdlsSet set;
        hip.name = set.append_text("hip");
        set.bones({hip, hip});
        set.symbols({{set.append_text("SKINNING"), 1}});
        const auto block = packed_skin_block(
            0.25f, 3, 1,
            {PackedGroup{0x82, {0, 1, 0, 0}, {{{4, 8, -12}, {0, 127, 0}, {64, 63}}, {{1, 2, 3}, {127, 0, 0}, {127}}}},
             PackedGroup{1, {1, 0, 0, 0}, {{{9, 9, 9}, {0, 0, 127}, {100, 27}}}}});
        set.shape_table({set.skinned_shape(0xA000, {block})});
        put("mdls_skin", "packed.mdl", set.finish());
    }
    {
        MdlsSet set;
        hip.name = set.append_text("hip");
        set.bones({hip});
        const PlainVertex v{{1.5f, -2, 3}, {0, 1, 0}, {0.25f, 0.75f, 0, 0}};
        const auto block =
            plain_skin_block(3, 0, {PlainGroup{0x8001, {0, 1, 0, 0}, {v}}, PlainGroup{2, {1, 0, 0, 0}, {v, v}}});
        set.shape_table({set.skinned_shape(0x8000, {block})});
        put("mdls_skin", "plain.mdl", set.finish());
    }
    {
        MdlsSet set;
        hip.name = set.append_text(letters(300).c_str());
        const std::uint32_t symbol = set.append_text(letters(299).c_str());
        set.bones({hip, hip});
        set.symbols({{symbol, 7}, {0, 8}});
        // The second bone and symbol name a run at the end that no NUL ends.
        const auto run = static_cast<std::uint32_t>(set.bytes().size());
        const std::string tail = letters(310);
        set.bytes().insert(set.bytes().end(), tail.begin(), tail.end());
        auto word = [&](std::size_t at) {
            std::uint32_t v = 0;
            std::memcpy(&v, set.bytes().data() + at, 4);
            return v;
        };
        set.put_u32(word(72) + 80 + 68, run);
        set.put_u32(word(88) + 8, run);
        put("mdls_skin", "long_names.mdl", set.finish());
    }
    {
        MdlsSet set;
        set.bones(std::vector<MdlsSet::BoneRecord>(48, hip));
        set.symbols(std::vector<std::pair<std::uint32_t, std::uint32_t>>(48, {0, 0}));
        const auto run = static_cast<std::uint32_t>(set.bytes().size());
        set.bytes().insert(set.bytes().end(), 600, 'r');
        std::uint32_t bones = 0, symbols = 0;
        std::memcpy(&bones, set.bytes().data() + 72, 4);
        std::memcpy(&symbols, set.bytes().data() + 88, 4);
        for (std::uint32_t i = 0; i < 48; ++i) {
            set.put_u32(bones + 80 * i + 68, run + i);
            set.put_u32(symbols + 8 * i, run);
        }
        put("mdls_skin", "one_run.mdl", set.finish());
    }
}

// The movie player plays the movie harness's movies.
void movie_player_seeds() {
    using namespace kelv::test;
    PssMovie m = small_movie();
    put("movie_player", "sound.pss", pss_movie(m));
    m.sound.clear();
    put("movie_player", "silent.pss", pss_movie(m));
    m.height = 32;
    m.frames = {{30, 200}, {35, 210}};
    put("movie_player", "stacked.pss", pss_movie(m));
}

// Whole menu discs: files joined by "\n--\n", each its path on the first line.
std::string menu_disc(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string out;
    for (const auto& [path, bytes] : files) {
        if (!out.empty()) out += "\n--\n";
        out += path + "\n" + bytes;
    }
    return out;
}

void menu_boot_seeds() {
    using kelv::test::assemble_adch;
    using kelv::test::LayoutWidget;
    auto button = [](const std::string& name, int x, int y) {
        LayoutWidget b("Button");
        b.set("name", name).set("geometry", "rect", {std::to_string(x), std::to_string(y), "50", "20"});
        return b;
    };
    auto page = [](const std::string& name, const std::vector<LayoutWidget>& children) {
        LayoutWidget p("RootWindow");
        p.set("name", name);
        for (const auto& c : children) p.child(c);
        return p;
    };
    auto root = [](const std::string& name, const std::vector<LayoutWidget>& pages) {
        LayoutWidget r("Project");
        r.set("name", name);
        for (const auto& p : pages) r.child(p);
        return r;
    };
    // A handler that does a little work and answers nil.
    auto handler = [](const std::string& module, const std::string& name) {
        return "MODULE_DEFINE " + module + " x\nFUNCTION_DEFINE " + name +
               "(a, b)\n  VARIABLE_PUSH a 0\n  EVAL\n  POP\n  NIL_CONST\n  POP\nend\nSET_STATE 0\n";
    };
    const kelv::test::DbBytes cars = kelv::test::label_list({});
    const std::string database(cars.begin(), cars.end());
    const std::string main_script = assemble_adch(
        "VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"top\"\nASSIGN\nPOP\n", "projects/VX4Application");
    const std::string top = root("TopRoot", {page("First", {button("Ok", 10, 10), button("Back", 10, 40)}),
                                             page("Second", {button("Next", 20, 20)})})
                                .text();
    const std::string top_script =
        assemble_adch(handler("TopRoot First Ok", "onLoad") + handler("TopRoot First", "onLoad") +
                          handler("TopRoot", "onLoad"),
                      "projects/top/top");
    const std::string cursor = root("CursorRoot", {page("Cursor", {})}).text();
    put("menu_boot", "top.disc",
        menu_disc({{"specdb/DB/GENERIC_CAR.idi", database},
                   {"projects/VX4Application.adc", main_script},
                   {"projects/top/top.mproject", top},
                   {"projects/top/top.adc", top_script},
                   {"projects/cursor/cursor.mproject", cursor}}));
    put("menu_boot", "boot_only.disc",
        menu_disc({{"specdb/DB/GENERIC_CAR.idi", database},
                   {"projects/boot/boot.mproject", root("BootRoot", {page("Title", {button("Start", 0, 0)})}).text()}}));
    put("menu_boot", "shared_module.disc",
        menu_disc({{"specdb/DB/GENERIC_CAR.idi", database},
                   {"projects/VX4Application.adc", main_script},
                   {"lib/util.adc", assemble_adch(handler("Util", "help"), "lib/util")},
                   {"projects/top/top.mproject", top},
                   {"projects/top/lib/util.adc", assemble_adch(handler("TopUtil", "help"), "projects/top/lib/util")}}));
}

// config.ini with every section the program reads at start.
void config_values_seeds() {
    put("config_values", "config.ini",
        "[video]\nfullscreen = on\nvsync = off\nmsaa = 2\nanisotropy = 8\nrender_scale = 0.75\ngamma = 1.2\n"
        "aspect = 4:3\ngpu = gles\n[wheel]\nkind = jaguar\nrotation = 540\n[ffb]\nenabled = on\nstrength = 1.5\n"
        "spring = 0.4\nwheel_mode = vx3\n[input]\nxbox_driver = rawinput\nbackground = on\n[player1]\n"
        "preset = racing\ndevice = auto\ncontroller = keyboard\nrace = original\n[player1.race]\n"
        "accelerate = key:up | joy_axis:5+\n[touch]\nmode = tilt\nsteering = wheel\nleft_handed = on\n"
        "[game]\nrecent1 = /discs/full.iso\nrecent2 = C:\\\\Games\\\\forelap.chd\npace = display\nspeed = mph\n"
        "capture = 10,3,/tmp/shot.png\n[disc_library]\n/discs/full.iso = full|us|1|0\n[music]\nsource = both\n"
        "race_song = yours:1f\n");
    put("config_values", "values.ini",
        "[video]\nrender_scale = auto\naspect = fill\ngamma = nan\n[game]\npace = 1000\n[wheel]\nrotation = 1e9\n"
        "[music]\nrace_song = disc:4095\n");
}

// The player's playlist file (fuzz/your_playlist.cpp) and race playlists from raw entries
// (fuzz/race_song_playlist.cpp: flags, seed, then in-list/played and place per entry).
void race_playlists_seeds() {
    put("your_playlist", "two_rows.txt",
        "kelv-playlist 1 position 1 shuffle 1 seed 513\n000000000000001a 1 1 0\n000000000000002b 1 0 0\n");
    put("your_playlist", "rebuilt.txt",
        "kelv-playlist 1 position 3 shuffle 0 seed 9\n00000000000000aa 1 0 1\n00000000000000bb 0 5000000 1\n"
        "00000000000000cc 1 5 0\nzz 1 1 1\n");
    put("your_playlist", "empty.txt", "kelv-playlist 1 position 0 shuffle 0 seed 0\n");
    put("race_song_playlist", "built_shuffled.bin", Bytes{0x03, 0x01, 0x02, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0});
    put("race_song_playlist", "in_order.bin", Bytes{0x02, 0, 0, 1, 0, 0, 0, 1, 0});
    put("race_song_playlist", "damaged.bin", Bytes{0x28, 0x10, 0x00, 3, 1, 1, 0, 3, 0xFF, 1, 7, 2, 2});
}

// Tyre fitting, race rules and the core spec (fuzz/sim_fittings.cpp): flags, two kinds, two
// pit choices, 32 program bytes, the part record, the event, the equipment, the Spec, rows.
void sim_fittings_seeds() {
    struct Row {
        std::uint8_t table;
        std::uint32_t id;
        Bytes bytes;
    };
    auto input = [](std::uint8_t flags, std::int8_t a, std::int8_t b, const Bytes& program, const Bytes& record,
                    const Bytes& event, const kelv::sim::Equipment& e, const Bytes& spec, const std::vector<Row>& rows) {
        Bytes out = {flags, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), 11, 4};
        Bytes window = program;
        window.resize(32, 0);
        out.insert(out.end(), window.begin(), window.end());
        for (const Bytes* part : {&record, &event}) {
            out.push_back(static_cast<std::uint8_t>(part->size()));
            out.push_back(static_cast<std::uint8_t>(part->size() >> 8));
            out.insert(out.end(), part->begin(), part->end());
        }
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        Bytes whole = spec;
        whole.resize(1536, 0);
        out.insert(out.end(), whole.begin(), whole.end());
        for (const Row& r : rows) {
            out.push_back(r.table);
            torv::put_u32(out, r.id);
            out.push_back(static_cast<std::uint8_t>(r.bytes.size()));
            out.push_back(static_cast<std::uint8_t>(r.bytes.size() >> 8));
            out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        }
        return out;
    };
    auto id_of = [](std::uint32_t table, std::uint32_t row) { return kelv::sim::part_id(table, row); };
    Bytes record(8, 0);
    std::vector<Row> rows;
    std::uint64_t count = 0;
    for (std::uint32_t table : {25u, 26u})
        for (std::uint32_t kind : {0u, 2u, 3u, 11u, 12u}) {
            const std::uint32_t row = (table == 25 ? 100 : 200) + kind;
            Bytes entry(16, 0);
            const std::int64_t id = id_of(table, row);
            for (int k = 0; k < 8; ++k) entry[k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(id) >> (8 * k));
            entry[8] = static_cast<std::uint8_t>(kind);
            record.insert(record.end(), entry.begin(), entry.end());
            ++count;
            Bytes tyre(60, 0);
            tyre[table == 25 ? 58 : 56] = static_cast<std::uint8_t>(kind);
            rows.push_back({static_cast<std::uint8_t>(table), row, tyre});
        }
    torv::put_le64_at(record, 0, count);
    Bytes gear(48, 0);
    gear[36] = 6;
    gear[37] = 1;
    gear[38] = 15;
    gear[39] = 40;
    rows.push_back({11, 17, gear});
    kelv::sim::Equipment e;
    e.set_part(kelv::sim::place::car, 5);
    e.set_part(kelv::sim::place::front_tire, id_of(25, 100));
    e.set_part(kelv::sim::place::rear_tire, id_of(26, 200));
    e.set_part(kelv::sim::place::gear, id_of(11, 17));
    Bytes program(32, 0);
    program[16] = 4;  // kind 0 offers 0 to 4
    program[27] = 12; // kind 11 offers 0 to 12
    Bytes event(140);
    for (std::size_t i = 0; i < event.size(); ++i) event[i] = static_cast<std::uint8_t>(3 * i + 1);
    event[114] = 35;
    Bytes spec(1536, 0);
    spec[191] = 24;
    for (unsigned i = 0; i < 24; ++i) {
        spec[192 + i] = static_cast<std::uint8_t>(10 + 9 * i);
        put16(spec, 216 + 2 * i, static_cast<std::uint16_t>(1000 + 37 * i * i));
    }
    for (unsigned i = 0; i < 8; ++i) put16(spec, 312 + 2 * i, static_cast<std::uint16_t>(3500 - 300 * i));
    put16(spec, 338, 1500);
    spec[340] = 1;
    spec[341] = 6;
    spec[458] = 90;
    put("sim_fittings", "tyre_car", input(1 | 3 << 1, 5, 11, program, record, event, e, spec, rows));
    put("sim_fittings", "forelap_lesson", input(8 | 2 << 1, -1, 0, program, record, event, e, spec, rows));
    spec[340] = 2;
    put16(spec, 336, 3000);
    put("sim_fittings", "pit_and_scaled_gears", input(1, 0, 12, program, record, Bytes(event.begin(), event.end() - 1), e, spec, rows));
    Bytes endless(23, 0xFF);
    put("sim_fittings", "count_past_the_file", input(0, 12, 12, program, endless, Bytes(139, 7), e, Bytes{}, {}));
}

void env0_seeds() {
    using kelv::test::Env0;
    const std::map<std::size_t, float> lit = {
        {0x9DC, 30.0f}, {0x9E0, 45.0f}, {0x9CC, 0.8f}, {0xD0, 0.3f},  {0xD4, 0.8f},  {0xD8, 0.2f},  {0xF0, 1.0f},
        {0x150, 0.5f},  {0x154, 0.5f},  {0x160, 0.9f}, {0xAD4, 1.0f}, {0xAF0, 0.7f}, {0xB00, 0.2f}, {0xEF0, 0.1f},
        {0xEC0, 4.0f},  {0xAC8, 0.5f},  {0xACC, 0.6f}, {0xA78, 2.0f}};
    auto block = [&](std::size_t size, std::uint32_t flags) {
        Env0 e;
        e.size = size;
        e.flags = flags;
        e.floats = lit;
        e.words = {{0xF30, 1u}};
        return e.bytes();
    };
    put("env0", "short", block(2539, 0x400));
    put("env0", "base", block(2540, 0x7C4F));
    put("env0", "shadow", block(2748, 0x0F));
    put("env0", "scales", block(2768, 0x800));
    put("env0", "course_0", block(2832, 0x7800));
    put("env0", "all_lights", block(3072, 0x780F));
    put("env0", "full", block(3900, 0xFFFFFFFFu));
    Bytes foreign = block(2540, 0x400);
    foreign[3] = '1';
    put("env0", "foreign", foreign);
    Env0 glow;
    glow.size = 5992;
    glow.words = {{5968, 1u}, {5988, 3u}};
    glow.floats = {{5972, 0.25f}, {5976, 1.5f}, {5980, 0.5f}, {5984, 12.0f}};
    put("env0", "glow", glow.bytes());
}

void car_lamp_set_seeds() {
    using kelv::test::car_lamp_block;
    using kelv::test::LampList;
    auto lamps = [](int first, int count) {
        std::vector<kelv::test::LampFields> out;
        for (int n = first; n < first + count; ++n) out.push_back(kelv::test::sample_lamp(n));
        return out;
    };
    put("car_lamp_set", "three_lists", car_lamp_block({LampList{lamps(0, 3)}, LampList{lamps(3, 1)}, LampList{lamps(4, 2)}}));
    put("car_lamp_set", "count_past_the_cap", car_lamp_block({LampList{lamps(0, 33), 40}, LampList{}, LampList{}}));
    Bytes cut = car_lamp_block({LampList{}, LampList{}, LampList{lamps(0, 3), 5}});
    cut.resize(cut.size() - 1);
    put("car_lamp_set", "third_record_cut", cut);
    put("car_lamp_set", "top_bit_count", car_lamp_block({LampList{}, LampList{lamps(0, 2), 0x80000002u}, LampList{}}));
    put("car_lamp_set", "offset_near_2_32", car_lamp_block({LampList{lamps(0, 1), 4, 0xFFFFFF80u}, LampList{}, LampList{}}));
    Bytes header = car_lamp_block({LampList{}, LampList{}, LampList{}});
    header.resize(87);
    put("car_lamp_set", "short_header", header);
}

// Inputs of the car figures harness: rows (table pick, id, length, bytes), part labels, the two
// cars' chassis ids and the default-parts switch, then A-Vex figures.
void car_figures_seeds() {
    auto row = [](Bytes& out, std::uint8_t pick, std::uint8_t id, Bytes bytes) {
        out.push_back(pick);
        out.push_back(id);
        out.push_back(static_cast<std::uint8_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    auto u16_at = [](Bytes& b, std::size_t at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto f32_at = [](Bytes& b, std::size_t at, float v) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        torv::put_le32_at(b, at, bits);
    };
    for (int variant = 0; variant < 3; ++variant) {
        Bytes in{13}; // the rows that follow
        Bytes chassis(37, 0), other(37, 0), modify(variant == 1 ? 20 : 21, 0), suspension(12, 0), engine(110, 0);
        u16_at(chassis, 0, 4500);
        u16_at(chassis, 2, 1300);
        u16_at(chassis, 4, 2600);
        u16_at(chassis, 18, 1500);
        u16_at(chassis, 20, 1480);
        other = chassis;
        u16_at(other, 0, variant == 2 ? 4508 : 4600);
        u16_at(modify, 2, 1520);
        u16_at(modify, 4, 1510);
        u16_at(suspension, 4, 120);
        u16_at(suspension, 10, 130);
        engine[109] = 80;
        engine[81] = 75;
        row(in, 0, 1, chassis);
        row(in, 0, 2, other);
        row(in, 1, 1, modify);
        row(in, 2, 1, suspension);
        row(in, 3, 1, engine);
        row(in, 4, 1, Bytes{3, 0, 0, 0});
        row(in, 5, 1, Bytes{4, 0, 0, 0});
        row(in, 6, 3, Bytes{9, 0, 17, 45});
        row(in, 6, 4, Bytes{8, 0, 185, 50});
        Bytes variation(52, 0);
        variation[4] = 2;
        f32_at(variation, 16, 4500);
        f32_at(variation, 20, 1800);
        variation[36] = 0x11;
        row(in, 7, 5, variation);
        variation[4] = 1;
        row(in, 7, 6, variation);
        row(in, 8, 1, Bytes{5, 0, 0, 0});
        row(in, 8, 2, Bytes{6, 0, 0, 0});
        // Labels: each of the six part tables names "<prefix>car" -> 1 with its kind.
        for (int table = 0; table < 6; ++table) {
            in.push_back(variant == 1 ? 3 : 1);
            in.push_back(1);
            if (variant == 1) in.push_back(2);
            in.push_back(8);
        }
        in.push_back(1);
        in.push_back(2);
        in.push_back(static_cast<std::uint8_t>(variant == 0));
        for (float f : {0.5f, 0.6f, 0.45f, 0.52f}) {
            const auto bits = std::bit_cast<std::uint32_t>(f);
            torv::put_u32(in, bits);
        }
        put("car_figures", "car_" + std::to_string(variant), in);
    }
}

// Force step inputs (see fuzz/sim_force_step.cpp): flags, the program window with heat rule
// bytes, event and rule bytes in order, the heat switch, a built car record rolling on a flat
// frame, a wear block, class grips, driver grips, switches, brake factors and a state word.
void sim_force_step_seeds() {
    auto program_bytes = kelv::test::convert_program_bytes();
    const std::pair<std::uint32_t, std::uint8_t> heat[] = {
        {0x620B60, 1},  {0x620B62, 0xE8}, {0x620B63, 0x03}, {0x620B64, 0xE8}, {0x620B65, 0x03}, {0x620B6C, 0x20},
        {0x620B6D, 0x03}, {0x620B6E, 0x0A}, {0x620B70, 0x10}, {0x620B71, 0x27}, {0x620B72, 40}, {0x620B73, 10},
        {0x620B74, 30}, {0x620B75, 5},    {0x620B76, 25},   {0x620D96, 90},   {0x620D9A, 50}, {0x620D9B, 20}};
    for (const auto& [a, v] : heat) program_bytes[a] = v;
    auto input = [&](const kelv::sim::Spec& spec, float speed, std::uint8_t heat_switch, std::uint8_t switches) {
        Bytes out{1};
        for (std::uint32_t a = kelv::fuzz::kTableWindowLoad; a < kelv::fuzz::kTableWindowEnd; ++a)
            out.push_back(program_bytes.count(a) ? program_bytes.at(a) : 0);
        std::array<std::uint8_t, 128> event{};
        const std::uint8_t wear[9] = {50, 60, 10, 30, 20, 20, 40, 10, 30};
        for (int k = 0; k < 9; ++k) event[107 + k] = wear[k];
        out.insert(out.end(), event.begin(), event.end());
        out.insert(out.end(), 64, 0);
        out.push_back(heat_switch);
        const kelv::sim::Program program = kelv::test::spec_program(program_bytes);
        const kelv::sim::rules::Tables tables = kelv::sim::rules::tables(program, torv::sim::exact::Statics{});
        auto record = std::make_unique<kelv::sim::Record>();
        kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *record, nullptr, nullptr);
        record->layout = kelv::sim::rules::default_wheel_layout();
        auto& c = record->car;
        const auto fl = [](float f) { return torv::ee::from_host(f); };
        c.time_scale = fl(1.0f);
        c.dt = torv::ee::F{0x3C888888u};
        c.speed = fl(speed);
        c.vel = {fl(speed), {}, {}};
        c.fwd = {fl(1.0f), {}, {}};
        c.lat = {{}, fl(1.0f), {}};
        c.up = {{}, {}, fl(1.0f)};
        c.ground_fwd = c.fwd;
        c.ground_up = c.up;
        c.clutch_req = fl(1.0f);
        c.throttle = fl(speed > 0.0f ? 1.0f : 0.0f);
        c.brake_pedal = fl(speed > 0.0f ? 0.0f : 0.6f);
        c.gear = 2;
        c.clutch = 1;
        c.omega = fl(400.0f);
        c.rpm = 3800;
        for (int i = 0; i < 4; ++i) {
            auto& w = c.w[i];
            w.load = fl(3000.0f);
            w.hub_vx = fl(speed);
            w.rim_speed = fl(speed + 0.2f);
            w.slip_ratio = fl(0.02f);
            w.brake = c.brake_pedal;
        }
        const auto* r = reinterpret_cast<const std::uint8_t*>(record.get());
        out.insert(out.end(), r, r + sizeof(kelv::sim::Record));
        out.insert(out.end(), sizeof(kelv::sim::rules::WearBlock), 0);
        for (std::uint8_t g : {20, 0, 156, 128}) out.push_back(g);
        for (std::uint32_t v : {0x3F800000u, 0x3F666666u, 0x3F8CCCCDu}) torv::put_u32(out, v);
        out.push_back(switches);
        for (std::uint32_t v : {0x3F800000u, 0x3F4CCCCDu}) torv::put_u32(out, v);
        torv::put_u32(out, 0);
        return out;
    };
    put("sim_force_step", "turbo_car_pulling", input(kelv::test::turbo_car(), 12.0f, 0, 0x3A));
    put("sim_force_step", "awd_car_heat", input(kelv::test::awd_car(), 20.0f, 1, 0x5B));
    put("sim_force_step", "electric_car_braking", input(kelv::test::electric_car(), 0.0f, 1, 0x1C));
}

// Garage records over the full car: the stock car's sheets with a worn condition and every
// selector kind, an engine curve of twelve points and a six-gear driveline.
void showroom_seeds() {
    kelv::test::PartDb parts;
    const kelv::sim::Equipment car = kelv::test::full_car(parts);
    Bytes record(1208, 0);
    for (std::size_t s = 0; s < 3; ++s) std::copy_n(car.bytes.begin(), 376, record.begin() + 376 * s);
    for (std::size_t i = 1128; i < 1160; ++i) record[i] = 0xFF;
    const float mileage = 2.5e6f, oil = 5e6f;
    std::memcpy(record.data() + 1180, &mileage, 4);
    std::memcpy(record.data() + 1184, &oil, 4);
    record[1164] = 0x15;
    kelv::sim::rules::EngineCopy engine{};
    engine.torque.n = 12;
    for (std::size_t i = 0; i < 12; ++i) {
        engine.torque.x[i] = torv::ee::F{std::bit_cast<std::uint32_t>(100.0f + 70.0f * static_cast<float>(i))};
        engine.torque.y[i] = torv::ee::F{std::bit_cast<std::uint32_t>(200.0f + 10.0f * static_cast<float>(i % 5))};
    }
    engine.rev_limit = 8500;
    engine.power_cap_on = 1;
    engine.power_cap = torv::ee::F{std::bit_cast<std::uint32_t>(150000.0f)};
    engine.power_cap_soft = torv::ee::F{std::bit_cast<std::uint32_t>(0.2f)};
    kelv::sim::rules::DriveCopy drive{};
    drive.gears = 6;
    drive.up_rpm = 8000;
    for (std::size_t k = 0; k < 8; ++k) drive.down_rpm[k] = static_cast<std::uint16_t>(5000 + 200 * k);
    for (std::size_t k = 0; k < 10; ++k)
        drive.ratio[k] = torv::ee::F{std::bit_cast<std::uint32_t>(0.03f * static_cast<float>(k + 1))};
    for (const auto& [name, flags, selector, distance] :
         {std::tuple{"us.bin", 0, 1, 150'000'000u}, std::tuple{"japan.bin", 1, -4, 2'000'000u},
          std::tuple{"forelap.bin", 2, 9, 500u}}) {
        Bytes in{static_cast<std::uint8_t>(flags)};
        put32(in, 1, 2);
        put32(in, 5, distance);
        Bytes r = record;
        put32(r, 1160, static_cast<std::uint32_t>(selector));
        in.insert(in.end(), r.begin(), r.end());
        const auto* e = reinterpret_cast<const std::uint8_t*>(&engine);
        in.insert(in.end(), e, e + sizeof engine);
        const auto* d = reinterpret_cast<const std::uint8_t*>(&drive);
        in.insert(in.end(), d, d + sizeof drive);
        put("showroom", name, in);
    }
}

// Car files of the car visual harness: a body with a level switch, a wheel set with a usable
// last level and a mirror mark, an info block with lamps, a wing block and camera mounts.
void car_visual_seeds() {
    auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    // Body: a top-level switch of three branches, each ending at a 0, and a read of register 46.
    kelv::test::MdlsSet body_set;
    Bytes program = {89, 46, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 63, 3, 6, 0, 4, 0, 2, 0, 0};
    body_set.models({program});
    body_set.put_u16(28, 2);
    body_set.put_u16(30, 1);
    const std::uint32_t list = body_set.append({1, 0, 0, 0, 2, 0, 0, 0});
    body_set.put_u32(68, body_set.append({static_cast<std::uint8_t>(list), static_cast<std::uint8_t>(list >> 8), 0, 0}));
    const Bytes body = body_set.finish();
    kelv::test::MdlsSet wheel_set;
    const std::uint32_t sym = wheel_set.append_text("SYM");
    wheel_set.symbols({{sym, 1}});
    Bytes block(48, 0x33);
    block[12] = 48;
    const std::uint32_t at = wheel_set.append(block);
    const std::uint32_t wheel_list = wheel_set.append({0, 0, 0, 0, static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8), 0, 0});
    wheel_set.put_u16(28, 2);
    wheel_set.put_u16(30, 1);
    wheel_set.put_u32(68, wheel_set.append({static_cast<std::uint8_t>(wheel_list), static_cast<std::uint8_t>(wheel_list >> 8), 0, 0}));
    const Bytes wheel = wheel_set.finish();

    // Info block at 64 (240 bytes): lamp list 0 of two entries at 304, list 2 with a count of 40,
    // wing block at 528, two camera mounts at 784; then the body and the wheel set.
    Bytes info(240, 0);
    put32(info, 24, 2);
    put32(info, 28, 304);
    put32(info, 40, 40);
    put32(info, 44, 304);
    put32(info, 64, 2);
    put32(info, 68, 784);
    put32(info, 80, 528);
    Bytes tail = info;
    tail.resize(304 - 64, 0);
    for (int n = 0; n < 2; ++n) {
        Bytes lamp(112, 0);
        lamp[96] = 40;
        lamp[100] = static_cast<std::uint8_t>(n == 0 ? 0x1 : 0x2);
        lamp[102] = 5;
        tail.insert(tail.end(), lamp.begin(), lamp.end());
    }
    tail.resize(528 - 64, 0);
    Bytes wing(224, 0);
    wing[223] = 0x3F;
    tail.insert(tail.end(), wing.begin(), wing.end());
    tail.resize(784 - 64, 0);
    tail.resize(tail.size() + 64, 0x3F);
    const auto body_at = static_cast<std::uint32_t>(64 + tail.size());
    tail.insert(tail.end(), body.begin(), body.end());
    while ((64 + tail.size()) % 16 != 0) tail.push_back(0);
    const auto wheel_at = static_cast<std::uint32_t>(64 + tail.size());
    tail.insert(tail.end(), wheel.begin(), wheel.end());
    put("car_visual", "full", kelv::test::car_file({{0, 64}, {2, body_at}, {4, wheel_at}}, text(tail)));
    put("car_visual", "body_only", kelv::test::car_file({{2, 64}}, text(body)));
    Bytes cut = tail;
    cut.resize(body_at - 64 + body.size());
    put("car_visual", "no_wheel", kelv::test::car_file({{0, 64}, {2, body_at}}, text(cut)));
    // Whole cars: a box body with four box wheels; a scripted body with a rigid part and a
    // weight register over a three-way level switch, a two-seat driver and wheels.
    put("car_visual", "box_car", text(kelv::test::box_car()));
    kelv::test::CarParts moving;
    moving.info = kelv::test::cockpit_info_block(32, true, kelv::test::sample_cockpit());
    moving.body = kelv::test::box_model_set({-1, 0, -2}, {1, 1, 2}, {9, 9, 9, 9}, 2,
                                            kelv::test::level_switch_program(3, {76, 3, 0, 69, 5, 0}),
                                            kelv::test::ScriptCode().ret().bytes, 16);
    moving.wheel = kelv::test::box_model_set({-0.5f, -1, -1}, {0.5f, 1, 1}, {3, 3, 3, 3}, 2);
    moving.driver = kelv::test::box_model_set({-0.2f, 0.3f, -0.2f}, {0.2f, 1.0f, 0.2f});
    put("car_visual", "moving_driver", text(kelv::test::car_of(moving)));
}

// A start offset, then a scripted set whose model has a draw program, and the program alone.
void car_script_listing_seeds() {
    kelv::test::ScriptSet s;
    s.code = kelv::test::ScriptCode().op16(0x12, kelv::test::host_ref(0)).op16(0x14, kelv::test::reg_ref(0)).ret().bytes;
    s.registers = 2;
    s.host = {{"engineRPM", 0}};
    s.named = {{"wheel0", 0}, {"wheel1", 1}};
    s.named_counts = {1, 1};
    s.entries = {{-1, 0, -1}};
    s.programs = {{0x0C, 0x04, 0x07, 0x4D, 0x01, 0x00, 0x01, 0x02, 0x00, 0x0D, 0x00, 0x44, 0x00, 0x00, 0x00}};
    const Bytes set = kelv::test::script_model_set(s);
    const torv::ByteView v(set);
    const std::uint32_t program = v.u32(v.u32(0x38) + 24);
    Bytes seed;
    torv::put_u32(seed, program);
    seed.insert(seed.end(), set.begin(), set.end());
    put("car_script_listing", "set.bin", seed);
    Bytes alone = {0, 0, 0, 0};
    alone.insert(alone.end(), s.programs[0].begin(), s.programs[0].end());
    put("car_script_listing", "program.bin", alone);
}

void camera_seeds() {
    using namespace kelv::test;
    Rep4Script s;
    s.lap = 1000;
    for (int i = 0; i < 4; ++i) {
        Rep4Record r;
        r.kind = i == 0 ? 0x104u : i == 1 ? 1u : i == 2 ? 0x500u : 0u;
        r.start = 200.0f * static_cast<float>(i) + 100;
        r.end = r.start + 150;
        r.f_number = i == 3 ? 0.5f : 4.0f;
        r.max_fov = i == 2 ? -1.0f : 60.0f;
        r.eye_x = {{0, -10}, {1, 10}};
        r.eye_y = {{0, 2}};
        r.eye_z = {{0, 15}, {0.5f, 12}, {1, 10}};
        if (i != 0) r.target_x = {{0, 0}};
        r.lens = {{0, 20}, {1, 40}};
        r.shift_x = {{0, 0.5f}};
        r.tilt = {{0, 3}};
        s.records.push_back(r);
    }
    s.spots = {{1, 0, 0, 0, 0, 500, 2}};
    s.values = {1, 2, 3};
    const std::string script = rep4_file(s).bytes;
    put("replay_script", "shots.rep4", script);
    put("replay_script", "cut.rep4", script.substr(0, 300));
    s.spots.clear();
    s.records.resize(1);
    put("replay_script", "one.rep4", rep4_file(s).bytes);
    put("camera_mounts", "mounts.car4", car_file_with_mounts({{0, 1, 0.2f, 0, 0, 0, 2, 5}, {0, -1.7f, -6, 5, 0, 0, 2.5f, 3}}));
    put("camera_mounts", "over.car4", car_file_with_mounts({{1, 1, 1, 1, 1, 1, 1, 1}}, 70));
}

// A B-Vex record of some experience, a table with weights and ramps, and a middle class value.
void bvex_skill_seeds() {
    Bytes seed(84, 0);
    for (std::size_t k = 0; k < 48; k += 2) seed[k + 1] = static_cast<std::uint8_t>(k / 2);
    for (std::size_t k = 49; k < 64; k += 2) seed[k] = 0x80;
    const std::uint8_t table[16] = {1, 10, 20, 30, 40, 50, 60, 70, 80, 60, 30, 70, 0xEC, 80, 15, 0};
    std::copy(std::begin(table), std::end(table), seed.begin() + 64);
    const std::uint32_t value = 0x3F200000u; // 0.625
    for (int k = 0; k < 4; ++k) seed[static_cast<std::size_t>(80 + k)] = static_cast<std::uint8_t>(value >> (8 * k));
    put("bvex_skill", "middle", seed);
}

// One driver's decision: a car image of a moving car, a tyre record and one straight line.
void ai_decide_seeds() {
    Bytes seed;
    auto u8 = [&](std::uint8_t b) { seed.push_back(b); };
    auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) u8(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    auto f = [&](float v) { u32(std::bit_cast<std::uint32_t>(v)); };
    f(400.0f);
    u8(0), u8(0), u8(0);
    torv::sim::exact::Car car{};
    car.speed = torv::ee::from_host(20.0f);
    car.vel.y = torv::ee::from_host(20.0f);
    car.p.max_lock = torv::ee::from_host(0.6f);
    car.p.top_speed = torv::ee::from_host(70.0f);
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize, 0);
    torv::sim::exact::store_image(car, image);
    seed.insert(seed.end(), image.begin(), image.end());
    for (int t = 0; t < 6; ++t) {
        f(1.0f), f(0.1f), f(1.0f);
        for (int k = 0; k < 4; ++k) u8(static_cast<std::uint8_t>(k)), f(1.0f);
        u8(2), u8(0);
        for (int k = 0; k < 4; ++k) f(static_cast<float>(k));
        for (int k = 0; k < 4; ++k) f(1.0f);
    }
    for (int k = 0; k < 48; ++k) u8(0);
    f(0.05f), f(5000.0f), f(5000.0f);
    for (int i = 0; i < 2; ++i) {
        f(50.0f), f(20.0f), f(0.0f), f(-50.0f);
        for (int k = 0; k < 4; ++k) u8(0);
    }
    for (int k = 0; k < 3 + 64; ++k) u8(0);
    u8(1), u8(7), u8(1), u8(0), u8(1), u8(1), u8(1);
    for (int k = 0; k < 17; ++k) f(0.5f);
    u8(0), u8(0);
    for (int l = 0; l < 8; ++l) {
        u8(l == 6 ? 4 : 0);
        for (int k = 0; k < (l == 6 ? 4 : 0); ++k) {
            u8(k == 2 ? 1 : 0), u8(0), u8(0), u32(0), u8(0);
            f(0.0f), f(100.0f * static_cast<float>(k)), f(100.0f * static_cast<float>(k)), f(40.0f), f(0.0f), f(0.0f);
        }
    }
    for (const float v : {1.0f, 1.0f, 0.0f, 2.0f, 0.02f, 15.0f, 40.0f, 1.0f, 1.0f, 0.0f, 0.0f}) f(v);
    u8(9);
    const auto layout = kelv::sim::rules::default_wheel_layout();
    for (std::size_t k = 0; k < layout.bytes.size(); ++k) u8(k == 43 || k == 44 ? 1 : layout.bytes[k]);
    u8(6), u8(6), u8(0), u8(2), u8(2);
    f(0.0f);
    for (int step = 0; step < 60; ++step) u8(static_cast<std::uint8_t>(step * 29)), u8(static_cast<std::uint8_t>(step)), u32(50u * static_cast<std::uint32_t>(step));
    put("ai_decide", "straight", seed);
}

// The computer-driver field: a drivers' file of one line, then car bytes, ending with a race
// file of two opponents for the grid.
// The pit stops: two cars, a 1,000 m lap with fourteen pit markers from 900 m, car 0 a
// computer car with a worn tyre and fuel, then steps driving it 5 m a step into the lane.
void pit_flow_seeds() {
    Bytes seed;
    auto u8 = [&](unsigned v) { seed.push_back(static_cast<std::uint8_t>(v)); };
    auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) u8(v >> (8 * k));
    };
    auto f = [&](float v) { u32(std::bit_cast<std::uint32_t>(v)); };
    u8(1); // two cars
    u8(0);
    f(1000.0f);
    const float markers[] = {900, 950, 980, 990, 1000, 1010, 1020, 1030, 1040, 1050, 1060, 1100, 1150, 1200};
    u8(14);
    for (float m : markers) f(m);
    for (int k = 0; k < 14; ++k) f(0.25f * static_cast<float>(k));
    u8(2);    // a computer
    u8(1);    // wear on
    f(0.8f);  // grip limit
    u8(1);    // a tank
    f(40.0f);
    f(50.0f);
    f(800.0f);
    f(8.0f);
    u8(4);
    for (float g : {1.0f, 1.0f, 0.5f, 1.0f}) f(g);
    u8(4);
    for (int k = 0; k < 4; ++k) f(0.0f);
    u8(3);
    u8(3);
    u8(5); // laps
    u8(1); // pits on
    u8(0);
    u8(1); // the service menu
    u8(20);
    u8(0);
    for (int k = 0; k < 16; ++k) u8(k & 3);
    // The car's pit record: all zero, no tyre choices.
    u8(0);
    u8(0);
    u8(0);
    u8(0);
    u8(0);
    u8(0);
    u8(0);
    u8(0);
    u8(0);
    u8(255);
    u8(255);
    for (int step = 0; step < 80; ++step) {
        u8(step == 60 ? 1 : 0);
        if (step == 60) {
            u8(0);
            u32(0x01010101u);
        }
        f(850.0f + 5.0f * static_cast<float>(step));
        f(20.0f);
        f(0.5f);
        u8(step > 18 ? 4 : 0);
        u8(0);
        u8(1);
        u8(2);
        u8(0);
        u8(0);
        u32(0x00FFFF01u);
        f(10.0f);
        f(50.0f);
        u32(0x3C888889u);
        u8(20);
    }
    put("pit_flow", "lane", seed);
}

void ai_field_seeds() {
    using kelv::test::AiPoint;
    const std::vector<std::vector<AiPoint>> lines{{{1, 2, 3, 10.5f, -4.25f, 30.0f, 1024.0f, 0x12345}}};
    const Bytes file = kelv::test::drivers_file({{1, kelv::test::fixed_lines(lines)}});
    Bytes seed = {static_cast<std::uint8_t>(file.size()), static_cast<std::uint8_t>(file.size() >> 8), 0, 0};
    seed.insert(seed.end(), file.begin(), file.end());
    for (int i = 0; i < 400; ++i) seed.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    put("ai_field", "start", seed);
}

// Aid inputs (see fuzz/sim_aids.cpp): flags, the program bytes from 0x6202A0 to 0x6224B0
// with the aid switches on, aid bytes, a driver record, a built car record at speed with its
// own aids, the race's limits, switches and driver aids.
void sim_aids_seeds() {
    auto program_bytes = kelv::test::convert_program_bytes();
    const std::pair<std::uint32_t, std::uint8_t> aid_bytes[] = {
        {0x620DB5, 4},  {0x620DB6, 8},  {0x620DB7, 10}, {0x620DB8, 20}, {0x620DBD, 30}, {0x620DBE, 20},
        {0x620DBF, 10}, {0x620DED, 50}, {0x620DEE, 40}, {0x620DEF, 1},  {0x620E0C, 1},  {0x620E0D, 1},
        {0x620E0E, 1},  {0x620E0F, 1},  {0x620E10, 1},  {0x620E1E, 1},  {0x620E1F, 4},  {0x620E20, 12},
        {0x620E21, 30}, {0x6224A6, 1},  {0x6224A7, 0},  {0x6224A8, 0},  {0x6220A0, 0},  {0x6220A1, 0xE4},
        {0x6220A2, 0x9C}, {0x6220A3, 20}, {0x6220A4, 0x80}};
    for (const auto& [a, v] : aid_bytes) program_bytes[a] = v;
    auto input = [&](const kelv::sim::Spec& spec, std::uint8_t control, std::uint8_t switches) {
        Bytes out{1};
        for (std::uint32_t a = 0x6202A0; a < 0x6224B0; ++a) out.push_back(program_bytes.count(a) ? program_bytes.at(a) : 0);
        for (std::uint8_t b : {40, 10, 30, 0xFF, 40, 10, 30, 5, 20, 8, 90}) out.push_back(b);
        std::array<std::uint8_t, 25> driver_record{};
        for (std::size_t k = 0; k < driver_record.size(); ++k) driver_record[k] = static_cast<std::uint8_t>(7 * k + 3);
        out.insert(out.end(), driver_record.begin(), driver_record.end());
        const kelv::sim::Program program = kelv::test::spec_program(program_bytes);
        const kelv::sim::rules::Tables tables = kelv::sim::rules::tables(program, torv::sim::exact::Statics{});
        auto record = std::make_unique<kelv::sim::Record>();
        kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *record, nullptr, nullptr);
        record->layout = kelv::sim::rules::wheel_layout(program, spec.u8(2));
        auto& c = record->car;
        const auto fl = [](float f) { return torv::ee::from_host(f); };
        c.dt = torv::ee::F{0x3C888888u};
        c.control = static_cast<std::int8_t>(control);
        c.speed = fl(31.0f);
        c.lat_speed = fl(1.5f);
        c.steer_cmd = fl(0.2f);
        c.yaw_rate = fl(0.4f);
        c.a_y = fl(6.0f);
        c.lat_g = fl(0.6f);
        c.gear = 3;
        c.clutch = 1;
        c.throttle = fl(1.0f);
        c.throttle_pedal = fl(1.0f);
        c.torque_wot = fl(300.0f);
        for (int i = 0; i < 4; ++i) {
            c.w[i].load = fl(3000.0f);
            c.w[i].slip_ratio = fl(0.05f + 0.1f * static_cast<float>(i));
            c.w[i].slip_gain = fl(1.0f);
            c.w[i].peak_force = fl(0.9f);
            c.w[i].brake = fl(i < 2 ? 0.0f : 0.3f);
            c.t[i].slip_angle = fl(-0.1f);
        }
        record->extra.aid.aids = kelv::sim::rules::aid_block({40, 10, 30, 0xFF, 40, 10, 30, 5, 20, 8, 90});
        record->extra.aid.penalty_steps = 30;
        record->extra.aid.aid_flags = 2;
        record->extra.aid.car_category = 2;
        const auto* r = reinterpret_cast<const std::uint8_t*>(record.get());
        out.insert(out.end(), r, r + sizeof(kelv::sim::Record));
        kelv::sim::rules::AidRace race;
        race.steer_relief = 1;
        race.speed_limit = {120, 80};
        race.penalty_limit = 60;
        race.empty_limit = 20;
        race.pace_speed = 50;
        race.pace_until = fl(300.0f);
        const auto* g = reinterpret_cast<const std::uint8_t*>(&race);
        out.insert(out.end(), g, g + sizeof race);
        out.push_back(switches);
        const torv::sim::exact::Aids driver = kelv::sim::rules::aid_block({20, 5, 20, 0x55, 20, 5, 20, 3, 10, 4, 0});
        const auto* d = reinterpret_cast<const std::uint8_t*>(&driver);
        out.insert(out.end(), d, d + sizeof driver);
        return out;
    };
    put("sim_aids", "turbo_car_own_aids", input(kelv::test::turbo_car(), 0, 0x06));
    put("sim_aids", "awd_car_computer", input(kelv::test::awd_car(), 1, 0x0B));
    put("sim_aids", "electric_car_held", input(kelv::test::electric_car(), 3, 0x02));
}

// Inputs of the gadgets harness: u16 GDGT length, i16 layout, the GDGT block, the road.
void gadgets_seeds() {
    using namespace kelv::test;
    const auto input = [](const Bytes& gdgt, const Bytes& road, std::int16_t layout) {
        Bytes out(4, 0);
        ::put16(out, 0, static_cast<std::uint16_t>(gdgt.size()));
        ::put16(out, 2, static_cast<std::uint16_t>(layout));
        out.insert(out.end(), gdgt.begin(), gdgt.end());
        out.insert(out.end(), road.begin(), road.end());
        return out;
    };
    Gdgt gdgt;
    GadgetKindRecord cone;
    cone.flags = 1;
    cone.part_count = 3;
    cone.inertia = {0.2f, 0.3f, 0.4f};
    cone.parts = {{0.3f, 0, 0}, {-0.2f, 0, 0.25f}, {-0.2f, 0, -0.25f}};
    GadgetKindRecord board;
    board.part_count = 12;
    board.parts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
    board.mass = 0;
    gdgt.kinds = {cone, board};
    gdgt.models = bytes_of("MDLS");
    gdgt.models.resize(24, 0);
    const auto place = [](std::int32_t kind, float x, float z) { return GadgetPlacementRecord{kind, {x, 0, z}, {0, 0.5f, 0}}; };
    Rnw4Tables tables;
    tables.placements = {place(0, 0, 0), place(1, 3, 0), place(-1, 6, 0), place(0, 0, 2)};
    RoadSectionRecord section;
    section.first = 1;
    section.second = 40;
    section.first_places = {{1, 0, 2, 0}, {3, 0, 2, 0.5f}};
    section.second_places = {{5, 0, 9, 1}};
    section.gadgets = {place(0, 1, 1), place(5, 2, 2)};
    tables.sections = {section, section};
    tables.lists = {{1, 2, 3}, {7}};
    const Bytes rnw4 = rnw4_with_tables(flat_road(2, 2, 8), tables);
    put("gadgets", "rnw4_road_layout_1", input(gdgt.bytes(), rnw4, 1));
    put("gadgets", "rnw4_road_no_layout", input(gdgt.bytes(), rnw4, -1));
    const Bytes vxrw = vxrw_with_tables({place(0, 0, 0), place(1, 0, 1)}, {{2, 0, 5}, {3, 0, 6}, {2, 1, 7}});
    put("gadgets", "vxrw_road", input(gdgt.bytes(), vxrw, 0));
    Gdgt many = gdgt;
    many.kind_count = 65;
    put("gadgets", "kinds_65", input(many.bytes(), rnw4, 0));
    Bytes far = rnw4;
    ::put32(far, 112, 0xFFFFFFE0u);
    put("gadgets", "placements_near_2_32", input(gdgt.bytes(), far, 0));
}

// The pad_frame harness's input (see fuzz/pad_frame.cpp): flags, control, kind, the three
// program areas, then records of a frame, a mailbox, a curve and a lookup table.
void pad_frame_seeds() {
    auto input = [](std::uint8_t flags, std::uint8_t control, std::uint8_t kind, std::uint32_t seed, int records) {
        Bytes out{flags, control, kind};
        std::uint32_t v = seed;
        const auto byte = [&v] {
            v = v * 1103515245u + 12345u;
            return static_cast<std::uint8_t>(v >> 16);
        };
        for (int k = 0; k < 16 + 116 + 352; ++k) out.push_back(byte());
        for (int r = 0; r < records; ++r) {
            const std::uint8_t frame[32] = {0x07, 4, 1, 0, 0x00, 0xF8, 0, 1, 0x00, 0x10, 0x00, 0x08, 0, 0, 0, 0};
            out.insert(out.end(), frame, frame + 32);
            const std::uint8_t mail[6] = {1, 3, 4, 1, static_cast<std::uint8_t>(4 + r), 2};
            out.insert(out.end(), mail, mail + 6);
            auto word = [&](std::uint32_t w) { torv::put_u32(out, w); };
            word(1 + r % 3);
            word(static_cast<std::uint32_t>(30 * r));
            word(0xBF955555u);
            word(0xBED10FD0u);
            word(0x3E999999u);
            word(0x3F000000u);
            out.push_back(static_cast<std::uint8_t>(24 + r));
            for (int k = 0; k < 40; ++k) word(std::bit_cast<std::uint32_t>(static_cast<float>(k * k)));
            for (int k = 0; k < 40; ++k) word(std::bit_cast<std::uint32_t>(static_cast<float>(100 - 3 * k)));
            word(std::bit_cast<std::uint32_t>(37.5f));
        }
        return out;
    };
    put("pad_frame", "full_edition", input(0x13, 0, 0, 7, 3));
    put("pad_frame", "computer_car", input(0x02, 2, 2, 9, 2));
    put("pad_frame", "other_tables", input(0x00, 0xFF, 1, 11, 1));
}

// The driver_input harness's input (see fuzz/driver_input.cpp): the controller and steering
// tables, a layout, the input block, the car words and bytes, then frames.
void driver_input_seeds() {
    using torv::ee::from_host;
    auto raw = [](Bytes& out, const auto& record) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
        out.insert(out.end(), p, p + sizeof record);
    };
    auto input = [&](std::uint8_t layout_kind, std::uint8_t source, std::uint8_t analog, std::uint8_t flags,
                     int frames) {
        kelv::sim::rules::PadTables t = kelv::test::aided_pad_tables();
        t.kind6_ratio = {torv::ee::F{0x39800000u}, torv::ee::F{0x39800000u}, torv::ee::F{0x39000000u}};
        t.settings = {0, 2, 2, 2, 3, 1, 2, 1, 1};
        t.aid_speeds = {from_host(8.0f), from_host(25.0f)};
        for (std::size_t k = 0; k < t.lean.size(); ++k) t.lean[k] = from_host(0.5f + 0.25f * float(k));
        kelv::sim::rules::SteerTables st{};
        st.offset_surface[4] = 1;
        st.lean = {from_host(0.4f), from_host(0.5f), from_host(0.6f)};
        kelv::sim::rules::WheelLayout layout = kelv::sim::rules::default_wheel_layout();
        layout.bytes[0] = layout_kind;
        layout.bytes[43] = layout.bytes[44] = 1;
        kelv::sim::rules::InputExtra ix{};
        ix.steer_b.n = 3;
        ix.steer_b.x = {from_host(0.0f), from_host(20.0f), from_host(50.0f)};
        ix.steer_b.y = {from_host(0.55f), from_host(0.35f), from_host(0.15f)};
        ix.steer_c = ix.steer_b;
        ix.steer_a = ix.steer_b;
        ix.steer_kind = 1;
        ix.steer_ref = from_host(0.25f);
        Bytes out;
        raw(out, t);
        raw(out, st);
        raw(out, layout);
        raw(out, ix);
        out.push_back(0);
        const float words[] = {25.0f, 0.3f, 1.0f, 0.1f, 1.0f / 60.0f, 60.0f, 0.0f, -0.4f, 0.4f, 0.6f,
                               1.3f,  0.05f, 0.0f, 0.2f, 0.3f, 0.02f, 0.0f, 100.0f, 0.1f};
        for (float w : words) torv::put_u32(out, std::bit_cast<std::uint32_t>(w));
        for (int w = 0; w < 4; ++w) {
            torv::put_u32(out, std::bit_cast<std::uint32_t>(0.05f * float(w)));
            torv::put_u32(out, std::bit_cast<std::uint32_t>(80.0f));
            torv::put_u32(out, std::bit_cast<std::uint32_t>(2000.0f));
            out.push_back(static_cast<std::uint8_t>(w == 1 ? 4 : 30));
        }
        out.insert(out.end(), {0, flags, 0, 1});
        for (float w : {300.0f, 30.0f, 0.0f, 0.0f, 0.0f}) torv::put_u32(out, std::bit_cast<std::uint32_t>(w));
        const std::uint16_t halves[] = {0x0014, 0, 800, 3000, 1};
        for (std::uint16_t h : halves) out.insert(out.end(), {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8)});
        out.insert(out.end(), {layout_kind == 1 ? std::uint8_t{3} : std::uint8_t{0}, static_cast<std::uint8_t>(source % 5),
                               0, 1, 0, 0, 1, 0, 0});
        // The fuel: 50 litres less 3, a nitrous bottle of 2 at strength 0.4, then per frame a torque.
        out.push_back(50);
        for (float w : {250.0f, 0.4f, 2.0f, 2.0f, 900.0f}) torv::put_u32(out, std::bit_cast<std::uint32_t>(w));
        out.insert(out.end(), {1, 3});
        for (float w : {400.0f, 0.0f}) torv::put_u32(out, std::bit_cast<std::uint32_t>(w));
        out.push_back(1);
        for (int f = 0; f < frames; ++f) {
            std::uint8_t frame[32] = {analog, source};
            const auto steer = static_cast<std::int16_t>((f % 5 - 2) * 1800);
            frame[4] = static_cast<std::uint8_t>(steer & 0xFF);
            frame[5] = static_cast<std::uint8_t>((steer >> 8) & 0xFF);
            frame[8] = static_cast<std::uint8_t>(f % 3 ? 0x00 : 0x10); // accel, analog 0x1000 or off
            frame[9] = static_cast<std::uint8_t>(f % 3 ? 0x00 : 0x10);
            frame[10] = static_cast<std::uint8_t>(f % 4 == 1);         // brake
            frame[16] = static_cast<std::uint8_t>(f == 2 ? 1 : 0);    // a pit answer
            frame[17] = frame[18] = 0xFF;
            frame[20] = static_cast<std::uint8_t>(f == 3 ? 4 : 0);    // a pace command
            frame[21] = 3;
            frame[7] = static_cast<std::uint8_t>(f == 4 ? 1 : 0);     // nitrous
            out.insert(out.end(), frame, frame + 32);
            torv::put_u32(out, std::bit_cast<std::uint32_t>(f % 4 == 0 ? -20.0f : 300.0f));
        }
        return out;
    };
    put("driver_input", "buttons", input(0, 0, 0, 0x18, 8));
    put("driver_input", "stick", input(0, 2, 1, 0x10, 8));
    put("driver_input", "wheel_200", input(0, 4, 1, 0x08, 8));
    put("driver_input", "wheel_900", input(0, 6, 1, 0x08, 8));
    put("driver_input", "lean", input(1, 2, 1, 0, 8));
}

// The sim_steering harness's input (see fuzz/sim_steering.cpp): flags, the program areas,
// then cars of a layout, steering fields, wheels, steering records and force settings.
void sim_steering_seeds() {
    auto input = [](std::uint8_t flags, std::uint8_t kind, std::uint8_t control, int cars) {
        Bytes out{flags};
        const std::pair<std::uint32_t, std::uint32_t> areas[] = {
            {0x620250, 0x6202A0}, {0x6205F8, 0x6205FC}, {0x620670, 0x620674}, {0x6206E8, 0x6206EC},
            {0x620730, 0x6207A4}, {0x620AF0, 0x620AFC}, {0x620DC5, 0x620DCD}, {0x622080, 0x622200}};
        for (const auto& [from, to] : areas)
            for (std::uint32_t a = from; a < to; ++a) {
                std::uint8_t v = static_cast<std::uint8_t>((a * 37u) >> 3);
                if (a >= 0x620DC5 && a < 0x620DCD) v = static_cast<std::uint8_t>(1 + (a & 3));
                if (a == 0x620AF0) v = 1;
                out.push_back(v);
            }
        auto f = [&](float v) { torv::put_u32(out, std::bit_cast<std::uint32_t>(v)); };
        for (int car = 0; car < cars; ++car) {
            const auto layout = kelv::sim::rules::default_wheel_layout();
            auto bytes = layout.bytes;
            bytes[43] = bytes[44] = 1;
            bytes[45] = bytes[46] = 0xFF;
            out.insert(out.end(), bytes.begin(), bytes.end());
            for (float v : {0.1f, 0.06f, 0.06f, 0.02f, 0.0f, 1.0f / 60, 500.0f, 12.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                            1.0f, 0.0f, 0.0f, 4000.0f, 60000.0f})
                f(v);
            out.push_back(control);
            out.push_back(0);
            for (int i = 0; i < 4; ++i) {
                out.push_back(static_cast<std::uint8_t>(i * 3));
                for (float v : {0.05f, 0.5f, 0.1f, 10.0f, 3000.0f, 1500.0f, 200.0f, -100.0f, 3500.0f, 0.05f, 0.0f,
                                1.0f, 0.0f, 0.04f, 0.001f, 0.1f, 0.001f, 0.01f})
                    f(v);
            }
            for (float v : {0.001f, -0.001f, 0.3f}) f(v);
            out.push_back(1);
            out.push_back(0);
            for (float v : {4000.0f, 3500.0f, 200.0f, -150.0f, 0.0004f, 0.0005f, 0.0f, 0.0f}) f(v);
            out.push_back(kind);
            out.push_back(static_cast<std::uint8_t>(car & 1));
            for (std::int16_t v : {std::int16_t{320}, std::int16_t{200}, std::int16_t{-40}})
                torv::put_u16(out, static_cast<std::uint16_t>(v));
            out.push_back(static_cast<std::uint8_t>(car == 0 ? 0 : 29));
            out.push_back(0);
            out.push_back(0);
            torv::put_u16(out, 1);
            torv::put_u16(out, 1);
        }
        return out;
    };
    put("sim_steering", "wheel_kind3", input(1, 3, 0, 2));
    put("sim_steering", "pad_cars", input(1, 0, 0, 3));
    put("sim_steering", "computer_car", input(1, 0, 1, 1));
    put("sim_steering", "no_tables", input(0, 3, 0, 1));
}

// The music-cut director's tables at the US places: base, then the image from 0x6210A0.
Bytes dive_tables_seed(float weight) {
    constexpr std::uint32_t base = 0x6210A0;
    Bytes seed(4 + (0x622A78 - base), 0);
    ::put32(seed, 0, base);
    const auto at = [&](std::uint32_t address) { return 4 + std::size_t(address - base); };
    const auto f = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (std::uint32_t r = 0; r < 33; ++r)
        for (std::uint32_t i = 0; i < 6; ++i) ::put32(seed, at(0x622700 + 24 * r + 4 * i), f(i < 3 ? 1.0f : 0.5f));
    const float pick[3] = {0.7f, 0.95f, 2.0f};
    for (std::uint32_t i = 0; i < 3; ++i) ::put32(seed, at(0x6210A8 + 4 * i), f(pick[i]));
    for (std::uint32_t row : {0x6210B8u, 0x6210E0u, 0x621108u})
        for (std::uint32_t i = 0; i < 9; ++i) ::put32(seed, at(row + 4 * i), f(weight));
    return seed;
}

void dive_tables_seeds() {
    put("dive_tables", "us.bin", dive_tables_seed(0.125f));
    put("dive_tables", "short_weights.bin", dive_tables_seed(0.1f));
    Bytes cut = dive_tables_seed(0.125f);
    cut.resize(0x800);
    put("dive_tables", "cut.bin", cut);
}

// Feel inputs (see fuzz/sim_feel.cpp): the slide block, flags and the sway and jolt bytes,
// the follow words, a built car record with moving, loaded wheels, a ViewState, the kinds,
// the draw mode's arguments, the sway fraction, a new velocity and the switches.
void sim_feel_seeds() {
    const auto program_bytes = kelv::test::convert_program_bytes();
    auto input = [&](const kelv::sim::Spec& spec, std::uint8_t course_kind, std::uint8_t special_kind,
                     std::uint8_t switches) {
        Bytes out;
        for (std::uint32_t k = 0; k < 528; ++k) out.push_back(static_cast<std::uint8_t>((k * 37 + 11) % 251));
        out.push_back(1);
        const std::uint8_t sway_jolt[17] = {1, 100, 25, 30, 4, 1, 50, 10, 200, 7, 1, 10, 50, 5, 20, 3, 4};
        out.insert(out.end(), sway_jolt, sway_jolt + 17);
        torv::put_u32(out, 0x41200000u);
        torv::put_u32(out, 0x40A00000u);
        const kelv::sim::Program program = kelv::test::spec_program(program_bytes);
        const kelv::sim::rules::Tables tables = kelv::sim::rules::tables(program, torv::sim::exact::Statics{});
        auto record = std::make_unique<kelv::sim::Record>();
        kelv::sim::build_record(spec, program, tables, kelv::sim::ConvertIn{}, *record, nullptr, nullptr);
        record->layout = kelv::sim::rules::wheel_layout(program, spec.u8(2));
        auto& car = record->car;
        const auto fl = [](float f) { return torv::ee::from_host(f); };
        for (int i = 0; i < 4; ++i) {
            auto& w = car.w[i];
            w.load = fl(i == 3 ? 0.0f : 3000.0f + 100.0f * static_cast<float>(i));
            w.smoke_count = 3;
            w.hub_vx = fl(20.0f);
            w.hub_vy = fl(1.5f - static_cast<float>(i));
            w.rim_speed = fl(21.0f - static_cast<float>(i));
            w.steer = fl(i < 2 ? 0.1f : 0.0f);
            w.surface = static_cast<std::uint8_t>(i * 4);
            w.speed_ramp = fl(0.3f);
            car.t[i].slip_angle = fl(0.05f * static_cast<float>(i));
            car.g[i].attr_a = fl(static_cast<float>(i));
        }
        car.vel = {fl(20.0f), fl(1.0f), fl(0.0f)};
        car.fwd = {fl(1.0f), fl(0.0f), fl(0.0f)};
        car.lat = {fl(0.0f), fl(1.0f), fl(0.0f)};
        car.speed = fl(20.0f);
        car.dt = torv::ee::F{0x3C888888u};
        car.omega = fl(400.0f);
        car.turbo_load = fl(0.8f);
        car.torque_wot = fl(300.0f);
        car.torque_friction = fl(30.0f);
        car.clutch = 1;
        car.hit_rumble = fl(0.05f);
        const auto* r = reinterpret_cast<const std::uint8_t*>(record.get());
        out.insert(out.end(), r, r + sizeof(kelv::sim::Record));
        const kelv::sim::rules::ViewState view{};
        const auto* v = reinterpret_cast<const std::uint8_t*>(&view);
        out.insert(out.end(), v, v + sizeof view);
        out.push_back(course_kind);
        out.push_back(special_kind);
        out.push_back(3);
        out.push_back(0);
        torv::put_u32(out, 0);
        torv::put_u32(out, 0);
        torv::put_u32(out, 0x3F000000u);
        for (std::uint32_t w : {0x41000000u, 0x40A00000u, 0u}) torv::put_u32(out, w);
        out.push_back(switches);
        return out;
    };
    put("sim_feel", "turbo_car", input(kelv::test::turbo_car(), 0, 0, 0x07));
    put("sim_feel", "awd_car_special", input(kelv::test::awd_car(), 3, 6, 0x02));
    put("sim_feel", "electric_car", input(kelv::test::electric_car(), 255, 0, 0x05));
}

// Car model files of the third game's format, wheel files, shaped rims and brake files.
void car_model_file_seeds() {
    namespace t = kelv::test;
    const Bytes rim = t::strip_model({t::StripMesh{{{0, 0, 0}, {0, 0.3f, 0}, {0, 0, 0.3f}, {0, 0.3f, 0.3f}},
                                                   {{0.5f, 0.5f}, {1, 0.5f}, {0.5f, 1}, {1, 1}}}},
                                     t::plain_texture_set(1));
    const Bytes wheel = t::vxtw_file(rim, 7);
    t::CarInfoSpec info;
    info.sparks = {{0.5f, 0.1f, -1.2f}, {-0.5f, 0.1f, 1.2f}};
    info.front = {2, 1, 0.15f, 0.05f, 30};
    info.rear = {3, 2, 0.12f, 0.04f, 90};
    Bytes model = t::strip_model({t::StripMesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {}}});
    put("car_model_file", "car.bin",
        t::car_model_file(t::vxci_block(info), model, t::vxtr_block(4, 2, 8.0f, t::plain_texture_set(1)), wheel));
    put("car_model_file", "wheel.bin", wheel);
    put("car_model_file", "shaped_twice.bin", t::shaped_rim(t::shaped_rim(wheel, 2.0f, 0.1f, 1.5f), 0.5f, -0.2f, 3.0f));
    t::BrakeFileSpec brakes;
    brakes.disc_base = 0;
    brakes.caliper_base = 2;
    brakes.glow = 4;
    brakes.discs = {1, 0};
    brakes.calipers = {{0.2f, 0.3f, 0.6f, 0.1f}, {0.1f, 0.1f, 0.5f, 0}};
    brakes.disc_tail = 8;
    brakes.texture_set = t::plain_texture_set(5);
    put("car_model_file", "brakes.bin", t::vxbr_file(brakes));
}

// CAR4 cars for the car model reports: a box car, a five-way level switch, a register-46 read.
void car_model_seeds() {
    namespace t = kelv::test;
    put("car_model", "box_car", t::box_car());
    t::CarParts parts;
    parts.body = t::box_model_set({-1, 0, -2}, {1, 1, 2}, {9, 9, 9, 9}, 1, t::level_switch_program(5));
    put("car_model", "five_levels", t::car_of(parts));
    parts.body = t::box_model_set({-1, 0, -2}, {1, 1, 2}, {9, 9, 9, 9}, 1, t::level_switch_program(3, {89, 46}));
    put("car_model", "wheels_in_body", t::car_of(parts));
    const Bytes rim = t::vxtw_file(t::strip_model({t::StripMesh{{{0, 0, 0}, {0, 0.3f, 0}, {0, 0, 0.3f}}, {}}}));
    const Bytes body = t::strip_model({t::StripMesh{{{-0.9f, 0, -2}, {0.9f, 0, -2}, {0.9f, 1, 2}}, {}}});
    put("car_model", "vxci_car",
        t::car_model_file(t::vxci_block({}), body, t::vxtr_block(4, 2, 8.0f, t::plain_texture_set(1)), rim));
    put("car_model", "vxci_plain_tyre", t::car_model_file(t::vxci_block({}), body, t::vxtr_block(0, 0, 8.0f), rim));
}

// Sizes, a quality, flags, a focus record, six grade floats and a few pixels.
Bytes photo_jpeg_seed(int width, int height, int quality, int flags, const std::array<float, 6>& grade, std::size_t pixels) {
    Bytes b(54 + pixels);
    put16(b, 0, static_cast<std::uint16_t>(width));
    put16(b, 2, static_cast<std::uint16_t>(height));
    b[4] = static_cast<std::uint8_t>(quality / 2);
    b[5] = static_cast<std::uint8_t>(flags);
    for (std::size_t i = 0; i < 6; ++i) put32(b, 6 + 4 * i, 0x3F800000u + static_cast<std::uint32_t>(i));
    for (std::size_t i = 0; i < 6; ++i) {
        std::uint32_t w;
        std::memcpy(&w, &grade[i], 4);
        put32(b, 30 + 4 * i, w);
    }
    for (std::size_t i = 0; i < pixels; ++i) b[54 + i] = static_cast<std::uint8_t>(i * 37 + (i >> 3));
    return b;
}

void photo_jpeg_seeds() {
    put("photo_jpeg", "one_pixel.bin", photo_jpeg_seed(1, 1, 80, 0, {1, 1, 1, 0, 1, 255}, 3));
    put("photo_jpeg", "focus_17.bin", photo_jpeg_seed(17, 17, 95, 1, {1.3f, 0.9f, 2.0f, 0.05f, 0.9f, 235}, 200));
    put("photo_jpeg", "short_40x30.bin", photo_jpeg_seed(40, 30, 50, 2, {0, -1, 1, 0.3f, 0.3f, 128}, 64));
    put("photo_jpeg", "negative.bin", photo_jpeg_seed(-5, 12, -20, 1, {1e-40f, 1e30f, -0.0f, -2, 3, -7}, 16));
}

// Racing-line inputs (see fuzz/course_lines.cpp): a 16-bit length, a drivers' file, a tables
// byte, then 11-byte queries.
void course_lines_seeds() {
    using kelv::test::AiPoint;
    std::vector<std::vector<AiPoint>> lines(8);
    for (int k = 0; k < 16; ++k) {
        const float z = 20.0f * static_cast<float>(k);
        const std::uint8_t arc = k % 4 == 1 ? 1 : 0;
        lines[6].push_back({arc, 0, 0, -32.0f, z, k % 8 == 1 ? -40.0f : 40.0f, 0.0f, 0});
        lines[4].push_back({0, 0, static_cast<std::uint8_t>(k == 5 ? 0x80 : 0), -56.0f, z, 0, 0, 0});
        lines[1].push_back({0, 0, 0, -40.0f, z, 0, 0, 0});
    }
    const auto input = [](const Bytes& file, std::uint8_t tables) {
        Bytes out{static_cast<std::uint8_t>(file.size()), static_cast<std::uint8_t>(file.size() >> 8)};
        out.insert(out.end(), file.begin(), file.end());
        out.push_back(tables);
        const std::uint32_t distances[] = {0x00000000u, 0x42C80000u, 0x43A00000u, 0xC2C80000u, 0x7F7FFFFFu, 0x43960000u};
        for (int q = 0; q < 24; ++q) {
            out.push_back(static_cast<std::uint8_t>(q));
            out.push_back(static_cast<std::uint8_t>(q % 3 == 0 ? 6 : q % 3 == 1 ? 4 : 1));
            const std::uint32_t hint = static_cast<std::uint32_t>(q - 2);
            torv::put_u32(out, hint);
            const std::uint32_t s = distances[q % 6];
            torv::put_u32(out, s);
            out.push_back(static_cast<std::uint8_t>(q & 1));
        }
        return out;
    };
    put("course_lines", "float_form", input(kelv::test::drivers_file({{1, kelv::test::adln_lines(lines, 8)}}), 0));
    put("course_lines", "fixed_form_japan", input(kelv::test::drivers_file({{1, kelv::test::fixed_lines(lines)}}), 1));
    put("course_lines", "no_lap", input(kelv::test::drivers_file({{1, kelv::test::adln_lines(lines, 8)}}), 2));
    put("course_lines", "float_form_vxrw", input(kelv::test::drivers_file({{1, kelv::test::adln_lines(lines, 8)}}), 0x10));
}

// A photo location of one square cell (a spot when `spot`) with a target and a car shape, and
// pad bytes after it for the camera's frames.
Bytes photo_location_seed(bool spot, std::size_t pad_frames) {
    Bytes b(228 + 6 * pad_frames);
    put_text(b, 0, "CRPM");
    const auto f = [&](std::size_t at, float v) {
        std::uint32_t w;
        std::memcpy(&w, &v, 4);
        put32(b, at, w);
    };
    put32(b, 0x18, 1);
    put32(b, 0x1C, 96);
    put32(b, 0x20, 1);
    put32(b, 0x24, 160);
    f(0x28, -20), f(0x2C, -20), f(0x30, 20), f(0x34, 20);
    f(0x38, 5), f(0x3C, 5), f(0x40, 4), f(0x44, 4), f(0x48, 30);
    f(0x4C, -50), f(0x50, -50), f(0x54, 50), f(0x58, 50);
    b[96] = spot ? 1 : 0;
    put16(b, 96 + 6, 1);
    put16(b, 96 + 8, 1);
    put32(b, 96 + 0x10, 216);
    put32(b, 96 + 0x14, 224);
    f(96 + 0x18, 5), f(96 + 0x1C, 9), f(96 + 0x24, 0.05f), f(96 + 0x28, 3);
    put16(b, 160 + 2, 1);
    put32(b, 160 + 4, 212);
    put32(b, 176, 4);
    const float square[8] = {0, 0, 0, 10, 10, 10, 10, 0};
    for (std::size_t i = 0; i < 8; ++i) f(180 + 4 * i, square[i]);
    put32(b, 212, 176);
    f(216, 2), f(220, 9);
    for (std::size_t i = 0; i < pad_frames; ++i) {
        const std::size_t at = 228 + 6 * i;
        b[at] = static_cast<std::uint8_t>(255 - i * 7);
        b[at + 1] = static_cast<std::uint8_t>(i * 13);
        b[at + 2] = 200;
        b[at + 3] = static_cast<std::uint8_t>(i % 3);
        b[at + 4] = static_cast<std::uint8_t>(i % 16);
        b[at + 5] = static_cast<std::uint8_t>(i % 9 | (i % 5 == 0 ? 0x80 : 0));
    }
    return b;
}

void photo_location_seeds() {
    put("photo_location", "one_cell.bin", photo_location_seed(false, 0));
    put("photo_location", "one_spot.bin", photo_location_seed(true, 0));
    put("photo_location", "one_cell_frames.bin", photo_location_seed(false, 60));
}

// Input of menu_car_catalogue: names (count - 1, then length and bytes each), part rows
// (count, then pick, id, length, bytes, and a list id after a car row), default-part picks,
// then the engine's six pool texts.
std::string menu_car_catalogue_seed(const std::vector<std::string>& names, bool full_car) {
    std::string in;
    const auto text = [&](const std::string& t) {
        in += static_cast<char>(t.size());
        in += t;
    };
    in += static_cast<char>(names.size() - 1);
    for (const auto& n : names) text(n);
    std::vector<std::pair<std::uint8_t, std::string>> rows; // pick, bytes
    if (full_car) {
        std::string generic(24, '\0');
        generic[8] = '\x10', generic[9] = '\x27', generic[12] = '\xCF', generic[13] = '\x07', generic[17] = 103;
        rows.push_back({0, generic});
        std::string engine(113, '\0');
        for (int i = 0; i < 6; ++i) engine[4 * i] = static_cast<char>(i + 1);
        engine[26] = 44, engine[27] = 1, engine[28] = 0x6E, engine[29] = 0x0F;
        engine[30] = '\xC4', engine[31] = 9, engine[84] = 1, engine[85] = 40, engine[81] = 80, engine[111] = 100;
        rows.push_back({4, engine});
        std::string chassis(37, '\0');
        chassis[4] = 10, chassis[5] = 10, chassis[8] = '\xF8', chassis[9] = 17, chassis[12] = 120, chassis[13] = 5;
        chassis[28] = 55;
        rows.push_back({1, chassis});
        std::string gear(45, '\0');
        gear[0] = '\xF3', gear[1] = 14, gear[2] = '\x38', gear[3] = 9, gear[28] = 60, gear[29] = 15, gear[36] = 2;
        rows.push_back({3, gear});
        rows.push_back({5, std::string("\x01\0\0\0\0\0\0\0", 8)});
        rows.push_back({7, std::string("\x09\0\x11\x2D", 4)});
        std::string drive(17, '\0');
        drive[15] = 1, drive[16] = 2;
        rows.push_back({8, drive});
    }
    in += static_cast<char>(rows.size());
    for (const auto& [pick, bytes] : rows) {
        in += static_cast<char>(pick);
        in += static_cast<char>(pick == 0 ? 1 : pick == 7 ? 1 : 0);
        text(bytes);
        if (pick == 0) in += '\x00';
    }
    for (int k = 1; k < 9; ++k) in += full_car ? std::string("\x01\x00", 2) : std::string("\x00", 1);
    for (const char* t : {"1998cc", "I4", "DOHC", "Turbo", "6800", "4400"}) text(t);
    // The races' row: 124 bytes with the medal times 1'00", 1'10" and 1'20".
    std::string race(124, '\0');
    race[118] = 1, race[120] = 1, race[121] = 10, race[122] = 1, race[123] = 20;
    in += '\x00';
    in += race;
    return in;
}

void menu_car_catalogue_seeds() {
    put("menu_car_catalogue", "full_car.bin", menu_car_catalogue_seed({"Alpha Coupe", "Alpha Spider"}, true));
    put("menu_car_catalogue", "full_width.bin",
        menu_car_catalogue_seed({"\xEF\xBC\xA1\xEF\xBD\x8C\xE3\x80\x80\xE2\x98\x85", "Gamma Spider", "Gamma Spider Sport"},
                                false));
    put("menu_car_catalogue", "broken_utf8.bin", menu_car_catalogue_seed({"\xEF\xBC", "\x80\xBF\xE3", "   "}, true));
    // Then the career scripts' answers (count - 1, then kind and value each: 0 nil, 1 and 2
    // four bytes, 3 a text, 4 a list) and the editor's halls with their events and races.
    std::string scripts = menu_car_catalogue_seed({"Alpha Coupe", "Alpha Spider"}, true);
    const auto text = [&](const std::string& t) {
        scripts += static_cast<char>(t.size());
        scripts += t;
    };
    scripts += '\x03';
    scripts += std::string("\x04\x04\x01\x01\x00\x00\x00\x00\x00\x01\x88\x13\x00\x00", 14);
    scripts += '\x03';
    text("SPORTS_MUFFLER");
    scripts += std::string("\x01\x2C\x01\x00\x00", 5);
    scripts += std::string("\x04\x02\x01\xC6\x07\x00\x00\x01\x00\x00\x00\x00", 12);
    scripts += '\x01';
    text("Hall");
    scripts += '\x02';
    for (const auto& [code, name, level, race] :
         {std::tuple{"ab_light_cup12345", "\xE3\x83\x96", "", "r0"}, {"abr12fr_ff00000", "Cup", "B", "r1"}}) {
        text(code);
        text(name);
        text(level);
        scripts += '\x01';
        text(race);
    }
    put("menu_car_catalogue", "career_answers.bin", scripts);
    // Then the editor's readers: one answer "3"; sub-races (race_a, race_b) and (l0m0001); a
    // hall "hall" with two events "cup_a00001"; the licence edits; place, score and won edits
    // of both events; then three Forelap unit answers over a whole licence block.
    scripts += std::string("\x00\x03\x01" "3", 4);
    scripts += std::string("\x01" "\x01\x02\x01\x03\x01\x04" "\x01\x01\x01\x06", 11);
    scripts += std::string("\x01\x01\x03" "\x00\x03\x04" "hall" "\x01\x01\x05" "\x01\x01\x05", 16);
    scripts += '\x01';
    scripts += std::string("\x03\x40\x02\x30\x01\x50", 6);
    scripts += std::string("\x01\x01\x64\x02\x03\x70", 6);
    scripts += std::string("\x02\x00\x01\x2F" "\x00" "\x3F\x03", 7);
    put("menu_car_catalogue", "career_lists.bin", scripts);
}

// Environment sections cut at the lengths a race reads them at, with lamps lit and strengths.
void race_env_seeds() {
    for (std::size_t size : {std::size_t{19}, std::size_t{20}, std::size_t{55}, std::size_t{56}, std::size_t{6052}}) {
        kelv::test::Env0 env;
        env.size = size;
        env.flags = 0x8000;
        env.floats = {{48, 2.0f}, {52, 0.5f}, {56, 4.0f}, {76, 1.0f}, {6036, 1.0f}, {6040, 0.5f}, {6044, 0.25f},
                      {6048, 2.0f}};
        put("race_env", "env_" + std::to_string(size) + ".bin", env.bytes());
    }
}

// Race shot sections (see fuzz/race_shots.cpp): ten u16 lengths of sections 44 to 53, then
// their bytes: replay and scenic scripts, start scripts, and start clips that hide them.
void race_shots_seeds() {
    kelv::test::Rep4Script script;
    script.lap = 100;
    script.end = 100;
    kelv::test::Rep4Record record;
    record.end = 100;
    record.eye_x = {{0, 1}, {50, 2}};
    record.lens = {{0, 40}};
    script.records = {record, record};
    script.spots = {{1, 0, 0, 0, 0, 50, 0}};
    const std::string rep = kelv::test::rep4_file(script).bytes;
    kelv::test::Mot1Object object;
    kelv::test::Mot1Clip clip;
    clip.name = "start";
    clip.end = 4;
    clip.channels = {{0, 1, {{2, 3, 1, 4}}}};
    object.clips = {clip};
    const Bytes mot = kelv::test::mot1_file({object}).bytes;
    const auto file = [&](const std::array<const Bytes*, 10>& parts) {
        Bytes out;
        for (const Bytes* p : parts) {
            const std::size_t n = p ? p->size() : 0;
            out.push_back(static_cast<std::uint8_t>(n));
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        }
        for (const Bytes* p : parts)
            if (p) out.insert(out.end(), p->begin(), p->end());
        return out;
    };
    const Bytes r(rep.begin(), rep.end());
    put("race_shots", "scripts.bin", file({&r, &r, &r, nullptr, &r, nullptr, nullptr, nullptr, nullptr, nullptr}));
    put("race_shots", "clips.bin", file({&r, &r, &r, nullptr, &r, nullptr, nullptr, nullptr, &mot, &mot}));
    put("race_shots", "empty.bin", file({}));
}

// The fourth game's sound formats, from the sound fixture writers: instrument banks of both
// address units, the effect index, the volume table, sequence banks and stream indexes with
// version 1 marker blocks.
void game_sound_seeds() {
    using namespace kelv::test;
    ShdBank bank;
    ShdProgram first;
    first.layout = first_match_layout(2);
    first.tones = {ShdTone{0, 59, 60, -3, 0x80, 1}, ShdTone{60, 127, 72, 5, 0x10, 2}};
    ShdProgram layered = first;
    layered.layout = layered_layout(2);
    ShdProgram by_key;
    by_key.layout = 0xFF;
    by_key.first_key = 60;
    by_key.last_key = 62;
    by_key.tones = {ShdTone{0, 1, 60, 0, 0, 0}, ShdTone{1, 2, 61, 0, 1, 3}, ShdTone{2, 3, 62, 0, 0, 99}};
    bank.programs = {first, std::nullopt, layered, by_key};
    bank.effect_programs = {by_key};
    std::array<std::uint8_t, 128> curve{};
    for (std::size_t v = 0; v < curve.size(); ++v) curve[v] = static_cast<std::uint8_t>(v / 2);
    bank.velocity = curve;
    bank.effects = {std::vector<Bytes>{{0x01, 0x02}, {0x03}}, std::nullopt};
    bank.samples = adpcm_frame(0x10, 4, 0x3);
    put("vx4_bank", "three_kinds.ins", shd_bank(bank));
    bank.unit8 = true;
    bank.velocity.reset();
    put("vx4_bank", "unit8.ins", shd_bank(bank));
    put("vx4_bank", "empty.ins", shd_bank(ShdBank{}));

    put("effect_index", "entries.inf",
        vxse_index({{"race_start", 7, 5, 2, 1}, {"menu_ok", 60, 12, 0, 0}, {"menu_ok", 1, 2, 0, 4}, {"", 0, 0, 1, 9}}));
    put("volume_table", "three_groups.dat",
        sdvl_table(3, 4, {1.0f, 0.5f, 0.25f, 0.75f, 0.9f, 0.8f, 0.7f, 0.6f, 0.1f, 0.2f, 0.3f, 0.4f}));
    put("volume_table", "short.dat", sdvl_table(2, 3, {1.0f, 0.5f, 0.25f, 0.75f, 0.9f, 0.8f}));

    const Bytes music = SssqWriter()
                            .tempo(500000).delta(0)
                            .program(0, 3).delta(0)
                            .control(0, 99, 20).delta(0)
                            .note_on(0, 60, 100).delta(96)
                            .raw({62, 90}).delta(96)
                            .bend(0, 0x50).delta(0x90)
                            .note_on(0, 60, 0).delta(0)
                            .control(0, 99, 30).delta(0)
                            .meta(0x03, {'a'}).delta(0)
                            .end()
                            .bytes();
    put("sqt_bank", "two_sequences.sqt", ssqt_bank({{480, music}, {96, SssqWriter().program(1, 4).delta(0).end().bytes()}}));
    put("sqt_bank", "runs_on.sqt", ssqt_bank({{480, SssqWriter().program(0, 5).delta(0).bytes()}, {96, SssqWriter().end().bytes()}}));

    put("stream_index", "v1_mseq.bin", stream_index("MSEQ", 1, {{{"bgm", "bgm.sqt", "", "", "", 2}}}));
    put("stream_index", "v2_racing.bin",
        stream_index("MADS", 2, {{}, {}, {{"r1", "r1.ads", "Title", "Artist", "x", 0}, {"r2", "r2.ads", "", "", "", 1}}}));
    put("stream_index", "v1_mads_empty.bin", stream_index("MADS", 1, {}));
    put("stream_index", "v1_mads_markers.bin",
        stream_index("MADS", 1, {{{"r1", "r1.ads", "T", "A", "", 0, MarkerBlock{48000, 96000, {{10, 20}, {}, {5}}}},
                                  {"r2", "r2.ads", "", "", "", 0}}}));
    put("markers", "from_writer.adm", marker_file(MarkerBlock{44100, 0, {{1, 2, 3}}}));
}

// Marker files: two lists after the block, and a block with no lists.
void markers_seeds() {
    Bytes file = {'B', 'M', 'R', 'K'};
    const auto put32 = [&](std::uint32_t v) {
        torv::put_u32(file, v);
    };
    put32(0);
    put32(48000);
    put32(480000);
    for (int i = 0; i < 32; ++i) put32(i == 0 ? 2 : i == 2 ? 1 : 0);
    for (int i = 0; i < 32; ++i) put32(i == 0 ? 272 : i == 2 ? 280 : 0);
    put32(48000);
    put32(96000);
    put32(24000);
    put("markers", "two_lists.adm", file);
    put("markers", "empty.adm", Bytes(file.begin(), file.begin() + 272));
}

// The race_start_data harness's input: flags, u16 row length, the event row, a drivers' file.
// Forelap decision inputs (see fuzz/forelap_decide.cpp): a car image, a layout, zones, the
// step's bytes, the lap length and 32-byte points on lines 6, 1, 2, 3 and 4.
void forelap_decide_seeds() {
    torv::sim::exact::Car car{};
    car.speed = torv::ee::from_host(20.0f);
    car.vel.y = torv::ee::from_host(20.0f);
    car.dt = torv::ee::from_host(1.0f / 60.0f);
    car.p.top_speed = torv::ee::from_host(60.0f);
    car.p.weight = torv::ee::from_host(1200.0f);
    car.p.xe54 = torv::ee::from_host(600.0f);
    car.p.xe58 = torv::ee::from_host(600.0f);
    car.driver_kind = 0;
    car.ai.line = 6;
    car.ai.prev_line = 6;
    car.ai.look_min = torv::ee::from_host(10.0f);
    car.ai.look_max = torv::ee::from_host(40.0f);
    car.ai.look_speed = torv::ee::from_host(0.02f);
    car.ai.speed_scale = torv::ee::from_host(1.0f);
    car.ai.brake_factor = torv::ee::from_host(1.0f);
    car.ai.throttle_scale = torv::ee::from_host(1.0f);
    car.ai.steer_rate = torv::ee::from_host(3.0f);
    car.ai.yaw_gain = torv::ee::from_host(0.5f);
    car.ai.contact = torv::ee::from_host(0.5f);
    for (auto& t : car.p.tire) {
        t.grip = torv::ee::from_host(1.0f);
        t.mu.fill(torv::ee::from_host(1.0f));
        t.peak_slip = torv::ee::from_host(0.1f);
        t.brake_peak = torv::ee::from_host(1.0f);
    }
    Bytes out(torv::sim::exact::kImageSize);
    torv::sim::exact::store_image(car, out);
    const auto layout = kelv::sim::rules::default_wheel_layout();
    out.insert(out.end(), layout.bytes.begin(), layout.bytes.end());
    for (std::uint8_t z : {0, 1, 0, 1, 0, 0, 0, 0}) out.push_back(z);
    const auto word = [](Bytes& b, std::uint32_t v) {
        torv::put_u32(b, v);
    };
    word(out, 0);
    for (std::uint8_t b : {0, 0, 0, 10, 0, 2}) out.push_back(b);
    word(out, std::bit_cast<std::uint32_t>(400.0f));
    for (std::uint8_t line : {6, 1, 2, 3, 4}) {
        for (int k = 0; k < 8; ++k) {
            out.push_back(line);
            out.push_back(static_cast<std::uint8_t>(k == 3 ? 1 : 0));
            out.push_back(static_cast<std::uint8_t>(k == 3 ? 0xF6 : 0));
            out.push_back(static_cast<std::uint8_t>(k == 5 ? 0xF0 : 0));
            out.push_back(static_cast<std::uint8_t>(k));
            for (int p = 0; p < 3; ++p) out.push_back(0);
            const float x = static_cast<float>(line) * 3.0f - 12.0f;
            for (float v : {x, 50.0f * static_cast<float>(k), 50.0f * static_cast<float>(k), k == 3 ? 40.0f : 0.0f,
                            0.05f, -0.02f})
                word(out, std::bit_cast<std::uint32_t>(v));
        }
    }
    put("forelap_decide", "five_lines", out);
    out[torv::sim::exact::kImageSize + 67 + 8 + 4 + 4] = 6;
    put("forelap_decide", "coasting", out);
}

// Forelap driver course inputs (see fuzz/forelap_course.cpp): u32 length and a drivers' file,
// u32 length and a VXRW road, 16 table bytes, then 9-byte queries.
void forelap_course_seeds() {
    using kelv::test::AiPoint;
    std::vector<std::vector<AiPoint>> lines(8);
    for (int k = 0; k < 8; ++k) {
        const float x = -5.0f - 9.0f * static_cast<float>(k);
        lines[6].push_back({static_cast<std::uint8_t>(k == 3 ? 1 : 0), 0, 0, x, 5.0f, k == 3 ? 30.0f : 0.0f, 1.5f, 0});
        lines[1].push_back({0, 0, 0, x, 2.0f, 0, 1.5f, 0});
        lines[4].push_back({0, 0, 0, x, 15.0f, 0, 1.5f, 0});
        lines[5].push_back({static_cast<std::uint8_t>(k & 1), 0, 0, x, 10.0f, 0, 0, 0});
    }
    const auto word = [](Bytes& b, std::uint32_t v) {
        torv::put_u32(b, v);
    };
    const auto input = [&](const Bytes& file, const Bytes& road) {
        Bytes out;
        word(out, static_cast<std::uint32_t>(file.size()));
        out.insert(out.end(), file.begin(), file.end());
        word(out, static_cast<std::uint32_t>(road.size()));
        out.insert(out.end(), road.begin(), road.end());
        for (std::uint8_t k : {6, 1, 2, 3, 4, 5, 0, 7}) out.push_back(k);
        for (std::uint8_t k : {0, 1, 2, 6, 4, 5, 6, 7}) out.push_back(k);
        const std::uint32_t distances[] = {0x00000000u, 0x41200000u, 0x42200000u, 0xC2C80000u, 0x7F7FFFFFu, 0x42A00000u};
        for (int q = 0; q < 24; ++q) {
            out.push_back(static_cast<std::uint8_t>(q % 9));
            word(out, static_cast<std::uint32_t>(q - 2));
            word(out, distances[q % 6]);
        }
        return out;
    };
    const Bytes road = kelv::test::flat_vxrw(8, 2, 10.0f, 4).bytes();
    put("forelap_course", "fixed_lines", input(kelv::test::drivers_file({{1, kelv::test::fixed_lines(lines)}}), road));
    put("forelap_course", "float_lines", input(kelv::test::drivers_file({{1, kelv::test::adln_lines(lines, 8)}}), road));
}

// The race_event_rows harness's input: a flags byte, then an event row (68, 140 and 151
// bytes, and a licence label's bytes).
void race_event_rows_seeds() {
    const auto input = [](std::uint8_t flags, Bytes row) {
        row.insert(row.begin(), flags);
        return row;
    };
    Bytes row(151, 0);
    row[62] = 6;
    row[64] = 3;
    row[65] = 7;
    row[24] = 2;
    row[67] = 2;
    row[137] = 0xFF;
    put("race_event_rows", "event_151", input(0x05, row));
    put("race_event_rows", "arcade_140", input(0x0A, Bytes(row.begin(), row.begin() + 140)));
    put("race_event_rows", "timed_68", input(0x30, Bytes(row.begin(), row.begin() + 68)));
    put("race_event_rows", "label", input(0x00, Bytes{'u', 's', 'l', '0', 'b', '0', '0', '1', '0'}));
}

void race_start_data_seeds() {
    using namespace kelv::test;
    const auto input = [](std::uint8_t flags, const Bytes& row, const Bytes& drivers) {
        Bytes out{flags, static_cast<std::uint8_t>(row.size() & 0xFF), static_cast<std::uint8_t>(row.size() >> 8)};
        out.insert(out.end(), row.begin(), row.end());
        out.insert(out.end(), drivers.begin(), drivers.end());
        return out;
    };
    Bytes row(150, 0);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 37 + 11);
    row[20] = 0xD4; // slot 0 at -300 m
    row[21] = 0xFE;
    Bytes block(128, 0);
    block[25] = 30;
    block[26] = 12;
    block[35] = 50;
    block[36] = 90;
    block[37] = 25;
    const Bytes drivers = drivers_file({{1, adln_lines({{AiPoint{}, AiPoint{0, 0, 0, 0, 10}}}, 1)}, {2, block}});
    put("race_start_data", "licence_row_and_drivers", input(0x81, row, drivers));
    put("race_start_data", "mission_short_row", input(0x3B, Bytes(row.begin(), row.begin() + 100), drivers));
    put("race_start_data", "no_row_code_0010", input(0x80, {}, Bytes{'L', '0', '0', '1', '0'}));
}

// The rail_line harness's input: a host float lap length, then an RNW4 runway.
void race_driver_report_seeds() {
    using namespace kelv::test;
    for (const GameFile& file : race_data_files()) {
        const std::string& path = file.path;
        if (path.rfind("car/lod/", 0) == 0 || path.rfind("chr/", 0) == 0)
            put("race_driver_report", path.substr(path.rfind('/') + 1), file.bytes);
    }
}

void rail_line_seeds() {
    using namespace kelv::test;
    const auto input = [](float lap, const Bytes& road) {
        Bytes out(4);
        std::memcpy(out.data(), &lap, 4);
        out.insert(out.end(), road.begin(), road.end());
        return out;
    };
    // Small roads: 16-unit squares, a ring of eight gates and a straight of five.
    Rnw4 ring = flat_road(4, 4, 16.0f, -32, -32);
    face_up(ring);
    for (int k = 0; k < 8; ++k) {
        const float a = 0.78539816f * static_cast<float>(k), c = std::cos(a), s = std::sin(a);
        ring.checkpoints.push_back({16 * c, 0, -16 * s, 20 * c, 0, -20 * s, 24 * c, 0, -24 * s, 20 * a});
    }
    ring.places = {{20, 0, 2, 0}, {20, 0, -4, 0}};
    put("rail_line", "ring", input(125.66f, ring.bytes()));
    Rnw4 straight = flat_road(2, 8, 16.0f);
    face_up(straight);
    for (int k = 0; k < 5; ++k) {
        const float z = 32.0f * static_cast<float>(k);
        straight.checkpoints.push_back({32, 0, z, 16, 0, z, 0, 0, z, z});
    }
    straight.places = {{16, 0, 40, 0}, {16, 0, 32, 0}};
    put("rail_line", "straight", input(160, straight.bytes()));
    put("rail_line", "no_lap", input(0, straight.bytes()));
}

// Course files with a road reflection: sections 9, 10, 13, 14 and an environment block.
// Pit crew files: the sample, one with cameras and shadows, each followed by 64 control bytes
// that walk the stops through their stages with kinds and services.
void pit_scene_seeds() {
    using namespace kelv::test;
    Bytes control;
    for (int i = 0; i < 64; ++i) control.push_back(std::uint8_t((i / 2) % 7 | (i % 3) << 3 | (i % 5 == 0 ? 0x80 : 0)));
    Bytes plain = sample_pit_file();
    plain.insert(plain.end(), control.begin(), control.end());
    put("pit_scene", "sample.pit", plain);
    const Bytes crew = pit_crew_motions(pit_crew_object());
    const Bytes set = MdlsSet().finish();
    Bytes full = pit_file({crew, crew, set, set}).bytes;
    full.insert(full.end(), control.begin(), control.end());
    put("pit_scene", "cameras_shadows.pit", full);
    Bytes shots = pit_file({crew, pit_camera_motions({0, 1, 2}), set, set}).bytes;
    shots.insert(shots.end(), control.begin(), control.end());
    put("pit_scene", "camera_shots.pit", shots);
}

// Licence staff files: the sample, one with shadows and foreign cameras, each followed by 64
// control bytes: two places, a working ground and an early passed result.
void license_scene_seeds() {
    using namespace kelv::test;
    Bytes control(64, 0);
    for (int i = 0; i < 64; ++i) control[std::size_t(i)] = std::uint8_t(i * 5 % 40);
    control[0] = 2;
    control[17] = 1;
    control[26] = 1;
    control[27] = 3;
    control[28] = 9;
    control[29] = 1;
    Bytes plain = sample_license_file();
    plain.insert(plain.end(), control.begin(), control.end());
    put("license_scene", "sample.lic", plain);
    const Bytes set = MdlsSet().finish();
    Bytes other = pit_file({license_staff_motions(), Bytes(64, 7), set, set}).bytes;
    other.insert(other.end(), control.begin(), control.end());
    put("license_scene", "shadow_no_cameras.lic", other);
}

void course_reflection_seeds() {
    using namespace kelv::test;
    const Bytes road = sample_model_set(0);
    Env0 env;
    env.size = 3104;
    env.floats = {{3100, 2.0f}, {3088, 1.0f}, {3092, 1.0f}, {3096, 1.0f}};
    put("course_reflection", "four_sections",
        course_file({{1, bytes_of("MDLS")}, {9, road}, {10, {1, 2, 3}}, {13, road}, {14, {4}}, {32, env.bytes()}}));
    put("course_reflection", "road_only", course_file({{1, bytes_of("MDLS")}, {9, road}}));
    put("course_reflection", "not_mdls", course_file({{1, bytes_of("MDLS")}, {9, bytes_of("VXM1")}, {10, {1}}}));
    // A scenery with a Forelap course's VXRW road alone, and with an RNW4 road beside it.
    const Bytes vxrw = walled_strip_vxrw(3).bytes();
    put("course_reflection", "vxrw_road", course_file({{1, road}, {28, vxrw}, {32, env.bytes()}}, 64));
    put("course_reflection", "both_roads", course_file({{1, road}, {28, vxrw}, {55, flat_road(1, 1, 10.0f).bytes()}}, 64));
}

// Model sets whose scripts drive index switches, a weight and a move.
void animated_models_seeds() {
    using namespace kelv::test;
    const auto switch_of = [](Bytes& p, std::uint16_t r, std::uint8_t n) {
        const std::size_t at = p.size();
        p.insert(p.end(), {0x4D, std::uint8_t(r), std::uint8_t(r >> 8), n});
        const std::size_t after = at + 4 + 2 * std::size_t(n);
        for (std::size_t k = 0; k < n; ++k) {
            const auto rel = static_cast<std::uint16_t>(after - (at + 4 + 2 * k));
            p.push_back(std::uint8_t(rel));
            p.push_back(std::uint8_t(rel >> 8));
        }
    };
    const auto set_of = [](const std::vector<Bytes>& programs) {
        ScriptCode c;
        c.push(1).op16(0x14, reg_ref(0)).push(0x3F000000u).op16(0x14, reg_ref(2)).ret();
        ScriptSet s;
        s.code = c.bytes;
        s.registers = 8;
        s.host = {{"time", 0}, {"deltaT", 1}};
        for (std::size_t i = 0; i < programs.size(); ++i) s.entries.push_back({-1, 0, 0});
        s.programs = programs;
        return script_model_set(s);
    };
    Bytes two;
    switch_of(two, 0, 3);
    switch_of(two, 1, 2);
    two.push_back(0);
    Bytes weight = {0x4C, 2, 0, 0x49, 3, 0, 0x04, 0, 0};
    Bytes layered;
    layered.insert(layered.end(), {0x4C, 2, 0});
    switch_of(layered, 0, 2);
    layered.insert(layered.end(), {0x4C, 4, 0});
    switch_of(layered, 1, 2);
    layered.push_back(0);
    put("animated_models", "switches", set_of({two}));
    put("animated_models", "weight_move", set_of({weight, two}));
    put("animated_models", "layers", set_of({layered}));
}

void flare_seeds() {
    using kelv::test::FlareMeshData;
    FlareMeshData strips;
    for (int i = 0; i < 7; ++i) {
        strips.positions.push_back({float(i), float(i % 2), 0.1f * float(i)});
        strips.colours.push_back({200, 100, 50, 255});
    }
    strips.strip_sizes = {6, 3};
    FlareMeshData small;
    small.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    small.colours = {{255, 255, 255, 255}, {0, 0, 0, 0}, {9, 9, 9, 9}};
    small.strip_sizes = {3};
    const std::vector<FlareMeshData> two{strips, small};
    put("flare", "two_meshes", kelv::test::flare_file(two));
    const std::vector<FlareMeshData> one{small};
    put("flare", "one_mesh", kelv::test::flare_file(one));
    put("flare", "empty_count", Bytes(12, 0));
}

void lamp_glows_seeds() {
    using kelv::test::LampEntry;
    auto pack = [](const std::vector<Bytes>& sections) {
        Bytes out(16, 0);
        for (std::size_t i = 0; i < sections.size() && i < 4; ++i) {
            const auto n = static_cast<std::uint32_t>(sections[i].size());
            torv::put_le32_at(out, 4 * i, n);
        }
        for (const Bytes& s : sections) out.insert(out.end(), s.begin(), s.end());
        return out;
    };
    std::array<kelv::test::LampStyleRecord, 8> styles;
    styles[1].halo_radius = 1.0f;
    styles[1].halo_strength = 1.0f;
    styles[2].blink_period = 2.0f;
    styles[3].facing_power = 2.0f;
    auto env = kelv::test::lamp_env(styles);
    env.flags |= 1u << 15;
    env.floats[0x9FC] = 1.0f;
    env.floats[0xA04] = 0.5f;
    env.floats[0xA08] = 1.0f;
    env.floats[0xA0C] = 1.0f;
    env.floats[0xA18] = 500.0f;
    std::vector<LampEntry> list;
    for (std::uint32_t i = 0; i < 6; ++i) {
        LampEntry l;
        l.style_word = i;
        l.position = {0.5f * float(i), 0.0f, -5.0f - float(i)};
        list.push_back(l);
    }
    const Bytes lamps = kelv::test::lamp_file({list, std::nullopt, list});
    kelv::test::FlareMeshData mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.colours = {{255, 255, 255, 255}, {0, 0, 0, 0}, {9, 9, 9, 9}};
    mesh.strip_sizes = {3};
    const std::vector<kelv::test::FlareMeshData> meshes{mesh};
    const Bytes flare = kelv::test::flare_file(meshes);
    Bytes car_lamps(88 + 128, 0);
    car_lamps[64] = 1;
    car_lamps[68] = 88;
    put("lamp_glows", "lamps_and_flare", pack({lamps, env.bytes(), Bytes{}, flare}));
    put("lamp_glows", "car_lamps", pack({lamps, env.bytes(), car_lamps, flare}));
    put("lamp_glows", "no_flare", pack({lamps, env.bytes(), Bytes{}, Bytes{}}));
}

// Billboards, smoke kinds and picture, streak picture, car lamps, then emit and streak values.
void race_effects_seeds() {
    auto pack = [](const std::vector<Bytes>& sections, const Bytes& rest) {
        Bytes out(20, 0);
        for (std::size_t i = 0; i < sections.size() && i < 5; ++i) put32(out, 4 * i, static_cast<std::uint32_t>(sections[i].size()));
        for (const Bytes& s : sections) out.insert(out.end(), s.begin(), s.end());
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    kelv::test::Blbd boards;
    boards.types.resize(2);
    boards.types[1].u = {0.1f, 0.9f, 0.9f, 0.1f};
    boards.lists = {{{0, 1, {1, 2, 3}}, {1, 2, {4, 5, 6}}}, {{1, 0, {0, 0, 0}}}};
    boards.textures = kelv::test::solid_tex1(2, 2, 0x80406080u);
    std::array<kelv::test::SmokeKindRecord, 6> kinds{};
    for (auto& k : kinds) k.density = 0.5f;
    kelv::test::WetRoadRecord wet;
    wet.streaks = true;
    Bytes env = kelv::test::wet_env(wet).bytes();
    const Bytes smoke_env = kelv::test::smoke_env(kinds).bytes();
    std::copy(smoke_env.begin() + 1232, smoke_env.end(), env.begin() + 1232);
    Bytes lamps(88 + 128, 0);
    put32(lamps, 64, 1);
    put32(lamps, 68, 88);
    Bytes rest(400, 0);
    for (std::size_t i = 0; i + 4 <= rest.size(); i += 4) {
        const float v = 0.25f * static_cast<float>(i % 37) - 2.0f;
        std::memcpy(rest.data() + i, &v, 4);
    }
    const Bytes tex = kelv::test::solid_tex1(3, 3, 0x80FFFFFFu);
    put("race_effects", "all", pack({boards.bytes(), env, tex, tex, lamps}, rest));
    put("race_effects", "two_models", pack({boards.bytes(), kelv::test::smoke_env(kinds, 0.3f, 5, 0).bytes(), tex, Bytes{}, lamps}, rest));
    put("race_effects", "short_env", pack({Bytes(39, 0), Bytes(100, 0), tex, tex, Bytes{}}, rest));
}

// Encoded films: two frames of two cars with figures, smoke, gadgets and particles, and one
// frame of one car without them.
void photo_film_encoded_seeds() {
    using namespace kelv::photo::film;
    Film f;
    f.course = "course";
    f.cars = {{"car_a", "CAR_VARIATION_american", 3}, {"car_b", "", 7}};
    kelv::race::posture::Skeleton skeleton;
    for (std::size_t i = 0; i < skeleton.values.size(); ++i)
        for (std::size_t j = 0; j < skeleton.values[i].size(); ++j)
            skeleton.values[i][j] = torv::ee::from_host(static_cast<float>(i) * 0.1f + static_cast<float>(j) * 0.01f);
    kelv::race::CarState before, now;
    now.position = {1, 0.5f, -3};
    now.wheels[0].spin_angle = 1;
    for (int i = 0; i < 2; ++i) {
        Frame frame;
        frame.camera.position = {1.0f + i, 2, 3};
        for (std::size_t c = 0; c < f.cars.size(); ++c) {
            CarFrame car;
            car.params = params_of(i ? now : before, i ? &before : nullptr);
            car.driver = figure_payload(skeleton, car.params.position, now.side, now.up, now.forward);
            if (c == 0) car.navigator = car.driver;
            if (i == 1) car.smoke = std::vector<std::uint8_t>(3, 0);
            frame.cars.push_back(std::move(car));
        }
        if (i == 1) {
            std::vector<GadgetSlot> slots(4);
            slots[1] = {1, 0, 0, {}, {}};
            slots[2] = {1, 1, 9, {3.1f, -1.5f, 0.2f}, {5, 6, 7}};
            frame.gadgets = gadgets_payload(slots);
            frame.particles = no_particles();
        }
        f.frames.push_back(std::move(frame));
    }
    put("photo_film", "encoded_two_frames.bin", f.encode());
    Film one;
    one.cars = {{"car_a", "", 1}};
    Frame frame;
    frame.cars.push_back({});
    one.frames.push_back(frame);
    put("photo_film", "encoded_one_frame.bin", one.encode());
}

// The save_coding harness's input: the reader's number, a key, then a body the writers made
// with it: a garage slot of a 1,208-byte record, a coded header holding its key, a play list,
// scrambled files of each kind, and a plain short body for each reader.
void save_coding_seeds() {
    enum Reader : std::uint8_t { read_slot, read_header, read_forelap, read_play_list, read_scrambled };
    auto with_key = [](Reader reader, std::uint32_t key, const Bytes& body) {
        Bytes b{reader};
        torv::put_u32(b, key);
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    Bytes record(1208);
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 37 + 11);
    put("save_coding", "slot", with_key(read_slot, 0x1234u, kelv::save::encode_slot(record, 0x1234u, 0x1234u % 1000, 99)));
    std::array<std::uint8_t, kelv::save::kGarageHeaderSize> header{};
    for (std::size_t i = 0; i < 56; ++i) header[i] = static_cast<std::uint8_t>(i + 1);
    torv::put_le32_at(header, 56, 0xC0FFEEu);
    kelv::save::encode_header(header, 0xC0FFEEu);
    put("save_coding", "header", with_key(read_header, 0xC0FFEEu, Bytes(header.begin(), header.end())));
    const std::uint64_t keys[] = {1, 0x3FFFFFFFFFFull, 0x123456789ull};
    put("save_coding", "play_list", with_key(read_play_list, 7, kelv::save::encode_play_list(keys)));
    Bytes data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i ^ 0x5C);
    for (kelv::save::FileKind kind = 0; kind < 5; ++kind)
        put("save_coding", "scrambled_kind" + std::to_string(kind), with_key(read_scrambled, 0, kelv::save::scramble(data, 0, 1000 + kind, kind)));
    for (const Reader reader : {read_slot, read_header, read_forelap, read_play_list, read_scrambled})
        put("save_coding", "plain" + std::to_string(reader), with_key(reader, 0xFFFFFFFFu, Bytes{'G', 'a', 'r', 'a', 'g', 'e', 0, 1, 2}));
}

// The game_payload harness's input: a mode byte, then patches (three offset bytes, high
// first, a length and the bytes) over its made-up game's payload, which uses the cars of
// `kelv::test::save_db(8, 4)`.
void game_payload_seeds() {
    struct Patch {
        std::size_t at;
        Bytes bytes;
    };
    auto input = [](std::uint8_t mode, const std::vector<Patch>& patches) {
        Bytes b{mode};
        for (const Patch& p : patches) {
            b.push_back(static_cast<std::uint8_t>(p.at >> 16));
            b.push_back(static_cast<std::uint8_t>(p.at >> 8));
            b.push_back(static_cast<std::uint8_t>(p.at));
            b.push_back(static_cast<std::uint8_t>(p.bytes.size()));
            b.insert(b.end(), p.bytes.begin(), p.bytes.end());
        }
        return b;
    };
    auto le = [](std::uint64_t v, std::size_t n) {
        Bytes b;
        for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return b;
    };
    const auto db = kelv::test::save_db(8, 4);
    const std::size_t garage = 47328, block = 231720;
    put("game_payload", "base", input(1, {}));
    put("game_payload", "unsealed", input(0, {{16, {'X'}}}));
    put("game_payload", "unknown_car", input(1, {{garage + 32 * 6, le(0x77777777u, 8)}, {garage + 32 * 6 + 8, le(0x00FF12FBu, 4)}}));
    put("game_payload", "unknown_car_in_use",
        input(1, {{garage + 32 * 3, le(0x1234567800000001ull, 8)}, {79328, le(3, 4)}}));
    put("game_payload", "record_flags",
        input(1, {{garage + 8, le(3, 4)}, {garage + 32 + 8, le(3, 4)}, {garage + 32 * 4, le(db->car_code(7), 8)}}));
    put("game_payload", "counts",
        input(1, {{560, le(5000, 4)}, {230868, le(40, 4)}, {block + 4340, le(99, 4)}, {236272, le(9, 4)},
                  {block + 17, {0xEE}}}));
    put("game_payload", "full_texts", input(1, {{16, Bytes(32, 'A')}, {236480, Bytes(64, 'L')}, {237360, Bytes(32, 'P')}}));
    put("game_payload", "options",
        input(1, {{block + 4416, le(0x7FF, 4)}, {block + 36, Bytes(44, 0x5A)}, {block + 4484, le(0xFFFFFF80u, 4)},
                  {236288, Bytes(96, 0x11)}, {231568, {1, 4, 9}}}));
    put("game_payload", "japan", input(3, {{block + 16, le(2, 4)}, {236232, le(77, 4)}}));
    put("game_payload", "japan_unsealed", input(2, {{8, {1}}}));
    Bytes raw{4};
    for (std::size_t i = 0; i < 200; ++i) raw.push_back(static_cast<std::uint8_t>(i));
    put("game_payload", "raw_short", raw);
}

// The best_lap_folder harness's input: a title length and title, then an icon.sys template of
// the full size, one byte too short, and with a title longer than the line holds.
void best_lap_folder_seeds() {
    auto input = [](const std::string& title, std::size_t template_size) {
        Bytes b{static_cast<std::uint8_t>(title.size())};
        b.insert(b.end(), title.begin(), title.end());
        const std::string magic = "PS2D";
        for (std::size_t i = 0; i < template_size; ++i)
            b.push_back(i < 4 ? static_cast<std::uint8_t>(magic[i]) : static_cast<std::uint8_t>(i * 7 + 3));
        return b;
    };
    put("best_lap_folder", "template", input("Best lap replay", 964));
    put("best_lap_folder", "short_template", input("Lap", 451));
    put("best_lap_folder", "long_title", input(std::string(60, 'W') + "[1]", 452));
}

// The card_image harness's input: the bare-image bit, then patches (u32 offset, u16 length,
// bytes) over its base card (root at relative clusters 0 and 1; the first folder's directory
// at 2 to 4 with its large file's entry at absolute cluster 44 and its icon entry at 45; the
// large file at 5 and 6; the table at absolute cluster 9).
void card_image_seeds() {
    auto patch = [](std::uint8_t mode, const std::vector<std::pair<std::uint32_t, Bytes>>& patches) {
        Bytes b{mode};
        for (const auto& [offset, bytes] : patches) {
            torv::put_u32(b, offset);
            b.push_back(static_cast<std::uint8_t>(bytes.size()));
            b.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
            b.insert(b.end(), bytes.begin(), bytes.end());
        }
        return b;
    };
    auto word = [](std::uint32_t v) { return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}; };
    constexpr std::uint32_t kBig = 44 * 1024, kIcon = 45 * 1024, kFat = 9 * 1024;
    put("card_image", "spare", patch(0, {}));
    put("card_image", "bare", patch(1, {}));
    // Spare layout: the large file's length 8,650,752 over a chain that loops.
    put("card_image", "loop", patch(0, {{88 * 528 + 4, word(8650752)}, {18 * 528 + 24, word(0x80000005)}}));
    put("card_image", "free_link", patch(1, {{kFat + 20, word(0x7FFFFFFF)}}));
    put("card_image", "root_length", patch(1, {{41 * 1024 + 4, word(4097)}}));
    put("card_image", "folder_length", patch(1, {{42 * 1024 + 512 + 4, word(4097)}}));
    put("card_image", "out_of_range", patch(1, {{kBig + 16, word(0x2000)}}));
    put("card_image", "page_length", patch(1, {{40, Bytes{0x00, 0x04}}}));
    put("card_image", "indirect", patch(1, {{80, word(9000)}}));
    put("card_image", "shared", patch(1, {{kIcon + 4, word(1500)}, {kIcon + 16, word(5)}}));
    put("card_image", "bad_name", patch(1, {{42 * 1024 + 64, Bytes{'a', '/', 'b', 0}}}));
}

// The psu harness's input: whole exports of files of 0, 1,000, 1,024 and 1,025 bytes.
void psu_seeds() {
    std::vector<kelv::test::PsuFile> files{{"BASLUS-21000SAVE", Bytes(1000, 0x5A)}, {"empty", {}},
                                           {"icon.sys", Bytes(1024, 0x11)}, {"icon0.ico", Bytes(1025, 0x22)}};
    put("psu", "save", kelv::test::psu_image("BASLUS-21000SAVE", files, {}, 0xEE));
    put("psu", "no_files", kelv::test::psu_image("EMPTY", {}));
    Bytes cut = kelv::test::psu_image("CUT", {{"data", Bytes(600, 1)}});
    cut.resize(cut.size() - 500);
    put("psu", "cut", cut);
}

// The save_icon harness's input: icons raw and compressed, an icon.sys and a photo record.
void save_icon_seeds() {
    put("save_icon", "raw_icon", kelv::test::icon_file(1, 2, {1, 0}, false, kelv::test::flat_texture(0x7FFF)));
    Bytes code;
    for (const std::uint16_t v : {std::uint16_t(0x10000 - 2), std::uint16_t(0x001F), std::uint16_t(0x03E0),
                                  std::uint16_t(0x7FFF), std::uint16_t(0x7C00), std::uint16_t(0x7FFF), std::uint16_t(0x0421)}) {
        code.push_back(static_cast<std::uint8_t>(v));
        code.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    put("save_icon", "compressed_icon", kelv::test::icon_file(2, 1, {2}, true, code));
    Bytes sys(964, 0);
    const std::string magic = "PS2D";
    std::copy(magic.begin(), magic.end(), sys.begin());
    const Bytes title{0x82, 0x6F, 0x82, 0x68, 0x81, 0x40, 0x82, 0x53, 0x81, 0x44};
    std::copy(title.begin(), title.end(), sys.begin() + 192);
    put("save_icon", "icon_sys", sys);
    Bytes record(232, 0);
    record[0] = 7;
    record[12] = 0x22;
    const std::string text = "P0001";
    std::copy(text.begin(), text.end(), record.begin() + 16);
    record[216] = 3;
    record[217] = 0xFF;
    record[220] = 1;
    put("save_icon", "photo_info", record);
    put("save_icon", "folder_name", std::string("\x0c" "BASLUS-2100P0123abc"));
}

// Films for the film-to-shot conversion: a taken photo's two frames, a portrait with a focus
// block, and one without frames.
void photo_film_seeds() {
    auto film = [](std::uint16_t w, std::uint16_t h, std::uint8_t flags, std::uint8_t frames, bool focus) {
        Bytes b(56, 0);
        put16(b, 0, w);
        put16(b, 2, h);
        b[4] = 2;
        b[5] = 2;
        b[6] = flags;
        b[7] = frames;
        auto f32 = [&](float v) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            const std::size_t at = b.size();
            b.resize(at + 4);
            put32(b, at, bits);
        };
        b.resize(12);
        f32(1.0f);
        f32(0.2f);
        f32(5500.0f);
        b.resize(56, 0);
        if (focus) {
            put32(b, 24, 1);
            put32(b, 28, 3);
            for (std::size_t i = 0; i < 6; ++i) put32(b, 32 + 4 * i, 0x3F000000u + static_cast<std::uint32_t>(i));
        }
        for (std::uint8_t i = 0; i < frames; ++i)
            for (float v : {1.0f + i, 2.0f, 3.0f, 1.0f, 2.0f, -7.0f, 0.0f, 1.0f, 0.0f, 60.0f, 0.75f, 0.1f, 5000.0f, 2.8f,
                            0.008f, 0.0f, 5500.0f})
                f32(v);
        return b;
    };
    put("photo_film", "taken.bin", film(640, 480, 0, 2, false));
    put("photo_film", "portrait_focus.bin", film(640, 480, 1, 1, true));
    put("photo_film", "no_frames.bin", film(640, 480, 0, 0, false));
    photo_film_encoded_seeds();
}

// The gear_layout harness's input: transmission rows of an H gate, a sequential lever and one
// byte short of a layout.
void gear_layout_seeds() {
    Bytes h(48, 0);
    h[36] = 6;
    h[42] = 1;
    h[43] = 0xFF;
    h[44] = 1;
    put("gear_layout", "h_gate", h);
    Bytes sequential(45, 0);
    sequential[36] = 5;
    sequential[42] = 2;
    sequential[43] = 1;
    sequential[44] = 4;
    put("gear_layout", "sequential", sequential);
    put("gear_layout", "short", Bytes(44, 0x11));
}

// The driver_step harness's input: an ordinary figure with an H gate and the game program's
// speed table, then frames of a car pulling away while the road point swings, and frames of
// infinite, not-a-number and huge values.
void driver_step_seeds() {
    auto header = [] {
        Bytes b(60, 0);
        b[0] = 7;
        b[1] = 1;
        b[2] = 1;
        b[3] = 6;
        const float seat[3] = {-0.35f, 0.3f, 0.5f};
        std::memcpy(b.data() + 4, seat, sizeof seat);
        const std::uint32_t table[11] = {0x3E85DE9Cu, 0x3EFA7631u, 0x3F527E95u, 0x3F9A2584u, 0x3FC260D4u, 0x3FD21522u,
                                         0x3FC260D4u, 0x3F9A2584u, 0x3F527E95u, 0x3EFA7631u, 0x3E85DE9Cu};
        std::memcpy(b.data() + 16, table, sizeof table);
        return b;
    };
    auto frame = [](Bytes& b, const float (&v)[17], std::uint8_t flags, std::int8_t gear) {
        const std::size_t at = b.size();
        b.resize(at + 72, 0);
        std::memcpy(b.data() + at, v, sizeof v);
        b[at + 68] = flags;
        b[at + 69] = static_cast<std::uint8_t>(gear);
    };
    Bytes drive = header();
    for (int i = 0; i < 8; ++i) {
        const float t = static_cast<float>(i) / 60.0f;
        const float side = static_cast<float>(i % 4) * 2.0f - 3.0f;
        const float v[17] = {0, 0, -5 * t * t, 0, 0, -10 * t, 0, 0, 0, 1, 0.01f * side, 0.05f * side,
                             side, 0, -20 - 5 * t * t, 1.0f / 60, 0.1f * side};
        frame(drive, v, static_cast<std::uint8_t>(1 | (i == 4 ? 4 : 0)), static_cast<std::int8_t>(i < 5 ? 1 : 2));
    }
    put("driver_step", "drive", drive);
    Bytes wild = header();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float a[17] = {nan, inf, -inf, 1e30f, -1e30f, 0, inf, 2, nan, 0.5f, inf, -inf, 1e30f, nan, -1e30f, 0, nan};
    const float b[17] = {1e30f, -1e30f, 3, -inf, nan, inf, 0, 0, 0, 0, -1, 1, 0, 0, 0, inf, -inf};
    frame(wild, a, 0x0F, -128);
    frame(wild, b, 0x03, 127);
    put("driver_step", "wild", wild);
}

// The driver_models harness's input: driver sets of box parts on bones with the skeleton's
// sizes, one with a skinned body, the cranium part and the kept values, one whose chain first
// passes another record, and the skinned sample set with its body symbol.
void driver_models_seeds() {
    using kelv::test::with_driver_sizes;
    using kelv::test::with_symbols;
    constexpr std::array<float, 16> shift{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, -0.125f, 1};
    const Bytes box = kelv::test::box_model_set({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, {200, 100, 50, 128}, 3);
    put("driver_models", "rigid", with_driver_sizes(with_symbols(box, {{"PELVIS", 0}, {"LHAND_BONE", 1}, {"RHAND_BONE", 2}})));
    Bytes body = with_symbols(box, {{"SKINNING", 0}, {"CRANIUM2", 1}, {"RFOREARM_BONE", 2}});
    body = kelv::test::with_bones(std::move(body), {{shift, 3, "PELVIS"}, {shift, 1, "CRANIUM"}, {shift, 7, "RHAND_BONE"}});
    put("driver_models", "skinned_values",
        kelv::test::with_extensions(body, {{0x800001u, {0x3F000000u, 0x3E800000u}}, {0x800000u, kelv::test::driver_skeleton_sizes()}}));
    put("driver_models", "other_record_first",
        kelv::test::with_extensions(body, {{0x123456u, {1, 2, 3}}, {0x800000u, kelv::test::driver_skeleton_sizes()}}));
    put("driver_models", "sample_skinned",
        with_driver_sizes(with_symbols(kelv::test::sample_model_set(2), {{"SKINNING", 0}, {"SCAPULA", 1}})));
}

// The driver_posture harness's input: an ordinary cockpit with its lever right of the wheel,
// kinds 3 and 5 (the latter with the lever on the left), figures 10, 15 (as a passenger) and 32
// with a mid-shift record, and one of infinite, not-a-number, huge and tiny patterns.
void driver_posture_seeds() {
    auto floats = [](Bytes& b, std::initializer_list<float> v) {
        for (float x : v) {
            const std::size_t at = b.size();
            b.resize(at + 4);
            std::memcpy(b.data() + at, &x, 4);
        }
    };
    auto seed = [&](const char* name, std::uint8_t figure, std::uint8_t kind, std::uint8_t flags, float lever_x) {
        Bytes b = {figure, kind, flags, 0};
        floats(b, {-0.45f, 0.1f, -0.6f, -0.25f, 0.1f, -0.6f, -0.35f, 0.3f, 0.5f, -0.35f, 0.6f, -0.1f, 0, 0.6f, 0.8f,
                   0.18f, 0.2f, lever_x, 0.35f, -0.05f, 0.02f, 0.45f, -0.1f, 0, 0.8f, -0.6f, 0.05f, 0.05f, 0.3f,
                   0.1f, 0.08f, -0.5f, 0.6f, -0.1f, -0.2f, 0.6f, -0.1f, 0, 1, 0, 0, 1, 0});
        float record[53] = {};
        const std::pair<int, float> set[] = {{4, 0.02f},  {5, 0.6f},   {6, 0.1f},   {7, 0.3f},   {8, 0.3f},
                                             {9, -0.2f},  {13, 0.4f},  {14, 0.4f},  {15, 0.6f},  {16, -0.6f},
                                             {17, 0.9f},  {18, -0.8f}, {19, 0.8f},  {20, 0.25f}, {21, 0.5f},
                                             {22, 1},     {23, 2},     {24, -3},    {25, 0.8f},  {44, 0.7f},
                                             {47, 0.5f},  {50, 0.5f},  {51, 0.5f},  {52, 0.5f}};
        for (const auto& [i, v] : set) record[i] = v;
        for (float v : record) floats(b, {v});
        floats(b, {0, 0, 0, 0, 0, 0, 0.3f});
        put("driver_posture", name, b);
    };
    seed("ordinary", 7, 0, 0, 0);
    seed("second_lever", 7, 3, 0, 0);
    seed("left_lever_kind5", 7, 5, 0, -0.7f);
    seed("figure10", 10, 1, 1, 0);
    seed("figure15_passenger", 15, 2, 7, 0);
    seed("figure32", 32, 4, 0, 0);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    Bytes wild = {16, 0xFF, 8, 1};
    const std::array<float, 8> odd = {inf, -inf, nan, 1e30f, -1e30f, 0, -0.0f, 1e-40f};
    for (int i = 0; i < 106; ++i) floats(wild, {odd[i % 8]});
    put("driver_posture", "wild", wild);
}

// The cockpit harness's input: car files with an ordinary two-seat cockpit, one with an
// alternate seat, figures 10 and 15, and one whose parts block runs past the end.
void cockpit_seeds() {
    using namespace kelv::test;
    auto car = [](std::uint8_t figure, const CockpitFields& fields) {
        CarParts parts;
        parts.info = cockpit_info_block(figure, true, fields);
        const std::string set = model_set(128);
        parts.body.assign(set.begin(), set.end());
        return car_of(parts);
    };
    CockpitFields fields = sample_cockpit();
    fields.wheel_style = 4;
    put("cockpit", "two_seats", car(7, fields));
    put("cockpit", "figure_10", car(10, fields));
    put("cockpit", "figure_15", car(15, fields));
    fields.alternate_seat = {0x3F000000u, 0x3E800000u, 0};
    put("cockpit", "alternate_seat", car(32, fields));
    Bytes cut = car(7, fields);
    put32(cut, 64 + 80, static_cast<std::uint32_t>(cut.size() - 100));
    put("cockpit", "cut_parts", cut);
}

// The sound driver's input: four option bytes (fade and priority switches, music number,
// two effect starts), then bytes played as a sequence bank and as effect sequences.
// Logger runs: a head (course length, face width, announced count, tracks) and 28-byte
// pictures, the state's bit 8 picking the track; the last seed ends in stick input.
void logger_sampler_seeds() {
    const auto f32 = [](float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        return bits;
    };
    const auto run = [&](std::uint32_t tracks, const std::vector<std::array<float, 4>>& pictures, std::uint32_t state) {
        Bytes b;
        put32(b, 0, f32(1000));
        put32(b, 4, f32(640));
        put32(b, 8, 0x0100u | tracks << 16);
        put32(b, 12, 0);
        for (const auto& p : pictures) {
            const std::size_t at = b.size();
            for (std::size_t i = 0; i < 4; ++i) put32(b, at + 4 * i, f32(p[i]));
            put32(b, at + 16, state);
            put32(b, at + 20, f32(p[0] * 2));
            put32(b, at + 24, f32(-p[0]));
        }
        return b;
    };
    std::vector<std::array<float, 4>> steady;
    for (int i = 0; i <= 80; ++i) steady.push_back({0.25f * static_cast<float>(i), 40, 0.75f, 0.125f});
    put("logger_sampler", "track_a.bin", run(1, steady, 3));
    Bytes both = run(3, steady, 3);
    const Bytes b_part = run(3, steady, 0x102);
    both.insert(both.end(), b_part.begin() + 16, b_part.end());
    put("logger_sampler", "both_tracks.bin", both);
    Bytes halting = run(2, {{0, 10, 1, 0}, {5, 20, 1, 0}, {5, 0, 0, 1}, {3, 0, 0, 1}, {9, 30, 0.5f, 0}, {2000, 50, 1, 0}},
                        0x105);
    for (const float c : {1.0f, -0.5f, 0.25f, -1.0f}) put32(halting, halting.size(), f32(c));
    put("logger_sampler", "halting_and_sticks.bin", halting);
}

void sound_driver_seeds() {
    using namespace kelv::test;
    const auto with_options = [](std::initializer_list<std::uint8_t> options, const Bytes& body) {
        Bytes b(options);
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    const Bytes music = SssqWriter()
                            .control(0, 102, 2).delta(0)
                            .program(0, 0).delta(0)
                            .program(1, 1).delta(0)
                            .program(2, 2).delta(0)
                            .control(1, 7, 90).delta(0)
                            .control(1, 10, 20).delta(0)
                            .control(2, 94, 1).delta(0)
                            .control(2, 91, 40).delta(0)
                            .control(0, 99, 20).delta(0)
                            .note_on(0, 60, 100).delta(0)
                            .note_on(1, 64, 90).delta(0)
                            .note_on(2, 50, 127).delta(30)
                            .bend(0, 72).delta(10)
                            .tempo(250000).delta(10)
                            .control(0, 64, 0).delta(10)
                            .note_off(1, 64).delta(10)
                            .control(0, 99, 30).delta(10)
                            .control(3, 99, 30).delta(0)
                            .meta(0x03, {'x'}).delta(0)
                            .end()
                            .bytes();
    put("sound_driver", "music.bin", with_options({0x00, 1, 0, 0}, ssqt_bank({{480, music}, {96, SssqWriter().end().bytes()}})));
    put("sound_driver", "music_fades.bin", with_options({0x41, 0, 0, 0}, ssqt_bank({{120, music}})));
    const Bytes effect = {0xA0, 60, 100, 0, 0,   62, 90, 1, 2,         0xB0, 20, 0, 10, 0, 60, 4,
                          0xB0, 20, 3, 0xF6, 1, 62, 1, 0xA0, 60, 0, 0, 0, 0xB0, 96, 0, 0, 3, 0,
                          0xB0, 7, 1, 2, 3, 4, 0, 0xB0, 1, 0, 0, 0, 0, 0xFF, 0x2F, 0x00};
    put("sound_driver", "effects.bin", with_options({0x0E, 0, 5, 2}, effect));
    put("sound_driver", "effects_stopped.bin", with_options({0x3A, 4, 9, 1}, effect));
    // Loops that take no time: an effect loop with e = 0 and a music loop over a zero delta.
    put("sound_driver", "effect_spin.bin", with_options({0x00, 0, 0, 0}, {0xA0, 60, 100, 0, 0, 0xB0, 96, 0, 0, 0, 0}));
    put("sound_driver", "music_spin.bin",
        with_options({0x00, 1, 0, 0},
                     ssqt_bank({{480, SssqWriter().program(0, 0).delta(0).control(0, 99, 20).delta(0).note_on(0, 60, 9).delta(0)
                                          .control(0, 99, 30).delta(0).end().bytes()}})));
    put("sound_driver", "cut_short.bin", with_options({0x00, 1, 0, 0}, ssqt_bank({{480, SssqWriter().program(0, 0).delta(0).raw({0x90, 60}).bytes()}})));
}

// Peer and relayed datagrams for a host and a joiner session.
void net_datagram_seeds() {
    for (const auto& input : kelv::test::net_datagram_seed_inputs()) put("net_datagram", input.name, input.bytes);
    for (const auto& input : kelv::test::net_relay_seed_inputs()) put("net_relay", input.name, input.bytes);
}

// Newcomers at a host: chunks of (port byte, flags, u16 length, bytes); flag 1 wraps the bytes
// as a first reliable message, 2 gives the host another disc, 4 steps the clock, 0x20 polls.
void net_admission_seeds() {
    auto str = [](Bytes& b, const std::string& text) {
        b.push_back(static_cast<std::uint8_t>(text.size()));
        b.insert(b.end(), text.begin(), text.end());
    };
    auto hello = [&](const std::string& name) {
        Bytes b = {1, 6, 0};
        str(b, name);
        str(b, "");
        b.push_back(0);
        str(b, "0.9.0");
        b.push_back(0);
        b.push_back(1);
        str(b, "vx3");
        str(b, "a Pistaro 3 release");
        return b;
    };
    auto chunk = [](Bytes& out, std::uint8_t port, std::uint8_t flags, const Bytes& bytes) {
        out.push_back(port);
        out.push_back(flags);
        torv::put_u16(out, static_cast<std::uint16_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    Bytes flood;
    for (int k = 0; k < 80; ++k) chunk(flood, static_cast<std::uint8_t>(k), 0x03, hello("flood"));
    chunk(flood, 200, 0x21, hello("real"));
    put("net_admission", "refused_flood.bin", flood);
    Bytes old;
    for (int k = 0; k < 70; ++k) chunk(old, static_cast<std::uint8_t>(k), k % 10 == 9 ? 0x24 : 0x00,
                                       kelv::test::peer_datagram({5, 0, {}, {}}));
    put("net_admission", "old_protocol.bin", old);
    Bytes full;
    for (int k = 0; k < 18; ++k) chunk(full, static_cast<std::uint8_t>(100 + k), 0x21, hello("p" + std::to_string(k)));
    chunk(full, 100, 0x3C, Bytes{14});
    put("net_admission", "full_roster.bin", full);
}

void version_answer_seeds() {
    for (const auto& input : kelv::test::version_answer_seed_inputs()) put("version_answer", input.name, input.bytes);
}

void lan_discovery_seeds() {
    for (const auto& input : kelv::test::lan_discovery_seed_inputs()) put("lan_discovery", input.name, input.bytes);
}

// Movies with two sound tracks in the movies' packet layout, and a plain small movie.
void first_sound_track_seeds() {
    using namespace kelv::test;
    Bytes two;
    for (std::uint8_t track : {0, 1, 0, 1, 2}) {
        Bytes data{0xFF, 0, 0, track};
        data.insert(data.end(), 32, static_cast<std::uint8_t>(track * 40));
        pss_mpeg2_pack(two);
        pss_packet(two, 0xBD, pes_payload(0x80, 5, 90000, 0, data));
    }
    Bytes seed{0};
    seed.insert(seed.end(), two.begin(), two.end());
    put("first_sound_track", "two_tracks.pss", seed);
    seed[0] = 9;
    put("first_sound_track", "two_tracks_pieces.pss", seed);
    Bytes small{3};
    const Bytes movie = pss_movie(small_movie());
    small.insert(small.end(), movie.begin(), movie.end());
    put("first_sound_track", "small_movie.pss", small);
}

// The third-game car harness's input: control bytes, a console equipment record naming parts
// by small ids, then records (table, small id, length code, bytes), from the full synthetic
// car of the test builder; tyre records point at their size, compound and force records.
void third_equipment_seeds() {
    using torv::data::TableId;
    for (std::uint32_t seed : {1u, 2u}) {
        kelv::test::ThirdCarDatabaseBuilder b;
        const auto car = kelv::test::add_full_third_car(b, seed, seed == 1);
        const auto& contents = b.contents();
        const auto db = b.build();
        const auto e = torv::sim::exact::stock_equipment(db, car.label, car.parts);
        // Small ids 1..15 per table, in table order.
        std::map<std::uint64_t, std::uint8_t> small;
        for (const auto& table : contents.tables)
            for (std::size_t i = 0; i < table.size() && i < 15; ++i) small[table[i].id] = static_cast<std::uint8_t>(i + 1);
        Bytes in = {static_cast<std::uint8_t>(1 | (seed == 2 ? 4 : 0)), 0, 0, 3};
        Bytes image(464);
        std::size_t n = 0;
        for (std::size_t t : {0, 1, 3, 6, 13, 17, 18, 21, 28, 29, 2, 4, 5, 7, 8, 9, 10, 11, 12, 14, 15, 16, 20, 19, 23, 22})
            image[24 + 8 * n++] = small[e.part[t]];
        for (std::size_t k = 0; k < 55; ++k)
            for (int i = 0; i < 4; ++i) image[240 + 4 * k + i] = static_cast<std::uint8_t>(e.settings[k] >> (8 * i));
        in.insert(in.end(), image.begin(), image.end());
        for (std::size_t t = 0; t < 30; ++t) {
            for (const auto& r : contents.tables[t]) {
                Bytes bytes = r.bytes;
                if (t == 28 || t == 29) {
                    bytes[8] = 0x80;
                    for (std::size_t at : {24, 32, 40, 48, 64, 72, 80}) {
                        std::uint64_t id = 0;
                        for (int i = 7; i >= 0; --i) id = id << 8 | bytes[at + i];
                        std::fill(bytes.begin() + at, bytes.begin() + at + 8, 0);
                        bytes[at] = static_cast<std::uint8_t>(0x80 | small[id]);
                    }
                }
                const std::size_t size = bytes.size();
                in.push_back(static_cast<std::uint8_t>(t));
                in.push_back(small[r.id]);
                in.push_back(static_cast<std::uint8_t>(size < 128 ? size : 0x80 | (size - 64)));
                in.insert(in.end(), bytes.begin(), bytes.end());
            }
        }
        put("third_equipment", "full_car_" + std::to_string(seed) + ".bin", in);
    }
    put("third_equipment", "short_image.bin", Bytes{0, 2, 1, 7, 10, 1, 2, 3});
}

// The pad recorder harness's input: a header, seek count, keep flag, read count and store
// bytes (a closed recording of frames), then a span size, header, capacity and raw frames.
void third_pad_recorder_seeds() {
    const auto input = [](const std::vector<torv::sim::exact::RawPad>& recorded, std::uint16_t seek, std::uint16_t span,
                          std::uint8_t header, std::uint16_t capacity, const std::vector<torv::sim::exact::RawPad>& frames) {
        Bytes store(8192);
        torv::sim::exact::ControlRecorder r;
        r.bind(0, static_cast<std::uint32_t>(store.size() - 8));
        r.rewind();
        for (const auto& f : recorded) r.write(store, f);
        r.close(store);
        store.resize(r.pos + 1);
        Bytes in(9);
        put16(in, 2, seek);
        put16(in, 5, static_cast<std::uint16_t>(recorded.size() + 2));
        put16(in, 7, static_cast<std::uint16_t>(store.size()));
        in.insert(in.end(), store.begin(), store.end());
        Bytes tail(5);
        put16(tail, 0, span);
        tail[2] = header;
        put16(tail, 3, capacity);
        in.insert(in.end(), tail.begin(), tail.end());
        for (const auto& f : frames) in.insert(in.end(), f.begin(), f.end());
        return in;
    };
    const auto sweep = kelv::test::raw_pads(kelv::test::third_steering_sweep(240));
    const auto random = kelv::test::raw_pads(kelv::test::third_random_pads(11, 120));
    put("third_pad_recorder", "sweep.bin", input(sweep, 100, 2000, 8, 1500, sweep));
    put("third_pad_recorder", "short_span.bin", input(random, 30, 40, 4, 4000, random));
    put("third_pad_recorder", "full_place.bin", input(random, 7, 1500, 0, 120, random));
    torv::sim::exact::RawPad far{}, back{};
    far[8] = 0x30, far[9] = 0x75;   // cross 30000
    back[8] = 0xD0, back[9] = 0x8A; // cross -30000
    put("third_pad_recorder", "far_words.bin", input({far, back, back}, 1, 600, 16, 500, {far, back, back, far, back}));
}

// A flags byte, a dialog text, a template, then a text table of the disc's card keys.
void card_text_seeds() {
    const auto input = [](std::uint8_t flags, const std::string& text, const std::string& pattern) {
        const Bytes table = kelv::test::text_table(
            {{"MemoryCard",
              {{"save_error", "Could not save to slot %d (%d KB)."},
               {"load_error", "Could not read %s."},
               {"no_vx4_data", "No data."},
               {"now_saving", "Now saving..."},
               {"save_done", "Saved."}}},
             {"VXmodeProject::StatusRoot", {{"already withdrawn vx4p", "Taken from a VX3 save."}}},
             {"ArcadeProject::TopRoot", {{"load ok?", "%s%d%s"}}}});
        Bytes in{flags};
        in.insert(in.end(), text.begin(), text.end());
        in.push_back(0);
        in.insert(in.end(), pattern.begin(), pattern.end());
        in.push_back(0);
        in.insert(in.end(), table.begin(), table.end());
        return in;
    };
    put("card_texts", "boot_save_error.bin", input(0x06, "Could not save to slot 1 (94 KB).", "%d%s."));
    put("card_texts", "arcade_read_error.bin", input(0x1E, "Could not read /a/b/c.", "C:\\saves\\memorycard/%s"));
    put("card_texts", "fixed_card.bin", input(0x07, "Saved.", "Saved."));
    put("card_texts", "french_no_natives.bin", input(0x32, "/a/very/long/path/of/many/folders/that/goes/on/and/on/", "%"));
}

// Demonstrations as the disc holds them, for the replays dump: one car, and two cars of a
// B-Vex run with mail and a varied pad list.
void race_replay_dump_seeds() {
    kelv::race::RecordingSetup s;
    s.kind = "RaceLicense";
    s.laps = 2;
    s.run_ms = 1500;
    std::vector<kelv::replay::PadRecord> pads(12);
    pads[3].throttle = 2000;
    pads[5].mail_length = 2;
    pads[5].mail[0] = 1;
    pads[7].brake = 4096;
    pads[9].steering = -1200;
    const std::vector<kelv::sim::Entry> one(1), two(2);
    put("race_replay_dump", "one_car.bin", kelv::test::demonstration_file(kelv::race::make_recording(s, one, pads)));
    s.kind = "RaceArcadeSingle";
    s.mode = 1;
    put("race_replay_dump", "two_cars.bin", kelv::test::demonstration_file(kelv::race::make_recording(s, two, pads)));
}

// The results overlay's page after its row count and player row (fuzz/results_overlay.cpp):
// title, bars, backdrops and closing bar, and a page lacking its bars. The menus' music
// (fuzz/bgm_output.cpp): an index of two stream groups, 32 step bytes, then a looping ADS
// stream. Saves of both editions' careers (fuzz/any_save.cpp): text saves and the short
// edition's bare game data.
void loader_seeds() {
    using kelv::test::FixElement;
    using kelv::test::FixLayer;
    using kelv::test::FixPage;
    const auto solid = [](const std::string& name, float x, float w, float h, std::uint32_t colour) {
        FixElement e{name, x, 0, w, h};
        e.colours = std::array<std::uint32_t, 4>{colour, colour, colour, colour};
        return e;
    };
    FixPage page{"result", {}, {}};
    page.layers.push_back(FixLayer{"bars", {solid("b_title_result", 20, 600, 40, 0xFF2040C0), solid("b_bar", 40, 560, 30, 0xFF30A0E0),
                                            solid("b_title_point", 20, 600, 40, 0xFF2040C0)},
                                   {}});
    page.elements = {solid("z_8_black1", 40, 60, 30, 0xFF101010), solid("b_term", 40, 560, 20, 0xFF8080FF),
                     solid("z8_black8", 40, 20, 20, 0xFF101010), solid("z9_seiko", 300, 40, 10, 0xFF101010)};
    const Bytes result = kelv::test::pmb_file({page});
    for (const auto& [name, rows, player] : {std::tuple{"twelve_rows_player_tenth", 12, 9}, std::tuple{"three_rows", 3, 0}}) {
        Bytes input{static_cast<std::uint8_t>(rows), static_cast<std::uint8_t>(player)};
        input.insert(input.end(), result.begin(), result.end());
        put("results_overlay", name, input);
    }
    FixPage bare{"result", {solid("b_title_result", 20, 600, 40, 0xFF2040C0)}, {}};
    const Bytes no_bars = kelv::test::pmb_file({bare});
    Bytes input{4, 1};
    input.insert(input.end(), no_bars.begin(), no_bars.end());
    put("results_overlay", "no_bars", input);

    const Bytes index = kelv::test::mads_index(
        {{{"r1", "race1.ads", "Speed", "Band", kelv::test::MarkerBlock{32000, 64, {{0, 32}}}}, {"r2", "race2.ads", "", "", {}}},
         {{"m1", "menu1.ads", "Menu", "", {}}}});
    const Bytes stream = kelv::test::ads_file(16, 32000, 2, 256, kelv::test::adpcm_body(2, 256, 4, 1));
    for (const auto& [name, steps] :
         {std::pair{"streams", Bytes{22, 22, 0x56, 23, 0x96, 23, 3, 0, 0xFF, 22, 0x40 | 22, 24}},
          std::pair{"sequences_and_none", Bytes{4, 5, 0x45, 21, 0, 63, 22}}}) {
        Bytes b(2);
        put16(b, 0, static_cast<std::uint16_t>(index.size()));
        b.insert(b.end(), index.begin(), index.end());
        Bytes padded = steps;
        padded.resize(32, 22);
        b.insert(b.end(), padded.begin(), padded.end());
        b.insert(b.end(), stream.begin(), stream.end());
        put("bgm_output", name, b);
    }

    const std::shared_ptr<const torv::game::VxData> shorter = kelv::test::ombrel_data();
    const std::shared_ptr<const torv::game::VxData> full = kelv::test::vx_mode_data();
    torv::game::GameState state;
    state.player = "Seed";
    state.credits = 1234;
    for (const auto& [name, mode, data] : {std::tuple{"full", std::uint8_t{0}, full}, std::tuple{"short", std::uint8_t{1}, shorter}}) {
        const std::string text = torv::game::save_to_text(state);
        Bytes b{mode};
        b.insert(b.end(), text.begin(), text.end());
        put("any_save", std::string(name) + "_text.sav", b);
        // The full game's payload is over the seeds' 48 KB.
        const Bytes payload = torv::game::export_ps2_save(state, *data);
        if (payload.size() > 47000) continue;
        for (const auto& [place, bits] : {std::pair{"bare.raw", 4}, std::pair{"in_save_folder", 6}}) {
            Bytes p{static_cast<std::uint8_t>(mode | bits << 1)};
            p.insert(p.end(), payload.begin(), payload.end());
            put("any_save", std::string(name) + "_" + place, p);
        }
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <seeds folder>\n");
        return 2;
    }
    root = argv[1];
    try {
        text_seeds();
        compress_seeds();
        png_seeds();
        tex1_seeds();
        texture_set_seeds();
        imgs_seeds();
        third_hud_image_seeds();
        pmb_seeds();
        mbl_seeds();
        sound_seeds();
        game_sound_seeds();
        sound_driver_seeds();
        sound_library_seeds();
        logger_sampler_seeds();
        car_sound_seeds();
        race_sound_seeds();
        volume_seeds();
        disc_seeds();
        spec_db_seeds();
        car_db_seeds();
        menu_seeds();
        menu_asset_seeds();
        video_seeds();
        exact_tables_seeds();
        third_equipment_seeds();
        third_pad_recorder_seeds();
        movie_seeds();
        script_seeds();
        code_index_seeds();
        program_load_seeds();
        forelap_program_seeds();
        forelap_car_tables_seeds();
        forelap_convert_seeds();
        forelap_step_seeds();
        game_font_seeds();
        menu_motion_seeds();
        stage_motion_seeds();
        spec_build_seeds();
        sim_convert_seeds();
        collide_step_seeds();
        sim_rules_seeds();
        sim_drivetrain_seeds();
        drive_tables_seeds();
        sim_motion_seeds();
        sim_body_seeds();
        sim_chassis_seeds();
        course_seeds();
        race_env_seeds();
        markers_seeds();
        race_shots_seeds();
        vxm1_seeds();
        menu_database_seeds();
        menu_records_seeds();
        menu_race_data_seeds();
        vxm1_model_seeds();
        engine_course_seeds();
        menu_page_drawer_seeds();
        flash_movie_seeds();
        discord_seeds();
        menu_fonts_seeds();
        sim_stock_seeds();
        ai_entrants_seeds();
        menu_car_sets_seeds();
        mdls_skin_seeds();
        movie_player_seeds();
        menu_boot_seeds();
        config_values_seeds();
        net_admission_seeds();
        race_playlists_seeds();
        sim_fittings_seeds();
        strobe_seeds();
        car_lamp_set_seeds();
        env0_seeds();
        flare_seeds();
        lamp_glows_seeds();
        car_figures_seeds();
        sim_force_step_seeds();
        showroom_seeds();
        car_visual_seeds();
        car_script_listing_seeds();
        race_hud_seeds();
        camera_seeds();
        sim_aids_seeds();
        gadgets_seeds();
        hud_tables_seeds();
        forelap_monitor_seeds();
        pad_frame_seeds();
        sim_steering_seeds();
        dive_tables_seeds();
        ai_field_seeds();
        ai_decide_seeds();
        pit_flow_seeds();
        bvex_skill_seeds();
        sim_feel_seeds();
        car_model_file_seeds();
        photo_jpeg_seeds();
        photo_location_seeds();
        driver_input_seeds();
        course_lines_seeds();
        car_model_seeds();
        menu_car_catalogue_seeds();
        race_start_data_seeds();
        race_event_rows_seeds();
        rail_line_seeds();
        race_driver_report_seeds();
        animated_models_seeds();
        course_reflection_seeds();
        pit_scene_seeds();
        license_scene_seeds();
        forelap_course_seeds();
        race_effects_seeds();
        forelap_decide_seeds();
        photo_film_seeds();
        best_lap_folder_seeds();
        card_image_seeds();
        psu_seeds();
        save_icon_seeds();
        save_coding_seeds();
        game_payload_seeds();
        gear_layout_seeds();
        cockpit_seeds();
        driver_step_seeds();
        driver_posture_seeds();
        driver_models_seeds();
        first_sound_track_seeds();
        net_datagram_seeds();
        lan_discovery_seeds();
        version_answer_seeds();
        card_text_seeds();
        race_replay_dump_seeds();
        loader_seeds();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
