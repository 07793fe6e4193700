#include "tests/support/car_file_builder.h"

#include <cstring>
#include <stdexcept>

namespace kelv::test {
namespace {

void set32(std::string& out, std::size_t at, std::uint32_t v) {
    if (out.size() < at + 4) out.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

} // namespace

std::string model_set(std::uint32_t size, char fill) {
    std::string out(size, fill);
    out.replace(0, 4, "MDLS");
    set32(out, 16, size);
    return out;
}

std::string paint_block(const std::vector<std::vector<Patch>>& paints) {
    const std::size_t per = paints.empty() ? 0 : paints[0].size();
    std::string out(32, '\0');
    out.replace(0, 4, "Pat0");
    out[16] = static_cast<char>(paints.size() & 0xFF);
    out[17] = static_cast<char>(paints.size() >> 8);
    out[18] = static_cast<char>(per & 0xFF);
    out[19] = static_cast<char>(per >> 8);
    out.resize(32 + 4 * paints.size() * per, '\0');
    for (std::size_t p = 0; p < paints.size(); ++p) {
        if (paints[p].size() != per) throw std::invalid_argument("paint_block: paints with different patch counts");
        for (std::size_t i = 0; i < per; ++i) {
            const Patch& patch = paints[p][i];
            set32(out, 32 + 4 * (p * per + i), static_cast<std::uint32_t>(out.size()));
            const std::size_t at = out.size();
            set32(out, at, patch.target);
            set32(out, at + 4, static_cast<std::uint32_t>(patch.bytes.size()));
            out += patch.bytes;
        }
    }
    return out;
}

std::string car_file(const std::map<int, std::uint32_t>& offsets, const std::string& tail) {
    std::string out(64, '\0');
    out.replace(0, 4, "CAR4");
    for (const auto& [slot, offset] : offsets) set32(out, 16 + 4 * slot, offset);
    return out + tail;
}

std::string car_file_with_mounts(const std::vector<MountEntry>& mounts, std::uint32_t count) {
    std::string info(72, '\0');
    set32(info, 64, count == 0xFFFFFFFF ? static_cast<std::uint32_t>(mounts.size()) : count);
    set32(info, 68, 64 + 72);
    std::string table;
    for (const MountEntry& m : mounts) {
        const std::size_t at = table.size();
        const float values[7] = {m.x, m.y, m.z, m.pitch, m.yaw, m.roll, m.focal};
        for (int i = 0; i < 7; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &values[i], 4);
            set32(table, at + 4 * static_cast<std::size_t>(i), bits);
        }
        set32(table, at + 28, m.flags);
    }
    return car_file({{0, 64}}, info + table);
}

} // namespace kelv::test
