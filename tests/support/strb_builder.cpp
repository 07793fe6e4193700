#include "tests/support/strb_builder.h"

#include "tests/support/tex1_builder.h"

#include <bit>
#include <cstring>

namespace kelv::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

void f32_at(Bytes& b, std::size_t at, float v) { poke_u32(b, at, std::bit_cast<std::uint32_t>(v)); }

std::size_t grow(Bytes& b, std::size_t count) {
    const std::size_t at = b.size();
    b.resize(at + count, 0);
    return at;
}

} // namespace

std::array<float, 16> strb_matrix(float su, float sv) {
    std::array<float, 16> m{};
    m[0] = su;
    m[5] = sv;
    m[10] = 1;
    m[15] = 1;
    return m;
}

std::vector<std::uint8_t> strb_file(const StrbMovie& movie, StrbLayout* layout) {
    Bytes b(192, 0);
    std::memcpy(b.data(), "STRB", 4);
    f32_at(b, 16, movie.width);
    f32_at(b, 20, movie.height);
    f32_at(b, 28, movie.frame_rate);
    poke_u16(b, 32, static_cast<std::uint16_t>(movie.length));
    StrbLayout l;

    l.images = static_cast<std::uint32_t>(grow(b, movie.images.size() * 16));
    poke_u32(b, 176, l.images);
    poke_u32(b, 180, static_cast<std::uint32_t>(movie.images.size()));
    l.styles = static_cast<std::uint32_t>(grow(b, movie.styles.size() * 8));
    poke_u32(b, 104, l.styles);
    poke_u32(b, 108, static_cast<std::uint32_t>(movie.styles.size()));
    for (std::size_t i = 0; i < movie.styles.size(); ++i) {
        poke_u16(b, l.styles + i * 8, movie.styles[i].kind);
        poke_u16(b, l.styles + i * 8 + 2, movie.styles[i].image);
        poke_u32(b, l.styles + i * 8 + 4, movie.styles[i].matrix);
    }
    l.matrices = static_cast<std::uint32_t>(grow(b, movie.matrices.size() * 64));
    poke_u32(b, 152, l.matrices);
    poke_u32(b, 156, static_cast<std::uint32_t>(movie.matrices.size()));
    for (std::size_t i = 0; i < movie.matrices.size(); ++i)
        for (std::size_t k = 0; k < 16; ++k) f32_at(b, l.matrices + i * 64 + k * 4, movie.matrices[i][k]);

    l.shapes = static_cast<std::uint32_t>(grow(b, movie.shapes.size() * 24));
    poke_u32(b, 56, l.shapes);
    poke_u32(b, 60, static_cast<std::uint32_t>(movie.shapes.size()));
    for (std::size_t i = 0; i < movie.shapes.size(); ++i) {
        const StrbShape& s = movie.shapes[i];
        const std::size_t at = l.shapes + i * 24;
        for (std::size_t k = 0; k < 4; ++k) f32_at(b, at + k * 4, s.bounds[k]);
        if (s.fills.empty()) continue;
        const std::size_t reference = grow(b, 8);
        const std::size_t list = grow(b, s.fills.size() * 12);
        poke_u32(b, reference, static_cast<std::uint32_t>(list));
        poke_u32(b, reference + 4, static_cast<std::uint32_t>(s.fills.size()));
        for (std::size_t e = 0; e < s.fills.size(); ++e)
            poke_u16(b, list + e * 12, static_cast<std::uint16_t>(s.fills[e]));
        poke_u32(b, at + 16, static_cast<std::uint32_t>(reference));
        poke_u32(b, at + 20, 1);
    }

    l.timeline = static_cast<std::uint32_t>(grow(b, 36));
    poke_u32(b, 48, l.timeline);
    poke_u32(b, 52, 1);
    l.animators = static_cast<std::uint32_t>(grow(b, movie.animators.size() * 40));
    poke_u32(b, l.timeline, l.animators);
    poke_u32(b, l.timeline + 4, static_cast<std::uint32_t>(movie.animators.size()));
    poke_u32(b, l.timeline + 32, static_cast<std::uint32_t>(movie.loop_frames));
    for (std::size_t i = 0; i < movie.animators.size(); ++i) {
        const StrbAnimator& a = movie.animators[i];
        const std::size_t at = l.animators + i * 40;
        poke_u16(b, at, static_cast<std::uint16_t>(a.kind));
        poke_u16(b, at + 2, static_cast<std::uint16_t>(a.start));
        poke_u16(b, at + 4, static_cast<std::uint16_t>(a.third));
        poke_u16(b, at + 6, static_cast<std::uint16_t>(a.shape));
        const std::size_t keys = grow(b, a.keys.size() * 36);
        poke_u32(b, at + 24, static_cast<std::uint32_t>(keys));
        poke_u32(b, at + 28, static_cast<std::uint32_t>(a.keys.size()));
        for (std::size_t k = 0; k < a.keys.size(); ++k) {
            const std::size_t key = keys + k * 36;
            f32_at(b, key + 8, a.keys[k].scale_x);
            f32_at(b, key + 12, a.keys[k].scale_y);
            f32_at(b, key + 16, a.keys[k].move_x);
            f32_at(b, key + 20, a.keys[k].move_y);
            for (std::size_t c = 0; c < 4; ++c) b[key + 24 + c] = a.keys[k].color[c];
        }
    }
    l.frames = static_cast<std::uint32_t>(grow(b, movie.frames.size() * 8));
    poke_u32(b, l.timeline + 24, l.frames);
    poke_u32(b, l.timeline + 28, static_cast<std::uint32_t>(movie.frames.size()));
    for (std::size_t i = 0; i < movie.frames.size(); ++i) {
        const std::size_t list = grow(b, movie.frames[i].size() * 2);
        poke_u32(b, l.frames + i * 8, static_cast<std::uint32_t>(list));
        poke_u32(b, l.frames + i * 8 + 4, static_cast<std::uint32_t>(movie.frames[i].size()));
        for (std::size_t e = 0; e < movie.frames[i].size(); ++e)
            poke_u16(b, list + e * 2, static_cast<std::uint16_t>(movie.frames[i][e]));
    }
    for (std::size_t i = 0; i < movie.images.size(); ++i) {
        while (b.size() % 16) b.push_back(0);
        const std::size_t at = grow(b, movie.images[i].set.size());
        if (!movie.images[i].set.empty())
            std::memcpy(b.data() + at, movie.images[i].set.data(), movie.images[i].set.size());
        poke_u32(b, l.images + i * 16, static_cast<std::uint32_t>(at));
        poke_u32(b, l.images + i * 16 + 4, static_cast<std::uint32_t>(movie.images[i].set.size()));
        poke_u16(b, l.images + i * 16 + 8, movie.images[i].first);
        poke_u16(b, l.images + i * 16 + 10, movie.images[i].second);
    }
    if (layout) *layout = l;
    return b;
}

} // namespace kelv::test
