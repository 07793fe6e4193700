#pragma once

// A file namespace in memory for code that reads files through callbacks: a path to the
// optional bytes, a folder to its entries (folders with a trailing "/"). Counts reads.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelv::test {

class MemoryFiles {
public:
    void add(const std::string& path, std::vector<std::uint8_t> bytes);
    void add(const std::string& path, const std::string& bytes);

    std::optional<std::vector<std::uint8_t>> read(const std::string& path);
    // Entries in the order of their paths: folders and files of `folder` ("a/b/").
    std::vector<std::string> list(const std::string& folder) const;
    int reads(const std::string& path) const;

    std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)> reader();
    std::function<std::vector<std::string>(const std::string&)> lister() const;
    const std::map<std::string, std::vector<std::uint8_t>>& files() const { return files_; }

private:
    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::map<std::string, int> reads_;
};

} // namespace kelv::test
