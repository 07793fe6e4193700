// The custom paint registry loaded from mod folders written from the input: byte 0 holds the
// number of paint files (bits 0-2, at most 6) and whether the mod also brings a car file (bit
// 3); each paint file is a kind byte (bit 0 a livery folder's "livery.ini", else a plain
// ".ini"; bit 1 a picture beside it; bit 2 in a second mod), a little-endian u16 length and its
// text; the rest of the input is the disc colour table the first mod puts at
// "database/carcolor.db" (none when empty).
//
// Whatever the bytes: every paint file is either registered or listed as a problem with its
// path and a reason; each registered paint lies after its key's disc paints and answers every
// query about it.

#include "engine/base/log.h"
#include "engine/third_game_saves/custom_paints.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/scratch_folder.h"

#include <filesystem>
#include <string>
#include <vector>

using kelv::fuzz::check;

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    if (size < 1) return 0;
    kelv::fuzz::FieldInput in{data, size};
    const std::uint8_t head = in.u8();
    const fs::path mods = kelv::fuzz::emptied_scratch_folder("mods");
    kelv::fuzz::write_scratch_file(mods / "paints" / "mod.ini", "[mod]\nname = Paints\n");
    kelv::fuzz::write_scratch_file(mods / "second" / "mod.ini", "[mod]\nname = Second\npriority = 1\n");
    std::size_t written = 0;
    const std::size_t count = std::min<std::size_t>(head & 7, 6);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t kind = in.u8();
        const std::vector<std::uint8_t> text = in.bytes(in.un(2));
        const fs::path liveries = mods / ((kind & 4) ? "second" : "paints") / "liveries";
        const std::string name = "p" + std::to_string(i);
        const fs::path file = (kind & 1) ? liveries / name / "livery.ini" : liveries / (name + ".ini");
        kelv::fuzz::write_scratch_file(file, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
        if (kind & 2) kelv::fuzz::write_scratch_file(file.parent_path() / "body 0123456789abcdef.png", "picture");
        ++written;
    }
    if (head & 8) kelv::fuzz::write_scratch_file(mods / "paints" / "cars" / "car.ini", "[car]\nlabel = mine\n");
    const std::vector<std::uint8_t> table = in.bytes(size);
    if (!table.empty())
        kelv::fuzz::write_scratch_file(mods / "paints" / "files" / "database" / "carcolor.db",
            std::string_view(reinterpret_cast<const char*>(table.data()), table.size()));

    torv::Vfs vfs(nullptr);
    vfs.scan_mods(mods.string(), nullptr);
    std::size_t listed = 0;
    {
        const auto scanned = vfs.mods();
        for (const torv::ModInfo& mod : *scanned)
            if (mod.active()) listed += mod.liveries.size();
    }
    check(listed == written);

    const auto registry = torv::race::load_custom_paints(vfs);
    check(registry != nullptr);
    check(registry->size() + registry->problems.size() == written);
    for (const std::string& problem : registry->problems) {
        const std::size_t reason = problem.find(": ", mods.string().size());
        check(problem.starts_with(mods.string()) && reason != std::string::npos && reason + 2 < problem.size());
    }
    std::size_t paints = 0;
    for (const auto& [key, list] : registry->by_key) {
        const int first = registry->disc_count(key);
        check(static_cast<std::size_t>(first) == registry->paint_rgb(key).size());
        for (int i = -1; i < first + static_cast<int>(list.size()) + 1; ++i) {
            const torv::race::CustomPaint* paint = registry->at(key, i);
            const bool custom = i >= first && i < first + static_cast<int>(list.size());
            check((paint != nullptr) == custom);
            (void)registry->resolved(key, i);
            (void)registry->computed(key, i);
            if (!paint) continue;
            check(paint->paint >= 0 && paint->paint < std::max(first, 1) && !paint->name.empty());
            if (paint->textures) check(registry->index_of_livery(key, paint->livery_id) >= first);
            (void)registry->index_of(key, paint->rgb, paint->paint);
        }
        paints += list.size();
    }
    check(paints == registry->size());
    return 0;
}
