// Key scripts of --keys: the tokens of a script, then the frames they press and the events
// and pointer actions they make, as a scripted run plays them. Tokens that reach outside the
// script (files named by '@' and "typefile:") are left out: opening host paths is their job.

#include "fuzz/support/fuzz_input.h"
#include "game/app/scripted_input.h"

#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    return kelv::fuzz::guarded([&] {
        std::vector<std::string> tokens;
        for (std::string& token : kelv::ScriptedInput::parse(text)) {
            if (token.empty()) __builtin_trap(); // the parser drops empty pieces
            std::string_view word = token;
            if (word.starts_with("p2:")) word.remove_prefix(3);
            if (word.starts_with("@") || word.starts_with("typefile:")) continue;
            tokens.push_back(std::move(token));
        }
        if (tokens.empty()) return;
        kelv::ScriptedInput script;
        script.insert_next(tokens);
        for (int frame = 0; frame < 2048 && !script.quit(); ++frame) {
            (void)script.step([](const SDL_Event&) {});
            (void)script.take_picture();
            (void)script.take_shot_name();
            (void)script.take_pointer_actions();
        }
    });
}
