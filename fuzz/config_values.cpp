// config.ini as the program reads it at start: the document parsed, every section reader
// given it (video, wheel, input with its bindings and force feedback, touch controls and
// overlay, recent discs and their records), and every value handed to each value reader
// (pace, aspect, render scale, capture, speed unit, song source, race song). What a reader
// writes back, read and written again, gives the same document: a saved setting survives
// the next start.

#include "engine/base/ini.h"
#include "engine/base/region.h"
#include "engine/input/force_feedback.h"
#include "engine/input/input_manager.h"
#include "engine/input/touch_config.h"
#include "engine/platform/disc_library.h"
#include "engine/platform/display.h"
#include "engine/platform/run_modes.h"
#include "engine/render/post_math.h"
#include "engine/ui/touch_overlay.h"
#include "fuzz/support/fuzz_input.h"
#include "game/app/video_settings.h"
#include "game/input/input_hooks.h"
#include "game/input/race_input.h"
#include "game/sound/your_music.h"

#include <string>

namespace {

// Reads the document with the section reader, writes what it read back into it.
template <class Reader>
torv::IniDocument written_back(torv::IniDocument doc, Reader&& read_and_write) {
    read_and_write(doc);
    return doc;
}

// Once a reader's own writing has been read, writing again changes nothing.
template <class Reader>
void stable(const torv::IniDocument& doc, Reader&& read_and_write) {
    const torv::IniDocument once = written_back(doc, read_and_write);
    const torv::IniDocument twice = written_back(once, read_and_write);
    const torv::IniDocument thrice = written_back(twice, read_and_write);
    if (twice.serialize() != thrice.serialize()) __builtin_trap();
}

void values(std::string_view value) {
    (void)torv::platform::parse_pace(value);
    (void)torv::platform::aspect_value(torv::platform::parse_aspect(value));
    (void)torv::platform::parse_render_scale(value);
    if (const auto capture = torv::render::parse_capture(value))
        (void)torv::render::capture_file_name(capture->path, static_cast<std::size_t>(capture->count));
    (void)torv::parse_speed_unit(value);
    (void)kelv::audio::parse_song_source(value);
    const auto song = kelv::audio::RaceSong::parse(value);
    // A race song's settings text reads back to the same song.
    if (!(kelv::audio::RaceSong::parse(song.text()) == song)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    return kelv::fuzz::guarded([&] {
        const torv::IniDocument doc = torv::IniDocument::parse(kelv::fuzz::text(data, size));
        std::size_t count = 0;
        for (const auto& section : doc.sections)
            for (const auto& [key, value] : section.entries)
                if (++count <= 256) values(value);

        stable(doc, [](torv::IniDocument& d) { kelv::settings::Video::load(d).save(d); });
        stable(doc, [](torv::IniDocument& d) { kelv::input::WheelSettings::load(d).save(d); });
        stable(doc, [](torv::IniDocument& d) { torv::ForceFeedbackConfig::load(d).save(d); });
        stable(doc, [](torv::IniDocument& d) { torv::TouchConfig::load(d).save(d); });
        stable(doc, [](torv::IniDocument& d) {
            torv::platform::save_recent_discs(d, torv::platform::load_recent_discs(d));
        });
        for (const std::string& disc : torv::platform::load_recent_discs(doc)) {
            torv::IniDocument copy = doc;
            if (const auto record = torv::platform::load_disc_record(copy, disc))
                (void)torv::platform::save_disc_record(copy, disc, *record);
        }

        torv::TouchOverlay overlay;
        overlay.load(doc);

        // As the program reads the input sections: its own words translated first.
        static const bool registered = (kelv::input::register_extra_controls(), true);
        (void)registered;
        (void)torv::InputManager::xbox_rawinput(doc);
        stable(doc, [](torv::IniDocument& d) {
            torv::IniDocument input = d;
            kelv::input::translate_config(input);
            torv::InputManager manager;
            manager.load(input);
            kelv::input::save_config(manager, d);
        });
    });
}
