/*
 * Groups the disc's files by top directory, extension and first four bytes, then prints a file
 * count, a byte total and one sample name per group. cmd_survey walks the archive's list and
 * fetches the start of each file; survey_key turns name and start into text that serves both as
 * map key and as printed column. Rows are printed only after the whole walk, so a single
 * unreadable file ends the command with 1 and no table.
 */
#include "game/disc/disc.h"
#include "tool/commands.h"
#include "tool/disc_access.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelvtool {

namespace {

// The extension is taken from the leaf, so a dot in a directory does not count: "a/b.c/d" gives
// top "a" and extension "-".
std::string survey_key(const std::string& path, const std::vector<std::uint8_t>& head) {
    const std::size_t slash = path.find('/');
    const std::string top = slash == std::string::npos ? "(root)" : path.substr(0, slash);
    const std::size_t last_slash = path.rfind('/');
    const std::string leaf = last_slash == std::string::npos ? path : path.substr(last_slash + 1);
    const std::size_t dot = leaf.rfind('.');
    const std::string extension = dot == std::string::npos ? "-" : leaf.substr(dot + 1);
    std::string lead;
    if (head.size() < 4) {
        lead = "(short)";
    } else if (std::all_of(head.begin(), head.begin() + 4, [](std::uint8_t c) { return c >= 32 && c <= 126; })) {
        lead.assign(head.begin(), head.begin() + 4);
    } else {
        lead = "(binary)";
    }
    char key[160];
    // The widths are minimums, so a longer name pushes its row out of line instead of being cut.
    std::snprintf(key, sizeof key, "%-13s .%-9s %-9s", top.c_str(), extension.c_str(), lead.c_str());
    return key;
}

} // namespace

int cmd_survey(kelv::Disc& disc, const Args&) {
    struct Group {
        std::size_t files = 0;
        unsigned long long bytes = 0;
        std::string first;
    };
    std::map<std::string, Group> groups;
    const FileReader read = disc_reader(disc);
    for (const kelv::ImageFile& file : disc.archive->files()) {
        std::vector<std::uint8_t> head;
        try {
            // A packed file is read whole through the reader; otherwise at most 16 bytes are asked
            // for.
            if (file.packed) {
                std::optional<std::vector<std::uint8_t>> bytes = read(file.name);
                if (!bytes) throw std::runtime_error("not in the game volume");
                head = std::move(*bytes);
            } else {
                head = disc.image->read_at(file.offset, std::min<std::size_t>(file.size, 16));
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s: %s\n", file.name.c_str(), error.what());
            return 1;
        }
        Group& group = groups[survey_key(file.name, head)];
        // The count is tested before it rises, so the sample is the group's first file in archive
        // order.
        if (group.files++ == 0) group.first = file.name;
        group.bytes += file.size;
    }
    for (const auto& [key, group] : groups)
        std::printf("%s %6zu files %12llu bytes  %s\n", key.c_str(), group.files, group.bytes, group.first.c_str());
    return 0;
}

} // namespace kelvtool
