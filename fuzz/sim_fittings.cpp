// Tyre fitting, race rules and the core spec over a car's part record (mod cars bring their
// own), an event record, a Spec and an Equipment of any content, with part rows from the
// input. Input: u8 flags (bit 0 full edition, bits 1-2 the course kind, bit 3 the one-kind
// fit), i8 two asked kinds, u8 two pit choices, 32 program bytes at 0x620860, u16 length and
// the part record, u16 length and the event record, the 392 bytes of the equipment, the 1536
// bytes of the Spec, then rows until the end: u8 table (below 34), u32 row id, u16 length,
// the row's bytes.
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/spec_db_input.h"
#include "fuzz/support/program_window.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/sim/core_model.h"
#include "game/sim/fittings.h"
#include "game/program/program.h"
#include "game/sim/record/spec.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kelv;
using Bytes = std::vector<std::uint8_t>;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::shared_ptr<torv::CoreImage>& image = fuzz::table_window_image();
    return fuzz::guarded([&] {
        std::size_t at = 0;
        auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
        auto take = [&](std::size_t n) {
            n = std::min(n, size - std::min(at, size));
            Bytes b(data + std::min(at, size), data + std::min(at, size) + n);
            at += n;
            return b;
        };
        const std::uint8_t flags = next();
        const auto kind_a = static_cast<std::int8_t>(next());
        const auto kind_b = static_cast<std::int8_t>(next());
        const std::uint8_t choice_front = next();
        const std::uint8_t choice_rear = next();
        std::fill(image->memory.begin(), image->memory.end(), std::uint8_t{0});
        for (std::uint32_t i = 0; i < 32; ++i) image->memory[0x620860 - fuzz::kTableWindowLoad + i] = next();
        const std::size_t record_size = next() | next() << 8;
        const Bytes record = take(record_size);
        const std::size_t event_size = next() | next() << 8;
        const Bytes event = take(event_size);
        sim::Equipment e;
        for (std::uint8_t& b : e.bytes) b = next();
        sim::Spec spec;
        for (std::uint8_t& b : spec.bytes) b = next();

        std::map<std::string, std::vector<std::pair<std::uint32_t, Bytes>>> rows;
        while (at + 7 <= size) {
            const unsigned t = data[at] % 34;
            const std::uint32_t id = data[at + 1] | data[at + 2] << 8 | data[at + 3] << 16 | std::uint32_t{data[at + 4]} << 24;
            const std::size_t length = std::min<std::size_t>(data[at + 5] | data[at + 6] << 8, size - at - 7);
            at += 7;
            rows[db::part_table_name(t)].emplace_back(id, Bytes(data + at, data + at + length));
            at += length;
        }
        std::map<std::string, Bytes> files;
        for (auto& [name, list] : rows) files["specdb/DB/" + name + ".dbt"] = kelv::fuzz::vxdb_table(std::move(list));
        db::SpecDb spec_db(
            [&](const std::string& path) -> std::optional<Bytes> {
                auto it = files.find(path);
                if (it == files.end()) return std::nullopt;
                return it->second;
            },
            [](const std::string& folder) {
                return folder == "specdb" ? std::vector<std::string>{"DB/"} : std::vector<std::string>{};
            },
            "american", db::ModBuilders{});

        sim::Program program;
        program.image = image;
        program.base = fuzz::kTableWindowLoad;
        program.full_game = flags & 1;
        // Every car's part record is the input's.
        const sim::FileRead read = [&](const std::string&) -> std::optional<Bytes> { return record; };
        const int course = (flags >> 1) & 3;

        const auto list = sim::fitting_parts(read, spec_db, 5);
        if (list.size() > (record.size() < 8 ? 0 : (record.size() - 8) / 16)) std::abort();
        sim::PitTires pit = sim::pit_tires(spec_db, program, e, list);
        for (int axle = -1; axle <= 2; ++axle)
            for (int kind = -1; kind <= 256; kind += 37) sim::PitTires{pit}.part(axle, kind);
        sim::Equipment chosen = e;
        if (sim::fit_chosen_tires(chosen, pit, choice_front, choice_rear) > 3) std::abort();
        sim::Equipment fitted = e;
        if (flags & 8)
            sim::fit_race_tires(spec_db, read, fitted, course, kind_a);
        else
            sim::fit_race_tires(spec_db, read, fitted, course, kind_a, kind_b);
        sim::quick_tune_gears(spec_db, e);
        sim::tire_kind(spec_db, e, 0);
        sim::tire_kind(spec_db, e, 1);

        const sim::RaceRules rules = sim::race_rules(event, program);
        if (event.size() < 140 && rules != sim::RaceRules{}) std::abort();

        std::array<std::uint8_t, 994> core;
        sim::core_spec(spec, core);
        if (core[113] > 16 || core[200] > 7 || core[15] != 0x09 || core[16] != 0x02 || core[18] != 1) std::abort();
        sim::wheel_layout_index(spec);
    });
}
