// The sites list of `tables survey` and the functions list of `regions map`, read over a
// small fixed program: the input up to the first "\n--\n" is the sites list, the rest the
// functions list.
#include "engine/base/bytes.h"
#include "game/program/program_code.h"
#include "tool/cmd_regions.h"
#include "tool/cmd_tables.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

std::vector<std::uint8_t> image_of(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : words)
        torv::put_u32(bytes, word);
    return bytes;
}

// addiu sp,-16; lui a0,0x30; addiu a0,0x100; lw v0,0(a0); addiu sp,16; jr ra; nop; then a
// call and the same routine again.
const std::vector<std::uint32_t> kRoutine = {0x27BDFFF0, 0x3C040030, 0x24840100, 0x8C820000,
                                             0x27BD0010, 0x03E00008, 0x00000000};

std::vector<std::uint32_t> program_words() {
    std::vector<std::uint32_t> words = kRoutine;
    words.insert(words.end(), {0x0C040000, 0x00000000, 0x00000000});
    words.insert(words.end(), kRoutine.begin(), kRoutine.end());
    return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::uint8_t> reference_bytes = image_of(kRoutine);
    static const std::vector<std::uint8_t> program_bytes = image_of(program_words());
    static const kelv::sim::ProgramCode reference(reference_bytes, 0x100000);
    static const kelv::sim::ProgramCode code(program_bytes, 0x100000);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = text.find("\n--\n");
    kelvtool::survey_sites(code, text.substr(0, cut));
    if (cut != std::string_view::npos) kelvtool::map_regions(reference, code, text.substr(cut + 4));
    return 0;
}
