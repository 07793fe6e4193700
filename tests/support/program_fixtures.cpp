/*
 * Builds small console images in code and wraps them as Programs that tests can search and read. A
 * sparse address-to-byte map is filled first and then flattened into a CoreImage. For the full
 * edition, code and tables are laid out from the shipped catalogue, and the site hashes that find
 * them come from the same helpers, so builder and finder must walk the catalogue in one order. For
 * Forelap, routines go into a byte vector, their signatures are taken from it, and table bytes are
 * put in afterwards.
 */
#include "tests/support/program_fixtures.h"

#include "engine/base/bytes.h"
#include "engine/sim/exact/code_index.h"
#include "game/sim/record/wheel_layout.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <random>
#include <stdexcept>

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

// Bytes set outside [base, end) are left out, and an end at or below base gives empty memory
// instead of a wrapped size. Starting at lower_bound(base) keeps the offsets below from wrapping.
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

// Tables with built-in bytes draw nothing from the generator; the others take one draw per byte. A
// table's bytes therefore depend on the seed and on the sizes of the seeded tables before it.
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
            // An address with remainder 3 holds the top byte of an aligned little-endian word: a
            // draw of 0x12 is stored there as 0x92.
            program.put8(t.address + j, (t.address + j) % 4 == 3 ? static_cast<std::uint8_t>(v | 0x80) : v);
        }
    }
}

// A range that does not lie inside the image keeps its addresses in the record but gets no
// computed digest.
sim::ReleaseCode record_for(const torv::CoreImage& image, sim::Release release,
                            const std::array<std::pair<std::uint32_t, std::uint32_t>, 3>& ranges) {
    sim::ReleaseCode record{release, {}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [first, end] = ranges[i];
        record.ranges[i].first = first;
        record.ranges[i].end = end;
        const std::span<const std::uint8_t> all(image.memory);
        // The order of the tests matters: first is known to be at or above load, and end at or
        // above first, before the offset of end is taken.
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

// A null image gives a default Program, and with flags.forelap set the other flags are ignored.
// Otherwise the record is made from the image's own first bytes, at most 16, so that it matches
// whatever the test built.
sim::Program test_program(std::shared_ptr<const torv::CoreImage> image, const ProgramFlags& flags) {
    if (!image) return {};
    if (flags.forelap) return sim::Program::from_core(std::move(image), true);
    // The specs live as long as the process, as the Programs' shared checks may.
    static std::mutex mutex;
    // A deque keeps its elements in place when more are added at the end, so the pointer taken
    // below outlives later calls; a growing vector would move them.
    static std::deque<sim::TableSpec> specs;
    const std::uint32_t base = image->load;
    const std::uint32_t end = base + static_cast<std::uint32_t>(std::min<std::size_t>(image->memory.size(), 16));
    const sim::TableSpec* spec = nullptr;
    {
        std::lock_guard lock(mutex);
        spec = &specs.emplace_back(spec_with({record_for(*image, sim::Release::us, {{{base, end}, {base, end}, {base, end}}})}));
    }
    sim::Program p = sim::Program::from_core(std::move(image), false, *spec);
    // These writes must follow from_core, whose own answers they replace. Clearing full_game
    // leaves a release that is set but not known.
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

// addiu sign-extends its 16-bit immediate, so the upper half is rounded up by 0x8000 first. For
// 0x62A000, lui loads 0x630000 and addiu adds 0xA000 as -0x6000. The last two words are jr $ra and
// the nop in its delay slot.
std::vector<std::uint32_t> fake_routine(std::uint32_t table_address, std::uint32_t tag) {
    return {lui(kA0, (table_address + 0x8000) >> 16), addiu(kA0, kA0, table_address), addiu(kV0, 0, tag),
            0x03E00008u, 0};
}

// Tags count from 1 in catalogue order, as in fake_release; if the two orders parted, a hash would
// describe another table's routine.
std::vector<sim::Site> fake_sites() {
    std::vector<sim::Site> sites;
    std::uint32_t tag = 1;
    for (const sim::CatalogueEntry& t : sim::shipped_tables().catalogue) {
        const auto words = fake_routine(t.address, tag++);
        std::vector<std::uint8_t> code;
        for (std::uint32_t w : words)
            torv::put_u32(code, w);
        const sim::ProgramCode index(code, kFakeCodeBase);
        sites.push_back({t.address, {{{index.hash(kFakeCodeBase, 5), 5, 1, 0}, {}, {}}}});
    }
    return sites;
}

// The three ranges of a record are the same span, the marker text without a terminating zero.
// Builders must write the text of marker_of, or the digests would differ.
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

// The reference layout is completed in ref, special values included, and then copied table by
// table to out. Bytes of ref outside the catalogue's tables are not copied.
FakeProgram fake_release(sim::Release release, std::uint32_t shift, std::uint32_t seed) {
    FakeProgram ref;
    put_reference_tables(ref, seed);
    // Step counts at 60 Hz (6k) in the reference; the pointer word.
    std::uint8_t k = 1;
    // Multiples of six convert to 50 Hz without a remainder, so 96 becomes 80 below. This loop
    // writes 6 to 96 over 16 places; the next goes on from k = 17 with 108 to 198. The modulo caps
    // a value at 252, which still fits a byte.
    for (std::uint32_t a = 0x6207E4; a <= 0x62085C; a += 8) ref.put8(a, static_cast<std::uint8_t>(6 * k++));
    for (std::uint32_t a = 0x620880; a <= 0x62088F; ++a) ref.put8(a, static_cast<std::uint8_t>(6 * (k++ % 42 + 1)));
    ref.put32(kFakePointer, kFakePointee);
    if (release == sim::Release::japan) ref.put8(0x620DAF, 50);

    FakeProgram out;
    std::uint32_t tag = 1;
    // Routines are packed end to end, 20 bytes each, so the second starts at 0x600014 and up to
    // 192 fit below kFakeMarker.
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
                // The gap's bytes are dropped and those after them close up: the byte at kGapFirst
                // + kGapBytes lands at kGapFirst + shift.
                if (l >= sim::kGapFirst && l < sim::kGapFirst + sim::kGapBytes) continue;
                if (l >= sim::kGapFirst + sim::kGapBytes) to -= sim::kGapBytes;
            }
            std::uint8_t v = ref.bytes.at(l);
            if (release == sim::Release::europe && sim::is_step_count_place(l)) v = static_cast<std::uint8_t>(v / 6 * 5);
            out.put8(to, v);
        }
    }
    // The copied word still points into the reference layout, so it is written again: with a shift
    // of 0x100, the word at 0x620C00 holds 0x620330.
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
    // emplace leaves a byte that is already set alone, so this only stretches the image to the end
    // of the tables. An empty table is passed over, as its last address would lie before its
    // first.
    for (const sim::CatalogueEntry& t : sim::shipped_tables().catalogue)
        if (t.size != 0) out.bytes.emplace(t.address + t.size - 1, 0);
    return out;
}

// Growth fills the space before the word with zeros. The address must not lie below kForelapBase,
// or the unsigned offset would wrap.
void ForelapRoutineImage::put_word(std::uint32_t address, std::uint32_t w) {
    const std::size_t at = address - kForelapBase;
    if (image.size() < at + 4) image.resize(at + 4);
    torv::put_le32_at(image, at, w);
}

void ForelapRoutineImage::put_bytes(const std::map<std::uint32_t, std::uint8_t>& bytes) {
    for (const auto& [address, value] : bytes) {
        const std::size_t at = address - kForelapBase;
        if (image.size() < at + 1) image.resize(at + 1);
        image[at] = value;
    }
}

// Tag 2 gives 0x34030702, an ori of 0x702 into $v1. Without the tag the five routines would be the
// same three words.
void ForelapRoutineImage::put_routine(std::uint32_t address, int tag) {
    put_word(address, 0x34030000u | static_cast<std::uint32_t>(0x700 + tag));
    put_word(address + 4, torv::sim::exact::CodeIndex::kReturn);
    put_word(address + 8, 0);
}

// Signatures are taken once the five routines are in place. Word offsets are byte offsets divided
// by four, so 0x404620 starts at word 0x1188. The record carries kForelapPlaces[i] even when the
// routine stands elsewhere, which lets a test move it.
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

// Checked without adding address and size, which could overflow. In a 16-byte span, four bytes at
// offset 12 fit; at offset 13 they throw before anything is written.
void ForelapProgramSpan::put(std::uint32_t address, std::span<const std::uint8_t> data) {
    if (address < base || address - base > bytes.size() || bytes.size() - (address - base) < data.size())
        throw std::out_of_range("ForelapProgramSpan: bytes outside the image");
    std::copy(data.begin(), data.end(), bytes.begin() + (address - base));
}

void ForelapProgramSpan::put32(std::uint32_t address, std::uint32_t w) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                               static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    put(address, b);
}

void ForelapProgramSpan::put_text(std::uint32_t address, const std::string& text) {
    std::vector<std::uint8_t> b(text.begin(), text.end());
    b.push_back(0);
    put(address, b);
}

std::shared_ptr<const torv::CoreImage> ForelapProgramSpan::image() const {
    auto image = std::make_shared<torv::CoreImage>();
    image->entry = image->load = base;
    image->memory = bytes;
    image->size = static_cast<std::uint32_t>(bytes.size());
    return image;
}

// The span has to reach 0x40752C, the end of the last routine's three words; a shorter one makes
// put throw.
ForelapProgramSpan forelap_program_span(std::uint32_t base, std::uint32_t end) {
    const ForelapRoutineImage r = forelap_routine_image(kForelapPlaces);
    ForelapProgramSpan s;
    s.base = base;
    s.bytes.assign(end - base, 0);
    s.put(kForelapBase, r.image);
    s.routines = r.routines;
    return s;
}

namespace {

struct TableBytes {
    std::map<std::uint32_t, std::uint8_t> bytes;
    void put(std::uint32_t at, std::initializer_list<int> values) {
        for (int v : values) bytes[at++] = static_cast<std::uint8_t>(v);
    }
    void word(std::uint32_t at, std::uint32_t w) {
        for (std::uint32_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>(w >> (8 * k));
    }
    void real(std::uint32_t at, float f) { word(at, std::bit_cast<std::uint32_t>(f)); }
};

} // namespace

// A row takes 84 bytes in the program, while WheelLayout holds its fields packed. A run copies
// from offset `to` of the packed form to offset `from` of the row: packed byte 43 of row 5 goes to
// 0x503FA8 + 420 + 60 = 0x504188. Row bytes outside the runs, such as offset 3, stay unset.
std::map<std::uint32_t, std::uint8_t> forelap_wheel_layout_bytes() {
    std::map<std::uint32_t, std::uint8_t> bytes;
    static constexpr struct {
        std::uint32_t from, to, size;
    } kRuns[] = {{0, 0, 1}, {1, 1, 2}, {4, 3, 16}, {20, 19, 16}, {44, 35, 8}, {60, 43, 16}, {36, 59, 8}};
    for (std::uint32_t r = 0; r < 8; ++r) {
        sim::rules::WheelLayout l = sim::rules::default_wheel_layout();
        if (r == 5) {
            l.bytes = {};
            l.bytes[0] = 1;
            l.bytes[1] = 2;
            l.bytes[2] = 2;
            l.bytes[20] = 1;
            l.bytes[27] = l.bytes[28] = 2;
            l.bytes[43] = 1;
            l.bytes[44] = 0xFF;
            l.bytes[59] = l.bytes[60] = 127;
        }
        for (const auto& run : kRuns)
            for (std::uint32_t k = 0; k < run.size; ++k) bytes[0x503FA8 + 84 * r + run.from + k] = l.bytes[run.to + k];
    }
    return bytes;
}

std::map<std::uint32_t, std::uint8_t> forelap_table_bytes() {
    TableBytes t;
    // Slipstream, rolling resistance (four points), bumps and road factors of 16 surfaces.
    t.put(0x503208, {10, 6, 4, 0, 0, 20, 40});
    t.put(0x503211, {-5 & 0xFF});
    t.put(0x503213, {4, 20, 40, 60, 80, 0, 0, 0, 0, 10, 12, 14, 16});
    for (std::uint32_t k = 0; k < 16; ++k) {
        t.put(0x503224 + k, {static_cast<int>(5 + k)});
        t.put(0x503234 + 2 * k, {static_cast<int>(100 - 5 * k), 0});
        t.put(0x503254 + k, {static_cast<int>(20 + k)});
        t.put(0x503264 + k, {static_cast<int>(k % 2)});
        t.put(0x503274 + k, {static_cast<int>(k % 3)});
        t.word(0x503E28 + 4 * k, k < 4 ? 1u : 0u);
        t.put(0x504AC0 + k, {static_cast<int>(k % 3)});
    }
    // Written after the loop to replace surface 14's factor of 30; 0xEC 0xFF is -20 as a
    // little-endian 16-bit number.
    t.put(0x503250, {-20 & 0xFF, -1 & 0xFF}); // a negative factor on surface 14
    // Brake heat, slip bytes, wear scale, condition and aid bytes, the surface steering.
    t.put(0x503284, {50, 30, 40, 20});
    t.put(0x50328C, {5, 5, 0, 2, 50, 50, 30, 30});
    t.put(0x503296, {80});
    t.put(0x5032A8, {2, 5, 3, 4, 8, 2, 6, 1, 9});
    t.put(0x5032B5, {30, 20, 50, 40});
    t.put(0x5032BD, {25, 60, 70});
    t.put(0x5032C1, {1, 1, 30, 20, 5, 4, 2, 3});
    t.put(0x5032E1, {3});
    t.put(0x5032E8, {2, 40, 60, 1, 100, 20, 60});
    // Suspension bytes, the tyre curve default, steering force bytes.
    t.put(0x503CB0, {1, 20, 50, 60, 70, 30, 40, 80});
    t.put(0x503E18, {0, 10, 20, 40, 70, 100, 0, 0, 100, 95, 90, 80, 70, 60});
    t.put(0x503F20, {50, 100, 80, 1, 2, 3, 1});
    for (const auto& [at, v] : forelap_wheel_layout_bytes()) t.bytes[at] = v;
    // Three body records.
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t at = 0x5040F8 + 120 * k;
        t.real(at, 0.30f + 0.01f * static_cast<float>(k));
        t.real(at + 4, 0.20f);
        t.real(at + 8, 0.31f + 0.01f * static_cast<float>(k));
        t.real(at + 12, 0.22f);
        t.real(at + 16, 0.05f);
        t.real(at + 48, 0.12f + 0.02f * static_cast<float>(k));
        t.real(at + 52, 0.03f);
    }
    t.word(0x5041B4, 1);
    t.word(0x5041B8, 1);
    // Camber reference and gain, attitude words, flap constants.
    t.real(0x504294, 3.0f);
    t.real(0x504298, 0.5f);
    for (std::uint32_t k = 0; k < 6; ++k) t.real(0x50429C + 4 * k, 0.1f * static_cast<float>(k + 1));
    const float flaps[7] = {2.0f, 0.5f, 0.02f, 0.3f, 0.05f, 40.0f, 4.0f};
    for (std::uint32_t j = 0; j < 7; ++j) t.real(0x50430C + 4 * j, flaps[j]);
    // The hybrid's first curve: three points (rpm to fuel rate); the others empty.
    t.put(0x504560, {3, 0});
    // Two addresses follow the point count: the rpm values right after this 12-byte header, and
    // the rates three floats later.
    t.word(0x504564, 0x50456C);
    t.word(0x504568, 0x504578);
    const float rpm[3] = {100.0f, 300.0f, 600.0f}, rate[3] = {0.5f, 1.5f, 4.0f};
    for (std::uint32_t k = 0; k < 3; ++k) {
        t.real(0x50456C + 4 * k, rpm[k]);
        t.real(0x504578 + 4 * k, rate[k]);
    }
    // Stepless rates, then the 400 controller bytes (gear word {1, 5, 0, 0}, pedal ease on).
    t.put(0x504930, {50, 60});
    t.put(0x50493C, {70, 80});
    std::array<int, 400> c{};
    c[4] = 10;
    c[8] = 1;
    c[9] = 5;
    c[16] = 1;
    c[17] = 1;
    const int ramps[6] = {10, 5, 8, 4, 6, 3};
    for (int k = 0; k < 6; ++k) c[20 + k] = ramps[k];
    c[28] = 40, c[29] = 30, c[30] = 20, c[31] = 15, c[32] = 10, c[33] = 8, c[36] = 5, c[37] = 4;
    c[46] = 20, c[47] = 30, c[48] = 100, c[49] = 120;
    for (int i = 0; i < 12; ++i) c[52 + i] = 90 + 10 * i;
    for (int i = 0; i < 12; ++i) c[68 + i] = 40 + 5 * i;
    c[84] = 60, c[85] = 30, c[86] = 40, c[89] = 9, c[90] = 18;
    c[100] = 1, c[101] = 50, c[104] = 2, c[105] = 60;
    // The three blocks start at indices 116, 148 and 180 and differ in order (1, 2, 3) and gain
    // (60, 50, 40).
    for (int m = 0; m < 3; ++m) {
        const int p = 116 + 32 * m; // a force mode's bytes (force buffer byte p + 8)
        c[p] = 50, c[p + 1] = 1, c[p + 2] = 40, c[p + 3] = 30, c[p + 4] = 2, c[p + 5] = 60, c[p + 6] = 20;
        c[p + 7] = 45, c[p + 10] = 30, c[p + 11] = 20, c[p + 12] = 25, c[p + 16] = 40, c[p + 17] = 10;
        c[p + 23] = 1, c[p + 24] = 80, c[p + 25] = 90, c[p + 26] = 100, c[p + 27] = 70, c[p + 28] = 50;
        c[p + 29] = 20, c[p + 30] = 40;
        c[p + 14] = 1 + m, c[p + 15] = 60 - 10 * m; // the steering prefilter's order and gain
    }
    for (int k = 0; k < 32; ++k) c[368 + k] = k % 3;
    for (std::uint32_t k = 0; k < 400; ++k) t.put(0x504950 + k, {c[k]});
    // These two floats lie inside the 400 bytes, so they must follow the loop, which writes zeros
    // there.
    t.real(0x504950 + 324, 0.2f);
    t.real(0x504950 + 328, 0.25f);
    // Differential, drive and gear-step bytes, the understeer aid, feel scales.
    t.put(0x504AD0, {1, 2, 3, 4, 5, 6, 7, 8, 80, 5, 1});
    t.put(0x504AE0, {50});
    t.put(0x504AE8, {30});
    t.put(0x504AF0, {155, 160, 190, 192, 180, 184, 160, 165, 192, 194, 182, 186, 165, 170, 194, 196, 184, 188});
    t.put(0x504B02, {1, 1, 0});
    t.put(0x504D04, {80, 60, 50, 9});
    // The spec's curve defaults, core bytes and the view follower's words.
    t.put(0x571C78, {0, 20, 40, 60, 80, 100, 0, 0, 100, 90, 80, 70, 60, 50});
    for (std::uint32_t k = 0; k < 16; ++k) t.put(0x571C88 + k, {static_cast<int>(k % 3)});
    t.real(0x571C98, 12.0f);
    t.real(0x571CA0, 0.8f);
    return t.bytes;
}

// Signatures are computed before the table bytes go in, so a byte laid over a routine would keep
// it from matching.
sim::Program forelap_program(const std::map<std::uint32_t, std::uint8_t>& bytes) {
    ForelapRoutineImage r = forelap_routine_image(kForelapPlaces);
    r.put_bytes(bytes);
    auto image = std::make_shared<torv::CoreImage>();
    image->entry = image->load = kForelapBase;
    image->memory = r.image;
    image->size = static_cast<std::uint32_t>(r.image.size());
    return sim::Program::from_core(image, true, sim::shipped_tables(), r.routines);
}

} // namespace kelv::test
