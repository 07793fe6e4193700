/*
 * Prints a plain-text summary of an opened disc in four stages: its identity and check status, one
 * line per volume, totals over the archive's files, and the header of the program image. The first
 * three use what the disc object already holds; only the last reads and decodes the program, so an
 * exception from there leaves the earlier lines printed.
 */
#include "engine/base/program_image.h"
#include "game/disc/disc.h"
#include "tool/commands.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kelvtool {

int cmd_info(kelv::Disc& disc, const Args&) {
    const kelv::DiscInfo& info = disc.disc_info;
    std::printf("%s\n", info.title.c_str());
    std::printf("  serial   %s  version %s  video %s\n", info.serial.c_str(), info.version.c_str(),
                info.video_mode.c_str());
    std::printf("  game     %s\n", kelv::game_name(info.game).c_str());
    // The verified flag is tested first, so it wins if both flags are set; the last text is for a
    // disc with neither.
    const char* status = info.verified ? " (verified release)"
                         : info.modified ? " (modified copy)"
                                         : " (not in the tested list)";
    std::printf("  files    %s%s\n", info.files_digest.c_str(), status);
    if (!info.problem.empty()) std::printf("  problem  %s\n", info.problem.c_str());
    for (const kelv::VolumeInfo& volume : disc.volumes) {
        // Sizes are in decimal gigabytes: 4,700,000,000 bytes prints as 4.70 GB.
        std::printf("  %-10s %zu files, %.2f GB, %s", volume.name.c_str(), static_cast<std::size_t>(volume.files),
                    static_cast<double>(volume.size) / 1e9, volume.paged ? "paged index" : "front table");
        if (volume.front_entries != 0)
            std::printf(" (front table: %zu entries the game does not read)",
                        static_cast<std::size_t>(volume.front_entries));
        std::printf("\n");
    }
    std::size_t packed = 0;
    // The byte sums are 64-bit because a 32-bit total would wrap at 4 GiB.
    std::uint64_t stored = 0;
    std::uint64_t unpacked = 0;
    for (const kelv::ImageFile& file : disc.archive->files()) {
        packed += file.packed ? 1 : 0;
        stored += file.stored_size;
        unpacked += file.size;
    }
    std::printf("  total    %zu files (%zu packed), %.2f GB on the disc, %.2f GB unpacked\n",
                disc.archive->files().size(), packed, static_cast<double>(stored) / 1e9,
                static_cast<double>(unpacked) / 1e9);
    const torv::CoreImage program = torv::CoreImage::decode(disc.read_program());
    std::printf("  program  CORE.VX4: load 0x%08X, entry 0x%08X, %u bytes\n", program.load, program.entry,
                program.size);
    return 0;
}

} // namespace kelvtool
