// Binary glTF files: the import without and with a small livery pack (pictures for the white
// texture and for the seeds' 2 x 1 texture), the image re-encoding at 2048, the image
// warnings and the livery textures. Whatever loads must hold only indices inside its meshes.

#include "engine/base/png.h"
#include "engine/car_visuals/glb.h"
#include "engine/gs/texture_pack.h"
#include "fuzz/support/fuzz_input.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Builds the pack on the first call and hands the same object to every later input. The process id
// in the file name keeps fuzzers running side by side from overwriting each other's picture.
const torv::texture_pack::Pack& pack() {
    static const std::unique_ptr<torv::texture_pack::Pack> made = [] {
        auto p = std::make_unique<torv::texture_pack::Pack>();
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("fuzz_glb_livery_" + std::to_string(getpid()) + ".png")).string();
        std::vector<std::uint32_t> pixels(16, 0xFF0000FFu);
        pixels[5] = 0x80FF8000u;
        const std::vector<std::uint8_t> png = torv::encode_png(4, 4, pixels);
        // The temporary stream closes at the end of this statement, so the PNG is complete on disk
        // before its path goes to add_file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        const std::uint32_t white = 0xFFFFFFFFu;
        const std::uint32_t two[2] = {0xFF0000FFu, 0xFF00FF00u};
        // Keys come from the size and texels of the texture to match; both lead to the same 4 x 4
        // picture.
        p->add_file(torv::texture_pack::key_of(1, 1, &white), path, "fuzz");
        p->add_file(torv::texture_pack::key_of(2, 1, two), path, "fuzz");
        return p;
    }();
    return *made;
}

// Traps instead of throwing, so a broken model cannot pass as an ordinary rejected input.
void check(const torv::scene::Model& model) {
    for (const auto& mesh : model.meshes) {
        for (std::uint32_t i : mesh.indices)
            if (i >= mesh.vertices.size()) __builtin_trap();
        // The sum is taken in 64 bits: in 32, a first index of 0xFFFFFFFF with a count of 2 would
        // wrap to 1 and pass. A range ending exactly at the index count is valid.
        for (const auto& prim : mesh.primitives)
            if (std::uint64_t{prim.first_index} + prim.index_count > mesh.indices.size()) __builtin_trap();
    }
    for (const auto& t : model.textures)
        if (t.texels.size() != std::uint64_t{t.width} * t.height) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    torv::GlbOptions plain;
    plain.reflections = true;
    kelv::fuzz::guarded([&] { check(torv::load_glb(bytes, plain, "fuzz")); });
    // Copied from the plain options, so reflections stay on and the second import differs only by
    // pack, paint and base.
    torv::GlbOptions livery = plain;
    livery.livery_pack = &pack();
    livery.paint = std::array<float, 3>{0.5f, 0.25f, 1.0f};
    livery.livery_base = std::array<float, 3>{1.0f, 1.0f, 0.5f};
    kelv::fuzz::guarded([&] { check(torv::load_glb(bytes, livery, "fuzz")); });
    kelv::fuzz::guarded([&] {
        const std::vector<std::uint8_t> out = torv::reencode_glb_images(bytes, 2048);
        // What it writes must read again.
        if (out.size() < 28) __builtin_trap();
        (void)torv::glb_image_warnings(out);
    });
    (void)torv::glb_image_warnings(bytes);
    // The product is widened too: 65536 x 65536 in 32 bits would be 0 and match an empty picture.
    kelv::fuzz::guarded([&] {
        for (const auto& t : torv::glb_livery_textures(bytes, std::array<float, 3>{1, 0, 0}, 8192))
            if (t.pixels.size() != std::uint64_t{t.width} * t.height) __builtin_trap();
    });
    return 0;
}
