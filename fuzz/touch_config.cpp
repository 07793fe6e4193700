// The [touch] section of config.ini: settings and the placement text of each control group,
// then the controls laid out with those placements.

#include "engine/base/ini.h"
#include "engine/input/touch_config.h"
#include "engine/input/touch_controls.h"
#include "fuzz/support/fuzz_input.h"

#include <cmath>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kelv::fuzz::text(data, size);
    return kelv::fuzz::guarded([&] {
        // The text form rounds offsets and sizes ("12.96" is written "13.0", then "13"), so
        // writing is stable from the second reading on.
        const std::string once = torv::TouchPlacement::parse(text).to_string();
        const std::string twice = torv::TouchPlacement::parse(once).to_string();
        if (torv::TouchPlacement::parse(twice).to_string() != twice) __builtin_trap();

        const torv::IniDocument doc = torv::IniDocument::parse(text);
        const torv::TouchConfig config = torv::TouchConfig::load(doc);
        torv::IniDocument saved;
        config.save(saved);
        torv::IniDocument resaved;
        torv::TouchConfig::load(saved).save(resaved);
        torv::IniDocument third;
        torv::TouchConfig::load(resaved).save(third);
        if (third.serialize() != resaved.serialize()) __builtin_trap();

        torv::TouchControls controls;
        torv::TouchConfig shown = config;
        shown.mode = torv::TouchMode::On;
        controls.configure(shown);
        for (const auto layout : {torv::TouchLayout::Menu, torv::TouchLayout::Drive}) {
            controls.set_layout(layout);
            for (const auto& w : controls.widgets) {
                if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.w) || !std::isfinite(w.h))
                    __builtin_trap();
            }
            controls.finger_down(1, 600, 300, 0.5f);
            controls.finger_down(2, 30, 300, 0.5f);
            controls.update(0.016, 0.1f);
            (void)controls.clear_above({0, 300, 640, 40});
            (void)controls.safe_area();
        }
    });
}
