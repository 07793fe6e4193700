#include "game/sim/forelap/forelap.h"

#include <mutex>

namespace kelv::sim::forelap {

namespace {

std::mutex source_mutex;
TableSource& source() {
    static TableSource s;
    return s;
}

void note(const char* name) {
    auto& c = calls();
    if (c.size() < 4096) c.emplace_back(name);
}

} // namespace

std::vector<std::string>& calls() {
    thread_local std::vector<std::string> c;
    return c;
}

void set_table_source(TableSource s) {
    std::lock_guard lock(source_mutex);
    source() = std::move(s);
}

std::optional<Tables> tables(const Program& program) {
    TableSource s;
    {
        std::lock_guard lock(source_mutex);
        s = source();
    }
    return s ? s(program) : std::nullopt;
}

void race_inputs(torv::sim::exact::RaceInputs&, const Tables&) { note("race_inputs"); }
void race_rules(torv::sim::exact::RaceInputs&, const Tables&, const std::array<std::uint8_t, 128>*, bool) {
    note("race_rules");
}
AidTables aid_tables(const Program&) { return {}; }
StepTables step_tables(const Program&) { return {}; }
FeelTables feel_tables(const Program&, const std::array<F, 4>&) { return {}; }
SlideTables slide_tables(const Program&) { return {}; }
ForceTables force_tables(const Program&, std::uint32_t) { return {}; }
SpeedTables speed_tables(const Program&, std::uint8_t) { return {}; }

CarPart build_car(db::SpecDb&, const Spec&, const Equipment&, int, bool, bool, const Tables&, std::uint32_t, Car&,
                  std::vector<std::uint8_t>&, const BuildArgs&) {
    note("build_car");
    return CarPart{};
}

Collision::Collision(std::shared_ptr<const torv::course::Road>, const std::vector<Car>&) { note("collision"); }

void pose_wheels(Car&, const CarPart&, const Tables&) { note("pose_wheels"); }
void ground_frame(Car&) { note("ground_frame"); }
void standing_start(Car&, const CarPart&) { note("standing_start"); }
void tyres_start(Car&, const CarPart&, const torv::sim::exact::WearParams&) { note("tyres_start"); }
void part_start(Car&, const CarPart&, FeelPart&) { note("part_start"); }
void hybrid_start(Car&, const CarPart&) { note("hybrid_start"); }
void moving_start(Car&, const CarPart&, F) { note("moving_start"); }

} // namespace kelv::sim::forelap
