#pragma once

// The player car's values of the quick-menu record, and the stock figures that the quick
// menu and the data logger show for a car without figures of its own.
//
// Both reach the database through the Runtime's services; without them they change or give
// nothing. A standard exception while reading ends them quietly.
//
// Threads: the main thread, with its runtime.

#include <cstdint>
#include <string>

namespace kelv::menu {

class Runtime;
class QuickWork;

// Stores the label as the record's car and, from the database: `carCategory` (GENERIC_CAR
// byte 17 modulo 100) and `carYear` (signed 16 bits at 12) when the row holds 18 bytes, and
// `driveTrainType` (the spec's drivetrain, -1 outside 0 to 4). Values already set when the
// database throws stay.
void fill_player_car(Runtime& runtime, QuickWork& work, const std::string& label);

// A car's stock showroom power (truncated toward zero, saturated) and weight; 0 and 0 without
// figures; the power 0 when GENERIC_CAR byte 18 has bit 3 (show no power) set.
struct StockFigures {
    std::int32_t power = 0;
    std::int32_t weight = 0;
};
StockFigures stock_figures(Runtime& runtime, const std::string& label);

// The text form of a member ("short_name") of the script car object of a car and paint; empty
// for an empty label, without a car object or for a nil member.
std::string car_text(Runtime& runtime, const std::string& label, std::int32_t paint, const char* member);

} // namespace kelv::menu
