// The scripted online screen's outside texts: the bytes as a KELV_ONLINE text and as the
// contents of a lobby code file.

#include "engine/base/text.h"
#include "engine/net/relay.h"
#include "fuzz/support/fuzz_input.h"
#include "game/online/online_script_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const kelv::OnlineScriptSettings s = kelv::parse_online_script(kelv::fuzz::text(data, size));
        if (s.players < 1 || s.players > 6 || s.rules.laps < 1 || s.rules.laps > 99) __builtin_trap();
        if (s.car.tires < -1 || s.car.tires > 12 || s.name.size() > 16) __builtin_trap();
        if (const auto code = kelv::code_in_file(kelv::fuzz::bytes(data, size))) {
            if (size < kelv::kCodeFileMin || code->size() > size || torv::trim(*code) != *code) __builtin_trap();
            (void)torv::net::valid_code(torv::net::normalize_code(*code));
        } else if (size >= kelv::kCodeFileMin) {
            __builtin_trap();
        }
    });
}
