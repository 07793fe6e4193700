#pragma once

// Race events ("RACE" rows of at least 151 bytes) and the opponents their race files name
// ("ENEMY_CARS" rows of at least 24 bytes: car, default parts and default parameters as
// u32 row ids at 0, 8 and 16).
//
// Race file: u32 entry count, 4 unread bytes, then 16-byte entries (u32 row id, u32 table
// number, u32 paint number + 1, 4 unread). Entries of table 38 ("ENEMY_CARS") are
// opponents; the Forelap edition numbers its tables differently (forelap::table_id) and
// keeps its race files under forelap::races_file, read through the reader given here.
//
// Missing tables, labels, rows and files give empty results; nothing throws except the
// database's table loading. Used on the thread that owns the database.

#include "game/db/spec_db.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelv::db {

struct RaceEvent {
    std::uint32_t id = 0;
    std::string label;
    std::uint32_t course = 0;
    std::string course_label;
    std::uint32_t laps = 0;
    std::uint32_t grid = 0;
    std::uint8_t x44 = 0;
    std::uint32_t time_limit = 0;
    // Milliseconds; 0 means none.
    std::array<std::uint32_t, 3> targets{};
    std::array<std::uint16_t, 6> prizes{};
    std::int16_t x2c = 0;
    std::uint8_t license = 0;
    std::uint8_t drivetrain = 0;
    std::uint8_t aspiration = 0;
    std::uint8_t category = 0;
    std::uint8_t tires = 0;
    // PS.
    std::uint32_t power = 0;
    std::uint8_t price = 0;
    std::uint8_t weight = 0;
    std::uint8_t length = 0;
    std::uint8_t country = 0;
    std::int16_t year_from = 0;
    std::int16_t year_to = 0;
    std::array<std::uint8_t, 4> throttle{};
    std::array<std::uint8_t, 4> braking{};
    std::array<std::uint8_t, 4> arcs{};
    std::uint8_t band = 0;
    std::uint8_t mode = 0;
    std::uint8_t slow_pct = 0;
    // Tens of metres.
    std::uint8_t slow_from = 0;
    std::uint8_t slow_to = 0;
    std::uint8_t fast_pct = 0;
    std::uint8_t fast_from = 0;
    std::uint8_t fast_to = 0;
    std::vector<std::uint8_t> row;
};

struct Opponent {
    std::uint32_t id = 0;
    std::string label;
    std::uint32_t car = 0;
    std::string car_label;
    std::uint32_t parts = 0;
    std::string parts_label;
    std::uint32_t param = 0;
    std::string param_label;
    // -1 for none.
    std::int32_t paint = -1;
};

// An opponent as `Opponent` with its labels pointing into the database's label lists (null
// for none): valid while those lists stay loaded and unchanged.
struct OpponentEntry {
    std::uint32_t id = 0;
    std::uint32_t car = 0;
    std::uint32_t parts = 0;
    std::uint32_t param = 0;
    std::int32_t paint = -1;
    const std::string* label = nullptr;
    const std::string* car_label = nullptr;
    const std::string* parts_label = nullptr;
    const std::string* param_label = nullptr;
};

// The two fields of an event the grid draw reads.
struct EventGrid {
    std::uint32_t id = 0;
    std::uint32_t grid = 0;
};

class RaceEvents {
public:
    RaceEvents(SpecDb& db, SpecDb::Read reader) : db_(db), read_(std::move(reader)) {}

    std::vector<std::string> labels() const;
    std::optional<RaceEvent> event(const std::string& label) const;
    std::optional<RaceEvent> event(std::uint32_t id) const;
    // The id and entrant count of the event `event(label)` finds, without its other fields.
    std::optional<EventGrid> event_grid(const std::string& label) const;
    std::optional<Opponent> opponent(std::uint32_t id) const;
    // The opponents of the event's race file, in file order.
    std::vector<Opponent> pool(const RaceEvent& event) const { return pool(event.id); }
    std::vector<Opponent> pool(std::uint32_t event_id) const;
    // The same opponents without copies of their labels.
    std::vector<OpponentEntry> pool_entries(std::uint32_t event_id) const;

private:
    SpecDb& db_;
    SpecDb::Read read_;
};

} // namespace kelv::db
