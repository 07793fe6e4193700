#pragma once

// pmb page files described as plain values, written with the shared pmb writer: elements with
// corner colours, picture references, text records and a selected child; layers with both
// lists; pictures as solid Tex1 sets.

#include "tests/support/menu_file_writers.h"
#include "tests/support/vxcm_builder.h"

#include <bit>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::test {

inline std::string bytes_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

struct FixText {
    std::uint16_t format = 0; // alignment in the low four bits
    std::uint32_t colour = 0x80FFFFFF; // RGBA8, red lowest, alpha 128 opaque
    std::string text;
    std::string font = "sw_16";
};

struct FixElement {
    std::string name;
    float x = 0, y = 0, w = 0, h = 0, z = 0;
    std::optional<std::array<std::uint32_t, 4>> colours; // bottom-left first
    std::optional<std::uint32_t> picture;                // index, full texture coordinates
    std::optional<FixText> text;
    std::optional<std::string> label;
    std::shared_ptr<FixElement> child;
    std::uint16_t style = 0, flags = 0; // the element's first and second words
};

struct FixLayer {
    std::string name;
    std::vector<FixElement> elements;
    std::vector<FixElement> texts;
};

struct FixPage {
    std::string name;
    std::vector<FixElement> elements;
    std::vector<FixLayer> layers;
};

// A Tex1 set of one solid 2^tw x 2^th texture (texel with console alpha, 0x80 opaque).
inline std::vector<std::uint8_t> solid_set(std::uint32_t texel, std::uint32_t tw = 2, std::uint32_t th = 2) {
    return outline_set(tw, th, [=](std::uint32_t, std::uint32_t) { return texel; });
}

inline std::uint32_t write_element(PmbWriter& w, const FixElement& e) {
    ElementFields f;
    f.name = e.name;
    f.value1 = e.style;
    f.value2 = e.flags;
    f.x = e.x;
    f.y = e.y;
    f.value3 = std::bit_cast<std::uint32_t>(e.z);
    f.width = e.w;
    f.height = e.h;
    if (e.label) f.text = w.string(*e.label);
    if (e.child) f.child = write_element(w, *e.child);
    if (e.picture) {
        f.picture = w.here();
        w.add32(*e.picture);
        const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        for (float v : uv) w.add32(std::bit_cast<std::uint32_t>(v));
    }
    if (e.colours) f.colours = w.table({(*e.colours)[0], (*e.colours)[1], (*e.colours)[2], (*e.colours)[3]});
    if (e.text) {
        const std::uint32_t text = w.string(e.text->text);
        const std::uint32_t font = w.string(e.text->font);
        f.block = w.here();
        w.add16(e.text->format);
        w.add16(0);
        w.add32(e.text->colour);
        w.add32(text);
        w.add32(font);
    }
    return w.element(f);
}

inline std::vector<std::uint8_t> pmb_file(const std::vector<FixPage>& pages,
                                          const std::vector<std::vector<std::uint8_t>>& pictures = {}) {
    PmbWriter w(64, static_cast<std::uint32_t>(pages.size()), static_cast<std::uint32_t>(pictures.size()));
    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::vector<std::uint32_t> elements, layers;
        for (const FixElement& e : pages[p].elements) elements.push_back(write_element(w, e));
        for (const FixLayer& l : pages[p].layers) {
            std::vector<std::uint32_t> le, lt;
            for (const FixElement& e : l.elements) le.push_back(write_element(w, e));
            for (const FixElement& e : l.texts) lt.push_back(write_element(w, e));
            layers.push_back(w.layer(l.name, le, lt));
        }
        w.page(static_cast<std::uint32_t>(p), pages[p].name, elements, layers);
    }
    for (std::size_t i = 0; i < pictures.size(); ++i)
        w.picture(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(pictures[i].size()), pictures[i]);
    return w.out;
}

} // namespace kelv::test
