// The exact race's car sources over outside database rows: front and rear tyre rows of any
// length and bytes (whose compound, force and size ids may name fuzzed rows), a car row and
// course rows of any length, car and variant labels of any text, and course bytes of any
// length for the course cache key and the data fingerprint. The fingerprint must not
// depend on anything but the rows: two runs over the same database agree.

#include "engine/base/vxdt_table.h"
#include "engine/third_game_race/exact_setup.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/third_car_database.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using torv::data::TableId;
    kelv::fuzz::FieldInput in{data, size};
    return kelv::fuzz::guarded([&] {
        kelv::test::ThirdCarDatabaseBuilder b;
        const std::string car_label(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, in.u8() % 8));
        b.add(TableId::car, "fz_car", in.bytes(in.u8()));
        const std::uint64_t front = b.add(TableId::front_tire, "fz_front", in.bytes(in.u8()));
        const std::uint64_t rear = b.add(TableId::rear_tire, "fz_rear", in.bytes(in.u8()));
        for (TableId sub : {TableId::tire_compound, TableId::tire_force_vol, TableId::tire_size}) {
            std::uint64_t id = 0;
            in.fill(id);
            b.add_id(sub, id, in.bytes(in.u8()));
        }
        b.add(TableId::course, "fz_course", in.bytes(in.u8()));
        const std::vector<std::uint8_t> variant = in.bytes(in.u8());
        b.add_variant_record(TableId::car_variant, "_" + car_label, "fz_car", {});
        const torv::data::CarDatabase database = b.build();

        torv::sim::exact::StartEntry entry;
        entry.equipment.car = torv::db::id_hash("fz_car");
        entry.equipment.part[static_cast<std::size_t>(TableId::front_tire)] = front;
        entry.equipment.part[static_cast<std::size_t>(TableId::rear_tire)] = rear;
        for (std::size_t i = 0; i < 28; ++i) in.fill(entry.equipment.part[i]);
        const std::vector<torv::sim::exact::StartEntry> entries = {entry, entry};
        const std::vector<std::uint8_t> course = in.bytes(size);

        const std::uint64_t first = torv::race::exact_data_fingerprint(database, entries, course);
        if (torv::race::exact_data_fingerprint(database, entries, course) != first) std::abort();
        (void)torv::race::exact_course_key(course, car_label);
        (void)torv::race::exact_course_key(variant, "");
        (void)torv::race::exact_course_category(database, "fz_course");
        if (torv::race::exact_base_car(database, car_label) != "fz_car") std::abort();
    });
}
