/*
 * Walks the disc archive's files under a name prefix and either counts their textures or dumps
 * them as a texture pack; the output word "-" chooses counting. Both ways fill the same per-folder
 * groups, which are printed at the end in name order. Counting remembers the texture keys met so
 * far across files, while dumping leaves the saving to dump_file and the closing list to finish.
 */
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/disc_access.h"

#include "engine/base/file.h"
#include "engine/scene/scene.h"
#include "engine/gs/texture_pack.h"
#include "game/disc/disc.h"
#include "game/mods/mod_order.h"
#include "game/mods/texture_files.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

struct Group {
    std::size_t files = 0;
    std::size_t textures = 0;
};

// The part of a path before its second "/", or the whole path.
std::string group_of(const std::string& path) {
    // For example "a/b/c" gives "a/b", while "a/b" and "a" come back whole.
    const std::size_t first = path.find('/');
    if (first == std::string::npos) return path;
    const std::size_t second = path.find('/', first + 1);
    return second == std::string::npos ? path : path.substr(0, second);
}

} // namespace

int cmd_textures(Disc& disc, const Args& args) {
    if (args.empty()) return usage_error("textures", args);
    const std::string& out = args[0];
    const std::string prefix = args.size() > 1 ? args[1] : std::string();
    const bool counting = out == "-";

    const settings::ReadFile read = disc_reader(disc);

    // A folder that cannot be made (a file in its place, say) stops the dump before any file
    // is read, and the file is left as it was.
    if (!counting && !torv::host_make_dir(out))
        return fail("cannot make the dump folder " + out);

    torv::texture_pack::Dump dump(counting ? std::string() : out);
    std::unordered_set<std::uint64_t> seen;
    double pixels = 0.0;
    std::map<std::string, Group> groups;
    if (disc.archive) {
        for (const ImageFile& file : disc.archive->files()) {
            // With no prefix given every name passes starts_with, so has_pack_textures alone
            // decides.
            if (!file.name.starts_with(prefix) || !settings::has_pack_textures(file.name)) continue;
            const std::optional<std::vector<std::uint8_t>> bytes = read(file.name);
            if (!bytes) continue;
            std::size_t count = 0;
            if (counting) {
                settings::for_each_texture(file.name, *bytes, read,
                                           [&](const std::string&, const torv::texture_pack::FileTexture& t) {
                                               // A key met before ends the callback, so a texture
                                               // shared by several files counts once, for the first
                                               // file that holds it, and its pixels are not added
                                               // again.
                                               if (!seen.insert(t.key).second) return;
                                               ++count;
                                               // The texture pointer may be null; the key still
                                               // counts but adds no pixels. The cast makes the
                                               // product a double, so it cannot overflow an
                                               // integer.
                                               if (t.texture)
                                                   pixels += static_cast<double>(t.texture->width) * t.texture->height;
                                           });
            } else {
                count = settings::dump_file(dump, file.name, *bytes, read, nullptr);
            }
            Group& group = groups[group_of(file.name)];
            // A file whose count is 0 is not added to the group's files, yet the group still gets
            // a row, perhaps with zeros.
            if (count != 0) ++group.files;
            group.textures += count;
        }
    }
    for (const auto& [name, group] : groups)
        std::printf("%-24s %6zu files %7zu textures\n", name.c_str(), group.files, group.textures);
    if (counting) {
        std::printf("%zu textures, %.1f million pixels\n", seen.size(), pixels / 1e6);
    } else {
        std::printf("%zu textures saved in %s\n", static_cast<std::size_t>(dump.written()), out.c_str());
        if (!dump.finish()) return fail("cannot write the dump's list " + out + "/textures.txt");
    }
    return 0;
}

} // namespace kelvtool
