/*
 * Makes recordings and the program that can read them from one seed. cipher_tables_of() is the
 * common source: cipher_fake() lays its tables out in a program image, and teach_cipher()
 * enciphers a body with the same tables and has the program parse it.
 */
#include "tests/support/cipher_fixtures.h"

#include "engine/base/bytes.h"
#include "game/race/flow/control_stream.h"

#include <cstring>
#include <random>
#include <stdexcept>

namespace kelv::test {
namespace {

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }

} // namespace

replay::CipherTables cipher_tables_of(std::uint32_t seed) {
    std::mt19937 random(seed);
    replay::CipherTables t;
    // The fixed bits set sign and exponent, the random ones the 23 fraction bits: a fraction of
    // 0x400000 gives 0x3FC00000, which is 1.5.
    for (auto& w : t.words) w = 0x3F800000u | (static_cast<std::uint32_t>(random()) & 0x7FFFFFu);
    // Words are drawn before bytes from one generator, so swapping the loops changes both tables
    // for a given seed.
    for (auto& b : t.bytes) b = static_cast<std::uint8_t>(random());
    return t;
}

FakeProgram cipher_fake(std::uint32_t seed) {
    const replay::CipherTables t = cipher_tables_of(seed);
    FakeProgram p;
    for (std::uint32_t i = 0; i < 256; ++i) p.put32(replay::kCipherWords + 4 * i, t.words[i]);
    for (std::uint32_t i = 0; i < 256; ++i) p.put8(replay::kCipherBytes + i, t.bytes[i]);
    for (std::uint32_t c = 0; c < 8; ++c)
        p.put32(replay::kDeltaBasesAt + 4 * c, static_cast<std::uint32_t>(replay::kDeltaBases[c]));
    return p;
}

sim::Program cipher_program(std::uint32_t seed) { return test_program(cipher_fake(seed).image()); }

std::vector<std::uint8_t> plain_race_body() {
    std::vector<std::uint8_t> body(replay::kRecordersAt, 0);
    std::memcpy(body.data() + 4, "VX4M", 4);
    const auto stream = replay::encode_stream({}, std::nullopt);
    body.insert(body.end(), stream.begin(), stream.end());
    // The size is written last because it counts the stream too.
    put32(body, 0, static_cast<std::uint32_t>(body.size()));
    return body;
}

std::vector<std::uint8_t> demonstration_container(std::span<const std::uint8_t> body,
                                                  const replay::CipherTables& tables, std::uint8_t pattern) {
    std::uint32_t key = 0;
    const auto enciphered = replay::encipher_body(body, key, tables, pattern);
    std::vector<std::uint8_t> out(replay::kContainerHeader, 0);
    put32(out, 0, replay::kContainerHeader);
    // This is the length of the enciphered body without the header.
    put32(out, 4, static_cast<std::uint32_t>(enciphered.size()));
    out[10] = 4;
    put32(out, 12, key);
    std::memcpy(out.data() + 16, "Base", 4);
    out.insert(out.end(), enciphered.begin(), enciphered.end());
    return out;
}

// The seed must be the one the program was built with, or the file is enciphered under tables the
// program does not hold. A recording that fails to parse throws, so a test cannot go on with an
// untaught program.
void teach_cipher(const sim::Program& program, std::uint32_t seed, std::uint8_t pattern) {
    const auto file = demonstration_container(plain_race_body(), cipher_tables_of(seed), pattern);
    if (!replay::Demonstration::parse(file, program)) throw std::runtime_error("the taught recording does not parse");
}

} // namespace kelv::test
