/*
 * Builds script objects whose method calls go to `Runtime::sound` as an object name, a method name
 * and a copy of the arguments. `make_sound` builds the main object once and hangs two music
 * objects on it, both made by `make_music`. The methods capture a bare Runtime pointer, so the
 * Runtime must outlive these objects.
 */
#include "game/menu_game/sound_object.h"

#include "game/menu/object.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"

namespace kelv::menu {

namespace {

using script::Value;
using Args = std::span<const Value>;

void forward(Object& object, Runtime* runtime, const std::string& name, const std::string& member) {
    object.method(member, [runtime, name, member](script::Vm&, const Value&, Args args) {
        runtime->sound(name, member, std::vector<Value>(args.begin(), args.end()));
        return Value();
    });
}

Value stream_playing(Runtime* runtime) { return Value::of_int(runtime->music_playing() ? 1 : 0); }

} // namespace

std::shared_ptr<Object> make_music(Runtime& runtime, const std::string& name) {
    auto music = std::make_shared<Object>("MMusic");
    Runtime* rt = &runtime;
    for (const char* member : {"load", "unload", "play", "pause", "playex"}) forward(*music, rt, name, member);
    // Only the name "sound.stream" makes isPlaying ask the Runtime; under any other name,
    // "sound.midi" included, it answers 0.
    const bool stream = name == "sound.stream";
    music->method("isPlaying", [rt, stream](script::Vm&, const Value&, Args) {
        return stream ? stream_playing(rt) : Value::of_int(0);
    });
    music->set("volume", args::of_float(1.0f));
    music->set("repeat", Value::of_int(0));
    music->set("number", Value::of_int(0));
    return music;
}

script::Value GameNatives::make_sound() {
    // Later calls hand out the object built first, so the music objects under it are not built
    // again.
    if (sound) return sound->as_value();
    sound = std::make_shared<Object>("MSound");
    Runtime* rt = runtime;
    for (const char* member : {"load", "unload", "play", "keepMusic", "startMusic", "stopMusic", "fadeOutMusic",
                               "fadeInMusic", "startStream", "startStreamEx", "stopStream", "pauseStream"})
        forward(*sound, rt, "sound", member);
    sound->method("isPlayingStream", [rt](script::Vm&, const Value&, Args) { return stream_playing(rt); });
    sound->set("midi", make_music(*runtime, "sound.midi")->as_value());
    sound->set("stream", make_music(*runtime, "sound.stream")->as_value());
    return sound->as_value();
}

} // namespace kelv::menu
