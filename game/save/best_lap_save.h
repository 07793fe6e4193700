#pragma once

// A best-lap replay kept as a memory-card save folder: the particulars the save page shows and
// the writer of the folder. In this form the folder holds the data file only, named as the
// folder; a folder name that is not one path component is refused.
//
// Threads: independent calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::save {

struct ReplayParticulars {
    std::uint64_t car_id = 0;
    std::uint64_t course_id = 0;
    std::string name;
    std::string course;
    std::string car_name;
    std::int64_t time_ms = 0;
    std::int32_t mode_index = 0;
    std::int32_t mode_number = -1;
    std::uint8_t zero = 0;
    bool license = false;
};

enum class BestLapResult { ok = 0, bad_folder = 1, cannot_write = 2 };

using DiscReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;

// Writes `data` as card/<folder code><folder name>/<folder code><folder name>; `written` takes
// the folder's name inside the card. The folder code and name must make one path component.
BestLapResult write_best_lap(const std::string& card, const std::string& folder_code, const DiscReader& reader,
                             std::span<const std::uint8_t> data, const ReplayParticulars& particulars,
                             const std::string& icon_path, const std::string& title, const std::string& folder_name,
                             std::string* written);

// "OK", "bad folder name", "cannot write".
std::string result_name(BestLapResult result);

} // namespace kelv::save
