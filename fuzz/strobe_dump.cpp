// The forelap command's vector-movie dump end to end: the input is served as a game-volume
// file of a small disc made once by xorriso and dumped with every switch on (pixels, pictures
// into a scratch folder, a one-second run, shapes); the report goes to /dev/null. A dump
// either ends with its status or throws one of the readers' standard errors.

#include "tool/cmd_forelap.h"
#include "fuzz/support/served_disc.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

kelv::fuzz::ServedDisc& disc() {
    static kelv::fuzz::ServedDisc* d = [] {
        auto* made = new kelv::fuzz::ServedDisc("strobe_dump", kelv::test::program_file(0x100000, "program"),
                                                {{"race/other.strb", "STRB"}});
        const std::string pictures = kelv::fuzz::scratch_folder("strobe_dump_pictures").string();
        setenv("KELV_STROBE_PIXELS", "1", 1);
        setenv("KELV_STROBE_DUMP", pictures.c_str(), 1);
        setenv("KELV_STROBE_RUN", "", 1);
        setenv("KELV_STROBE_SHAPES", "1", 1);
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        return made;
    }();
    return *d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::ServedDisc& d = disc();
    d.served->serve({{"race/movie.strb", std::string(reinterpret_cast<const char*>(data), size)}});
    try {
        const int status = kelvtool::strobe(*d.disc, "race/movie.strb");
        if (status != 0 && status != 1) std::abort();
    } catch (const std::exception&) {
    }
    return 0;
}
