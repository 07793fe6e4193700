// The mods' maker files read through the mod list, and the host files a mod's definitions name.
// The input up to its first zero byte is the mod list (mod id, tab, path under the harness's
// folder, one a line; lines with an absolute path or a ".." part, and repeated paths, are left
// out, as the scanner never lists such), the
// rest is written as the maker files "mods/m1/makers/mine.ini" and "mods/m2/makers/mine.ini".
// The harness works in its own folder, which also holds a picture inside the mods folder and a
// link from there to a file outside it.
//
// Whatever the bytes: every listed maker file gets one status; the makers read have distinct
// keys and numbers above the game's, at most 255; reading the same list again onto the result
// reads nothing new. A named file reads only when it lies inside the mods folder, and then
// reads whole.

#include "engine/base/error.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/scratch_folder.h"
#include "game/db/spec_db.h"
#include "game/mod_cars/mod_cars.h"
#include "game/mod_cars/mod_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::map<int, std::string> kMakers = {{1, "apex"}, {7, "zenith"}};
const std::map<int, std::string> kTuners = {{200, "tuner"}};
const std::map<int, std::string> kCountries = {{1, "jp"}, {2, "us"}, {5, "uk"}};

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) std::abort();
}

const fs::path& root() {
    static const fs::path folder = [] {
        const fs::path r = kelv::fuzz::scratch_folder() / "work";
        put(r / "outside.txt", "outside");
        put(r / "mods" / "m1" / "pics" / "logo.png", "picture");
        std::error_code ec;
        fs::create_symlink("../../outside.txt", r / "mods" / "m1" / "link.png", ec);
        if (ec) std::abort();
        return r;
    }();
    return folder;
}

std::string kept_lines(std::string_view list) {
    std::string out;
    std::set<std::string_view> seen;
    for (const kelv::db::ModListEntry& e : kelv::db::mod_list_entries(list)) {
        const std::string_view p = e.path;
        if (p.empty() || p[0] == '/' || p[0] == '\\' || p.find("..") != std::string_view::npos || !seen.insert(p).second)
            continue;
        out.append(e.mod).append("\t").append(root().string()).append("/").append(p).append("\n");
    }
    return out;
}

void check_makers(const std::string& list) {
    const kelv::db::ModMakers makers = kelv::db::read_mod_makers(list, kMakers, kTuners, kCountries, nullptr);
    std::set<std::string> paths;
    for (const kelv::db::ModListEntry& e : kelv::db::mod_list_entries(list)) paths.insert(std::string(e.path));
    std::set<std::string> reported;
    for (const auto& s : makers.statuses)
        if (!paths.count(s.path) || !kelv::db::mod_file_in(s.path, "makers") || !reported.insert(s.path).second)
            std::abort();
    std::set<std::string> keys;
    std::set<int> numbers, seconds;
    for (const auto& def : makers.defs) {
        if (!keys.insert(def.key).second || !paths.count(def.path)) std::abort();
        if (def.maker_number <= 7 || def.maker_number > 255 || def.second_number <= 200 || def.second_number > 255)
            std::abort();
        if (!numbers.insert(def.maker_number).second || !seconds.insert(def.second_number).second) std::abort();
        if (def.country_number == -1) std::abort();
    }
    const kelv::db::ModMakers again = kelv::db::read_mod_makers(list, kMakers, kTuners, kCountries, &makers);
    if (again.statuses.size() != makers.statuses.size() || again.defs.size() != makers.defs.size()) std::abort();
}

void check_file(const std::string& path) {
    const std::string mods = (root() / "mods").string();
    std::vector<std::uint8_t> bytes;
    try {
        bytes = kelv::db::read_mod_file(mods, path);
    } catch (const torv::FormatError&) {
        return;
    }
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    const std::string inside = fs::canonical(mods).string() + "/";
    if (ec || real.string().compare(0, inside.size(), inside) != 0 || fs::file_size(real) != bytes.size()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& folder = root();
    const std::string_view all = kelv::fuzz::text(data, size);
    const std::size_t cut = all.find('\0');
    const std::string list = kept_lines(all.substr(0, cut));
    const std::string_view text = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    put(folder / "mods" / "m1" / "makers" / "mine.ini", text);
    put(folder / "mods" / "m2" / "makers" / "mine.ini", text);
    check_makers(list);
    for (const kelv::db::ModListEntry& e : kelv::db::mod_list_entries(list)) check_file(std::string(e.path));
    for (const char* named : {"mods/m1/pics/logo.png", "mods/m1/link.png", "outside.txt", "mods/m1", "mods/m1/makers/mine.ini"})
        check_file((folder / named).string());
    if (kelv::db::read_mod_file((folder / "mods").string(), (folder / "mods/m1/pics/logo.png").string()).size() != 7)
        std::abort();
    return 0;
}
