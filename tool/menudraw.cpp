/*
 * Lists the entries of one image pack from the disc and, when an output folder is given, writes
 * each entry's data below it. menudraw_main checks the words and passes list_pack to run_on_disc;
 * list_pack then reads, parses and walks the pack. Entry names become relative file paths, so all
 * of them are checked before the first write.
 */
#include "engine/base/file.h"
#include "game/disc/disc.h"
#include "game/formats/image_pack.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/output_folder.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

// The first four bytes as text, each byte outside 32..126 shown as ".".
std::string lead_text(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
        text += bytes[i] >= 32 && bytes[i] <= 126 ? static_cast<char>(bytes[i]) : '.';
    return text;
}

// Words: the pack's path, [the folder its pictures go to].
int list_pack(Disc& disc, const Args& args) {
    // args[0] exists because menudraw_main asks for at least four words: program, "gpb", disc and
    // pack path.
    const std::string& path = args[0];
    const std::string* out = args.size() > 1 ? &args[1] : nullptr;
    const std::optional<std::vector<std::uint8_t>> bytes = disc_reader(disc)(path);
    if (!bytes) return fail("no " + path);
    const menu::ImagePack pack = menu::ImagePack::parse(*bytes);
    if (out) {
        // A pass of its own, so a bad name in the last entry stops the command before any earlier
        // entry is written.
        for (const menu::ImagePack::Entry& item : pack.entries)
            if (kelvtool::leaves_folder(item.name))
                return fail("refusing a path that leaves the output folder: " + std::string(item.name));
    }
    for (const menu::ImagePack::Entry& item : pack.entries) {
        const std::vector<std::uint8_t> data = pack.read(item);
        const std::string name(item.name);
        std::printf("%8u %8zu  %-4s  %s\n", item.size, data.size(), lead_text(data).c_str(), name.c_str());
        if (!out) continue;
        const std::filesystem::path target = std::filesystem::path(*out) / name;
        std::error_code ignored;
        // The error code is dropped because a folder that could not be made shows up as a failed
        // write just below, which throws.
        std::filesystem::create_directories(target.parent_path(), ignored);
        if (!torv::write_host_file(target.string(), data)) throw std::runtime_error("cannot write " + target.string());
    }
    return 0;
}

} // namespace

int menudraw_main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[1], "gpb") != 0) return -1;
    return run_on_disc("gpb", argv[2], list_pack, Args(argv + 3, argv + argc));
}

} // namespace kelvtool
