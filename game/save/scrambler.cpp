/*
 * Turns plain save bytes into coded files, garage headers and slots, and back. A file or slot
 * writer stores salt and check word, mixes the words after them and moves or shuffles last; its
 * reader goes backwards, because those two words seed the unmixing. Files and slots are accepted
 * by their CRC-32, a header by its word 14, and each attempt starts from an untouched copy. The
 * one shared state is the list of value sets, whose front the writers use.
 */
#include "game/save/scrambler.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

namespace kelv::save {
namespace {

namespace ee = torv::ee;

constexpr std::size_t kBlock = 64;
constexpr std::size_t kSlotChecked = 8 + kGarageRecordSize;
constexpr std::size_t kSlotRecordRoom = kGarageSlotSize - 8;

// Any fixed values give a self-consistent coding; every fraction is at least 0.17, so the
// swap places of a 64-byte file already lie 9 bytes or more away.
constexpr ScramblerValues kOwnValues{
    0x4C957F2Du,
    0x9E3779B9u,
    {{{ee::F(0x3EC8B439u), ee::F(0x3F1E2D5Bu)},   // 0.392, 0.618
      {ee::F(0x3E4CCCCDu), ee::F(0x3F3AE148u)},   // 0.2, 0.73
      {ee::F(0x3F0CCCCDu), ee::F(0x3E9EB852u)},   // 0.55, 0.31
      {ee::F(0x3F59999Au), ee::F(0x3E2E147Bu)},   // 0.85, 0.17
      {ee::F(0x3EF5C28Fu), ee::F(0x3F666666u)}}}}; // 0.48, 0.9

using Sets = std::shared_ptr<const std::vector<ScramblerValues>>;

// The list starts with the own set and is only ever replaced by one ending in it, so it is never
// empty and taking its front needs no test.
struct SetList {
    std::mutex lock;
    Sets sets = std::make_shared<const std::vector<ScramblerValues>>(1, kOwnValues);
};

SetList& set_list() {
    static SetList list;
    return list;
}

// The lock covers only the copy of the pointer; the holder of that copy keeps its list alive while
// a new one takes its place.
Sets current_sets() {
    SetList& list = set_list();
    const std::lock_guard hold(list.lock);
    return list.sets;
}

ee::F float_of(std::uint32_t x) {
    if (x < 0x80000000u) return ee::from_int(static_cast<std::int32_t>(x));
    // from_int takes a signed number, so a value with its top bit set is halved and doubled again.
    // Or-ing the lost lowest bit back in keeps an odd value distinguishable from the even one
    // below it during the conversion.
    const ee::F y = ee::from_int(static_cast<std::int32_t>((x >> 1) | (x & 1)));
    return ee::add(y, y);
}

// A nonzero word's top 24 bits (truncated), as the mantissa of its console float.
std::uint64_t top_24(std::uint32_t v, int width) {
    return width > 24 ? v >> (width - 24) : std::uint64_t{v} << (24 - width);
}

// mul(float of r, 2^-32): the float keeps r's top 24 bits and the product by a power of two
// is exact, so the bits are built directly.
ee::F unit_of(std::uint32_t r) {
    if (r == 0) return ee::F(0u);
    const int width = std::bit_width(r);
    // The leading one stands for 2^(width - 1), hence the exponent; the mask drops it because a
    // float does not store it. For r = 0x80000000 the width is 32, the exponent field 126 and the
    // fraction bits 0, which is 0.5.
    return ee::F(static_cast<std::uint32_t>(width - 1 + 127 - 32) << 23 |
                 static_cast<std::uint32_t>(top_24(r, width) & 0x7FFFFFu));
}

// below(n, console float) for the draw r without the console product where its integer part
// is plain: the product of n's float and r's fraction (r's float times 2^-32) is the exact one
// truncated to 24 bits, or one unit of its last place below that, so while the truncated
// product is not a whole number both have its integer part. Nothing where the console's
// product must decide (a whole number, or 2^24 and above).
std::optional<std::uint32_t> plain_below(std::uint32_t n, std::uint32_t r) {
    if (n == 0 || r == 0) return 0u;
    const int wn = std::bit_width(n), wr = std::bit_width(r);
    const std::uint64_t product = top_24(r, wr) * top_24(n, wn);
    // Two 24-bit mantissas give a product of 47 or 48 bits; bit 47 tells which, so that kept has
    // 24 bits in both cases.
    const int drop = 23 + static_cast<int>(product >> 47);
    const std::uint64_t kept = product >> drop;
    // The truncated product is kept × 2^shift.
    const int shift = drop + wr + wn - 80;
    // The 80 above is 24 + 24 for the two mantissas and 32 for r's scale. With n = 10, r =
    // 0xC0000000 gives 7.5 and returns 7, while r = 0x80000000 gives exactly 5: the bits under the
    // point are 0 and the caller must take the console's product.
    if (shift >= 0 || (kept & ((std::uint64_t{1} << -shift) - 1)) == 0) return std::nullopt;
    return static_cast<std::uint32_t>(kept >> -shift);
}

std::uint32_t mask(std::uint32_t k) { return k ^ std::rotl(k, 16); }

std::uint32_t word_at(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}
void put_word(std::span<std::uint8_t> b, std::size_t at, std::uint32_t w) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(w >> (8 * i));
}

std::uint32_t step(std::uint32_t k, const ScramblerValues& v) { return k * v.multiplier + v.addend; }

// The words from offset 8 to the end, each after one step of the running key.
void mix_words(std::span<std::uint8_t> buf, Mt19937& g, std::uint32_t k, const ScramblerValues& v) {
    for (std::size_t at = 8; at + 4 <= buf.size(); at += 4) {
        k = step(k, v);
        // XOR first, then subtract; unmix_words adds first, then XORs. Both take exactly one draw
        // and one key step a word, so the streams stay aligned.
        put_word(buf, at, (word_at(buf, at) ^ g.next()) - mask(k));
    }
}
void unmix_words(std::span<std::uint8_t> buf, Mt19937& g, std::uint32_t k, const ScramblerValues& v) {
    for (std::size_t at = 8; at + 4 <= buf.size(); at += 4) {
        k = step(k, v);
        put_word(buf, at, (word_at(buf, at) + mask(k)) ^ g.next());
    }
}

// Reads the 4 bytes at a and at b, then writes the second group at a and the first at b.
bool exchange(std::span<std::uint8_t> buf, std::size_t a, std::size_t b) {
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

// The swap list of a seed over `count` elements (a Fisher-Yates shuffle from the top: the
// pairs (m - 1, below(m)) for m from count down to 2), handed to `swap` in order or from its
// last pair to its first. Only the drawn halves are kept, and only when reversed.
template <typename Swap>
void for_each_swap(std::size_t count, std::uint32_t seed, bool reverse, Product p, Swap&& swap) {
    if (count < 2) return;
    Mt19937 g(seed);
    if (!reverse) {
        for (std::size_t m = count; m >= 2; --m) swap(m - 1, std::size_t{g.below(static_cast<std::uint32_t>(m), p)});
        return;
    }
    // The generator only runs forwards, so the draws are made in the original order and used from
    // the back. For count 4, drawn holds the partners for m = 4, 3, 2, and the undoing loop starts
    // with m = 2 at drawn[2].
    std::vector<std::uint32_t> drawn(count - 1);
    for (std::size_t m = count; m >= 2; --m) drawn[count - m] = g.below(static_cast<std::uint32_t>(m), p);
    for (std::size_t m = 2; m <= count; ++m) swap(m - 1, std::size_t{drawn[count - m]});
}

void shuffle_bytes(std::span<std::uint8_t> buf, std::uint32_t seed, bool reverse, Product p) {
    for_each_swap(buf.size(), seed, reverse, p, [&](std::size_t a, std::size_t b) { std::swap(buf[a], buf[b]); });
}

void swap_bits(std::span<std::uint8_t> buf, std::uint32_t seed, bool reverse, Product p) {
    for_each_swap(buf.size() * 8, seed, reverse, p, [&](std::size_t a, std::size_t b) {
        // Both bits flip when they differ.
        const unsigned differ = ((buf[a >> 3] >> (a & 7)) ^ (buf[b >> 3] >> (b & 7))) & 1u;
        buf[a >> 3] ^= static_cast<std::uint8_t>(differ << (a & 7));
        buf[b >> 3] ^= static_cast<std::uint8_t>(differ << (b & 7));
    });
}

// Word 14 must already hold the key, or decode_header will not recognise the result. Word 15 seeds
// the generator as it stands and is masked only afterwards.
void encode_header_with(std::span<std::uint8_t, kGarageHeaderSize> h, std::uint32_t key, const ScramblerValues& v) {
    const std::uint32_t s = word_at(h, 60);
    Mt19937 g(key + s);
    for (std::size_t i = 0; i < 60; ++i) h[i] ^= static_cast<std::uint8_t>(g.next());
    const std::uint32_t c = step(key, v);
    put_word(h, 60, s ^ mask(c));
    shuffle_bits(h, mask(step(c, v)), Product::console_float);
}

void decode_header_with(std::span<std::uint8_t, kGarageHeaderSize> h, std::uint32_t key, const ScramblerValues& v,
                        Product p) {
    // Shuffle seed and mask come from the key and the set only, so the shuffle can be undone
    // before anything in the header is known.
    const std::uint32_t c = step(key, v);
    unshuffle_bits(h, mask(step(c, v)), p);
    put_word(h, 60, word_at(h, 60) ^ mask(c));
    Mt19937 g(key + word_at(h, 60));
    for (std::size_t i = 0; i < 60; ++i) h[i] ^= static_cast<std::uint8_t>(g.next());
}

} // namespace

std::uint32_t Mt19937::below(std::uint32_t n, Product p) {
    // One draw is taken on either path, so the shortcut leaves the generator where the full
    // product would.
    const std::uint32_t r = next();
    if (p == Product::console_float)
        if (const auto fast = plain_below(n, r)) return *fast;
    return times(n, unit_of(r), p);
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(::crc32_z(::crc32_z(0L, Z_NULL, 0), bytes.data(), bytes.size()));
}

const ScramblerValues& own_scrambler_values() { return kOwnValues; }

std::vector<ScramblerValues> scrambler_sets() { return *current_sets(); }

ScramblerValues console_scrambler_values() { return current_sets()->front(); }

void set_disc_scrambler_values(std::vector<ScramblerValues> sets) {
    sets.push_back(kOwnValues);
    auto made = std::make_shared<const std::vector<ScramblerValues>>(std::move(sets));
    SetList& list = set_list();
    const std::lock_guard hold(list.lock);
    list.sets = std::move(made);
}

std::uint32_t times(std::uint32_t n, ee::F f, Product p) {
    const ee::F x = float_of(n);
    if (p == Product::console_float) return static_cast<std::uint32_t>(ee::to_int(ee::mul(f, x)));
    // The mantissa with its hidden leading one makes f equal m × 2^(e - 150), so the product is
    // done in integers: n = 56 and f = 0.5 give m = 2^23, e = 126 and (56 × 2^23) >> 24 = 28.
    const std::uint64_t m = (f.bits & 0x7FFFFFu) | 0x800000u;
    const int e = static_cast<int>(ee::exponent_field(f));
    const std::uint64_t t = m * static_cast<std::uint64_t>(static_cast<std::uint32_t>(ee::to_int(x)));
    if (e >= 150) return e - 150 >= 64 ? 0u : static_cast<std::uint32_t>(t << (e - 150));
    return 150 - e >= 64 ? 0u : static_cast<std::uint32_t>(t >> (150 - e));
}

std::vector<std::uint8_t> scramble(std::span<const std::uint8_t> data, std::uint32_t key, std::uint32_t salt,
                                   FileKind kind) {
    return scramble(data, key, salt, kind, console_scrambler_values());
}

std::optional<std::vector<std::uint8_t>> unscramble(std::span<const std::uint8_t> file, std::uint32_t key,
                                                    FileKind kind) {
    if (file.size() < kBlock || file.size() % kBlock != 0) return std::nullopt;
    for (const ScramblerValues& v : *current_sets())
        if (auto data = unscramble(file, key, kind, v)) return data;
    return std::nullopt;
}

std::vector<std::uint8_t> scramble(std::span<const std::uint8_t> data, std::uint32_t key, std::uint32_t salt,
                                   FileKind kind, const ScramblerValues& values, Product p) {
    // Room for the two leading words, rounded up: 56 data bytes make 64, 57 make 128, and no data
    // still makes 64.
    const std::size_t n = (data.size() + 8 + kBlock - 1) / kBlock * kBlock;
    std::vector<std::uint8_t> buf(n, 0);
    std::copy(data.begin(), data.end(), buf.begin() + 8);
    const std::uint32_t c = crc32(std::span(buf).subspan(8)) ^ key;
    put_word(buf, 0, salt);
    put_word(buf, 4, c);
    Mt19937 g(c + salt);
    mix_words(buf, g, c ^ salt, values);
    const auto& f = fractions_of(values, kind);
    // The place stays inside the file while the fraction is below 1. For n = 64 and the own set's
    // kind 0, 56 × 0.392 cuts to 21 and the check word goes to byte 25.
    if (!exchange(buf, 4, 4 + std::size_t{times(static_cast<std::uint32_t>(n - 8), f[0], p)})) return {};
    if (shuffled(kind)) shuffle_bytes(std::span(buf).subspan(4), salt ^ key, false, p);
    // Last, because the shuffle's seed needs the salt: a reader puts the salt word back first and
    // can then undo the rest.
    if (!exchange(buf, 0, times(static_cast<std::uint32_t>(n - 4), f[1], p))) return {};
    return buf;
}

std::optional<std::vector<std::uint8_t>> unscramble(std::span<const std::uint8_t> file, std::uint32_t key,
                                                    FileKind kind, const ScramblerValues& values) {
    if (file.size() < kBlock || file.size() % kBlock != 0 || file.size() > 0xFFFFFFFFu)
        return std::nullopt;
    const auto& f = fractions_of(values, kind);
    const auto length = static_cast<std::uint32_t>(file.size());
    std::vector<std::uint8_t> buf(file.size());
    for (const Product p : {Product::console_float, Product::mantissa}) {
        std::copy(file.begin(), file.end(), buf.begin());
        if (!exchange(buf, 0, times(length - 4, f[1], p))) continue;
        if (shuffled(kind)) shuffle_bytes(std::span(buf).subspan(4), word_at(buf, 0) ^ key, true, p);
        if (!exchange(buf, 4, 4 + std::size_t{times(length - 8, f[0], p)})) continue;
        const std::uint32_t w0 = word_at(buf, 0);
        const std::uint32_t w1 = word_at(buf, 4);
        // w0 is the salt and w1 the check word, so sum and XOR match those in scramble; under a
        // wrong set or product the CRC below rejects the outcome.
        Mt19937 g(w0 + w1);
        unmix_words(buf, g, w0 ^ w1, values);
        if (crc32(std::span(buf).subspan(8)) == (w1 ^ key)) {
            // The two leading words go; the padding stays, and a caller who needs the exact length
            // must know it from elsewhere.
            buf.erase(buf.begin(), buf.begin() + 8);
            return buf;
        }
    }
    return std::nullopt;
}

void shuffle_bits(std::span<std::uint8_t> buf, std::uint32_t seed, Product p) { swap_bits(buf, seed, false, p); }

void unshuffle_bits(std::span<std::uint8_t> buf, std::uint32_t seed, Product p) { swap_bits(buf, seed, true, p); }

void encode_header(std::span<std::uint8_t, kGarageHeaderSize> header, std::uint32_t key) {
    encode_header_with(header, key, console_scrambler_values());
}

void decode_header(std::span<std::uint8_t, kGarageHeaderSize> header, std::uint32_t key) {
    std::array<std::uint8_t, kGarageHeaderSize> copy;
    std::copy(header.begin(), header.end(), copy.begin());
    bool first = true;
    for (const ScramblerValues& v : *current_sets())
        for (const Product p : {Product::console_float, Product::mantissa}) {
            if (!first) std::copy(copy.begin(), copy.end(), header.begin());
            first = false;
            decode_header_with(header, key, v, p);
            if (word_at(header, 56) == key) return;
        }
}

std::vector<std::uint8_t> encode_slot(std::span<const std::uint8_t> record, std::uint32_t key, std::uint32_t index,
                                      std::uint32_t salt) {
    const ScramblerValues v = console_scrambler_values();
    std::vector<std::uint8_t> slot(kGarageSlotSize, 0);
    const std::size_t kept = std::min(record.size(), kSlotRecordRoom);
    std::copy_n(record.begin(), kept, slot.begin() + 8);
    // Only the first 1,216 bytes count, so later bytes of a long record are coded but neither
    // checked nor returned.
    const std::uint32_t check = crc32(std::span(slot).subspan(8, kGarageRecordSize));
    put_word(slot, 0, salt);
    put_word(slot, 4, check);
    Mt19937 g(salt ^ key);
    mix_words(slot, g, check, v);
    // The index in the seed ties the bytes to their position: copied to another slot, they fail
    // the check on reading, barring chance.
    shuffle_bits(slot, key + index, Product::console_float);
    return slot;
}

std::optional<std::vector<std::uint8_t>> decode_slot(std::span<const std::uint8_t> slot, std::uint32_t key,
                                                     std::uint32_t index) {
    if (slot.size() < kGarageSlotSize) return std::nullopt;
    const Sets sets = current_sets();
    std::vector<std::uint8_t> bits(kGarageSlotSize);
    std::vector<std::uint8_t> words(kGarageSlotSize);
    // The products form the outer loop because undoing the bit shuffle depends on the product but
    // not on the set; its result is reused for each set.
    for (const Product p : {Product::console_float, Product::mantissa}) {
        std::copy_n(slot.begin(), kGarageSlotSize, bits.begin());
        unshuffle_bits(bits, key + index, p);
        const std::uint32_t w0 = word_at(bits, 0);
        const std::uint32_t w1 = word_at(bits, 4);
        for (const ScramblerValues& v : *sets) {
            words = bits;
            Mt19937 g(w0 ^ key);
            unmix_words(words, g, w1, v);
            if (crc32(std::span(words).subspan(8, kGarageRecordSize)) == w1)
                return std::vector<std::uint8_t>(words.begin() + 8, words.begin() + kSlotChecked);
        }
    }
    return std::nullopt;
}

void fill_new_garage(std::span<std::uint8_t> buf, std::uint32_t key) {
    const ScramblerValues v = console_scrambler_values();
    Mt19937 g(key);
    std::uint32_t k = key;
    // One draw and one key step per byte, with no check word written, so decode_slot finds a match
    // here only by chance.
    for (std::uint8_t& b : buf) {
        k = step(k, v);
        b = static_cast<std::uint8_t>(g.next() ^ k ^ (k >> 16));
    }
}

int file_order(std::string_view name, std::string_view payload_name) {
    if (name == "garage") return 0;
    if (name == payload_name) return 1;
    if (name == "icon0.ico") return 2;
    if (name == "icon.sys") return 3;
    return 4;
}

} // namespace kelv::save
