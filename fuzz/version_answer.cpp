// The relay server's version answer as the version check reads it: the first byte says
// whether the "kelv" tag was sent, the rest is the datagram. An accepted answer keeps only a
// safe link; a refusal carries one of the check's texts and no versions.

#include "engine/net/version_check.h"
#include "fuzz/support/fuzz_input.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        if (size == 0) return;
        const bool tagged = (data[0] & 1) != 0;
        const std::optional<torv::net::GameTag> tag =
            tagged ? std::optional<torv::net::GameTag>(torv::net::GameTag{"kelv", {0, 1, 0, {}}}) : std::nullopt;
        const std::string server = "relay.invalid";
        const auto r = torv::net::read_version_answer(kelv::fuzz::bytes(data + 1, size - 1), tag, server);
        if (!r) return;
        if (r->ok) {
            if (!r->error.empty() || torv::net::update_link(r->url) != r->url) __builtin_trap();
            if (size - 1 < 7 + 12 + 1 + (tagged ? 5 : 0)) __builtin_trap();
        } else {
            if (r->error.empty() || !r->url.empty()) __builtin_trap();
            if (r->error == server + " announces no versions for this game") {
                if (!tagged || !r->latest.none() || !r->min_online.none()) __builtin_trap();
            } else if (r->error != "the relay server is out of date" &&
                       r->error != "the relay server is newer than the game") {
                __builtin_trap();
            }
        }
    });
}
