// The console recordings' control-stream reader: any bytes read as a stream or are refused;
// a stream read keeps its record count, and its records coded again read back as themselves
// wherever no difference exceeds what the delta classes reach.

#include "game/race/control_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// The two records' members that the coding carries, with mail bytes past the length ignored.
bool same(kelv::replay::PadRecord a, kelv::replay::PadRecord b) {
    for (std::size_t m = a.mail_length; m < 16; ++m) a.mail[m] = 0;
    for (std::size_t m = b.mail_length; m < 16; ++m) b.mail[m] = 0;
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t used = 0;
    const auto s = kelv::replay::read_stream(std::span(data, size), kelv::replay::kDeltaBases, &used);
    if (!s) return 0;
    if (used > (size + 3) / 4 * 4 || used % 4 != 0) std::abort();
    if (s->count > 0 && s->pads.size() != s->count - 1) std::abort();
    if (s->count == 0 && (!s->pads.empty() || s->final)) std::abort();
    const auto again = kelv::replay::read_stream(kelv::replay::encode_stream(s->pads, s->final), kelv::replay::kDeltaBases);
    if (!again) std::abort();
    // Byte and pedal ranges keep every difference codable.
    bool small = true;
    for (const auto& r : s->pads)
        small = small && r.analog_4 > -16000 && r.analog_4 < 16000 && r.analog_5 > -16000 && r.analog_5 < 16000 &&
                r.throttle > -16000 && r.throttle < 16000 && r.brake > -16000 && r.brake < 16000 &&
                r.steering > -16000 && r.steering < 16000;
    if (small && !s->pads.empty())
        for (std::size_t i = 0; i < s->pads.size(); ++i)
            if (!same(again->pads[i], s->pads[i])) std::abort();
    return 0;
}
