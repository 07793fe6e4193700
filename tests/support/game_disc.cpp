/*
 * Assembles disc images from volume builders and finds a file's data in a finished ISO. A spec is
 * filled with one volume, either paged or front-table, then turned into an ISO, which can in turn
 * be converted to a CHD. The lookup reads the ISO's own directory, so a test can work out where a
 * file's bytes ended up.
 */
#include "tests/support/game_disc.h"

#include <gtest/gtest.h>

namespace kelv::test {

GameDiscSpec full_disc(const std::vector<GameFile>& files, const PagedOptions& options) {
    GameDiscSpec spec;
    spec.volumes.push_back({"VX4.VOL", paged_volume(files, options)});
    return spec;
}

GameDiscSpec forelap_disc(const std::vector<GameFile>& files) {
    GameDiscSpec spec;
    spec.volumes.push_back({"VX4.VOL", front_volume(files)});
    return spec;
}

std::filesystem::path make_game_iso(const std::filesystem::path& out, const GameDiscSpec& spec) {
    std::vector<IsoFile> files;
    // An empty name or text leaves the file out of the image altogether, which gives a disc
    // without it.
    if (!spec.system_cnf.empty()) files.push_back({"SYSTEM.CNF", spec.system_cnf});
    if (!spec.program_name.empty()) files.push_back({spec.program_name, spec.program});
    files.insert(files.end(), spec.volumes.begin(), spec.volumes.end());
    files.insert(files.end(), spec.extra.begin(), spec.extra.end());
    return make_iso(out, files, "PISTARO4");
}

std::filesystem::path make_game_chd(const std::filesystem::path& out, const std::filesystem::path& iso) {
    return make_dvd_chd(out, iso);
}

std::uint64_t iso_file_offset(const std::filesystem::path& iso, const std::string& name) {
    // Root directory records of the primary volume descriptor's root extent.
    const std::string image = read_file(iso);
    // ISO 9660 puts the primary volume descriptor in sector 16, with the root directory's record
    // at byte 156. Within a record the extent is at 2 and the size at 10.
    const std::size_t pvd = 16 * kSectorBytes;
    const std::size_t root = std::size_t{get32(image, pvd + 156 + 2)} * kSectorBytes;
    const std::size_t root_size = get32(image, pvd + 156 + 10);
    for (std::size_t at = root; at < root + root_size;) {
        const std::size_t length = static_cast<std::uint8_t>(image.at(at));
        // Directory records do not cross sectors, so a zero length marks padding: from byte 2100
        // of the image the scan goes on at 4096.
        if (length == 0) {
            at = (at / kSectorBytes + 1) * kSectorBytes;
            continue;
        }
        const std::string id = image.substr(at + 33, static_cast<std::uint8_t>(image.at(at + 32)));
        // The version suffix is cut off, so "CORE.VX4;1" matches "CORE.VX4".
        if (id.substr(0, id.find(';')) == name) return std::uint64_t{get32(image, at + 2)} * kSectorBytes;
        at += length;
    }
    ADD_FAILURE() << name << " is not in " << iso;
    return 0;
}

} // namespace kelv::test
