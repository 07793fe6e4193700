/*
 * Builds flare files in memory: each mesh becomes a VIF packet, and the packets are laid out
 * behind a header and a table of their places. The mesh overload of flare_file only encodes and
 * forwards, so table order is mesh order.
 */
#include "tests/support/flare_file.h"

#include "engine/base/bytes.h"
#include "tests/support/vif_writer.h"

#include <cstddef>

namespace kelv::test {

std::vector<std::uint8_t> flare_mesh_stream(const FlareMeshData& mesh) {
    VifWriter w;
    if (!mesh.positions.empty()) w.positions(mesh.positions, 0);
    // The strip count comes first in a single byte, so at most 255 strips fit; one strip of 3
    // gives the bytes 1, 3. It is written even without strips, as a lone 0.
    std::vector<std::uint8_t> table{static_cast<std::uint8_t>(mesh.strip_sizes.size())};
    table.insert(table.end(), mesh.strip_sizes.begin(), mesh.strip_sizes.end());
    w.command(unpack_code(0, 2, 64, static_cast<std::uint32_t>(table.size()), true), table);
    if (!mesh.colours.empty()) w.colours(mesh.colours, 128);
    return w.packet();
}

std::vector<std::uint8_t> flare_file(std::span<const std::vector<std::uint8_t>> streams) {
    const std::size_t n = streams.size();
    // 16 header bytes and 8 per stream, rounded up to 16: one stream gives 24, so data starts at
    // 32.
    std::size_t at = (16 + 8 * n + 15) / 16 * 16;
    std::vector<std::uint8_t> out(at, 0);
    out[10] = static_cast<std::uint8_t>(n);
    out[11] = static_cast<std::uint8_t>(n >> 8);
    for (std::size_t k = 0; k < n; ++k) {
        // Sizes are stored in 16-byte units, rounded up: 40 bytes make 3 units, and the resize
        // below pads them to 48. That keeps at equal to the end of out for the next stream.
        const std::size_t units = (streams[k].size() + 15) / 16;
        torv::put_le32_at(out, 16 + 8 * k, at);
        out[20 + 8 * k] = static_cast<std::uint8_t>(units);
        out[21 + 8 * k] = static_cast<std::uint8_t>(units >> 8);
        out.insert(out.end(), streams[k].begin(), streams[k].end());
        out.resize(at + units * 16, 0);
        at += units * 16;
    }
    return out;
}

std::vector<std::uint8_t> flare_file(std::span<const FlareMeshData> meshes) {
    std::vector<std::vector<std::uint8_t>> streams;
    for (const FlareMeshData& m : meshes) streams.push_back(flare_mesh_stream(m));
    return flare_file(streams);
}

std::vector<std::uint8_t> small_flare_file() {
    FlareMeshData m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.colours = {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
    m.strip_sizes = {3};
    const std::vector<FlareMeshData> meshes{m};
    return flare_file(meshes);
}

} // namespace kelv::test
