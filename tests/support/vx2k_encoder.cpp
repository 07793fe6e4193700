/*
 * Encodes recorded channel frames as a bit stream and wraps it in a demo file. encode_demo_frames
 * keeps the state a reader would have, predicts each frame from it and stores only the
 * differences, with a count of the frames the prediction covers. Vx2kBits packs those change sets
 * into bits, and vx2k_file lays the stream and the header fields out at fixed offsets. The
 * optional fields of Vx2kDemo replace computed sizes and counts, so a test can also build files
 * that contradict themselves.
 */
#include "tests/support/vx2k_encoder.h"

#include "tests/support/byte_writers.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace kelv::test {

namespace {

// One bit for each channel, by channel index; the bits do not follow the channel order.
constexpr std::array<std::uint32_t, 9> kMask{256, 128, 16, 2, 1, 4, 8, 64, 32};
// The smallest size in each delta class: class c holds 2^(2c+1) sizes, so class 1 covers 2 to 9
// and class 2 starts at 10.
constexpr std::array<std::int32_t, 8> kBase{0, 2, 10, 42, 170, 682, 2730, 10922};

// Cuts a value to its channel's stored width: unsigned bytes for 0 and 1, a signed byte for 2,
// signed 16 bits for the rest.
std::int32_t wrap(std::int32_t value, int channel) {
    if (channel <= 1) return static_cast<std::uint8_t>(value);
    if (channel == 2) return static_cast<std::int8_t>(value);
    return static_cast<std::int16_t>(value);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }

} // namespace

// Bits fill each byte from the top, so a first bit of 1 gives 0x80.
void Vx2kBits::bit(std::uint32_t b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (count_ % 8));
    ++count_;
}

void Vx2kBits::bits(int n, std::uint32_t value) {
    for (int i = n - 1; i >= 0; --i) bit(value >> i);
}

// Writes as many ones as there are bits below the top one, a zero, then those lower bits: 5
// (binary 101) becomes 11 0 01, and 1 is a single 0. Zero has no top bit, so it cannot be written.
void Vx2kBits::gamma(std::uint32_t value) {
    if (value == 0) throw std::invalid_argument("gamma of 0");
    int n = 31;
    while (n > 0 && (value >> n) == 0) --n;
    for (int i = 0; i < n; ++i) bit(1);
    bit(0); // after 31 ones the reader takes this bit whatever it is
    bits(n, value - (1u << n));
}

void Vx2kBits::change_set(std::uint32_t mask, const DemoChannels& deltas, std::uint32_t run) {
    // The mask may be 0 when the prediction was exact, and gamma cannot write 0.
    gamma(mask + 1);
    for (std::size_t k = 0; k < kMask.size(); ++k) {
        if ((mask & kMask[k]) == 0) continue;
        const std::int32_t d = std::abs(deltas[k]);
        int c = 7;
        while (c > 0 && d < kBase[c]) --c;
        // The last class ends at 10922 + 32767 = 43689. A delta of -13 falls in class 2 and is
        // written as 010, sign 1, then 13 - 10 = 3 in five bits.
        if (d - kBase[c] >= (1 << (2 * c + 1))) throw std::invalid_argument("delta too large");
        bits(3, static_cast<std::uint32_t>(c));
        bit(deltas[k] < 0 ? 1 : 0);
        bits(2 * c + 1, static_cast<std::uint32_t>(d - kBase[c]));
    }
    gamma(run);
}

Vx2kBits encode_demo_frames(const std::vector<DemoChannels>& frames) {
    Vx2kBits out;
    DemoChannels ch{};
    std::int32_t v = 0;
    std::int32_t o = 0;
    auto predict = [&](DemoChannels& c, std::int32_t last, std::int32_t before) {
        // Channel 3 moves on by its last step: 90 then 100 predicts 110. At 15 or less either way
        // it simply holds its value.
        if (std::abs(last) > 15) c[3] = std::clamp(2 * last - before, -4096, 4096);
    };
    std::size_t j = 0;
    while (j < frames.size()) {
        // Predicting comes before comparing, so channel 3's delta is against the predicted value.
        // For 100, 110, 120 from rest, the first is stored as +100, the second is predicted as 200
        // and stored as -90, and its run of 2 covers 120.
        predict(ch, v, o);
        std::uint32_t mask = 0;
        DemoChannels deltas{};
        for (std::size_t k = 0; k < ch.size(); ++k) {
            if (ch[k] == frames[j][k]) continue;
            mask |= kMask[k];
            deltas[k] = frames[j][k] - ch[k];
            ch[k] = frames[j][k];
        }
        // The run: this frame and every following one the prediction alone gives.
        DemoChannels probe = ch;
        // The probe looks ahead on copies, with the history as it will be after this frame, so v
        // and o stay untouched.
        std::int32_t pv = ch[3];
        std::int32_t po = v;
        std::uint32_t run = 1;
        while (j + run < frames.size()) {
            predict(probe, pv, po);
            if (probe != frames[j + run]) break;
            po = pv;
            pv = probe[3];
            ++run;
        }
        out.change_set(mask, deltas, run);
        for (std::uint32_t r = 0; r < run; ++r) {
            // The run's first frame is already in ch; only the later ones are predicted, which
            // leaves ch and the history at the run's last frame.
            if (r > 0) predict(ch, v, o);
            o = v;
            v = ch[3];
        }
        j += run;
    }
    // A value its channel cannot hold, such as 256 in channel 0, is refused.
    for (std::size_t k = 0; k < frames.size(); ++k)
        for (std::size_t c = 0; c < 9; ++c)
            if (wrap(frames[k][c], static_cast<int>(c)) != frames[k][c])
                throw std::invalid_argument("channel value outside its width");
    return out;
}

std::vector<std::uint8_t> vx2k_file(const Vx2kDemo& d) {
    const std::size_t stream_end = 6440 + d.stream.size();
    // Rounds up to a multiple of 4: a 5-byte stream ends at 6445 and gives 6448.
    const std::size_t least = std::max<std::size_t>(6444, (stream_end + 3) & ~std::size_t{3});
    const std::size_t size = d.body_size.value_or(least);
    // At least 6440 bytes, so the fixed fields below fit even when a smaller body_size is asked
    // for; the later resize cuts the body to that size.
    std::vector<std::uint8_t> body(std::max<std::size_t>(size, 6440), 0);
    for (std::size_t i = 0; i < 4 && i < d.magic.size(); ++i) body[4 + i] = static_cast<std::uint8_t>(d.magic[i]);
    put16(body, 10, d.version);
    put32(body, 120, d.header_value);
    std::copy_n(d.car_record.begin(), std::min<std::size_t>(d.car_record.size(), 464), body.begin() + 1296);
    for (std::size_t i = 0; i < 8; ++i) put32(body, 1768 + 4 * i, d.condition[i]);
    put32(body, 1800, d.value_a);
    put32(body, 1804, d.grid_slot);
    body[1808] = d.pedal_style;
    body[1809] = d.spec_option;
    body[1810] = static_cast<std::uint8_t>(d.wheel_type);
    body[1811] = d.entry_flag_a;
    body[1812] = d.entry_flag_b;
    put32(body, 6428, d.recorder_mode);
    put32(body, 6432, d.frame_count.value_or(d.frames + 1));
    put32(body, 6436, d.stream_length.value_or(static_cast<std::uint32_t>(8 + d.stream.size())));
    body.resize(std::max(body.size(), stream_end));
    std::copy(d.stream.begin(), d.stream.end(), body.begin() + 6440);
    body.resize(size);
    // Inverted last, so that padding and fields are covered too; the file header in front stays
    // plain.
    if (d.complement)
        for (auto& b : body) b = static_cast<std::uint8_t>(~b);

    // Room for both header words whatever the offset; an offset below 8 then cuts into them.
    std::vector<std::uint8_t> file(std::max<std::size_t>(d.body_offset, 16), 0);
    put32(file, 0, d.body_offset);
    put32(file, 4, d.body_length.value_or(static_cast<std::uint32_t>(body.size())));
    file.resize(d.body_offset);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::vector<std::uint8_t> vx2k_file(const std::vector<DemoChannels>& frames) {
    Vx2kDemo d;
    d.stream = encode_demo_frames(frames).bytes();
    d.frames = static_cast<std::uint32_t>(frames.size());
    return vx2k_file(d);
}

} // namespace kelv::test
