/*
 * Turns an Equipment into a Spec, then into an exact Record, and reads the menus' figures off the
 * result. `record` is the shared path: `droop`, `figures` and `charts` call it on fresh heap
 * objects and give up when it returns false, while `stock` looks up a label's equipment and hands
 * it to `figures`. The rule tables are settled once in the constructor and only read afterwards.
 */
#include "game/sim/showroom.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/table_readers.h"
#include "game/sim/record/equipment.h"
#include "game/sim/record/param_block.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/tables.h"
#include "game/sim/record/spec.h"
#include "game/sim/stock.h"

namespace kelv::sim {

namespace {

constexpr std::uint32_t kCarGlobals = 0x6203C8;
using torv::ee::constants::kOne;

} // namespace

Showroom::Showroom(db::SpecDb& db, const Program& program)
    : db_(db), program_(program), tables_(std::make_unique<rules::Tables>()) {
    // Assigned into an object that already exists, so `tables()` has something to refer to
    // whatever the program.
    if (program_.full_game) *tables_ = rules::tables(program_, torv::sim::exact::Statics{});
}

// Defined here because the unique_ptr needs the complete Tables to delete it, and the header only
// declares that type.
Showroom::~Showroom() = default;

bool Showroom::record(const Equipment& equipment, Spec& spec, Record& record, int setting, ParamBlock* params) const {
    build_spec(db_, program_, equipment, 0, spec);
    // Written after `build_spec` has filled the Spec and before `build_record` reads it, so the
    // setting takes part in the build.
    if (setting >= 0) spec.set8(spec_at::gear_zero, static_cast<std::uint32_t>(setting));
    // The caller's Spec is already rewritten when a car is refused here; the Record and the block
    // are not yet touched.
    if (spec.u8(spec_at::curve_points) == 0 || spec.i16(spec_at::weight) <= 0) return false;
    ConvertIn in;
    for (std::uint32_t i = 0; i < in.car_globals.size(); ++i) in.car_globals[i] = program_.b(kCarGlobals + i);
    record = Record();
    build_record(spec, program_, *tables_, in, record, params, nullptr);
    return true;
}

std::optional<std::pair<torv::ee::F, torv::ee::F>> Showroom::droop(const Equipment& equipment) const {
    if (!program_.full_game) return std::nullopt;
    auto spec = std::make_unique<Spec>();
    auto built = std::make_unique<Record>();
    auto params = std::make_unique<ParamBlock>();
    if (!record(equipment, *spec, *built, -1, params.get())) return std::nullopt;
    return std::pair{torv::ee::sub(params->f(784), params->f(792)), torv::ee::sub(params->f(872), params->f(880))};
}

std::optional<ShowroomFigures> Showroom::figures(const Equipment& equipment, torv::ee::F condition) const {
    if (!program_.full_game) return std::nullopt;
    auto spec = std::make_unique<Spec>();
    auto built = std::make_unique<Record>();
    if (!record(equipment, *spec, *built, -1, nullptr)) return std::nullopt;
    const EngineFigures e = engine_figures(built->extra.drive.e, condition);
    const torv::ee::F x = extra_power(built->extra.drive.d, program_);
    ShowroomFigures f;
    f.power = torv::ee::add(e.max_power, x);
    f.torque = e.max_torque;
    f.power_rpm = e.power_rpm;
    f.torque_rpm = e.torque_rpm;
    // Takes the power with the extra part already added.
    f.evaluation = evaluation(*built, f.power, f.torque);
    f.mass = built->car.p.mass;
    std::int32_t w = spec->i16(spec_at::weight);
    const std::int32_t level = spec->u8(spec_at::weight_percent);
    // Integer percent, cut toward zero, before the ballast: 1250 at level 93 gives 116250 / 100 =
    // 1162, and ballast 20 makes 1182. Level 0 leaves the weight alone, as 100 does.
    if (level != 0 && level != 100) w = w * level / 100;
    w += spec->u8(spec_at::ballast);
    f.weight = static_cast<std::int16_t>(w); // a 16-bit store, as the console keeps it
    return f;
}

std::optional<Charts> Showroom::charts(const Equipment& equipment, torv::ee::F condition, int setting) const {
    if (!program_.full_game) return std::nullopt;
    auto spec = std::make_unique<Spec>();
    auto built = std::make_unique<Record>();
    if (!record(equipment, *spec, *built, setting, nullptr)) return std::nullopt;
    Charts c;
    c.engine = engine_figures(built->extra.drive.e, condition);
    c.engine.max_power = torv::ee::add(c.engine.max_power, extra_power(built->extra.drive.d, program_));
    c.gears = gear_chart(built->extra.drive.d, built->extra.drive.e);
    return c;
}

std::optional<ShowroomFigures> Showroom::stock(const std::string& label) const {
    if (!program_.full_game) return std::nullopt;
    Equipment equipment;
    if (!stock_car(db_, program_, label, equipment)) return std::nullopt;
    return figures(equipment, kOne);
}

} // namespace kelv::sim
