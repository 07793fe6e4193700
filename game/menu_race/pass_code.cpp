/*
 * Turns a list of numbers into a decimal pass code and back. Encoding packs the fields into a
 * block, adds the time nibble and a check over both, enciphers the block and writes it as a
 * decimal number. Decoding undoes this in reverse and gives nothing if the check does not match,
 * so both need the same keys and layout. The key places are the one piece of shared state, guarded
 * by a mutex.
 */
#include "game/menu_race/pass_code.h"

#include "game/menu_race/safer.h"
#include "game/save/scrambler.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace kelv::menu {

namespace {

constexpr unsigned kCodeRounds = 13;
constexpr unsigned kTimeRounds = 10;
constexpr std::uint64_t kMaxBlockBytes = 1024;

struct KeyPlaces {
    std::mutex mutex;
    PassKeyPlaces places;
};
KeyPlaces& key_places() {
    static KeyPlaces k;
    return k;
}

using Bytes = std::vector<std::uint8_t>;

bool bit_at(const Bytes& b, std::uint64_t at, std::uint64_t from) {
    return (b[from + at / 8] >> (at % 8) & 1) != 0;
}

// The folded CRC of the block with byte 0 holding only the nibble and byte 1 zero.
std::uint32_t check_of(const Bytes& block) {
    Bytes copy = block;
    // Encoding calls this before the check is stored and decoding after, so the check's bits are
    // cleared to give both the same input.
    copy[0] &= 0x0F;
    copy[1] = 0;
    const std::uint32_t c = save::crc32(copy);
    return (c ^ c >> 12 ^ c >> 24) & 0xFFF;
}

// Enciphers an all-zero and an all-ones block under keys made from the seconds, then XORs the
// results down to 4 bits. The same seconds give the same nibble.
std::uint8_t time_nibble(std::uint32_t seconds) {
    const PassKey zero{};
    PassKey t{};
    for (int k = 0; k < 4; ++k) t[k] = static_cast<std::uint8_t>(seconds >> (8 * k));
    std::array<std::uint8_t, 8> e1{};
    std::array<std::uint8_t, 8> e2;
    e2.fill(0xFF);
    safer::encrypt(safer::expand(zero, t, kTimeRounds), e1);
    safer::encrypt(safer::expand(t, zero, kTimeRounds), e2);
    std::uint32_t l = 0;
    for (int k = 0; k < 4; ++k) l |= std::uint32_t(e1[k] ^ e1[k + 4] ^ e2[k] ^ e2[k + 4]) << (8 * k);
    l ^= l >> 16;
    l ^= l >> 8;
    l ^= l >> 4;
    return static_cast<std::uint8_t>(l & 0x0F);
}

std::string decimal_of(Bytes number) {
    std::string text;
    bool zero = false;
    // Each pass divides the whole number by 10 from its top byte down, and the remainder is the
    // next digit from the right: bytes 44, 1 (300) become 30, 0 with remainder 0. One pass runs in
    // any case, so zero gives "0".
    while (!zero) {
        unsigned rest = 0;
        zero = true;
        for (std::size_t i = number.size(); i-- > 0;) {
            const unsigned v = rest << 8 | number[i];
            number[i] = static_cast<std::uint8_t>(v / 10);
            rest = v % 10;
            if (number[i] != 0) zero = false;
        }
        text.push_back(static_cast<char>('0' + rest));
    }
    std::reverse(text.begin(), text.end());
    return text;
}

// The most decimal digits a number of `bytes` bytes can have.
std::uint64_t max_digits(std::uint64_t bytes) { return bytes * 8 * 30103 / 100000 + 1; }

std::uint32_t check_digit_of(std::string_view code) {
    // Character 0 is left out because the result replaces it. For "07" the start times 3 wraps to
    // 0xFFFFFFFD, adding 55 wraps to 52, and the digit is 2.
    std::uint32_t b = 0xFFFFFFFFu;
    for (std::size_t i = 1; i < code.size(); ++i) b = b * 3 + static_cast<unsigned char>(code[i]);
    return b % 10;
}

} // namespace

PassLayout full_pass_layout() { return {{5, 11, 9, 1, 12, 12, 3, 22, 4, 4}, 11, 13, 32, false}; }
// The widths fill the 80 bits exactly. A 12-byte number has at most 29 digits, so padding to 30
// leaves a leading 0 for the check digit to replace.
PassLayout forelap_pass_layout() { return {{5, 9, 8, 1, 12, 12, 3, 22, 4, 4}, 10, 12, 30, true}; }

PassKeyPlaces pass_key_places() {
    KeyPlaces& k = key_places();
    const std::lock_guard lock(k.mutex);
    return k.places;
}

void set_pass_key_places(const PassKeyPlaces& places) {
    KeyPlaces& k = key_places();
    const std::lock_guard lock(k.mutex);
    k.places = places;
}

PassCoder::PassCoder(const PassKey& first_key, const PassKey& second_key, PassLayout layout)
    : first_(first_key), second_(second_key), layout_(std::move(layout)) {
    // The size test must come first: it keeps total_bytes - 2 from wrapping.
    if (layout_.total_bytes < safer::kBlockBytes || layout_.total_bytes > kMaxBlockBytes ||
        layout_.field_bytes > layout_.total_bytes - 2)
        throw std::invalid_argument("pass code layout: no room for the check or the cipher window");
}

std::optional<PassCoder> PassCoder::from_program(std::span<const std::uint8_t> image, std::uint32_t base) {
    const auto place = pass_key_places().forelap;
    // Tested before the subtraction, which would wrap for a place below the base.
    if (!place || *place < base) return std::nullopt;
    const std::uint64_t at = *place - base;
    if (at + 16 > image.size()) return std::nullopt;
    PassKey first;
    PassKey second;
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), 8, first.begin());
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at + 8), 8, second.begin());
    return PassCoder(first, second, forelap_pass_layout());
}

std::string PassCoder::encode(std::span<const std::uint32_t> fields, std::uint32_t seconds) const {
    const std::uint64_t total = layout_.total_bytes;
    const std::uint64_t from = total - layout_.field_bytes;
    const std::uint64_t area_bits = layout_.field_bytes * 8;
    Bytes block(total, 0);
    std::uint64_t cursor = 0;
    const std::size_t n = std::min(fields.size(), layout_.widths.size());
    for (std::size_t i = 0; i < n && cursor < area_bits; ++i) {
        // A width above 32 leaves the extra bits zero, yet the cursor still moves by the full
        // width.
        const std::uint64_t w = layout_.widths[i];
        for (std::uint64_t j = 0; j < std::min<std::uint64_t>(w, 32) && cursor + j < area_bits; ++j)
            if (fields[i] >> j & 1) block[from + (cursor + j) / 8] |= static_cast<std::uint8_t>(1u << ((cursor + j) % 8));
        cursor += w;
    }
    // The nibble goes in before the check, which covers it. A check of 0xABC puts C into the high
    // half of byte 0 and 0xAB into byte 1.
    block[0] = time_nibble(seconds);
    const std::uint32_t check = check_of(block);
    block[0] = static_cast<std::uint8_t>(block[0] | (check & 0x0F) << 4);
    block[1] = static_cast<std::uint8_t>(check >> 4);

    const safer::Schedule schedule = safer::expand(first_, second_, kCodeRounds);
    // Windows advance by one byte, so each after the first works on bytes already enciphered; 13
    // bytes give six windows.
    for (std::uint64_t s = 0; s + safer::kBlockBytes <= total; ++s)
        safer::encrypt(schedule, safer::Block(block.data() + s, safer::kBlockBytes));

    std::string code = decimal_of(std::move(block));
    if (code.size() < layout_.digits) code.insert(0, layout_.digits - code.size(), '0');
    if (layout_.check_digit) code[0] = static_cast<char>('0' + check_digit_of(code));
    return code;
}

std::string PassCoder::encode(const PassFields& fields, std::uint32_t seconds) const {
    return encode(std::span<const std::uint32_t>(fields), seconds);
}

std::optional<std::vector<std::uint32_t>> PassCoder::decode(std::string_view text) const {
    const std::uint64_t total = layout_.total_bytes;
    if (layout_.check_digit) {
        if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
        text.remove_prefix(1);
    }
    const std::uint64_t most = std::max(max_digits(total), layout_.digits - std::min<std::uint64_t>(layout_.digits, layout_.check_digit));
    if (text.empty() || text.size() > most) return std::nullopt;
    Bytes block(total, 0);
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Multiplies the block by 10 and adds the digit: bytes 25, 0 and digit 6 give 256, stored
        // as 0, 1. A carry left after the top byte means the number does not fit.
        unsigned carry = static_cast<unsigned>(c - '0');
        for (std::uint8_t& byte : block) {
            const unsigned v = byte * 10u + carry;
            byte = static_cast<std::uint8_t>(v);
            carry = v >> 8;
        }
        if (carry != 0) return std::nullopt;
    }

    const safer::Schedule schedule = safer::expand(first_, second_, kCodeRounds);
    // The last window goes first, since each was enciphered over the result of the one before it.
    for (std::uint64_t s = total - safer::kBlockBytes + 1; s-- > 0;)
        safer::decrypt(schedule, safer::Block(block.data() + s, safer::kBlockBytes));
    const std::uint32_t stored = static_cast<std::uint32_t>(block[0] >> 4 | block[1] << 4);
    if (check_of(block) != stored) return std::nullopt;

    const std::uint64_t from = total - layout_.field_bytes;
    const std::uint64_t area_bits = layout_.field_bytes * 8;
    std::vector<std::uint32_t> fields;
    fields.reserve(layout_.widths.size());
    std::uint64_t cursor = 0;
    for (const std::uint32_t w : layout_.widths) {
        std::uint32_t v = 0;
        for (std::uint64_t j = 0; j < std::min<std::uint64_t>(w, 32) && cursor + j < area_bits; ++j)
            if (bit_at(block, cursor + j, from)) v |= 1u << j;
        cursor += w;
        fields.push_back(v);
    }
    return fields;
}

std::uint32_t pass_seconds(std::time_t now) {
    std::tm start{};
    // tm_year counts from 1900, and the -1 below lets mktime work out summer time.
    start.tm_year = 100;
    start.tm_mday = 1;
    start.tm_isdst = -1;
    const std::time_t base = std::mktime(&start);
    if (base == static_cast<std::time_t>(-1) || now <= base) return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now - base));
}

} // namespace kelv::menu
