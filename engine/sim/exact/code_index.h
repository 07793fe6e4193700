#pragma once

// The code-signature index of a console program image: each code word normalised so that the
// same routine linked at another place, or addressing its data at other places, gives the same
// words, and polynomial prefix hashes over them so a signature of any length is tested at every
// word in constant time. Normalisation drops jump targets and the immediates that form program
// addresses (a lui of 0x0010 to 0x01FF and the offsets added to such a register or to gp), and
// may mix into a load the data it reads, so routines differing only in their constants differ.
//
// The code ends at the last jr ra before a gap of more than 0x4000 bytes without one; the data
// after it is not indexed. Every read is bounded by the image: word and bytes answer 0 and an
// empty span outside it.
//
// Threads: immutable once built; any number of threads may call find, word and bytes at once.
// The image is not copied: the caller keeps it alive while the index is used.

#include <cstdint>
#include <span>
#include <vector>

namespace torv::sim::exact {

class CodeIndex {
public:
    struct Options {
        bool mix_loaded_data = false;
        bool mask_unknown_offsets = false;
        bool ignore_registers = false;
    };

    static constexpr std::uint64_t kPrime = 0x100000001B3ull;
    static constexpr std::uint32_t kReturn = 0x03E00008u; // jr ra

    CodeIndex(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t entry, Options options);

    std::span<const std::uint8_t> image;
    std::uint32_t base = 0;
    std::uint32_t code_end = 0;
    std::uint32_t gp = 0;
    std::vector<std::uint32_t> words;
    std::vector<std::uint64_t> prefix;
    std::vector<std::uint64_t> powers;

    // Console addresses, ascending, of every window of length words hashing to signature.
    std::vector<std::uint32_t> find(std::uint64_t signature, std::uint32_t length) const;
    // The raw little-endian word at address; 0 outside the image.
    std::uint32_t word(std::uint32_t address) const;
    // count image bytes at address; empty unless all lie inside the image.
    std::span<const std::uint8_t> bytes(std::uint32_t address, std::uint32_t count) const;

private:
    std::uint32_t find_code_end() const;
    std::uint32_t find_gp(std::uint32_t entry) const;
    void normalise(Options options);
};

// The signature of normalised words: the fold h = h * kPrime + w + 1 from 0.
std::uint64_t code_signature(std::span<const std::uint32_t> words);

} // namespace torv::sim::exact
