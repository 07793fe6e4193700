#pragma once

// The number tables of ISO/IEC 13818-2 that the slice layer reads: variable-length codes as
// one-lookup tables, the DCT coefficient tables, the two scan orders, the non-linear
// quantiser scale, the default intra matrix and the frame rates. Built once on first use;
// read-only afterwards, so any thread may use them.

#include "engine/video/bit_reader.h"

#include <array>
#include <cstdint>
#include <vector>

namespace torv::video {

struct VlcEntry {
    std::int16_t value = 0;
    std::uint8_t length = 0; // 0: no code
};

struct VlcTable {
    std::int32_t width = 0; // lookup bits
    std::vector<VlcEntry> entries;
};

struct VlcCode {
    const char* code; // '0' and '1'; blanks ignored; a trailing 's' is a sign bit
    int value;
};

// Throws std::logic_error "VLC code longer than table" or "overlapping VLC codes".
VlcTable build_vlc(int width, const VlcCode* codes, std::size_t count);

struct DctEntry {
    std::uint8_t run = 0;   // 64 end of block, 65 escape
    std::uint8_t level = 0;
    std::uint8_t length = 0; // without the sign bit; 0: no code
};

inline constexpr int kDctEndOfBlock = 64;
inline constexpr int kDctEscape = 65;

// A whole coefficient in one lookup of the next kDctFastBits bits: run, level with its sign
// applied and the length with the sign bit; length 0 for escapes, invalid codes and codes
// too long for the lookup, which go through `entries`.
struct DctFast {
    std::int16_t level = 0;
    std::uint8_t run = 0; // kDctEndOfBlock for the end of the block
    std::uint8_t length = 0;
};

inline constexpr int kDctFastBits = 12;

// Entries 0-1023 by the next 10 bits for codes not starting with six zeros; 1024 + the
// next 16 bits for those that do.
struct DctTable {
    std::array<DctEntry, 2048> entries{};
    std::array<DctFast, std::size_t{1} << kDctFastBits> fast{};
};

// Fills `fast` from `entries`.
void dct_fill_fast(DctTable& table);

struct DctCode {
    const char* code;
    int run;
    int level;
};

// Throws std::logic_error "DCT code too long for the short table" or "overlapping DCT codes".
void dct_fill(DctTable& table, const DctCode& code);

// Macroblock type bits.
inline constexpr int kMbQuant = 1;
inline constexpr int kMbForward = 2;
inline constexpr int kMbBackward = 4;
inline constexpr int kMbPattern = 8;
inline constexpr int kMbIntra = 16;

// Values of vlc_mb_address_increment beyond 1..33.
inline constexpr int kMbEscape = -1;
inline constexpr int kMbStuffing = -2;

const VlcTable& vlc_mb_address_increment();
const VlcTable& vlc_mb_type_i();
const VlcTable& vlc_mb_type_p();
const VlcTable& vlc_mb_type_b();
const VlcTable& vlc_coded_block_pattern();
const VlcTable& vlc_motion_code();
const VlcTable& vlc_dc_size_luma();
const VlcTable& vlc_dc_size_chroma();
const DctTable& dct_table_zero();
const DctTable& dct_table_one();

extern const std::array<std::uint8_t, 64> kZigzagScan;    // scan index -> natural index
extern const std::array<std::uint8_t, 64> kAlternateScan;
extern const std::array<std::uint8_t, 32> kNonLinearQuantScale;
extern const std::array<std::uint8_t, 64> kDefaultIntraMatrix; // natural order
extern const std::array<double, 16> kFrameRates;               // by frame_rate_code; 0 unknown

// Peeks the lookup width and consumes the code; throws FormatError "MPEG-2: invalid VLC".
int read_vlc(BitReader& reader, const VlcTable& table);

} // namespace torv::video
