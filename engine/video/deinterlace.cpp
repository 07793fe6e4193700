/*
 * Scores how sharply a frame's luma breaks at its middle row, and rebuilds frames that hold two
 * stacked fields. seam_ratio rates one frame and FieldLayoutDetector::add turns ratings into
 * counts; deinterlace_fields works without consulting either. For each plane it lines up five
 * consecutive fields from three frames, centred first on cur's top field and then on its bottom
 * field. Rows of the centre field are copied, and missing_row estimates the rows between them.
 */
#include "engine/video/deinterlace.h"

#include <algorithm>
#include <cstdlib>

namespace torv::video {
namespace {

// Mean absolute difference between rows a and b; the caller keeps both inside the plane and width
// above 0.
double row_step(const std::uint8_t* y, int width, int a, int b) {
    const std::uint8_t* ra = y + static_cast<std::size_t>(a) * static_cast<std::size_t>(width);
    const std::uint8_t* rb = y + static_cast<std::size_t>(b) * static_cast<std::size_t>(width);
    std::int64_t sum = 0;
    for (int x = 0; x < width; ++x) sum += std::abs(ra[x] - rb[x]);
    return static_cast<double>(sum) / width;
}

std::size_t plane_bytes(int w, int h) { return static_cast<std::size_t>(w) * static_cast<std::size_t>(h); }

// Sample arithmetic stays within -510..510, so 16-bit lanes hold it (and have native
// min and max in SSE2).
using S16 = std::int16_t;
inline S16 max2(S16 a, S16 b) { return a > b ? a : b; }
inline S16 min2(S16 a, S16 b) { return a < b ? a : b; }
inline S16 abs_diff(S16 a, S16 b) { return static_cast<S16>(a > b ? a - b : b - a); }

// One interpolated row; `inside` when the current field has rows both above and below.
// Kept free of branches per sample so the compiler can vectorise it.
template <bool inside>
void missing_row(const std::uint8_t* __restrict f1u, const std::uint8_t* __restrict f1v, const std::uint8_t* __restrict f2,
                 const std::uint8_t* __restrict f3u, const std::uint8_t* __restrict f3v, const std::uint8_t* __restrict f4,
                 const std::uint8_t* __restrict f5u, const std::uint8_t* __restrict f5v, const std::uint8_t* __restrict f2a,
                 const std::uint8_t* __restrict f4a, const std::uint8_t* __restrict f2b, const std::uint8_t* __restrict f4b,
                 int w, std::uint8_t* __restrict o) {
    for (int x = 0; x < w; ++x) {
        const S16 c = f3u[x], e = f3v[x], p2 = f2[x], p4 = f4[x];
        const S16 d = static_cast<S16>((p2 + p4) >> 1);
        // diff is how far the result may stray from the temporal average d. Where nothing moves,
        // all three measures are 0.
        S16 diff = max2(max2(static_cast<S16>(abs_diff(p2, p4) >> 1),
                             static_cast<S16>((abs_diff(f1u[x], c) + abs_diff(f1v[x], e)) >> 1)),
                        static_cast<S16>((abs_diff(f5u[x], c) + abs_diff(f5v[x], e)) >> 1));
        if constexpr (inside) {
            // Widens diff where the neighbouring fields differ from this one over several rows,
            // not just at the gap. With c=100, e=110, d=60 and diff=0, neighbour averages of 60
            // give b=-40, g=-50 and hi=-40, so diff becomes 40 and the output 100. With averages
            // of 100 and 110, b and g are 0, diff stays 0 and a one-row line of 60 survives.
            const S16 b = static_cast<S16>(((f2a[x] + f4a[x]) >> 1) - c);
            const S16 g = static_cast<S16>(((f2b[x] + f4b[x]) >> 1) - e);
            const S16 dc = static_cast<S16>(d - c), de = static_cast<S16>(d - e);
            const S16 hi = max2(max2(dc, de), min2(b, g));
            const S16 lo = min2(min2(dc, de), max2(b, g));
            diff = max2(max2(diff, lo), static_cast<S16>(-hi));
        }
        const S16 s = static_cast<S16>((c + e) >> 1);
        // The spatial average s is clamped to d-diff..d+diff; the result lies between s and d, so
        // it fits a byte.
        o[x] = static_cast<std::uint8_t>(max2(static_cast<S16>(d - diff), min2(s, static_cast<S16>(d + diff))));
    }
}

// Fields F1..F5 of f rows of w bytes; F3 is the one shown. Writes 2f rows into out.
void deinterlace_plane(const std::uint8_t* const fields[5], int w, int f, int parity, std::uint8_t* out) {
    if (f < 1) return;
    const auto row = [&](int field, int r) {
        r = std::clamp(r, 0, f - 1);
        return fields[field] + static_cast<std::size_t>(r) * static_cast<std::size_t>(w);
    };
    for (int i = 0; i < 2 * f; ++i) {
        std::uint8_t* o = out + static_cast<std::size_t>(i) * static_cast<std::size_t>(w);
        if ((i & 1) == parity) {
            std::copy_n(row(2, (i - parity) / 2), w, o);
            continue;
        }
        // Output row i falls between rows u and v of the shown field and is row k of the opposite
        // fields. With parity 0, i=5 gives u=2, v=3, k=2. With parity 1, i=0 gives u=-1, which
        // row() clamps to 0, and inside is false.
        const int u = (i - parity - 1) >> 1, v = (i - parity + 1) >> 1, k = i >> 1;
        const std::uint8_t *f1u = row(0, u), *f1v = row(0, v), *f2 = row(1, k), *f3u = row(2, u), *f3v = row(2, v),
                           *f4 = row(3, k), *f5u = row(4, u), *f5v = row(4, v);
        const bool inside = u >= 0 && v < f;
        const std::uint8_t *f2a = row(1, k - 1), *f4a = row(3, k - 1), *f2b = row(1, k + 1), *f4b = row(3, k + 1);
        if (inside) missing_row<true>(f1u, f1v, f2, f3u, f3v, f4, f5u, f5v, f2a, f4a, f2b, f4b, w, o);
        else missing_row<false>(f1u, f1v, f2, f3u, f3v, f4, f5u, f5v, f2a, f4a, f2b, f4b, w, o);
    }
}

void deinterlace_planes(const std::uint8_t* pv, const std::uint8_t* cu, const std::uint8_t* nx, int w, int h,
                        std::vector<std::uint8_t>& out) {
    out.resize(2 * plane_bytes(w, h));
    const int f = h / 2;
    const std::size_t half = plane_bytes(w, f);
    const std::uint8_t* one[5] = {pv, pv + half, cu, cu + half, nx};
    deinterlace_plane(one, w, f, 0, out.data());
    const std::uint8_t* two[5] = {pv + half, cu, cu + half, nx, nx + half};
    deinterlace_plane(two, w, f, 1, out.data() + plane_bytes(w, h));
}

} // namespace

double seam_ratio(const Frame& frame) {
    const int w = frame.width, h = frame.height;
    if (h < 8 || w < 1 || frame.y.empty() || frame.y.size() < plane_bytes(w, h)) return 0.0;
    const std::uint8_t* y = frame.y.data();
    const int m = h / 2;
    // The smallest of three steps is used so that one odd row is no seam: a bright line in row m
    // alone leaves the step from m-1 to m+1 low.
    const double seam = std::min({row_step(y, w, m - 1, m), row_step(y, w, m - 1, m + 1), row_step(y, w, m - 2, m)});
    const double base = (row_step(y, w, m - 3, m - 2) + row_step(y, w, m - 2, m - 1) + row_step(y, w, m, m + 1) +
                         row_step(y, w, m + 1, m + 2)) *
                        0.25;
    if (seam < 1.0 && base < 1.0) return 0.0;
    // The floor keeps nearly flat halves from inflating the ratio: 1.2 over 0.1 gives 2.4, not 12.
    return seam / std::max(base, 0.5);
}

// Frames rated 0 use up no sample. Of 16 samples, 9 seams make stacked() true and 8 do not.
void FieldLayoutDetector::add(const Frame& frame) {
    if (samples >= kFieldLayoutFrames) return;
    const double r = seam_ratio(frame);
    if (r == 0.0) return;
    samples += 1;
    if (r > kSeamRatio) seams += 1;
}

bool can_deinterlace(const Frame& frame) {
    // A multiple of 4 keeps the chroma height even as well, so it splits into two equal fields:
    // 480 luma rows give 240 chroma rows, 120 per field.
    if (frame.width <= 0 || frame.height < 8 || frame.height % 4 != 0) return false;
    const std::size_t chroma = plane_bytes((frame.width + 1) / 2, frame.height / 2);
    return frame.y.size() == plane_bytes(frame.width, frame.height) && frame.cb.size() == chroma &&
           frame.cr.size() == chroma;
}

// out must not be one of the three inputs, because its planes are resized while theirs are being
// read.
void deinterlace_fields(const Frame& prev, const Frame& cur, const Frame& next, Frame& out) {
    const auto usable = [&](const Frame& f) {
        return f.width == cur.width && f.height == cur.height && can_deinterlace(f);
    };
    // With cur standing in, the outer field on that side is the shown field itself, so its motion
    // measure is 0.
    const Frame& p = usable(prev) ? prev : cur;
    const Frame& n = usable(next) ? next : cur;
    const int w = cur.width, h = cur.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    deinterlace_planes(p.y.data(), cur.y.data(), n.y.data(), w, h, out.y);
    deinterlace_planes(p.cb.data(), cur.cb.data(), n.cb.data(), cw, ch, out.cb);
    deinterlace_planes(p.cr.data(), cur.cr.data(), n.cr.data(), cw, ch, out.cr);
    out.width = w;
    out.height = 2 * h;
    out.pts = cur.pts;
    out.deinterlaced = true;
}

} // namespace torv::video
