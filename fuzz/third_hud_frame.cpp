// The third game's race HUD over hostile tables and data: bytes 0-1 give the length of the HUD
// mode file and bytes 2-3 that of the detail file (both cut to what follows), which go through
// set_hud_tables; the rest fills a HudData field by field (floats as raw bits, so NaN and
// infinities arrive), and one frame of every mode, the split views, the logger and the pause
// strips are drawn on a 64 × 64 software target. The HUD has every font it asks for, the
// pictures it draws and a course map, all built once. Nothing may crash or hang.

#include "engine/base/volume.h"
#include "engine/race_hud/hud_tables.h"
#include "engine/third_game_menus/hud.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/bytes_reader.h"
#include "fuzz/support/software_canvas.h"
#include "tests/support/font_files.h"
#include "tests/support/imgs_builder.h"
#include "tests/support/vxcm_builder.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <span>

namespace {

// Turns one input into two table blobs and a HudData, then sends that data through the HUD's
// drawing calls. Everything is read strictly in sequence: the four-byte head, the two slices it
// sizes, the fields data_from takes through an Input cursor, and last the values the draw calls
// need. Fonts, pictures and map are built in memory by loaded_hud and kept in statics, while the
// tables are set and cleared around each run. The cursor gives zeros once the bytes run out, so
// short inputs still reach the draws. The read order is the input format: moving a read changes
// what saved inputs mean.
std::string str_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Fonts of 8 × 8 glyphs and 4 × 4 pictures of every name the HUD draws.
torv::race::Hud* loaded_hud(SDL_Renderer* renderer) {
    using namespace kelv::test;
    std::vector<Ft01Font> fonts;
    for (const char* n : {"sw_12", "sw_16", "sw_20", "speed", "meter", "gearr", "odo", "rank"}) {
        Ft01Font f;
        f.name = n;
        f.first = 0x20;
        f.last = 0x7F;
        f.cell_width = 20;
        f.line_height = 16;
        // One glyph for each code from first to last: 0x7F - 0x20 + 1 = 0x60. Widening the range
        // means growing this count with it.
        f.glyphs.assign(0x60, Ft01Glyph{0, 0, 8, 8, 8, 0, 0});
        f.texture = font_texture(4, 4, 1, [](int, std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
        fonts.push_back(f);
    }
    std::vector<ImgsEntry> entries;
    std::vector<std::vector<std::uint8_t>> sets;
    for (const char* n : {"rev_08", "revb_06", "speed_240km", "boost", "count1", "start", "finish", "ecar_dot",
                          "1pcar_dot", "mark_1st", "vx_logo_mini", "meter_mini", "steering", "brake_gage",
                          "accel_gage", "replay_sign_brake", "meter_sign_dualnote", "tire_gage"}) {
        // The index is taken before the push below, so it names the set about to be added;
        // swapping the two lines would point each entry one set too far.
        entries.push_back({n, static_cast<std::uint32_t>(sets.size())});
        // The top byte falls with x: 0x80FFFFFF at x = 0 and 0x70FFFFFF at x = 1, so the columns
        // of a picture differ.
        sets.push_back(outline_set(2, 2, [](std::uint32_t x, std::uint32_t) { return 0x80FFFFFFu - x * 0x10000000u; }));
    }
    // The volume is built over this reader and the file system over the volume, so all three are
    // static and declared in that order; statics are destroyed in reverse, which keeps each one
    // alive longer than what is built on it.
    static kelv::test::MemoryReader reader(
        kelv::fuzz::volume_part({{"font/system.fnt", str_of(ft01_file(fonts).bytes)},
                                 {"race/US/display.imgs", str_of(imgs_file(entries, sets))}}),
        "hud frame");
    static const torv::Volume volume(reader, 0, reader.size(), "hud");
    static const torv::Vfs vfs(&volume);
    static torv::race::Hud hud;
    // "US" has to match the folder in "race/US/display.imgs" above, or the pictures are not found.
    hud.load(vfs, renderer, "US", nullptr);
    VxcmSection map;
    map.rotation = 30;
    map.set = outline_set(3, 3, [](std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
    hud.set_course_map(renderer, vxcm_section(map), nullptr);
    // Points at a function static, so the caller must not delete it.
    return &hud;
}

// Cursor over the bytes left after the tables. Each read moves `at` on, so the order of calls
// decides which field gets which byte.
struct Input {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
    std::int32_t i32() {
        std::uint32_t v = 0;
        // Little-endian, lowest byte first: 01 02 00 00 gives 0x0201 = 513. If the input ends
        // inside the number, the remaining high bytes are 0.
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{u8()} << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    float f32() {
        const std::uint32_t v = static_cast<std::uint32_t>(i32());
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
    // Takes four bytes, not eight: the float is widened, so NaN and infinities still arrive but
    // finite values stay within float's range.
    double f64() { return f32(); }
    // The length byte counts in steps of eight, so 3 asks for 24 characters and 255 for 2040.
    std::string text() {
        const std::size_t n = std::min<std::size_t>(u8() * 8u, bytes.size() - std::min(at, bytes.size()));
        std::string s(reinterpret_cast<const char*>(bytes.data()) + std::min(at, bytes.size()), n);
        at += n;
        return s;
    }
};

torv::race::HudData data_from(Input& in) {
    torv::race::HudData d;
    d.show = in.u8();
    d.racing = in.u8() & 1;
    d.speed = in.f32();
    d.rpm = in.f32();
    d.rev_limit = in.f32();
    d.redline = in.f32();
    d.top_speed = in.f32();
    d.mph = in.u8() & 1;
    d.has_boost = in.u8() & 1;
    d.boost = in.f32();
    d.gear = in.i32();
    d.transmission_flag = in.u8();
    d.twin_dials = in.u8() & 1;
    d.throttle = in.f32();
    d.brake = in.f32();
    d.steering = in.f32();
    d.lap = in.i32();
    d.lap_time = in.f64();
    d.last_lap = in.f64();
    d.best_lap = in.f64();
    d.total_time = in.f64();
    // The count byte is read once, in the loop's initialiser, and gives 0 to 11 laps: 25 % 12 = 1.
    // The two list settings after it are raw integers, free to disagree with the number of laps
    // stored.
    for (int n = in.u8() % 12; n > 0; --n) d.lap_times.push_back(in.f64());
    d.laps_listed = in.i32();
    d.lap_list_lines = in.i32();
    d.record_time = in.f64();
    d.record_mark = in.u8() % 3;
    d.hide_lap_line = in.u8() % 3;
    d.wrong_way = in.u8() & 1;
    d.message = in.text();
    d.message_alert = in.u8();
    d.total_laps = in.i32();
    d.position = in.i32();
    d.cars = in.i32();
    d.countdown = in.f64();
    d.info_text = in.text();
    // Braced lists evaluate their elements left to right, so the first float read is the first
    // member. Ordinary call arguments would not promise that order.
    d.player_pos = {in.f32(), in.f32()};
    for (int n = in.u8() % 8; n > 0; --n) d.opponents.push_back({in.f32(), in.f32()});
    d.two_player = in.u8() & 1;
    d.finish_time = in.f64();
    d.winner = in.i32();
    d.safe_rect = {in.f32(), in.f32(), in.f32(), in.f32()};
    for (int n = in.u8() % 33; n > 0; --n) d.obstacles.push_back({in.f32(), in.f32(), in.f32(), in.f32()});
    d.best_times = {in.f64(), in.f64(), in.f64()};
    d.best_speed = in.f32();
    d.tyre_gauge = in.u8() & 1;
    for (auto& level : d.tyre_levels) level = in.i32();
    d.lock_4_3 = in.u8() & 1;
    d.auto_drive = in.u8() & 1;
    d.odometer = in.f64();
    d.trip = in.f64();
    d.lamp1_state = in.u8() % 3;
    d.lamp2_state = in.u8() % 3;
    d.lamp3_on = in.u8() & 1;
    d.lamp4_on = in.u8() & 1;
    d.gear_lit = in.u8() & 1;
    d.suggested_gear = in.i32();
    d.suggest_blink = in.u8() & 1;
    d.title = in.text();
    d.title_alpha = in.f32();
    for (int n = in.u8() % 4; n > 0; --n) {
        torv::race::HudEventLine line;
        line.text = in.text();
        line.large = in.u8() & 1;
        line.r = in.u8();
        line.dx = in.f32();
        line.dy = in.f32();
        d.events.push_back(line);
    }
    d.event_icon = in.u8();
    d.icon_offset = {in.f32(), in.f32()};
    d.throttle_ref = in.f32();
    d.brake_ref = in.f32();
    d.capacity_shown = in.u8() & 1;
    d.capacity_level = in.f32();
    d.capacity_active = in.u8() & 1;
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torv::race;
    if (size < 4) return 0;
    std::span<const std::uint8_t> rest(data + 4, size - 4);
    // The stated length is cut to what is left: with 100 bytes after the head and a stated 272 (10
    // 01), the modes take all 100 and both the details and the fields get nothing.
    const std::size_t modes_size = std::min<std::size_t>(static_cast<std::size_t>(data[0] | data[1] << 8), rest.size());
    const auto modes = rest.first(modes_size);
    rest = rest.subspan(modes_size);
    const std::size_t details_size = std::min<std::size_t>(static_cast<std::size_t>(data[2] | data[3] << 8), rest.size());
    const auto details = rest.first(details_size);
    rest = rest.subspan(details_size);
    set_hud_tables(modes, details);

    // Static because the loaded HUD is kept between runs and was built with this renderer, which
    // therefore has to stay the same one.
    static kelv::fuzz::SoftwareCanvas target(64, 64);
    SDL_Renderer* renderer = target.renderer;
    if (!renderer) std::abort();
    static Hud* loaded = loaded_hud(renderer);
    Input in{rest};
    HudData d = data_from(in);
    // The loaded HUD, or one without fonts and pictures, as the input's first byte says.
    Hud bare;
    // The deciding byte is the next one after everything data_from consumed: odd picks the loaded
    // HUD, while even, or the 0 of an exhausted input, picks the bare one.
    Hud& hud = in.u8() & 1 ? *loaded : bare;
    hud.set_screen({0, 0, 64, 64});
    // Values 0 to 16 give 17 frames from the same data; only the mode changes between them.
    for (int m = 0; m <= 16; ++m) {
        d.mode = static_cast<HudMode>(m);
        hud.draw(renderer, d, nullptr);
    }
    const SDL_FRect small{0, 0, 64, 32};
    hud.draw_split(renderer, d, small, true);
    hud.draw_split(renderer, d, small, false);
    hud.draw_logger(renderer, d, in.f32(), nullptr);
    hud.draw_pause(renderer, in.i32(), &small, false);
    hud.draw_replay_pause(renderer, in.i32(), nullptr, true);
    hud.draw_replay_mark(renderer, in.f32(), nullptr, false);
    // SDL queues draw commands, so the flush makes the software renderer carry them out within
    // this run.
    SDL_FlushRenderer(renderer);
    clear_hud_tables();
    return 0;
}
