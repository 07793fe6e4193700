// The update check's answer as the run keeps it: byte 0 bit 0 set takes the rest as the relay
// server's version datagram (read as the version check reads it), clear as three lines of a
// latest version, an oldest online version and a download address. The answer is handed to
// the run's update check, which keeps it in the settings.
//
// Whatever the bytes: a kept address is empty or "https://" followed by fewer than 2,041 bytes
// with no control byte or blank, and is the answer's own; the next start reads back the same
// versions and address from the settings; the dialog's texts and links are made without fault.

#include "engine/net/version_check.h"
#include "fuzz/support/fuzz_input.h"
#include "game/app/app.h"
#include "game/app/updates.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using torv::net::GameVersion;

GameVersion version_of(std::string_view text) { return torv::net::parse_game_version(text).value_or(GameVersion{}); }

void check_address(std::string_view text) {
    const std::string kept = kelv::web_address(text);
    if (kept.empty()) return;
    if (kept != text || !kept.starts_with("https://") || kept.size() >= 2048) std::abort();
    for (const char c : kept)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) std::abort();
}

GameVersion bare(GameVersion v) {
    v.suffix.clear();
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kelv::App app;
    if (size < 1) return 0;
    const std::string_view rest = kelv::fuzz::text(data + 1, size - 1);
    kelv::net::VersionAnswer answer;
    if (data[0] & 1) {
        const auto result = torv::net::read_version_answer(kelv::fuzz::bytes(data + 1, size - 1),
                                                           torv::net::GameTag{"kelv", {0, 1, 0, {}}}, "relay.invalid");
        if (!result || !result->ok) return 0;
        answer = {result->latest, result->min_online, result->url};
    } else {
        const std::size_t a = rest.find('\n');
        const std::string_view tail = a == std::string_view::npos ? std::string_view() : rest.substr(a + 1);
        const std::size_t b = tail.find('\n');
        answer.latest = version_of(rest.substr(0, a));
        answer.minimum = version_of(tail.substr(0, b));
        answer.url = std::string(b == std::string_view::npos ? std::string_view() : tail.substr(b + 1));
    }
    check_address(answer.url);

    kelv::Updates updates;
    updates.set_answer(app, answer);
    if (updates.state() != kelv::Updates::State::answered || updates.url() != kelv::web_address(answer.url) ||
        !(updates.latest() == bare(answer.latest)) || !(updates.minimum() == bare(answer.minimum)))
        std::abort();
    (void)updates.status_text();
    (void)updates.badge_text();
    (void)updates.links();
    (void)updates.prompt();

    kelv::Updates next;
    next.startup(app, false);
    if (next.url() != updates.url() || !(next.latest() == updates.latest()) || !(next.minimum() == updates.minimum()))
        std::abort();
    return 0;
}
