#include "engine/base/ee_float.h"
#include "game/db/spec_db.h"
#include "game/program/program.h"
#include "game/sim/equipment.h"
#include "game/sim/forelap/forelap.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/forelap_steps.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_files.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::test {

ForelapField forelap_fixture_field() {
    using torv::ee::F;
    auto bytes = forelap_table_bytes();
    for (const auto& [a, b] : convert_program_bytes()) bytes.emplace(a, b);
    const sim::Program program = forelap_program(bytes);
    const sim::forelap::Tables tables = sim::forelap::tables(program);

    const std::string folder = "VX4_FORELAP1000";
    std::map<std::string, std::vector<std::uint8_t>> files;
    files["specdb/" + folder + "/GENERIC_CAR.idi"] = label_list({{"car_a", 5}}, 30);
    db::SpecDb db(
        [&files](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        },
        [&files, &folder](const std::string& dir) {
            std::vector<std::string> names;
            if (dir == "specdb") names.push_back(folder + "/");
            else
                for (const auto& [path, b] : files)
                    if (path.starts_with(dir)) names.push_back(path.substr(dir.size()));
            return names;
        },
        "american", db::ModBuilders{});

    const std::vector<sim::Spec> specs{turbo_car(), awd_car(), hybrid_car(), shifter_car()};
    ForelapField field(specs.size());
    torv::sim::exact::RaceInputs inputs;
    sim::forelap::race_inputs(inputs, tables);
    sim::forelap::race_rules(inputs, tables, nullptr, true);
    field.wear = inputs.wear;
    field.step = sim::forelap::step_tables(program);
    field.own_tables = tables;
    field.slide = sim::forelap::slide_tables(program);
    field.force = sim::forelap::force_tables(program, tables.controls);
    const F speed = torv::ee::mul(torv::ee::from_int(100), F{0x3E8E38E3u}); // 100 km/h
    for (std::size_t i = 0; i < specs.size(); ++i) {
        torv::sim::exact::Car& car = field.cars[i];
        sim::Equipment e;
        e.set_part(sim::place::car, 5);
        field.parts[i] = sim::forelap::build_car(db, specs[i], e, 2, true, true, tables,
                                                 0x1000010u + 8192u * static_cast<std::uint32_t>(i), car, nullptr,
                                                 sim::forelap::ConvertIn{});
        field.speed[i] = sim::forelap::speed_tables(program, field.parts[i].body_kind);
        sim::forelap::pose_wheels(car, field.parts[i], tables);
        sim::forelap::standing_start(car, field.parts[i]);
        car.fwd = {F{0x3F800000u}, F{}, F{}};
        car.ground_fwd = car.fwd;
        sim::forelap::moving_start(car, field.parts[i], speed);
        car.time_scale = F{0x3F800000u};
        forelap_place(field, i);
        sim::forelap::hybrid_start(car, field.parts[i]);
    }
    return field;
}

} // namespace kelv::test
