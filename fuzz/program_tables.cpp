// Program images as they come off a disc, read as the full and the Forelap edition: the
// release digests, the code index and its lookups, the table check and its store, and
// Program reads. The first byte chooses the tables: 0 the shipped ones at the base given
// by the next four bytes, 1 a small catalogue at 0x620000 (step counts, the Japanese gap,
// a table kept in code) found through five-word routines, so inputs can reach every path.

#include "engine/base/log.h"
#include "game/program/program.h"
#include "game/program/program_code.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace kelv::sim;

constexpr std::uint32_t kSmallBase = 0x620000;

std::uint32_t lui(std::uint32_t rt, std::uint32_t imm) { return 15u << 26 | rt << 16 | (imm & 0xFFFF); }
std::uint32_t addiu(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) {
    return 9u << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}

const TableSpec& small_spec() {
    static const TableSpec spec = [] {
        TableSpec s;
        const char* markers[3] = {"release0", "release1", "release2"};
        for (int r = 0; r < 3; ++r) {
            const auto* m = reinterpret_cast<const std::uint8_t*>(markers[r]);
            const std::uint64_t d = fnv1a64(std::span(m, 8));
            const std::uint32_t first = kSmallBase + 0x100;
            s.releases.push_back({static_cast<Release>(r), {{{first, first + 8, d}, {first, first + 8, d}, {first, first + 8, d}}}});
        }
        s.catalogue = {{0x6207E0, 0xC0, "step counts", "", {}},
                       {0x620E00, 0x80, "the gap", "", {}},
                       {0x620F00, 8, "kept in code", "", {10, 6, 4, 3, 2, 1, 0, 0}},
                       {0x620F10, 0x40, "pointers", "", {}}};
        s.release_values = {{Release::japan, 0x620E26, std::vector<std::uint8_t>(8, 0)}};
        std::uint32_t tag = 1;
        for (const auto& t : s.catalogue) {
            const std::uint32_t words[5] = {lui(4, (t.address + 0x8000) >> 16), addiu(4, 4, t.address), addiu(2, 0, tag++),
                                            0x03E00008u, 0};
            std::uint8_t code[20];
            std::memcpy(code, words, sizeof code);
            const ProgramCode index(code, kSmallBase);
            s.sites.push_back({t.address, {{{index.hash(kSmallBase, 5), 5, 1, 0}, {}, {}}}});
        }
        return s;
    }();
    return spec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    const bool small = data[0] & 1;
    std::uint32_t base = kSmallBase;
    if (!small) std::memcpy(&base, data + 1, 4);
    const std::span<const std::uint8_t> image(data + 5, size - 5);
    const TableSpec& spec = small ? small_spec() : shipped_tables();

    (void)release_of(image, base, spec.releases);
    const ProgramCode code(image, base);
    std::uint32_t probe = base;
    if (size >= 13) std::memcpy(&probe, data + 9, 4);
    (void)code.hash(probe, 5);
    (void)code.find(code.hash(base, 3), 3);
    (void)code.address_at(probe);
    (void)code.address_in(probe, probe >> 20, probe);

    for (const bool by_routines : {false, true}) {
        const TableCheck check = check_tables(image, base, by_routines, spec);
        (void)check.lines(true);
    }

    auto core = std::make_shared<torv::CoreImage>();
    core->load = core->entry = base;
    core->memory.assign(image.begin(), image.end());
    core->size = static_cast<std::uint32_t>(core->memory.size());
    for (const bool forelap : {false, true}) {
        const Program p = Program::from_core(core, forelap, spec);
        unsigned sum = 0;
        for (std::uint32_t k = 0; k < 64; ++k) sum += p.b(probe + k * 37);
        for (const auto& t : p.store().tables) sum += p.b(t.address) + p.b(t.address + static_cast<std::uint32_t>(t.bytes.size()));
        (void)sum;
    }
    return 0;
}
