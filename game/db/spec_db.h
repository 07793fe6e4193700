#pragma once

// The car and race database of the disc, read through the game's file namespace.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelv::db {

class SpecDb {
public:
    using Read = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;
    using List = std::function<std::vector<std::string>(const std::string&)>;

    // Throws when the disc has no database.
    SpecDb(Read read, const List& list, std::string language);

    const std::string& folder() const { return folder_; }
    const std::string& language() const { return language_; }
    const std::vector<std::string>& table_names() const { return table_names_; }

    // Filled by the application from the program's name tables.
    std::map<int, std::string> makers, tuners, countries;

private:
    Read read_;
    std::string folder_;
    std::string language_;
    std::vector<std::string> table_names_;
};

} // namespace kelv::db
