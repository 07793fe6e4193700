// The replay file reader: any bytes decode or are refused with a FormatError; a decoded file
// encodes, and that encoding decodes again to the same body.

#include "engine/base/error.h"
#include "game/race/replay_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::race::ReplayFile f;
    try {
        f = kelv::race::ReplayFile::decode(std::span(data, size));
    } catch (const torv::FormatError&) {
        return 0;
    }
    if (f.entries.size() > kelv::race::ReplayFile::kMaxCars) std::abort();
    for (const auto& step : f.steps)
        if (step.size() != f.entries.size()) std::abort();
    const auto body = f.encode_body();
    const auto again = kelv::race::ReplayFile::decode(f.encode());
    if (again.encode_body() != body) std::abort();
    return 0;
}
