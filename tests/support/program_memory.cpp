/*
 * Lays strings and entry lists into one zeroed buffer. Each piece gets its room from take, which
 * moves a cursor forward, so pieces follow one another without overlapping. list places its names
 * first and then points its entries at them.
 */
#include "tests/support/program_memory.h"

#include <map>
#include <stdexcept>

namespace kelv::test {

ProgramMemory::ProgramMemory(std::uint32_t base, std::size_t size) : base_(base), bytes_(size, 0) {}

// At least eight bytes are skipped before rounding up: with the cursor at 31 and align 4, the
// piece starts at 40. A piece that does not fit throws.
std::size_t ProgramMemory::take(std::size_t count, std::size_t align) {
    next_ = (next_ + 8 + align - 1) / align * align; // zero bytes before every piece
    const std::size_t at = next_;
    if (at + count > bytes_.size()) throw std::length_error("program memory full");
    next_ += count;
    return at;
}

std::uint32_t ProgramMemory::string(std::string_view text) {
    const std::size_t at = take(text.size() + 1, 1);
    for (std::size_t i = 0; i < text.size(); ++i) bytes_[at + i] = static_cast<std::uint8_t>(text[i]);
    return base_ + static_cast<std::uint32_t>(at);
}

void ProgramMemory::put_u32(std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t ProgramMemory::entries(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& list) {
    // The extra eight bytes stay zero and form the closing entry.
    const std::size_t at = take(8 * list.size() + 8, 4);
    for (std::size_t i = 0; i < list.size(); ++i) {
        put_u32(at + 8 * i, list[i].first);
        put_u32(at + 8 * i + 4, list[i].second);
    }
    return at;
}

std::size_t ProgramMemory::list(const std::vector<std::pair<std::uint32_t, std::string>>& names) {
    std::map<std::string, std::uint32_t> placed;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
    for (const auto& [number, name] : names) {
        auto it = placed.find(name);
        if (it == placed.end()) it = placed.emplace(name, string(name)).first;
        list.emplace_back(number, it->second);
    }
    return entries(list);
}

std::vector<std::pair<std::uint32_t, std::string>> sample_makers() {
    return {{0, "renault"}, {1, "zentova"}, {2, "alder"}, {3, "brenna"}, {4, "corvan"}};
}

} // namespace kelv::test
