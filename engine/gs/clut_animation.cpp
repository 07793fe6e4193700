/*
 * Plays the colour-table animations of a Tex1 set and repaints the indexed textures that use them.
 * On construction ClutTextures finds which palette entries are animated and keeps the texel
 * indices, so later colour changes need no new GS memory decode. A caller then moves the player
 * with update(), release() or start_signal() and calls refresh(), which compares the blended
 * colours with the last ones and repaints the textures they touch. Records name a colour as
 * animation * 65536 + colour, so the player's animation list must keep its order while they live.
 */
#include "engine/gs/clut_animation.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace torv {

namespace {

// With three frames, loop plays 0 1 2 0 1, ping-pong plays 0 1 2 1 0, and once plays 0 1 2 and
// then rests on 2.
constexpr std::uint16_t kModeLoop = 0;
constexpr std::uint16_t kModePingPong = 1;
constexpr std::uint16_t kModeOnce = 2;

// The frame comes in as signed 64-bit so that adding a direction of -1 cannot wrap. The upper
// limit matters for a one-frame ping-pong animation, which asks for frame 1 and gets 0.
std::uint32_t clamp_frame(std::int64_t frame, std::uint32_t last) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(frame, 0, last));
}

} // namespace

ClutPlayer::ClutPlayer(std::vector<Tex1::ClutAnimation> animations) : animations_(std::move(animations)) { reset(); }

void ClutPlayer::reset() {
    states_.resize(animations_.size());
    for (std::size_t i = 0; i < animations_.size(); ++i) reset_state(i);
}

void ClutPlayer::reset(int group) {
    if (states_.size() != animations_.size()) states_.resize(animations_.size());
    for (std::size_t i = 0; i < animations_.size(); ++i)
        if (in_group(i, group)) reset_state(i);
}

void ClutPlayer::reset_state(std::size_t i) {
    const auto& frames = animations_[i].frames;
    State s;
    // A single frame blends with itself.
    s.next = frames.size() > 1 ? 1 : 0;
    // A negative duration is a wait mark whose length is its absolute value. advance() counts a
    // mark when play enters the frame, but frame 0 is current from the start, so its mark is
    // counted here.
    s.hold = !frames.empty() && frames[0].duration < 0 ? 1 : 0;
    states_[i] = s;
}

bool ClutPlayer::in_group(std::size_t i, int group) const { return group < 0 || animations_[i].group == group; }

// Held animations must be skipped here, because advance() does not test hold on entry: it could
// leave the current frame and stop only at the next one.
void ClutPlayer::update(float dt, int group) {
    for (std::size_t i = 0; i < animations_.size(); ++i)
        if (in_group(i, group) && states_[i].hold <= 0) advance(i, dt);
}

// hold may drop below 0. A release that comes before the wait mark takes it to -1, and reaching
// the mark brings it back to 0, so play runs on.
void ClutPlayer::release(int group) {
    for (std::size_t i = 0; i < animations_.size(); ++i)
        if (in_group(i, group)) --states_[i].hold;
}

void ClutPlayer::start_signal(float t) {
    auto each = [&](auto step) {
        for (std::size_t i = 0; i < animations_.size(); ++i)
            if (animations_[i].group == kStartSignalGroup) step(i, states_[i]);
    };
    // Run forward onto the wait mark, release it, step back t, and release once more so
    // that the mark is passed without stopping.
    each([&](std::size_t i, State& s) { if (s.hold <= 0) advance(i, 100.0f); });
    each([](std::size_t, State& s) { --s.hold; });
    // Leaving the mark backwards from time 0 does not count it again, since advance() adds a hold
    // there only for a time above 0.
    each([&](std::size_t i, State& s) { if (s.hold <= 0) advance(i, -t); });
    each([](std::size_t, State& s) { --s.hold; });
}

// Walks whole frames until the remaining time falls inside one. Forward, durations are taken off
// t; backward, they are added until t is no longer negative. With 10-unit frames, no wait marks
// and time 2, a dt of 25 gives t = 27 and ends two frames on at time 7; a dt of -5 gives t = -3
// and ends one frame back, also at time 7.
void ClutPlayer::advance(std::size_t index, float dt) {
    const auto& a = animations_.at(index);
    State& s = states_.at(index);
    const std::size_t n = a.frames.size();
    if (n == 0) return;
    const std::uint32_t last = static_cast<std::uint32_t>(n - 1);
    auto raw = [&](std::uint32_t k) { return a.frames[std::min(k, last)].duration; };
    auto d = [&](std::uint32_t k) { return std::fabs(raw(k)); };

    float t = s.time + dt;
    // A bounded number of steps, so frames of zero length cannot spin forever.
    std::uint64_t steps = 4 * std::uint64_t(n) + 64;
    if (t >= 0) {
        for (; steps > 0; --steps) {
            if (d(s.frame) > t) break;
            t -= d(s.frame);
            s.frame = s.next;
            bool rest = false;
            switch (a.mode) {
            case kModeLoop: s.next = s.frame + 1 >= n ? 0 : s.frame + 1; break;
            // The direction turns before next is chosen: with three frames, arriving at 2 sets -1
            // and makes 1 the next frame.
            case kModePingPong:
                if (s.frame == 0) s.direction = 1;
                else if (s.frame + 1 >= n) s.direction = -1;
                s.next = clamp_frame(std::int64_t(s.frame) + s.direction, last);
                break;
            // On the last frame next already equals frame, so the blend mixes equal colours and
            // later updates stay there. Resting leaves the loop before the mark test, so a wait
            // mark on the last frame adds no hold.
            case kModeOnce:
                if (s.frame + 1 < n) s.next = s.frame + 1;
                else rest = true;
                break;
            // With any other mode next stays as it is, so play goes from frame 0 to frame 1 and
            // remains there.
            default: break;
            }
            if (rest) break;
            if (raw(s.frame) < 0) ++s.hold;
            // The time left over is dropped, so the animation stands at the very start of the
            // marked frame.
            if (s.hold > 0) {
                t = 0;
                break;
            }
        }
    } else {
        // p is the time spent in the frame about to be left. Above 0, the step back crosses the
        // start of that frame, where its mark sits. After the first step p is negative, so marks
        // on frames further back add no hold.
        float p = s.time;
        for (; steps > 0; --steps) {
            if (p > 0 && raw(s.frame) < 0) ++s.hold;
            if (s.hold > 0) {
                t = 0;
                break;
            }
            // Going back, the frame being left becomes the one blended towards.
            s.next = s.frame;
            bool at_start = false;
            switch (a.mode) {
            case kModeOnce:
                if (s.frame == 0) at_start = true;
                else --s.frame;
                break;
            // direction keeps its forward meaning, so it is subtracted, and the ends set the
            // opposite signs to the forward case: forward play reaches frame 0 from frame 1 with
            // -1.
            case kModePingPong:
                if (s.frame == 0) s.direction = -1;
                else if (s.frame + 1 >= n) s.direction = 1;
                s.frame = clamp_frame(std::int64_t(s.frame) - s.direction, last);
                break;
            case kModeLoop: s.frame = s.frame == 0 ? last : s.frame - 1; break;
            default: break;
            }
            if (at_start) {
                t = 0;
                break;
            }
            t += d(s.frame);
            p = t;
            if (t >= 0) break;
        }
    }
    s.time = t;
    set_blend(index);
}

// The weight falls in a straight line over the frame: 2.5 units into a 10-unit frame gives 0.75. A
// zero or NaN duration cannot be divided by and shows the current frame alone. A negative time,
// left when the step limit ends a backward walk, counts as 0.
void ClutPlayer::set_blend(std::size_t index) {
    const auto& a = animations_[index];
    State& s = states_[index];
    float dur = std::fabs(a.frames[std::min<std::size_t>(s.frame, a.frames.size() - 1)].duration);
    if (dur == 0 || std::isnan(dur)) s.blend = 1;
    else s.blend = 1 - std::max(s.time, 0.0f) / dur;
}

// out must have room for colour_count words. An animation without frames, or with too few colours
// for all its frames, yields zeros, which keeps the reads below inside the list.
void ClutPlayer::colours(std::size_t index, std::uint32_t* out) const {
    const auto& a = animations_.at(index);
    const State& s = states_.at(index);
    const std::size_t n = a.frames.size();
    const std::size_t count = a.colour_count;
    if (n == 0 || a.colours.size() < n * count) {
        std::fill_n(out, count, 0u);
        return;
    }
    const std::size_t last = n - 1;
    // A blend outside 0..1 (time beyond a frame after the step limit) keeps to the nearer frame.
    const float b = std::isnan(s.blend) ? 1.0f : s.blend;
    // The weight becomes a fixed-point share of 4096, so 0.75 is 3072.
    const std::uint32_t w = static_cast<std::uint32_t>(std::clamp(saturate_cast<std::int32_t>(b * 4096.0f), 0, 4096));
    const std::uint32_t* cur = a.colours.data() + std::min<std::size_t>(s.frame, last) * count;
    const std::uint32_t* nxt = a.colours.data() + std::min<std::size_t>(s.next, last) * count;
    for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t result = 0;
        for (unsigned shift = 0; shift < 32; shift += 8) {
            std::uint32_t c = (cur[k] >> shift) & 255, e = (nxt[k] >> shift) & 255;
            // The two weights add up to 4096, so a channel stays between its two inputs and cannot
            // carry into the next. With w = 3072, channels 200 and 100 give (614400 + 102400) /
            // 4096 = 175.
            result |= ((c * w + e * (4096 - w)) / 4096 & 255) << shift;
        }
        out[k] = result;
    }
}

ClutTextures::ClutTextures(std::span<const std::uint8_t> set, bool use_region) {
    Tex1 tex = Tex1::parse(set);
    // Without animations the object stays empty: refresh() returns nothing and lookups find no
    // record.
    if (tex.clut_animations.empty()) return;
    player_ = ClutPlayer(tex.clut_animations);
    const auto& anims = player_.animations();

    // The real upload checks every buffer against the set first, so the marker buffers
    // below never exceed the set's own data.
    auto real = std::make_unique<GsMemory>();
    tex.upload(set, *real);

    // Each animated colour is written as animation * 65536 + colour + 1 into a copy of its
    // buffer; uploading that shows, through the swizzle, which CLUT entry it becomes.
    auto marker = std::make_unique<GsMemory>();
    std::vector<std::uint8_t> words;
    for (const auto& b : tex.buffers) {
        if (b.psm != kPsmCt32) continue;
        std::uint64_t bytes = std::uint64_t(b.width) * b.height * 4;
        bool placed = false;
        for (std::size_t i = 0; i < anims.size(); ++i) {
            const auto& a = anims[i];
            // Tested first because the subtraction below is unsigned.
            if (a.colour_offset < b.offset) continue;
            std::uint64_t at = a.colour_offset - b.offset;
            if (at + std::uint64_t(a.colour_count) * 4 > bytes) continue;
            // words is reused from buffer to buffer, so it is cleared at the first animation that
            // fits. Clearing it for each one would wipe the markers already written.
            if (!placed) words.assign(bytes, 0);
            placed = true;
            for (std::uint32_t j = 0; j < a.colour_count; ++j) {
                // The added 1 keeps 0 free to mean "not animated". Animation 2, colour 5 is
                // written as 131078; with the 1 taken off, the high half is 2 and the low half 5.
                put_le32_at(words, at + 4 * j, static_cast<std::uint32_t>(i * 65536 + j + 1));
            }
        }
        if (placed) marker->upload(b.bp, b.bw, kPsmCt32, b.width, b.height, words);
    }

    // Textures may repeat one buffer with any size up to 1,024 x 1,024, so the texels kept
    // are bounded by the set's size.
    std::uint64_t texel_budget = (std::uint64_t{1} << 22) + 4 * std::uint64_t(set.size());
    for (std::size_t ti = 0; ti < tex.textures.size(); ++ti) {
        const auto& t = tex.textures[ti];
        if (!indexed_ct32(t.tex0)) continue;
        const bool four_bit = psm_is_4bit(t.tex0.psm);
        const std::uint32_t entries = four_bit ? 16 : 256;
        Record r;
        r.texture = static_cast<std::uint32_t>(ti);
        r.tcc = t.tex0.tcc;
        r.cpsm = t.tex0.cpsm;
        r.palette.assign(256, 0);
        r.map.assign(256, -1);
        bool animated = false;
        for (std::uint32_t j = 0; j < entries; ++j) {
            unsigned x = 0, y = 0;
            // A 4-bit texture uses a slice of 16 entries chosen by csa: with csa 3, index 5 is
            // entry 53.
            csm1_position(four_bit ? j + 16 * t.tex0.csa : j, x, y);
            std::uint32_t m = marker->read_texel(t.tex0.cbp, 1, kPsmCt32, x, y);
            if (m != 0) {
                std::uint32_t v = m - 1;
                std::uint32_t anim = v >> 16, colour = v & 0xFFFF;
                // Marker words of animations that overlap or sit unaligned can mix; only
                // values that name a real colour count.
                if (v <= std::uint32_t(std::numeric_limits<std::int32_t>::max()) && anim < anims.size() &&
                    colour < anims[anim].colour_count) {
                    r.map[j] = static_cast<std::int32_t>(v);
                    animated = true;
                }
            }
            r.palette[j] = clut_rgba(real->read_texel(t.tex0.cbp, 1, kPsmCt32, x, y), t.tex0.cpsm);
        }
        // A texture with still entries alone gets no record, so rgba() returns null for it.
        if (!animated) continue;

        Tex1::Region region{0, 0, texture_side(t.tex0.tw), texture_side(t.tex0.th)};
        if (use_region) region = texture_region(t.tex0, t.clamp);
        std::uint64_t texels = std::uint64_t(region.width) * region.height;
        // The fixed part of the budget covers four textures of 1,024 x 1,024. The test comes
        // before the subtraction, which could wrap, and before the texels are allocated.
        if (texels > texel_budget) throw FormatError("Tex1: animated textures too large");
        texel_budget -= texels;
        r.width = region.width;
        r.height = region.height;
        std::vector<std::uint32_t> raw(texels);
        real->read_texels(t.tex0.tbp0, t.tex0.tbw, t.tex0.psm, region.x, region.y, region.width, region.height,
                          raw.data());
        const std::uint32_t mask = four_bit ? 15 : 255;
        r.indices.resize(texels);
        for (std::size_t k = 0; k < texels; ++k) r.indices[k] = static_cast<std::uint8_t>(raw[k] & mask);
        records_.push_back(std::move(r));
    }

    // Empty lists differ from the colours of every animation that has some, so this first
    // refresh() paints all records.
    current_colours_.assign(anims.size(), {});
    refresh();
}

// Colours are compared by value, so a held animation or a blend of equal frames costs no repaint.
// current_colours_ must be complete before the second loop, because recolour() reads it and one
// texture may use several animations.
std::vector<std::uint32_t> ClutTextures::refresh() {
    const auto& anims = player_.animations();
    std::vector<char> changed(anims.size(), 0);
    std::vector<std::uint32_t> now;
    for (std::size_t i = 0; i < anims.size(); ++i) {
        now.resize(anims[i].colour_count);
        player_.colours(i, now.data());
        if (now != current_colours_[i]) {
            current_colours_[i] = now;
            changed[i] = 1;
        }
    }
    std::vector<std::uint32_t> result;
    for (auto& r : records_) {
        bool hit = false;
        for (std::int32_t m : r.map)
            if (m >= 0 && changed[static_cast<std::uint32_t>(m) >> 16]) {
                hit = true;
                break;
            }
        if (!hit) continue;
        recolour(r);
        result.push_back(r.texture);
    }
    return result;
}

// Resolves the 256 entries once, then looks up each texel, so the colour conversions do not grow
// with the picture size.
void ClutTextures::recolour(Record& r) const {
    std::uint32_t table[256];
    for (std::size_t j = 0; j < 256; ++j) {
        std::int32_t m = r.map[j];
        std::uint32_t c = r.palette[j];
        if (m >= 0) {
            const auto& colours = current_colours_[static_cast<std::uint32_t>(m) >> 16];
            std::size_t k = static_cast<std::uint32_t>(m) & 0xFFFF;
            c = k < colours.size() ? clut_rgba(colours[k], r.cpsm) : 0;
        }
        // Without tcc the alpha is forced to 255: 0x00102030 becomes 0xFF102030.
        if (!r.tcc) c |= 0xFF000000u;
        table[j] = c;
    }
    r.pixels.resize(r.indices.size());
    for (std::size_t k = 0; k < r.indices.size(); ++k) r.pixels[k] = table[r.indices[k]];
}

std::vector<std::uint32_t> ClutTextures::records() const {
    std::vector<std::uint32_t> out;
    out.reserve(records_.size());
    for (const auto& r : records_) out.push_back(r.texture);
    return out;
}

// The pointer leads into records_, so erase() can invalidate it. refresh() rewrites the same
// vector.
const std::vector<std::uint32_t>* ClutTextures::rgba(std::uint32_t texture) const {
    for (const auto& r : records_)
        if (r.texture == texture) return &r.pixels;
    return nullptr;
}

void ClutTextures::erase(std::uint32_t texture) {
    std::erase_if(records_, [texture](const Record& r) { return r.texture == texture; });
}

unsigned ClutTextures::min_alpha(std::uint32_t texture) const {
    auto it = std::find_if(records_.begin(), records_.end(), [texture](const Record& r) { return r.texture == texture; });
    if (it == records_.end() || !it->tcc) return 255;
    const Record& r = *it;
    // Entries that no texel uses must not lower the result.
    bool seen[256] = {};
    for (std::uint8_t i : r.indices) seen[i] = true;
    const auto& anims = player_.animations();
    unsigned lowest = 255;
    for (std::size_t j = 0; j < 256; ++j) {
        if (!seen[j]) continue;
        if (r.map[j] < 0) {
            lowest = std::min(lowest, unsigned(r.palette[j] >> 24));
            continue;
        }
        const auto& a = anims[static_cast<std::uint32_t>(r.map[j]) >> 16];
        std::size_t c = static_cast<std::uint32_t>(r.map[j]) & 0xFFFF;
        // Every frame is searched, so the result does not depend on the play position. A blend is
        // a weighted mean of two frames, so its raw alpha cannot fall below the lower of them.
        for (std::size_t f = 0; f < a.frames.size(); ++f) {
            std::size_t k = f * a.colour_count + c;
            if (k < a.colours.size()) lowest = std::min(lowest, unsigned(clut_rgba(a.colours[k], r.cpsm) >> 24));
        }
    }
    return lowest;
}

} // namespace torv
