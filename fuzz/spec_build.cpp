// The car spec build over part rows of any content (mod cars bring their own): the rows,
// equipment and program bytes come from the input, and every input must give a Spec. Input:
// u8 flags (bit 0 full edition, bit 1 Europe, bits 3 to 5 the surface), u8 aid options,
// 30 program bytes, the 392 bytes of the equipment, then rows until the end: u8 table
// (34 = VARIATIONamerican), u32 row id, u16 length, the row's bytes.
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/spec_db_input.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/program/program.h"
#include "game/sim/record/spec.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kelv;

constexpr std::uint32_t kLoad = 0x620E00;
constexpr std::uint32_t kEnd = 0x6A4040;
constexpr std::array<std::uint32_t, 30> kProgramBytes = {
    0x620E09, 0x620E0B, 0x620E15, 0x620E16, 0x620E22, 0x620E23, 0x620E2B, 0x620E2C, 0x620E2D, 0x6224A0,
    0x6224A1, 0x6224A2, 0x6224A3, 0x6224A4, 0x6224A5, 0x6224A6, 0x6224A7, 0x6224A8, 0x6A4028, 0x6A4029,
    0x6A402A, 0x6A402B, 0x6A402C, 0x6A402D, 0x6A4030, 0x6A4031, 0x6A4032, 0x6A4033, 0x6A4034, 0x6A4035};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::shared_ptr<torv::CoreImage> image = [] {
        auto i = std::make_shared<torv::CoreImage>();
        i->load = kLoad;
        i->memory.assign(kEnd - kLoad, 0);
        i->size = static_cast<std::uint32_t>(i->memory.size());
        return i;
    }();
    return fuzz::guarded([&] {
        std::size_t at = 0;
        auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
        const std::uint8_t flags = next();
        const std::uint8_t aids = next();
        for (std::uint32_t a : kProgramBytes) image->memory[a - kLoad] = next();
        // A program that answers its image's bytes, with the edition chosen by the input.
        sim::Program program;
        program.image = image;
        program.base = kLoad;
        program.full_game = flags & 1;
        program.release = flags & 2 ? sim::Release::europe : sim::Release::us;

        sim::Equipment e;
        for (std::uint8_t& b : e.bytes) b = next();

        std::map<std::string, std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>> rows;
        while (at + 7 <= size) {
            const unsigned t = data[at] % 35;
            const std::uint32_t id = data[at + 1] | data[at + 2] << 8 | data[at + 3] << 16 | std::uint32_t{data[at + 4]} << 24;
            const std::size_t length = std::min<std::size_t>(data[at + 5] | data[at + 6] << 8, size - at - 7);
            at += 7;
            const std::string name = t == 34 ? "VARIATIONamerican" : db::part_table_name(t);
            rows[name].emplace_back(id, std::vector<std::uint8_t>(data + at, data + at + length));
            at += length;
        }
        std::map<std::string, std::vector<std::uint8_t>> files;
        for (auto& [name, list] : rows) files["specdb/DB/" + name + ".dbt"] = kelv::fuzz::vxdb_table(std::move(list));
        db::SpecDb spec_db(
            [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                auto it = files.find(path);
                if (it == files.end()) return std::nullopt;
                return it->second;
            },
            [](const std::string& folder) {
                return folder == "specdb" ? std::vector<std::string>{"DB/"} : std::vector<std::string>{};
            },
            "american", db::ModBuilders{});

        sim::Spec spec;
        sim::build_spec(spec_db, program, e, (flags >> 3) & 7, spec);
        if (spec.u8(sim::spec_at::spec_kind) != 2 || spec.u8(sim::spec_at::tire_hdr_480) != 1 ||
            spec.u8(sim::spec_at::spec_426) != 140 || spec.u8(sim::spec_at::spec_427) != 100)
            std::abort();
        const unsigned bits = sim::aid_switches(spec, program, aids & 1, aids & 2, aids & 4, aids & 8);
        if (bits >= 32) std::abort();
    });
}
