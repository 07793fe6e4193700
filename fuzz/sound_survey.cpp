// The sound command's survey of a disc's sound files: byte 0 gives the number of files (1 to
// 4), then each file is a byte choosing its folder ("sound/", "music/", "bgm/", "narration/",
// or "bgm/" as a ".ads" stream, which the survey skips), a little-endian u16 length (not for
// the last file, which takes the rest of the input) and its bytes. They are served on a small
// disc made once and surveyed, the report going to /dev/null. The survey reads every file
// however short or broken and ends with 0 or 1; nothing escapes it.

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/served_disc.h"
#include "tool/commands.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kelv::fuzz::ServedDisc& d = *kelv::fuzz::quiet_tool_disc("sound_survey", {{"sound/base.bin", "none"}});
    kelv::fuzz::FieldInput in{data, size};
    const std::size_t count = in.u8() % 4 + 1;
    static const char* const kFolders[] = {"sound/", "music/", "bgm/", "narration/", "bgm/"};
    std::vector<kelv::test::GameFile> files;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t kind = in.u8() % 5;
        const std::size_t length = i + 1 < count ? in.un(2) : size;
        const std::vector<std::uint8_t> bytes = in.bytes(length);
        std::string path = kFolders[kind] + std::string("f") + std::to_string(i) + (kind == 4 ? ".ads" : ".bin");
        files.push_back({std::move(path), std::string(bytes.begin(), bytes.end())});
    }
    d.served->serve(files);
    const int status = kelvtool::cmd_sound(*d.disc, {"survey"});
    if (status != 0 && status != 1) std::abort();
    return 0;
}
