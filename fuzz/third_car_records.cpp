// A third-game car records file from a mod or a peer: whatever the reader accepts, the writer
// writes back byte for byte and the reader reads equal.

#include "engine/third_game_data/car_record_file.h"
#include "fuzz/support/fuzz_input.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = kelv::fuzz::bytes(data, size);
    std::string error;
    const auto file = torv::data::parse_car_records(input, &error);
    if (!file) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (!error.empty() || file->records.size() > 4096) __builtin_trap();
    const auto bytes = torv::data::serialize_car_records(*file);
    if (!std::equal(bytes.begin(), bytes.end(), input.begin(), input.end())) __builtin_trap();
    const auto again = torv::data::parse_car_records(bytes, nullptr);
    if (!again || !(*again == *file)) __builtin_trap();
    return 0;
}
