// The Forelap edition's run reader. An input whose first byte is odd is taken as a plain body:
// it is inverted and put behind a container header with its right check word, so the fuzzer
// reaches the race header, the entries and the streams; any other input is parsed as a whole
// file. A parsed run holds at most eight entries and no more records than its streams count;
// then Entry::code runs at offsets taken from the input, reading or refusing.

#include "engine/base/error.h"
#include "game/race/flow/forelap_run.h"
#include "game/save/scrambler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

using kelv::replay::forelap::Run;

std::vector<std::uint8_t> container(std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> out(64, 0);
    std::vector<std::uint8_t> stored(plain.begin(), plain.end());
    for (std::uint8_t& b : stored) b = static_cast<std::uint8_t>(~b);
    const std::uint32_t words[2] = {64, static_cast<std::uint32_t>(stored.size())};
    std::memcpy(out.data(), words, 8);
    out[10] = 4;
    const std::uint32_t crc = kelv::save::crc32(stored);
    std::memcpy(out.data() + 12, &crc, 4);
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    std::vector<std::uint8_t> wrapped;
    std::span<const std::uint8_t> file = input;
    if (size > 0 && (data[0] & 1) != 0) {
        wrapped = container(input.subspan(1));
        file = wrapped;
    }
    std::string why;
    const auto run = Run::parse(file, kelv::replay::kDeltaBases, &why);
    if (!run) {
        if (why.empty()) std::abort();
        return 0;
    }
    if (!why.empty() || run->entries.size() > 8 || run->recorders.empty()) std::abort();
    for (const auto& s : run->recorders) {
        if (!s.recorder_state.empty() || s.final) std::abort();
        if (s.pads.size() + (s.count > 0 ? 1 : 0) != s.count && !(s.count == 0 && s.pads.empty())) std::abort();
        for (const auto& r : s.pads)
            if (r.mail_length != 0) std::abort();
    }
    for (std::size_t i = 0; i + 2 <= size && i < 64; i += 2) {
        const std::uint64_t offset = data[i] | std::uint64_t{data[i + 1]} << 8;
        for (const auto& e : run->entries) {
            try {
                (void)e.code(offset);
                if (offset > 312) std::abort();
            } catch (const torv::FormatError&) {
                if (offset <= 312) std::abort();
            }
        }
    }
    return 0;
}
