// KanjiFont::parse over arbitrary bytes, then every lookup of each face and a short text
// drawn with it (the text is the input's first bytes, so it holds broken UTF-8 too).

#include "engine/base/error.h"
#include "game/formats/kanji_font.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const kelv::menu::KanjiFont font = kelv::menu::KanjiFont::parse({data, size});
        const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 48));
        (void)font.face_for_height(static_cast<int>(size % 40));
        for (const kelv::menu::KanjiFace& face : font.faces) {
            (void)font.face(face.name);
            for (unsigned code : {0u, unsigned(face.first_code), unsigned(face.last_code), 0x10FFFFu}) {
                const int cell = face.cell(code);
                for (std::size_t palette : {std::size_t{0}, std::size_t{1}, std::size_t{16}})
                    (void)kelv::menu::cell_rgba(font, face, cell, palette);
                (void)face.pixel(cell, face.width - 1, face.height - 1);
            }
            const std::uint64_t area = std::uint64_t(face.width) * std::uint64_t(face.height);
            if (area <= 4096) (void)kelv::menu::draw_text(font, face, text, 0, 0xFF000000u);
        }
    } catch (const torv::FormatError&) {
    }
    return 0;
}
