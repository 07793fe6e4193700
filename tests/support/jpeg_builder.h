#pragma once

// Hand-made JPEG files: segments written one by one, and a scan writer whose Huffman tables
// (from jpeg_block_tables) can code any block: DC sizes 0 to 15 as 4-bit codes, and every
// AC symbol (end of block, sixteen zeros, run 0-15 with size 1-10) as an 8-bit code.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::test {

using JpegBytes = std::vector<std::uint8_t>;

// FF marker, then the big-endian length (payload + 2) and the payload.
JpegBytes jpeg_segment(std::uint8_t marker, const JpegBytes& payload);
JpegBytes jpeg_soi();
JpegBytes jpeg_eoi();

struct JpegComponentSpec {
    std::uint8_t id = 1;
    std::uint8_t sampling = 0x11; // horizontal << 4 | vertical
    std::uint8_t quant = 0;
};
JpegBytes jpeg_frame(int width, int height, const std::vector<JpegComponentSpec>& components,
                     std::uint8_t precision = 8, std::uint8_t marker = 0xC0);
// A DQT segment with one 8-bit table of `value` everywhere.
JpegBytes jpeg_flat_quant(std::uint8_t table, std::uint8_t value);
// A DHT segment with one table.
JpegBytes jpeg_huffman(std::uint8_t head, const std::array<std::uint8_t, 16>& counts,
                       const std::vector<std::uint8_t>& symbols);
// DC table 0 and AC table 0 that JpegScanWriter codes with.
JpegBytes jpeg_block_tables();
// A scan header naming each component with its table byte (DC << 4 | AC).
JpegBytes jpeg_scan(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& components);
JpegBytes jpeg_restart_interval(std::uint16_t interval);
// An Adobe (APP14) segment with the colour transform given (0: none, 1: YCbCr).
JpegBytes jpeg_adobe(std::uint8_t transform);

// Entropy-coded data for the tables of jpeg_block_tables.
class JpegScanWriter {
public:
    // One block: the DC difference and the 63 AC values in zigzag order (index 0 unused).
    void block(int dc_difference, const std::array<int, 64>& zigzag = {});
    // Pads to a byte with 1 bits and writes the marker FF D0 + number % 8.
    void restart(int number);
    // The data, padded with 1 bits.
    JpegBytes finish();

private:
    void bits(std::uint32_t value, int count);
    void value(int v, int size);
    void flush_byte(std::uint8_t byte);
    void pad();

    JpegBytes out_;
    std::uint32_t acc_ = 0;
    int count_ = 0;
};

JpegBytes jpeg_join(const std::vector<JpegBytes>& parts);

} // namespace kelv::test
