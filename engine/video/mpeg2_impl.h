#pragma once

// The decoder's inner state: the stream layer (mpeg2_decoder.cpp) and the slice and
// macroblock layer (mpeg2_slice.cpp). Not part of the public interface; tests of the block
// layer reach it through Mpeg2Decoder::internals().

#include "engine/video/bit_reader.h"
#include "engine/video/mpeg2_decoder.h"
#include "engine/video/mpeg2_tables.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace torv::video {

inline constexpr int kPictureI = 1;
inline constexpr int kPictureP = 2;
inline constexpr int kPictureB = 3;

// Bytes of zeros after every unit payload, so that peeks near the end stay fast.
inline constexpr std::size_t kPayloadMargin = 16;
// Consumed bytes kept before the stream buffer is compacted.
inline constexpr std::size_t kCompactBytes = 0x3FFFF;

struct FrameStore {
    std::int32_t width = 0;  // padded to whole macroblocks (pairs of rows when interlaced)
    std::int32_t height = 0;
    std::vector<std::uint8_t> y, cb, cr;
    std::int64_t pts = -1;
    // The planes are (re)filled with 16 and 128 when the store is first decoded into after a
    // size change: a store is only read after it has been decoded into, and a still picture
    // needs one store, not three.
    bool filled = false;
};

struct Mpeg2Decoder::Impl {
    explicit Impl(Mpeg2Decoder& owner);

    struct PtsMark {
        std::uint64_t offset = 0;
        std::int64_t pts = -1;
    };

    // Stream layer.
    void process(bool final);
    void handle_unit(std::size_t start, std::size_t end);
    void dispatch(int code);
    void finish_picture();
    void output_latest();
    std::int64_t take_pts(std::uint64_t offset);
    void sequence_header(const std::uint8_t* p, std::size_t n);
    void extension(const std::uint8_t* p, std::size_t n);
    void set_size(int w, int h, bool progressive);
    void make_current(int store);
    void slice_unit(int code);
    void emit(int store);
    void ipu_picture(const std::uint8_t* data, std::size_t size, int w, int h);

    // Slice and macroblock layer.
    void decode_slice(int slice_code, const std::uint8_t* payload, std::size_t size);
    void macroblock(BitReader& r, int column, int row);
    void skipped_macroblock(int column, int row);
    void intra_blocks(BitReader& r, int column, int row, bool field_dct);
    void intra_block(BitReader& r, int component);
    void nonintra_block(BitReader& r);
    bool coefficient(BitWindow& r, const DctTable& table, int& run, int& level);
    void motion_vector(BitReader& r, int s, int out[2]);
    void predict(int column, int row, int type, const int v[4]);
    // A matrix times the quantiser scale (and a factor) in scan order, rebuilt when any of
    // them or the scan changes.
    struct Weights {
        int scale = -1;
        bool alternate = false;
        std::array<std::uint8_t, 64> matrix{};
        std::array<int, 64> w{};
    };
    const int* weights(Weights& cache, const std::array<std::uint8_t, 64>& matrix, int factor);
    void read_quantiser(BitReader& r);
    void reset_dc();
    void put_block(int k, int column, int row, bool field_dct, bool add);

    Mpeg2Decoder& owner;

    // Stream buffer.
    std::vector<std::uint8_t> buffer;
    std::uint64_t buffer_offset = 0;
    std::size_t scan = 0;
    std::optional<std::size_t> unit_start;
    std::deque<PtsMark> marks;
    std::vector<std::uint8_t> payload;

    // Sequence.
    bool seq_header = false;
    bool seq_extension = false;
    int width = 0, height = 0;
    // An interlaced sequence codes whole pairs of field macroblock rows.
    bool progressive_sequence = true;
    int mb_columns = 0, mb_rows = 0;
    std::array<std::uint8_t, 64> intra_matrix{};
    std::array<std::uint8_t, 64> non_intra_matrix{};

    // Picture.
    bool in_picture = false;
    bool started = false;
    bool decodable = false;
    bool coding_extension = false;
    int picture_coding_type = 0;
    int f_code[2][2] = {{1, 1}, {1, 1}};
    int intra_dc_precision = 0;
    int picture_structure = 3;
    bool frame_pred_frame_dct = true;
    bool concealment_motion_vectors = false;
    bool q_scale_type = false;
    bool intra_vlc_format = false;
    bool alternate_scan = false;
    std::int64_t picture_pts = -1;
    bool closed_gop = false;
    bool broken_link = false;

    // Frame stores and references.
    std::array<FrameStore, 3> stores;
    int older = -1, latest = -1, current = -1;
    bool latest_output = true;
    std::int64_t last_output_pts = -1;

    // Macroblock state.
    int quantiser_scale = 2;
    int dc_pred[3] = {0, 0, 0};
    int pmv[2][2] = {{0, 0}, {0, 0}};
    int prev_type = 0;
    int prev_v[4] = {0, 0, 0, 0};
    alignas(16) std::int16_t block[64] = {};
    Weights intra_weights, non_intra_weights;
};

} // namespace torv::video
