// Importing hostile memory-card images into a card folder: a base card made by the builder
// (the game folder with four files, another folder), bare or with spare areas, patched by the
// input. Input: byte 0 bit 0 picks the bare image, bits 1 and 2 rename the "icon.sys" entry
// to "..", "a/b" or "a\b"; then patches of a u32 offset (modulo the image size), a u16
// length and that many bytes. Whatever the import answers, nothing outside card/<folder>
// changes; a refused import leaves the old save whole, an accepted one holds exactly the
// image folder's files. The card's save then exported onto the same image keeps the image's
// other folders in their order and puts the card's game folder last, or fails with a reason.

#include "game/save/card_import.h"

#include "engine/saves/memory_card.h"
#include "fuzz/support/card_patches.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kPrefix = "BASLUS-20001";
const std::string kFolder = kPrefix + "GAMEDATA";

using Tree = std::map<std::string, std::string>;

const std::vector<std::uint8_t>& base(bool bare) {
    static const std::vector<std::uint8_t> spare = [] {
        std::vector<std::uint8_t> big(1500);
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13);
        std::vector<torv::ps2::McDir> folders{
            {"OTHERSAVE", {{"file", {1, 2, 3}}}, 1100000000},
            {kFolder,
             {{"garage", big}, {kFolder, {9, 8, 7}}, {"icon0.ico", {5}}, {"icon.sys", {'P', 'S', '2', 'D'}}},
             1100000000}};
        return torv::ps2::make_card(folders, 1700000000);
    }();
    static const std::vector<std::uint8_t> stripped = kelv::fuzz::bare_of(spare);
    return bare ? stripped : spare;
}

const std::string& root() {
    // Never destroyed: the exit handler that removes the folder runs after static destructors.
    static const std::string* folder = [] {
        const fs::path shm = "/dev/shm";
        std::error_code ec;
        const fs::path tmp = fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
        std::string pattern = (tmp / "kelv-fuzz-import-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(root(), ec);
        });
        return new std::string(pattern);
    }();
    return *folder;
}

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every file and folder under the root with its bytes ("/" for a folder).
Tree snapshot() {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
        const std::string relative = fs::relative(entry.path(), root()).string();
        if (entry.is_directory()) {
            tree[relative] = "/";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[relative] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

bool inside_save(const std::string& relative) {
    const std::string save = "card/" + kFolder;
    return relative == save || relative.compare(0, save.size() + 1, save + "/") == 0;
}

Tree outside(const Tree& tree) {
    Tree out;
    for (const auto& [path, bytes] : tree)
        if (!inside_save(path)) out.emplace(path, bytes);
    return out;
}

// The card's save exported onto the image: every other folder of the image kept in order, the
// game folder last holding the card folder's files; a failure gives a reason and no bytes.
void check_export(const std::vector<std::uint8_t>& image, const fs::path& card) {
    std::string error;
    const std::vector<std::uint8_t> out = kelv::save::export_card(card.string(), image, &error, kPrefix);
    if (out.empty()) {
        if (error.empty()) std::abort();
        return;
    }
    std::vector<torv::ps2::McDir> kept;
    try {
        kept = torv::ps2::read_card(image);
    } catch (const torv::FormatError&) {
        std::abort(); // an unreadable image cannot be exported onto
    }
    std::erase_if(kept, [](const torv::ps2::McDir& d) { return d.name == kFolder; });
    const auto made = torv::ps2::read_card(out);
    if (made.size() != kept.size() + 1 || made.back().name != kFolder) std::abort();
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (made[i].name != kept[i].name || made[i].files != kept[i].files) std::abort();
    Tree files;
    for (const auto& file : made.back().files)
        files["card/" + kFolder + "/" + file.name] = std::string(file.bytes.begin(), file.bytes.end());
    Tree want;
    for (const auto& entry : fs::directory_iterator(card / kFolder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        want["card/" + kFolder + "/" + entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    if (files != want) std::abort();
}

Tree save_of(const Tree& tree) {
    Tree out;
    for (const auto& [path, bytes] : tree)
        if (inside_save(path)) out.emplace(path, bytes);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::vector<std::uint8_t> image = base(data[0] & 1);
    static const char* const kNames[] = {nullptr, "..", "a/b", "a\\b"};
    if (const char* hostile = kNames[data[0] >> 1 & 3]) {
        const char needle[] = "icon.sys";
        const auto at = std::search(image.begin(), image.end(), needle, needle + sizeof needle);
        if (at != image.end()) {
            std::fill_n(at, sizeof needle, 0);
            std::memcpy(&*at, hostile, std::strlen(hostile));
        }
    }
    kelv::fuzz::apply_patches(image, data, size, 1);

    std::error_code ec;
    fs::remove_all(root(), ec);
    const fs::path card = fs::path(root()) / "card";
    put(fs::path(root()) / "outside", "outside");
    put(fs::path(root()) / "a" / "b", "a/b");
    put(card / "OTHERSAVE" / "file", "kept");
    put(card / kFolder / kFolder, "old payload");
    put(card / kFolder / "garage", "old garage");
    const Tree before = snapshot();

    const kelv::save::CardImport answer = kelv::save::import_card(image, card.string(), kPrefix);
    const Tree after = snapshot();
    if (outside(after) != outside(before)) std::abort();
    check_export(image, card);
    if (!answer.ok) {
        if (save_of(after) != save_of(before)) std::abort();
        return 0;
    }
    // The accepted folder holds exactly the image folder's files.
    const auto folders = torv::ps2::read_card(image);
    const torv::ps2::McDir* wanted = nullptr;
    for (const auto& dir : folders)
        if (dir.name == kFolder) wanted = &dir;
    if (!wanted) std::abort();
    Tree expected{{"card/" + kFolder, "/"}};
    for (const auto& file : wanted->files)
        expected["card/" + kFolder + "/" + file.name] = std::string(file.bytes.begin(), file.bytes.end());
    if (save_of(after) != expected) std::abort();
    return 0;
}
