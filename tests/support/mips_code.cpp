#include "tests/support/mips_code.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace kelv::test {

std::vector<std::uint8_t> assemble_mips(const std::string& source) {
    TempDir dir;
    write_file(dir / "code.s", ".set noreorder\n.text\n" + source + "\n");
    const std::string s = (dir / "code.s").string(), o = (dir / "code.o").string(), bin = (dir / "code.bin").string();
    if (run_command(std::string(kMipsAssembler) + " -march=r5900 -EL -o '" + o + "' '" + s + "'") != 0 ||
        run_command("mipsel-linux-gnu-objcopy -O binary -j .text '" + o + "' '" + bin + "'") != 0) {
        ADD_FAILURE() << "cannot assemble:\n" << source;
        return {};
    }
    const std::string bytes = read_file(bin);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::uint32_t> words_of(std::span<const std::uint8_t> code) {
    std::vector<std::uint32_t> words(code.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k) words[i] |= static_cast<std::uint32_t>(code[4 * i + k]) << (8 * k);
    return words;
}

} // namespace kelv::test
