// Rewriting a file inside hostile memory-card images, and picking and reading them as edit
// places. A base card made by the builder (the game folder with a payload and a 1,500-byte
// garage, another folder), bare or with spare areas, patched by the input. Input: byte 0 bit
// 0 picks the bare image, bit 1 the edit-place road; bytes 1 and 2 a u16 length of new file
// bytes that follow; then patches of a u32 offset (modulo the image size), a u16 length and
// that many bytes. A rewrite that succeeds keeps the image's size and is a fixed point when
// repeated; a card that reads as an edit place takes its own files back unchanged.

#include "game/save/card_rewrite.h"
#include "game/save/edit_files.h"

#include "engine/saves/memory_card.h"
#include "fuzz/support/card_patches.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kPrefix = "BASLUS-20001";
const std::string kFolder = kPrefix + "GAMEDATA";

const std::vector<std::uint8_t>& base(bool bare) {
    static const std::vector<std::uint8_t> spare = [] {
        std::vector<std::uint8_t> big(1500), payload(2100);
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13);
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::vector<torv::ps2::McDir> folders{{"OTHERSAVE", {{"file", {1, 2, 3}}}, 1100000000},
                                              {kFolder, {{"garage", big}, {kFolder, payload}}, 1100000000}};
        return torv::ps2::make_card(folders, 1700000000);
    }();
    static const std::vector<std::uint8_t> stripped = kelv::fuzz::bare_of(spare);
    return bare ? stripped : spare;
}

const std::string& image_path() {
    static const std::string* path = [] {
        const fs::path shm = "/dev/shm";
        std::error_code ec;
        const fs::path tmp = fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
        std::string pattern = (tmp / "kelv-fuzz-rewrite-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        static const std::string folder = pattern;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder, ec);
        });
        return new std::string((fs::path(pattern) / "card.ps2").string());
    }();
    return *path;
}

std::vector<std::uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    std::vector<std::uint8_t> image = base(data[0] & 1);
    const std::size_t length = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
    const std::vector<std::uint8_t> bytes(data + 3, data + 3 + length);
    kelv::fuzz::apply_patches(image, data, size, 3 + length);

    if (!(data[0] & 2)) {
        const std::string file = length % 2 ? kFolder : "garage";
        std::string why;
        const auto out = kelv::save::replace_in_card(image, kFolder, file, bytes, &why);
        if (!out) {
            if (why.empty()) std::abort();
            return 0;
        }
        if (out->size() != image.size()) std::abort();
        const auto again = kelv::save::replace_in_card(*out, kFolder, file, bytes, nullptr);
        if (!again || *again != *out) std::abort();
        return 0;
    }

    {
        std::ofstream(image_path(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    std::string why;
    const auto place = kelv::save::edit_place(image_path(), kPrefix, &why);
    if (!place) {
        if (why.empty()) std::abort();
        return 0;
    }
    const auto files = kelv::save::read_files(*place, kPrefix, &why);
    if (!files) {
        if (why.empty()) std::abort();
        return 0;
    }
    // Writing back what was read leaves the image as it was, or refuses and writes nothing.
    kelv::save::write_files(*place, kPrefix, *files, &why);
    if (read_all(image_path()) != image) std::abort();
    return 0;
}
