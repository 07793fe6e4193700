#include "tests/support/program_fixtures.h"

#include "engine/sim/exact/code_index.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <random>

namespace kelv::test {

FakeProgram& FakeProgram::put(std::uint32_t address, std::span<const std::uint8_t> data) {
    for (std::size_t i = 0; i < data.size(); ++i) bytes[static_cast<std::uint32_t>(address + i)] = data[i];
    return *this;
}

FakeProgram& FakeProgram::put8(std::uint32_t address, std::uint8_t value) {
    bytes[address] = value;
    return *this;
}

FakeProgram& FakeProgram::put32(std::uint32_t address, std::uint32_t value) {
    for (std::uint32_t k = 0; k < 4; ++k) bytes[address + k] = static_cast<std::uint8_t>(value >> (8 * k));
    return *this;
}

std::shared_ptr<const torv::CoreImage> FakeProgram::image() const {
    if (bytes.empty()) return image(0, 0);
    return image(bytes.begin()->first, bytes.rbegin()->first + 1);
}

std::shared_ptr<const torv::CoreImage> FakeProgram::image(std::uint32_t base, std::uint32_t end) const {
    auto core = std::make_shared<torv::CoreImage>();
    core->entry = base;
    core->load = base;
    core->memory.assign(end > base ? end - base : 0, 0);
    core->size = static_cast<std::uint32_t>(core->memory.size());
    for (auto it = bytes.lower_bound(base); it != bytes.end() && it->first < end; ++it)
        core->memory[it->first - base] = it->second;
    return core;
}

void put_reference_tables(FakeProgram& program, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (const sim::CatalogueEntry& t : sim::shipped_tables().catalogue) {
        if (!t.built_in.empty()) {
            program.put(t.address, t.built_in);
            continue;
        }
        // The top byte of every word is 0x80 or more, so no seeded word reads as a pointer.
        for (std::uint32_t j = 0; j < t.size; ++j) {
            const auto v = static_cast<std::uint8_t>(random());
            program.put8(t.address + j, (t.address + j) % 4 == 3 ? static_cast<std::uint8_t>(v | 0x80) : v);
        }
    }
}

sim::ReleaseCode record_for(const torv::CoreImage& image, sim::Release release,
                            const std::array<std::pair<std::uint32_t, std::uint32_t>, 3>& ranges) {
    sim::ReleaseCode record{release, {}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [first, end] = ranges[i];
        record.ranges[i].first = first;
        record.ranges[i].end = end;
        const std::span<const std::uint8_t> all(image.memory);
        if (first >= image.load && end >= first && end - image.load <= all.size())
            record.ranges[i].digest = sim::fnv1a64(all.subspan(first - image.load, end - first));
    }
    return record;
}

sim::TableSpec spec_with(std::vector<sim::ReleaseCode> records, std::vector<sim::Site> sites) {
    sim::TableSpec spec = sim::shipped_tables();
    spec.releases = std::move(records);
    if (!sites.empty()) spec.sites = std::move(sites);
    return spec;
}

sim::Program test_program(std::shared_ptr<const torv::CoreImage> image, const ProgramFlags& flags) {
    if (!image) return {};
    if (flags.forelap) return sim::Program::from_core(std::move(image), true);
    // The specs live as long as the process, as the Programs' shared checks may.
    static std::mutex mutex;
    static std::deque<sim::TableSpec> specs;
    const std::uint32_t base = image->load;
    const std::uint32_t end = base + static_cast<std::uint32_t>(std::min<std::size_t>(image->memory.size(), 16));
    const sim::TableSpec* spec = nullptr;
    {
        std::lock_guard lock(mutex);
        spec = &specs.emplace_back(spec_with({record_for(*image, sim::Release::us, {{{base, end}, {base, end}, {base, end}}})}));
    }
    sim::Program p = sim::Program::from_core(std::move(image), false, *spec);
    p.full_game = p.built_in = flags.full_game;
    p.release = flags.release;
    p.release_known = flags.full_game;
    return p;
}

} // namespace kelv::test

namespace kelv::test {
namespace {

constexpr std::uint32_t kPhysics = 0x620AD8;
constexpr std::uint32_t kA0 = 4, kV0 = 2;

std::uint32_t lui(std::uint32_t rt, std::uint32_t imm) { return 15u << 26 | rt << 16 | (imm & 0xFFFF); }
std::uint32_t addiu(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) {
    return 9u << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}

std::string marker_of(sim::Release release) {
    return std::string("fake release ") + sim::release_name(release);
}

} // namespace

std::vector<std::uint32_t> fake_routine(std::uint32_t table_address, std::uint32_t tag) {
    return {lui(kA0, (table_address + 0x8000) >> 16), addiu(kA0, kA0, table_address), addiu(kV0, 0, tag),
            0x03E00008u, 0};
}

std::vector<sim::Site> fake_sites() {
    std::vector<sim::Site> sites;
    std::uint32_t tag = 1;
    for (const sim::CatalogueEntry& t : sim::shipped_tables().catalogue) {
        const auto words = fake_routine(t.address, tag++);
        std::vector<std::uint8_t> code;
        for (std::uint32_t w : words)
            for (int k = 0; k < 4; ++k) code.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
        const sim::ProgramCode index(code, kFakeCodeBase);
        sites.push_back({t.address, {{{index.hash(kFakeCodeBase, 5), 5, 1, 0}, {}, {}}}});
    }
    return sites;
}

std::vector<sim::ReleaseCode> fake_records() {
    std::vector<sim::ReleaseCode> records;
    for (sim::Release r : {sim::Release::us, sim::Release::europe, sim::Release::japan}) {
        const std::string m = marker_of(r);
        const std::uint64_t d = sim::fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(m.data()), m.size()));
        const std::uint32_t end = kFakeMarker + static_cast<std::uint32_t>(m.size());
        records.push_back({r, {{{kFakeMarker, end, d}, {kFakeMarker, end, d}, {kFakeMarker, end, d}}}});
    }
    return records;
}

FakeProgram fake_release(sim::Release release, std::uint32_t shift, std::uint32_t seed) {
    FakeProgram ref;
    put_reference_tables(ref, seed);
    // Step counts at 60 Hz (6k) in the reference; the pointer word.
    std::uint8_t k = 1;
    for (std::uint32_t a = 0x6207E4; a <= 0x62085C; a += 8) ref.put8(a, static_cast<std::uint8_t>(6 * k++));
    for (std::uint32_t a = 0x620880; a <= 0x62088F; ++a) ref.put8(a, static_cast<std::uint8_t>(6 * (k++ % 42 + 1)));
    ref.put32(kFakePointer, kFakePointee);
    if (release == sim::Release::japan) ref.put8(0x620DAF, 50);

    FakeProgram out;
    std::uint32_t tag = 1;
    std::uint32_t at = kFakeCodeBase;
    for (const sim::CatalogueEntry& t : sim::shipped_tables().catalogue) {
        for (std::uint32_t w : fake_routine(t.address + shift, tag++)) {
            out.put32(at, w);
            at += 4;
        }
        for (std::uint32_t j = 0; j < t.size; ++j) {
            const std::uint32_t l = t.address + j;
            std::uint32_t to = l + shift;
            if (release == sim::Release::japan && t.address == kPhysics) {
                if (l >= sim::kGapFirst && l < sim::kGapFirst + sim::kGapBytes) continue;
                if (l >= sim::kGapFirst + sim::kGapBytes) to -= sim::kGapBytes;
            }
            std::uint8_t v = ref.bytes.at(l);
            if (release == sim::Release::europe && sim::is_step_count_place(l)) v = static_cast<std::uint8_t>(v / 6 * 5);
            out.put8(to, v);
        }
    }
    out.put32(kFakePointer + shift, kFakePointee + shift);
    const std::string m = marker_of(release);
    out.put(kFakeMarker, std::span(reinterpret_cast<const std::uint8_t*>(m.data()), m.size()));
    return out;
}

std::shared_ptr<const torv::CoreImage> fake_release_image(sim::Release release, std::uint32_t shift,
                                                          std::uint32_t seed) {
    return fake_release(release, shift, seed).image();
}

const sim::TableSpec& fake_spec() {
    static const sim::TableSpec spec = spec_with(fake_records(), fake_sites());
    return spec;
}

FakeProgram marked_release(sim::Release release, const std::map<std::uint32_t, std::uint8_t>& bytes) {
    FakeProgram out;
    out.bytes = bytes;
    const std::string m = marker_of(release);
    out.put(kFakeMarker, std::span(reinterpret_cast<const std::uint8_t*>(m.data()), m.size()));
    for (const sim::CatalogueEntry& t : sim::shipped_tables().catalogue)
        if (t.size != 0) out.bytes.emplace(t.address + t.size - 1, 0);
    return out;
}

void ForelapRoutineImage::put_word(std::uint32_t address, std::uint32_t w) {
    const std::size_t at = address - kForelapBase;
    if (image.size() < at + 4) image.resize(at + 4);
    for (int k = 0; k < 4; ++k) image[at + k] = static_cast<std::uint8_t>(w >> (8 * k));
}

void ForelapRoutineImage::put_bytes(const std::map<std::uint32_t, std::uint8_t>& bytes) {
    for (const auto& [address, value] : bytes) {
        const std::size_t at = address - kForelapBase;
        if (image.size() < at + 1) image.resize(at + 1);
        image[at] = value;
    }
}

void ForelapRoutineImage::put_routine(std::uint32_t address, int tag) {
    put_word(address, 0x34030000u | static_cast<std::uint32_t>(0x700 + tag));
    put_word(address + 4, torv::sim::exact::CodeIndex::kReturn);
    put_word(address + 8, 0);
}

ForelapRoutineImage forelap_routine_image(const std::uint32_t (&at)[5]) {
    ForelapRoutineImage r;
    for (int i = 0; i < 5; ++i) r.put_routine(at[i], i);
    const torv::sim::exact::CodeIndex index(r.image, kForelapBase, 0, {.mix_loaded_data = true});
    for (int i = 0; i < 5; ++i) {
        const auto words = std::span(index.words).subspan((at[i] - kForelapBase) / 4, 3);
        r.routines.push_back({sim::ForelapProgram::kRoutines[i].what, torv::sim::exact::code_signature(words), 3,
                              kForelapPlaces[i]});
    }
    return r;
}

} // namespace kelv::test
