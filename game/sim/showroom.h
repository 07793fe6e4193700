#pragma once

// The car figures calculator of the menus: a car's stock figures from the database and the
// identified program. This form knows no figures yet and answers none.
//
// Threads: one thread at a time.

#include <optional>
#include <string>

namespace kelv::db {
class SpecDb;
}

namespace kelv::sim {

struct Program;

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

private:
    [[maybe_unused]] db::SpecDb& db_;
    [[maybe_unused]] const Program& program_;
};

} // namespace kelv::sim
