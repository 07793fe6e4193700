#pragma once

// Writes MPEG-2 video and IPU still pictures bit by bit for tests: start-code units and
// headers, slices, macroblocks and blocks, "ipum" pictures and "ipua" archives. Coefficients
// are always written as escape codes, so the writer needs no coefficient table; the short
// tables it does carry (address increments, DC sizes, motion codes, block patterns) are
// those of ISO/IEC 13818-2.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

class BitWriter {
public:
    void put(std::uint32_t value, int bits);
    // '0' and '1'; anything else is skipped.
    void put_code(const std::string& code);
    void align();
    std::size_t bits() const { return bits_; }
    // The bits, the last byte filled with zeros.
    std::vector<std::uint8_t> bytes() const;

private:
    std::vector<std::uint8_t> data_;
    std::size_t bits_ = 0;
};

struct Mpeg2PictureCoding {
    int type = 1; // 1 I, 2 P, 3 B
    int f_code[2][2] = {{15, 15}, {15, 15}};
    int intra_dc_precision = 0;
    int picture_structure = 3;
    bool frame_pred_frame_dct = true;
    bool concealment_motion_vectors = false;
    bool q_scale_type = false;
    bool intra_vlc_format = false;
    bool alternate_scan = false;
};

// One block: its DC as the predictor's new value (intra only) and (run, level) pairs.
struct Mpeg2Block {
    int dc = 128;
    std::vector<std::pair<int, int>> ac;
};

// The predictors a writer tracks to code DC differences.
struct Mpeg2DcState {
    int pred[3] = {128, 128, 128};
    void reset(int precision) { pred[0] = pred[1] = pred[2] = 1 << (7 + precision); }
};

void put_address_increment(BitWriter& w, int increment);
void put_dc(BitWriter& w, int component, int diff);
// Escape-coded coefficients then end of block (table one's when intra_vlc_format).
void put_coefficients(BitWriter& w, const std::vector<std::pair<int, int>>& ac, bool table_one);
void put_intra_block(BitWriter& w, int component, const Mpeg2Block& b, Mpeg2DcState& dc, bool table_one);
// A non-intra block: its first pair must be run 0 level +-1 to use the short first code,
// else it is written as an escape.
void put_nonintra_block(BitWriter& w, const std::vector<std::pair<int, int>>& ac);
void put_motion_code(BitWriter& w, int code);
// A motion vector delta for one component with f_code f.
void put_motion_delta(BitWriter& w, int delta, int f_code);
void put_coded_block_pattern(BitWriter& w, int pattern);

// An elementary stream under construction.
class Mpeg2Writer {
public:
    void start_code(int code);
    // Matrices in natural order, or null for the defaults.
    void sequence_header(int width, int height, int rate_code, const std::uint8_t* intra = nullptr,
                         const std::uint8_t* non_intra = nullptr);
    void sequence_extension(int chroma_format = 1, int horizontal_ext = 0, int vertical_ext = 0, int rate_n = 0,
                            int rate_d = 0);
    void group(bool closed, bool broken_link);
    void picture(int type);
    void picture_coding_extension(const Mpeg2PictureCoding& c);
    // Start code `code` and the body (whose first bits are the slice header).
    void slice(int code, const BitWriter& body);
    void sequence_end();
    void raw(const std::vector<std::uint8_t>& bytes);

    std::vector<std::uint8_t> bytes;
};

// Slice header: quantiser_scale_code and no extra information.
void put_slice_header(BitWriter& w, int quantiser_code);

// An intra macroblock as both the IPU and the slice syntax code it.
struct Mpeg2IntraMacroblock {
    int quantiser_code = 0; // 0: not quantised
    bool field_dct = false;
    Mpeg2Block blocks[6];
};

// Macroblock type, dct_type (when `dct_type_present`), quantiser and the six blocks.
void put_intra_macroblock(BitWriter& w, const Mpeg2IntraMacroblock& mb, Mpeg2DcState& dc, bool dct_type_present,
                          bool table_one);

// Sequence header and extension of a 4:2:0 stream.
void put_sequence(Mpeg2Writer& w, int width, int height, int rate_code = 3);
// Picture header, coding extension (type taken from `type`) and one slice a row of intra
// macroblocks whose luma DC is `luma` and chroma DC 128 (a flat picture of that luma).
void put_flat_picture(Mpeg2Writer& w, int width, int height, int type, int luma, Mpeg2PictureCoding coding = {});
// The same with one luma per row of macroblocks (the last repeats for further rows).
void put_banded_picture(Mpeg2Writer& w, int width, int height, int type, const std::vector<int>& row_luma,
                        Mpeg2PictureCoding coding = {});

// "ipum": header and data.
std::vector<std::uint8_t> ipum_file(int width, int height, const std::vector<std::uint8_t>& data,
                                    std::uint32_t declared_size = UINT32_MAX);
// IPU data: the flags byte and the macroblocks in raster order.
std::vector<std::uint8_t> ipu_data(int flags, const std::vector<Mpeg2IntraMacroblock>& macroblocks);
// "ipua" with the pictures laid out after the table.
std::vector<std::uint8_t> ipua_file(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& pictures);

} // namespace kelv::test
