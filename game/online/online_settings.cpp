/*
 * Reads the online section into bounded values, so that the code using them need not check ranges
 * again. A missing key takes its default, but a key with unreadable text reads as 0 and is then
 * bounded like any other number.
 */
#include "game/online/online_settings.h"

#include "game/net/version.h"

#include <algorithm>
#include <climits>

namespace kelv {

int setting_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping at INT_MAX + 1 keeps any run of digits from overflowing and still lets
        // "-2147483648" come out exactly; without a sign the final clamp brings it down to
        // INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

namespace {

// The fallback is for a missing key only: "garage_cars=yes" reads 0 and so turns the option off,
// although its default is on.
int number(const torv::IniDocument& settings, std::string_view key, int fallback) {
    const auto text = settings.get(kOnlineSection, key);
    return text ? setting_number(*text) : fallback;
}

} // namespace

OnlineSettings read_online_settings(const torv::IniDocument& settings) {
    OnlineSettings s;
    s.name = net::online_name(settings.get(kOnlineSection, "name"));
    s.server = settings.get(kOnlineSection, "server").value_or("");
    s.port = number(settings, "port", kDefaultLanPort);
    // A bad port goes back to the default rather than to the nearest limit, so 70000 gives 47634
    // and not 65000.
    if (s.port < 1 || s.port > kLanPortMax) s.port = kDefaultLanPort;
    // Clamped before the cast, as a negative number would otherwise wrap into a large 16-bit
    // limit.
    s.max_power = static_cast<std::uint16_t>(std::clamp(number(settings, "max_power", 0), 0, kPowerLimitMax));
    s.garage_cars = number(settings, "garage_cars", 1) != 0;
    s.any_car = number(settings, "any_car", 1) != 0;
    s.ghost_ms = std::clamp(number(settings, "ghost_ms", 150), 0, kContactSettingMax);
    s.players = std::clamp(number(settings, "players", 2), kHostPlayersMin, kHostPlayersMax);
    s.accept_cars = accepts_other_cars(settings);
    return s;
}

bool accepts_other_cars(const torv::IniDocument& settings) { return number(settings, "accept_cars", 0) != 0; }

} // namespace kelv
