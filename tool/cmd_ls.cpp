/*
 * Lists one folder of the disc's volume, or the root without an argument, with a size beside each
 * file and a blank column beside each subfolder.
 */
#include "game/disc/disc.h"
#include "tool/commands.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kelvtool {

int cmd_ls(kelv::Disc& disc, const Args& args) {
    const std::string folder = args.empty() ? std::string() : args[0];
    std::string prefix = folder;
    // Children are looked up by full path below, so "a/b" must become "a/b/" before a name is
    // appended.
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    const std::vector<std::string> children = disc.volume->list_dir(folder);
    // An empty root is no error: nothing is printed and the result is 0.
    if (children.empty() && !folder.empty()) {
        const bool file = disc.volume->find(folder) != nullptr;
        std::fprintf(stderr, "error: %s %s\n", folder.c_str(),
                     file ? "is a file, not a folder (extract copies it out)" : "is not a folder of the disc");
        return 1;
    }
    for (const std::string& child : children) {
        if (!child.empty() && child.back() == '/') {
            std::printf("%12s  %s\n", "", child.c_str());
            continue;
        }
        const torv::Volume::Entry* entry = disc.volume->find(prefix + child);
        std::printf("%12u  %s\n", entry ? entry->size : 0u, child.c_str());
    }
    return 0;
}

} // namespace kelvtool
