// Garage car records from saves and engine blocks from mod cars: a car record (any selector,
// condition floats, owned bits and sheets), an engine and a driveline copy, a distance, a paint
// and a flags byte from the input, over the spec fixtures' full car database, through the
// stock record, the used condition, the shown figures, the entry summary, the engine figures
// and the gear chart. Sweeps must stay bounded and the outputs inside their ranges.
// Input: flags (bit 0 the Japanese release, bit 1 the Forelap edition), the paint (4 bytes),
// the distance (4 bytes), the 1,208 record bytes, then the engine and driveline copy bytes.

#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/session/game_state.h"
#include "game/sim/engine_figures.h"
#include "game/sim/record/extra.h"
#include "tests/support/spec_fixtures.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

struct World {
    kelv::test::PartDb parts;
    kelv::menu::Database database;
    explicit World(const kelv::test::ProgramFlags& flags) {
        (void)kelv::test::full_stock_car(parts, "full");
        parts.db();
        database.db = std::make_unique<kelv::db::SpecDb>(parts.tree().reader(), parts.tree().lister(), "american",
                                                         kelv::db::ModBuilders{});
        auto bytes = kelv::test::full_car_program_bytes();
        const std::uint8_t c[9] = {5, 20, 10, 20, 50, 4, 30, 20, 60};
        for (std::uint32_t i = 0; i < 9; ++i) bytes[0x620DA8 + i] = c[i];
        database.program = kelv::test::spec_program(bytes, flags);
    }
};

World& world(int kind) {
    static World us(kelv::test::ProgramFlags{});
    static World japan(kelv::test::ProgramFlags{true, false, kelv::sim::Release::japan});
    static World forelap(kelv::test::ProgramFlags{false, true, kelv::sim::Release::us});
    return kind == 2 ? forelap : kind == 1 ? japan : us;
}

template <typename T>
void fill(T& value, const std::uint8_t*& data, std::size_t& size) {
    static_assert(std::is_trivially_copyable_v<T>);
    const std::size_t n = std::min(size, sizeof(T));
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::uint8_t flags = 0;
    std::int32_t paint = 0;
    std::uint32_t distance = 0;
    fill(flags, data, size);
    fill(paint, data, size);
    fill(distance, data, size);
    World& w = world(flags & 2 ? 2 : flags & 1 ? 1 : 0);
    kelv::menu::Database& database = w.database;

    kelv::menu::GarageEntry entry;
    entry.used = 1;
    entry.label = "full";
    entry.has_record = 1;
    fill(entry.record, data, size);
    kelv::sim::rules::EngineCopy engine{};
    kelv::sim::rules::DriveCopy drive{};
    fill(engine, data, size);
    fill(drive, data, size);

    std::int32_t power = 0, torque = 0, weight = 0;
    kelv::menu::car_figures(database, entry.record, power, torque, weight);
    if (weight < -32768 || weight > 32767 + 255) std::abort();
    kelv::menu::entry_from_record(database, entry);
    if (entry.shown_power > 0x3FFFF || entry.shown_weight < 0 || entry.shown_weight > 0x1FFF) std::abort();
    kelv::menu::make_used_condition(database, entry.record, distance);
    std::uint32_t odometer;
    std::memcpy(&odometer, entry.record.condition_block.data(), 4);
    if (odometer > kelv::menu::kMaxOdometer || entry.record.condition(3) != 0.0f) std::abort();

    kelv::menu::CarRecord stock;
    const std::int32_t made = kelv::menu::set_car(database, stock, "full", paint);
    if (made != 1 || stock.sheets[0][kelv::sim::place::paint] != 0) std::abort(); // the car has no paints
    kelv::menu::car_figures(database, stock, power, torque, weight);

    const kelv::sim::EngineFigures e = kelv::sim::engine_figures(engine, torv::ee::F{entry.record.wheels[0] & 0xFFFFFFFF});
    if (e.curve_power.size() != e.curve_rpms.size() || e.curve_torque.size() != e.curve_rpms.size() ||
        e.curve_rpms.size() > 24)
        std::abort();
    const kelv::sim::GearChart chart = kelv::sim::gear_chart(drive, engine);
    if (chart.gears != drive.gears) std::abort();
    (void)kelv::sim::extra_power(drive, database.program);
    return 0;
}
