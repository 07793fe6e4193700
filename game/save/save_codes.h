#pragma once

// The database code converters of an edition: every car and course that a save stores is
// stored as a 64-bit code, the table kind in the high half and the label's row id in the low.

#include <cstdint>
#include <functional>
#include <string>

namespace kelv::db {
class SpecDb;
}

namespace kelv::save {

inline constexpr std::uint64_t kNoCode = ~std::uint64_t{0};

struct Codes {
    // kNoCode when the kind has no table, the label is empty or not listed.
    std::function<std::uint64_t(std::uint32_t kind, const std::string& label)> code_of;
    // Empty for kNoCode, an unknown kind or an unknown id.
    std::function<std::string(std::uint64_t code)> label_of;
};

// The converters keep a reference to the database, which must outlive them, and share one
// index of each label list, built on first use and again after mods changed the lists; a
// `Codes` and its copies are used by one thread at a time.
Codes database_codes(db::SpecDb& db);

} // namespace kelv::save
