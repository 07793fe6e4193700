// The mod folder scan over a folder tree made from the input (fuzz/support/fuzz_tree.h):
// mod.ini files, the cars, makers, events and wheels definition lists, liveries, textures
// and the link rules, then reads of every file the namespace serves. Records below "mods/"
// make the mods folder; a top-level "config.ini" is the settings document; anything else
// lies beside the mods folder, where links may point.

#include "engine/base/file.h"
#include "engine/base/ini.h"
#include "engine/base/log.h"
#include "engine/car_visuals/rim_shape.h"
#include "engine/gs/texture_pack.h"
#include "engine/vfs/host_tree.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_tree.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

// A host path the scan listed must resolve below its mod's folder.
void inside(const std::string& root_real, const std::string& path) {
    // An empty result means the path no longer resolves, for example a link with no target, and is
    // let through; what does resolve is compared after links are followed, so a link leading out
    // of the mod traps.
    const std::string real = torv::host_real_path(path);
    if (!real.empty() && !torv::real_path_below(root_real, real)) __builtin_trap();
}

// Works on one snapshot of the scan's result and compares it with what the same Vfs serves through
// its reads. It changes nothing in the Vfs itself, so it can run again after each change of state.
void check(const torv::Vfs& vfs) {
    const auto state = vfs.snapshot();
    for (const torv::ModInfo& mod : state->mods) {
        const std::string root = torv::host_real_path(mod.folder);
        // Without a resolved folder there is no root to compare the mod's paths with.
        if (root.empty()) continue;
        for (const auto* list : {&mod.cars, &mod.makers, &mod.events, &mod.liveries, &mod.wheels})
            for (const std::string& path : *list) inside(root, path);
        for (const auto& [key, path] : mod.textures) inside(root, path);
        for (const std::string& file : mod.files) {
            // Listed names must already be in normal form: normalising one again has to give the
            // same text.
            if (torv::normalize_vfs_path(file) != file) __builtin_trap();
            inside(root, mod.folder + "/files/" + file);
        }
    }
    for (const torv::Vfs::FileEntry& entry : state->files) {
        const std::string path(entry.path);
        const auto bytes = vfs.read(path);
        // A listed file may fail to read; one that does read must also exist, name a source and
        // stream the same first bytes.
        if (!bytes) continue;
        if (!vfs.exists(path) || vfs.source_of(path).empty()) __builtin_trap();
        const auto stream = vfs.open_stream(path);
        // At most 64 bytes are compared, fewer for a shorter file: a 10-byte file gives n = 10.
        if (stream && stream->size == bytes->size() && !bytes->empty()) {
            std::uint8_t head[64];
            const std::size_t n = std::min<std::size_t>(sizeof head, bytes->size());
            stream->read(0, head, n);
            if (std::memcmp(head, bytes->data(), n) != 0) __builtin_trap();
        }
    }
    (void)vfs.list_dir("");
    (void)vfs.list_dir("car");
    // The generated lists are read like ordinary files and must match the snapshot's text byte for
    // byte.
    const auto cars = vfs.read("mods/.cars");
    if (!cars || std::string(cars->begin(), cars->end()) != state->cars_list) __builtin_trap();
    const auto wheels = vfs.read("mods/.wheels");
    if (!wheels || std::string(wheels->begin(), wheels->end()) != state->wheels_list) __builtin_trap();
    for (const auto& [path, rim] : state->rims) {
        const auto bytes = vfs.read(path);
        // Just rims with a host file and a shape other than identity are expected to carry the
        // header checked below.
        if (!bytes || rim.host_file.empty() || torv::is_identity(rim.shape)) continue;
        const auto plain = torv::read_host_file(rim.host_file);
        // The wrapper adds a header of fixed size before the unchanged file, so the sizes differ
        // by exactly that much.
        if (plain && bytes->size() != plain->size() + torv::kRimShapeHeaderBytes) __builtin_trap();
        if (std::memcmp(bytes->data(), torv::kRimShapeMagic, sizeof torv::kRimShapeMagic) != 0) __builtin_trap();
    }
    // A key may have no image in the pack. One that is found keeps both side limits and holds one
    // texel per pixel: 4 by 2 needs 8.
    if (const auto pack = torv::texture_pack::pack_of_mods(state->mods)) {
        for (const torv::ModInfo& mod : state->mods)
            for (const auto& [key, path] : mod.textures)
                if (const auto image = pack->find(key))
                    if (image->width > torv::texture_pack::Pack::kMaxSide || image->height > torv::texture_pack::Pack::kMaxSide ||
                        image->texels.size() != std::size_t{image->width} * image->height)
                        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static initialiser sets the log level once per process, on the first input.
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    return kelv::fuzz::guarded([&] {
        kelv::fuzz::FuzzTree tree;
        auto records = kelv::fuzz::FuzzTree::records(data, size);
        std::optional<torv::IniDocument> settings;
        // With several such records the last one wins; a link of that name is not read as
        // settings.
        for (const auto& r : records)
            if (r.name == "config.ini" && !r.link) settings = torv::IniDocument::parse(r.data);
        tree.make(records);
        torv::Vfs vfs(nullptr);
        // Both hooks are set before the scan and before the first check reads anything.
        vfs.set_picture_lister(torv::texture_pack::pictures_in);
        vfs.set_rim_wrapper(torv::wrap_shaped_rim);
        vfs.scan_mods(tree.path("mods"), settings ? &*settings : nullptr);
        check(vfs);
        const auto mods = vfs.mods();
        if (!mods->empty()) {
            const std::string id = mods->front().id;
            // Flips the first mod's state, so the second check sees the file index with that mod
            // switched the other way.
            vfs.set_mod_enabled(id, !mods->front().enabled);
            check(vfs);
            vfs.rebuild_index();
        }
    });
}
