// The car-scripts command's readers of one model set: the first four bytes are a program's
// start offset, the rest the set to the end of its file, through the listing and the --show
// report (model table, listings and trace).
#include "engine/base/bytes.h"
#include "fuzz/support/fuzz_input.h"
#include "game/mdls/model_set.h"
#include "game/mdls/script.h"
#include "tool/car_scripts.h"

#include <algorithm>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* const out = std::fopen("/dev/null", "w");
    if (size < 4) return 0;
    const std::uint32_t start = torv::ByteView(data, 4).u32(0);
    const auto set = kelv::fuzz::bytes(data + 4, size - 4);
    kelv::fuzz::guarded([&] {
        kelv::mdls::Script script;
        kelv::fuzz::guarded([&] { script = kelv::mdls::Script::parse(set); });
        kelvtool::list_program(out, set, start, script);
    });
    kelv::fuzz::guarded([&] {
        // The trace runs every model's programs 78 times: keep an input's work small.
        if (kelv::mdls::read_header(set).models <= 8) kelvtool::show_set(out, set);
    });
    return 0;
}
