// Livery packages from arbitrary bytes: parsing refuses with a reason or gives a package that
// serialises back to the same bytes; an accepted package is then checked against a small disc
// of one car (fuzz/support/painted_car.h) with a red and a blue paint. Nothing throws.

#include "engine/base/file.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_saves/livery_package.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/painted_car.h"
#include "fuzz/support/scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// "mycar" with the colours 1 (red) and 2 (blue): header, one car entry, its list at 48 and
// the colour table at 56.
std::vector<std::uint8_t> colour_table() {
    std::vector<std::uint8_t> b(92, 0);
    put32(b, 8, 1);
    put32(b, 12, 48);
    put32(b, 16, 56);
    const std::uint64_t key = torv::db::id_hash("mycar");
    put32(b, 24, static_cast<std::uint32_t>(key));
    put32(b, 28, static_cast<std::uint32_t>(key >> 32));
    put32(b, 32, 2);
    put32(b, 48, 1);
    put32(b, 52, 2);
    put32(b, 56, 2);
    put32(b, 60, 1);
    put32(b, 72, 0x0000FF);
    put32(b, 76, 2);
    put32(b, 88, 0xFF0000);
    return b;
}

const torv::Vfs& disc() {
    static const torv::Vfs* vfs = [] {
        const auto files = kelv::fuzz::scratch_folder() / "mods/disc/files";
        std::filesystem::create_directories(files / "cars/day");
        std::filesystem::create_directories(files / "database");
        if (!torv::write_host_file((files / "cars/day/mycar").string(), kelv::fuzz::kPaintedCar) ||
            !torv::write_host_file((files / "database/carcolor.db").string(), colour_table()))
            std::abort();
        auto* v = new torv::Vfs(nullptr);
        v->scan_mods((kelv::fuzz::scratch_folder() / "mods").string(), nullptr);
        return v;
    }();
    return *vfs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    std::string error;
    const auto package = torv::game::parse_livery_package(bytes, &error);
    if (!package) {
        if (error.empty()) std::abort();
        return 0;
    }
    const auto again = torv::game::serialize_livery_package(*package);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    error.clear();
    if (!torv::game::validate_livery_package(*package, disc(), "", &error, nullptr) && error.empty()) std::abort();
    return 0;
}
