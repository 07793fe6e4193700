// The car database's label list reader.
#include "game/db/spec_files.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

// Parses the input as a label list and looks up one entry each way; a standard exception is an
// accepted outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        kelv::db::Labels labels = kelv::db::Labels::parse(std::span<const std::uint8_t>(data, size));
        // An empty list has no front or back to take.
        if (!labels.entries.empty()) {
            labels.id(labels.entries.back().first);
            labels.label(labels.entries.front().second);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
