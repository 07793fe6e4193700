// Key scripts of --keys: the tokens of a script, then the frames they press, as a scripted
// run plays them. Tokens that reach outside the script (files named by '@' and "typefile:",
// dropped files) are left out: they open host paths, which is their job.

#include "fuzz/support/fuzz_input.h"
#include "game/app/app.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    return kelv::fuzz::guarded([&] {
        kelv::App app;
        for (std::string& token : kelv::App::parse_key_script(text)) {
            if (token.empty()) __builtin_trap(); // the parser drops empty pieces
            std::string_view word = token;
            if (word.starts_with("p2:")) word.remove_prefix(3);
            if (word.starts_with("@") || word.starts_with("drop:") || word.starts_with("typefile:")) continue;
            app.keys.push_back(std::move(token));
        }
        for (int frame = 0; frame < 4096 && app.key_index < app.keys.size() && !app.quit; ++frame) (void)app.scripted_keys();
    });
}
