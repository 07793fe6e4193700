// Pit service records at the end of a car info block as other players publish them: a record
// that reads, written into the block again, reads back the same events.

#include "fuzz/support/fuzz_input.h"
#include "game/net/service_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const std::span<const std::uint8_t> block(data, size);
        const auto service = kelv::net::service_of(block);
        if (!service) return;
        if (service->events.size() > 255) __builtin_trap();
        for (const auto& e : service->events)
            if (e.kind < 1 || e.kind > 9) __builtin_trap();
        const auto rewritten = kelv::net::with_service(block, *service, std::size_t{1} << 20);
        const auto back = kelv::net::service_of(rewritten);
        if (!back || !(*back == *service)) __builtin_trap();
        (void)kelv::net::hold_at(service->events, service->events.empty() ? 0 : service->events.back().time);
    });
}
