// Car snapshots as other players send them: a snapshot that reads carries no infinite or NaN
// motion word, and written again it reads back the same (a shift of -2 reads back as -1).

#include "engine/net/snapshot.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        torv::net::Reader reader(std::span<const std::uint8_t>(data, size));
        torv::net::CarSnapshot s;
        if (!torv::net::read_snapshot(reader, s)) return;
        if (torv::net::has_non_finite(s.motion) || s.input_count > 3) __builtin_trap();
        torv::net::Writer writer;
        torv::net::write_snapshot(writer, s);
        torv::net::Reader again(writer.data);
        torv::net::CarSnapshot back;
        if (!torv::net::read_snapshot(again, back) || again.pos != writer.data.size()) __builtin_trap();
        for (auto& in : s.inputs)
            if (in.shift == -2) in.shift = -1;
        if (!(back.motion == s.motion) || !(back.entry == s.entry) || back.inputs != s.inputs ||
            back.input_count != s.input_count || back.tick != s.tick || back.counter != s.counter)
            __builtin_trap();
    });
}
