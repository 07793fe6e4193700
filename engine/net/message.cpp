#include "engine/net/message.h"

#include <algorithm>
#include <bit>

namespace torv::net {

void Writer::f32_(float x) { u32_(std::bit_cast<std::uint32_t>(x)); }

void Writer::f64_(double x) {
    room(8);
    torv::put_u64(data, std::bit_cast<std::uint64_t>(x));
}

void Writer::str(std::string_view s) {
    const std::size_t n = std::min<std::size_t>(s.size(), 255);
    room(1 + n);
    u8_(static_cast<std::uint8_t>(n));
    data.insert(data.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

void put_u64(Writer& writer, std::uint64_t v) {
    writer.room(8);
    torv::put_u64(writer.data, v);
}

namespace {

template <typename F, typename U>
F finite_or_zero(U bits) {
    const F value = std::bit_cast<F>(bits);
    return value - value == 0 ? value : F(0);
}

} // namespace

float Reader::f32_() { return finite_or_zero<float>(u32_()); }

double Reader::f64_() { return finite_or_zero<double>(get_u64(*this)); }

std::string Reader::str() {
    const std::size_t n = u8_();
    auto b = take(n);
    if (!ok) return {};
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::span<const std::uint8_t> Reader::bytes(std::size_t n) { return take(n); }

std::uint64_t get_u64(Reader& reader) {
    const std::uint64_t low = reader.u32_();
    const std::uint64_t high = reader.u32_();
    return reader.ok ? low | high << 32 : 0;
}

} // namespace torv::net
