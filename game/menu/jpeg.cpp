#include "game/menu/jpeg.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace kelv::menu {
namespace {

[[noreturn]] void fail(const char* message) { throw torv::FormatError(std::string("JPEG: ") + message); }

// Zigzag position to natural (row-major) position.
constexpr std::array<std::uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

using Vec4 = float __attribute__((vector_size(16)));

// a x b + c rounded once. The colour inputs are integers (0 to 255, or -128 to 127) and
// the factors fixed floats, so the double product and sum are exact and the one rounding
// to float is that of a fused multiply-add.
inline float fused(float a, float b, float c) { return static_cast<float>(double(a) * double(b) + double(c)); }

inline std::uint8_t channel(float value) { return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f)); }

// The transform table (by x and u, and by u as columns of x) and the colour conversion
// of every pair of samples it depends on, built once for all decodings.
struct Tables {
    std::array<std::array<float, 8>, 8> t{}; // t[x][u]
    alignas(16) std::array<std::array<float, 8>, 8> column{}; // column[u][x] = t[x][u]
    std::vector<std::uint8_t> red;    // [Y << 8 | Cr + 128]
    std::vector<std::uint8_t> blue;   // [Y << 8 | Cb + 128]
    std::vector<float> green_partial; // Y + Cb x -0.344136, fused, by [Y << 8 | Cb + 128]
    std::array<double, 256> green_cr{}; // -0.714136 x Cr, exact in double, by Cr + 128
};

const Tables& tables() {
    static const Tables table = [] {
        Tables tr;
        for (int x = 0; x < 8; ++x) {
            tr.t[x][0] = std::bit_cast<float>(0x3EB504F3u);
            for (int u = 1; u < 8; ++u)
                tr.t[x][u] = static_cast<float>(0.5 * std::cos((2 * x + 1) * u * 3.14159265358979 / 16));
        }
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) tr.column[u][x] = tr.t[x][u];
        tr.red.resize(65536);
        tr.blue.resize(65536);
        tr.green_partial.resize(65536);
        for (int y = 0; y < 256; ++y)
            for (int c = 0; c < 256; ++c) {
                const float fy = static_cast<float>(y);
                const float fc = static_cast<float>(c) - 128.0f;
                const std::size_t at = static_cast<std::size_t>(y << 8 | c);
                tr.red[at] = channel(fused(1.402f, fc, fy));
                tr.blue[at] = channel(fused(1.772f, fc, fy));
                tr.green_partial[at] = fused(fc, -0.344136f, fy);
            }
        for (int c = 0; c < 256; ++c) tr.green_cr[static_cast<std::size_t>(c)] = double(-0.714136f) * double(static_cast<float>(c) - 128.0f);
        return tr;
    }();
    return table;
}

struct Huffman {
    std::array<std::uint16_t, 256> lookup{}; // length << 8 | symbol, 0 when longer than 8 bits
    std::array<std::int32_t, 17> limit{};
    std::array<std::int32_t, 17> offset{};
    std::array<std::uint8_t, 256> symbols{};
    std::int32_t count = 0;
    bool defined = false;
};

struct Component {
    std::uint8_t id = 0;
    int h = 1, v = 1;
    int quant = 0;
    int dc = 0, ac = 0;
    std::int32_t predictor = 0;
    std::vector<std::uint8_t> plane;
    std::size_t stride = 0;
    std::size_t rows = 0;
};

// Bits most significant first; markers and the end of the file read as zero bytes.
class BitReader {
public:
    BitReader(std::span<const std::uint8_t> data, std::size_t pos) : data_(data), pos_(pos) {}

    std::uint32_t peek8() {
        refill();
        return static_cast<std::uint32_t>(buffer_ >> (count_ - 8)) & 0xFF;
    }
    std::uint32_t bits(int n) {
        if (n == 0) return 0;
        refill();
        count_ -= n;
        return static_cast<std::uint32_t>(buffer_ >> count_) & ((1u << n) - 1);
    }
    void skip(int n) { count_ -= n; }

    // Moves past the next restart marker and empties the buffer.
    void restart() {
        buffer_ = 0;
        count_ = 0;
        const std::size_t size = data_.size();
        std::size_t i = pos_;
        while (i + 1 < size && !(data_[i] == 0xFF && data_[i + 1] >= 0xD0 && data_[i + 1] <= 0xD7)) ++i;
        pos_ = i + 1 < size ? i + 2 : size;
    }

private:
    void refill() {
        if (count_ > 56) return;
        // Whole bytes at once while none of them is FF.
        if (pos_ <= data_.size() && data_.size() - pos_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data_.data() + pos_, 8);
            // A byte is FF when its complement is zero.
            const std::uint64_t inverted = ~word;
            const bool has_ff = ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
            if (!has_ff) {
                const int take = (64 - count_) / 8;
                const std::uint64_t big = torv::byte_swap(word);
                buffer_ = take == 8 ? big : (buffer_ << (8 * take)) | (big >> (64 - 8 * take));
                count_ += 8 * take;
                pos_ += static_cast<std::size_t>(take);
                return;
            }
        }
        while (count_ <= 56) {
            std::uint64_t byte = 0;
            if (pos_ < data_.size()) {
                const std::uint8_t b = data_[pos_];
                if (b != 0xFF) {
                    byte = b;
                    ++pos_;
                } else if (pos_ + 1 < data_.size() && data_[pos_ + 1] == 0) {
                    byte = 0xFF;
                    pos_ += 2;
                }
            }
            buffer_ = buffer_ << 8 | byte;
            count_ += 8;
        }
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

int decode_symbol(BitReader& in, const Huffman& table) {
    const std::uint32_t look = table.lookup[in.peek8()];
    if (look != 0) {
        in.skip(static_cast<int>(look >> 8));
        return static_cast<int>(look & 0xFF);
    }
    std::int32_t code = static_cast<std::int32_t>(in.bits(8));
    for (int length = 9; length <= 16; ++length) {
        code = code << 1 | static_cast<std::int32_t>(in.bits(1));
        if (code < table.limit[length]) {
            const std::int32_t index = code + table.offset[length];
            if (index >= 0 && index < table.count) return table.symbols[static_cast<std::size_t>(index)];
        }
    }
    fail("bad code");
}

std::int32_t extend(std::uint32_t value, int size) {
    if (size == 0) return 0;
    if (value < (1u << (size - 1))) return static_cast<std::int32_t>(value) - (1 << size) + 1;
    return static_cast<std::int32_t>(value);
}

using Int4 = std::int32_t __attribute__((vector_size(16)));

// Each sum plus 128.5, limited to 0 to 255 and truncated.
inline void store(Vec4 sum, std::uint8_t* out) {
    Vec4 s = sum + 128.5f;
    const Vec4 zero = {0, 0, 0, 0};
    const Vec4 top = {255, 255, 255, 255};
    s = s < zero ? zero : s;
    s = s > top ? top : s;
    const Int4 v = __builtin_convertvector(s, Int4);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v[i]);
}

// out[y][x] = sum over v of T[y][v] x (sum over u of T[x][u] x F[v][u]), both sums from +0
// in ascending order. Zero coefficients are skipped: their products are zeros, and a zero
// never changes a sum that starts at +0.
// `rows` has bit v set when row v of the coefficients may hold a value other than zero;
// `dc_only` when only coefficient 0 may.
void idct(const std::array<float, 64>& f, unsigned rows, bool dc_only, std::uint8_t* out, std::size_t stride) {
    const Tables& tr = tables();
    if (dc_only) {
        // Every sample is the same: T[x][0] is one value for all x.
        const float c = tr.t[0][0];
        const float r = 0.0f + c * f[0];
        const float sum = 0.0f + c * r;
        const Vec4 v = {sum, sum, sum, sum};
        std::uint8_t value[4];
        store(v, value);
        for (int y = 0; y < 8; ++y) std::memset(out + static_cast<std::size_t>(y) * stride, value[0], 8);
        return;
    }
    Vec4 row[8][2];
    int used[8];
    int n = 0;
    for (int v = 0; v < 8; ++v) {
        if ((rows >> v & 1) == 0) continue;
        Vec4 lo = {0, 0, 0, 0}, hi = {0, 0, 0, 0};
        bool any = false;
        for (int u = 0; u < 8; ++u) {
            const float c = f[static_cast<std::size_t>(v * 8 + u)];
            if (c == 0.0f) continue;
            any = true;
            Vec4 t0, t1;
            std::memcpy(&t0, &tr.column[u][0], sizeof t0);
            std::memcpy(&t1, &tr.column[u][4], sizeof t1);
            lo = lo + t0 * c;
            hi = hi + t1 * c;
        }
        if (!any) continue;
        row[n][0] = lo;
        row[n][1] = hi;
        used[n++] = v;
    }
    for (int y = 0; y < 8; ++y) {
        Vec4 lo = {0, 0, 0, 0}, hi = {0, 0, 0, 0};
        for (int i = 0; i < n; ++i) {
            const float t = tr.t[y][used[i]];
            lo = lo + t * row[i][0];
            hi = hi + t * row[i][1];
        }
        store(lo, out + static_cast<std::size_t>(y) * stride);
        store(hi, out + static_cast<std::size_t>(y) * stride + 4);
    }
}

class Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> file) : data_(file) {}

    JpegPicture run() {
        if (data_.size() < 4 || data_[0] != 0xFF || data_[1] != 0xD8) fail("no picture");
        std::size_t i = 2;
        for (;;) {
            while (i < data_.size() && data_[i] != 0xFF) ++i;
            while (i < data_.size() && data_[i] == 0xFF) ++i;
            if (i >= data_.size()) fail("no scan");
            const std::uint8_t marker = data_[i++];
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
            if (marker == 0xD9) fail("no scan");
            if (data_.size() - i < 2) fail("cut short");
            const std::size_t length = static_cast<std::size_t>(data_[i]) << 8 | data_[i + 1];
            if (length < 2 || length > data_.size() - i) fail("cut short");
            const std::span<const std::uint8_t> payload = data_.subspan(i + 2, length - 2);
            i += length;
            switch (marker) {
            case 0xDB: quant_tables(payload); break;
            case 0xC4: huffman_tables(payload); break;
            case 0xC0:
            case 0xC1: frame(payload); break;
            case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB:
            case 0xCD: case 0xCE: case 0xCF: fail("not a baseline picture");
            case 0xDD:
                if (payload.size() >= 2) restart_interval_ = static_cast<std::uint32_t>(payload[0]) << 8 | payload[1];
                break;
            case 0xE8: focus(payload); break;
            case 0xDA:
                scan(payload, i);
                return std::move(picture_);
            default: break;
            }
        }
    }

private:
    void quant_tables(std::span<const std::uint8_t> p) {
        std::size_t at = 0;
        while (at < p.size()) {
            const std::uint8_t head = p[at++];
            const bool wide = (head >> 4) != 0;
            const std::size_t bytes = wide ? 128 : 64;
            if (p.size() - at < bytes) fail("quantization table cut short");
            std::array<float, 64>& table = quant_[head & 3];
            for (std::size_t k = 0; k < 64; ++k) {
                const std::uint32_t value = wide ? (std::uint32_t{p[at + 2 * k]} << 8 | p[at + 2 * k + 1]) : p[at + k];
                table[kZigzag[k]] = static_cast<float>(value);
            }
            at += bytes;
        }
    }

    void huffman_tables(std::span<const std::uint8_t> p) {
        if (p.size() < 17) return;
        std::size_t at = 0;
        while (p.size() - at >= 17) {
            const std::uint8_t head = p[at++];
            Huffman table;
            std::array<int, 17> counts{};
            std::int32_t total = 0;
            for (int length = 1; length <= 16; ++length) {
                counts[length] = p[at + static_cast<std::size_t>(length) - 1];
                total += counts[length];
            }
            if (total > 256 || p.size() - at < 16 + static_cast<std::size_t>(total)) fail("Huffman table cut short");
            at += 16;
            std::int32_t code = 0;
            std::int32_t k = 0;
            for (int length = 1; length <= 16; ++length) {
                table.offset[length] = k - code;
                for (int c = 0; c < counts[length]; ++c) {
                    // More codes than the length can hold: their lookup entries would lie
                    // past the table.
                    if (code >= (1 << length)) fail("Huffman table cut short");
                    const std::uint8_t symbol = p[at + static_cast<std::size_t>(k)];
                    table.symbols[static_cast<std::size_t>(k)] = symbol;
                    if (length <= 8) {
                        const int shift = 8 - length;
                        const std::uint16_t entry = static_cast<std::uint16_t>(length << 8 | symbol);
                        for (int e = 0; e < (1 << shift); ++e) table.lookup[static_cast<std::size_t>(code << shift | e)] = entry;
                    }
                    ++code;
                    ++k;
                }
                table.limit[length] = code;
                code <<= 1;
            }
            at += static_cast<std::size_t>(total);
            table.count = total;
            table.defined = true;
            (head < 16 ? dc_ : ac_)[head & 3] = table;
        }
    }

    void frame(std::span<const std::uint8_t> p) {
        if (p.size() < 6 || p[0] != 8) fail("not 8 bits");
        const std::int32_t height = p[1] << 8 | p[2];
        const std::int32_t width = p[3] << 8 | p[4];
        picture_.height = height;
        picture_.width = width;
        const std::size_t count = p[5];
        if ((count != 1 && count != 3) || p.size() < 6 + 3 * count) fail("unknown components");
        if (width < 1 || width > kJpegMaxSide || height < 1 || height > kJpegMaxSide) fail("unknown size");
        for (std::size_t c = 0; c < count; ++c) {
            Component comp;
            comp.id = p[6 + 3 * c];
            comp.h = p[7 + 3 * c] >> 4;
            comp.v = p[7 + 3 * c] & 15;
            if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4) fail("unknown sampling");
            comp.quant = p[8 + 3 * c] & 3;
            max_h_ = std::max(max_h_, comp.h);
            max_v_ = std::max(max_v_, comp.v);
            components_.push_back(std::move(comp));
        }
    }

    void focus(std::span<const std::uint8_t> p) {
        if (p.size() < 41 || std::memcmp(p.data(), kJpegFocusTag.data(), kJpegFocusTag.size()) != 0 || p[8] != 0 ||
            p[13] != 3)
            return;
        const torv::ByteView view(p);
        JpegPicture::Focus record;
        for (std::size_t k = 0; k < 6; ++k) record.values[k] = view.u32(17 + 4 * k);
        picture_.focus = record;
    }

    void scan(std::span<const std::uint8_t> p, std::size_t entropy) {
        if (components_.empty() || p.empty() || p[0] != components_.size() || p.size() <= 2 * components_.size())
            fail("unknown scan");
        for (std::size_t s = 0; s < components_.size(); ++s) {
            const std::uint8_t id = p[1 + 2 * s];
            const std::uint8_t tables = p[2 + 2 * s];
            for (Component& comp : components_)
                if (comp.id == id) {
                    comp.dc = (tables >> 4) & 3;
                    comp.ac = tables & 3;
                }
        }
        if (components_.size() == 1) {
            components_[0].h = components_[0].v = 1;
            max_h_ = max_v_ = 1;
        }
        const std::size_t across = (static_cast<std::size_t>(picture_.width) + 8 * max_h_ - 1) / (8 * max_h_);
        const std::size_t down = (static_cast<std::size_t>(picture_.height) + 8 * max_v_ - 1) / (8 * max_v_);
        std::uint64_t total = 0;
        for (const Component& comp : components_)
            total += std::uint64_t{across} * 8 * comp.h * down * 8 * comp.v;
        if (total > kJpegMaxPlaneBytes) fail("unknown size");
        for (Component& comp : components_) {
            comp.stride = across * 8 * static_cast<std::size_t>(comp.h);
            comp.rows = down * 8 * static_cast<std::size_t>(comp.v);
            if (!dc_[comp.dc].defined || !ac_[comp.ac].defined) fail("no Huffman table");
        }
        for (Component& comp : components_) comp.plane.assign(comp.stride * comp.rows, 0);

        BitReader in(data_, entropy);
        std::array<float, 64> block{};
        std::array<std::uint8_t, 64> written{};
        int written_count = 0;
        std::size_t mcu = 0;
        for (std::size_t my = 0; my < down; ++my) {
            for (std::size_t mx = 0; mx < across; ++mx, ++mcu) {
                if (restart_interval_ != 0 && mcu != 0 && mcu % restart_interval_ == 0) {
                    in.restart();
                    for (Component& comp : components_) comp.predictor = 0;
                }
                for (Component& comp : components_) {
                    const Huffman& dc = dc_[comp.dc];
                    const Huffman& ac = ac_[comp.ac];
                    const std::array<float, 64>& q = quant_[comp.quant];
                    for (int by = 0; by < comp.v; ++by) {
                        for (int bx = 0; bx < comp.h; ++bx) {
                            // Only the places written last time are cleared.
                            for (int i = 0; i < written_count; ++i) block[written[i]] = 0.0f;
                            written_count = 0;
                            unsigned rows = 1;
                            const int s = decode_symbol(in, dc) & 15;
                            const std::int32_t diff = extend(in.bits(s), s);
                            comp.predictor = static_cast<std::int32_t>(static_cast<std::uint32_t>(comp.predictor) +
                                                                       static_cast<std::uint32_t>(diff));
                            block[0] = static_cast<float>(comp.predictor) * q[0];
                            for (int k = 1; k < 64;) {
                                const int symbol = decode_symbol(in, ac);
                                const int run = symbol >> 4;
                                const int size = symbol & 15;
                                if (size == 0) {
                                    if (run != 15) break;
                                    k += 16;
                                    continue;
                                }
                                k += run;
                                if (k > 63) break;
                                const std::size_t natural = kZigzag[static_cast<std::size_t>(k)];
                                block[natural] = static_cast<float>(extend(in.bits(size), size)) * q[natural];
                                written[written_count++] = static_cast<std::uint8_t>(natural);
                                rows |= 1u << (natural >> 3);
                                ++k;
                            }
                            const std::size_t row = (my * static_cast<std::size_t>(comp.v) + static_cast<std::size_t>(by)) * 8;
                            const std::size_t col = (mx * static_cast<std::size_t>(comp.h) + static_cast<std::size_t>(bx)) * 8;
                            idct(block, rows, written_count == 0, comp.plane.data() + row * comp.stride + col, comp.stride);
                        }
                    }
                }
            }
        }
        convert();
    }

    void convert() {
        const std::size_t w = static_cast<std::size_t>(picture_.width);
        const std::size_t h = static_cast<std::size_t>(picture_.height);
        picture_.pixels.resize(w * h);
        std::uint32_t* out = picture_.pixels.data();
        if (components_.size() == 1) {
            const Component& y = components_[0];
            for (std::size_t i = 0; i < h; ++i) {
                const std::uint8_t* line = y.plane.data() + i * y.stride;
                for (std::size_t j = 0; j < w; ++j) *out++ = 0xFF000000u | std::uint32_t{line[j]} * 0x010101u;
            }
            return;
        }
        // Two frame headers of one component each make two components: the missing Cr
        // counts as 128, no colour difference.
        const Component& cy = components_[0];
        const Component& cb = components_[1];
        const Component& cr = components_.size() > 2 ? components_[2] : neutral_;
        if (components_.size() == 2) {
            neutral_.stride = 0;
            neutral_.plane.assign(1, 128);
        }
        const Tables& tr = tables();
        std::vector<std::uint32_t> cols(3 * w);
        for (std::size_t j = 0; j < w; ++j) {
            cols[j] = static_cast<std::uint32_t>(j * static_cast<std::size_t>(cy.h) / static_cast<std::size_t>(max_h_));
            cols[w + j] = static_cast<std::uint32_t>(j * static_cast<std::size_t>(cb.h) / static_cast<std::size_t>(max_h_));
            cols[2 * w + j] = components_.size() == 2 ? 0u :
                static_cast<std::uint32_t>(j * static_cast<std::size_t>(cr.h) / static_cast<std::size_t>(max_h_));
        }
        const auto line_of = [&](const Component& c, std::size_t i) {
            return c.plane.data() + (i * static_cast<std::size_t>(c.v) / static_cast<std::size_t>(max_v_)) * c.stride;
        };
        for (std::size_t i = 0; i < h; ++i) {
            const std::uint8_t* ly = line_of(cy, i);
            const std::uint8_t* lb = line_of(cb, i);
            const std::uint8_t* lr = line_of(cr, i);
            for (std::size_t j = 0; j < w; ++j) {
                const std::size_t y = std::size_t{ly[cols[j]]} << 8;
                const std::uint8_t b = lb[cols[w + j]];
                const std::uint8_t r = lr[cols[2 * w + j]];
                const std::uint32_t red = tr.red[y | r];
                const std::uint32_t blue = tr.blue[y | b];
                const std::uint32_t green = channel(static_cast<float>(tr.green_cr[r] + double(tr.green_partial[y | b])));
                *out++ = 0xFF000000u | blue << 16 | green << 8 | red;
            }
        }
    }

    std::span<const std::uint8_t> data_;
    JpegPicture picture_;
    std::array<std::array<float, 64>, 4> quant_{};
    std::array<Huffman, 4> dc_{};
    std::array<Huffman, 4> ac_{};
    std::uint32_t restart_interval_ = 0;
    std::vector<Component> components_;
    Component neutral_;
    int max_h_ = 1;
    int max_v_ = 1;
};

} // namespace

JpegPicture decode_jpeg(std::span<const std::uint8_t> file) { return Decoder(file).run(); }

} // namespace kelv::menu
