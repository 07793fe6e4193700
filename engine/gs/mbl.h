#pragma once

// mbl flow files of the third game's menus: named pages, each with a tree of items carrying
// texts, an action and a link to another page. Three layouts differ in their record sizes;
// the reader tells them apart by the first page.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::menu {

struct MblItem {
    std::string name;
    std::string text1;
    std::string text2;  // full layout only
    std::string action; // full layout only
    std::string link;
    std::uint16_t value1 = 0;
    std::uint16_t value2 = 0;
    std::vector<MblItem> children;
};

struct MblPage {
    std::string name;
    std::uint16_t scene = 0; // the pmb scene that draws the page
    std::uint16_t value2 = 0;
    std::string text1;
    std::string text2; // full layout only
    std::string text3; // full layout only
    std::vector<MblItem> items;
};

class MblFile {
public:
    static constexpr std::uint32_t kMaxPages = 99999;
    static constexpr std::uint32_t kMaxCount = 100000;
    static constexpr std::uint32_t kMaxDepth = 8;

    bool compact = false; // the compact and small layouts
    std::uint32_t page_size = 0;
    std::vector<MblPage> pages;

    static bool is_mbl(std::span<const std::uint8_t> data);
    static MblFile parse(std::span<const std::uint8_t> data);

    // The first page with exactly this name, or -1.
    int find_page(std::string_view name) const;
};

} // namespace torv::menu
