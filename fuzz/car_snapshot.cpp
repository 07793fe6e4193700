// Car snapshots over arbitrary bytes of any length: a load must stay inside the span, and
// storing the loaded record back into a copy of the span must give the same bytes (every
// covered byte was loaded from there; shared runs hold the same bytes in both members).

#include "game/sim/snapshot.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto blank = std::make_unique<kelv::sim::Record>();
    auto record = std::make_unique<kelv::sim::Record>(*blank);
    const std::span<const std::uint8_t> input(data, size);
    kelv::sim::load_car_record(*record, input);
    (void)kelv::sim::indices_in_range(*record);
    std::vector<std::uint8_t> copy(input.begin(), input.end());
    kelv::sim::store_car_record(*record, copy);
    if (size > 0 && std::memcmp(copy.data(), data, size) != 0) std::abort();
    return 0;
}
