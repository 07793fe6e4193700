// The car records file reader: whatever it accepts must write back to the same records.
#include "fuzz/support/fuzz_input.h"
#include "game/db/car_records.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kelv::fuzz::guarded([&] {
        std::string error;
        auto records = kelv::db::CarRecords::parse(kelv::fuzz::bytes(data, size), &error);
        if (!records) {
            if (error.empty()) std::abort();
            return;
        }
        auto again = kelv::db::CarRecords::parse(records->serialize(), nullptr);
        if (!again || !(*again == *records)) std::abort();
        if (!records->texts.empty()) records->text(records->texts.back().pool, records->texts.back().id);
    });
}
