// The third game's exact car description over outside bytes: a car database whose records
// come from the input (small ids, tyre records pointing at other records), a console
// equipment record and its settings words, through equipment_image, stock_equipment,
// variant_equipment, course_tires and build_spec. A refused record is a FormatError; no read
// leaves a record (the sanitizers watch); the spec keeps its constants and its tyre blocks'
// point counts whatever the input; a course_tires that answers false leaves the equipment as
// it was.

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_exact/exact_spec.h"
#include "engine/third_game_exact/gear_generator.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/third_db_input.h"

#include <string>
#include <vector>

namespace {

using torv::data::TableId;

using kelv::fuzz::Take;

constexpr std::size_t kIds = 16;

std::uint64_t id_of(std::size_t n) { return kelv::fuzz::third_id(n); }

void put64(std::vector<std::uint8_t>& r, std::size_t at, std::uint64_t v) { torv::put_le64_at(r, at, v); }

// A byte with its top bit set at an id field names one of the small ids.
void point(std::vector<std::uint8_t>& r, std::size_t at) {
    if (r.size() >= at + 8 && (r[at] & 0x80)) put64(r, at, id_of(r[at] % kIds));
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void run(Take& in) {
    const std::uint8_t control = in.u8();
    const std::uint8_t category = in.u8() % 4;
    const int tyre_choice = in.u8() & 1;
    const auto release = static_cast<torv::sim::Program>(in.u8() % torv::sim::kProgramCount);
    const std::uint64_t car = id_of(1 + control % 3);

    const auto image = in.span(control & 1 ? 464 : in.u8() * 2u);
    torv::sim::exact::Equipment e{};
    try {
        e = torv::sim::exact::equipment_image(image);
    } catch (const torv::FormatError&) {
        check(image.size() < 464);
    }
    for (auto& p : e.part) p = id_of(p % kIds);
    e.car = car;

    torv::data::CarDatabase::Contents contents;
    while (!in.done()) {
        const std::uint8_t t = in.u8() % 30;
        const std::size_t id = in.u8() % kIds;
        std::size_t length = in.u8();
        if (length & 0x80) length = (length & 0x7F) + 64; // mostly lengths the fields need
        const auto bytes = in.span(length);
        std::vector<std::uint8_t> r(bytes.begin(), bytes.end());
        if (t == 28 || t == 29) {
            if (r.size() >= 16 && (r[8] & 0x80)) put64(r, 8, car);
            for (std::size_t at : {0u, 24u, 32u, 40u, 48u, 64u, 72u, 80u}) point(r, at);
        }
        contents.tables[t].push_back({id_of(id), "r" + std::to_string(id), std::move(r)});
    }
    const torv::data::CarDatabase db(std::move(contents));

    torv::data::Parts parts{};
    for (std::size_t s = 0; s < parts.size(); ++s) parts[s] = e.part[static_cast<std::size_t>(torv::data::kCarPartTables[s])];
    kelv::fuzz::guarded([&] {
        const auto stock = torv::sim::exact::stock_equipment(db, "r1", parts);
        check(stock.car == torv::db::id_hash("r1"));
    });
    kelv::fuzz::guarded([&] {
        torv::data::CarVariant v{"v", "r1", parts, std::vector<std::uint8_t>(image.begin(), image.begin() + std::min<std::size_t>(image.size(), 272))};
        const auto ve = torv::sim::exact::variant_equipment(db, v);
        check(ve.part == torv::sim::exact::stock_equipment(db, "r1", parts).part);
        check(torv::sim::exact::variant_record(db, "v", "r1", parts).size() == 272);
    });
    kelv::fuzz::guarded([&] {
        auto copy = e;
        if (!torv::sim::exact::course_tires(db, copy, category)) check(copy == e);
    });
    kelv::fuzz::guarded([&] {
        short out[8] = {};
        const auto w = [&](std::size_t k) { return static_cast<std::int32_t>(e.settings[k]); };
        torv::sim::generate_gear_ratios(w(0), w(1), w(2), w(3), w(4), w(5), w(6), out, w(7), w(10));
    });

    torv::sim::exact::ProgramData pd = torv::sim::exact::ProgramData::synthetic(release);
    if (control & 2) pd.tables[static_cast<std::size_t>(torv::sim::exact::ProgramData::Table::special_labels)].bytes.assign(128, 1);
    kelv::fuzz::guarded([&] {
        torv::sim::exact::ExactSpec spec{};
        auto copy = e;
        torv::sim::exact::build_spec(db, pd, copy, tyre_choice, category, (control & 4) != 0, spec);
        check(spec[15] == 9 && spec[16] == 2 && spec[18] == 1 && spec[288] == 4 && spec[289] == 4);
        check(spec[274] != 0 && spec[226] == 6 && spec[239] == 6 && spec[252] == 6);
        for (std::size_t k = 0; k < 6; ++k) {
            const std::size_t t = torv::sim::exact::kTyreBlocksAt + torv::sim::exact::kTyreBlockSize * k;
            check(spec[t + 1] != 0 && spec[t + 2] == 8 && spec[t + 19] == 6 && spec[t + 38] == 6 && spec[t + 57] == 4 &&
                  spec[t + 94] == 6);
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Take in{kelv::fuzz::bytes(data, size)};
    run(in);
    return 0;
}
