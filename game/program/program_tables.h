#pragma once

// The fifteen tables of the full edition's console program that the game code reads, keyed
// by the console addresses of the US release v1.01 (the reference layout) whatever release
// is on the disc. The game ships none of their bytes: each program image gets a store built
// from its own bytes (`build`), once, where the table check placed the tables. Only the
// catalogue, the identification records, the code signatures, the release values and the
// points by place are written here.
//
// Table data faults (never disc faults) throw std::logic_error "program_tables: ...":
//   "a table packs to the wrong size", "a release's value outside every table",
//   "two tables overlap".
//
// Threads: everything here is pure or reads constants made once under thread-safe
// initialisation; a built Store is immutable and may be read from any thread.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/base/ee_float.h"

namespace kelv::sim {

enum class Release : std::uint8_t { us = 0, europe = 1, japan = 2 };

// The release's disc serial (a placeholder), a blank and its version ("KLVU-00001 v1.01",
// "KLVE-00002 v1.00", "KLVJ-00003 v1.05").
const char* release_name(Release release);

// 64-bit FNV-1a (offset basis 0xcbf29ce484222325, prime 0x100000001b3).
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);

// One identification record: three console address ranges [first, end) and their digests.
struct ReleaseCode {
    struct Range {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
        std::uint64_t digest = 0;
    };
    Release release = Release::us;
    std::array<Range, 3> ranges{};
};

// A code signature: the hash of `length` normalised words (0: absent), the index of the
// word in the run that builds an address inside the table, and that address minus the
// table's address.
struct Signature {
    std::uint64_t hash = 0;
    std::uint32_t length = 0;
    std::uint32_t word = 0;
    std::int32_t amount = 0;
};

struct Site {
    std::uint32_t address = 0;
    std::array<Signature, 3> signatures{};
};

// One table of the catalogue. `built_in` holds the bytes of a table kept in code (packed
// with Pack); every other table is read from the image.
struct CatalogueEntry {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    const char* what = "";
    const char* layout = "";
    std::vector<std::uint8_t> built_in;
};

// A release's own value: in that release's store these bytes replace the table bytes from
// address on.
struct Own {
    Release release = Release::us;
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
};

// Everything the identification, the check and the store builds read. shipped_tables()
// gives the game's; tests inject their own.
struct TableSpec {
    std::vector<ReleaseCode> releases; // tried in order
    std::vector<CatalogueEntry> catalogue;
    std::vector<Own> release_values;
    std::vector<Site> sites; // one per catalogue table, looked up by address
};

const TableSpec& shipped_tables();
const Site* site_of(const TableSpec& spec, std::uint32_t address);

// The release whose three digests the image matches (image = memory from base on), or none.
// A record is tried only when its three ranges lie inside the image.
std::optional<Release> release_of(std::span<const std::uint8_t> image, std::uint32_t base);
std::optional<Release> release_of(std::span<const std::uint8_t> image, std::uint32_t base,
                                  std::span<const ReleaseCode> records);
// True when the record's three ranges lie in the image and their digests match.
bool matches(const ReleaseCode& record, std::span<const std::uint8_t> image, std::uint32_t base);

// Little-endian packer of the tables kept in code; a console float goes in as its pattern.
class Pack {
public:
    std::vector<std::uint8_t> bytes;

    Pack& operator()(unsigned char value) {
        bytes.push_back(value);
        return *this;
    }
    Pack& operator()(unsigned short value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        return *this;
    }
    Pack& operator()(unsigned int value) {
        return (*this)(static_cast<unsigned short>(value))(static_cast<unsigned short>(value >> 16));
    }
    Pack& operator()(torv::ee::F value) { return (*this)(static_cast<unsigned int>(value.bits)); }
    template <typename T, std::size_t N>
    Pack& operator()(const T (&values)[N]) {
        for (const T& v : values) (*this)(v);
        return *this;
    }
};

struct ProgramTable {
    const char* what = "";
    std::uint32_t address = 0;
    std::span<const std::uint8_t> bytes;
};

// One image's tables, ascending by address, none overlapping. The views point into the
// buffers, so a Store is moved, never copied.
class Store {
public:
    Store() = default;
    Store(Store&&) = default;
    Store& operator=(Store&&) = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store() {
        tables.clear();
        buffers.clear();
    }

    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<ProgramTable> tables;

    // Appends a table; throws "program_tables: two tables overlap" when it starts before the
    // last one ends (tables that meet are accepted).
    void add(const char* what, std::uint32_t address, std::vector<std::uint8_t> bytes);

    // The table that holds the address, or null. The first tables' starts are counted
    // without branches: reads are spread over the tables, so a branching search mispredicts.
    const ProgramTable* table_at(std::uint32_t address) const {
        std::size_t count = 0;
        for (std::size_t i = 0; i < kStarts; ++i) count += starts_[i] <= address;
        if (count > tables.size() || tables.size() > kStarts) return far_table_at(address);
        if (count == 0) return nullptr;
        const ProgramTable& t = tables[count - 1];
        return address - t.address < t.bytes.size() ? &t : nullptr;
    }
    std::size_t byte_count() const;

private:
    static constexpr std::size_t kStarts = 16;
    // The first kStarts tables' addresses; all ones past the last table.
    std::array<std::uint32_t, kStarts> starts_ = no_starts();
    static constexpr std::array<std::uint32_t, 16> no_starts() {
        std::array<std::uint32_t, 16> a{};
        a.fill(0xFFFFFFFFu);
        return a;
    }
    // Larger stores, and the all-ones address that the padding also counts: a binary search.
    const ProgramTable* far_table_at(std::uint32_t address) const;
};

// Where the check placed a table in the image; found_at 0 when it was not found.
struct Placement {
    std::uint32_t found_at = 0;
    const char* how = "not found";
    std::uint32_t routine = 0;
};

// An image with its tables placed: one Placement per catalogue entry, in catalogue order.
struct PlacedImage {
    std::span<const std::uint8_t> image;
    std::uint32_t base = 0;
    std::vector<Placement> places;
    bool by_signatures = false; // placed through code signatures
};

// The Japanese release lacks eight bytes of the physics block area; what follows them lies
// eight bytes lower in its image.
inline constexpr std::uint32_t kGapFirst = 0x620E26;
inline constexpr std::uint32_t kGapBytes = 8;
// The European release's 50 Hz step counts (for the reference's 60 Hz ones).
bool is_step_count_place(std::uint32_t address);
// A word-aligned console address in main memory.
constexpr bool is_memory_address(std::uint32_t word) {
    return word >= 0x100000 && (word & 0xFF000003u) == 0;
}

// The store of an image: each table kept in code from its packed bytes, each placed table
// from the image with the release's own differences undone (the Japanese gap, 50 Hz step
// counts, pointer words of a signature-placed image moved back to reference addresses),
// then the release's own values. A table neither kept in code nor placed is absent.
Store build(Release release, const PlacedImage& placed, const TableSpec& spec = shipped_tables());

} // namespace kelv::sim
