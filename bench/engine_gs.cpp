// GS memory, texture decoding, colour-table animation and page layout parsing.

#include "engine/base/bytes.h"
#include "engine/gs/clut_animation.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/pmb.h"
#include "engine/gs/tex1.h"
#include "engine/base/file.h"
#include "engine/base/png.h"
#include "engine/scene/scene.h"
#include "engine/gs/texture_pack.h"
#include "engine/gs/texture_set.h"
#include "engine/gs/font_file.h"
#include "engine/gs/game_text.h"
#include "engine/gs/text_layout.h"
#include "engine/gs/vxm1.h"
#include "engine/gs/vxm1_fixups.h"
#include "engine/gs/vxm1_model.h"
#include "tests/support/byte_pattern.h"
#include "tests/support/font_files.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/vif_writer.h"
#include "tests/support/vxm1_builder.h"
#include "tests/support/vxm1_model_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>

namespace {

using namespace torv;

// Writes a little-endian word at the given offset and first grows the vector with zeros if it is
// too short. Passing v.size() as the offset therefore appends: with 16 bytes and offset 16 the
// result has 20. Inside the existing bytes it overwrites and leaves the size alone.
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    if (v.size() < at + 4) v.resize(at + 4, 0);
    torv::put_le32_at(v, at, x);
}

// A Tex1 set with one 256 x 256 T8 texture, its 256-colour CLUT at block 256 and, when
// asked, an animation of two frames over the first 64 colours.
std::vector<std::uint8_t> t8_set(bool animated) {
    kelv::test::Tex1Builder b;
    kelv::test::Tex0Fields f;
    // The buffer width counts units of 64 pixels, so 4 means 256. The sizes below are powers of
    // two: 8 means 2^8 = 256 texels.
    f.tbw = 4;
    f.psm = kPsmT8;
    f.tw = 8;
    f.th = 8;
    f.cbp = 256;
    b.texture(f);
    // 256 x 256 texels of one byte are 65,536 bytes, or 256 blocks of 256 bytes. The picture fills
    // blocks 0 to 255 and the colour table can start at block 256 without overlapping it.
    b.buffer(0, 4, kPsmT8, 256, 256, kelv::test::random_bytes(65536, 1));
    std::vector<std::uint8_t> clut;
    // A grey ramp with alpha 0x80: entry 5 becomes 0x80050505. The 256 entries fill the 16 x 16
    // buffer exactly.
    for (std::uint32_t i = 0; i < 256; ++i) torv::put_u32(clut, 0x80000000u | i * 0x010101u);
    b.buffer(256, 1, kPsmCt32, 16, 16, std::move(clut));
    if (animated) {
        kelv::test::Tex1Builder::Animation a;
        // Buffers are numbered in the order they were added: 0 is the picture and 1 the colour
        // table. Adding another buffer before the table would make the animation point at the
        // wrong one.
        a.buffer = 1;
        a.colour_count = 64;
        for (std::uint32_t k = 0; k < 2; ++k) {
            kelv::test::Tex1Builder::Frame frame;
            // The shift binds tighter than the OR. Frame 0 is black throughout, while frame 1 sets
            // one channel per colour in rotation, for example 0x8000FF00 for colour 1. All 64
            // colours thus differ between the frames.
            for (std::uint32_t c = 0; c < 64; ++c) frame.colours.push_back(0x80000000u | (k ? 0xFF : 0) << 8 * (c % 3));
            a.frames.push_back(std::move(frame));
        }
        b.animations.push_back(std::move(a));
    }
    return b.build();
}

void BM_GsMemoryCreate(benchmark::State& state) {
    for (auto _ : state) {
        GsMemory m;
        benchmark::DoNotOptimize(&m);
    }
}
BENCHMARK(BM_GsMemoryCreate);

void BM_UploadDecodeT8(benchmark::State& state) {
    auto set = t8_set(false);
    Tex1 tex = Tex1::parse(set);
    GsMemory m;
    for (auto _ : state) {
        // The upload must come first, since decode reads the texels and colours from the memory it
        // fills. Both steps are timed together.
        tex.upload(set, m);
        auto image = tex.decode(m, 0);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
BENCHMARK(BM_UploadDecodeT8)->Unit(benchmark::kMicrosecond);

void BM_ClutRefresh(benchmark::State& state) {
    auto set = t8_set(true);
    ClutTextures textures(set, false);
    // Without exactly one animated texture the loop would time a refresh with other work than
    // intended, so the run is reported as an error.
    if (textures.records().size() != 1) state.SkipWithError("no animated texture");
    for (auto _ : state) {
        // Time moves on by 0.01 in each iteration before refresh is asked what changed, so the
        // player's position carries over from one iteration to the next.
        textures.player().update(0.01f, -1);
        auto changed = textures.refresh();
        benchmark::DoNotOptimize(changed.data());
    }
}
BENCHMARK(BM_ClutRefresh)->Unit(benchmark::kMicrosecond);

// A 1 MiB layout of 64-byte names: pages of 40 elements with texts and colour blocks, two
// layers each.
std::vector<std::uint8_t> pmb_layout() {
    const std::uint32_t pages = 170;
    // Room for the 16-byte header and one offset per page is reserved at the front, 16 + 4 * 170 =
    // 696 bytes. The page offsets are known only once the pages are written and are filled in at
    // the end of each pass.
    std::vector<std::uint8_t> f(16 + 4 * pages, 0);
    put32(f, 0, pages);
    put32(f, 4, 16);
    // Appends a name field of 64 bytes, padded with zeros. The name must not be longer than 64
    // characters, because the copy takes its full length.
    auto name = [&](const std::string& n) {
        std::size_t at = f.size();
        f.resize(at + 64, 0);
        std::memcpy(f.data() + at, n.data(), n.size());
    };
    // Appends the text with its terminating zero, pads to a multiple of 4 and returns where it
    // starts. "element text 5" has 14 characters and takes 16 bytes. The padding keeps the words
    // that follow aligned.
    auto text = [&](const std::string& t) {
        std::uint32_t at = static_cast<std::uint32_t>(f.size());
        f.insert(f.end(), t.begin(), t.end());
        f.push_back(0);
        while (f.size() % 4) f.push_back(0);
        return at;
    };
    // The text and the four colours are written before the record, because the record stores their
    // offsets. The returned offset is that of the 64-byte name, where the record of 64 + 44 = 108
    // bytes begins.
    auto element = [&](int k) {
        std::uint32_t t = text("element text " + std::to_string(k));
        std::uint32_t colours = static_cast<std::uint32_t>(f.size());
        for (int i = 0; i < 4; ++i) put32(f, f.size(), 0xFF808080u);
        std::uint32_t at = static_cast<std::uint32_t>(f.size());
        name("element" + std::to_string(k));
        std::size_t fixed = f.size();
        f.resize(fixed + 44, 0);
        // Stores the bit pattern of the float, 0x42800000, and not the integer 64. Fields of the
        // record that are not written here stay zero from the resize.
        put32(f, fixed + 16, std::bit_cast<std::uint32_t>(64.0f));
        put32(f, fixed + 24, t);
        put32(f, fixed + 36, colours);
        return at;
    };
    auto table = [&](const std::vector<std::uint32_t>& entries) {
        std::uint32_t at = static_cast<std::uint32_t>(f.size());
        for (auto e : entries) put32(f, f.size(), e);
        return at;
    };
    for (std::uint32_t p = 0; p < pages; ++p) {
        std::vector<std::uint32_t> elements;
        // All 40 elements are written before their offset table, so that the table is one unbroken
        // run of words.
        for (int k = 0; k < 40; ++k) elements.push_back(element(k));
        std::uint32_t list = table(elements);
        std::vector<std::uint32_t> layers;
        for (int l = 0; l < 2; ++l) {
            std::uint32_t at = static_cast<std::uint32_t>(f.size());
            name("layer" + std::to_string(l));
            std::size_t c = f.size();
            f.resize(c + 16, 0);
            put32(f, c, 20);
            // Both layers point into the page's own list and have no list of their own. 80 bytes
            // are 20 entries, so layer 0 covers elements 0 to 19 and layer 1 elements 20 to 39.
            put32(f, c + 4, list + 80 * l);
            layers.push_back(at);
        }
        std::uint32_t layer_table = table(layers);
        std::uint32_t page = static_cast<std::uint32_t>(f.size());
        name("page" + std::to_string(p));
        std::size_t c = f.size();
        f.resize(c + 16, 0);
        put32(f, c, 40);
        put32(f, c + 4, list);
        put32(f, c + 8, 2);
        put32(f, c + 12, layer_table);
        // Fills the slot reserved at the start; page 3, for example, goes to offset 28.
        put32(f, 16 + 4 * p, page);
    }
    // A page takes 6,008 bytes, which gives 1,022,056 in all, and zeros fill the rest up to 1 MiB.
    // The maximum keeps a larger layout from being cut off if the counts above grow.
    f.resize(std::max<std::size_t>(f.size(), 1 << 20), 0);
    // The total size goes in last, because it is final only after the padding.
    put32(f, 12, static_cast<std::uint32_t>(f.size()));
    return f;
}

void BM_PmbParse(benchmark::State& state) {
    auto file = pmb_layout();
    state.SetLabel(std::to_string(file.size()) + " bytes");
    for (auto _ : state) {
        auto parsed = menu::PmbFile::parse(file);
        benchmark::DoNotOptimize(parsed.pages.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}
BENCHMARK(BM_PmbParse)->Unit(benchmark::kMillisecond);

// Texture packs, texture sets and liveries.

void BM_KeyOf1024(benchmark::State& state) {
    std::vector<std::uint32_t> texels(1024 * 1024);
    // The multiplier is odd, so multiplying modulo 2^32 never maps two indices to the same value,
    // and all texels differ.
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint32_t>(i * 2654435761u);
    for (auto _ : state) benchmark::DoNotOptimize(texture_pack::key_of(1024, 1024, texels.data()));
}
BENCHMARK(BM_KeyOf1024)->Unit(benchmark::kMillisecond);

void BM_PackFindCached(benchmark::State& state) {
    // The process number in the name keeps two benchmark processes running at once from
    // overwriting or deleting each other's picture.
    const std::string path = (std::filesystem::temp_directory_path() / ("bench-pack-" + std::to_string(::getpid()) + ".png")).string();
    write_host_file(path, encode_png(64, 64, std::vector<std::uint32_t>(64 * 64, 0xff336699u)));
    texture_pack::Pack pack;
    for (std::uint64_t k = 0; k < 1000; ++k) pack.add_file(k, k == 7 ? path : "/nonexistent.png", "b");
    // This first lookup takes place before the timing, so reading the picture is not measured and
    // the loop times repeated lookups of one key among 1,000. A failure does not return early, so
    // the file is still removed below.
    if (!pack.find(7)) state.SkipWithError("picture not read");
    for (auto _ : state) benchmark::DoNotOptimize(pack.find(7));
    std::filesystem::remove(path);
}
BENCHMARK(BM_PackFindCached);

// Eight 256 x 256 8-bit textures sharing one colour table.
std::vector<std::uint8_t> eight_t8() {
    kelv::test::Tex1Builder b;
    for (std::uint32_t i = 0; i < 8; ++i) {
        kelv::test::Tex0Fields f;
        // Each picture takes 256 blocks, so the eight lie end to end in blocks 0 to 2047, well
        // below the shared colour table at 4096.
        f.tbp0 = 256 * i;
        f.tbw = 4;
        f.psm = kPsmT8;
        f.tw = 8;
        f.th = 8;
        f.cbp = 4096;
        b.texture(f);
        b.buffer(static_cast<std::uint16_t>(256 * i), 4, kPsmT8, 256, 256, kelv::test::random_bytes(65536, i + 1));
    }
    std::vector<std::uint8_t> clut;
    for (std::uint32_t i = 0; i < 256; ++i) torv::put_u32(clut, 0x80000000u | i * 0x010101u);
    b.buffer(4096, 1, kPsmCt32, 16, 16, std::move(clut));
    return b.build();
}

void BM_DecodeTextureSet8(benchmark::State& state) {
    const auto set = eight_t8();
    for (auto _ : state) {
        // A new vector for each iteration, so that textures from earlier passes do not pile up in
        // it.
        std::vector<scene::Texture> out;
        vxm1::decode_texture_set(set, out, "t", 0, nullptr, nullptr, nullptr, nullptr, false);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DecodeTextureSet8)->Unit(benchmark::kMillisecond);

void BM_OverlayLivery512(benchmark::State& state) {
    scene::Texture base;
    base.width = base.height = 256;
    // The product can run into the top byte, but the OR with 0xff000000 keeps every texel opaque.
    for (std::uint32_t i = 0; i < 256 * 256; ++i) base.texels.push_back(0xff000000u | i * 40503u);
    // The left half repeats the texture (no cover), the right half differs (covers).
    texture_pack::Image picture{512, 512, {}};
    // The picture has twice the texture's size, so the left half repeats each texel as a 2 x 2
    // square. Position x = 100, y = 51 takes texel 25 * 256 + 50 = 6,450. The half spans only
    // columns 0 to 127 of the texture.
    for (std::uint32_t y = 0; y < 512; ++y)
        for (std::uint32_t x = 0; x < 512; ++x)
            picture.texels.push_back(x < 256 ? base.texels[(y / 2) * 256 + x / 2] : 0xff000000u | (y * 512 + x) * 2654435761u);
    // A separate copy of the unpainted texels. It is handed over by pointer and so has to live as
    // long as the loop.
    const std::vector<std::uint32_t> templ = base.texels;
    for (auto _ : state) {
        // The overlay writes into its texture, so each iteration starts from a fresh copy. Copying
        // the 256 KB of texels is included in the time.
        scene::Texture t = base;
        vxm1::overlay_livery(t, picture, {templ.data(), 256, 256});
        benchmark::DoNotOptimize(t.texels.data());
    }
}
BENCHMARK(BM_OverlayLivery512)->Unit(benchmark::kMillisecond);

// A packet of n vertices with positions, normals, texture coordinates and colours.
std::vector<std::uint8_t> full_packet(std::uint32_t n) {
    std::vector<std::array<float, 3>> positions(n), normals(n);
    std::vector<std::array<float, 2>> uvs(n);
    std::vector<std::array<std::uint8_t, 4>> colours(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        positions[i] = {static_cast<float>(i), 1.0f, -static_cast<float>(i)};
        normals[i] = {0.0f, 1.0f, 0.0f};
        uvs[i] = {static_cast<float>(i) / static_cast<float>(n), 0.5f};
        // The first channel wraps after 255, so vertex 256 would have the same colour as vertex 0.
        colours[i] = {static_cast<std::uint8_t>(i), 64, 128, 128};
    }
    std::vector<std::uint32_t> strips;
    // Splits the vertices into strips of at most 80 whose lengths add up to n: 250 gives 80, 80,
    // 80 and 10, while 12 gives a single strip. With n = 0 there are no strips.
    for (std::uint32_t left = n; left > 0;) {
        const std::uint32_t s = std::min<std::uint32_t>(left, 80);
        strips.push_back(s);
        left -= s;
    }
    kelv::test::VifWriter w;
    w.gif_tag(0x14).positions(positions).normals(normals).uvs(uvs).colours(colours).strips(strips).word(0x14000000u);
    return w.packet();
}

// 2,000 packets in 200 chunks, padded to 1 MiB with a texture set.
std::vector<std::uint8_t> big_model() {
    kelv::test::Vxm1Builder b;
    const auto packet = full_packet(12);
    for (int c = 0; c < 200; ++c) {
        kelv::test::Vxm1Builder::Chunk chunk;
        for (int k = 0; k < 10; ++k) chunk.packets.push_back({packet, static_cast<std::uint16_t>(k), {}});
        b.chunks.push_back(std::move(chunk));
    }
    kelv::test::NodeProgram program;
    // One node draws the 200 chunks in order, so the numbers here must match the chunks added
    // above.
    for (int c = 0; c < 200; ++c) program.draw16(static_cast<std::uint16_t>(c));
    b.node(program.end());
    b.materials.resize(16);
    b.texture_sets = {{}};
    b.base_list = {0, -1, 0};
    // The model is built once with an empty texture set just to learn its size. The set then grows
    // by what is lacking to 1 MiB, or to a single byte if the model is already that large, and the
    // second build returns the result.
    const std::size_t size = b.build().size();
    b.texture_sets[0].resize(size < (1u << 20) ? (1u << 20) - size : 1, 0);
    return b.build();
}

void BM_Vxm1Parse(benchmark::State& state) {
    const auto bytes = big_model();
    state.SetLabel(std::to_string(bytes.size()) + " bytes");
    for (auto _ : state) {
        auto model = vxm1::Vxm1::parse(bytes);
        benchmark::DoNotOptimize(model.chunks.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_Vxm1Parse)->Unit(benchmark::kMicrosecond);

// One node of 2,000 opcodes: 200 groups of push, translate, rotate, state changes, a draw
// and a pop.
void BM_Vxm1Run(benchmark::State& state) {
    kelv::test::NodeProgram program;
    for (int i = 0; i < 200; ++i) {
        // Eight of the group's ten opcodes; the float is the operand of 0x36 and not an opcode.
        // With the draw and the pop below, 200 groups give the 2,000.
        program.push().translate(1, 0, 0).rotate_y(15.0f).op(0x1B).op(0x1A).op(0x36).f32(0.5f).op(0x2D).op(0x01);
        // The remainder keeps the draw within the four chunks added below.
        program.draw(static_cast<std::uint8_t>(i % 4)).pop();
    }
    kelv::test::Vxm1Builder b;
    b.node(program.end());
    for (int c = 0; c < 4; ++c) b.chunk(full_packet(3));
    const auto bytes = b.build();
    const auto model = vxm1::Vxm1::parse(bytes);
    std::size_t draws = 0;
    for (auto _ : state) {
        auto out = model.run(0, {});
        // Overwritten in each iteration, so the label gives the draws of one run and not a sum.
        draws = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::to_string(draws) + " draws");
}
BENCHMARK(BM_Vxm1Run)->Unit(benchmark::kMicrosecond);

// 1,000 vertices with normals, coordinates and colours: four packets of 250, since one UNPACK
// holds at most 256 vectors.
void BM_Vxm1DecodePackets(benchmark::State& state) {
    kelv::test::Vxm1Builder b;
    kelv::test::Vxm1Builder::Chunk chunk;
    for (int k = 0; k < 4; ++k) chunk.packets.push_back({full_packet(250), 0, {}});
    b.chunks.push_back(std::move(chunk));
    const auto bytes = b.build();
    const auto model = vxm1::Vxm1::parse(bytes);
    for (auto _ : state) {
        for (const auto& packet : model.chunks[0].packets) {
            auto decoded = model.decode_packet(packet, false);
            benchmark::DoNotOptimize(decoded.vertices.data());
        }
    }
    // The 1000 stands for the four packets of 250 vertices above and has to follow any change to
    // them.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_Vxm1DecodePackets)->Unit(benchmark::kMicrosecond);

} // namespace


namespace {

// A font of codes 0x20-0xFF whose glyphs each carry two 64-entry kerning profiles, with two
// 128 x 64 CT32 textures: about 100 KiB.
kelv::test::Ft01Font bench_font() {
    kelv::test::Ft01Font f;
    f.first = 0x20;
    f.last = 0xFF;
    f.profile_length = 64;
    // 224 is the number of codes from 0x20 to 0xFF. The glyph count has to agree with first and
    // last.
    for (int g = 0; g < 224; ++g) {
        f.profiles.push_back(std::vector<std::int8_t>(64, static_cast<std::int8_t>(g % 7)));
        f.profiles.push_back(std::vector<std::int8_t>(64, static_cast<std::int8_t>(g % 5)));
        // The last two values step by 8 along a row of 16 glyphs and by 4 from row to row: glyph
        // 35 gets 24 and 8.
        kelv::test::Ft01Glyph glyph{1, -10, 7, 12, 8, static_cast<std::uint8_t>((g % 16) * 8), static_cast<std::uint16_t>((g / 16) * 4)};
        // Each glyph pushed its two profiles just before, the left one first, so glyph 10 owns
        // profiles 20 and 21. Changing the order of the pushes would swap the sides.
        glyph.left_profile = 2 * g;
        glyph.right_profile = 2 * g + 1;
        f.glyphs.push_back(glyph);
    }
    // The sizes are exponents: 2^7 = 128 by 2^6 = 64, in two textures. The pattern is a
    // checkerboard, and the second texture is the inverse of the first because k enters the
    // parity.
    f.texture = kelv::test::font_texture(7, 6, 2, [](int k, std::uint32_t x, std::uint32_t y) {
        return ((x ^ y ^ static_cast<std::uint32_t>(k)) & 1) ? 0x80FFFFFFu : 0u;
    });
    return f;
}

void BM_FontFileParse(benchmark::State& state) {
    const auto bytes = kelv::test::ft01_file({bench_font()}).bytes;
    for (auto _ : state) benchmark::DoNotOptimize(torv::text::FontFile::parse(bytes, nullptr));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_FontFileParse)->Unit(benchmark::kMillisecond);

void BM_LayoutText200(benchmark::State& state) {
    const auto file = torv::text::FontFile::parse(kelv::test::ft01_file({bench_font()}).bytes, nullptr);
    std::vector<torv::text::GlyphRef> refs;
    // Every fortieth reference is code 10, the line feed, at positions 39, 79, 119, 159 and 199.
    // The others run through the letters A to Z.
    for (int i = 0; i < 200; ++i)
        refs.push_back({torv::text::kGlyphLatin, static_cast<std::uint16_t>(i % 40 == 39 ? 10 : 0x41 + i % 26)});
    for (auto _ : state)
        benchmark::DoNotOptimize(torv::text::layout_text(refs, file.fonts[0], nullptr, 10, 20, {1.5f, 1.5f, 0.5f, 2}));
}
BENCHMARK(BM_LayoutText200)->Unit(benchmark::kMicrosecond);

void BM_DecodeGameText(benchmark::State& state) {
    std::vector<kelv::test::UtblRow> rows;
    std::vector<std::uint16_t> values;
    for (int r = 0; r < 40; ++r) {
        // The last field is the index of the row's first value. Rows hold 94 values each, so row 2
        // starts at 188; the inner loop must push just as many to keep these starts right.
        rows.push_back({0x21, static_cast<std::uint8_t>(0x30 + r), static_cast<std::uint16_t>(94 * r)});
        for (int c = 0; c < 94; ++c) values.push_back(static_cast<std::uint16_t>(0x4E00 + 94 * r + c));
    }
    const auto jis = torv::text::JisTable::parse(kelv::test::utbl_file(rows, values, static_cast<std::uint16_t>(values.size())));
    std::string text;
    // Each pass adds 17 + 4 + 2 = 23 bytes. The size is tested only between passes, so the text
    // ends at 65,550 bytes, slightly over 64 KiB, and no sequence is cut in half.
    for (int i = 0; text.size() < (1 << 16); ++i) {
        text += "Mixed Latin text ";
        text += "\x81\xE9\x80\x80";
        // With the top bit cleared this byte runs from 0x30 to 0x37, the second values of the
        // table's first eight rows, and the next one from 0x21 to 0x7A.
        text.push_back(static_cast<char>(0xB0 + i % 8));
        text.push_back(static_cast<char>(0xA1 + i % 90));
    }
    for (auto _ : state) benchmark::DoNotOptimize(torv::text::decode_game_text(torv::text::text_bytes(text), &jis));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeGameText);

// A flat grid of 125 x 200 quads (50,000 triangles) in 100 primitives of two quad rows: the
// sweep meets many boxes that touch along shared edges without overlapping.
void BM_MarkCoplanarOverlays50k(benchmark::State& state) {
    scene::Mesh mesh;
    // The bounds are inclusive, because 125 x 200 quads need 126 x 201 corners. Vertices are
    // stored row by row, so a corner has the index row * 126 + col.
    for (int row = 0; row <= 200; ++row)
        for (int col = 0; col <= 125; ++col) {
            scene::Vertex v;
            v.position = {static_cast<float>(col), static_cast<float>(row), 0};
            mesh.vertices.push_back(v);
        }
    for (int p = 0; p < 100; ++p) {
        scene::Primitive prim;
        // Taken before the quads are added; the count below is the difference after them, so the
        // primitives cover the index list without gaps.
        prim.first_index = static_cast<std::uint32_t>(mesh.indices.size());
        for (int r = 2 * p; r < 2 * p + 2; ++r)
            for (int c = 0; c < 125; ++c) {
                // For r = 1 and c = 0 the corners are a = 126, b = 127, d = 252 and e = 253. The
                // two triangles share the edge from b to d and have the same winding.
                const auto a = static_cast<std::uint32_t>(r * 126 + c), b = a + 1, d = a + 126, e = d + 1;
                for (std::uint32_t i : {a, b, d, d, b, e}) mesh.indices.push_back(i);
            }
        prim.index_count = static_cast<std::uint32_t>(mesh.indices.size()) - prim.first_index;
        mesh.primitives.push_back(prim);
    }
    const std::size_t triangles = mesh.indices.size() / 3;
    for (auto _ : state) {
        state.PauseTiming();
        // The function takes the mesh to mark it, so each iteration needs an unmarked one. The
        // copy is made while the clock is stopped, but its release at the end of the iteration is
        // timed.
        scene::Mesh copy = mesh;
        state.ResumeTiming();
        benchmark::DoNotOptimize(vxm1::mark_coplanar_overlays(copy));
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_MarkCoplanarOverlays50k)->Unit(benchmark::kMillisecond);

void BM_ColourCut512HalfTransparent(benchmark::State& state) {
    scene::Texture t;
    t.width = t.height = 512;
    // The left half is fully transparent and the right half opaque. The largest colour term is 511
    // * 7 + 511 * 13 = 10,220, which never reaches the alpha byte.
    for (std::uint32_t y = 0; y < 512; ++y)
        for (std::uint32_t x = 0; x < 512; ++x) t.texels.push_back(x < 256 ? 0u : 0xFF000000u | (x * 7 + y * 13));
    for (auto _ : state) {
        state.PauseTiming();
        scene::Texture copy = t;
        state.ResumeTiming();
        vxm1::colour_cut_texels(copy, true, true);
        benchmark::DoNotOptimize(copy.texels.data());
    }
}
BENCHMARK(BM_ColourCut512HalfTransparent)->Unit(benchmark::kMillisecond);

// 8 chunks of 10 packets, each three strips of 85 vertices (249 triangles): 19,920 triangles,
// one texture set a chunk, built with the course scenery's options.
std::vector<std::uint8_t> textured_model_20k() {
    kelv::test::Vxm1Builder b;
    kelv::test::NodeProgram n;
    for (std::uint8_t c = 0; c < 8; ++c) {
        kelv::test::Vxm1Builder::Chunk chunk;
        chunk.flags = 1;
        for (int p = 0; p < 10; ++p) {
            kelv::test::PacketSpec s;
            s.prim = kelv::test::kPrimStrip | kelv::test::kPrimTme;
            for (int i = 0; i < 255; ++i) {
                // The vertices zigzag between two rows, with two vertices for each x. Within a
                // packet x grows by at most 127, so packets 200 apart do not overlap, nor do
                // chunks 3 apart in y.
                const float x = static_cast<float>(i / 2 + p * 200), y = static_cast<float>(i % 2 + c * 3);
                s.positions.push_back({x, y, static_cast<float>(i % 85)});
                s.uvs.push_back({x / 64, y / 8});
                s.colours.push_back({128, 100, 80, 128});
            }
            // The lengths must add up to the 255 vertices above. A strip of 85 gives 83 triangles,
            // hence 249 for a packet. The z coordinate starts again from 0 at the same boundaries.
            s.strips = {85, 85, 85};
            chunk.packets.push_back({kelv::test::vxm1_packet(s), 1, {}});
        }
        b.chunks.push_back(chunk);
        // The byte is the operand of 0x2B and comes before the draw. Each chunk is paired this way
        // with the number c, which is also the index of its texture set.
        n.op(0x2B).u8(c).draw(c);
        kelv::test::SetPicture pic;
        pic.width = pic.height = 64;
        // Every third texel has alpha 0x10 and the others 0x80, so the pictures mix two levels of
        // alpha. The shifts bind tighter than the masks and the ORs.
        for (std::uint32_t i = 0; i < 64 * 64; ++i) pic.texels.push_back((i % 3 ? 0x80u : 0x10u) << 24 | (i * 2654435761u >> 8 & 0xFFFFFF) | c);
        b.texture_sets.push_back(kelv::test::ct32_set({pic}));
        b.base_list.push_back(c);
    }
    b.node(n.end());
    return b.build();
}

void BM_DecodeVxm1_20kTriangles(benchmark::State& state) {
    const auto bytes = textured_model_20k();
    vxm1::Options o;
    o.textures = o.reflections = o.opaque_alpha = o.cutout_from_texels = o.env_textures = o.gs_state = o.use_draw_colour = 1;
    std::size_t triangles = 0;
    for (auto _ : state) {
        const scene::Model m = vxm1::decode_vxm1(bytes, o, "big");
        // Set back in each iteration, so that the counter gives the triangles of one decoded model
        // and not a running total.
        triangles = 0;
        for (const auto& mesh : m.meshes) triangles += mesh.indices.size() / 3;
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeVxm1_20kTriangles)->Unit(benchmark::kMillisecond);

// Ten animated nodes, each turning one strip of 85 vertices.
void BM_AnimatedNodes10(benchmark::State& state) {
    kelv::test::Vxm1Builder b;
    kelv::test::PacketSpec s;
    for (int i = 0; i < 85; ++i) s.positions.push_back({static_cast<float>(i / 2), static_cast<float>(i % 2), 0});
    s.normals.assign(85, {0, 0, 1});
    b.chunks.push_back({1, 0, 0, {{kelv::test::vxm1_packet(s), 0, {}}}});
    for (std::uint32_t k = 0; k < 10; ++k) {
        kelv::test::NodeProgram n;
        // The operand begins one byte after the opcode, so the position must be read before
        // rotate_y is written. Anything inserted between these two lines would send the animator
        // to the wrong bytes.
        const std::uint32_t angle = n.at() + 1;
        // The angle of 0 is only a starting value; the animator's target is this operand.
        n.rotate_y(0).translate(static_cast<float>(k), 0, 0).draw(0).end();
        b.node(n);
        kelv::test::Vxm1Builder::Animator a;
        a.kind = 2;
        a.rate = 30.0f + static_cast<float>(k);
        // Nodes are added in step with k, so the pair names node k and the place of its angle. The
        // rates run from 30 to 39, so no two nodes turn alike.
        a.targets = {{k, angle}};
        b.animators.push_back(a);
    }
    const auto bytes = b.build();
    vxm1::AnimatedNodes an;
    vxm1::Options o;
    // The decoder is given a pointer to this object, and the loop works on it after decoding. The
    // returned model itself is not needed and is dropped.
    o.animated_nodes = &an;
    (void)vxm1::decode_vxm1(bytes, o, "anim");
    std::size_t vertices = 0;
    for (auto _ : state) {
        // Moves the animation on by a sixtieth of a second before the meshes are fetched, so each
        // iteration asks for the geometry of a new moment.
        an.update(1.0f / 60);
        const auto meshes = an.meshes();
        vertices = 0;
        for (const auto& m : meshes) vertices += m.vertices.size();
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_AnimatedNodes10)->Unit(benchmark::kMicrosecond);

} // namespace
