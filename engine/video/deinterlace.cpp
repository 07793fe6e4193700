#include "engine/video/deinterlace.h"

#include <algorithm>
#include <cstdlib>

namespace torv::video {
namespace {

double row_step(const std::uint8_t* y, int width, int a, int b) {
    const std::uint8_t* ra = y + static_cast<std::size_t>(a) * static_cast<std::size_t>(width);
    const std::uint8_t* rb = y + static_cast<std::size_t>(b) * static_cast<std::size_t>(width);
    std::int64_t sum = 0;
    for (int x = 0; x < width; ++x) sum += std::abs(ra[x] - rb[x]);
    return static_cast<double>(sum) / width;
}

std::size_t plane_bytes(int w, int h) { return static_cast<std::size_t>(w) * static_cast<std::size_t>(h); }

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
        const int u = (i - parity - 1) >> 1, v = (i - parity + 1) >> 1, k = i >> 1;
        const std::uint8_t *f1u = row(0, u), *f1v = row(0, v), *f2 = row(1, k), *f3u = row(2, u), *f3v = row(2, v),
                           *f4 = row(3, k), *f5u = row(4, u), *f5v = row(4, v);
        const bool inside = u >= 0 && v < f;
        const std::uint8_t *f2a = row(1, k - 1), *f4a = row(3, k - 1), *f2b = row(1, k + 1), *f4b = row(3, k + 1);
        for (int x = 0; x < w; ++x) {
            const int c = f3u[x], e = f3v[x];
            const int d = (f2[x] + f4[x]) >> 1;
            int diff = std::max({std::abs(f2[x] - f4[x]) >> 1, (std::abs(f1u[x] - c) + std::abs(f1v[x] - e)) >> 1,
                                 (std::abs(f5u[x] - c) + std::abs(f5v[x] - e)) >> 1});
            if (inside) {
                const int b = ((f2a[x] + f4a[x]) >> 1) - c;
                const int g = ((f2b[x] + f4b[x]) >> 1) - e;
                const int hi = std::max({d - c, d - e, std::min(b, g)});
                const int lo = std::min({d - c, d - e, std::max(b, g)});
                diff = std::max({diff, lo, -hi});
            }
            const int s = (c + e) >> 1;
            o[x] = static_cast<std::uint8_t>(s < d - diff ? d - diff : std::min(s, d + diff));
        }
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
    const double seam = std::min({row_step(y, w, m - 1, m), row_step(y, w, m - 1, m + 1), row_step(y, w, m - 2, m)});
    const double base = (row_step(y, w, m - 3, m - 2) + row_step(y, w, m - 2, m - 1) + row_step(y, w, m, m + 1) +
                         row_step(y, w, m + 1, m + 2)) *
                        0.25;
    if (seam < 1.0 && base < 1.0) return 0.0;
    return seam / std::max(base, 0.5);
}

void FieldLayoutDetector::add(const Frame& frame) {
    if (samples >= kFieldLayoutFrames) return;
    const double r = seam_ratio(frame);
    if (r == 0.0) return;
    samples += 1;
    if (r > kSeamRatio) seams += 1;
}

bool can_deinterlace(const Frame& frame) {
    if (frame.width <= 0 || frame.height < 8 || frame.height % 4 != 0) return false;
    const std::size_t chroma = plane_bytes((frame.width + 1) / 2, frame.height / 2);
    return frame.y.size() == plane_bytes(frame.width, frame.height) && frame.cb.size() == chroma &&
           frame.cr.size() == chroma;
}

void deinterlace_fields(const Frame& prev, const Frame& cur, const Frame& next, Frame& out) {
    const auto usable = [&](const Frame& f) {
        return f.width == cur.width && f.height == cur.height && can_deinterlace(f);
    };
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
