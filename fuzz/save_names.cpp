// Save names from hostile text: the first byte is a byte limit, the rest a display name.
// file_stem never holds a control byte or a separator, never starts or ends in a dot or a
// space and is never empty; path_for stays inside the library folder; unique_name never
// passes the limit and, for a name that is whole UTF-8, never ends inside a character. The
// library holds saves whose names the unique name must step past.

#include "engine/third_game_saves/host_saves.h"
#include "engine/third_game_saves/writable_save_library.h"
#include "fuzz/support/scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using torv::game::WritableSaveLibrary;

const WritableSaveLibrary& library() {
    static const WritableSaveLibrary lib = [] {
        WritableSaveLibrary made(kelv::fuzz::scratch_folder().string(), false);
        const char* taken[] = {"GAME", "GAME 2", "A", "A 2", "ABCDEFGHIJKLMNOP", "save", "\xc3\xa9"};
        int number = 0;
        for (const char* name : taken) {
            torv::game::GameState state;
            state.comment = name;
            if (!torv::game::write_save(made.folder() + std::to_string(number++) + ".sav", state)) std::abort();
            state.comment = "";
            if (!torv::game::write_save(made.folder() + WritableSaveLibrary::file_stem(name) + ".sav", state)) std::abort();
        }
        return made;
    }();
    return lib;
}

// Whole characters of two to four bytes; nothing cut at the end.
bool whole_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || (lead >= 0xF8) || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

void check_stem(const std::string& name) {
    const std::string stem = WritableSaveLibrary::file_stem(name);
    if (stem.empty() || stem.size() > std::max<std::size_t>(name.size(), 4)) std::abort();
    for (char c : stem)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            std::abort();
    if (stem.front() == '.' || stem.front() == ' ' || stem.back() == '.' || stem.back() == ' ') std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t limit = data[0] % 40;
    const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    check_stem(name);
    const WritableSaveLibrary& lib = library();
    const std::string path = lib.path_for(name, "");
    if (!path.empty() && path.rfind(lib.folder(), 0) != 0) std::abort();
    if (!path.empty() && path.substr(lib.folder().size()).find_first_of("/\\") != std::string::npos) std::abort();
    const std::string unique = lib.unique_name(name, limit, "");
    if (unique.size() > limit) std::abort();
    if (whole_utf8(name) && !whole_utf8(unique)) std::abort();
    return 0;
}
