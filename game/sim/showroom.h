#pragma once

// The car figures calculator of the menus: a car's stock figures from the database and the
// identified program. This form knows no figures yet: it answers none unless its caller gave
// it figures to answer (`given_figures`).
//
// Threads: one thread at a time.

#include "engine/base/ee_float.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kelv::db {
class SpecDb;
}

namespace kelv::sim {

struct Program;
struct Equipment;

struct StockFigures {
    float power = 0;
    float torque = 0;
    float weight = 0;
    float evaluation = 0;
};

class Showroom {
public:
    Showroom(db::SpecDb& db, const Program& program) : db_(db), program_(program) {}

    std::optional<StockFigures> stock(const std::string& label);
    // The shown figures of a car built as the equipment says; `scale` is the console float 1.0
    // for the menus' figures. The fourth figure is the car's evaluation.
    std::optional<StockFigures> figures(const Equipment& equipment, torv::ee::F scale);

    std::function<std::optional<StockFigures>(const Equipment&)> given_figures;

    // How far the front and rear wheels hang below their resting place on the jack, in metres;
    // this form knows none.
    std::optional<std::pair<torv::ee::F, torv::ee::F>> droop(const Equipment&) { return std::nullopt; }

private:
    [[maybe_unused]] db::SpecDb& db_;
    [[maybe_unused]] const Program& program_;
};

} // namespace kelv::sim
