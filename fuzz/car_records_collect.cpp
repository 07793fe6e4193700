// A car's rows gathered from a database made from the input (files cut at each "\n--\n"):
// the records collector, the part lookups, the wheel figures and the typed rows.
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/spec_db_input.h"
#include "game/db/car_records.h"
#include "game/db/parts.h"

#include <cstdlib>

// Cuts the input into database files, opens them and follows the first label of GENERIC_CAR
// through the record collector and the part and wheel lookups. Without such a label the run ends
// early. Collected records must survive being written and parsed again, or the run aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = "specdb/DB/";
    const auto files = kelv::fuzz::cut_files(
        kelv::fuzz::text(data, size), folder,
        {"GENERIC_CAR.idi", "GENERIC_CAR.dbt", "DEFAULT_PARTS.idi", "DEFAULT_PARTS.dbt", "CHASSIS.idi", "CHASSIS.dbt",
         "FRONTTIRE.dbt", "REARTIRE.dbt", "TIRESIZE.dbt", "ENGINE.dbt", "ENEMY_CARS.dbt", "UnistrDB.sdb",
         "CAR_NAME_american.dbt", "CARS/0000000000000001"});
    return kelv::fuzz::guarded([&] {
        auto db = kelv::fuzz::open_db(files, folder);
        kelv::db::Labels* cars = db->labels("GENERIC_CAR");
        if (!cars || cars->entries.empty()) return;
        const std::string label = cars->entries.front().first;
        if (auto records = kelv::db::collect_car_records(*db, label, nullptr)) {
            auto back = kelv::db::CarRecords::parse(records->serialize(), nullptr);
            if (!back || !(*back == *records)) std::abort();
            // Every row goes to every typed reader whatever table it came from, so each reader
            // must cope with rows of another layout or length.
            for (const auto& row : records->rows) {
                kelv::db::Chassis::read(row.bytes);
                if (auto engine = kelv::db::Engine::read(row.bytes)) engine->peak();
                kelv::db::Gear::read(row.bytes);
                kelv::db::TireSize::read(row.bytes);
            }
        }
        // The lookups from here on do not depend on the collector and run even when it returned
        // nothing.
        if (auto parts = kelv::db::car_parts(*db, label))
            for (const auto& part : parts->parts) kelv::db::part_row(*db, part.kind, part.id);
        kelv::db::SpecDb::WheelLayout wheels;
        db->car_wheels(label, wheels);
        db->default_part(label, kelv::db::PartTable::Engine);
    });
}
