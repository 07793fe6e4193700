// Speed of the photo card: the list of a card holding 200 photo folders (at most 50 ms), a
// photo's save icon made from a template (at most 2 ms) and a 1 MiB photo saved with its
// thumbnail, icon and icon.sys (at most 30 ms).

#include "bench/private_folder.h"
#include "game/save/photo_card.h"
#include "tests/support/card_images.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kPrefix = "BAQXZV-20417";

// The multiplier scatters the index, so neighbouring texels differ: index 0 gives 0 and index 1
// gives 28403, the low 16 bits of 2654435761 >> 7. The result is the same in every run.
std::vector<std::uint16_t> picture() {
    std::vector<std::uint16_t> p(4096);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
    return p;
}

// A console icon of 200 vertices whose texture is a gradient in runs of four.
Bytes icon_template() {
    Bytes texture;
    for (std::size_t i = 0; i < 16384; ++i) {
        // The value is cut to 16 bits, so the gradient starts again on the way: the last run would
        // be 4095 * 33 = 135135 and is stored as 4063. The low byte goes first.
        const auto v = static_cast<std::uint16_t>(i / 4 * 33);
        texture.push_back(static_cast<std::uint8_t>(v));
        texture.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return kelv::test::icon_file(2, 200, {4, 4}, false, texture);
}

kelv::save::DiscReader reader() {
    const Bytes icon = icon_template();
    // The icon is captured by value because the returned reader outlives this function's local. A
    // path outside the two known kinds yields nullopt.
    return [icon](const std::string& path) -> std::optional<Bytes> {
        if (path == "icon/icon.sys") return Bytes(964, 1);
        if (path.starts_with("icon/VX4_photo_")) return icon;
        return std::nullopt;
    };
}

// n must be at least 2, as the first two bytes are overwritten with the JPEG start marker. The i
// >> 9 term shifts the pattern every 512 bytes; i * 131 alone would repeat every 256.
Bytes jpeg_like(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    b[0] = 0xFF;
    b[1] = 0xD8;
    return b;
}

// Removes what an earlier call left but does not create the folder. The benchmark library may call
// a benchmark function several times, and the counts checked below hold just for a card that
// starts empty.
fs::path fresh(const char* name) {
    const fs::path dir = kelv::bench::private_folder() / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    return dir;
}

void list_200_photo_folders(benchmark::State& state) {
    kelv::save::PhotoCard card(fresh("list").string(), reader(), kPrefix);
    kelv::save::PhotoInfo info;
    info.course_label = "c_dry";
    for (int i = 0; i < 200; ++i)
        if (card.save(info, jpeg_like(30000), picture(), "Photo data") != kelv::save::Result::OK)
            return state.SkipWithError("a save failed");
    for (auto _ : state) {
        const auto listed = card.list('P');
        if (listed.size() != 200 || !listed.back().info) return state.SkipWithError("not all listed");
        benchmark::DoNotOptimize(listed.data());
    }
}
BENCHMARK(list_200_photo_folders)->Unit(benchmark::kMillisecond);

void icon_with_picture(benchmark::State& state) {
    const Bytes templ = icon_template();
    const auto texels = picture();
    for (auto _ : state) {
        const Bytes icon = kelv::save::icon_with_picture(templ, texels);
        if (icon.empty()) return state.SkipWithError("no icon");
        benchmark::DoNotOptimize(icon.data());
    }
}
BENCHMARK(icon_with_picture)->Unit(benchmark::kMicrosecond);

void save_1mib_photo(benchmark::State& state) {
    const fs::path dir = fresh("save");
    kelv::save::PhotoCard card(dir.string(), reader(), kPrefix);
    kelv::save::PhotoInfo info;
    info.course_label = "c_dry";
    const Bytes photo = jpeg_like(1 << 20);
    const auto texels = picture();
    for (auto _ : state) {
        if (card.save(info, photo, texels, "Photo data") != kelv::save::Result::OK)
            return state.SkipWithError("the save failed");
        // The check and the removal stay outside the timing. Removing the saved folder lets the
        // next round write to an empty card again, which the size of 1 relies on.
        state.PauseTiming();
        const auto listed = card.list('P');
        if (listed.size() != 1 || !fs::exists(dir / listed[0].name / "icon0.ico")) return state.SkipWithError("not saved");
        std::error_code ec;
        fs::remove_all(dir / listed[0].name, ec);
        state.ResumeTiming();
    }
}
BENCHMARK(save_1mib_photo)->Unit(benchmark::kMillisecond);

} // namespace
