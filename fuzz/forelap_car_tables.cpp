// The Forelap car model's tables and conversion frame over fuzzed program bytes: the table
// areas of a located image take the input's bytes, then every reader runs, the race inputs
// and rules (with a fuzzed event), the Forelap core spec of a fuzzed Spec, the gear ratios at
// fuzzed and extreme top speeds, the conversion frame, the packing and the lookups.
//
// Input: byte 0 flags (bit 0 an event, bit 1 the wear rules, bit 2 bisecting lookups, bits
// 3..5 the label), byte 1 the body kind, bytes 2..5 a top speed, 128 event bytes, 1,536 Spec
// bytes, then the table areas' bytes in area order (missing bytes are 0).

#include "engine/base/log.h"
#include "game/program/program.h"
#include "game/sim/forelap/convert.h"
#include "game/sim/forelap/core_spec.h"
#include "game/sim/forelap/tables.h"
#include "tests/support/program_fixtures.h"

#include <climits>
#include <cstring>
#include <map>
#include <string>

namespace {

using namespace kelv::sim;
namespace fl = kelv::sim::forelap;
using fl::CoreSpec;
using fl::F;
using fl::Image;

constexpr std::pair<std::uint32_t, std::uint32_t> kAreas[] = {
    {0x503208, 288}, {0x503CB0, 8},  {0x503E18, 96},  {0x503F20, 8},    {0x503FA8, 696},
    {0x504294, 40},  {0x50430C, 28}, {0x504548, 312}, {0x504930, 1000}, {0x571C78, 44},
};
const char* const kLabels[] = {"sl500_02", "pod_tmv_01", "r35_gtr_tmv_01", "mtr_gmv_04",
                               "crossfire_04", "cien_dmv_02", "hsr2_concept_89", "plain_car"};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    torv::log_set_level(torv::LogLevel::Error);
    constexpr std::size_t kHead = 6 + 128 + Spec::kSize;
    if (size < kHead) return 0;
    const std::uint8_t flags = data[0], body_kind = data[1];
    std::int32_t top_speed;
    std::memcpy(&top_speed, data + 2, 4);
    std::array<std::uint8_t, 128> event{};
    std::memcpy(event.data(), data + 6, event.size());
    Spec spec;
    std::memcpy(spec.bytes.data(), data + 6 + 128, Spec::kSize);

    std::map<std::uint32_t, std::uint8_t> bytes;
    std::size_t at = kHead;
    for (const auto& [address, n] : kAreas)
        for (std::uint32_t k = 0; k < n; ++k, ++at) bytes[address + k] = at < size ? data[at] : 0;
    const Program program = kelv::test::forelap_program(bytes);

    const fl::Tables t = fl::tables(program);
    check(t.located == 1);
    for (int i = 0; i <= 8; ++i) (void)wheel_layout(t, static_cast<std::uint8_t>(i));
    check(fl::wheel_layout(t, 8) == rules::default_wheel_layout());
    (void)fl::aid_tables(program);
    (void)fl::step_tables(program);
    (void)fl::force_tables(program, t.controls);
    (void)fl::speed_tables(program, body_kind);
    (void)fl::slide_tables(program);
    torv::sim::exact::RaceInputs in{};
    fl::race_inputs(in, t);
    (void)fl::feel_tables(program, in.sound_scales.values);
    fl::race_rules(in, t, flags & 1 ? event.data() : nullptr, (flags & 2) != 0);
    check(in.wear.grip_a.bits == 0);

    CoreSpec core{};
    fl::core_spec(spec, kLabels[(flags >> 3) & 7], flags & 0x40 ? 2 : 0, t.convert, core);
    check(core[274] == 100 && core[275] == 50 && core[15] == 0 && core[16] == 2 && core[18] == 1);
    for (int speed : {top_speed, 0, -1, 150, INT_MIN, INT_MAX}) {
        std::array<std::int16_t, 8> ratios{};
        fl::gear_ratios(core, t.convert, speed, ratios.data());
    }

    const fl::ConvertIn cin{};
    const std::uint32_t base = top_speed < 0 ? 0xFFFFF000u : static_cast<std::uint32_t>(top_speed);
    Image image{};
    fl::convert(core, t.convert, cin, base, image);
    // Put fuzzed records in the image: the event bytes hold the counts and pointers.
    for (std::uint32_t r : {92u, 152u, 212u, 312u, 832u, 844u}) {
        std::memcpy(image.data() + r, event.data() + (r % 116), fl::kCurveRecordSize);
        std::memcpy(image.data() + 1000 + 4 * (r % 64), spec.bytes.data() + r, 64);
    }
    (void)fl::engine_image(image, base);
    const fl::Ctx ctx{&core, image, &t.convert, &cin, base};
    for (std::uint32_t r : {92u, 152u, 212u, 312u, 832u, 844u, 3800u})
        for (std::uint32_t k = 0; k < 4; ++k) {
            const F x{static_cast<std::uint32_t>(spec.bytes[r % 1500 + k]) * 0x01010101u};
            (void)fl::p_lookup(ctx, r, x, (flags & 4) != 0);
        }
    return 0;
}
