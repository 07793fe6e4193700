// Racing lines from any drivers' file, measured over a fixed synthetic road (or, as Forelap
// courses are, taken from the drivers' course on a VXRW strip road), then queried
// with line numbers, hints and distances from the input: no fault, no endless loop, no
// undefined conversion (the sanitizers watch).
// Input: a 16-bit length and that many bytes of drivers' file; a byte of tables (bit 0 the
// Japanese release, bits 1-3 a lap choice, bit 4 the VXRW road); then queries of 11 bytes each: operation, line,
// a 32-bit hint, a 32-bit distance (console float bits), a clamp byte.

#include "engine/base/ee_float.h"
#include "fuzz/support/fuzz_input.h"
#include "game/course/ai_data.h"
#include "game/course/runway.h"
#include "game/course/runway_vxrw.h"
#include "game/sim/ai/course_lines.h"
#include "game/sim/ai/tables.h"
#include "game/sim/ground/road_ground.h"
#include "tests/support/course_files.h"
#include "tests/support/engine_course_files.h"

#include <memory>

namespace {

const kelv::sim::RoadGround& road() {
    static const kelv::sim::RoadGround ground(
        std::make_shared<const kelv::course::Runway>(kelv::course::Runway::parse(kelv::test::line_road().bytes())));
    return ground;
}

const kelv::sim::RoadGround& vxrw_road() {
    static const kelv::sim::RoadGround ground(
        std::make_shared<const kelv::course::Runway>(kelv::course::runway_from_vxrw(kelv::test::strip_vxrw(6).bytes())));
    return ground;
}

struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool more(std::size_t n) const { return at + n <= bytes.size(); }
    std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
    std::uint32_t u32() { return u8() | u8() << 8 | u8() << 16 | static_cast<std::uint32_t>(u8()) << 24; }
};

constexpr float kLaps[8] = {320.0f, 0.0f, -5.0f, 1.0e-30f, 3.0e38f, 0.5f, 1000.0f, 320.0f};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Cursor in{kelv::fuzz::bytes(data, size)};
    const std::size_t length = in.u8() | static_cast<std::size_t>(in.u8()) << 8;
    const std::size_t file_end = std::min(size, in.at + length);
    const auto file = in.bytes.subspan(in.at, file_end - in.at);
    in.at = file_end;
    std::optional<kelv::course::AiData> ai;
    kelv::fuzz::guarded([&] { ai = kelv::course::AiData::parse(file); });
    if (!ai) return 0;
    const std::uint8_t choice = in.u8();
    kelv::sim::ai::Tables tables;
    tables.japan = (choice & 1) != 0;
    const kelv::sim::RoadGround& ground = (choice & 0x10) != 0 ? vxrw_road() : road();
    const kelv::sim::ai::CourseLines lines(*ai, &ground, kLaps[(choice >> 1) & 7], tables);
    while (in.more(11)) {
        const std::uint8_t op = in.u8();
        const int line = static_cast<std::int8_t>(in.u8());
        const auto hint = static_cast<std::int32_t>(in.u32());
        const torv::ee::F s{in.u32()};
        const bool clamp = (in.u8() & 1) != 0;
        torv::ee::F x, z, y;
        float hx = 0, hz = 0, hy = 0;
        kelv::sim::ai::CourseLines::StartPlace place;
        switch (op & 3) {
        case 0: lines.place(line, hint, s, x, z, y); break;
        case 1: lines.evaluate(line, hint, torv::ee::to_host(s), hx, hz, hy); break;
        case 2: lines.start_place(line, s, clamp, place); break;
        default: lines.mode_at(line, s); break;
        }
        kelv::sim::ai::angle_in_turn(s);
    }
    return 0;
}
