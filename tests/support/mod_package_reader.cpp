#include "tests/support/mod_package_reader.h"

#include "engine/net/message.h"

#include <algorithm>

namespace kelv::test {

std::optional<torv::game::ModPackage> read_mod_package(std::span<const std::uint8_t> bytes) {
    torv::net::Reader r(bytes);
    const auto magic = r.bytes(8);
    if (!r.ok || !std::equal(magic.begin(), magic.end(), std::begin(torv::game::kModPackageMagic))) return std::nullopt;
    torv::game::ModPackage p;
    p.name = r.str();
    const unsigned count = r.u8_();
    for (unsigned k = 0; k < count && r.ok; ++k) {
        torv::game::ModPackage::File f;
        f.path = r.str();
        const std::uint32_t size = r.u32_();
        if (!r.ok || size > r.size - r.pos) return std::nullopt;
        const auto data = r.bytes(size);
        f.data.assign(data.begin(), data.end());
        p.files.push_back(std::move(f));
    }
    if (!r.ok || r.pos != r.size) return std::nullopt;
    return p;
}

} // namespace kelv::test
