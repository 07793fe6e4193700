// Lobby member records as other players publish them, with the car choice inside: a record
// that reads is written back to the same bytes' meaning, and its car choice reads alone.

#include "fuzz/support/fuzz_input.h"
#include "game/net/member.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto bytes = kelv::fuzz::bytes(data, size);
        const auto member = kelv::net::decode_member(bytes);
        // The same bytes as a car choice alone.
        torv::net::Reader r(bytes);
        kelv::net::CarChoice choice;
        if (kelv::net::read_choice(r, choice)) {
            torv::net::Writer w;
            kelv::net::write_choice(w, choice);
            torv::net::Reader again(w.data);
            kelv::net::CarChoice back;
            if (!kelv::net::read_choice(again, back) || !(back == choice)) std::abort();
        }
        if (!member) return;
        const auto encoded = kelv::net::encode_member(*member, true);
        const auto back = kelv::net::decode_member(encoded);
        if (!back || !(*back == *member)) std::abort();
    });
}
