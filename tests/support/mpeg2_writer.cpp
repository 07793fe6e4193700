#include "tests/support/mpeg2_writer.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace kelv::test {

namespace {

const char* const kAddressIncrement[34] = {
    "", "1", "011", "010", "0011", "0010", "00011", "00010", "0000111", "0000110", "00001011", "00001010",
    "00001001", "00001000", "00000111", "00000110", "0000010111", "0000010110", "0000010101", "0000010100",
    "0000010011", "0000010010", "00000100011", "00000100010", "00000100001", "00000100000", "00000011111",
    "00000011110", "00000011101", "00000011100", "00000011011", "00000011010", "00000011001", "00000011000"};

const char* const kDcLuma[12] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110",
                                 "11111110", "111111110", "111111111"};
const char* const kDcChroma[12] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110",
                                   "11111110", "111111110", "1111111110", "1111111111"};

const char* const kMotionCode[17] = {"1", "01", "001", "0001", "000011", "0000101", "0000100", "0000011",
                                     "000001011", "000001010", "000001001", "0000010001", "0000010000",
                                     "0000001111", "0000001110", "0000001101", "0000001100"};

struct Cbp {
    int pattern;
    const char* code;
};
const Cbp kCbp[] = {
    {60, "111"}, {4, "1101"}, {8, "1100"}, {16, "1011"}, {32, "1010"}, {12, "10011"}, {48, "10010"},
    {20, "10001"}, {40, "10000"}, {28, "01111"}, {44, "01110"}, {52, "01101"}, {56, "01100"}, {1, "01011"},
    {61, "01010"}, {2, "01001"}, {62, "01000"}, {24, "001111"}, {36, "001110"}, {3, "001101"}, {63, "001100"},
    {5, "0010111"}, {9, "0010110"}, {17, "0010101"}, {33, "0010100"}, {6, "0010011"}, {10, "0010010"},
    {18, "0010001"}, {34, "0010000"}, {7, "00011111"}, {11, "00011110"}, {19, "00011101"}, {35, "00011100"},
    {13, "00011011"}, {49, "00011010"}, {21, "00011001"}, {41, "00011000"}, {14, "00010111"}, {50, "00010110"},
    {22, "00010101"}, {42, "00010100"}, {15, "00010011"}, {51, "00010010"}, {23, "00010001"}, {43, "00010000"},
    {25, "00001111"}, {37, "00001110"}, {26, "00001101"}, {38, "00001100"}, {29, "00001011"}, {45, "00001010"},
    {53, "00001001"}, {57, "00001000"}, {30, "00000111"}, {46, "00000110"}, {54, "00000101"}, {58, "00000100"},
    {31, "000000111"}, {47, "000000110"}, {55, "000000101"}, {59, "000000100"}, {27, "000000011"},
    {39, "000000010"}, {0, "000000001"}};

const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                         41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                         30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

void put_escape(BitWriter& w, int run, int level) {
    w.put_code("000001");
    w.put(static_cast<std::uint32_t>(run), 6);
    w.put(static_cast<std::uint32_t>(level) & 0xFFF, 12);
}

} // namespace

void BitWriter::put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (bits_ % 8 == 0) data_.push_back(0);
        if ((value >> i) & 1) data_.back() |= static_cast<std::uint8_t>(0x80 >> (bits_ % 8));
        ++bits_;
    }
}

void BitWriter::put_code(const std::string& code) {
    for (char c : code)
        if (c == '0' || c == '1') put(static_cast<std::uint32_t>(c - '0'), 1);
}

void BitWriter::align() {
    while (bits_ % 8) put(0, 1);
}

std::vector<std::uint8_t> BitWriter::bytes() const { return data_; }

void put_address_increment(BitWriter& w, int increment) {
    while (increment > 33) {
        w.put_code("00000001000");
        increment -= 33;
    }
    w.put_code(kAddressIncrement[increment]);
}

void put_dc(BitWriter& w, int component, int diff) {
    int size = 0;
    for (int a = std::abs(diff); a; a >>= 1) ++size;
    w.put_code(component == 0 ? kDcLuma[size] : kDcChroma[size]);
    if (size > 0) w.put(static_cast<std::uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
}

void put_coefficients(BitWriter& w, const std::vector<std::pair<int, int>>& ac, bool table_one) {
    for (auto [run, level] : ac) put_escape(w, run, level);
    w.put_code(table_one ? "0110" : "10");
}

void put_intra_block(BitWriter& w, int component, const Mpeg2Block& b, Mpeg2DcState& dc, bool table_one) {
    put_dc(w, component, b.dc - dc.pred[component]);
    dc.pred[component] = b.dc;
    put_coefficients(w, b.ac, table_one);
}

void put_nonintra_block(BitWriter& w, const std::vector<std::pair<int, int>>& ac) {
    for (std::size_t i = 0; i < ac.size(); ++i) {
        auto [run, level] = ac[i];
        if (i == 0 && run == 0 && (level == 1 || level == -1)) w.put_code(level > 0 ? "10" : "11");
        else put_escape(w, run, level);
    }
    w.put_code("10");
}

void put_motion_code(BitWriter& w, int code) {
    w.put_code(kMotionCode[std::abs(code)]);
    if (code != 0) w.put(code < 0 ? 1 : 0, 1);
}

void put_motion_delta(BitWriter& w, int delta, int f_code) {
    const int r_size = f_code - 1;
    if (delta == 0) {
        put_motion_code(w, 0);
        return;
    }
    const int a = std::abs(delta) - 1;
    const int code = (a >> r_size) + 1;
    put_motion_code(w, delta < 0 ? -code : code);
    if (r_size > 0) w.put(static_cast<std::uint32_t>(a & ((1 << r_size) - 1)), r_size);
}

void put_coded_block_pattern(BitWriter& w, int pattern) {
    for (const Cbp& c : kCbp)
        if (c.pattern == pattern) return w.put_code(c.code);
    throw std::logic_error("no such coded block pattern");
}

void put_slice_header(BitWriter& w, int quantiser_code) {
    w.put(static_cast<std::uint32_t>(quantiser_code), 5);
    w.put(0, 1);
}

void put_intra_macroblock(BitWriter& w, const Mpeg2IntraMacroblock& mb, Mpeg2DcState& dc, bool dct_type_present,
                          bool table_one) {
    w.put_code(mb.quantiser_code ? "01" : "1");
    if (dct_type_present) w.put(mb.field_dct ? 1 : 0, 1);
    if (mb.quantiser_code) w.put(static_cast<std::uint32_t>(mb.quantiser_code), 5);
    for (int k = 0; k < 6; ++k) put_intra_block(w, k < 4 ? 0 : k - 3, mb.blocks[k], dc, table_one);
}

void Mpeg2Writer::start_code(int code) {
    bytes.insert(bytes.end(), {0, 0, 1, static_cast<std::uint8_t>(code)});
}

void Mpeg2Writer::sequence_header(int width, int height, int rate_code, const std::uint8_t* intra,
                                  const std::uint8_t* non_intra) {
    start_code(0xB3);
    BitWriter w;
    w.put(static_cast<std::uint32_t>(width & 0xFFF), 12);
    w.put(static_cast<std::uint32_t>(height & 0xFFF), 12);
    w.put(1, 4); // aspect ratio
    w.put(static_cast<std::uint32_t>(rate_code), 4);
    w.put(0x3FFFF, 18); // bit rate
    w.put(1, 1);        // marker
    w.put(112, 10);     // vbv buffer size
    w.put(0, 1);        // constrained parameters
    w.put(intra ? 1 : 0, 1);
    if (intra)
        for (int i = 0; i < 64; ++i) w.put(intra[kZigzag[i]], 8);
    w.put(non_intra ? 1 : 0, 1);
    if (non_intra)
        for (int i = 0; i < 64; ++i) w.put(non_intra[kZigzag[i]], 8);
    auto b = w.bytes();
    bytes.insert(bytes.end(), b.begin(), b.end());
}

void Mpeg2Writer::sequence_extension(int chroma_format, int horizontal_ext, int vertical_ext, int rate_n, int rate_d) {
    start_code(0xB5);
    BitWriter w;
    w.put(1, 4);
    w.put(0x48, 8); // main profile, main level
    w.put(1, 1);    // progressive sequence
    w.put(static_cast<std::uint32_t>(chroma_format), 2);
    w.put(static_cast<std::uint32_t>(horizontal_ext), 2);
    w.put(static_cast<std::uint32_t>(vertical_ext), 2);
    w.put(0, 12); // bit rate extension
    w.put(1, 1);
    w.put(0, 8); // vbv extension
    w.put(0, 1); // low delay
    w.put(static_cast<std::uint32_t>(rate_n), 2);
    w.put(static_cast<std::uint32_t>(rate_d), 5);
    auto b = w.bytes();
    bytes.insert(bytes.end(), b.begin(), b.end());
}

void Mpeg2Writer::group(bool closed, bool broken_link) {
    start_code(0xB8);
    BitWriter w;
    w.put(0, 25);
    w.put(closed ? 1 : 0, 1);
    w.put(broken_link ? 1 : 0, 1);
    w.align();
    auto b = w.bytes();
    bytes.insert(bytes.end(), b.begin(), b.end());
}

void Mpeg2Writer::picture(int type) {
    start_code(0x00);
    BitWriter w;
    w.put(0, 10);
    w.put(static_cast<std::uint32_t>(type), 3);
    w.put(0xFFFF, 16);
    if (type == 2 || type == 3) w.put(0x7, 4); // full_pel 0, f_code 7
    if (type == 3) w.put(0x7, 4);
    w.put(0, 1);
    w.align();
    auto b = w.bytes();
    bytes.insert(bytes.end(), b.begin(), b.end());
}

void Mpeg2Writer::picture_coding_extension(const Mpeg2PictureCoding& c) {
    start_code(0xB5);
    BitWriter w;
    w.put(8, 4);
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 2; ++t) w.put(static_cast<std::uint32_t>(c.f_code[s][t]), 4);
    w.put(static_cast<std::uint32_t>(c.intra_dc_precision), 2);
    w.put(static_cast<std::uint32_t>(c.picture_structure), 2);
    w.put(0, 1); // top field first
    w.put(c.frame_pred_frame_dct, 1);
    w.put(c.concealment_motion_vectors, 1);
    w.put(c.q_scale_type, 1);
    w.put(c.intra_vlc_format, 1);
    w.put(c.alternate_scan, 1);
    w.put(0, 1); // repeat first field
    w.put(0, 1); // chroma 420 type
    w.put(1, 1); // progressive frame
    w.put(0, 1); // composite display
    w.align();
    auto b = w.bytes();
    bytes.insert(bytes.end(), b.begin(), b.end());
}

void Mpeg2Writer::slice(int code, const BitWriter& body) {
    start_code(code);
    auto b = body.bytes();
    bytes.insert(bytes.end(), b.begin(), b.end());
}

void Mpeg2Writer::sequence_end() { start_code(0xB7); }

void Mpeg2Writer::raw(const std::vector<std::uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }

void put_sequence(Mpeg2Writer& w, int width, int height, int rate_code) {
    w.sequence_header(width, height, rate_code);
    w.sequence_extension();
}

void put_flat_picture(Mpeg2Writer& w, int width, int height, int type, int luma, Mpeg2PictureCoding coding) {
    put_banded_picture(w, width, height, type, std::vector<int>(static_cast<std::size_t>((height + 15) / 16), luma), coding);
}

void put_banded_picture(Mpeg2Writer& w, int width, int height, int type, const std::vector<int>& row_luma,
                        Mpeg2PictureCoding coding) {
    coding.type = type;
    w.picture(type);
    w.picture_coding_extension(coding);
    const int columns = (width + 15) / 16, rows = (height + 15) / 16;
    for (int row = 0; row < rows; ++row) {
        const int luma = row_luma.empty() ? 128 : row_luma[std::min<std::size_t>(static_cast<std::size_t>(row), row_luma.size() - 1)];
        BitWriter b;
        put_slice_header(b, 4);
        Mpeg2DcState dc;
        dc.reset(coding.intra_dc_precision);
        for (int column = 0; column < columns; ++column) {
            put_address_increment(b, 1);
            if (type != 1) b.put_code("00011");
            Mpeg2IntraMacroblock mb;
            for (int k = 0; k < 4; ++k) mb.blocks[k].dc = luma << coding.intra_dc_precision;
            for (int k = 4; k < 6; ++k) mb.blocks[k].dc = 128 << coding.intra_dc_precision;
            // The type code of an I picture is written by put_intra_macroblock; other
            // pictures' intra code came first, so write the blocks alone.
            if (type == 1) {
                put_intra_macroblock(b, mb, dc, !coding.frame_pred_frame_dct, coding.intra_vlc_format);
            } else {
                if (!coding.frame_pred_frame_dct) b.put(0, 1);
                for (int k = 0; k < 6; ++k) put_intra_block(b, k < 4 ? 0 : k - 3, mb.blocks[k], dc, coding.intra_vlc_format);
            }
        }
        w.slice(row + 1, b);
    }
}

std::vector<std::uint8_t> ipum_file(int width, int height, const std::vector<std::uint8_t>& data,
                                    std::uint32_t declared_size) {
    std::vector<std::uint8_t> f{'i', 'p', 'u', 'm'};
    const std::uint32_t size = declared_size == UINT32_MAX ? static_cast<std::uint32_t>(data.size()) : declared_size;
    torv::put_u32(f, size);
    f.push_back(static_cast<std::uint8_t>(width));
    f.push_back(static_cast<std::uint8_t>(width >> 8));
    f.push_back(static_cast<std::uint8_t>(height));
    f.push_back(static_cast<std::uint8_t>(height >> 8));
    f.insert(f.end(), 4, 0);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

std::vector<std::uint8_t> ipu_data(int flags, const std::vector<Mpeg2IntraMacroblock>& macroblocks) {
    BitWriter w;
    w.put(static_cast<std::uint32_t>(flags), 8);
    Mpeg2DcState dc;
    dc.reset(flags & 3);
    for (std::size_t i = 0; i < macroblocks.size(); ++i) {
        if (i > 0) w.put(1, 1);
        put_intra_macroblock(w, macroblocks[i], dc, (flags & 4) != 0, (flags & 0x20) != 0);
    }
    return w.bytes();
}

std::vector<std::uint8_t> ipua_file(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& pictures) {
    std::vector<std::uint8_t> f{'i', 'p', 'u', 'a'};
    const auto count = static_cast<std::uint32_t>(pictures.size());
    torv::put_u32(f, count);
    std::uint32_t offset = 8 + 32 * count;
    for (const auto& [name, bytes] : pictures) {
        torv::put_u32(f, offset);
        for (std::size_t i = 0; i < 28; ++i) f.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
        offset += static_cast<std::uint32_t>(bytes.size());
    }
    for (const auto& p : pictures) f.insert(f.end(), p.second.begin(), p.second.end());
    return f;
}

} // namespace kelv::test
