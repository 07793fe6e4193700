#include "game/save/scrambler.h"

#include "game/save/mt19937.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelv::save {
namespace {

namespace ee = torv::ee;

constexpr std::size_t kBlock = 64;

ee::F float_of(std::uint32_t x) {
    if (x < 0x80000000u) return ee::from_int(static_cast<std::int32_t>(x));
    const ee::F y = ee::from_int(static_cast<std::int32_t>((x >> 1) | (x & 1)));
    return ee::add(y, y);
}

std::uint32_t mask(std::uint32_t k) { return k ^ std::rotl(k, 16); }

std::uint32_t word_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}
void put_word(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t w) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(w >> (8 * i));
}

// Reads the 4 bytes at a and at b, then writes the second group at a and the first at b.
bool exchange(std::vector<std::uint8_t>& buf, std::size_t a, std::size_t b) {
    if (a > buf.size() || buf.size() - a < 4 || b > buf.size() || buf.size() - b < 4) return false;
    std::uint8_t first[4], second[4];
    std::memcpy(first, buf.data() + a, 4);
    std::memcpy(second, buf.data() + b, 4);
    std::memcpy(buf.data() + a, second, 4);
    std::memcpy(buf.data() + b, first, 4);
    return true;
}

const std::array<ee::F, 2>& fractions_of(const ScramblerValues& v, FileKind kind) {
    return v.fractions[kind >= 1 && kind <= 4 ? kind : 0];
}

bool shuffled(FileKind kind) { return kind == 3 || kind == 4; }

// A draw scaled to 0 .. n - 1 in the console's arithmetic.
std::uint32_t below(Mt19937& g, std::uint32_t n, Product p) {
    const ee::F u = ee::mul(float_of(g.next()), ee::F(0x2F800000u)); // 2^-32
    return times(n, u, p);
}

// The swap list of a seed over `count` bytes (a Fisher-Yates shuffle from the top), applied in
// order or from its last pair to its first.
void shuffle_bytes(std::uint8_t* buf, std::size_t count, std::uint32_t seed, bool reverse, Product p) {
    if (count < 2) return;
    Mt19937 g(seed);
    std::vector<std::pair<std::size_t, std::size_t>> swaps;
    swaps.reserve(count - 1);
    for (std::size_t m = count; m >= 2; --m) swaps.emplace_back(m - 1, below(g, static_cast<std::uint32_t>(m), p));
    if (reverse) std::reverse(swaps.begin(), swaps.end());
    for (const auto& [a, b] : swaps)
        if (b < count) std::swap(buf[a], buf[b]);
}

} // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(::crc32_z(::crc32_z(0L, Z_NULL, 0), bytes.data(), bytes.size()));
}

std::optional<ScramblerValues> console_scrambler_values() { return std::nullopt; }

std::uint32_t times(std::uint32_t n, ee::F f, Product p) {
    const ee::F x = float_of(n);
    if (p == Product::console_float) return static_cast<std::uint32_t>(ee::to_int(ee::mul(f, x)));
    const std::uint64_t m = (f.bits & 0x7FFFFFu) | 0x800000u;
    const int e = static_cast<int>(ee::exponent_field(f));
    const std::uint64_t t = m * static_cast<std::uint64_t>(static_cast<std::uint32_t>(ee::to_int(x)));
    if (e >= 150) return e - 150 >= 64 ? 0u : static_cast<std::uint32_t>(t << (e - 150));
    return 150 - e >= 64 ? 0u : static_cast<std::uint32_t>(t >> (150 - e));
}

std::vector<std::uint8_t> scramble(std::span<const std::uint8_t> data, std::uint32_t key, std::uint32_t salt,
                                   FileKind kind, const ScramblerValues& values) {
    const std::size_t n = (data.size() + 8 + kBlock - 1) / kBlock * kBlock;
    std::vector<std::uint8_t> buf(n, 0);
    std::copy(data.begin(), data.end(), buf.begin() + 8);
    const std::uint32_t c = crc32(std::span(buf).subspan(8)) ^ key;
    put_word(buf, 0, salt);
    put_word(buf, 4, c);
    Mt19937 g(c + salt);
    std::uint32_t k = c ^ salt;
    for (std::size_t at = 8; at < n; at += 4) {
        k = k * values.multiplier + values.addend;
        put_word(buf, at, (word_at(buf, at) ^ g.next()) - mask(k));
    }
    const auto& f = fractions_of(values, kind);
    const std::uint32_t p1 = times(static_cast<std::uint32_t>(n - 8), f[0], Product::console_float);
    if (!exchange(buf, 4, 4 + std::size_t{p1})) return {};
    if (shuffled(kind)) shuffle_bytes(buf.data() + 4, n - 4, salt ^ key, false, Product::console_float);
    const std::uint32_t p2 = times(static_cast<std::uint32_t>(n - 4), f[1], Product::console_float);
    if (!exchange(buf, 0, p2)) return {};
    return buf;
}

std::optional<std::vector<std::uint8_t>> unscramble(std::span<const std::uint8_t> file, std::uint32_t key,
                                                    FileKind kind, const ScramblerValues& values) {
    if (file.size() < kBlock || file.size() % kBlock != 0 || file.size() > 0xFFFFFFFFu)
        return std::nullopt;
    const auto& f = fractions_of(values, kind);
    const auto length = static_cast<std::uint32_t>(file.size());
    for (const Product p : {Product::console_float, Product::mantissa}) {
        std::vector<std::uint8_t> buf(file.begin(), file.end());
        if (!exchange(buf, 0, times(length - 4, f[1], p))) continue;
        if (shuffled(kind)) shuffle_bytes(buf.data() + 4, buf.size() - 4, word_at(buf, 0) ^ key, true, p);
        if (!exchange(buf, 4, 4 + std::size_t{times(length - 8, f[0], p)})) continue;
        const std::uint32_t w0 = word_at(buf, 0);
        const std::uint32_t w1 = word_at(buf, 4);
        Mt19937 g(w0 + w1);
        std::uint32_t k = w0 ^ w1;
        for (std::size_t at = 8; at < buf.size(); at += 4) {
            k = k * values.multiplier + values.addend;
            put_word(buf, at, (word_at(buf, at) + mask(k)) ^ g.next());
        }
        if (crc32(std::span(buf).subspan(8)) == (w1 ^ key))
            return std::vector<std::uint8_t>(buf.begin() + 8, buf.end());
    }
    return std::nullopt;
}

} // namespace kelv::save
