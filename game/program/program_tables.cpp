/*
 * Identifies which release a console program image is and turns the image into a Store of table
 * bytes laid out at reference addresses. release_of hashes the code ranges of each record. build
 * takes a catalogue entry from its built-in bytes or from its Placement, has read_placed undo the
 * release's differences, lays the release's own values on top and passes the sorted results to
 * Store::add. Catalogue and placements are paired by index, so their order must agree, while sites
 * are looked up by address. Reads then go through table_at, which falls back on far_table_at.
 */
#include "game/program/program_tables.h"

#include "engine/base/fnv1a.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace kelv::sim {
namespace {

// The element type picks Pack's overload, so unsigned char gives one byte per place: 10, 6, 4, 3,
// 2, 1, 0, 0. These 8 bytes have to equal the catalogue entry's size, or build throws.
std::vector<std::uint8_t> points_by_place() {
    const unsigned char places[6] = {10, 6, 4, 3, 2, 1};
    const unsigned char rest[2] = {0, 0};
    return Pack{}(places)(rest).bytes;
}

TableSpec make_shipped() {
    TableSpec spec;
    // Each range is [first, end): the first US one runs from 0x4413C8 to 0x44194C, 1412 bytes. A
    // digest covers raw image bytes, not normalised words.
    spec.releases = {
        {Release::us, {{{0x4413C8, 0x44194C, 0x74b88b8726c105c9}, {0x3F3B68, 0x3F4078, 0xca526b3daf3e7935},
                        {0x361908, 0x362DF8, 0xddee4b2a031785e5}}}},
        {Release::europe, {{{0x441740, 0x441CC4, 0xbae17f389e21b0cc}, {0x3F3E70, 0x3F43EC, 0x12aa5320befbb985},
                            {0x361B10, 0x3630A8, 0x4db9ea48a242704c}}}},
        {Release::japan, {{{0x439C50, 0x43A1D4, 0x1e413c8296cb8677}, {0x3EC878, 0x3ECD8C, 0xb561ef2fb5d26788},
                           {0x35BEC8, 0x35D340, 0x4a682d9056b07156}}}},
    };
    // A position in this list is also the index into PlacedImage::places, so an entry moved or
    // inserted here needs its Placement at the same index. The order is otherwise free, since
    // build sorts by address, but entries must not overlap.
    spec.catalogue = {
        {0x620218, 264, "the race globals",
         "+0x000 8 32-bit integers; +0x020 16 bytes; +0x030 9 floats; +0x054 4 bytes; +0x058 6 floats; +0x070 96 "
         "bytes; +0x0D0 5 32-bit words; +0x0E4 16 bytes; +0x0F4 a float; +0x0F8 4 bytes; +0x0FC a float; +0x100 8 "
         "bytes",
         {}},
        {0x6203C8, 1256, "the car globals",
         "+0x000 872 bytes; +0x368 21 floats; +0x3BC 8 32-bit words; +0x3DC 16 bytes; +0x3EC a float; +0x3F0 248 "
         "bytes",
         {}},
        {0x620AD8, 864, "the physics block area",
         "+0x000 30 bytes; +0x01E a 16-bit integer; +0x020 106 bytes; +0x08A 8 16-bit integers; +0x09A 410 bytes; "
         "+0x234 24 16-bit integers; +0x264 252 bytes; some aligned groups of four bytes hold console addresses",
         {}},
        {0x620E70, 64, "the photo shoot's apertures", "16 floats", {}},
        {0x622080, 688,
         "the computer drivers' pace, the TCS classes, the stepless rates, the controller settings, the speed part's "
         "damping, the aerodynamics' globals and the converter's kinds",
         "+0x000 96 bytes; +0x060 5 floats; +0x074 532 bytes; +0x288 5 floats; +0x29C 20 bytes", {}},
        {0x622420, 672,
         "tire curve B's default, the soft materials, the rally set-up, the ASCC switches, the slide effects' bytes "
         "and the cue bytes",
         "+0x000 16 bytes; +0x010 24 32-bit words; +0x070 560 bytes", {}},
        {0x622A20, 44, "the drawn driver's hands' speeds", "11 floats", {}},
        {0x623DC0, 672, "the built-in driver sets, the B-vex skill, the tuning bytes, the line order and fallbacks",
         "672 bytes", {}},
        {0x655888, 1288, "the demonstration cipher", "+0x000 256 32-bit words; +0x400 8 bytes; +0x408 256 bytes", {}},
        {0x69F4C8, 12, "the in-car view's heading follower", "3 floats", {}},
        {0x6A4028, 16, "the spec's default steering lock curve", "16 bytes (two groups of 6 and 2 bytes)", {}},
        {0x6A6188, 140, "the screen's figures by monitor size",
         "+0x000 11 32-bit words; +0x02C a zero word; +0x030 11 32-bit words; +0x05C a zero word; +0x060 11 32-bit "
         "words; the words hold console float patterns",
         {}},
        {0x6A6910, 192, "the used-car tables",
         "+0x000 fifteen rows of two 32-bit integers; +0x078 nine rows of a 32-bit distance threshold and a float", {}},
        {0x6A6EF0, 8, "a championship's points by place",
         "the points of places 1 to 6 as signed bytes, then two zero bytes", points_by_place()},
        {0x6A7C88, 16, "the ranking pass codes' key", "16 bytes", {}},
    };
    spec.release_values = {
        {Release::japan, 0x620DAF, {50}},
        {Release::japan, kGapFirst, std::vector<std::uint8_t>(kGapBytes, 0)},
    };
    // The last number is signed because the built address may lie before its table: 0x620E70 with
    // -0x4 means the code builds 0x620E6C. An empty {} has length 0 and so counts as absent.
    spec.sites = {
        {0x620218, {{{0x89a163708dcbff78, 16, 12, 0x24}, {0xf86c976fdb6b2394, 19, 10, 0x24},
                     {0x04941f9f4757e66b, 19, 8, 0x24}}}},
        {0x6203C8, {{{0x6c91c238b0020f8b, 10, 7, 0xB0}, {0x67bc4e2838a65664, 11, 8, 0xB0},
                     {0xa30e627ef32d6ae8, 12, 6, 0x4C8}}}},
        {0x620AD8, {{{0xe953ca0a463a179d, 14, 8, 0x28}, {0x546bce471a097708, 24, 1, 0x33C},
                     {0x15e86db0b91dbbd2, 27, 10, 0x28}}}},
        {0x620E70, {{{0x6e116e9d864aa31b, 16, 11, -0x4}, {}, {}}}},
        {0x622080, {{{0x6d148b24bf3ebc8d, 33, 3, 0x90}, {0x0f00ccb1988e2fac, 39, 1, 0x8C},
                     {0xda585797698cdab1, 40, 3, 0x90}}}},
        {0x622420, {{{0x2eac7713bebabc13, 10, 1, 0x88}, {0x6604842fb78ff438, 11, 1, 0x88},
                     {0x37d20800687a610b, 20, 11, 0x88}}}},
        {0x622A20, {{{0x6172833cecf88c10, 36, 13, 0x28}, {}, {}}}},
        {0x623DC0, {{{0x443ac74b12c4b72e, 24, 8, 0x94}, {0xf78606ee73beb123, 29, 25, 0},
                     {0x61976201b9e49e19, 45, 12, 0x270}}}},
        {0x655888, {{{0x465a56cf569c5da8, 28, 7, 0x400}, {0x161dc2ab738c0e7e, 72, 26, 0x408},
                     {0xa4dac7259b5f8927, 77, 20, 0x408}}}},
        {0x69F4C8, {{{0x6d3c227bb0df1250, 85, 11, 0}, {0xb915084677ddc5e1, 85, 11, 0}, {}}}},
        {0x6A4028, {{{0xc07c7b9bd538c0ae, 325, 144, 0}, {0xaf7a0c1e51b43c71, 351, 170, 0}, {}}}},
        {0x6A6188, {{{0xfdcaf8d971050728, 46, 10, 0}, {0xf894bcfbd6b8152d, 122, 6, 0}, {}}}},
        {0x6A6910, {{{0x157af9341b107e38, 49, 9, 0x7C}, {0x8fab90df3dc002b3, 92, 41, 0}, {}}}},
        {0x6A6EF0, {{{0x94a37a4e94c1c969, 4, 3, 0}, {}, {}}}},
        {0x6A7C88, {{{0x6a95a99a900dd7d9, 8, 2, 0}, {}, {}}}},
    };
    return spec;
}

// The table (of those given) whose image bytes hold the console address, and that address
// in the reference layout; 0 when none does.
std::uint32_t reference_address_of(std::uint32_t word, const std::vector<CatalogueEntry>& catalogue,
                                   const std::vector<Placement>& places, Release release) {
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const Placement& p = places[i];
        if (p.found_at == 0 || word < p.found_at) continue;
        const std::uint64_t offset = static_cast<std::uint64_t>(word) - p.found_at;
        const CatalogueEntry& t = catalogue[i];
        const bool gap = release == Release::japan && t.address <= kGapFirst &&
                         static_cast<std::uint64_t>(kGapFirst) < static_cast<std::uint64_t>(t.address) + t.size;
        // Past the gap the image offset is eight short of the table's. With the physics block area
        // placed at P in a Japanese image, P+0x350 becomes offset 0x358, hence 0x620E30. The shift
        // also shortens the accepted span: image offset 856 gives 864, the table's size, and is
        // refused.
        const std::uint64_t shift = gap && offset >= kGapFirst - t.address ? kGapBytes : 0;
        if (offset + shift < t.size) return static_cast<std::uint32_t>(t.address + offset + shift);
    }
    return 0;
}

// Bytes outside the image read as 0, so a table placed near the image's end is zero-filled there
// instead of reading past the span. The 64-bit address keeps found_at plus an offset from
// wrapping.
std::uint8_t image_byte(const PlacedImage& placed, std::uint64_t address) {
    if (address < placed.base) return 0;
    const std::uint64_t at = address - placed.base;
    return at < placed.image.size() ? placed.image[at] : 0;
}

std::uint32_t image_word(const PlacedImage& placed, std::uint64_t address) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(image_byte(placed, address + k)) << (8 * k);
    return v;
}

// A table's bytes read from its place in the image, the release's differences undone.
std::vector<std::uint8_t> read_placed(const CatalogueEntry& t, const Placement& p, Release release,
                                      const PlacedImage& placed, const TableSpec& spec) {
    std::vector<std::uint8_t> out(t.size, 0);
    const bool gap = release == Release::japan && t.address <= kGapFirst &&
                     static_cast<std::uint64_t>(kGapFirst) < static_cast<std::uint64_t>(t.address) + t.size;
    // The image address of table offset j (none inside the gap).
    auto source = [&](std::uint32_t j, std::uint64_t& at) {
        const std::uint64_t l = static_cast<std::uint64_t>(t.address) + j;
        // For the physics block area the gap covers offsets 846 to 853: offset 845 reads
        // found_at+845, those eight read nothing and stay zero, and 854 reads found_at+846.
        if (gap && l >= kGapFirst && l < kGapFirst + kGapBytes) return false;
        at = static_cast<std::uint64_t>(p.found_at) + j - (gap && l >= kGapFirst + kGapBytes ? kGapBytes : 0);
        return true;
    };
    for (std::uint32_t j = 0; j < t.size; ++j) {
        std::uint64_t at = 0;
        if (!source(j, at)) continue;
        std::uint8_t v = image_byte(placed, at);
        // A European count becomes its 60 Hz value by 6/5: 50 gives 60. The limit 210 gives 252;
        // the next multiple, 215, would give 258 and overflow the byte. Zero and values that are
        // not multiples of 5 are kept. The place is tested by reference address, not by image
        // address.
        if (release == Release::europe && is_step_count_place(t.address + j) && v >= 5 && v <= 210 && v % 5 == 0)
            v = static_cast<std::uint8_t>(v / 5 * 6);
        out[j] = v;
    }
    if (!placed.by_signatures) return out;
    for (std::uint32_t j = 0; j + 4 <= t.size; ++j) {
        if ((t.address + j) % 4 != 0) continue;
        std::uint64_t at = 0;
        if (!source(j, at)) continue;
        // Words that straddle the gap are not pointers.
        std::uint64_t last = 0;
        // In a Japanese image the word at 0x620E24 has two bytes ahead of the gap and two inside
        // it, so source refuses its last byte and the word stays as copied.
        if (!source(j + 3, last) || last != at + 3) continue;
        const std::uint32_t word = image_word(placed, at);
        if (!is_memory_address(word)) continue;
        // A pointer into none of the placed tables gives 0 and keeps the image's value.
        const std::uint32_t moved = reference_address_of(word, spec.catalogue, placed.places, release);
        if (moved == 0) continue;
        for (int k = 0; k < 4; ++k) out[j + k] = static_cast<std::uint8_t>(moved >> (8 * k));
    }
    return out;
}

// A table while build may still change it: release values are copied into bytes before Store::add
// takes the buffer over. what is only a pointer, so its string has to outlive the Store.
struct Item {
    const char* what;
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

} // namespace

// By release: its disc serial, a blank and its version. The serials are placeholders of the
// serials' form (four capital letters, a hyphen, five digits), not the releases' own.
constexpr const char* kReleaseNames[] = {"KLVU-00001 v1.01", "KLVE-00002 v1.00", "KLVJ-00003 v1.05"};

const char* release_name(Release release) {
    const auto i = static_cast<std::size_t>(release);
    return kReleaseNames[i < std::size(kReleaseNames) ? i : 0];
}

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) { return torv::fnv1a64(bytes); }

const TableSpec& shipped_tables() {
    static const TableSpec spec = make_shipped();
    return spec;
}

const Site* site_of(const TableSpec& spec, std::uint32_t address) {
    for (const Site& s : spec.sites)
        if (s.address == address) return &s;
    return nullptr;
}

// All the bounds are checked before any hashing, because subspan with a start below base or an end
// past the image is undefined. end is 64-bit, so base plus size cannot wrap.
bool matches(const ReleaseCode& record, std::span<const std::uint8_t> image, std::uint32_t base) {
    const std::uint64_t end = static_cast<std::uint64_t>(base) + image.size();
    for (const auto& r : record.ranges)
        if (r.first < base || r.end > end || r.end < r.first) return false;
    for (const auto& r : record.ranges)
        if (fnv1a64(image.subspan(r.first - base, r.end - r.first)) != r.digest) return false;
    return true;
}

std::optional<Release> release_of(std::span<const std::uint8_t> image, std::uint32_t base,
                                  std::span<const ReleaseCode> records) {
    for (const ReleaseCode& record : records)
        if (matches(record, image, base)) return record.release;
    return std::nullopt;
}

std::optional<Release> release_of(std::span<const std::uint8_t> image, std::uint32_t base) {
    return release_of(image, base, shipped_tables().releases);
}

// The first test takes one byte in every eight, 16 places in all; the second takes 16 bytes in a
// row. Both lie in the car globals, at offsets 0x41C to 0x494 and 0x4B8 to 0x4C7.
bool is_step_count_place(std::uint32_t address) {
    if (address >= 0x6207E4 && address <= 0x62085C && (address - 0x6207E4) % 8 == 0) return true;
    return address >= 0x620880 && address <= 0x62088F;
}

void Store::add(const char* what, std::uint32_t address, std::vector<std::uint8_t> bytes) {
    if (!tables.empty() && static_cast<std::uint64_t>(tables.back().address) + tables.back().bytes.size() > address)
        throw std::logic_error("program_tables: two tables overlap");
    // Moving the buffers on growth keeps each buffer's bytes where they are.
    buffers.push_back(std::move(bytes));
    tables.push_back({what, address, buffers.back()});
    // Only the first 16 starts are kept here. Once there is a 17th table, table_at sees the size
    // and turns to far_table_at instead.
    if (tables.size() <= kStarts) starts_[tables.size() - 1] = address;
}

// Needs the ascending order that add enforces. upper_bound gives the first table starting after
// the address, so only the one before it can hold the address. That one may still end too early:
// 0x620320 is just past the race globals and gives null.
const ProgramTable* Store::far_table_at(std::uint32_t address) const {
    auto after = std::upper_bound(tables.begin(), tables.end(), address,
                                  [](std::uint32_t a, const ProgramTable& t) { return a < t.address; });
    if (after == tables.begin()) return nullptr;
    const ProgramTable& t = *(after - 1);
    return address - t.address < t.bytes.size() ? &t : nullptr;
}

std::size_t Store::byte_count() const {
    std::size_t n = 0;
    for (const auto& t : tables) n += t.bytes.size();
    return n;
}

Store build(Release release, const PlacedImage& placed, const TableSpec& spec) {
    std::vector<Item> items;
    items.reserve(spec.catalogue.size());
    for (std::size_t i = 0; i < spec.catalogue.size(); ++i) {
        const CatalogueEntry& t = spec.catalogue[i];
        // A built-in table is taken whether or not it was placed, so it is present even in the
        // store of an image where nothing was found.
        if (!t.built_in.empty()) {
            if (t.built_in.size() != t.size) throw std::logic_error("program_tables: a table packs to the wrong size");
            items.push_back({t.what, t.address, t.built_in});
            continue;
        }
        if (i >= placed.places.size() || placed.places[i].found_at == 0) continue;
        items.push_back({t.what, t.address, read_placed(t, placed.places[i], release, placed, spec)});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.address < b.address; });

    for (const Own& own : spec.release_values) {
        if (own.release != release || own.bytes.empty()) continue;
        const std::uint64_t end = static_cast<std::uint64_t>(own.address) + own.bytes.size();
        // True only when the whole value fits in one table; one that runs over a table's end
        // counts as misplaced even if another table starts there.
        auto holds = [&](std::uint32_t address, std::uint64_t size) {
            return address <= own.address && end <= static_cast<std::uint64_t>(address) + size;
        };
        // The catalogue decides whether a value is misplaced; a table the image lacks just
        // takes nothing.
        if (std::none_of(spec.catalogue.begin(), spec.catalogue.end(),
                         [&](const CatalogueEntry& t) { return holds(t.address, t.size); }))
            throw std::logic_error("program_tables: a release's value outside every table");
        // Runs after the image bytes are in, so a release value overrides them: for Japan, 50
        // lands at offset 0x2D7 of the physics block area whatever the image held.
        for (Item& item : items)
            if (holds(item.address, item.bytes.size()))
                std::copy(own.bytes.begin(), own.bytes.end(), item.bytes.begin() + (own.address - item.address));
    }

    Store store;
    store.buffers.reserve(items.size());
    store.tables.reserve(items.size());
    // Hands each buffer over, which is why the items must already be sorted and final. Returning
    // the Store moves it at most, so the buffers' bytes stay put and the views into them hold.
    for (Item& item : items) store.add(item.what, item.address, std::move(item.bytes));
    return store;
}

} // namespace kelv::sim
