#pragma once

// Cars built outside races: a car's Spec and exact record made as a race makes them (with the
// fourth game's rule tables and all-zero static physics), and what the menus read from them:
// power, torque and weight with the evaluation, the curves with the gear chart, and how far
// the wheels hang when the car is lifted. Only the full edition's program gives figures; with
// any other `droop`, `figures`, `charts` and `stock` answer none and the tables stay default.
// A car without engine curve points or without weight gives none. Nothing is thrown here;
// errors of the database and the build pass through.
//
// Threads: no lock; the queries are const and build everything of their own, but they read
// the database, which caches its tables: one thread at a time.

#include "engine/base/ee_float.h"
#include "game/sim/engine_figures.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kelv::db {
class SpecDb;
}

namespace kelv::sim {

struct Program;
struct Equipment;
struct ParamBlock;
struct Record;
struct Spec;
namespace rules {
struct Tables;
}

struct ShowroomFigures {
    torv::ee::F power; // PS, with the electric motors' extra power
    torv::ee::F torque; // kgf·m
    std::uint16_t power_rpm = 0;
    std::uint16_t torque_rpm = 0;
    torv::ee::F evaluation; // 0 to 1
    torv::ee::F mass;       // the record's `p.mass`
    std::int16_t weight = 0; // kg, after the weight level and the ballast
};

// `engine.max_power` includes the extra power; the power curve does not.
struct Charts {
    EngineFigures engine;
    GearChart gears;
};

class Showroom {
public:
    Showroom(db::SpecDb& db, const Program& program);
    ~Showroom();
    Showroom(const Showroom&) = delete;
    Showroom& operator=(const Showroom&) = delete;

    // Builds the car into the caller's Spec and Record (and the block when given); `setting`
    // below 0 means none, else it goes into the Spec's byte 342. False, the record untouched,
    // for a car without curve points or weight.
    bool record(const Equipment& equipment, Spec& spec, Record& record, int setting, ParamBlock* params) const;
    // The front and rear wheels' hang below their rest places on the jack, in metres.
    std::optional<std::pair<torv::ee::F, torv::ee::F>> droop(const Equipment& equipment) const;
    // `condition` is the engine-condition factor (1.0 for a car in perfect condition).
    std::optional<ShowroomFigures> figures(const Equipment& equipment, torv::ee::F condition) const;
    std::optional<Charts> charts(const Equipment& equipment, torv::ee::F condition, int setting) const;
    // The figures of the label's stock car at condition 1.0.
    std::optional<ShowroomFigures> stock(const std::string& label) const;

    const rules::Tables& tables() const { return *tables_; }

private:
    db::SpecDb& db_;
    const Program& program_;
    std::unique_ptr<rules::Tables> tables_;
};

} // namespace kelv::sim
