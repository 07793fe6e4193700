/*
 * Splits a millisecond count into minutes, seconds and thousandths and writes the digits backwards
 * from the end of a small buffer.
 */
#include "game/session/lap_time.h"

#include <algorithm>

namespace kelv::race {

std::string format_lap_time(std::int64_t ms) {
    // The unsigned cast turns negative times into huge values, so one comparison catches both
    // ends.
    if (static_cast<std::uint64_t>(ms) >= 359999999u) return std::string("\x7F'\x7F\x7F.\x7F\x7F\x7F", 8);
    // Times from 60,000,000 ms up to the limit above all show as 999'59.999.
    const std::int64_t t = std::min<std::int64_t>(ms, 59999999);
    const int minutes = static_cast<int>(t / 60000);
    const int seconds = static_cast<int>(t / 1000 % 60);
    const int thousandths = static_cast<int>(t % 1000);
    // Digits written by hand: this runs for every shown time every frame.
    char out[16];
    char* p = out + sizeof out;
    auto put = [&p](char c) { *--p = c; };
    put(static_cast<char>('0' + thousandths % 10));
    put(static_cast<char>('0' + thousandths / 10 % 10));
    put(static_cast<char>('0' + thousandths / 100));
    put('.');
    put(static_cast<char>('0' + seconds % 10));
    put(static_cast<char>('0' + seconds / 10));
    put('\'');
    int m = minutes;
    // The loop runs at least once, so 5,030 ms gives 0'05.030.
    do {
        put(static_cast<char>('0' + m % 10));
        m /= 10;
    } while (m > 0);
    return std::string(p, out + sizeof out);
}

} // namespace kelv::race
