// Speed of the menu project readers: parse_layout of a large layout, ImagePack::parse of a
// 16,384-entry pack, a cached Project::image, translate, and the first image of a 256 x 256
// T8 set (upload and decode through a fresh GS memory). Speed of the menu assets: JPEG
// pictures against djpeg on the same file, a KNJI cell and a line of text, and the search
// for the program's name tables.
//
// x_djpeg (wall time) and x_djpeg_cpu read "ours is N x faster": djpeg's decode time over
// ours, so above 1 is faster (bench/README.md).

#include "engine/gs/gs_memory.h"
#include "game/formats/image_pack.h"
#include "game/menu/jpeg.h"
#include "game/formats/kanji_font.h"
#include "game/menu/layout.h"
#include "game/program/name_lists.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/driver/skeleton_motion.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/knji_builder.h"
#include "tests/support/layout_builder.h"
#include "tests/support/memory_files.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/mot1_builder.h"
#include "tests/support/program_memory.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/text_table_builder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies by length, so zero bytes inside a texture are kept.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Makes a square texture whose side is given as a power of two: 4 gives 16 x 16 for the icons, 8
// gives 256 x 256 for the large picture.
Bytes t8_set(std::uint32_t side_log2) {
    const std::uint32_t side = 1u << side_log2;
    kelv::test::Tex1Builder b;
    kelv::test::Tex0Fields f;
    // The GS counts buffer width in units of 64 texels. A side of 256 gives 4, while a side of 16
    // would give 0 and is raised to 1.
    f.tbw = side / 64 ? side / 64 : 1;
    f.psm = torv::kPsmT8;
    f.tw = side_log2;
    f.th = side_log2;
    // The texture looks for its colours at this address, so it must match the one passed to clut()
    // below.
    f.cbp = 0x3000;
    b.texture(f);
    Bytes texels(std::size_t(side) * side);
    // Indices count up and wrap at 256, so even the 16 x 16 icon uses each of the 256 colours
    // once.
    std::iota(texels.begin(), texels.end(), 0);
    b.buffer(0, static_cast<std::uint8_t>(f.tbw), torv::kPsmT8, static_cast<std::uint16_t>(side),
             static_cast<std::uint16_t>(side), texels);
    std::vector<std::uint32_t> colours(256);
    // Each index gets a colour of its own with the top bit set: index 1 is 0x80010203.
    for (std::uint32_t i = 0; i < 256; ++i) colours[i] = i * 0x010203u | 0x80000000u;
    b.clut(0x3000, colours);
    return b.build();
}

// Holds a whole project in memory: 4,000 texts on 40 pages, and one pack of 200 small icons and a
// large picture. `files` is declared before `project`, so it is destroyed after the project that
// was given its reader.
struct Fixture {
    kelv::test::MemoryFiles files;
    std::unique_ptr<kelv::menu::Project> project;

    Fixture() {
        kelv::test::LayoutWidget root("RootWindow");
        root.set("name", std::string("garage"));
        // The folder, the file name and the names passed to Project below have to agree, and so do
        // the US parts of the other paths.
        files.add("projects/garage/garage.mproject", root.text());
        std::vector<kelv::test::TextPage> pages;
        for (int p = 0; p < 40; ++p) {
            // The stored page name carries the project's prefix, while BM_Translate asks for plain
            // "page27".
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
        // The tree sits behind a pointer so that it can be freed at a chosen moment, while the
        // clock is paused.
        auto root = std::make_unique<kelv::menu::Widget>(kelv::menu::parse_layout(text));
        benchmark::DoNotOptimize(root.get());
        // Only the parse is measured, not freeing the tree.
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    // Total bytes over all passes, from which the library works out bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseLayout)->Unit(benchmark::kMillisecond);

void BM_ImagePackParse(benchmark::State& state) {
    std::vector<kelv::test::GpbEntry> entries;
    // The bodies are 64 letters x, not textures, so this measures reading the pack and its 16,384
    // names, with no picture to decode. The bodies alone come to 1 MiB.
    for (int i = 0; i < 16384; ++i) entries.push_back({"menu_picture_" + std::to_string(i), std::string(64, 'x')});
    // The argument, 0 or 2, goes straight to the pack builder, so the same entries are measured in
    // two forms of pack.
    const Bytes file = kelv::test::gpb_pack(entries, static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::ImagePack::parse(file));
}
BENCHMARK(BM_ImagePackParse)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ImageCachedHit(benchmark::State& state) {
    Fixture f;
    const std::string pack = "icons";
    // The first request decodes the icon and is left out of the timing. The timed ones ask for the
    // same name and find it held.
    benchmark::DoNotOptimize(f.project->image(pack, "icon150"));
    for (auto _ : state) benchmark::DoNotOptimize(f.project->image(pack, "icon150"));
}
BENCHMARK(BM_ImageCachedHit);

void BM_Translate(benchmark::State& state) {
    Fixture f;
    // The page and the key both lie well inside their lists of 40 and 100, neither first nor last.
    for (auto _ : state) benchmark::DoNotOptimize(f.project->translate("page27", "key63"));
}
BENCHMARK(BM_Translate);

void BM_FirstImage256(benchmark::State& state) {
    Fixture f;
    const std::string pack = "icons";
    // Opens the pack ahead of the loop, so that reading it isn't timed. The loop's at() also needs
    // it, as at() throws for a pack that isn't there.
    f.project->pack_of(pack);
    for (auto _ : state) {
        state.PauseTiming();
        // Drops the decoded pictures but keeps the pack, so each pass has to decode "large" again.
        // Without this, all passes but the first would measure the cache.
        f.project->packs.at(pack).images.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.project->image(pack, "large"));
    }
}
BENCHMARK(BM_FirstImage256)->Unit(benchmark::kMicrosecond);

// Pictures made once per run with ffmpeg and cjpeg: testsrc2 with a light blur and noise.
struct JpegFiles {
    struct Folder {
        std::filesystem::path path;
        // mkdtemp replaces the six X's in `name` itself, so it needs a writable string. If it
        // fails, `path` stays empty and the destructor removes nothing.
        Folder() {
            std::string name = (std::filesystem::temp_directory_path() / "kelv-bench-XXXXXX").string();
            if (mkdtemp(name.data()) != nullptr) path = name;
        }
        ~Folder() {
            // With an error code, remove_all reports a failed removal there and doesn't throw one
            // out of the destructor.
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
        std::filesystem::path operator/(const std::string& n) const { return path / n; }
    } dir;
    bool ok = false;
    // A file that can't be opened gives no bytes, and no exception.
    Bytes read(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static const JpegFiles& get() {
        // The pictures are made by the first benchmark to ask, and shared after that. The folder
        // is removed when the program ends.
        static const JpegFiles files;
        return files;
    }

private:
    JpegFiles() {
        if (std::system("command -v ffmpeg cjpeg djpeg >/dev/null 2>&1") != 0) return;
        // Both helpers return true only when the command exits with 0, and so feed the chain
        // below.
        const auto make = [&](const std::string& size, const std::string& ppm) {
            return std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                                " -vf gblur=sigma=0.8,noise=alls=8:allf=t -frames:v 1 " + (dir / ppm).string())
                                   .c_str()) == 0;
        };
        const auto cjpeg = [&](const std::string& options, const std::string& ppm, const std::string& out) {
            return std::system(("cjpeg " + options + " -outfile " + (dir / out).string() + " " + (dir / ppm).string()).c_str()) == 0;
        };
        // The chain stops at the first command that fails and leaves `ok` false. The ppm files
        // come first because cjpeg reads them. cjpeg halves the colour resolution both ways by
        // default (4:2:0), and -sample 1x1 keeps it whole (4:4:4).
        ok = make("4096x4096", "big.ppm") && make("640x448", "menu.ppm") && make("8x8", "tiny.ppm") &&
             cjpeg("-quality 90", "big.ppm", "420.jpg") && cjpeg("-quality 90 -sample 1x1", "big.ppm", "444.jpg") &&
             cjpeg("-quality 90", "menu.ppm", "menu.jpg") && cjpeg("-quality 90", "tiny.ppm", "tiny.jpg");
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Counts the calling thread only: work done on other threads would not show in this figure.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Covers children that have ended and been waited for. std::system waits for its command, so the
// difference between a reading before it and one after it is that command's user and system time.
double children_cpu_seconds() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(r.ru_utime) + seconds(r.ru_stime);
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// One run of djpeg on the file, its output discarded; zeros when it fails.
Timing djpeg_run(const std::filesystem::path& file) {
    const double cpu = children_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    if (std::system(("djpeg -nosmooth -outfile /dev/null " + file.string()).c_str()) != 0) return {};
    return {seconds_since(start), children_cpu_seconds() - cpu};
}

// Takes a copy, so sorting doesn't disturb the caller's list. The list must not be empty. For 15
// values it returns the one at index 7, and for an even count the upper of the middle two.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Alternating runs of ours (decoding into one reused picture) and of djpeg on the file and
// on an 8 x 8 picture; djpeg's decoding time is the first less the second, its start-up.
// Medians of each, in wall time and in CPU time (ours: the thread's; djpeg's: its
// process's), which a loaded machine disturbs less.
void BM_JpegAgainstDjpeg(benchmark::State& state) {
    const JpegFiles& files = JpegFiles::get();
    if (!files.ok) {
        state.SkipWithError("ffmpeg, cjpeg or djpeg missing");
        return;
    }
    const std::string name = state.range(0) == 420 ? "420.jpg" : "444.jpg";
    const Bytes file = files.read(name);
    kelv::menu::JpegPicture picture;
    // An untimed decode sizes the picture, so that the timed ones write into storage already
    // there.
    kelv::menu::decode_jpeg(file, picture);
    std::vector<double> ours, ours_cpu, theirs, theirs_cpu, startup, startup_cpu;
    for (auto _ : state) {
        // The CPU clock is read first and last, with the wall clock inside it, so the wall time
        // doesn't include reading the CPU clock.
        const double cpu = thread_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        kelv::menu::decode_jpeg(file, picture);
        benchmark::DoNotOptimize(picture.pixels.data());
        const double seconds = seconds_since(start);
        ours_cpu.push_back(thread_cpu_seconds() - cpu);
        // With UseManualTime the reported time is what is passed here. The djpeg runs further down
        // the loop therefore don't count towards it.
        state.SetIterationTime(seconds);
        ours.push_back(seconds);
        // Both djpeg runs follow our decode in each pass, so a busy spell on the machine falls on
        // all three alike.
        const Timing whole = djpeg_run(files.dir / name);
        const Timing tiny = djpeg_run(files.dir / "tiny.jpg");
        theirs.push_back(whole.wall);
        theirs_cpu.push_back(whole.cpu);
        startup.push_back(tiny.wall);
        startup_cpu.push_back(tiny.cpu);
    }
    const double mine = median(ours);
    // For example, medians of 200 ms for the file and 5 ms for the tiny picture leave 195 ms of
    // decoding. Against 65 ms of ours, x_djpeg reads 3.
    const double djpeg = median(theirs) - median(startup);
    const double mine_cpu = median(ours_cpu);
    const double djpeg_cpu = median(theirs_cpu) - median(startup_cpu);
    state.counters["ours_ms"] = mine * 1e3;
    state.counters["djpeg_ms"] = djpeg * 1e3;
    state.counters["djpeg_startup_ms"] = median(startup) * 1e3;
    // A failed djpeg run counts as zeros, which can bring the difference to zero or below. The
    // ratio is then given as 0, not as a meaningless number.
    state.counters["x_djpeg"] = mine > 0 && djpeg > 0 ? djpeg / mine : 0;
    state.counters["ours_cpu_ms"] = mine_cpu * 1e3;
    state.counters["djpeg_cpu_ms"] = djpeg_cpu * 1e3;
    state.counters["x_djpeg_cpu"] = mine_cpu > 0 && djpeg_cpu > 0 ? djpeg_cpu / mine_cpu : 0;
}
// A fixed 15 passes keeps the number of djpeg processes bounded, and an odd count has a true
// middle value for the median.
BENCHMARK(BM_JpegAgainstDjpeg)->Arg(420)->Arg(444)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 640 x 448 4:2:0 slide decoded again and again into one picture; wall time, the time a
// menu waits for it.
void BM_JpegMenuSlide(benchmark::State& state) {
    const JpegFiles& files = JpegFiles::get();
    if (!files.ok) {
        state.SkipWithError("ffmpeg, cjpeg or djpeg missing");
        return;
    }
    const Bytes file = files.read("menu.jpg");
    kelv::menu::JpegPicture picture;
    for (auto _ : state) {
        // Only the first pass may have to size the picture, as later ones find it already the
        // right size.
        kelv::menu::decode_jpeg(file, picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}
BENCHMARK(BM_JpegMenuSlide)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same slide into a fresh picture each time, as a slide show's first showing.
void BM_JpegMenuSlideFresh(benchmark::State& state) {
    const JpegFiles& files = JpegFiles::get();
    if (!files.ok) {
        state.SkipWithError("ffmpeg, cjpeg or djpeg missing");
        return;
    }
    const Bytes file = files.read("menu.jpg");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::decode_jpeg(file));
}
BENCHMARK(BM_JpegMenuSlideFresh)->UseRealTime()->Unit(benchmark::kMillisecond);

// Makes one face of 256 cells for the codes from 0x3000, with code 0x3000 + i mapped to cell i.
// BM_KanjiDrawText40 stays inside that range.
kelv::menu::KanjiFont bench_font() {
    kelv::test::KnjiFaceSpec face;
    face.width = 24;
    face.height = 24;
    face.first_code = 0x3000;
    face.index.clear();
    for (std::uint16_t i = 0; i < 256; ++i) face.index.push_back(i);
    for (int c = 0; c < 256; ++c) {
        std::vector<std::uint8_t> cell(24 * 24);
        // Values stay within 0 to 15, the size of the palette. As 7 shares no factor with 16, any
        // 16 pixels in a row use all 16 values, and c shifts the pattern from cell to cell.
        for (std::size_t p = 0; p < cell.size(); ++p) cell[p] = static_cast<std::uint8_t>((p * 7 + c) % 16);
        face.cells.push_back(cell);
    }
    kelv::test::KnjiPalette palette{};
    // Opaque colours with a few half-transparent edge colours, as text fonts have.
    for (std::uint32_t k = 1; k < 16; ++k) palette[k] = 0x00102030u * k | (k < 4 ? k * 32 : 0x80u) << 24;
    return kelv::menu::KanjiFont::parse(kelv::test::knji_font({face}, {palette}).bytes);
}

void BM_KanjiCellRgba(benchmark::State& state) {
    const kelv::menu::KanjiFont font = bench_font();
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::cell_rgba(font, font.faces[0], 77, 0));
}
BENCHMARK(BM_KanjiCellRgba);

void BM_KanjiDrawText40(benchmark::State& state) {
    const kelv::menu::KanjiFont font = bench_font();
    std::string text;
    // Writes each code as three UTF-8 bytes, the form for 0x800 to 0xFFFF: 0x3005 becomes E3 80
    // 85.
    for (char32_t c = 0x3000; c < 0x3000 + 40; ++c) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::draw_text(font, font.faces[0], text, 0, 0xFF000000u));
}
BENCHMARK(BM_KanjiDrawText40)->Unit(benchmark::kMicrosecond);

// A 4 MiB program memory: varied words and strings, and the four lists near its end.
void BM_ProgramTablesFind(benchmark::State& state) {
    constexpr std::uint32_t kBase = 0x100000;
    kelv::test::ProgramMemory memory(kBase, 4u << 20);
    std::uint32_t x = 12345;
    for (std::size_t at = 16; at + 4 <= (3u << 20); at += 4) {
        // A fixed seed and arithmetic that wraps at 32 bits give the same memory in each run, so
        // times can be compared.
        x = x * 1664525u + 1013904223u;
        // About one word in three becomes an address inside the 4 MiB, so the search meets many
        // words that look like pointers but belong to no list.
        memory.put_u32(at, (x >> 8) % 3 == 0 ? kBase + (x % (4u << 20)) : x);
    }
    std::vector<std::uint8_t>& bytes = memory.bytes();
    std::fill(bytes.begin() + (3u << 20), bytes.end(), 0);
    const std::string words = "renault CONCEPT JP US hks zentova TUNING";
    // Steps of 4,099 bytes from offset 1 put the words on each of the four alignments in turn: 1,
    // 4,100, 8,199, 12,298.
    for (std::size_t at = 1; at + 64 < (3u << 20); at += 4099) std::copy(words.begin(), words.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    // The lists go in the last MiB, after the varied part.
    kelv::test::ProgramMemory lists(kBase + (3u << 20), 1u << 20);
    std::vector<std::pair<std::uint32_t, std::string>> makers = kelv::test::sample_makers();
    // Adds ids 5 to 199 after the sample makers. The check in the loop expects 200 in all, so this
    // start has to follow on from the sample's last id.
    for (std::uint32_t i = 5; i < 200; ++i) makers.emplace_back(i, "maker" + std::to_string(i));
    lists.list(makers);
    lists.list({{0, "renault"}, {1, "hks"}, {2, "tuner"}, {3, "more"}});
    lists.list({{0, "JP"}, {1, "US"}, {2, "FR"}, {3, "DE"}});
    lists.list({{0, "CONCEPT"}, {1, "TUNING"}, {2, "NORMAL"}, {3, "RACING"}});
    std::copy(lists.bytes().begin(), lists.bytes().end(), bytes.begin() + (3u << 20));
    for (auto _ : state) {
        const kelv::menu::ProgramTables tables = kelv::menu::ProgramTables::find(bytes, kBase);
        if (tables.makers.size() != 200) state.SkipWithError("the makers were not found");
        benchmark::DoNotOptimize(tables);
    }
}
BENCHMARK(BM_ProgramTablesFind)->Unit(benchmark::kMillisecond);

// Mot1 motions: a 1 MiB file of 16 clips x 256 channels of 14 pieces, a channel of 14 pieces,
// a 60-operation scene program in both forms, and the palette of a 64-bone skeleton.
std::vector<kelv::test::Mot1Piece> motion_pieces(std::size_t count, float seed) {
    std::vector<kelv::test::Mot1Piece> pieces;
    for (std::size_t i = 0; i < count; ++i) {
        // Times go up by 0.25, so 14 pieces end at 3.5, the clip end and the duration that
        // motion_object() sets. Another count of pieces would no longer match those.
        const float t = float(i + 1) * 0.25f;
        pieces.push_back({seed + t, seed - t, t, std::sin(seed + t)});
    }
    return pieces;
}

kelv::test::Mot1Object motion_object(std::size_t clips, std::size_t channels, std::size_t pieces) {
    using namespace kelv::test;
    Mot1Object object;
    for (std::size_t c = 0; c < clips; ++c) {
        Mot1Clip clip;
        clip.name = "clip" + std::to_string(c);
        clip.end = 3.5f;
        for (std::size_t k = 0; k < channels; ++k)
            clip.channels.push_back({0.0f, 0.0f, motion_pieces(pieces, float(c * channels + k) * 0.01f), -1});
        object.clips.push_back(clip);
    }
    Mot1Entry entry;
    // The entry names clips 0 and 1, so the object needs at least two clips. The callers here ask
    // for 16 and 2.
    entry.clips = {0, 1};
    entry.duration = 3.5f;
    object.sequences = {{{entry}, 3.5f}};
    // 60 operations: per joint a push, a translate, three turns, a node, a pop, and a
    // rotation by three angles with a node; values on channels where they can be.
    Mot1Program p;
    std::int32_t k = 0;
    // Hands out channels in turn and starts over after the last. A joint takes seven, so with 16
    // channels the third joint is the first to wrap.
    auto next = [&] { return mot1_channel(k++ % std::int32_t(channels)); };
    // Ten operations a joint, seven up to the pop and three after it, for six joints.
    // BM_Mot1Nodes60 checks the total of 60, so a change here must keep it or change that check.
    for (int joint = 0; joint < 6; ++joint) {
        p.push().op(5, {next(), mot1_constant(0.5f), next()});
        p.op(6, {next()}).op(7, {next()}).op(8, {mot1_constant(0.1f)});
        p.node("joint" + std::to_string(joint)).pop();
        p.op(19, {next(), next(), mot1_constant(0.2f)}).op(9, {mot1_constant(1.0f), next(), mot1_constant(1.0f)});
        p.node("tip" + std::to_string(joint));
    }
    object.program = p.end();
    return object;
}

void BM_Mot1Parse1MiB(benchmark::State& state) {
    // 16 x 256 x 14 = 57,344 pieces, all parsed again in each pass. The MiB counter gives the
    // file's actual size.
    const Bytes file = kelv::test::mot1_file({motion_object(16, 256, 14)}).bytes;
    for (auto _ : state) {
        const kelv::race::SkeletonMotion motion = kelv::race::SkeletonMotion::parse(file);
        benchmark::DoNotOptimize(motion);
    }
    state.counters["MiB"] = double(file.size()) / (1 << 20);
}
BENCHMARK(BM_Mot1Parse1MiB)->Unit(benchmark::kMillisecond);

void BM_Mot1ChannelAt(benchmark::State& state) {
    // The test pieces are copied field by field into the reader's own type, so the channel is
    // built directly, without a file.
    const kelv::race::SkeletonMotion::Channel channel{0.0f, 0.0f, [] {
        std::vector<kelv::race::SkeletonMotion::Channel::Piece> out;
        for (const auto& p : motion_pieces(14, 0.5f)) out.push_back({p.control1, p.control2, p.time, p.value});
        return out;
    }()};
    float t = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(channel.at(t));
        // Small steps carry the lookup through all 14 pieces, about 256 passes to a sweep, so the
        // result isn't the cost of one favoured piece. It goes back to 0 once 3.5 is reached.
        t = t >= 3.5f ? 0.0f : t + 0.0137f;
    }
}
BENCHMARK(BM_Mot1ChannelAt);

const kelv::race::SkeletonMotion& bench_motion() {
    // Parsed once and shared by the two node benchmarks. Two clips are the fewest that the
    // sequence entry allows.
    static const kelv::race::SkeletonMotion motion =
        kelv::race::SkeletonMotion::parse(kelv::test::mot1_file({motion_object(2, 16, 14)}).bytes);
    return motion;
}

void BM_Mot1Nodes60(benchmark::State& state) {
    const kelv::race::SkeletonMotion& motion = bench_motion();
    if (motion.ops.size() != 60) state.SkipWithError("the program is not 60 operations");
    float t = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(motion.nodes(t, torv::render::Mat4{}));
        t = t >= 3.5f ? 0.0f : t + 0.0167f;
    }
}
BENCHMARK(BM_Mot1Nodes60)->Unit(benchmark::kMicrosecond);

void BM_Mot1PoseNodesBlend(benchmark::State& state) {
    const kelv::race::SkeletonMotion& motion = bench_motion();
    float t = 0.0f;
    for (auto _ : state) {
        const kelv::race::SkeletonMotion::Pose pose = motion.pose(0, t, 0.4f);
        // An exact comparison: the pose has to hand the weight back unchanged. A blend of 0 would
        // mean that only one clip's values were being timed.
        if (pose.blend != 0.4f) state.SkipWithError("the pose does not blend");
        benchmark::DoNotOptimize(motion.nodes(pose, torv::render::Mat4{}));
        t = t >= 3.5f ? 0.0f : t + 0.0167f;
    }
}
BENCHMARK(BM_Mot1PoseNodesBlend)->Unit(benchmark::kMicrosecond);

void BM_Mot1Palette64(benchmark::State& state) {
    std::vector<kelv::mdls::Bone> bones;
    std::map<std::string, torv::render::Mat4> nodes;
    for (int i = 0; i < 64; ++i) {
        const std::string name = "bone" + std::to_string(i);
        bones.push_back({name, i, torv::render::translate({float(i), 1.0f, 2.0f})});
        // The key must be the bone's own name, as the name is all that links the two collections.
        // Each of the 64 bones thus has a node.
        nodes[name] = torv::render::rotate_y(0.1f * float(i));
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelv::race::palette(bones, nodes));
}
BENCHMARK(BM_Mot1Palette64)->Unit(benchmark::kMicrosecond);

} // namespace

// The menu runtime: an idle frame over a 200-widget page, a pump of 255 queued native
// calls, direction navigation over 200 candidates and the start of a 500-widget project.
namespace {

// Lays the buttons out 20 to a row, 30 apart and 24 wide, so they leave gaps of 6 and never
// overlap. Button 45 is at x = 150, y = 60.
kelv::test::LayoutWidget button_page(const std::string& name, int buttons) {
    kelv::test::LayoutWidget page("RootWindow");
    page.set("name", name);
    for (int i = 0; i < buttons; ++i)
        page.child(kelv::test::layout_button("b" + std::to_string(i), (i % 20) * 30, (i / 20) * 30, 24, 24));
    return page;
}

// Without an options folder: the speed of the menus, not of the host's files.
struct MenuBench {
    kelv::test::MemoryFiles files;
    std::unique_ptr<kelv::menu::Runtime> rt;

    void add_project(const std::string& name, const kelv::test::LayoutWidget& root) {
        files.add("projects/" + name + "/" + name + ".mproject", root.text());
    }

    explicit MenuBench(int buttons) {
        add_project("bench", kelv::test::layout_root("BenchRoot", {button_page("Page", buttons)}));
        kelv::menu::RuntimeConfig config;
        config.list_folder = files.lister();
        // The libraries and the render context are in place before the project starts, and
        // settle() then runs before any timing, so the benchmarks begin with the page already up.
        kelv::menu::install_menu_libraries();
        rt = std::make_unique<kelv::menu::Runtime>(files.reader(), std::move(config));
        kelv::test::give_render_context(*rt);
        rt->start_project("bench", "");
        rt->settle(4);
    }
};

void BM_MenuIdleUpdate(benchmark::State& state) {
    MenuBench b(200);
    for (auto _ : state) b.rt->update();
    // Checked after the loop, where it also shows that the idle updates didn't close the page.
    if (b.rt->pages().size() != 1) state.SkipWithError("no page open");
}
BENCHMARK(BM_MenuIdleUpdate)->Unit(benchmark::kMicrosecond);

void BM_MenuPump255Calls(benchmark::State& state) {
    MenuBench b(1);
    std::size_t calls = 0;
    // A native that does nothing but count, so the time is that of the queue and the call. The
    // count is compared with the number queued at the end.
    const auto function = b.rt->vm().native("count", [&](kelv::script::Vm&, const kelv::script::Value&,
                                                         std::span<const kelv::script::Value>) {
        ++calls;
        return kelv::script::Value{};
    });
    for (auto _ : state) {
        state.PauseTiming();
        // Queueing is left out of the timing. The pumping that follows goes on until no event is
        // waiting and nothing is running, so one pass never leaves work for the next.
        for (int i = 0; i < 255; ++i) b.rt->queue_function(function, {}, "count");
        state.ResumeTiming();
        while (!b.rt->events().empty() || !b.rt->running().empty()) b.rt->pump();
    }
    if (calls != 255 * static_cast<std::size_t>(state.iterations())) state.SkipWithError("calls were lost");
}
BENCHMARK(BM_MenuPump255Calls)->Unit(benchmark::kMicrosecond);

void BM_MenuNavigate200(benchmark::State& state) {
    MenuBench b(200);
    int step = 0;
    // Even steps go down and odd ones left, so the search runs in two directions from changing
    // places in the grid.
    for (auto _ : state) b.rt->navigate((step++ & 1) ? kelv::menu::Key::left : kelv::menu::Key::down);
    if (!b.rt->focused()) state.SkipWithError("no focus");
}
BENCHMARK(BM_MenuNavigate200)->Unit(benchmark::kMicrosecond);

void BM_MenuStartProject500(benchmark::State& state) {
    MenuBench b(1);
    // 498 buttons with the page and the project root make 500 widgets. The project is added after
    // the runtime was made, so the reader has to see files added later.
    b.add_project("big", kelv::test::layout_root("BigRoot", {button_page("Page", 498)}));
    for (auto _ : state) b.rt->start_project("big", "");
    if (b.rt->root()->child("Page")->children.size() != 498) state.SkipWithError("the project did not load");
}
BENCHMARK(BM_MenuStartProject500)->Unit(benchmark::kMillisecond);

} // namespace

// Keys and natives: a key press up a chain of 10 widgets without handlers ending in
// navigation, a pad native called from a script, and one update dispatching 20 releases.
namespace {

using kelv::script::Value;

struct KeyBench {
    kelv::test::MemoryFiles files;
    std::unique_ptr<kelv::menu::Runtime> rt;

    explicit KeyBench(const std::string& listing = {}) {
        // Page, eight nested windows and the focused button: a chain of 10.
        kelv::test::LayoutWidget inner("Window");
        inner.set("name", std::string("w8"))
            .set("geometry", "rect", {"0", "0", "200", "200"})
            .child(kelv::test::layout_button("a", 0, 0, 20, 20))
            .child(kelv::test::layout_button("b", 0, 40, 20, 20));
        // Wraps from the inside out: w8 holds the buttons, w7 holds w8, and so on up to w1, which
        // the page holds.
        for (int i = 7; i >= 1; --i) {
            kelv::test::LayoutWidget outer("Window");
            outer.set("name", "w" + std::to_string(i)).set("geometry", "rect", {"0", "0", "300", "300"}).child(inner);
            inner = outer;
        }
        kelv::test::LayoutWidget page("RootWindow");
        page.set("name", std::string("Page")).child(inner);
        files.add("projects/keys/keys.mproject", kelv::test::layout_root("KeyRoot", {page}).text());
        // The script has the project's own name and must be among the files before start_project
        // below. Without a listing, no widget gets a handler.
        if (!listing.empty()) files.add("projects/keys/keys.adc", kelv::test::assemble_adch(listing, "keys"));
        kelv::menu::RuntimeConfig config;
        config.list_folder = files.lister();
        kelv::menu::install_menu_libraries();
        rt = std::make_unique<kelv::menu::Runtime>(files.reader(), std::move(config));
        rt->start_project("keys", "");
        rt->settle(4);
    }
};

void BM_MenuKeyChain10(benchmark::State& state) {
    KeyBench b;
    int step = 0;
    for (auto _ : state) {
        // The buttons lie one above the other, so down moves from a to b and up moves back. Each
        // pass queues one key and pumps once.
        b.rt->key((step++ & 1) ? kelv::menu::Key::up : kelv::menu::Key::down, false);
        b.rt->pump();
    }
    // The focus starts on a, so an odd number of passes must end on b and an even one on a. A
    // single lost move would show here.
    if (!b.rt->focused() || b.rt->focused()->name != (step & 1 ? "b" : "a")) state.SkipWithError("the focus did not move");
}
BENCHMARK(BM_MenuKeyChain10)->Unit(benchmark::kMicrosecond);

void BM_MenuPadNativeFromScript(benchmark::State& state) {
    constexpr int kCalls = 200;
    std::string listing = "FUNCTION_DEFINE poll(c)\n";
    // The call is written out 200 times with no loop in the script, so no loop instructions are
    // mixed into the time.
    for (int i = 0; i < kCalls; ++i)
        listing += "  VARIABLE_PUSH c 0\n  EVAL\n  ATTRIBUTE_PUSH getPadButtonState\n  INT_CONST 0\n  CALL 1\n  POP\n";
    listing += "end\n";
    KeyBench b;
    b.files.add("poll.adc", kelv::test::assemble_adch(listing, "poll"));
    // The file was added after the runtime started, so the script has to be loaded by name before
    // its function can be found.
    b.rt->vm().require("poll");
    const Value poll = b.rt->vm().root->find("poll")->value;
    b.rt->set_pad({0x4081, {}});
    const std::vector<Value> args{b.rt->render_context()};
    for (auto _ : state) {
        // The step count is set back for each call, so it can't build up over a long run.
        b.rt->vm().steps = 0;
        benchmark::DoNotOptimize(b.rt->vm().call(poll, args));
    }
    // Counts single native calls, 200 to a pass, so the rate shown is per call and not per script.
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_MenuPadNativeFromScript)->Unit(benchmark::kMicrosecond);

void BM_MenuUpdate20Releases(benchmark::State& state) {
    // The page gets a release handler that pushes a number and drops it, so each release reaches
    // script code that does next to nothing.
    KeyBench b(R"(
MODULE_DEFINE KeyRoot Page x
FUNCTION_DEFINE onKeyRelease(c, e)
  INT_CONST 0
  POP
end
SET_STATE 0
)");
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 20; ++i) {
            kelv::menu::Runtime::Event e;
            // Cycles through key values 0 to 13, so of the 20 releases the first six keys come
            // twice.
            e.key = static_cast<kelv::menu::Key>(i % 14);
            e.released = true;
            b.rt->queue_event(std::move(e));
        }
        state.ResumeTiming();
        // One update is expected to deal with all 20. Any left over would pile up from pass to
        // pass and be caught by the check after the loop.
        b.rt->update();
    }
    if (!b.rt->events().empty() || !b.rt->running().empty()) state.SkipWithError("releases were left");
}
BENCHMARK(BM_MenuUpdate20Releases)->Unit(benchmark::kMicrosecond);

} // namespace
