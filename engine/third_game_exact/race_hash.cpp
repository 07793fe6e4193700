/*
 * Walks the race in one fixed order and feeds its fields to a sink, either a running 64-bit hash
 * or a byte list. Both entry points share that walk, so the list holds exactly the bytes behind
 * the hash and can show where two races part. Adding, dropping or moving a field in the walk
 * changes the hash, and values recorded earlier then no longer match.
 */
#include "engine/third_game_exact/race_hash.h"

#include "engine/base/fnv1a.h"

#include <algorithm>
#include <array>

namespace torv::sim::exact {

namespace {

struct Hasher {
    std::uint64_t h = kRaceHashBasis;
    void byte(std::uint8_t b) { h = fnv1a64_step(h, b); }
    void bytes(std::span<const std::uint8_t> b) { h = fnv1a64(b, h); }
};

struct Collector {
    std::vector<std::uint8_t> out;
    void byte(std::uint8_t b) { out.push_back(b); }
    void bytes(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
};

// Splitting by shifts, low byte first, keeps the stream independent of the host's byte order.
template <class Sink>
void word(Sink& s, std::uint32_t w) {
    for (int i = 0; i < 4; ++i) s.byte(static_cast<std::uint8_t>(w >> (8 * i)));
}

template <class Sink>
void half(Sink& s, std::uint16_t v) {
    s.byte(static_cast<std::uint8_t>(v));
    s.byte(static_cast<std::uint8_t>(v >> 8));
}

template <class Sink>
void vec(Sink& s, const Vec3& v) {
    word(s, v.x.bits);
    word(s, v.y.bits);
    word(s, v.z.bits);
}

template <class Sink>
void feed(Sink& s, const ExactRace& race) {
    std::vector<std::uint8_t> image(kImageSize);
    for (const Car& car : race.cars) {
        // Cleared for each car, so a byte that store_image does not write counts as 0 and not as
        // the previous car's value.
        std::fill(image.begin(), image.end(), 0);
        store_image(car, image);
        s.bytes(image);
        const auto& later = car.later;
        // Tested on the raw bits, so a ratio of -0.0 counts as set. A block of zeros adds no bytes
        // at all.
        const bool set = later.ratio.bits != 0 ||
                         std::any_of(later.special.begin(), later.special.end(), [](std::uint8_t b) { return b != 0; });
        if (set) {
            word(s, later.ratio.bits);
            s.bytes(later.special);
        }
    }
    // Six cars still give 8 words and twelve give 12. The order needs at least 8 entries, since
    // clamp requires its low bound not to exceed its high one.
    const std::size_t k = std::clamp<std::size_t>(race.cars.size(), 8, race.order.size());
    for (std::size_t i = 0; i < k; ++i) word(s, static_cast<std::uint32_t>(race.order[i]));
    word(s, race.flow.clock);
    word(s, race.flow.run_on);
    word(s, static_cast<std::uint32_t>(race.flow.licence_grade));
    word(s, race.flow.licence_time);
    word(s, static_cast<std::uint32_t>(race.flow.new_record));
    word(s, race.random.r);
    const RaceInfoStart& st = race.start;
    word(s, st.requested);
    word(s, static_cast<std::uint32_t>(st.type));
    word(s, static_cast<std::uint32_t>(st.seconds));
    word(s, static_cast<std::uint32_t>(st.count));
    word(s, st.timer_on);
    word(s, static_cast<std::uint32_t>(st.timer));

    const Sparks& sp = race.sparks;
    if (!race.any_spark_points && sp.leaves_on == 0) return;
    half(s, static_cast<std::uint16_t>(sp.active_head));
    half(s, static_cast<std::uint16_t>(sp.free_head));
    // Only bit 0 selects the leaf layout; with just other bits set the pool is still hashed, each
    // slot as a spark.
    const bool leaves = (sp.leaves_on & 1) != 0;
    for (int i = 0; i < kParticleSlots; ++i) {
        const Spark& k1 = sp.slots[static_cast<std::size_t>(i)];
        half(s, static_cast<std::uint16_t>(k1.next));
        half(s, static_cast<std::uint16_t>(k1.speed_code));
        if (leaves && sp.is_leaf[static_cast<std::size_t>(i)] != 0) {
            const Leaf& l = sp.leaves[static_cast<std::size_t>(i)];
            s.byte(0xAF);
            s.byte(0x1E);
            s.byte(static_cast<std::uint8_t>(l.shape));
            s.byte(0x00);
            for (const Vec3* v : {&l.angles, &l.pos, &l.vel, &l.spin, &l.normal}) vec(s, *v);
            word(s, l.plane_d.bits);
            word(s, l.ground_attr.bits);
        } else {
            vec(s, k1.pos);
            vec(s, k1.vel);
            word(s, k1.inv_mass.bits);
            word(s, k1.size.bits);
            vec(s, k1.normal);
            word(s, k1.plane_d.bits);
            word(s, k1.life.bits);
            word(s, k1.life0.bits);
        }
    }
}

} // namespace

std::uint64_t race_hash(const ExactRace& race) {
    Hasher h;
    feed(h, race);
    return h.h;
}

namespace detail {

std::vector<std::uint8_t> race_hash_bytes(const ExactRace& race) {
    Collector c;
    feed(c, race);
    // A member of a local is not moved implicitly on return, so the move avoids copying the whole
    // list.
    return std::move(c.out);
}

} // namespace detail
} // namespace torv::sim::exact
