/*
 * Turns a menu script's sound call, given as an object, a method name and a list of script values,
 * into one call on the menu sounds, or on the sound library for the shutter. A method name that
 * matches no branch does nothing.
 */
#include "game/menu_pages/menu_sound_calls.h"

#include "game/menu/script_args.h"
#include "game/script/value.h"

namespace kelv {

void serve_menu_sound(audio::MenuSound& sound, audio::SoundLibrary& library, const menu::SoundCall& call) {
    if (call.object != "sound") return;
    const auto text = [&](std::size_t i) {
        // Reading past the end is expected here: startStream with one argument passes an empty
        // second text.
        if (i >= call.args.size()) return std::string();
        const script::Value& v = call.args[i];
        return v.kind == script::Kind::text ? v.as_string() : v.to_string();
    };
    const auto number = [&](std::size_t i, float fallback) { return menu::args::number(call.args, i, fallback); };
    const std::string& m = call.method;
    // startStream is startStreamEx with its last three arguments fixed at their defaults, so a
    // change to those defaults belongs in both branches.
    if (m == "play")
        sound.play(text(0));
    else if (m == "load")
        sound.load(call.args.empty() ? std::string("midi") : text(0));
    else if (m == "unload")
        sound.unload();
    else if (m == "keepMusic")
        sound.keep_music(text(0));
    else if (m == "stopMusic")
        sound.stop_music();
    else if (m == "startMusic")
        sound.start_music(text(0));
    else if (m == "stopStream")
        sound.stop_stream();
    else if (m == "loadShutter")
        library.set_shutter(text(0));
    else if (m == "fadeInMusic")
        sound.fade_in_music(text(0), number(1, 1));
    else if (m == "fadeOutMusic")
        sound.fade_out_music(number(0, 1));
    else if (m == "startStream")
        sound.start_stream(text(0), text(1), -1, false, 1);
    else if (m == "startStreamEx")
        sound.start_stream(text(0), text(1), menu::args::to_int(number(2, -1)), number(3, 0) != 0, number(4, 1));
    else if (m == "pauseStream")
        sound.pause_stream(number(0, 1) != 0);
}

} // namespace kelv
