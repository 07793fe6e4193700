// The replay file reader: any bytes decode or are refused with a FormatError (an input that
// is not a replay file is taken as a body and stored in one, so that the body's reader sees
// the fuzzer's bytes); every "DETL" section is applied to the decoded steps (a block of the
// wrong size changes nothing); a decoded file encodes, and that encoding decodes again to
// the same body.

#include "engine/base/bytes.h"
#include "engine/base/compress.h"
#include "engine/base/error.h"
#include "game/race/flow/recording.h"
#include "game/race/flow/replay_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    std::vector<std::uint8_t> file;
    if (!kelv::race::is_replay_file(input)) {
        const auto stored = torv::deflate_zlib(input);
        file = {'K', 'E', 'L', 'V', 'R', 'P', 'L', '1'};
        torv::put_u32(file, static_cast<std::uint32_t>(size));
        torv::put_u32(file, static_cast<std::uint32_t>(stored.size()));
        file.insert(file.end(), stored.begin(), stored.end());
    }
    kelv::race::ReplayFile f;
    try {
        f = kelv::race::ReplayFile::decode(file.empty() ? input : std::span<const std::uint8_t>(file));
    } catch (const torv::FormatError&) {
        return 0;
    }
    if (f.entries.size() > kelv::race::ReplayFile::kMaxCars) std::abort();
    for (const auto& step : f.steps)
        if (step.size() != f.entries.size()) std::abort();
    std::size_t states = 0;
    for (const auto& step : f.steps) states += step.size();
    for (const auto& s : f.sections) {
        if (s.tag != kelv::race::replay_tag("DETL")) continue;
        const auto before = kelv::race::replay_details(f.steps);
        kelv::race::apply_details(f.steps, s.bytes);
        const auto after = kelv::race::replay_details(f.steps);
        if (after.size() != states * kelv::race::kDetailBytes) std::abort();
        if (s.bytes.size() != after.size() && after != before) std::abort();
        if (s.bytes.size() == after.size())
            for (std::size_t i = 0; i < after.size(); ++i)
                if (after[i] != (i % 17 == 16 ? s.bytes[i] & 3 : s.bytes[i])) std::abort();
    }
    const auto body = f.encode_body();
    const auto again = kelv::race::ReplayFile::decode(f.encode());
    if (again.encode_body() != body) std::abort();
    return 0;
}
