// The gadget readers and bodies over the input: a 4-byte head (u16 length of the GDGT block,
// i16 layout number), the GDGT block, then the road section. The parse either throws a format
// error or returns lists no longer than the bytes can hold; the road's lists and sections
// stay within their caps; then the bodies are reset and stepped 120 times against two car
// boxes without a runway, and no body that takes part may leave the finite numbers.
#include "engine/base/error.h"
#include "game/race/scenery/gadget_bodies.h"
#include "game/race/scenery/gadgets.h"
#include "game/race/scenery/road_lists.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

bool finite(const std::array<float, 3>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

kelv::race::GadgetBodies::Car car_near(const kelv::race::Gadgets& g, std::size_t i, float speed, float yaw_rate) {
    kelv::race::GadgetBodies::Car c;
    if (i < g.placements.size()) c.position = g.placements[i].position;
    c.position[2] -= 1.8f;
    c.velocity = {0, 0, speed};
    c.yaw_rate = yaw_rate;
    c.front = 2;
    c.rear = 2;
    c.half_width = 1;
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    std::uint16_t gdgt_size;
    std::int16_t layout;
    std::memcpy(&gdgt_size, data, 2);
    std::memcpy(&layout, data + 2, 2);
    const std::span<const std::uint8_t> rest(data + 4, size - 4);
    const std::span<const std::uint8_t> gdgt = rest.first(std::min<std::size_t>(gdgt_size, rest.size()));
    const std::span<const std::uint8_t> road = rest.subspan(gdgt.size());

    const auto lists = kelv::race::road_list(road, 0);
    const bool rnw4 = road.size() >= 4 && std::memcmp(road.data(), "RNW4", 4) == 0;
    if (lists.size() > road.size() / 4 || (rnw4 && lists.size() > 256)) __builtin_trap();
    const auto sections = kelv::race::road_sections(road);
    if (sections.size() > 64) __builtin_trap();
    for (const auto& s : sections)
        if (s.first_places.size() > 16 || s.second_places.size() > 16) __builtin_trap();

    kelv::race::Gadgets g;
    try {
        g = kelv::race::Gadgets::parse(gdgt, road, layout);
    } catch (const torv::FormatError&) {
        return 0;
    }
    if (g.kinds.size() > 64 || g.road_placement_count > g.placements.size() ||
        g.placements.size() > 2 * (road.size() / 32))
        __builtin_trap();
    for (const auto& k : g.kinds)
        if (k.parts.size() > 8 || static_cast<std::size_t>(k.part_count) != k.parts.size()) __builtin_trap();
    if (!g.models.empty() && (g.models.data() < gdgt.data() || g.models.data() + g.models.size() != gdgt.data() + gdgt.size()))
        __builtin_trap();

    kelv::race::GadgetBodies bodies;
    bodies.reset(g);
    const std::vector<kelv::race::GadgetBodies::Car> cars{car_near(g, 0, 20, 0), car_near(g, 1, -5, 3)};
    for (int i = 0; i < 120; ++i) {
        const std::uint32_t mask = bodies.step(g, nullptr, cars, 1.0f / 60);
        if (mask > 3 || bodies.contacts.size() != 2) __builtin_trap();
    }
    for (const auto& b : bodies.bodies)
        if (!b.retired && (!finite(b.position) || !finite(b.velocity) || !finite(b.spin))) __builtin_trap();
    return 0;
}
