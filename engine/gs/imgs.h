#pragma once

// IMGS image sets: a table of named entries, each pointing at one of the Tex1 sets stored
// after the table. A parsed Imgs is plain data and holds no bytes of the file.

#include "engine/gs/tex1.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::menu {

class Imgs {
public:
    static constexpr std::uint32_t kMaxEntries = 65536;

    struct Entry {
        std::string name;
        std::uint32_t set_index = 0;
        std::size_t offset = 0; // of the entry's Tex1 set in the file
        std::size_t size = 0;
    };

    std::vector<Entry> entries;

    static bool is_imgs(std::span<const std::uint8_t> data);
    static Imgs parse(std::span<const std::uint8_t> data);

    // The first entry with exactly this name (case-sensitive), or -1.
    int find(std::string_view name) const;
    // The entry's Tex1 bytes and its picture (texture 0's region; 0 x 0 for a set without
    // textures), from the bytes that were parsed. A position beyond the list throws
    // std::out_of_range.
    std::span<const std::uint8_t> set(std::span<const std::uint8_t> file, std::size_t entry) const;
    Tex1::Image decode(std::span<const std::uint8_t> file, std::size_t entry) const;
};

} // namespace torv::menu
