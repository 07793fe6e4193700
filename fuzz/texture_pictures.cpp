// Texture-pack pictures of a mod over a folder made from the input (fuzz/support/fuzz_tree.h):
// the keyed PNG files found below it with the link rules, then each picture decoded through
// a pack with a small cache. Records lie below "textures/"; ">" links may point anywhere
// below the tree, outside the folder too.

#include "engine/base/log.h"
#include "engine/gs/texture_pack.h"
#include "engine/vfs/host_tree.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_tree.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    namespace tp = torv::texture_pack;
    return kelv::fuzz::guarded([&] {
        kelv::fuzz::FuzzTree tree;
        tree.make(kelv::fuzz::FuzzTree::records(data, size));
        const std::string folder = tree.path("textures");
        const std::string folder_real = torv::host_real_path(folder);
        const auto pictures = tp::pictures_in(folder);
        for (const auto& [key, path] : pictures) {
            const std::string real = torv::host_real_path(path);
            if (real.empty() || !torv::real_path_below(folder_real, real)) __builtin_trap();
            const std::size_t slash = path.rfind('/');
            if (tp::key_in_file_name(path.substr(slash + 1)) != key) __builtin_trap();
        }
        tp::Pack pack;
        pack.set_cache_limit(64 * 1024);
        const std::size_t added = pack.add_folder(folder, "m");
        if (added > pictures.size() || pack.size() != added) __builtin_trap();
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& [key, path] : pictures) {
                if (pack.source_of(key) != "m") __builtin_trap();
                const auto image = pack.find(key);
                if (!image) continue;
                if (image->width == 0 || image->height == 0 || image->width > tp::Pack::kMaxSide ||
                    image->height > tp::Pack::kMaxSide || image->texels.size() != std::size_t{image->width} * image->height)
                    __builtin_trap();
            }
        if (pack.cached_bytes() > 64 * 1024 + std::uint64_t{tp::Pack::kMaxSide} * tp::Pack::kMaxSide * 4) __builtin_trap();
    });
}
