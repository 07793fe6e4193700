/*
 * Moves car state between the structured Car and its flat byte image, and compares or copies cars
 * member by member. The header's fields visitor is run once over a constant car to build the slot
 * table, which pairs each image offset with a byte offset inside Car. The image copies use a
 * second table derived from it and grouped by width, while comparison, selective copying and the
 * coverage map walk the slots in visit order. save_previous stands apart and works on the named
 * members directly.
 */
#include "engine/sim/exact/car_slots.h"

#include "engine/base/ee_float.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace torv::sim::exact {

namespace detail {

// The sum is formed in 64 bits so that a large offset cannot wrap round and pass. A four-byte
// member at 5848 ends at 5852 and is accepted; one at 5849 throws while the table is being built.
void check_slot_range(const char* name, std::uint32_t image_offset, std::uint32_t width) {
    if (std::uint64_t{image_offset} + width <= kImageSize) return;
    char text[160];
    std::snprintf(text, sizeof text, "car_fields: %s at +0x%X is outside the record", name, image_offset);
    throw std::logic_error(text);
}

namespace {

// Serves only as a base for addresses: a member's address minus the address of probe is its offset
// in any Car. Its values are not read.
const Car probe{};

// Out of line, so that the 1,519 visits stay small calls.
[[gnu::noinline]] void add_slot(std::vector<Slot>& out, const char* name, int index, std::uint32_t image_offset,
                                std::uint32_t width, const void* member, bool is_signed) {
    check_slot_range(name, image_offset, width);
    const auto car_offset = static_cast<const unsigned char*>(member) - reinterpret_cast<const unsigned char*>(&probe);
    out.push_back({name, index, image_offset, width, car_offset, is_signed});
}

std::vector<Slot> build_slots() {
    std::vector<Slot> out;
    out.reserve(kSlotCount);
    fields(probe, [&out](const char* name, int index, std::uint32_t image_offset, const auto& member) {
        using T = std::remove_cvref_t<decltype(member)>;
        add_slot(out, name, index, image_offset, sizeof(T), &member, std::is_signed_v<T>);
    });
    return out;
}

} // namespace

const std::vector<Slot>& slots() {
    static const std::vector<Slot> table = build_slots();
    return table;
}

} // namespace detail

namespace {

using detail::Slot;

void require_image(std::size_t size) {
    if (size < kImageSize)
        throw std::length_error("car image of " + std::to_string(size) + " bytes, shorter than " +
                                std::to_string(kImageSize));
}

// The slots' places grouped by width for the image copies: no two members overlap, so the
// order of the copies does not matter, and each group copies without a branch on the width.
struct Place {
    std::uint16_t image;
    std::uint16_t car;
};
// Place narrows both offsets to 16 bits, so a larger Car or image must stop the build here rather
// than have its offsets cut short.
static_assert(sizeof(Car) <= 0xFFFF && kImageSize <= 0xFFFF);

struct CopyPlan {
    std::vector<Place> w4, w2, w1;
};

const CopyPlan& copy_plan() {
    static const CopyPlan plan = [] {
        CopyPlan out;
        for (const Slot& s : detail::slots()) {
            const Place p{static_cast<std::uint16_t>(s.image_offset), static_cast<std::uint16_t>(s.car_offset)};
            (s.width == 4 ? out.w4 : s.width == 2 ? out.w2 : out.w1).push_back(p);
        }
        return out;
    }();
    return plan;
}

void copy_member(unsigned char* to, const unsigned char* from, std::uint32_t width) {
    switch (width) {
    case 4: std::memcpy(to, from, 4); break;
    case 2: std::memcpy(to, from, 2); break;
    default: *to = *from; break;
    }
}

// The member's bits, zero-extended.
std::uint32_t bits_of(const Car& car, const Slot& s) {
    const auto* at = reinterpret_cast<const unsigned char*>(&car) + s.car_offset;
    switch (s.width) {
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        return v;
    }
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    default: return *at;
    }
}

// Narrow signed values are widened with their sign, for printing only. The byte 0xFE becomes
// 0xFFFFFFFE when the slot is signed and stays 0xFE (254) when it is not.
std::uint32_t extended(std::uint32_t bits, const Slot& s) {
    if (!s.is_signed) return bits;
    if (s.width == 1) return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(bits)));
    if (s.width == 2) return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(bits)));
    return bits;
}

// "w.ground" with index 2 reads "w[2].ground"; a name without a dot takes the index at its end.
void slot_text(const Slot& s, char* text, std::size_t size) {
    // The first dot decides, so the index follows the leading part of a longer name: "g.normal.y"
    // with index 1 reads "g[1].normal.y".
    const char* dot = std::strchr(s.name, '.');
    if (s.index < 0)
        std::snprintf(text, size, "%s", s.name);
    else if (!dot)
        std::snprintf(text, size, "%s[%d]", s.name, s.index);
    else
        std::snprintf(text, size, "%.*s[%d]%s", static_cast<int>(dot - s.name), s.name, s.index, dot);
}

} // namespace

void load_image(Car& car, std::span<const std::uint8_t> image) {
    // The size is checked before the first write, so a throw leaves the car as it was. A longer
    // image is accepted and its tail ignored.
    require_image(image.size());
    const CopyPlan& plan = copy_plan();
    auto* to = reinterpret_cast<unsigned char*>(&car);
    const std::uint8_t* from = image.data();
    for (const Place& p : plan.w4) std::memcpy(to + p.car, from + p.image, 4);
    for (const Place& p : plan.w2) std::memcpy(to + p.car, from + p.image, 2);
    for (const Place& p : plan.w1) to[p.car] = from[p.image];
}

void store_image(const Car& car, std::span<std::uint8_t> image) {
    require_image(image.size());
    const CopyPlan& plan = copy_plan();
    const auto* from = reinterpret_cast<const unsigned char*>(&car);
    std::uint8_t* to = image.data();
    // Bytes outside the slots are not touched, so storing into the image that was loaded keeps its
    // unmirrored content.
    for (const Place& p : plan.w4) std::memcpy(to + p.image, from + p.car, 4);
    for (const Place& p : plan.w2) std::memcpy(to + p.image, from + p.car, 2);
    for (const Place& p : plan.w1) to[p.image] = from[p.car];
}

std::string first_difference(const Car& a, const Car& b) {
    for (const Slot& s : detail::slots()) {
        // Patterns are compared, not numbers: +0 and −0 count as different, and two equal NaN
        // patterns as the same.
        const std::uint32_t va = bits_of(a, s), vb = bits_of(b, s);
        if (va == vb) continue;
        char value[96];
        // Four-byte integers such as road_seg take this form too, so the pair in brackets is their
        // bits read as a float.
        if (s.width == 4)
            std::snprintf(value, sizeof value, " 0x%08X vs 0x%08X (%.9g vs %.9g)", va, vb,
                          static_cast<double>(torv::ee::to_host(va)), static_cast<double>(torv::ee::to_host(vb)));
        else
            std::snprintf(value, sizeof value, " %u vs %u", extended(va, s), extended(vb, s));
        char name[64];
        slot_text(s, name, sizeof name);
        std::string text = name;
        text += value;
        return text;
    }
    char text[96];
    if (a.later.ratio.bits != b.later.ratio.bits) {
        std::snprintf(text, sizeof text, "later.ratio 0x%08X vs 0x%08X", a.later.ratio.bits, b.later.ratio.bits);
        return text;
    }
    for (std::size_t k = 0; k < a.later.special.size(); ++k) {
        if (a.later.special[k] == b.later.special[k]) continue;
        std::snprintf(text, sizeof text, "later.special[%zu] %u vs %u", k, unsigned{a.later.special[k]},
                      unsigned{b.later.special[k]});
        return text;
    }
    return {};
}

void copy_changed(Car& target, const Car& before, const Car& after, std::uint32_t from, std::uint32_t to) {
    if (from >= to) return;
    auto* out = reinterpret_cast<unsigned char*>(&target);
    const auto* in = reinterpret_cast<const unsigned char*>(&after);
    for (const Slot& s : detail::slots()) {
        // Only the first byte is tested and members are copied whole. With the range [5138, 5141),
        // lat_speed at 5136 is skipped although it reaches into the range, while rpm at 5140 is
        // copied with both its bytes.
        if (s.image_offset < from || s.image_offset >= to) continue;
        if (bits_of(before, s) != bits_of(after, s)) copy_member(out + s.car_offset, in + s.car_offset, s.width);
    }
}

const std::vector<std::uint8_t>& covered_bytes() {
    static const std::vector<std::uint8_t> covered = [] {
        std::vector<std::uint8_t> bytes(kImageSize, 0);
        for (const Slot& s : detail::slots())
            for (std::uint32_t k = 0; k < s.width; ++k) bytes[s.image_offset + k] = 1;
        return bytes;
    }();
    return covered;
}

void save_previous(Car& car, int wheels) {
    Previous& p = car.prev;
    p.pitch = car.pitch;
    p.roll = car.roll;
    p.heading = car.heading;
    p.ground_pitch = car.ground_pitch;
    p.ground_roll = car.ground_roll;
    // Counts outside the array are brought to its ends: −1 saves no wheel and 7 saves four.
    const std::size_t n = static_cast<std::size_t>(std::clamp(wheels, 0, 4));
    for (std::size_t k = 0; k < n; ++k) {
        const Wheel& w = car.w[k];
        const Ground& g = car.g[k];
        p.susp[k] = w.susp;
        p.steer[k] = w.steer;
        p.camber[k] = w.camber;
        p.half_track[k] = w.half_track;
        p.spin[k] = w.spin;
        p.brake_heat[k] = w.brake_heat;
        p.attr_a[k] = g.attr_a;
        p.attr_b[k] = g.attr_b;
        // A saved hub mixes two sources: x and z come from the ground contact, the height from the
        // wheel.
        p.hub[k].x = g.x;
        p.hub[k].ground = w.ground;
        p.hub[k].z = g.z;
        p.flap[k] = w.flap;
    }
    p.lag_heading_diff = car.lag_heading_diff;
    p.lag_pitch_diff = car.lag_pitch_diff;
    p.f3e4 = car.f3e4;
}

} // namespace torv::sim::exact
