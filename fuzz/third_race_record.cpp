// The race record file reader: parse of the input, and for what it accepts, serialize then
// parse again, which must give the same record (compared through its file).
#include "engine/base/error.h"
#include "engine/third_game_exact/race_record.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using torv::sim::exact::RaceRecord;
    RaceRecord record;
    try {
        record = RaceRecord::parse(std::span<const std::uint8_t>(data, size));
    } catch (const torv::FormatError&) {
        return 0;
    }
    const std::vector<std::uint8_t> file = record.serialize();
    const RaceRecord again = RaceRecord::parse(file);
    if (again.serialize() != file) std::abort();
    return 0;
}
