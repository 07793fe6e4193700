#pragma once

// An instrument bank of the third game: console ADPCM sample data, regions (one sample each
// with its pitch, volume, envelope and key range) and programs (regions that sound together).
// Banks are handed around as std::shared_ptr<const InstBank>; the sample data has its own
// shared owner so that playing voices keep it after the bank is dropped.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace torv::sound {

struct InstRegion {
    std::uint32_t sample_offset = 0; // byte offset of the first 16-byte frame in sample_data
    std::int16_t volume = 0;         // 0x4000 is unity
    std::uint16_t root = 0;          // note, in 1/256 semitone, that plays at pitch 4096
    std::uint16_t reserved = 0;
    std::uint8_t priority = 0;
    std::uint8_t pan = 64;           // 64 is the centre
    std::uint8_t flags = 0;          // bit 0: the voice also feeds the reverb
    std::uint8_t key_low = 0;        // inclusive key range, in semitones
    std::uint8_t key_high = 0;
    std::uint8_t bend_down = 0;      // bend scales for negative and positive bends
    std::uint8_t bend_up = 0;
    std::uint16_t adsr1 = 0;         // the sound chip's envelope registers
    std::uint16_t adsr2 = 0;
};

struct InstProgram {
    std::uint8_t pan = 64;
    std::int16_t volume = 0x4000;
    std::vector<std::uint8_t> regions; // indices into InstBank::regions, in file order
};

struct InstBank {
    // Reads an instrument bank file; throws FormatError "not an INST bank", "INST: data out
    // of range", "INST: bad region table", "INST: bad program table", "INST: region address
    // out of range", "INST: bad program offset", "INST: program out of range", "INST: program
    // references missing region".
    static InstBank parse(std::span<const std::uint8_t> bytes);

    std::vector<InstRegion> regions;
    std::vector<InstProgram> programs;
    std::shared_ptr<const std::vector<std::uint8_t>> sample_data;

    InstBank() = default;
    InstBank(const InstBank&) = default;
    InstBank(InstBank&&) noexcept = default;
    InstBank& operator=(const InstBank&) = default;
    InstBank& operator=(InstBank&&) noexcept = default;
    ~InstBank();
};

} // namespace torv::sound
