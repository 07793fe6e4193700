// Ranking pass codes from outside bytes. The first byte chooses: 0 decodes the rest as a
// full-edition code and 1 as a Forelap code; 2 encodes fields made of the rest and decodes
// the code again, which must give the fields back cut to their widths; anything else takes
// the rest as a program image based where its first word says, through from_program.

#include "game/menu_race/pass_code.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

const kelv::menu::PassKey kFirst = {1, 2, 3, 4, 5, 6, 7, 8};
const kelv::menu::PassKey kSecond = {9, 10, 11, 12, 13, 14, 15, 16};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelv::menu::PassCoder;
    static const PassCoder full(kFirst, kSecond, kelv::menu::full_pass_layout());
    static const PassCoder forelap(kFirst, kSecond, kelv::menu::forelap_pass_layout());
    static const bool placed = [] {
        kelv::menu::set_pass_key_places({.full = std::nullopt, .forelap = 0x00100010u});
        return true;
    }();
    (void)placed;
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (mode == 0 || mode == 1) {
        (void)(mode == 0 ? full : forelap).decode(text);
    } else if (mode == 2) {
        kelv::menu::PassFields fields{};
        std::memcpy(fields.data(), data + 1, std::min(size - 1, sizeof fields));
        std::uint32_t seconds = 0;
        if (size > 1 + sizeof fields) std::memcpy(&seconds, data + 1 + sizeof fields, std::min<std::size_t>(4, size - 1 - sizeof fields));
        for (const PassCoder* coder : {&full, &forelap}) {
            const auto back = coder->decode(coder->encode(fields, seconds));
            if (!back || back->size() != fields.size()) std::abort();
            for (std::size_t i = 0; i < fields.size(); ++i)
                if ((*back)[i] != (fields[i] & ((1u << coder->layout().widths[i]) - 1))) std::abort();
        }
    } else {
        std::uint32_t base = 0;
        if (size >= 5) std::memcpy(&base, data + 1, 4);
        (void)PassCoder::from_program({data + 1, size - 1}, base);
    }
    return 0;
}
