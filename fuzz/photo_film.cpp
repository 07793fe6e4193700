// Saved films come from memory cards. The input is first read as a film: one that reads holds
// at most two frames, encodes to bytes that read back to the same encoding, and every car
// frame converts to a car state and its figure payloads to skeletons or nothing. Then the
// input, read as the fields below, builds a film that converts to a shot and an exposure size
// within bounds, or is refused with a reason; nothing crashes.
//
// Fields: u16 width, u16 height, u8 scale x, u8 scale y, u8 flags (bit 0 portrait), u8 frame
// count (mod 9), i32 filter, f32 saturation, exposure, white balance, 32 focus-block bytes,
// then 17 floats a frame camera; bytes past the end read as 0.

#include "game/race/photo/film_records.h"
#include "game/race/photo/film_shot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Cursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint32_t bytes(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++at) v |= static_cast<std::uint32_t>(at < size ? data[at] : 0) << (8 * i);
        return v;
    }
    float f32() {
        const std::uint32_t b = bytes(4);
        float f;
        std::memcpy(&f, &b, 4);
        return f;
    }
    torv::render::Vec3 vec() { return {f32(), f32(), f32()}; }
};

void check_decoded(std::span<const std::uint8_t> bytes) {
    using namespace kelv::photo;
    const auto film = film::Film::decode(bytes);
    if (!film) return;
    if (film->frames.empty() || film->frames.size() > film::kMaxFrames || film->cars.size() > 255) std::abort();
    const std::vector<std::uint8_t> once = film->encode();
    const auto again = film::Film::decode(once);
    if (!again || again->encode() != once) std::abort();
    const kelv::race::posture::Skeleton model;
    for (const film::Frame& frame : film->frames)
        for (const film::CarFrame& car : frame.cars) {
            const kelv::race::CarState state = film::state_of(car.params);
            for (const auto& payload : {car.driver, car.navigator}) {
                if (!payload) continue;
                const auto skeleton =
                    film::figure_of(*payload, state.position, state.side, state.up, state.forward, model);
                if (skeleton.has_value() != (payload->size() >= film::kFigureBytes && (*payload)[0] == 1))
                    std::abort();
            }
        }
    std::string why;
    if (!film_shot(*film, &why) && why.empty()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelv::photo;
    check_decoded({data, size});
    Cursor in{data, size};
    film::Film f;
    f.width = static_cast<std::uint16_t>(in.bytes(2));
    f.height = static_cast<std::uint16_t>(in.bytes(2));
    f.scale_x = static_cast<std::uint8_t>(in.bytes(1));
    f.scale_y = static_cast<std::uint8_t>(in.bytes(1));
    f.portrait = (in.bytes(1) & 1) != 0;
    const std::uint32_t frames = in.bytes(1) % 9;
    f.filter = static_cast<std::int32_t>(in.bytes(4));
    f.saturation = in.f32();
    f.exposure = in.f32();
    f.white_balance = in.f32();
    for (auto& b : f.focus_block) b = static_cast<std::uint8_t>(in.bytes(1));
    for (std::uint32_t i = 0; i < frames; ++i) {
        film::Camera c;
        c.position = in.vec();
        c.target = in.vec();
        c.up = in.vec();
        c.fov = in.f32();
        c.aspect = in.f32();
        c.focal_length = in.f32();
        c.focus_distance = in.f32();
        c.f_number = in.f32();
        c.shutter = in.f32();
        c.exposure = in.f32();
        c.white_balance = in.f32();
        f.frames.push_back({c});
    }

    std::string why;
    const auto shot = film_shot(f, &why);
    if (!shot) {
        if (why.empty()) std::abort();
        return 0;
    }
    if (shot->width < 1 || shot->height < 1 || shot->width > kMaxPictureSide || shot->height > kMaxPictureSide)
        std::abort();
    if (static_cast<long long>(shot->width) * shot->height !=
        static_cast<long long>(f.width) * f.scale_x * f.height * f.scale_y)
        std::abort();
    if (shot->start.has_value() != (frames > 1)) std::abort();
    const auto& s = shot->shot;
    if (s.aperture_index < 0 || s.aperture_index > 15 || s.shutter_index < 0 || s.shutter_index > 18 ||
        s.exposure_index < 0 || s.exposure_index > 20 || s.white_index < 0 || s.white_index > 10)
        std::abort();
    if (!(s.focus_distance >= 0.1f) && s.focus_distance == s.focus_distance) std::abort();
    if (shot->focus.has_value() != (film::focus_kind(f.focus_block) == film::kFocusKind)) std::abort();
    return 0;
}
