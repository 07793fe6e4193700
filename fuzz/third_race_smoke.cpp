// The exact race's tyre smoke over outside bytes: an Env0 block of input length (its own
// heap block, so the sanitizers catch a read outside it), input effect kinds and scales and
// input requests. A short block may only answer with FormatError; an accepted request adds
// exactly one puff and draws exactly six numbers.

#include "engine/base/error.h"
#include "engine/third_game_exact/tyre_smoke.h"
#include "fuzz/support/fuzz_input.h"

#include <cstdlib>
#include <memory>
#include <vector>

using namespace torv::sim::exact;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    const std::size_t length = in.un(2) % 2600;
    std::array<std::uint32_t, 16> kinds{};
    for (auto& k : kinds) k = in.u8() % 2 == 0 ? in.u8() % 20 : in.un(4);
    std::array<F, 8> scales{};
    for (auto& s : scales) s = F{in.un(4)};
    torv::Vu0Random random;
    random.r = 0x3F800000u | (in.un(4) & 0x7FFFFFu);
    std::vector<std::uint8_t> raw = in.bytes(length);
    raw.resize(length);
    auto env0 = std::make_unique<std::uint8_t[]>(length == 0 ? 1 : length);
    std::copy(raw.begin(), raw.end(), env0.get());
    const SmokeTables tables{{env0.get(), length}, &kinds, &scales};
    std::vector<SmokePuff> out;
    while (in.more()) {
        TyreEffect e;
        in.fill(e);
        const std::size_t before = out.size();
        torv::Vu0Random six = random;
        try {
            const bool accepted = smoke(tables, 0, e, random, out);
            if (accepted != (out.size() == before + 1)) std::abort();
            if (accepted) {
                for (int i = 0; i < 6; ++i) six.next();
                if (six.r != random.r) std::abort();
            } else if (six.r != random.r) {
                std::abort();
            }
        } catch (const torv::FormatError&) {
            if (out.size() != before) std::abort();
        }
    }
    return 0;
}
