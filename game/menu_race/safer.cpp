/*
 * Implements the SAFER block cipher on eight-byte blocks, with the strengthened (SK) key schedule.
 * expand turns two key halves into a schedule whose first byte is the round count, followed by 16
 * key bytes per round and 8 closing ones. encrypt walks that schedule forwards and decrypt
 * backwards, so both need the same schedule. They share one pair of lookup tables.
 */
#include "game/menu_race/safer.h"

#include <algorithm>

namespace kelv::menu::safer {

namespace {

// Powers of 45 modulo 257 and their inverse. The 256 powers are all different, so each table
// undoes the other.
struct Tables {
    std::array<std::uint8_t, 256> exp{};
    std::array<std::uint8_t, 256> log{};
};

const Tables& tables() {
    // A function-local static is built once, on first use, and C++ makes that safe across threads.
    static const Tables t = [] {
        Tables made;
        unsigned v = 1;
        for (unsigned i = 0; i < 256; ++i) {
            made.exp[i] = static_cast<std::uint8_t>(v & 0xFF); // 45^128 = 256 is stored as 0
            made.log[v & 0xFF] = static_cast<std::uint8_t>(i);
            // Continues from the full value, not the stored byte: after 256 comes 212, whereas a
            // masked 0 would make all later powers 0.
            v = v * 45 % 257;
        }
        return made;
    }();
    return t;
}

// The cast drops the bits shifted out at the top, which the right shift has brought back in at the
// bottom.
constexpr std::uint8_t rol(std::uint8_t x, unsigned n) {
    return static_cast<std::uint8_t>(x << n | x >> (8 - n));
}

// Pseudo-Hadamard transform and its inverse.
inline void pht(std::uint8_t& x, std::uint8_t& y) {
    // The second line uses the new y, giving 2x + y and x + y modulo 256: 3 and 5 become 11 and 8.
    y = static_cast<std::uint8_t>(y + x);
    x = static_cast<std::uint8_t>(x + y);
}
inline void ipht(std::uint8_t& x, std::uint8_t& y) {
    // Undoes pht in the opposite order: 11 - 8 gives 3, then 8 - 3 gives 5.
    x = static_cast<std::uint8_t>(x - y);
    y = static_cast<std::uint8_t>(y - x);
}

// Limits the count read from the schedule to the most that expand writes, so the key pointer stays
// within that range.
unsigned rounds_of(const Schedule& s) { return std::min<unsigned>(s[0], kMaxRounds); }

} // namespace

const std::array<std::uint8_t, 256>& exponents() { return tables().exp; }

Schedule expand(UserKey first, UserKey second, unsigned rounds) {
    const auto& exp = tables().exp;
    rounds = std::min(rounds, kMaxRounds);
    Schedule s{};
    std::size_t out = 0;
    s[out++] = static_cast<std::uint8_t>(rounds);
    // The ninth byte of each is the XOR of the other eight and takes part in the round keys like
    // them.
    std::array<std::uint8_t, kBlockBytes + 1> ka{}, kb{};
    for (std::size_t j = 0; j < kBlockBytes; ++j) {
        ka[j] = rol(first[j], 5);
        ka[kBlockBytes] ^= ka[j];
        kb[j] = second[j];
        kb[kBlockBytes] ^= kb[j];
        // The second half goes in unchanged as the first eight key bytes.
        s[out++] = second[j];
    }
    for (unsigned i = 1; i <= rounds; ++i) {
        for (std::size_t j = 0; j <= kBlockBytes; ++j) {
            ka[j] = rol(ka[j], 6);
            kb[j] = rol(kb[j], 6);
        }
        // The starting byte moves on by two each round, wrapping over nine: round 1 starts at
        // ka[1] and kb[2], round 2 at ka[3] and kb[4].
        for (std::size_t j = 0; j < kBlockBytes; ++j)
            s[out++] = static_cast<std::uint8_t>(ka[(j + 2 * i - 1) % (kBlockBytes + 1)] +
                                                 exp[exp[(18 * i + j + 1) & 0xFF]]);
        for (std::size_t j = 0; j < kBlockBytes; ++j)
            s[out++] = static_cast<std::uint8_t>(kb[(j + 2 * i) % (kBlockBytes + 1)] +
                                                 exp[exp[(18 * i + j + 10) & 0xFF]]);
    }
    return s;
}

void encrypt(const Schedule& schedule, Block block) {
    const auto& exp = tables().exp;
    const auto& log = tables().log;
    std::uint8_t a = block[0], b = block[1], c = block[2], d = block[3];
    std::uint8_t e = block[4], f = block[5], g = block[6], h = block[7];
    const std::uint8_t* k = schedule.data() + 1;
    for (unsigned round = rounds_of(schedule); round > 0; --round, k += 16) {
        // Bytes that are XORed here go through exp and then an addition; bytes that are added go
        // through log and then an XOR. decrypt depends on this exact pattern.
        a ^= k[0]; b = static_cast<std::uint8_t>(b + k[1]); c = static_cast<std::uint8_t>(c + k[2]); d ^= k[3];
        e ^= k[4]; f = static_cast<std::uint8_t>(f + k[5]); g = static_cast<std::uint8_t>(g + k[6]); h ^= k[7];
        a = static_cast<std::uint8_t>(exp[a] + k[8]); b = log[b] ^ k[9];
        c = log[c] ^ k[10]; d = static_cast<std::uint8_t>(exp[d] + k[11]);
        e = static_cast<std::uint8_t>(exp[e] + k[12]); f = log[f] ^ k[13];
        g = log[g] ^ k[14]; h = static_cast<std::uint8_t>(exp[h] + k[15]);
        // Three layers of pairs, after which each byte depends on all eight.
        pht(a, b); pht(c, d); pht(e, f); pht(g, h);
        pht(a, c); pht(e, g); pht(b, d); pht(f, h);
        pht(a, e); pht(b, f); pht(c, g); pht(d, h);
        // Moves b, c and e in one cycle and d, f and g in another; a and h stay.
        std::uint8_t t = b; b = e; e = c; c = t;
        t = d; d = f; f = g; g = t;
    }
    // The loop has left k at the eight closing key bytes.
    block[0] = a ^ k[0]; block[1] = static_cast<std::uint8_t>(b + k[1]);
    block[2] = static_cast<std::uint8_t>(c + k[2]); block[3] = d ^ k[3];
    block[4] = e ^ k[4]; block[5] = static_cast<std::uint8_t>(f + k[5]);
    block[6] = static_cast<std::uint8_t>(g + k[6]); block[7] = h ^ k[7];
}

void decrypt(const Schedule& schedule, Block block) {
    const auto& exp = tables().exp;
    const auto& log = tables().log;
    const unsigned rounds = rounds_of(schedule);
    // Starts at the closing key bytes and steps back 16 per round.
    const std::uint8_t* k = schedule.data() + 1 + 16 * rounds;
    std::uint8_t a = block[0] ^ k[0], b = static_cast<std::uint8_t>(block[1] - k[1]);
    std::uint8_t c = static_cast<std::uint8_t>(block[2] - k[2]), d = block[3] ^ k[3];
    std::uint8_t e = block[4] ^ k[4], f = static_cast<std::uint8_t>(block[5] - k[5]);
    std::uint8_t g = static_cast<std::uint8_t>(block[6] - k[6]), h = block[7] ^ k[7];
    for (unsigned round = rounds; round > 0; --round) {
        k -= 16;
        // Reverses the two cycles of encrypt before the pair layers are undone, last layer first.
        std::uint8_t t = e; e = b; b = c; c = t;
        t = f; f = d; d = g; g = t;
        ipht(a, e); ipht(b, f); ipht(c, g); ipht(d, h);
        ipht(a, c); ipht(e, g); ipht(b, d); ipht(f, h);
        ipht(a, b); ipht(c, d); ipht(e, f); ipht(g, h);
        // The cast matters: the subtraction is done as int and could give a negative index.
        a = log[static_cast<std::uint8_t>(a - k[8])]; b = exp[b ^ k[9]];
        c = exp[c ^ k[10]]; d = log[static_cast<std::uint8_t>(d - k[11])];
        e = log[static_cast<std::uint8_t>(e - k[12])]; f = exp[f ^ k[13]];
        g = exp[g ^ k[14]]; h = log[static_cast<std::uint8_t>(h - k[15])];
        a ^= k[0]; b = static_cast<std::uint8_t>(b - k[1]); c = static_cast<std::uint8_t>(c - k[2]); d ^= k[3];
        e ^= k[4]; f = static_cast<std::uint8_t>(f - k[5]); g = static_cast<std::uint8_t>(g - k[6]); h ^= k[7];
    }
    block[0] = a; block[1] = b; block[2] = c; block[3] = d;
    block[4] = e; block[5] = f; block[6] = g; block[7] = h;
}

} // namespace kelv::menu::safer
