#pragma once

// A volume reader over bytes held in memory, and a volume made of whole files that way.

#include "engine/base/error.h"
#include "engine/base/file.h"
#include "tests/support/game_volume.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kelv::fuzz {

class BytesReader final : public torv::Reader {
public:
    explicit BytesReader(std::string bytes, std::string name = "memory")
        : bytes_(std::move(bytes)), name_(std::move(name)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::string& path() const override { return name_; }
    using Reader::read_at;
    void read_at(std::uint64_t offset, void* buffer, std::size_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset) throw torv::FormatError("read past end of " + name_);
        if (count) std::memcpy(buffer, bytes_.data() + offset, count);
    }

private:
    std::string bytes_;
    std::string name_;
};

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
