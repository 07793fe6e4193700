#pragma once

// Program memories built in code for the name-table search: strings and lists of 8-byte
// entries (u32 number, u32 console address of the name) placed one after another, each
// with zero bytes before it, at a chosen console base address.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::test {

class ProgramMemory {
public:
    explicit ProgramMemory(std::uint32_t base, std::size_t size = 64 * 1024);

    std::uint32_t base() const { return base_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    // Places a zero-terminated string after a zero byte; its console address.
    std::uint32_t string(std::string_view text);
    // Places entries of (number, name address) at a 4-byte boundary, followed by an entry
    // that is no entry; the offset of the first.
    std::size_t entries(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& list);
    // A list whose names are placed as strings first (each name once per list).
    std::size_t list(const std::vector<std::pair<std::uint32_t, std::string>>& names);

    void put_u32(std::size_t offset, std::uint32_t value);

private:
    std::size_t take(std::size_t count, std::size_t align);

    std::uint32_t base_;
    std::vector<std::uint8_t> bytes_;
    std::size_t next_ = 16;
};

// A makers list as the program holds it: "renault", "zentova" and more makers.
std::vector<std::pair<std::uint32_t, std::string>> sample_makers();

} // namespace kelv::test
