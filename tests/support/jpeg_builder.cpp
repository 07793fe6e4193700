/*
 * Turns frame, table and scan descriptions into JPEG bytes, one piece per call, which the caller
 * puts in file order with jpeg_join. Pieces with a payload go through jpeg_segment, which adds the
 * marker and length. The scan writer and jpeg_block_tables both rely on the order of ac_symbols: a
 * symbol's place in that list is its Huffman code, so the two must change together. The writer
 * keeps a partly filled byte between calls, and finish must come last to push it out.
 */
#include "tests/support/jpeg_builder.h"

#include <cstdlib>
#include <stdexcept>

namespace kelv::test {
namespace {

// Counts the bits of the magnitude: 0 gives 0, and both 5 and -5 give 3.
int size_of(int v) {
    int n = 0;
    for (unsigned a = static_cast<unsigned>(std::abs(v)); a != 0; a >>= 1) ++n;
    return n;
}

// AC symbols in code order: end of block, sixteen zeros, then run << 4 | size.
std::vector<std::uint8_t> ac_symbols() {
    std::vector<std::uint8_t> s = {0x00, 0xF0};
    // Ten sizes per run after the two special symbols, so run 1 with size 3 sits at 2 + 10 + 2 =
    // 14.
    for (int run = 0; run < 16; ++run)
        for (int size = 1; size <= 10; ++size) s.push_back(static_cast<std::uint8_t>(run << 4 | size));
    return s;
}

} // namespace

JpegBytes jpeg_segment(std::uint8_t marker, const JpegBytes& payload) {
    // The length counts its own two bytes and has 16 bits, so a payload can hold at most 65,533
    // bytes.
    const std::size_t length = payload.size() + 2;
    JpegBytes out = {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

JpegBytes jpeg_soi() { return {0xFF, 0xD8}; }
JpegBytes jpeg_eoi() { return {0xFF, 0xD9}; }

JpegBytes jpeg_frame(int width, int height, const std::vector<JpegComponentSpec>& components, std::uint8_t precision,
                     std::uint8_t marker) {
    JpegBytes p = {precision,
                   static_cast<std::uint8_t>(height >> 8),
                   static_cast<std::uint8_t>(height),
                   static_cast<std::uint8_t>(width >> 8),
                   static_cast<std::uint8_t>(width),
                   static_cast<std::uint8_t>(components.size())};
    for (const JpegComponentSpec& c : components) p.insert(p.end(), {c.id, c.sampling, c.quant});
    return jpeg_segment(marker, p);
}

JpegBytes jpeg_flat_quant(std::uint8_t table, std::uint8_t value) {
    // One byte for the table number and 64 for the values; being equal, they need no zigzag
    // ordering.
    JpegBytes p(65, value);
    p[0] = table;
    return jpeg_segment(0xDB, p);
}

JpegBytes jpeg_huffman(std::uint8_t head, const std::array<std::uint8_t, 16>& counts,
                       const std::vector<std::uint8_t>& symbols) {
    JpegBytes p = {head};
    p.insert(p.end(), counts.begin(), counts.end());
    p.insert(p.end(), symbols.begin(), symbols.end());
    return jpeg_segment(0xC4, p);
}

JpegBytes jpeg_block_tables() {
    std::vector<std::uint8_t> dc(16);
    for (int s = 0; s < 16; ++s) dc[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(s);
    const std::vector<std::uint8_t> ac = ac_symbols();
    std::array<std::uint8_t, 16> dc_counts{};
    // Index 3 stands for 4-bit codes. Codes of one length are numbered upwards from 0, so each DC
    // size is its own code.
    dc_counts[3] = 16;
    std::array<std::uint8_t, 16> ac_counts{};
    // All 162 symbols get 8-bit codes, numbered from 0 in list order.
    ac_counts[7] = static_cast<std::uint8_t>(ac.size());
    return jpeg_join({jpeg_huffman(0x00, dc_counts, dc), jpeg_huffman(0x10, ac_counts, ac)});
}

JpegBytes jpeg_scan(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& components) {
    JpegBytes p = {static_cast<std::uint8_t>(components.size())};
    for (const auto& [id, tables] : components) p.insert(p.end(), {id, tables});
    // Coefficients 0 to 63 with no successive approximation: the whole block in one sequential
    // scan.
    p.insert(p.end(), {0, 63, 0});
    return jpeg_segment(0xDA, p);
}

JpegBytes jpeg_adobe(std::uint8_t transform) {
    // "Adobe", version 100, two flag words, the transform.
    return jpeg_segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, transform});
}

JpegBytes jpeg_restart_interval(std::uint16_t interval) {
    return jpeg_segment(0xDD, {static_cast<std::uint8_t>(interval >> 8), static_cast<std::uint8_t>(interval)});
}

// A data byte FF is followed by 00, or a decoder would take it for the start of a marker.
void JpegScanWriter::flush_byte(std::uint8_t byte) {
    out_.push_back(byte);
    if (byte == 0xFF) out_.push_back(0);
}

// Sends the highest bit first; a count of 0, as for a zero DC difference, writes nothing.
void JpegScanWriter::bits(std::uint32_t v, int count) {
    for (int i = count - 1; i >= 0; --i) {
        acc_ = acc_ << 1 | ((v >> i) & 1);
        if (++count_ == 8) {
            flush_byte(static_cast<std::uint8_t>(acc_));
            acc_ = 0;
            count_ = 0;
        }
    }
}

void JpegScanWriter::value(int v, int size) {
    // Negative values are stored offset by 2^size - 1: with size 3, 5 becomes 101 and -5 becomes
    // 2, or 010.
    bits(static_cast<std::uint32_t>(v >= 0 ? v : v + (1 << size) - 1), size);
}

void JpegScanWriter::block(int dc_difference, const std::array<int, 64>& zigzag) {
    const int dc_size = size_of(dc_difference);
    // The size must fit 4 bits, so the difference may be at most 32,767 either way.
    bits(static_cast<std::uint32_t>(dc_size), 4);
    value(dc_difference, dc_size);
    const std::vector<std::uint8_t> symbols = ac_symbols();
    const auto code_of = [&](std::uint8_t symbol) {
        for (std::size_t i = 0; i < symbols.size(); ++i)
            if (symbols[i] == symbol) return static_cast<std::uint32_t>(i);
        // Reached for a value of size 11, such as 1024; the DC bits are already written by then.
        throw std::invalid_argument("no AC code");
    };
    int last = 0;
    for (int k = 1; k < 64; ++k)
        if (zigzag[static_cast<std::size_t>(k)] != 0) last = k;
    int run = 0;
    for (int k = 1; k <= last; ++k) {
        const int v = zigzag[static_cast<std::size_t>(k)];
        if (v == 0) {
            ++run;
            continue;
        }
        // A symbol holds a run of 15 at most: 20 zeros before a 3 go out as F0, then 0x42 (run 4,
        // size 2).
        while (run >= 16) {
            bits(code_of(0xF0), 8);
            run -= 16;
        }
        const int size = size_of(v);
        bits(code_of(static_cast<std::uint8_t>(run << 4 | size)), 8);
        value(v, size);
        run = 0;
    }
    // A block whose last value is at 63 is already full, so an end-of-block code there would be
    // read as part of the next block.
    if (last < 63) bits(code_of(0x00), 8);
}

void JpegScanWriter::pad() {
    while (count_ != 0) bits(1, 1);
}

void JpegScanWriter::restart(int number) {
    pad();
    // Goes straight to out_, since flush_byte would put a 00 after the FF and spoil the marker.
    // The next block's DC difference must count from zero again.
    out_.push_back(0xFF);
    out_.push_back(static_cast<std::uint8_t>(0xD0 + number % 8));
}

JpegBytes JpegScanWriter::finish() {
    pad();
    return out_;
}

JpegBytes jpeg_join(const std::vector<JpegBytes>& parts) {
    JpegBytes out;
    for (const JpegBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace kelv::test
