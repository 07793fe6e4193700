#pragma once

// Builds a mod car's database rows from its definition: the donor car's own rows are cloned
// under new ids and labels and appended to a mod car set, never to the disc's tables.
//
// Rows refer to rows through 8-byte slots (u32 id, u32 table number; id 0xFFFFFFFF none).
// Every row the builder emits gets an id in 0x40000000..0x7FFFFFFF from the FNV-1a hash of
// (owner, table, n), moved up past ids already used in that table, so rebuilding the same
// cars gives the same ids.
//
// `add` fails (false, the status's error set) with:
//   "Pistaro 4 Forelap takes no mod cars", "the disc's car table is not read",
//   "'<label>' is a car of the disc already", "the donor '<donor>' is not a car of this disc",
//   "the donor's car row is not read", "[car] model '<model>' is not a car of this disc",
//   the electric text, "the donor's parts are not read",
//   "the donor has no chassis, engine, drivetrain, gearbox or tires as sold",
//   "[opponent] races: the disc's races are not read", and from the part edits
//   "[tires] the disc has no tire sizes", "[powertrain] the curve needs two points 100 rpm
//   apart or more" and "[raw.<table>] <offset> is past the row's <size> bytes".
// and, for a donor the disc lacks whose definition names a records file (`import`), with
//   "[car] records: a file beside the car file" (a name starting with '/' or holding ".."),
//   "the donor '<donor>' is not a car of this disc, and its records file <records> is not read",
//   "<records>: " and the records parser's message, "<records>: no car row";
// and warns (the car is still built) "[car] maker '<maker>' is not a maker of this game: the
// donor's is kept" and "[opponent] races: no race of this disc with a pool of opponents
// matches". Rows emitted before a failure stay in the set: the caller restores the set and
// `used_ids` from copies. Nothing throws for bad content; nothing is sized from a count read
// out of a file (a race file's count is capped by its bytes). A field a row is too short for
// is neither read (it counts 0) nor written.
//
// Single-threaded: used on the thread that builds the set.

#include "game/db/mod_car_set.h"
#include "game/db/spec_db.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace kelv::db {

class ModCarBuilder {
public:
    ModCarBuilder(SpecDb& db, ModCars& cars, std::map<int, std::string> makers, const ModMakers* mod_makers = nullptr)
        : db(db), cars(cars), makers(std::move(makers)), mod_makers(mod_makers) {}

    // Read only.
    SpecDb& db;
    ModCars& cars;
    // The disc's makers by number.
    std::map<int, std::string> makers;
    // Per table, the ids handed out; the caller fills it with its set's ids before `add`.
    std::map<std::string, std::set<std::uint32_t>> used_ids;
    // The mod makers a maker name falls back to; may be null.
    const ModMakers* mod_makers = nullptr;

    bool add(const ModCarDef& def, ModCarStatus& status);
    // The records path for a donor that is not a disc car: the file's rows are copied under
    // new ids, those this disc has by label (but arcade and tuner rows) are pointed at instead,
    // and of the definition only the label, names, maker and dealer figures apply. On success
    // the warning "made from its records (this disc has no <donor>)".
    bool import(const ModCarDef& def, ModCarStatus& status);

    // The next free id of the table for (owner, table, n), recorded as used.
    std::uint32_t new_id(const std::string& owner, const std::string& table, std::uint32_t n);
    // The donor's label inside `label` becomes the car's; without it "<table lower>_<label>_<n>".
    static std::string relabel(const std::string& label, const ModCarDef& def, const std::string& table,
                               std::uint32_t n);
    // The disc label of the id, or empty.
    std::string label_of(const std::string& table, std::uint32_t id);
    std::optional<std::uint32_t> id_of(const std::string& table, const std::string& label);
    // The set's added row of the id (the first) if any, else the disc table's; empty for none.
    std::span<const std::uint8_t> disc_row(const std::string& table, std::uint32_t id);
    // The index of the text in the pool, appending it to the set's texts when it is new; 0 for a
    // pool the database does not have.
    std::uint32_t pool_index(const std::string& pool, const std::string& text);
};

} // namespace kelv::db
