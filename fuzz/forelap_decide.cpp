// The Forelap drivers' decisions: a car record image, a wheel layout, zones, the step's
// settings and a small course from the input, then 60 per-car steps. The segment index stays
// within its line and the recovery state within its three values.
// Input: the car image (5,852 bytes, zero-filled when short), 67 layout bytes, 8 zone bytes,
// u32 clock, 6 bytes (blocked front, blocked rear, course kind 2, start window, driver kind,
// control), u32 lap length bits, then 32-byte points (line, mode, brake percent, speed
// offset, surface, 3 spare, x, z, distance, radius, pitch, bank bits), at most 64.

#include "engine/sim/exact/car.h"
#include "fuzz/support/fuzz_input.h"
#include "game/sim/ai/forelap_laws.h"
#include "game/sim/ai/forelap_step.h"
#include "game/sim/forelap/forelap.h"

#include <cstdlib>
#include <vector>

namespace {

std::uint32_t word(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v |= std::uint32_t{at + k < b.size() ? b[at + k] : std::uint8_t{0}} << (8 * k);
    return v;
}

std::uint8_t byte(std::span<const std::uint8_t> b, std::size_t at) { return at < b.size() ? b[at] : 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        namespace fl = kelv::sim::ai::forelap;
        using torv::sim::exact::kImageSize;
        std::vector<std::uint8_t> image(kImageSize, 0);
        for (std::size_t k = 0; k < kImageSize && k < bytes.size(); ++k) image[k] = bytes[k];
        torv::sim::exact::Car car{};
        torv::sim::exact::load_image(car, image);
        std::size_t at = kImageSize;
        kelv::sim::forelap::CarPart part;
        for (std::size_t k = 0; k < part.layout.bytes.size(); ++k) part.layout.bytes[k] = byte(bytes, at + k);
        at += part.layout.bytes.size();
        for (std::size_t k = 0; k < 8; ++k) car.ai.zone[k] = byte(bytes, at + k);
        at += 8;
        fl::Step s;
        s.clock = word(bytes, at) % 200000;
        at += 4;
        s.front_blocked = byte(bytes, at) & 1;
        s.rear_blocked = byte(bytes, at + 1) & 1;
        s.kind2_course = (byte(bytes, at + 2) & 1) != 0;
        s.start_window = byte(bytes, at + 3);
        car.driver_kind = byte(bytes, at + 4) % 10;
        car.control = static_cast<std::int8_t>(byte(bytes, at + 5) % 3);
        at += 6;
        torv::sim::exact::AiCourse course;
        course.course_length = word(bytes, at);
        at += 4;
        for (auto& row : course.fallback) row.fill(255);
        for (std::size_t k = 0; k < 8; ++k) {
            course.fallback[k][0] = static_cast<std::uint8_t>(k);
            course.fallback[k][1] = 6;
        }
        for (int n = 0; n < 64 && at + 32 <= bytes.size(); ++n, at += 32) {
            torv::sim::exact::AiPoint p;
            const std::size_t line = bytes[at] & 7;
            p.flags = {bytes[at + 1], bytes[at + 2], bytes[at + 3], 0};
            p.surface = bytes[at + 4];
            p.x = word(bytes, at + 8);
            p.z = word(bytes, at + 12);
            p.distance = word(bytes, at + 16);
            p.radius = word(bytes, at + 20);
            p.slope_a = word(bytes, at + 24);
            p.slope_b = word(bytes, at + 28);
            course.lines[line].push_back(p);
        }
        fl::DriverTables tables;
        tables.slip_gain_on = byte(bytes, kImageSize) & 1;
        tables.bonus_angle = byte(bytes, kImageSize + 1);
        tables.bonus_speed = byte(bytes, kImageSize + 2);
        s.course = &course;
        s.tables = &tables;
        s.part = &part;
        s.settings[6] = (byte(bytes, kImageSize + 3) & 1) != 0 ? 0x3F800000u : 0u;
        const bool states = car.ai.state <= 2;
        for (int k = 0; k < 60; ++k) {
            const auto& pts = course.lines[car.ai.line & 7];
            const bool within = !pts.empty() && car.ai.next <= pts.size();
            fl::step(car, s);
            const auto& now = course.lines[car.ai.line & 7];
            if (within && !now.empty() && car.ai.next > now.size()) std::abort();
            if (states && car.ai.state > 2) std::abort();
            s.clock += 50;
        }
    });
}
