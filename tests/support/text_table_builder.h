#pragma once

// Builds RT03 and RT02 text tables in code: the header, the page records, each page's entry
// table, then every string with its zero byte. Pure code without GoogleTest.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

struct TextPage {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries; // key, text
};

std::vector<std::uint8_t> text_table(const std::vector<TextPage>& pages, bool rt03 = true);

} // namespace kelv::test
