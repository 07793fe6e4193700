#pragma once

// Compiles listings with the ADCH assembler and runs them on a script machine, for the tests
// of the menu side. Header-only: the test links kelv_script itself.

#include "game/script/adch.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kelv::test {

inline std::span<const std::uint8_t> bytes_of(const std::string& image) {
    return {reinterpret_cast<const std::uint8_t*>(image.data()), image.size()};
}

// The top-level Code of an assembled listing.
inline std::shared_ptr<const script::Code> compile(const std::string& listing, const std::string& name = "main") {
    const std::string image = assemble_adch(listing, name);
    return script::Script::parse(bytes_of(image)).code;
}

// Runs a listing's top level into a module of the machine (the root by default).
inline void run_listing(script::Vm& vm, const std::string& listing, const std::string& name = "main",
                        std::shared_ptr<script::Module> into = {}) {
    vm.run(compile(listing, name), std::move(into));
}

} // namespace kelv::test
