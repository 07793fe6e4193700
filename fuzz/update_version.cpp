// Version texts and download address templates as the version server and config.ini give
// them: a version read back from its text is the same version, and the two links are made
// from the template alone.

#include "engine/net/game_version.h"
#include "fuzz/support/fuzz_input.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const std::string_view all = kelv::fuzz::text(data, size);
        // The first line is a version, the second an address template, the rest an asset name.
        const std::size_t a = all.find('\n');
        const std::string_view version = all.substr(0, a);
        const std::string_view rest = a == std::string_view::npos ? std::string_view() : all.substr(a + 1);
        const std::size_t b = rest.find('\n');
        const std::string_view url = rest.substr(0, b);
        const std::string_view asset = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);

        if (const auto v = torv::net::parse_game_version(version)) {
            const auto again = torv::net::parse_game_version(v->to_string());
            if (!again || !(*again == *v)) __builtin_trap();
            if (v->number().size() > 17) __builtin_trap();
        }
        const auto [download, notes] = torv::net::update_links(url, asset);
        if (url.find("{asset}") == std::string_view::npos) {
            if (download != url || notes != url) __builtin_trap();
        } else {
            if (url.substr(0, notes.size()) != notes) __builtin_trap();
            if (asset.empty() && download != notes) __builtin_trap();
            if (download.size() != url.size() - 7 + (asset.empty() ? notes.size() - url.size() + 7 : asset.size()))
                __builtin_trap();
        }
    });
}
