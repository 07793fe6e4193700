// VXM1 model containers, as the model builders use them: parse, run every node program with
// the parameters the builders pass (plain, with a car's defaults, with expanded branches and
// an override), find the animated nodes and decode every packet.

#include "engine/gs/vxm1.h"
#include "fuzz/support/fuzz_input.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        if (!torv::vxm1::Vxm1::is_vxm1(bytes)) return;
        const auto model = torv::vxm1::Vxm1::parse(bytes);
        (void)model.animated_nodes();
        const torv::vxm1::Overrides overrides = {{0x41, 0x42340000u}, {0x81, 3}};
        torv::vxm1::RunParams plain;
        torv::vxm1::RunParams car;
        car.car = &torv::vxm1::kCarCallbackDefaults;
        car.expand_branches = 1;
        car.lod = 9;
        car.default_branch = 1;
        car.texture_list = 1;
        car.overrides = &overrides;
        const std::size_t nodes = std::min<std::size_t>(model.nodes.size(), 8);
        for (std::uint32_t n = 0; n < nodes; ++n) {
            kelv::fuzz::guarded([&] { (void)model.run(n, plain); });
            torv::vxm1::Draw state;
            kelv::fuzz::guarded([&] { (void)model.run(n, car, &state); });
        }
        std::size_t packets = 0;
        for (const auto& chunk : model.chunks)
            for (const auto& packet : chunk.packets) {
                if (++packets > 64) return;
                kelv::fuzz::guarded([&] { (void)model.decode_packet(packet, packets % 2 == 0); });
            }
    });
}
