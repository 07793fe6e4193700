// The car database's string pool reader.
#include "game/db/spec_files.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

// Parses the input as a string pool, then asks for a text past its end; standard exceptions are
// accepted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        kelv::db::Strings strings = kelv::db::Strings::parse(std::span<const std::uint8_t>(data, size));
        // With three texts this asks for index 3, with none for index 0.
        strings.text(strings.texts.size());
    } catch (const std::exception&) {
    }
    return 0;
}
