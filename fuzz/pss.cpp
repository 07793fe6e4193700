// PSS movies: the program stream walked packet by packet, as the movie player does.

#include "engine/audio/pss_demuxer.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/memory_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)torv::PssDemuxer::probe(kelv::fuzz::bytes(data, size));
    return kelv::fuzz::guarded([&] {
        torv::PssDemuxer demuxer(kelv::fuzz::read_fn(data, size), size);
        torv::PssPacket packet;
        std::uint64_t sum = 0;
        for (int pass = 0; pass < 2; ++pass) {
            while (demuxer.next(packet))
                for (std::size_t i = 0; i < packet.size; ++i) sum += packet.data[i];
            demuxer.rewind();
        }
        if (sum == 1) __builtin_trap(); // keeps the payload reads
    });
}
