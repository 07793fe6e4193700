#pragma once

// The sound chip's reverb unit: ten preset modes over a circular work area of 16-bit
// samples, run at half the output rate (left and right on alternate frames) between a
// 39-tap half-band downsampler and upsampler. No lock of its own: the voice mixer calls
// process() only while rendering and changes the mode and depths only between blocks.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace torv {

struct SpuReverb {
    std::int32_t mode = 0;
    std::int32_t dAPF1 = 0, dAPF2 = 0;
    std::int32_t vIIR = 0, vCOMB1 = 0, vCOMB2 = 0, vCOMB3 = 0, vCOMB4 = 0, vWALL = 0, vAPF1 = 0, vAPF2 = 0;
    std::int32_t mLSAME = 0, mRSAME = 0, mLCOMB1 = 0, mRCOMB1 = 0, mLCOMB2 = 0, mRCOMB2 = 0;
    std::int32_t dLSAME = 0, dRSAME = 0, mLDIFF = 0, mRDIFF = 0, mLCOMB3 = 0, mRCOMB3 = 0;
    std::int32_t mLCOMB4 = 0, mRCOMB4 = 0, dLDIFF = 0, dRDIFF = 0;
    std::int32_t mLAPF1 = 0, mRAPF1 = 0, mLAPF2 = 0, mRAPF2 = 0;
    std::int32_t vLIN = 0, vRIN = 0;
    std::vector<std::int16_t> work;
    std::uint32_t address = 0;
    std::uint32_t phase = 0; // low bit: the side of the next frame (0 left, 1 right)
    std::array<std::int32_t, 64> in_left{}, in_right{}, out_left{}, out_right{};
    std::uint32_t ring = 0;
    std::int16_t depth_left = 0, depth_right = 0; // output volumes, 32,768 would be unity

    static constexpr int kModes = 10;
    static std::string mode_name(int mode);

    // Clamps the mode to 0-9, loads its preset and starts from a silent work area.
    void set_mode(int mode);
    int rd(std::int64_t offset) const;
    void wr(std::int64_t offset, std::int64_t value);
    int run_side(bool right, int input);
    // One output frame: the reverb sends in, the two reverb outputs out.
    void process(int left, int right, int& out_left_sample, int& out_right_sample);

private:
    std::size_t at(std::int64_t offset) const;
};

} // namespace torv
