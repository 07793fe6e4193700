// Pad frames and the driver side's small readers over input of any content: a frame must
// write back the bytes it was read from (a difference aborts), mail posts, the steering
// percentage, the controller tables over program bytes of any content, pedal curves of any
// kind, percentage, coefficients and input, and the bisection lookup over tables of any
// count within their arrays (the sanitizers catch a read outside them). Input: a flags
// byte (bit 0: the full edition's tables; bit 1: write the mail), the control byte, the
// tables' kind byte, the program bytes 0x620250..0x62025F, 0x620730..0x6207A3 and
// 0x622080..0x6221DF, then records until the end: 32 frame bytes, 6 mailbox bytes, the
// curve's kind (u32), percent (i32), shift, offset, gain and x (u32 each), a lookup count
// byte, 40 xs, 40 ys and the x (u32 each).
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/lookup.h"
#include "fuzz/support/program_window.h"
#include "game/program/program.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/pedal_curve.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace kelv;
using torv::ee::F;

namespace {

constexpr std::pair<std::uint32_t, std::uint32_t> kAreas[] = {
    {0x620250, 0x620260}, {0x620730, 0x6207A4}, {0x622080, 0x6221E0}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::shared_ptr<torv::CoreImage>& image = fuzz::table_window_image();
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    auto word = [&] {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= std::uint32_t{next()} << (8 * k);
        return v;
    };
    const std::uint8_t flags = next();
    const auto control = static_cast<std::int8_t>(next());
    const std::uint8_t kind = next();
    for (const auto& [from, to] : kAreas)
        for (std::uint32_t a = from; a < to; ++a) image->memory[a - fuzz::kTableWindowLoad] = next();
    sim::Program program;
    program.image = image;
    program.base = fuzz::kTableWindowLoad;
    program.full_game = (flags & 1) != 0;
    const sim::rules::PadTables tables = sim::rules::pad_tables(program, kind);
    volatile std::uint32_t sink = tables.ramps[0].bits ^ tables.pace_bytes[4];

    auto car = std::make_unique<torv::sim::exact::Car>();
    sim::rules::WheelLayout layout;
    layout.bytes[1] = flags >> 2;
    do {
        std::array<std::uint8_t, 32> bytes{}, back{};
        for (auto& b : bytes) b = next();
        sim::rules::PadFrame frame = sim::rules::PadFrame::from_bytes(bytes.data());
        frame.to_bytes(back.data());
        if (bytes != back) std::abort();
        sim::rules::PadMail mail;
        std::uint8_t m[6];
        for (auto& b : m) b = next();
        std::memcpy(&mail, m, sizeof mail);
        sim::rules::post_mail(frame, mail, control, (flags & 2) != 0);
        sim::rules::pad_hud(*car, frame);

        const std::uint32_t curve_kind = word();
        const auto percent = static_cast<std::int32_t>(word());
        sim::rules::PedalCurve curve = sim::rules::pedal_curve_of(curve_kind, percent);
        const F shift{word()}, offset{word()}, gain{word()}, x{word()};
        F slope;
        sink = sink ^ sim::rules::pedal_curve(curve, x, &slope).bits ^ slope.bits;
        curve.shift = shift;
        curve.offset = offset;
        curve.gain = gain;
        sink = sink ^ sim::rules::pedal_curve(curve, x, &slope).bits ^ slope.bits;
        for (const auto& c : tables.pedal_curves) sink = sink ^ sim::rules::pedal_curve(c, x, nullptr).bits;
        sim::rules::brake_pedal(*car, layout, x);

        const std::uint8_t count_byte = next();
        const auto count = static_cast<std::int16_t>(count_byte % 41 - (count_byte >= 246 ? 50 : 0));
        std::array<F, 40> xs{}, ys{};
        for (F& v : xs) v = F{word()};
        for (F& v : ys) v = F{word()};
        const F probe{word()};
        sink = sink ^ torv::sim::exact::lookup_bisect(count, xs.data(), ys.data(), probe).bits;
    } while (at < size);
    (void)sink;
    return 0;
}
