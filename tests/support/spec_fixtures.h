#pragma once

// Fixtures of car specification tests, for the spec build and every conversion test after
// it: a real SpecDb over an in-memory folder of VXDB tables written here (part tables by
// number with rows by id, and "VARIATIONamerican"); a Program whose bytes the test chooses,
// with its edition and release flags; and one fully equipped synthetic car. Pure code
// without GoogleTest, so benchmarks and fuzz harnesses can use them too. Callers link
// kelv_sim (and kelv_mod_cars).

#include "game/db/spec_db.h"
#include "game/sim/record/equipment.h"
#include "game/program/program.h"
#include "tests/support/byte_writers.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_files.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

inline constexpr const char* kPartDbFolder = "specdb/DB/";

// Tables are plain VXDB tables in id order (rows with one id keep the order they were
// given). A table's row size is its longest row, or the size set for it; shorter rows are
// zero-padded, longer ones cut, as the format holds one size a table.
class PartDb {
public:
    // A row of part table `kind` (0 GENERIC_CAR to 33 TIREFORCEVOL).
    PartDb& row(unsigned kind, std::uint32_t id, DbBytes bytes);
    PartDb& row_size(unsigned kind, std::uint32_t size);
    // Byte `at` of the first row `id` of table `kind` given so far (a fixture's own part made
    // to another variant); the row grows to hold it.
    PartDb& set_byte(unsigned kind, std::uint32_t id, std::size_t at, std::uint8_t value);
    // A "VARIATIONamerican" row.
    PartDb& variation(std::uint32_t id, DbBytes bytes);
    PartDb& variation_size(std::uint32_t size);
    // A row of any other table by name (such as "CAR_VARIATION_american").
    PartDb& table_row(const std::string& table, std::uint32_t id, DbBytes bytes);

    // The table's rows are exactly `size` bytes, however long the rows given: longer ones are
    // cut, so a table can hold rows shorter than its readers need.
    PartDb& short_rows(unsigned kind, std::uint32_t size);
    // The same for a table given by name (such as "DEFAULT_PARTS").
    PartDb& short_table_rows(const std::string& table, std::uint32_t size);
    // A car-parts list: "GENERIC_CAR" label `label` names row `car_id`, written from `car_row`
    // (24 bytes or more) with its first word set to `list_id`, and "DEFAULT_PARTS" row
    // `list_id` lists `parts` as (part kind, part id) pairs, its other slots empty.
    PartDb& car_parts(const std::string& label, std::uint32_t car_id, DbBytes car_row, std::uint32_t list_id,
                      const std::vector<std::pair<unsigned, std::uint32_t>>& parts);

    // The label list "<table>.idi" carrying `table_id` (a part table's kind); entries keep
    // their order. Labels of GENERIC_CAR join the ones car_parts writes.
    PartDb& labels(const std::string& table, const std::vector<std::pair<std::string, std::uint32_t>>& entries,
                   std::uint32_t table_id = 0);

    // Writes the files and opens the database on first call; rows added later are not seen.
    db::SpecDb& db();
    FileTree& tree() { return tree_; }

    struct Entry {
        std::string table;
        std::uint32_t id = 0;
        DbBytes bytes;
    };
    // Every row given, table by table in name order.
    std::vector<Entry> rows() const;

private:
    struct Rows {
        std::uint32_t size = 0; // 0: the longest row
        std::vector<DbRow> rows;
        bool exact = false;     // size is the row size even below the longest row
    };
    PartDb& add(const std::string& name, std::uint32_t id, DbBytes bytes);

    std::map<std::string, Rows> tables_;
    std::vector<std::pair<std::string, std::uint32_t>> car_labels_;
    struct LabelList {
        std::uint32_t table_id = 0;
        std::vector<std::pair<std::string, std::uint32_t>> entries;
    };
    std::map<std::string, LabelList> label_lists_;
    FileTree tree_;
    std::unique_ptr<db::SpecDb> db_;
};


// A Program that answers `bytes` at the full edition's table addresses (and reads 0 at
// others of those tables), with the edition and release flags of the test. A program that
// is neither edition answers from the bytes everywhere.
sim::Program spec_program(const std::map<std::uint32_t, std::uint8_t>& bytes, const ProgramFlags& flags = {});

// A car with every part place, settings, turbo stages, nitrous and both tyre overrides:
// writes its rows into `db` and gives its equipment. The rows are filled from a fixed
// pseudo-random sequence with the bytes the build reads set to chosen values.
sim::Equipment full_car(PartDb& db);
// full_car's car as the stock car of `label`: a GENERIC_CAR row `car_id` copied from
// full_car's row 1 (its byte 17 set to `category`, byte 18 to `flags`) and a DEFAULT_PARTS
// list naming every part of kinds 1 to 26 that full_car fits. Gives full_car's equipment.
sim::Equipment full_stock_car(PartDb& db, const std::string& label, std::uint32_t car_id = 2,
                              std::uint8_t category = 0, std::uint8_t flags = 0);
// Lists the parts fitted to `car` (part places 32 to 264) as the stock parts of `label`, with
// "GENERIC_CAR" row `car_id` (zero but for the bytes full_car sets) naming "DEFAULT_PARTS" row
// `list_id`, so that the stock equipment of `label` is `car` with that car row.
void list_stock(PartDb& db, const std::string& label, std::uint32_t car_id, std::uint32_t list_id,
                const sim::Equipment& car);
// The program bytes the spec build reads, all nonzero, for a full European program.
std::map<std::uint32_t, std::uint8_t> full_car_program_bytes();

// full_car_program_bytes with the core model's static block and soft materials of the
// built-in tables at their program places and four rolling-resistance points, so that a race
// session's core inputs read.
std::map<std::uint32_t, std::uint8_t> race_program_bytes();
// The core model's built-in static block at the Forelap program's place of it, with the four
// rolling-resistance points of race_program_bytes(), and the wheel-layout rows of
// forelap_wheel_layout_bytes().
std::map<std::uint32_t, std::uint8_t> forelap_race_program_bytes();

} // namespace kelv::test
