// ImagePack::parse over arbitrary bytes, every entry read, and the entries decoded as
// pictures through a Project (plain and face variants).

#include "engine/base/error.h"
#include "game/formats/image_pack.h"
#include "game/menu/project.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const kelv::menu::ImagePack pack = kelv::menu::ImagePack::parse(bytes);
        // At most 64 entries are read, so an input declaring a long entry table can't make one run
        // slow.
        for (std::size_t i = 0; i < std::min<std::size_t>(pack.entries.size(), 64); ++i) {
            // The inner try keeps a FormatError from one entry from skipping the entries after it;
            // the outer one is left for parse itself.
            try {
                (void)pack.read(pack.entries[i]);
            } catch (const torv::FormatError&) {
            }
        }
    } catch (const torv::FormatError&) {
    }

    const std::string layout = "RootWindow { name string { \"fuzz\" } }";
    // The reader serves two paths, the one-window layout and the raw input as the US folder's
    // pack.gpb, and answers nullopt for the rest, so the same bytes parsed above now go through
    // the Project's own loading.
    kelv::menu::Project project(
        [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            if (path == "projects/fuzz/fuzz.mproject") return std::vector<std::uint8_t>(layout.begin(), layout.end());
            if (path == "projects/fuzz/US/pack.gpb") return std::vector<std::uint8_t>(data, data + size);
            return std::nullopt;
        },
        "fuzz", "US");
    project.forelap = true;
    try {
        const kelv::menu::Project::Pack& pack = project.pack_of("pack");
        if (pack.index) {
            // The names are copied out before image() is called, so the loop below doesn't lean on
            // the pack's index while pictures are decoded. Here a FormatError ends the whole loop.
            std::vector<std::string> names;
            for (std::size_t i = 0; i < std::min<std::size_t>(pack.index->entries.size(), 16); ++i)
                names.emplace_back(pack.index->entries[i].name);
            for (const std::string& name : names) {
                (void)project.image("pack", name);
                (void)project.image("pack", name, true);
            }
        }
    } catch (const torv::FormatError&) {
    }
    return 0;
}
