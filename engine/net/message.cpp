/*
 * Holds the string, 64-bit and byte-span calls of the message writer and reader.
 */
#include "engine/net/message.h"

#include <algorithm>

namespace torv::net {

void Writer::str(std::string_view s) {
    const std::size_t n = std::min<std::size_t>(s.size(), 255);
    room(1 + n);
    u8_(static_cast<std::uint8_t>(n));
    data.insert(data.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

void put_u64(Writer& writer, std::uint64_t v) { writer.append(v); }

std::string Reader::str() {
    const std::size_t n = u8_();
    auto b = take(n);
    // A cut string clears `ok`; a length byte of zero gives an empty string and leaves it set.
    if (!ok) return {};
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::span<const std::uint8_t> Reader::bytes(std::size_t n) { return take(n); }

} // namespace torv::net
