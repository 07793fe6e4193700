#pragma once

// A menu project "p" (US) of one page, "Menu", whose picture pack holds the given entries;
// the pack's reads are counted.

#include "game/menu/project.h"
#include "tests/support/gpb_builder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::test {

struct PageProject {
    explicit PageProject(const std::vector<GpbEntry>& entries) : pack(gpb_pack(entries, 2)) {
        project = std::make_unique<menu::Project>(
            [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                if (path == "projects/p/p.mproject") return std::vector<std::uint8_t>(layout.begin(), layout.end());
                if (path == "projects/p/US/Menu.gpb") {
                    ++pack_reads;
                    return pack;
                }
                return std::nullopt;
            },
            "p", "US");
    }
    std::string layout = "RootWindow { name string { \"Menu\" } }";
    std::vector<std::uint8_t> pack;
    int pack_reads = 0;
    std::unique_ptr<menu::Project> project;
};

inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace kelv::test
