#pragma once

// pmb page layouts of the third game's menus: named pages of elements (pictures, coloured
// quads, texts) in named layers, and a table of Tex1 pictures stored plain or gzip-compressed.
// Name fields are 64 or 32 bytes; the file does not say which, so the reader finds out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::menu {

struct Element {
    struct Picture {
        std::uint32_t index = 0; // into the file's picture table
        std::array<std::uint32_t, 8> values{};
    };
    struct TextBlock {
        std::uint16_t value1 = 0;
        std::uint16_t value2 = 0;
        std::uint32_t value3 = 0;
        std::string text;
        std::string name;
    };

    std::string name;
    std::uint16_t value1 = 0;
    std::uint16_t value2 = 0;
    float x = 0;
    float y = 0;
    std::uint32_t value3 = 0;
    float width = 0;
    float height = 0;
    std::optional<std::string> text;
    std::optional<Picture> picture;
    std::optional<std::array<std::uint32_t, 4>> colours; // RGBA, one a corner
    std::optional<TextBlock> text_block;
    std::vector<Element> children;
    std::size_t offset = 0;
};

struct Layer {
    std::string name;
    std::vector<Element> elements;
    std::vector<Element> alt_elements; // drawn only when the page's user asks for them
};

struct Page {
    std::string name;
    std::vector<Element> elements;
    std::vector<Layer> layers;
};

class PmbFile {
public:
    static constexpr std::uint32_t kMaxCount = 100000;
    static constexpr std::uint32_t kMaxDepth = 8;

    struct Image {
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
        bool gzip = false;
    };

    std::uint32_t name_size = 64;
    std::vector<Page> pages;
    std::vector<Image> images;

    static bool is_pmb(std::span<const std::uint8_t> data);
    static PmbFile parse(std::span<const std::uint8_t> data);

    // The first page with exactly this name, or -1.
    int find_page(std::string_view name) const;
    // The picture's Tex1 bytes, inflated when compressed. A position beyond the list throws
    // std::out_of_range.
    std::vector<std::uint8_t> image_data(std::span<const std::uint8_t> file, std::size_t picture) const;
};

} // namespace torv::menu
