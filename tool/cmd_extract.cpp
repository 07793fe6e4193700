/*
 * Writes the game volume's files whose path begins with args[0] under the folder args[1], keeping
 * their paths; a refused path or failed write ends the run and leaves the earlier files in place.
 */
#include "game/disc/disc.h"
#include "tool/commands.h"
#include "tool/output_folder.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace kelvtool {

int cmd_extract(kelv::Disc& disc, const Args& args) {
    const std::string& prefix = args[0];
    const std::string& out = args[1];
    std::size_t written = 0;
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        if (entry.path.compare(0, prefix.size(), prefix) != 0) continue;
        if (leaves_folder(entry.path)) return fail("refusing a path that leaves the output folder: " + entry.path);
        if (!write_output(out + "/" + entry.path, disc.volume->read(entry))) return 1;
        ++written;
    }
    std::printf("%zu files written to %s\n", written, out.c_str());
    // A prefix that matches nothing is an error.
    return written == 0 ? fail("no file of the disc's game volume begins with " + prefix) : 0;
}

} // namespace kelvtool
