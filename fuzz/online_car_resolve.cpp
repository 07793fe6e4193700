// Online car records from other players resolved here, over a database of the complete cars
// "car5" and "car6", the arcade car "fast" of car5 (also a car variant) and the installed mod
// car "modx" over car5. A garage record's part ids of 0 stand for car5's own parts, so that
// its settings, condition and other parts reach the spec builder and the converter. The car's
// lobby facts go through the lobby rules. Nothing may throw; a setup refused as illegal and a
// car refused by the rules have their sentences.

#include "engine/sim/exact/program_data.h"
#include "engine/third_game_cars/online_car.h"
#include "engine/third_game_saves/car_meets_rules.h"
#include "engine/third_game_saves/online_car_facts.h"
#include "engine/third_game_saves/online_car_resolution.h"
#include "tests/support/third_car_database.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

struct Fixture {
    torv::data::CarDatabase db;
    torv::data::Parts parts{};
    torv::sim::exact::ProgramData program = torv::sim::exact::ProgramData::synthetic(torv::sim::Program::ntsc_u);
};

const Fixture& fixture() {
    static const Fixture f = [] {
        using torv::data::TableId;
        kelv::test::ThirdCarDatabaseBuilder b;
        const kelv::test::ThirdCar car5 = kelv::test::add_full_third_car(b, 5);
        kelv::test::add_full_third_car(b, 6);
        b.add_variant_record(TableId::arcade_car, "fast", car5.label, car5.parts);
        b.add_variant_record(TableId::car_variant, "fast", car5.label, car5.parts);
        b.add_car("modx", "Mod X", car5.parts);
        Fixture out;
        out.db = b.build();
        torv::data::ModCar modx;
        modx.label = "modx";
        modx.donor = car5.label;
        out.db.add_mod_car(modx);
        out.parts = car5.parts;
        return out;
    }();
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<torv::game::OnlineCar> car = torv::game::decode_online_car(std::span<const std::uint8_t>(data, size));
    if (!car) return 0;
    const Fixture& f = fixture();
    if (car->kind == torv::game::OnlineCarKind::Garage)
        for (std::size_t i = 0; i < car->parts.size(); ++i)
            if (car->parts[i] == 0) car->parts[i] = f.parts[i];

    std::string problem;
    const torv::game::CarHere here = torv::game::online_car_here(
        f.db, &f.program, *car, [](const std::string& model) { return !model.empty(); }, &problem);
    if (static_cast<int>(here) > 5) std::abort();
    if (here == torv::game::CarHere::IllegalSetup && problem.empty()) std::abort();
    std::string error;
    if (!torv::game::online_car_spec(f.db, *car, &error, "") && error.empty()) std::abort();
    const auto params = torv::game::online_car_params(f.db, f.program, *car);
    const auto digest = torv::game::online_car_digest(f.db, f.program, *car);
    if (params.has_value() != digest.has_value()) std::abort();
    torv::game::mod_download_offered(f.db, *car);
    torv::game::lobby_setup_problem(f.db, *car);
    torv::game::online_car_local_paint(f.db, *car, "peer");
    torv::game::OnlineCar painted = *car;
    torv::game::set_online_car_paint(f.db, painted, car->paint);

    const torv::game::CarFacts facts = torv::game::online_car_facts(f.db, nullptr, *car);
    if (facts.known != !torv::game::online_car_base(f.db, *car).empty()) std::abort();
    torv::game::CarRules rules;
    rules.mod_cars = false;
    rules.stock_settings_only = true;
    rules.max_power = 100;
    std::string reason;
    if (!torv::game::car_meets_rules(*car, facts, rules, &reason) && reason.empty()) std::abort();
    return 0;
}
