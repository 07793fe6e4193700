/*
 * Adds a console-style reverb to a stereo stream, one frame per process() call. set_mode() loads a
 * preset, sizes the circular work area and clears all history. process() low-passes the input,
 * runs the reverb network for one side only, alternating left and right, and interpolates both
 * outputs back to the full rate. Each side therefore runs at half the frame rate, and the work
 * area moves on one sample every two frames. Nothing here locks, and set_mode() replaces the
 * buffers process() uses, so the two must not overlap.
 */
#include "engine/audio/spu_reverb.h"

#include <algorithm>

namespace torv {

namespace {

// One row a mode, in the register order of the loader below: work area size, dAPF1, dAPF2,
// vIIR, vCOMB1-4, vWALL, vAPF1, vAPF2, mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2,
// dLSAME, dRSAME, mLDIFF, mRDIFF, mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF,
// mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN. Sizes, delays and offsets count 4 samples.
constexpr std::uint16_t kPresets[SpuReverb::kModes][33] = {
    {0x0002, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0001, 0x0001, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0001, 0x0001, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000},
    {0x04D8, 0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80, 0x5800, 0x5300, 0x04D6, 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF, 0x0336, 0x01B7, 0x0335, 0x01B6, 0x0334, 0x01B5, 0x0334, 0x01B5, 0x0334, 0x01B5, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000},
    {0x03E8, 0x0033, 0x0025, 0x70F0, 0x4FA8, 0xBCE0, 0x4410, 0xC0F0, 0x9C00, 0x5280, 0x4EC0, 0x03E4, 0x031B, 0x03A4, 0x02AF, 0x0372, 0x0266, 0x031C, 0x025D, 0x025C, 0x018E, 0x022F, 0x0135, 0x01D2, 0x00B7, 0x018F, 0x00B5, 0x00B4, 0x0080, 0x004C, 0x0026, 0x8000, 0x8000},
    {0x0908, 0x00B1, 0x007F, 0x70F0, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0, 0x0904, 0x076B, 0x0824, 0x065F, 0x07A2, 0x0616, 0x076C, 0x05ED, 0x05EC, 0x042E, 0x050F, 0x0305, 0x0462, 0x02B7, 0x042F, 0x0265, 0x0264, 0x01B2, 0x0100, 0x0080, 0x8000, 0x8000},
    {0x0DFC, 0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xA680, 0x5680, 0x52C0, 0x0DFB, 0x0B58, 0x0D09, 0x0A3C, 0x0BD9, 0x0973, 0x0B59, 0x08DA, 0x08D9, 0x05E9, 0x07EC, 0x04B0, 0x06EF, 0x03D2, 0x05EA, 0x031D, 0x031C, 0x0238, 0x0154, 0x00AA, 0x8000, 0x8000},
    {0x15BC, 0x01A5, 0x0139, 0x6000, 0x5000, 0x4C00, 0xB800, 0xBC00, 0xC000, 0x6000, 0x5C00, 0x15BA, 0x11BB, 0x14C2, 0x10BD, 0x11BC, 0x0DC1, 0x11C0, 0x0DC3, 0x0DC0, 0x09C1, 0x0BC4, 0x07C1, 0x0A00, 0x06CD, 0x09C2, 0x05C1, 0x05C0, 0x041A, 0x0274, 0x013A, 0x8000, 0x8000},
    {0x1ED8, 0x033D, 0x0231, 0x7E00, 0x5000, 0xB400, 0xB000, 0x4C00, 0xB000, 0x6000, 0x5400, 0x1ED6, 0x1A31, 0x1D14, 0x183B, 0x1BC2, 0x16B2, 0x1A32, 0x15EF, 0x15EE, 0x1055, 0x1334, 0x0F2D, 0x11F6, 0x0C5D, 0x1056, 0x0AE1, 0x0AE0, 0x07A2, 0x0464, 0x0232, 0x8000, 0x8000},
    {0x3008, 0x0003, 0x0003, 0x7FFF, 0x7FFF, 0x0000, 0x0000, 0x0000, 0x8100, 0x0000, 0x0000, 0x1FFD, 0x0FFD, 0x1009, 0x0009, 0x0000, 0x0000, 0x1009, 0x0009, 0x1FFF, 0x1FFF, 0x1FFE, 0x1FFE, 0x1FFE, 0x1FFE, 0x1FFE, 0x1FFE, 0x1008, 0x1004, 0x0008, 0x0004, 0x8000, 0x8000},
    {0x3008, 0x0003, 0x0003, 0x7FFF, 0x7FFF, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x1FFD, 0x0FFD, 0x1009, 0x0009, 0x0000, 0x0000, 0x1009, 0x0009, 0x1FFF, 0x1FFF, 0x1FFE, 0x1FFE, 0x1FFE, 0x1FFE, 0x1FFE, 0x1FFE, 0x1008, 0x1004, 0x0008, 0x0004, 0x8000, 0x8000},
    {0x0780, 0x0017, 0x0013, 0x70F0, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0x8500, 0x5F80, 0x54C0, 0x0371, 0x02AF, 0x02E5, 0x01DF, 0x02B0, 0x01D7, 0x0358, 0x026A, 0x01D6, 0x011E, 0x012D, 0x00B1, 0x011F, 0x0059, 0x01A0, 0x00E3, 0x0058, 0x0040, 0x0028, 0x0014, 0x8000, 0x8000},
};

// A symmetric half-band low-pass: apart from the centre tap, index 19, every odd tap is zero. All
// taps sum to 32,766, so a shift by 15 gives about unity gain. The even taps alone sum to 16,382
// and the centre is 16,384, which is why the output side shifts by 14 instead.
constexpr std::int32_t kTaps[39] = {
    -1, 0, 2, 0, -10, 0, 35, 0, -103, 0, 266, 0, -616, 0, 1332, 0, -2960, 0, 10246, 16384,
    10246, 0, -2960, 0, 1332, 0, -616, 0, 266, 0, -103, 0, 35, 0, -10, 0, 2, 0, -1,
};

// Indexed by mode like the rows of kPresets, so the two tables must keep the same order.
constexpr const char* kModeNames[SpuReverb::kModes] = {
    "off", "room", "studio A", "studio B", "studio C", "hall", "space", "echo", "delay", "pipe",
};

// Takes 64 bits so that products and sums arrive unwrapped and saturate instead of changing sign.
std::int32_t clamp16(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

// The taps applied to the newest 39 entries of a 64-entry ring; the zero taps are skipped.
// Entries are 16-bit, so the sum (at most 47,526 × 32,768) fits 32 bits.
std::int32_t filter(const std::array<std::int32_t, 64>& ring, std::uint32_t at) {
    // Unsigned wrap-around makes the mask work below zero: at 3, the entry 19 frames back is (3 -
    // 19) & 63 = 48.
    std::int32_t sum = kTaps[19] * ring[(at - 19) & 63];
    for (std::uint32_t k = 0; k < 39; k += 2) sum += kTaps[k] * ring[(at - k) & 63];
    return sum;
}

// The same over an output ring that holds a value only every other frame, newest at `at`:
// only the even taps meet non-zero entries.
std::int32_t filter_even(const std::array<std::int32_t, 64>& ring, std::uint32_t at) {
    std::int32_t sum = 0;
    for (std::uint32_t k = 0; k < 39; k += 2) sum += kTaps[k] * ring[(at - k) & 63];
    return sum;
}

} // namespace

std::string SpuReverb::mode_name(int mode) {
    return mode >= 0 && mode < kModes ? kModeNames[mode] : "?";
}

// Out-of-range modes are clamped, so 12 selects 9 and -1 selects 0. The depths are left as they
// are.
void SpuReverb::set_mode(int new_mode) {
    mode = std::clamp(new_mode, 0, kModes - 1);
    const std::uint16_t* p = kPresets[mode];
    auto offset = [](std::uint16_t v) { return static_cast<std::int32_t>(v) * 4; };
    // Coefficients are signed 16-bit fractions of 32,768: 0x8000 becomes -32,768, or -1.0, and
    // 0x6000 becomes 24,576, or 0.75.
    auto coefficient = [](std::uint16_t v) { return static_cast<std::int32_t>(static_cast<std::int16_t>(v)); };
    dAPF1 = offset(p[1]);
    dAPF2 = offset(p[2]);
    vIIR = coefficient(p[3]);
    vCOMB1 = coefficient(p[4]);
    vCOMB2 = coefficient(p[5]);
    vCOMB3 = coefficient(p[6]);
    vCOMB4 = coefficient(p[7]);
    vWALL = coefficient(p[8]);
    vAPF1 = coefficient(p[9]);
    vAPF2 = coefficient(p[10]);
    mLSAME = offset(p[11]);
    mRSAME = offset(p[12]);
    mLCOMB1 = offset(p[13]);
    mRCOMB1 = offset(p[14]);
    mLCOMB2 = offset(p[15]);
    mRCOMB2 = offset(p[16]);
    dLSAME = offset(p[17]);
    dRSAME = offset(p[18]);
    mLDIFF = offset(p[19]);
    mRDIFF = offset(p[20]);
    mLCOMB3 = offset(p[21]);
    mRCOMB3 = offset(p[22]);
    mLCOMB4 = offset(p[23]);
    mRCOMB4 = offset(p[24]);
    dLDIFF = offset(p[25]);
    dRDIFF = offset(p[26]);
    mLAPF1 = offset(p[27]);
    mRAPF1 = offset(p[28]);
    mLAPF2 = offset(p[29]);
    mRAPF2 = offset(p[30]);
    vLIN = coefficient(p[31]);
    vRIN = coefficient(p[32]);
    // Mode 1 has size 0x04D8 = 1,240, giving 4,960 samples. The address must restart at 0 because
    // the new area may be shorter than the old one. The ring position can stay, as all four rings
    // are zeroed.
    work.assign(static_cast<std::size_t>(p[0]) * 4, 0);
    address = 0;
    phase = 0;
    in_left.fill(0);
    in_right.fill(0);
    out_left.fill(0);
    out_right.fill(0);
}

// Maps an offset from the moving address to an index. The area must not be empty, or the remainder
// would divide by zero; rd() and wr() check that first.
std::size_t SpuReverb::at(std::int64_t offset) const {
    const auto length = static_cast<std::int64_t>(work.size());
    // Offsets lie inside the area for every preset; the division is only for odd ones.
    if (offset < 0 || offset >= length) {
        offset %= length;
        // The remainder keeps the sign of the offset, so a negative one is brought back into range
        // here.
        if (offset < 0) offset += length;
    }
    // Both terms are below the length, so one subtraction is enough to wrap.
    std::int64_t a = address + offset;
    if (a >= length) a -= length;
    return static_cast<std::size_t>(a);
}

int SpuReverb::rd(std::int64_t offset) const { return work.empty() ? 0 : work[at(offset)]; }

void SpuReverb::wr(std::int64_t offset, std::int64_t value) {
    if (!work.empty()) work[at(offset)] = static_cast<std::int16_t>(clamp16(value));
}

// Runs one half-rate step for one side: two reflections written to the work area, four comb taps
// read from it, then two all-pass stages in series. The result is the wet sample before depth is
// applied.
int SpuReverb::run_side(bool right, int input) {
    // Q15 product; the shift rounds towards minus infinity. With a volume of -32,768 an input of
    // 1,000 becomes -1,000, so presets with that value invert the input.
    auto mul = [](std::int64_t a, std::int64_t b) { return (a * b) >> 15; };
    const std::int64_t in = mul(right ? vRIN : vLIN, input);

    const std::int32_t m_same = right ? mRSAME : mLSAME, d_same = right ? dRSAME : dLSAME;
    // The entry just before the write position is what this side wrote one step earlier, because
    // the address has since moved by one. That makes the next line a one-pole low-pass, with vIIR
    // setting how far it moves towards the input plus the wall echo. The echo's delay is m_same -
    // d_same: on the left in mode 1, 4,952 - 3,288 = 1,664 steps.
    std::int64_t p = rd(m_same - 1);
    wr(m_same, p + mul(vIIR, in + mul(vWALL, rd(d_same)) - p));

    // The wall echo here comes from the opposite side's offset, which carries sound across between
    // left and right.
    const std::int32_t m_diff = right ? mRDIFF : mLDIFF, d_other = right ? dLDIFF : dRDIFF;
    p = rd(m_diff - 1);
    wr(m_diff, p + mul(vIIR, in + mul(vWALL, rd(d_other)) - p));

    // Four products of up to 2^30 can exceed 32 bits, so they are summed in 64 and shifted once at
    // the end.
    std::int64_t comb = static_cast<std::int64_t>(vCOMB1) * rd(right ? mRCOMB1 : mLCOMB1) +
                        static_cast<std::int64_t>(vCOMB2) * rd(right ? mRCOMB2 : mLCOMB2) +
                        static_cast<std::int64_t>(vCOMB3) * rd(right ? mRCOMB3 : mLCOMB3) +
                        static_cast<std::int64_t>(vCOMB4) * rd(right ? mRCOMB4 : mLCOMB4);
    std::int64_t c = clamp16(comb >> 15);

    const std::int32_t apf1 = right ? mRAPF1 : mLAPF1;
    // The delayed value must be read before the write: it feeds back into the stored sample and is
    // then added forward to the output. Clamping before wr() keeps c equal to what was stored.
    std::int64_t a = rd(static_cast<std::int64_t>(apf1) - dAPF1);
    c = clamp16(c - mul(vAPF1, a));
    wr(apf1, c);
    c = clamp16(a + mul(vAPF1, c));

    const std::int32_t apf2 = right ? mRAPF2 : mLAPF2;
    a = rd(static_cast<std::int64_t>(apf2) - dAPF2);
    c = clamp16(c - mul(vAPF2, a));
    wr(apf2, c);
    return clamp16(a + mul(vAPF2, c));
}

void SpuReverb::process(int left, int right, int& out_left_sample, int& out_right_sample) {
    // Mode 0 needs its own test, since its preset still allocates 2 × 4 = 8 samples.
    if (mode == 0 || work.empty()) {
        out_left_sample = 0;
        out_right_sample = 0;
        return;
    }
    ring = (ring + 1) & 63;
    // Both inputs are stored every frame, though only one is filtered now, because the filter
    // spans 39 consecutive frames.
    in_left[ring] = clamp16(left);
    in_right[ring] = clamp16(right);

    const bool side = (phase & 1) != 0;
    const std::int32_t x = clamp16(filter(side ? in_right : in_left, ring) >> 15);
    const std::int32_t y = run_side(side, x);
    (side ? out_right : out_left)[ring] = y;
    (side ? out_left : out_right)[ring] = 0;
    // Advances only after the right side, so both sides of a pair see the same address.
    if (side) address = static_cast<std::uint32_t>((static_cast<std::uint64_t>(address) + 1) % work.size());
    phase ^= 1;

    // Each output ring holds its side's values every other frame and zeros between, so the
    // side just run meets only the even taps and the other side only the centre tap.
    const std::int64_t same = clamp16(filter_even(side ? out_right : out_left, ring) >> 14);
    // The centre tap over 16,384 is exactly 1, so this is the other side's value from 19 frames
    // ago.
    const std::int64_t other = clamp16((static_cast<std::int64_t>(kTaps[19]) * (side ? out_left : out_right)[(ring - 19) & 63]) >> 14);
    const std::int64_t o_left = side ? other : same;
    const std::int64_t o_right = side ? same : other;
    // Clamped too: a depth of -32768 on a -32768 sample would give 32768.
    out_left_sample = clamp16((o_left * depth_left) >> 15);
    out_right_sample = clamp16((o_right * depth_right) >> 15);
}

} // namespace torv
