/*
 * Reports the detail levels of the car bodies in one folder of the disc and counts the cars with a
 * level marked thin. The arguments are sorted into a folder and file names, each file is read and
 * checked for its magic, and race::body_lods measures it. A file that cannot be read or measured
 * gets a line of its own and the run goes on.
 */
#include "engine/base/bytes.h"
#include "engine/base/volume.h"
#include "game/race/visuals/body_lods.h"
#include "tool/commands.h"
#include "tool/disc_access.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

// The least size is_car_file accepts, tested before the magic is looked at.
constexpr std::size_t kCarHeader = 64;

bool is_car_file(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= kCarHeader && torv::has_magic(bytes, "CAR4");
}

void print_switch(const race::car_build::Switch& s) {
    // The words are stored centre first: words 0 to 2 are the centre and word 3 the size, so they
    // print out of order.
    std::printf("           0x07 at %x: size %.3f centre (%.2f %.2f %.2f) levels %d\n", s.position,
                static_cast<double>(s.words[3]), static_cast<double>(s.words[0]), static_cast<double>(s.words[1]),
                static_cast<double>(s.words[2]), static_cast<int>(s.branches));
}

} // namespace

int cmd_carlods(Disc& disc, const Args& args) {
    std::string folder = "car/lod";
    std::vector<std::string> names;
    for (const std::string& arg : args) {
        // A slash marks an argument as the folder; if several have one, the last wins.
        if (arg.find('/') != std::string::npos) folder = arg;
        else names.push_back(arg);
    }
    if (names.empty()) {
        for (const std::string& name : disc.volume->list_dir(folder))
            if (!name.empty() && name.find('.') == std::string::npos && name.back() != '/') names.push_back(name);
    }

    int cars = 0;
    int missing = 0;
    const FileReader read = disc_reader(disc);
    for (const std::string& name : names) {
        const std::optional<std::vector<std::uint8_t>> found = read(folder + "/" + name);
        if (!found) {
            std::printf("%s: no such file\n", name.c_str());
            continue;
        }
        const std::vector<std::uint8_t>& bytes = *found;
        if (!is_car_file(bytes)) continue;
        // Counted before the measuring, so a file that fails below is still in the car total.
        ++cars;
        race::BodyLods lods;
        try {
            lods = race::body_lods(bytes);
        } catch (const std::exception& e) {
            std::printf("%-10s error: %s\n", name.c_str(), e.what());
            continue;
        }
        std::printf("%-10s switch %s size %.3f centre (%.2f %.2f %.2f) levels %d:", name.c_str(),
                    lods.has_select ? "yes" : "no", static_cast<double>(lods.size), static_cast<double>(lods.centre[0]),
                    static_cast<double>(lods.centre[1]), static_cast<double>(lods.centre[2]), lods.branches);
        bool any_missing = false;
        for (const race::BodyLods::Level& level : lods.level_stats) {
            std::printf("  [%d] %5d tris %.2fx%.2fx%.2f%s", level.level, level.triangles,
                        static_cast<double>(level.size_x), static_cast<double>(level.size_y),
                        static_cast<double>(level.size_z), level.thin ? " MISSING" : "");
            any_missing = any_missing || level.thin;
        }
        std::printf("\n");
        // The line above describes a single switch; the list follows when there are several, or
        // when none was selected.
        if (!lods.has_select || lods.selects.size() > 1)
            for (const race::car_build::Switch& s : lods.selects) print_switch(s);
        // Adds one per car, however many of its levels are thin.
        if (any_missing) ++missing;
    }
    std::printf("%d car files, %d with a level that draws no body\n", cars, missing);
    return 0;
}

} // namespace kelvtool
