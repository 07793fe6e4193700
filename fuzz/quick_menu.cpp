// Quick menu: the input splits into a flow file and one page file used for every scene of the
// set (the quick menu's flow and root page), a row count, then 200 update steps of a button
// word and a frame-time code (some NaN, some hours). Each step's draw requests are built and
// must point into the set's scenes; the fixed steps never leave a negative or NaN backlog.

#include "engine/base/log.h"
#include "engine/third_game_overlays/quick_menu.h"
#include "fuzz/support/fuzz_input.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    kelv::fuzz::FieldInput in{data, size};
    const std::vector<std::uint8_t> flow = in.bytes(in.un(2));
    const std::vector<std::uint8_t> pages = in.bytes(in.un(2));
    return kelv::fuzz::guarded([&] {
        torv::race::QuickMenu quick;
        const bool loaded = quick.load(
            [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                if (path == "menu/quick.mbl") return flow;
                if (path.starts_with("menu/us/quick")) return pages;
                return std::nullopt;
            },
            nullptr, nullptr, "quick1.mbl", "us");
        if (!loaded && quick.controller) std::abort();
        const std::uint8_t rows = in.u8();
        for (std::uint8_t r = 0; r < rows % 16; ++r) {
            torv::race::ResultRow row;
            row.name = "car" + std::to_string(r);
            row.player = r == rows / 16;
            quick.rows.push_back(row);
        }
        if (rows & 0x80) {
            quick.items->emplace();
            (*quick.items)->no_exit = true;
        }
        for (int t = 0; t < 200 && in.more(); ++t) {
            const auto buttons = static_cast<std::uint16_t>(in.un(2));
            const std::uint8_t code = in.u8();
            const double frame_time = code == 0xFF   ? std::numeric_limits<double>::quiet_NaN()
                                      : code == 0xFE ? 3600.0 * 5
                                                     : code / 60.0;
            const torv::race::QuickMenu::Choice choice = quick.update(buttons, frame_time);
            if (!choice.item.empty() && choice.page.empty() && choice.action.empty()) std::abort();
            // A choice ends the steps early and keeps the backlog; it is never negative or NaN.
            if (!(quick.step_time >= 0) || !std::isfinite(quick.step_time)) std::abort();
            for (const torv::menu::ElementDraw& d : quick.draw_requests())
                if (d.element && !d.scene) std::abort();
            (void)quick.take_sounds();
            (void)quick.focused();
            (void)quick.exit_choice(quick.page());
            if (buttons & 0x8000) (void)quick.open_page(quick.page() == "root" ? "sub" : "root");
        }
    });
}
