// JSON documents: parse, write, and read back what was written.

#include "engine/base/json.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto value = torv::json::Value::parse(kelv::fuzz::text(data, size));
        const std::string written = value.dump();
        // A written document always reads back, to the same document.
        if (torv::json::Value::parse(written).dump() != written) __builtin_trap();
    });
}
