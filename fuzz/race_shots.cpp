// A course's shot sections 44 to 53 through the race's shot readers: ten u16 lengths, then
// the sections' bytes one after another (a length past the input's end takes what is left).
// The lists never hold more records or clips than their bytes could, and the start scripts
// stay empty whenever start clips were read.

#include "fuzz/support/fuzz_input.h"
#include "game/race/screen/race_run.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        std::array<std::span<const std::uint8_t>, 10> sections;
        std::size_t at = 20;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const std::size_t length = i * 2 + 1 < in.size() ? in[i * 2] | std::size_t{in[i * 2 + 1]} << 8 : 0;
            const std::size_t from = std::min(at, in.size());
            const std::size_t taken = std::min(length, in.size() - from);
            sections[i] = in.subspan(from, taken);
            at = from + taken;
        }
        const kelv::ShotLists lists = kelv::read_shot_lists([&](int number) -> std::span<const std::uint8_t> {
            return number >= 44 && number <= 53 ? sections[static_cast<std::size_t>(number - 44)]
                                                : std::span<const std::uint8_t>{};
        });
        const std::size_t most = size;
        if (lists.replay.records.size() > most || lists.scenic.records.size() > most ||
            lists.start_clips.clips.size() > most || lists.start_clips_more.clips.size() > most)
            __builtin_trap();
        if (!lists.start_clips.clips.empty() &&
            (!lists.start_scripts[0].records.empty() || !lists.start_scripts[1].records.empty()))
            __builtin_trap();
    });
}
