/*
 * Checks the SHA-256 code in three ways: against fixed digests, against the sha256sum program, and
 * against itself when the input arrives in pieces. The first two tests run both the call that
 * returns hex text and the portable one that returns raw bytes, which the local helper turns into
 * text so that the two can be compared with the same string. Random input comes from fixed seeds,
 * so a failure can be repeated.
 */
#include "engine/base/sha256.h"

#include "tests/support/byte_pattern.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using kelv::test::random_bytes;
using kelv::test::TempDir;

namespace {

// The high half of a byte is written first, so 0x0F becomes "0f" and a 32-byte digest becomes 64
// characters.
std::string hex(const torv::Sha256Digest& d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (auto b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// The span borrows the text, which must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string text;
        const char* hex;
    };
    // The third text is 56 bytes long, the shortest length whose padding no longer fits in the
    // same 64-byte block.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(torv::sha256_hex(bytes_of(c.text)), c.hex);
        EXPECT_EQ(hex(torv::sha256_portable(bytes_of(c.text))), c.hex);
    }
}

TEST(Sha256, MatchesSha256sum) {
    if (!kelv::test::require_program("sha256sum")) return;
    TempDir dir;
    // Padding adds at least 9 bytes, so 55 fills one block exactly and 56 needs a second; 119 and
    // 120 are the same step one block later.
    for (std::size_t size : {0, 55, 56, 63, 64, 65, 119, 120, 1000000}) {
        const auto data = random_bytes(size, static_cast<unsigned>(size));
        kelv::test::write_file(dir / "in", std::string(data.begin(), data.end()));
        ASSERT_EQ(kelv::test::run_command("sha256sum " + (dir / "in").string() + " > " + (dir / "sum").string()), 0);
        // sha256sum prints the file name after the digest, so just the first 64 characters are
        // kept.
        const std::string expected = kelv::test::read_file(dir / "sum").substr(0, 64);
        EXPECT_EQ(torv::sha256_hex(data), expected) << size;
        EXPECT_EQ(hex(torv::sha256_portable(data)), expected) << size;
    }
}

TEST(Sha256, PiecesGiveTheSameDigestAsOneCall) {
    const auto data = random_bytes(10000, 1);
    const std::string whole = torv::sha256_hex(data);
    // The generator lives outside the loop, so each round continues its sequence and cuts the data
    // at different places.
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        torv::Sha256 state;
        std::size_t at = 0;
        while (at < data.size()) {
            // Lengths run from 0 to 149, so updates may be empty, stay inside a block or span more
            // than two. The minimum keeps subspan within the data on the last piece.
            const std::size_t n = std::min<std::size_t>(rng() % 150, data.size() - at);
            state.update(std::span(data).subspan(at, n));
            at += n;
        }
        EXPECT_EQ(hex(state.finish()), whole);
    }
}
