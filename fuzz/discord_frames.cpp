// Frames and JSON answers a local peer sends to the presence client.
#include "engine/platform/discord_presence.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace discord = torv::platform::discord;
    std::size_t at = 0;
    while (at < size) {
        std::int64_t whole = discord::frame_size(data + at, size - at);
        // Zero or a negative size ends the walk, since at would otherwise not move forward.
        if (whole <= 0) break;
        // The whole size counts the 8 bytes before the payload, so 20 leaves 12; a positive size
        // under 8 would wrap the length.
        std::string_view payload(reinterpret_cast<const char*>(data + at + 8), static_cast<std::size_t>(whole) - 8);
        (void)discord::is_ready(payload);
        (void)discord::error_message(payload);
        (void)discord::string_value(payload, "evt");
        at += static_cast<std::size_t>(whole);
    }
    // The raw input may be invalid UTF-8, and size / 2 can fall inside a character.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)discord::utf8_cut(text, size / 2);
    (void)discord::json_escape(discord::utf8_cut(text, 128));
    return 0;
}
