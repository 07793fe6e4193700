// db: the car and race database of the disc's game volume, in the language "american", its
// folders listed in the volume's sorted order as the game's file system lists them (so the
// database folder and the table order are the game's).
// Without a word it lists every table (rows, row size, flags, labels); "courses", "cars" and
// "wheels" list the database's courses, cars and each car's wheel figures; any other word
// names a table, whose rows it shows as bytes, all of them, the first N, or the one row a
// label names.

#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "tool/commands.h"
#include "tool/disc_access.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace kelvtool {

namespace {

using kelv::db::SpecDb;

int list_tables(SpecDb& db) {
    std::size_t rows = 0;
    for (const std::string& name : db.table_names()) {
        const kelv::db::Table* table = db.table(name);
        if (!table) continue;
        const kelv::db::Labels* labels = db.labels(name);
        std::printf("%-28s %5zu rows x %3zu bytes  flags %x  %zu labels\n", name.c_str(), table->size(),
                    static_cast<std::size_t>(table->row_size), table->flags, labels ? labels->entries.size() : 0);
        rows += table->size();
    }
    std::printf("%zu tables, %zu rows in %s\n", db.table_names().size(), rows, db.folder().c_str());
    return 0;
}

int list_courses(SpecDb& db) {
    for (const kelv::db::CourseEntry& course : db.courses())
        std::printf("%5u  %-24s %s\n", course.id, course.label.c_str(), course.name.c_str());
    return 0;
}

int list_wheels(SpecDb& db) {
    for (const kelv::db::CarEntry& car : db.cars()) {
        SpecDb::WheelLayout layout;
        const bool found = db.car_wheels(car.label, layout);
        std::printf("%-32s %s wheelbase %.3f  width %.3f %.3f  tire diameter %.3f %.3f  tire width %.3f %.3f\n",
                    car.label.c_str(), found ? "  " : "no", layout.wheelbase, layout.front_track, layout.rear_track,
                    layout.front_diameter, layout.rear_diameter, layout.front_width, layout.rear_width);
    }
    return 0;
}

int list_cars(SpecDb& db) {
    for (const kelv::db::CarEntry& car : db.cars())
        std::printf("%5u  %-32s %-10s %2u paints  %s\n", car.id, car.label.c_str(), car.model.c_str(),
                    static_cast<unsigned>(car.variations), car.name.c_str());
    return 0;
}

// The rows of one table as bytes: all, the first `rows` when it is a number, or the one row
// it names as a label.
int show_table(SpecDb& db, const std::string& what, const std::string* rows) {
    const kelv::db::Table* table = db.table(what);
    if (!table) {
        std::string names;
        for (const std::string& name : db.table_names()) names += " " + name;
        std::fprintf(stderr, "error: no table named %s; the tables are%s\n", what.c_str(), names.c_str());
        return 1;
    }
    const kelv::db::Labels* labels = db.labels(what);
    std::size_t first = 0;
    std::size_t shown = table->size();
    if (rows) {
        if (!rows->empty() && rows->find_first_not_of("0123456789") == std::string::npos) {
            shown = std::min<std::size_t>(shown, std::strtoull(rows->c_str(), nullptr, 10));
        } else {
            const std::optional<std::uint32_t> id = labels ? labels->id(*rows) : std::nullopt;
            const auto row = id ? std::find(table->ids.begin(), table->ids.end(), *id) : table->ids.end();
            if (row == table->ids.end()) {
                std::fprintf(stderr, "error: %s has no row labelled %s (give a row count or a label)\n", what.c_str(),
                             rows->c_str());
                return 1;
            }
            first = static_cast<std::size_t>(row - table->ids.begin());
            shown = first + 1;
        }
    }
    for (std::size_t i = first; i < shown; ++i) {
        const std::uint32_t id = table->ids[i];
        const std::string* label = labels ? labels->label(id) : nullptr;
        std::printf("%5u %-28s", id, label ? label->c_str() : "");
        // A row size past the data (unset, all ones) shows the rest of the table's data.
        const std::uint64_t data = table->bytes.size();
        const std::uint64_t start = i != 0 && table->row_size > data / i ? data : i * table->row_size;
        const std::uint64_t end = table->row_size > data - start ? data : start + table->row_size;
        for (std::uint64_t at = start; at < end; ++at) std::printf(" %02x", table->bytes[at]);
        std::printf("\n");
    }
    return 0;
}

} // namespace

int cmd_db(kelv::Disc& disc, const Args& args) {
    SpecDb db = open_disc_db(disc, sorted_lister(disc), "american", kelv::db::ModBuilders{});
    if (args.empty()) return list_tables(db);
    const std::string& what = args[0];
    if (what == "courses") return list_courses(db);
    if (what == "wheels") return list_wheels(db);
    if (what == "cars") return list_cars(db);
    return show_table(db, what, args.size() > 1 ? &args[1] : nullptr);
}

} // namespace kelvtool
