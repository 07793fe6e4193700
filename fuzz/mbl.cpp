// mbl menu flow files in their three layouts.

#include "engine/gs/mbl.h"
#include "fuzz/support/fuzz_input.h"

// Input that is_mbl turns down ends the run before parsing; otherwise each parsed page is looked
// up by its own name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        if (!torv::menu::MblFile::is_mbl(bytes)) return;
        const auto mbl = torv::menu::MblFile::parse(bytes);
        for (const auto& page : mbl.pages) (void)mbl.find_page(page.name);
    });
}
