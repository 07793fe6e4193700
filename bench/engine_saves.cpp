// Speed of the memory-card image: a full card (all 8,135 allocatable clusters in use by 40
// saves of four files) read, and built with the ECC of every page; the sibling's text save of a
// career of 1,000 garage cars read (at most 50 ms).

#include "engine/saves/memory_card.h"
#include "engine/saves/vxmode_save.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::vector<torv::ps2::McDir> full_card() {
    // Root of 42 entries: 21 clusters; each folder: a 6-entry directory (3 clusters) and files
    // of 50, 50, 50 and 49 clusters.
    std::vector<torv::ps2::McDir> folders;
    for (int f = 0; f < 40; ++f) {
        torv::ps2::McDir d;
        d.name = "BASLUS-21000SAVE" + std::to_string(f);
        d.modified = 1100000000 + f;
        const std::size_t sizes[] = {50 * 1024 - 7, 50 * 1024, 50 * 1024 - 100, 49 * 1024 - 3};
        for (int i = 0; i < 4; ++i) {
            std::vector<std::uint8_t> bytes(sizes[i]);
            for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 7 + f + i);
            d.files.push_back({"file" + std::to_string(i), std::move(bytes)});
        }
        folders.push_back(std::move(d));
    }
    // The rest of the card in one more file of the last folder, whose directory grows by a cluster.
    const std::size_t used = 21 + 40 * (3 + 199) + 1;
    folders.back().files.push_back({"rest", std::vector<std::uint8_t>((8135 - used) * 1024, 0x5A)});
    return folders;
}

void read_full_card(benchmark::State& state) {
    const auto folders = full_card();
    const auto image = torv::ps2::make_card(folders, 1112326496);
    if (torv::ps2::read_card(image) != folders) return state.SkipWithError("the card does not read back");
    for (auto _ : state) benchmark::DoNotOptimize(torv::ps2::read_card(image));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(read_full_card)->Unit(benchmark::kMillisecond);

void make_full_card(benchmark::State& state) {
    const auto folders = full_card();
    // Full: one more byte does not fit.
    auto over = folders;
    over.back().files.back().bytes.push_back(0);
    try {
        torv::ps2::make_card(over, 1112326496);
        return state.SkipWithError("the card is not full");
    } catch (const torv::FormatError&) {
    }
    for (auto _ : state) benchmark::DoNotOptimize(torv::ps2::make_card(folders, 1112326496));
}
BENCHMARK(make_full_card)->Unit(benchmark::kMillisecond);

std::string big_career() {
    std::string text = "TORV-VXMODE 1\ncredits 1234567\nfcomment Big%20garage\n";
    for (int car = 0; car < 1000; ++car) {
        const std::string n = std::to_string(car);
        text += "car " + n + " Car%20" + n + " " + std::to_string(car * 10) + " t3 t2\nparts";
        for (int p = 0; p < 27; ++p) text += " " + std::to_string(p * 1000 + car);
        text += "\nowned 0123456789abcdef012345\nsettings";
        for (int s = 0; s < 52; ++s) text += " " + std::to_string(s - car);
        text += "\nref_final 4\ncond 0.5 -300000 1.25 2.5\n";
    }
    for (int l = 0; l < 6; ++l)
        for (int t = 0; t < 8; ++t) text += "license " + std::to_string(l) + " " + std::to_string(t) + " 1 12.5\n";
    return text + "ride 999\nend\n";
}

void read_big_career(benchmark::State& state) {
    const std::string text = big_career();
    const auto check = torv::game::load_from_text(text);
    if (check.garage.size() != 1000 || check.ride != 999 || check.garage[999].settings.at(51) != 51 - 999)
        return state.SkipWithError("the career does not read");
    for (auto _ : state) benchmark::DoNotOptimize(torv::game::load_from_text(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(read_big_career)->Unit(benchmark::kMillisecond);


} // namespace
