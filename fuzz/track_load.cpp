// A third-game course found and loaded by name: byte 0 picks the disc's region (bits 0-1:
// Japan, America, Europe; bit 2 the short edition) and the folder the course file lies in
// (bits 4-6: the region's own, "courses/", "courses/US/", "courses/UK/", "courses/EU/",
// "courses/JP/", none), byte 1 the length of the name, then the name and the course file.
// The loader either refuses with a FormatError or gives the track of that name, whose centre
// line can be walked; a name that finds no file is refused with "track: missing course file".

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/base/region.h"
#include "engine/third_game_race/track.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/engine/vfs/vfs_fixture.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using kelv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    const std::size_t length = std::min<std::size_t>(data[1], size - 2);
    const std::string name(reinterpret_cast<const char*>(data + 2), length);
    const std::string course(reinterpret_cast<const char*>(data + 2 + length), size - 2 - length);

    torv::RegionData region;
    region.region = static_cast<torv::Region>((mode & 3) % 3);
    region.game = (mode & 4) ? torv::GameKind::Ombrel : torv::GameKind::Full;
    static const char* const kFolders[] = {"", "courses/", "courses/US/", "courses/UK/", "courses/EU/", "courses/JP/"};
    const std::size_t folder = (mode >> 4) & 7;
    std::vector<kelv::test::VolumeFile> files;
    if (folder == 0)
        files.push_back({region.course_path(name, region.default_language()), course});
    else if (folder < 6)
        files.push_back({kFolders[folder] + name, course});
    // A name the volume's own table cannot hold (an empty folder name, say) makes no disc.
    std::unique_ptr<kelv::test::MemoryVolume> disc;
    try {
        disc = std::make_unique<kelv::test::MemoryVolume>(files);
    } catch (const std::exception&) {
        return 0;
    }
    disc->volume->set_region(region);
    const torv::Vfs vfs(disc->volume.get());

    std::unique_ptr<torv::track::Track> track;
    try {
        track = torv::track::Track::load(vfs, name);
    } catch (const torv::FormatError& e) {
        const std::string_view what = e.what();
        check(!what.empty());
        if (files.empty()) check(what.starts_with("track: missing course file "));
        return 0;
    }
    check(track != nullptr && !files.empty() && track->name == name);
    for (int i = -1; i < 12; ++i) {
        (void)track->point_at(static_cast<float>(i) * 25.0f, 0.0f);
        (void)track->centre_pose(static_cast<float>(i) * 25.0f);
    }
    return 0;
}
