// A program image from the input through every HUD layout and dial face reader and the
// button colour search, then the placement over every place read. Byte 0: bit 0 names the
// image the JP release (a record over its first 16 bytes); bytes 1-4: the image's base; the
// rest: the image. None of these readers throws: any exception is a finding.

#include "game/formats/menu_text.h"
#include "game/program/program_tables.h"
#include "game/race/hud/dial_faces.h"
#include "game/race/hud/display_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelv::race;
    if (size < 5) return 0;
    std::uint32_t base = 0;
    std::memcpy(&base, data + 1, 4);
    const std::span<const std::uint8_t> image(data + 5, size - 5);
    std::vector<kelv::sim::ReleaseCode> records;
    if ((data[0] & 1) && image.size() >= 16) {
        kelv::sim::ReleaseCode record{kelv::sim::Release::japan, {}};
        for (auto& range : record.ranges) range = {base, base + 16, kelv::sim::fnv1a64(image.first(16))};
        records.push_back(record);
    }
    const ProgramView view(image, base, std::span<const kelv::sim::ReleaseCode>(records));
    const DisplayLayout layouts[] = {read_single_race_layout(view), read_total_race_layout(view), read_mode1_layout(view),
                                     read_split_layout(view, false), read_split_layout(view, true)};
    const std::vector<DialFace> faces[] = {read_rev_faces(view), read_speed_faces(view, false),
                                           read_speed_faces(view, true)};
    (void)kelv::menu::find_button_colors(image);
    (void)read_single_race_layout(image, base);
    for (const auto& list : faces) {
        const DialFace* face = pick_face(list, 7000);
        if (face) (void)needle_angle(3000, face->scale_min, face->scale_max, -120, 120);
    }
    const DisplayFrame frames[] = {single_frame(0), single_frame(106.67f), stacked_frame(0, 50), side_by_side_frame(0)};
    reset_display_adjustments();
    set_half_extra(image.size() > 0 ? image[0] : 0);
    set_touch_shift(3, -4);
    for (const DisplayLayout& layout : layouts)
        for (const DisplayPlace& place : layout.places) {
            const DisplayRect r = place_rect(place, 32, 16, place.id & 1);
            for (const DisplayFrame& f : frames) {
                (void)frame_place(f, r.x, r.y);
                (void)text_start(f, r.x, r.y, place.flags | place.v_align << 2, r.w, place.width & 0xFF,
                                 static_cast<int>(place.height) - 1000, 1.5f);
            }
        }
    (void)take_lower_box(false);
    (void)take_lower_box(true);
    reset_display_adjustments();
    return 0;
}
