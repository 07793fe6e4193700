/*
 * Recolours car textures and lays livery pictures over them, working on words with the first
 * colour channel in the low byte and alpha in the top one. One group of functions measures the
 * mean body colour of each paint variant from the texels that change between variants, scales an
 * asked colour to match that measure, and predicts each changing texel for a new colour. The other
 * works out how strongly each picture texel covers the car and blends the picture into the texture
 * at the larger of the two sizes, leaving the coverage behind as a mask.
 */
#include "engine/gs/car_paint.h"

#include "engine/scene/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace torv::vxm1 {
namespace {

unsigned channel(std::uint32_t word, int c) { return (word >> (8 * c)) & 0xFFu; }

// Clamps before the cast, since converting a double outside the target's range is undefined.
std::uint32_t clamp_round(double v) {
    const double r = std::round(v);
    return r <= 0 ? 0u : r >= 255 ? 255u : static_cast<std::uint32_t>(r);
}

// The weights add up to 1, so the result stays within 0 to 255 like the channels.
double luma(std::uint32_t c) { return 0.299 * channel(c, 0) + 0.587 * channel(c, 1) + 0.114 * channel(c, 2); }

bool rgb_differs(std::uint32_t a, std::uint32_t b) { return ((a ^ b) & 0x00FFFFFFu) != 0; }

// Where each output column (or row) of a resampling reads its source.
struct Taps {
    // near is the single closest source index; c0 and c1 are the pair to blend, with f the share
    // of c1.
    std::uint32_t near = 0;
    std::uint32_t c0 = 0;
    std::uint32_t c1 = 0;
    double f = 0;
};

// Lines up texel centres, not corners. From 2 to 4, output 1 reads at 1.5 * 2 / 4 - 0.5 = 0.25, so
// c0 = 0, c1 = 1, f = 0.25 and near = 0. Output 0 reads at -0.25, where both indexes clamp to 0
// and f no longer matters. The source must not be 0, or the clamps would have no valid range.
std::vector<Taps> taps(std::uint32_t source, std::uint32_t output) {
    std::vector<Taps> out(output);
    const std::int64_t last = std::int64_t{source} - 1;
    for (std::uint32_t x = 0; x < output; ++x) {
        if (source == output) {
            out[x] = {x, x, x, 0};
            continue;
        }
        const double s = (x + 0.5) * source / output - 0.5;
        const double fl = std::floor(s);
        const auto base = static_cast<std::int64_t>(fl);
        out[x].near = static_cast<std::uint32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(s + 0.5)), 0, last));
        out[x].c0 = static_cast<std::uint32_t>(std::clamp<std::int64_t>(base, 0, last));
        out[x].c1 = static_cast<std::uint32_t>(std::clamp<std::int64_t>(base + 1, 0, last));
        out[x].f = s - fl;
    }
    return out;
}

// Blends are never negative: add a half and truncate.
std::uint32_t round_blend(double v) { return v >= 255 ? 255u : static_cast<std::uint32_t>(v + 0.5); }

// The first digit of each t names the row and the second the column; fx leans towards the second
// column and fy towards the second row.
double blend(double t00, double t01, double t10, double t11, double fx, double fy) {
    return (t00 * (1 - fx) + t01 * fx) * (1 - fy) + (t10 * (1 - fx) + t11 * fx) * fy;
}

std::uint32_t bilinear_word(const std::uint32_t* src, std::uint32_t w, const Taps& tx, const Taps& ty) {
    const std::uint32_t t00 = src[std::size_t{ty.c0} * w + tx.c0], t01 = src[std::size_t{ty.c0} * w + tx.c1];
    const std::uint32_t t10 = src[std::size_t{ty.c1} * w + tx.c0], t11 = src[std::size_t{ty.c1} * w + tx.c1];
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
        out |= round_blend(blend(channel(t00, c), channel(t01, c), channel(t10, c), channel(t11, c), tx.f, ty.f)) << (8 * c);
    return out;
}

// Bilinear resampling of RGBA words, output row by output row. The horizontal blends of the
// two source rows in use are kept, so each is worked out once; the arithmetic is the same as
// blending every output texel on its own.
class WordResampler {
public:
    // Keeps the source pointer and a reference to the taps, so both must outlive the resampler.
    WordResampler(const std::uint32_t* src, std::uint32_t w, const std::vector<Taps>& tx) : src_(src), w_(w), tx_(tx) {
        for (auto& b : buf_) b.resize(tx.size() * 4);
    }
    // Points a and b at the blended source rows of an output row.
    void rows(const Taps& ty, const double*& a, const double*& b) {
        // The second call is told which buffer the first one returned, so that loading row c1
        // cannot overwrite row c0. Going from rows 0 and 1 to rows 1 and 2, row 1 is found in
        // buffer 1 and row 2 replaces row 0 in buffer 0. Both pointers hold good only until the
        // next call.
        const int ia = slot(ty.c0, -1);
        const int ib = slot(ty.c1, ia);
        a = buf_[ia].data();
        b = buf_[ib].data();
    }

private:
    int slot(std::uint32_t row, int keep) {
        for (int k = 0; k < 2; ++k)
            if (row_[k] == std::int64_t{row}) return k;
        const int k = keep == 0 ? 1 : keep == 1 ? 0 : next_;
        next_ = k ^ 1;
        row_[k] = row;
        const std::uint32_t* line = src_ + std::size_t{row} * w_;
        double* out = buf_[k].data();
        for (std::size_t x = 0; x < tx_.size(); ++x) {
            const Taps& t = tx_[x];
            const std::uint32_t t0 = line[t.c0], t1 = line[t.c1];
            for (int c = 0; c < 4; ++c) out[4 * x + c] = channel(t0, c) * (1 - t.f) + channel(t1, c) * t.f;
        }
        return k;
    }

    const std::uint32_t* src_;
    std::uint32_t w_;
    const std::vector<Taps>& tx_;
    std::vector<double> buf_[2];
    // The rows are 64-bit so that -1, meaning not loaded, can equal no 32-bit row number.
    std::int64_t row_[2] = {-1, -1};
    int next_ = 0;
};

std::uint8_t bilinear_byte(const std::uint8_t* src, std::uint32_t w, const Taps& tx, const Taps& ty) {
    return static_cast<std::uint8_t>(round_blend(blend(src[std::size_t{ty.c0} * w + tx.c0], src[std::size_t{ty.c0} * w + tx.c1],
                                                       src[std::size_t{ty.c1} * w + tx.c0], src[std::size_t{ty.c1} * w + tx.c1],
                                                       tx.f, ty.f)));
}

} // namespace

// The nesting is list, then variant, then texel. The result has one colour per variant, n being
// the largest variant count found; lists with another count, or with variants of unequal length,
// are passed over.
std::vector<std::uint32_t> paint_body_colours(const std::vector<std::vector<std::vector<std::uint32_t>>>& lists) {
    std::size_t n = 0;
    for (const auto& entries : lists) n = std::max(n, entries.size());
    if (n == 0) return {};
    std::vector<std::array<std::uint64_t, 3>> sums(n, {0, 0, 0});
    std::uint64_t count = 0;
    if (n >= 2) {
        for (const auto& entries : lists) {
            if (entries.size() != n || entries[0].empty()) continue;
            const std::size_t length = entries[0].size();
            if (std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.size() != length; })) continue;
            for (std::size_t l = 0; l < length; ++l) {
                // A texel counts as body when some variant's colour differs from variant 0; alpha
                // is ignored. It then adds to the sums of all variants but only once to count, so
                // the division below gives a mean for each variant over the same texels.
                bool body = false;
                for (std::size_t k = 1; k < n && !body; ++k) body = rgb_differs(entries[k][l], entries[0][l]);
                if (!body) continue;
                for (std::size_t k = 0; k < n; ++k)
                    for (int c = 0; c < 3; ++c) sums[k][c] += channel(entries[k][l], c);
                ++count;
            }
        }
    }
    std::vector<std::uint32_t> colours(n, 0);
    // All-black colours stand for "not measured": computed_body_colour then sees a body sum of 0
    // and uses a factor of 1.
    if (count == 0) return colours;
    for (std::size_t k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c)
            colours[k] |= clamp_round(static_cast<double>(sums[k][c]) / static_cast<double>(count)) << (8 * c);
    return colours;
}

// Scales the asked colour by how bright the measured body is against the listed variant colours.
// Sums of 60 and 100 give a factor of 0.6, turning a channel of 200 into 120. The result carries
// zero alpha.
std::uint32_t computed_body_colour(const ComputedPaint& paint, const std::vector<std::uint32_t>& body_colours) {
    const std::size_t m = std::min(body_colours.size(), paint.variant_colours.size());
    double body = 0, reference = 0;
    for (std::size_t k = 0; k < m; ++k) {
        body += luma(body_colours[k]);
        reference += luma(paint.variant_colours[k]);
    }
    // An unmeasured body (no texel changes between variants) leaves the colour as asked.
    const double factor = reference > 1 && body > 0 ? std::clamp(body / reference, 0.2, 2.0) : 1.0;
    std::uint32_t out = 0;
    for (int c = 0; c < 3; ++c) out |= clamp_round(channel(paint.colour, c) * factor) << (8 * c);
    return out;
}

// Fits a line y = a * x + b for each changing texel, x being a body colour channel and y the
// texel's channel in the same variant, then evaluates it at the target's channels. All three
// channels share one line. If the sizes disagree, the chosen variant comes back unchanged.
std::vector<std::uint32_t> computed_paint_texels(const std::vector<std::vector<std::uint32_t>>& entries,
                                                 const std::vector<std::uint32_t>& body_colours,
                                                 std::uint32_t target, std::int32_t variant) {
    const std::size_t n = entries.size();
    if (n == 0) return {};
    std::vector<std::uint32_t> result = entries[static_cast<std::size_t>(std::clamp<std::int64_t>(variant, 0, std::int64_t(n) - 1))];
    if (body_colours.size() != n) return result;
    for (const auto& e : entries)
        if (e.size() != result.size()) return result;

    // The sums over body colours are the same for every texel.
    std::vector<double> weight(n);
    double sw = 0, sx = 0, sxx = 0;
    for (std::size_t k = 0; k < n; ++k) {
        double d2 = 0;
        for (int c = 0; c < 3; ++c) {
            const double d = double(channel(body_colours[k], c)) - double(channel(target, c));
            d2 += d * d;
        }
        // Variants close to the target weigh most. The 400 keeps an exact match finite at 1/400,
        // and a squared distance of 400 halves that.
        weight[k] = 1.0 / (d2 + 400.0);
        for (int c = 0; c < 3; ++c) {
            const double x = channel(body_colours[k], c);
            sw += weight[k];
            sx += weight[k] * x;
            sxx += weight[k] * x * x;
        }
    }
    // The weighted spread of the body channels. When they are all alike there is no slope to find,
    // so a becomes 0 and b the weighted mean of the texel.
    const double v = sxx - sx * sx / sw;
    for (std::size_t i = 0; i < result.size(); ++i) {
        bool changes = false;
        // result[i] still holds the chosen variant's texel here, so texels alike in all variants
        // keep it exactly.
        for (std::size_t k = 0; k < n && !changes; ++k) changes = rgb_differs(entries[k][i], result[i]);
        if (!changes) continue;
        double sy = 0, sxy = 0;
        for (std::size_t k = 0; k < n; ++k)
            for (int c = 0; c < 3; ++c) {
                const double y = channel(entries[k][i], c);
                sy += weight[k] * y;
                sxy += weight[k] * channel(body_colours[k], c) * y;
            }
        // Body greys of 100 and 200 with texels of 50 and 100 give a = 0.5 and b = 0, so a target
        // of 150 yields 75. A target beyond the variants extrapolates, hence the clamp when the
        // texel is built.
        const double a = v > 1e-9 ? (sxy - sx * sy / sw) / v : 0.0;
        const double b = (sy - a * sx) / sw;
        std::uint32_t texel = result[i] & 0xFF000000u;
        for (int c = 0; c < 3; ++c) texel |= clamp_round(a * channel(target, c) + b) << (8 * c);
        result[i] = texel;
    }
    return result;
}

// Gives one byte per picture texel, or nothing if the picture's size and texel count disagree.
// Without a template, coverage is the picture's alpha; with one, only texels that differ from it
// count. The template must hold width x height words, as that is not checked here.
std::vector<std::uint8_t> livery_coverage(const texture_pack::Image& picture, const TemplateTexels& templ) {
    const std::uint64_t pw = picture.width, ph = picture.height;
    std::vector<std::uint8_t> out(picture.texels.size() == pw * ph ? pw * ph : 0, 0);
    if (out.empty()) return out;
    const bool has_template = templ.texels && templ.width != 0 && templ.height != 0;
    if (!has_template) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(picture.texels[i] >> 24);
        return out;
    }
    std::vector<std::uint32_t> column(pw);
    // Rounds down, so the index stays below the template's width: 8 picture columns over 4
    // template columns read 0, 0, 1, 1, 2, 2, 3, 3.
    for (std::uint64_t x = 0; x < pw; ++x) column[x] = static_cast<std::uint32_t>(x * templ.width / pw);
    for (std::uint64_t y = 0; y < ph; ++y) {
        const std::uint32_t* row = templ.texels + (y * templ.height / ph) * templ.width;
        for (std::uint64_t x = 0; x < pw; ++x) {
            const std::uint32_t p = picture.texels[y * pw + x];
            const std::uint32_t t = row[column[x]];
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(channel(p, c)) - int(channel(t, c))));
            if (d <= 6) continue;
            // Coverage ramps up between differences of 6 and 18, avoiding a hard edge. A
            // difference of 12 gives a half, so with alpha 255 the byte is 128.
            const double share = d >= 18 ? 1.0 : (d - 6) / 12.0;
            out[y * pw + x] = static_cast<std::uint8_t>(round_blend(share * (p >> 24)));
        }
    }
    return out;
}

// Leaves the texture untouched when a size is zero, a texel count does not fit or nothing is
// covered.
void overlay_livery(scene::Texture& texture, const texture_pack::Image& picture, const TemplateTexels& templ) {
    const std::uint32_t tw = texture.width, th = texture.height, pw = picture.width, ph = picture.height;
    if (tw == 0 || th == 0 || pw == 0 || ph == 0) return;
    if (texture.texels.size() != std::uint64_t{tw} * th || picture.texels.size() != std::uint64_t{pw} * ph) return;
    const std::vector<std::uint8_t> coverage = livery_coverage(picture, templ);
    if (std::all_of(coverage.begin(), coverage.end(), [](std::uint8_t c) { return c == 0; })) return;

    // Each axis takes the larger size, so neither image is shrunk: 256 x 512 with 512 x 256 gives
    // 512 x 512.
    const std::uint32_t W = std::max(tw, pw), H = std::max(th, ph);
    const std::vector<Taps> tex_x = taps(tw, W), tex_y = taps(th, H), pic_x = taps(pw, W), pic_y = taps(ph, H);
    const bool coverage_as_is = pw == W && ph == H;
    std::vector<std::uint32_t> texels(std::size_t{W} * H);
    std::vector<std::uint8_t> mask(std::size_t{W} * H);
    // A texture marked nearest is enlarged by repeating texels, not by blending them.
    const bool base_as_is = texture.nearest || (tw == W && th == H);
    WordResampler base_rows(texture.texels.data(), tw, tex_x);
    for (std::uint32_t y = 0; y < H; ++y) {
        const double* top = nullptr;
        const double* bottom = nullptr;
        if (!base_as_is) base_rows.rows(tex_y[y], top, bottom);
        const double fy = tex_y[y].f;
        for (std::uint32_t x = 0; x < W; ++x) {
            const std::uint32_t nearest_texel = texture.texels[std::size_t{tex_y[y].near} * tw + tex_x[x].near];
            const unsigned c = coverage_as_is ? coverage[std::size_t{y} * pw + x]
                                              : bilinear_byte(coverage.data(), pw, pic_x[x], pic_y[y]);
            // At no or full coverage the blend gives one side exactly; skip sampling the other.
            std::uint32_t base = nearest_texel;
            if (!base_as_is && c != 255) {
                base = 0;
                for (int ch = 0; ch < 4; ++ch) base |= round_blend(top[4 * x + ch] * (1 - fy) + bottom[4 * x + ch] * fy) << (8 * ch);
            }
            std::uint32_t over = 0;
            if (c != 0)
                over = pw == W && ph == H ? picture.texels[std::size_t{y} * pw + x]
                                          : bilinear_word(picture.texels.data(), pw, pic_x[x], pic_y[y]);
            // Alpha comes from the car texture alone; the picture's alpha acts only through the
            // coverage.
            std::uint32_t out = nearest_texel & 0xFF000000u;
            // Adding 127 rounds the division to nearest. Base 100, over 200 and c = 128 give 38427
            // / 255 = 150.
            for (int ch = 0; ch < 3; ++ch)
                out |= ((channel(base, ch) * (255 - c) + channel(over, ch) * c + 127) / 255) << (8 * ch);
            texels[std::size_t{y} * W + x] = out;
            mask[std::size_t{y} * W + x] = static_cast<std::uint8_t>(c);
        }
    }
    if (tw < pw || th < ph) texture.nearest = 0;
    // The texture changes only after the loop, because base_rows reads its old texels through a
    // pointer until then. The mask has the same new size as the texels.
    texture.width = W;
    texture.height = H;
    texture.texels = std::move(texels);
    texture.overlay_mask = std::make_shared<const std::vector<std::uint8_t>>(std::move(mask));
}

} // namespace torv::vxm1
