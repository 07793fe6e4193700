#pragma once

// The code index of a console program image and the table check.
//
// ProgramCode normalises the MIPS words of the image's code so that code moved elsewhere, or
// addressing data elsewhere, gives the same words: jump targets are dropped, a LUI of a
// main-memory upper half (16 to 511) and the low halves that loads, stores, ADDIU, DADDIU and
// ORI add to a known upper half are cleared, and the addresses those instructions build are
// kept. The register table follows ADDU/DADDU copies and is cleared after a jump's delay
// slot (fully) or a call's (the registers a call does not keep). Polynomial prefix hashes
// (base 0x100000001b3) give any run's hash in constant time. The code ends at the last
// return (jr ra) before a gap of more than 0x20000 bytes, so the data is left out.
//
// check_tables places each table of the catalogue in the image (at its reference address
// for the US v1.01 build itself, else through its code signatures), builds the image's
// store from the placed bytes and compares the image with it, tolerating what a release
// does differently: pointer words holding its own addresses, 50 Hz step counts (Europe), a
// shorter physics block area (Japan).
//
// Threads: a ProgramCode and a TableCheck are immutable once made; all calls are pure.

#include "game/program/program_tables.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::sim {

class ProgramCode {
public:
    ProgramCode(std::span<const std::uint8_t> image, std::uint32_t base);

    std::uint32_t base = 0;
    std::uint32_t code_end = 0;
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> addresses;
    std::vector<std::uint64_t> prefix;
    std::vector<std::uint64_t> powers;

    // 0 when address is not word-aligned, below base, or the run passes the last word.
    std::uint64_t hash(std::uint32_t address, std::uint32_t n) const;
    // Start addresses, ascending, of every run of n words with that hash.
    std::vector<std::uint32_t> find(std::uint64_t signature, std::uint32_t n) const;
    // find for each signature (its hash and length), in one pass over the code; at most the
    // first two addresses of each, enough to tell one match from many.
    std::vector<std::vector<std::uint32_t>> find_each(std::span<const Signature> signatures) const;
    std::uint32_t address_at(std::uint32_t address) const;
    // The address built `word` words after routine, minus adjustment; 0 when none.
    std::uint32_t address_in(std::uint32_t routine, std::uint32_t word, std::uint32_t adjustment) const;

private:
    // The word index of an address, or none.
    std::optional<std::size_t> index_of(std::uint64_t address) const;
};

struct TableCheck {
    struct Row {
        ProgramTable table; // bytes empty when the image's store lacks the table
        std::uint32_t found_at = 0;
        const char* how = "not found";
        std::uint32_t routine = 0;
        std::uint32_t differing = 0;
        std::uint32_t first_difference = 0;
        std::uint32_t address_words = 0;
        std::uint32_t step_counts = 0;
        std::uint32_t missing = 0;
        // False for a table whose bytes were taken from the image itself: nothing of ours to
        // compare it with.
        bool compared = true;
    };

    bool reference = false;
    std::optional<Release> release;
    std::vector<Row> rows;
    // The store the rows were compared with: the image's own (the rows' views point into it).
    std::shared_ptr<const Store> store;

    std::size_t differ() const;
    std::size_t not_found() const;
    std::vector<std::string> lines(bool all) const;
};

// Not the reference, no release, no rows, no store.
extern const TableCheck kNoCheck;

TableCheck check_tables(std::span<const std::uint8_t> image, std::uint32_t base, bool by_routines);
TableCheck check_tables(std::span<const std::uint8_t> image, std::uint32_t base, bool by_routines,
                        const TableSpec& spec);
// Compares with a given store instead of the image's own.
TableCheck check_tables(std::span<const std::uint8_t> image, std::uint32_t base, bool by_routines,
                        const TableSpec& spec, std::shared_ptr<const Store> against);

// Where the catalogue's tables lie in the image (one Placement per entry, catalogue order).
PlacedImage place_tables(std::span<const std::uint8_t> image, std::uint32_t base, bool by_code,
                         const TableSpec& spec);

} // namespace kelv::sim
