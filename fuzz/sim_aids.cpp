// The driving-aid tables, the aid blocks of cars and computer drivers, and the aid pass over
// program tables, aid bytes, driver records and car records of any content (records arrive
// from replays, peers and mod cars): nothing may read or write outside a record, a layout or
// the tables (the sanitizers watch), and no division traps.
// Input: a flags byte (bit 0 the full edition, bits 1-2 the release), the program bytes from
// 0x6202A0 to 0x6224B0; eleven aid bytes; a computer driver's record (25 bytes); the car
// record; the race's aid limits; a switches byte (bit 0: driver aids follow, bits 1-2 how
// many steps); the driver aids.

#include "engine/base/log.h"
#include "engine/base/program_image.h"
#include "fuzz/support/program_window.h"
#include "fuzz/support/rules_input.h"
#include "game/sim/rules/aid_tables.h"
#include "game/sim/rules/aids.h"

#include <array>
#include <memory>

using namespace kelv;
namespace rules = kelv::sim::rules;

namespace {

constexpr std::uint32_t kLoad = 0x6202A0;
constexpr std::uint32_t kEnd = 0x6224B0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RulesInput in(data, size);
    const sim::Program program = in.program<kLoad, kEnd>();
    const rules::AidTables tables = rules::aid_tables(program);

    rules::AidBytes bytes;
    in.fill(bytes);
    std::array<std::uint8_t, rules::kDriverRecordBytes> driver_record{};
    in.fill(driver_record);
    const torv::sim::exact::Aids block = rules::aid_block(bytes);
    const torv::sim::exact::Aids from_record = rules::driver_block(driver_record);
    (void)rules::block_tcs_on(block);
    (void)rules::block_ascc_on(from_record, tables);

    auto record = std::make_unique<sim::Record>();
    in.record(*record);
    rules::AidRace race;
    in.fill(race);
    const std::uint8_t switches = in.byte();
    torv::sim::exact::Aids driver;
    in.fill(driver);
    const torv::sim::exact::Aids* given = (switches & 1) != 0 ? &driver : nullptr;

    auto& car = record->car;
    auto& extra = record->extra;
    const rules::WheelLayout layout = record->layout;
    const int steps = 1 + ((switches >> 1) & 3);
    for (int s = 0; s < steps; ++s)
        rules::aids(car, extra.aid, extra.tire, extra.drive, layout, tables, race, given);
    rules::tcs(car, extra.aid, extra.tire, extra.drive, layout, tables, block);
    rules::brakes(car, extra.aid, extra.tire, layout, tables, race, from_record, (switches & 8) != 0);
    std::uint32_t pace = 0;
    (void)rules::start_pace(car, race, pace);
    for (int w = 0; w < 6; ++w) (void)rules::tire_index(extra.tire, layout, w, static_cast<std::uint8_t>(switches + w));
    return 0;
}
