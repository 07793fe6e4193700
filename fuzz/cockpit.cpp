// Both driving positions' cockpits of the input read as a car file, and its cockpit bytes. A
// bad file gives a FormatError; a read one keeps the figure byte and the position asked for,
// figures 10 and 15 hold fixed grips with their posture kinds, and any other figure's posture
// kind is 0 or its wheel style of 3 to 5.
#include "engine/base/error.h"
#include "fuzz/support/fuzz_input.h"
#include "game/driver/cockpit.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace kelv::race;

void check(const posture::Cockpit& c, bool second, std::uint8_t kind) {
    if (c.position != (second ? 1 : 0) || c.kind != kind) std::abort();
    if (c.wheel_style < 0 || c.wheel_style > 0xFFFF) std::abort();
    if (kind == 10 && (c.posture_kind != 1 || !c.fixed_grips || c.fixed_lever)) std::abort();
    if (kind == 15 && (c.posture_kind != 2 || !c.fixed_grips || !c.fixed_lever)) std::abort();
    if (kind != 10 && kind != 15) {
        if (c.fixed_grips || c.fixed_lever) std::abort();
        if (c.posture_kind != 0 && (c.posture_kind != c.wheel_style || c.posture_kind < 3 || c.posture_kind > 5))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = kelv::fuzz::bytes(data, size);
    bool have_bytes = false;
    CockpitBytes bytes;
    kelv::fuzz::guarded([&] {
        bytes = read_cockpit_bytes(file);
        have_bytes = true;
    });
    for (bool second : {false, true})
        kelv::fuzz::guarded([&] {
            const posture::Cockpit c = posture::read_posture_cockpit(file, second);
            // The cockpit needs more of the info block than the cockpit bytes do.
            if (!have_bytes) std::abort();
            check(c, second, bytes.kind);
        });
    return 0;
}
