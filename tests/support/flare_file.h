#pragma once

// Builds flare mesh files for tests: a header, the mesh table and each mesh's VIF stream
// (written with VifWriter). Pure code, so benchmarks can build it too.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::test {

struct FlareMeshData {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<std::uint8_t, 4>> colours;
    std::vector<std::uint8_t> strip_sizes; // written as the strip table: count, then sizes
};

// One mesh's VIF stream, whole quadwords.
std::vector<std::uint8_t> flare_mesh_stream(const FlareMeshData& mesh);
// A flare file over these streams (each padded to whole quadwords), placed in order after the table.
std::vector<std::uint8_t> flare_file(std::span<const std::vector<std::uint8_t>> streams);
std::vector<std::uint8_t> flare_file(std::span<const FlareMeshData> meshes);
// One white flare mesh of three vertices in one strip.
std::vector<std::uint8_t> small_flare_file();

} // namespace kelv::test
