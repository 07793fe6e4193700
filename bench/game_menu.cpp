// Speed of the menu project readers: parse_layout of a large layout, ImagePack::parse of a
// 16,384-entry pack, a cached Project::image, translate, and the first image of a 256 x 256
// T8 set (upload and decode through a fresh GS memory).

#include "engine/gs/gs_memory.h"
#include "game/menu/image_pack.h"
#include "game/menu/layout.h"
#include "game/menu/project.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/layout_builder.h"
#include "tests/support/memory_files.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/text_table_builder.h"

#include <benchmark/benchmark.h>

#include <numeric>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes t8_set(std::uint32_t side_log2) {
    const std::uint32_t side = 1u << side_log2;
    kelv::test::Tex1Builder b;
    kelv::test::Tex0Fields f;
    f.tbw = side / 64 ? side / 64 : 1;
    f.psm = torv::kPsmT8;
    f.tw = side_log2;
    f.th = side_log2;
    f.cbp = 0x3000;
    b.texture(f);
    Bytes texels(std::size_t(side) * side);
    std::iota(texels.begin(), texels.end(), 0);
    b.buffer(0, static_cast<std::uint8_t>(f.tbw), torv::kPsmT8, static_cast<std::uint16_t>(side),
             static_cast<std::uint16_t>(side), texels);
    std::vector<std::uint32_t> colours(256);
    for (std::uint32_t i = 0; i < 256; ++i) colours[i] = i * 0x010203u | 0x80000000u;
    b.clut(0x3000, colours);
    return b.build();
}

struct Fixture {
    kelv::test::MemoryFiles files;
    std::unique_ptr<kelv::menu::Project> project;

    Fixture() {
        kelv::test::LayoutWidget root("RootWindow");
        root.set("name", std::string("garage"));
        files.add("projects/garage/garage.mproject", root.text());
        std::vector<kelv::test::TextPage> pages;
        for (int p = 0; p < 40; ++p) {
            kelv::test::TextPage page{"garage::page" + std::to_string(p), {}};
            for (int k = 0; k < 100; ++k) page.entries.push_back({"key" + std::to_string(k), "Text number " + std::to_string(k)});
            pages.push_back(page);
        }
        files.add("rtext/US.rt2", kelv::test::text_table(pages));
        std::vector<kelv::test::GpbEntry> entries;
        for (int i = 0; i < 200; ++i) entries.push_back({"icon" + std::to_string(i), str(t8_set(4))});
        entries.push_back({"large", str(t8_set(8))});
        files.add("projects/garage/US/icons.gpb", kelv::test::gpb_pack(entries, 2));
        project = std::make_unique<kelv::menu::Project>(files.reader(), "garage", "US");
    }
};

void BM_ParseLayout(benchmark::State& state) {
    const std::string text = kelv::test::large_layout(20000);
    for (auto _ : state) {
        auto root = std::make_unique<kelv::menu::Widget>(kelv::menu::parse_layout(text));
        benchmark::DoNotOptimize(root.get());
        // Only the parse is measured, not freeing the tree.
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseLayout)->Unit(benchmark::kMillisecond);

void BM_ImagePackParse(benchmark::State& state) {
    std::vector<kelv::test::GpbEntry> entries;
    for (int i = 0; i < 16384; ++i) entries.push_back({"menu_picture_" + std::to_string(i), std::string(64, 'x')});
    const Bytes file = kelv::test::gpb_pack(entries, static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::ImagePack::parse(file));
}
BENCHMARK(BM_ImagePackParse)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ImageCachedHit(benchmark::State& state) {
    Fixture f;
    const std::string pack = "icons";
    benchmark::DoNotOptimize(f.project->image(pack, "icon150"));
    for (auto _ : state) benchmark::DoNotOptimize(f.project->image(pack, "icon150"));
}
BENCHMARK(BM_ImageCachedHit);

void BM_Translate(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) benchmark::DoNotOptimize(f.project->translate("page27", "key63"));
}
BENCHMARK(BM_Translate);

void BM_FirstImage256(benchmark::State& state) {
    Fixture f;
    const std::string pack = "icons";
    f.project->pack_of(pack);
    for (auto _ : state) {
        state.PauseTiming();
        f.project->packs.at(pack).images.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.project->image(pack, "large"));
    }
}
BENCHMARK(BM_FirstImage256)->Unit(benchmark::kMicrosecond);

} // namespace
