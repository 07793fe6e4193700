#pragma once

// A volume made of whole files held in memory, read through the tests' memory reader.

#include "engine/base/error.h"
#include "engine/base/file.h"
#include "tests/support/game_volume.h"
#include "tests/support/memory_reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kelv::fuzz {

// One volume part (table of contents and data) holding the files, uncompressed.
inline std::string volume_part(const std::vector<test::GameFile>& files) {
    std::vector<test::TocEntry> entries;
    std::vector<std::string> stored;
    for (const test::GameFile& f : files) {
        test::TocEntry entry;
        entry.path = f.path;
        entry.size = static_cast<std::uint32_t>(f.bytes.size());
        entries.push_back(entry);
        stored.push_back(f.bytes);
    }
    return test::toc_part(entries, stored);
}

} // namespace kelv::fuzz
