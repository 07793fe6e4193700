// sound players: the engine layer player checked against the engine-sound players of console
// memory dumps taken in a race, player by player: the two layers it chooses, their pitches,
// their sides and the voices' volumes.

#include "tool/sound_compare.h"

#include "engine/base/bytes.h"
#include "engine/audio/sound_banks.h"
#include "engine/base/file.h"
#include "game/sound/layer_player.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvtool {

namespace {

using kelv::audio::LayerPlayer;
using torv::sound::EngineLayer;

// Where one edition keeps its player table: the console address of the first record, the size of a
// record, and the offset of the state word inside it.
struct Layout {
    const char* edition;
    std::uint32_t table;
    std::uint32_t record;
    std::uint32_t state;
};

// The order matters: report_players takes the first layout under which some player is started and
// has a valid layer table.
constexpr std::array<Layout, 2> kLayouts{{{"Pistaro 4", 0x64FBF8, 88, 84}, {"Forelap", 0x516278, 84, 80}}};
constexpr std::uint32_t kPlayers = 24;
// Keeps the low 25 bits of an address, so 0x2064FBF8 and 0x64FBF8 read the same place in the dump.
constexpr std::uint32_t kMask = 0x1FFFFFF;
// Bounds the count read from the dump before read_layers allocates by it.
constexpr std::int32_t kMostLayers = 64;
constexpr std::size_t kVoiceRecord = 160;

// The dump by console address; a read passing its end gives 0.
struct Dump {
    std::span<const std::uint8_t> bytes;
    std::uint32_t u32(std::uint32_t address) const {
        const std::size_t at = address & kMask;
        if (at + 4 > bytes.size()) return 0;
        return torv::ByteView(bytes).u32(at);
    }
    std::int32_t i32(std::uint32_t address) const { return static_cast<std::int32_t>(u32(address)); }
    std::uint16_t u16(std::uint32_t address) const {
        const std::size_t at = address & kMask;
        if (at + 2 > bytes.size()) return 0;
        return torv::ByteView(bytes).u16(at);
    }
    std::int16_t i16(std::uint32_t address) const { return static_cast<std::int16_t>(u16(address)); }
    // The masked address is widened to std::size_t by the sum, so the addition cannot wrap and let
    // a bad range through.
    bool holds(std::uint32_t address, std::size_t size) const { return (address & kMask) + size <= bytes.size(); }
};

// One of a player's two sounding layers as the dump stores it. The sides here are results, to be
// matched against what layer_levels gives; voice is a console address, with 0 for none.
struct Slot {
    std::uint32_t voice = 0;
    std::int32_t layer = -1, copy = -1;
    std::int16_t left = 0, right = 0;
    std::int32_t pitch = 0;
};

// One record of the table. Its left and right are the inputs from which the slots' sides are
// worked out, not volumes of a slot.
struct Player {
    std::uint32_t at = 0;
    std::array<Slot, 2> slots;
    std::uint32_t table = 0;
    std::int32_t count = 0, doppler = 0, revs = 0;
    std::int16_t left = 0, right = 0;
};

// Copies record i out of the dump. The slots lie 24 bytes apart, so slot 1's pitch is at 24 + 16 =
// 40, and the shared fields start at 48. Reads past the dump give 0, so this cannot fail;
// valid_table has to judge the result before the layers are read.
Player read_player(const Dump& d, const Layout& layout, std::uint32_t i) {
    Player p;
    p.at = layout.table + i * layout.record;
    for (std::uint32_t s = 0; s < 2; ++s) {
        const std::uint32_t base = p.at + 24 * s;
        Slot& slot = p.slots[s];
        slot.voice = d.u32(base);
        slot.layer = d.i32(base + 4);
        slot.copy = d.i32(base + 8);
        slot.left = d.i16(base + 12);
        slot.right = d.i16(base + 14);
        slot.pitch = d.i32(base + 16);
    }
    p.table = d.u32(p.at + 48);
    p.count = d.i32(p.at + 52);
    p.doppler = d.i32(p.at + 64);
    p.revs = d.i32(p.at + 72);
    p.left = d.i16(p.at + 76);
    p.right = d.i16(p.at + 78);
    return p;
}

bool started(const Dump& d, const Layout& layout, std::uint32_t i) {
    return d.i32(layout.table + i * layout.record + layout.state) == 2;
}

// Must hold before read_layers is called. The count is tested before its cast to an unsigned size,
// where a negative one would turn huge; at the limit, 64 layers take 1,024 bytes.
bool valid_table(const Dump& d, const Player& p) {
    return p.count >= 1 && p.count <= kMostLayers && p.table != 0 &&
           d.holds(p.table, static_cast<std::size_t>(p.count) * 16);
}

// Reads the 16-byte layer records in table order, so a slot's layer number is an index into the
// result.
std::vector<EngineLayer> read_layers(const Dump& d, const Player& p) {
    std::vector<EngineLayer> layers(static_cast<std::size_t>(p.count));
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const auto at = static_cast<std::uint32_t>(p.table + 16 * k);
        EngineLayer& l = layers[k];
        l.base_rpm = d.u16(at);
        l.rpm_low = d.i16(at + 2);
        l.rpm_high = d.i16(at + 4);
        l.level = d.i16(at + 6);
        l.pitch = d.i32(at + 8);
        l.offset = d.u32(at + 12);
    }
    return layers;
}

// A chip volume register: bit 14 set is negative (the value with bit 15 set), else the low
// 14 bits.
std::int16_t chip_volume(std::uint16_t v) {
    // 0x3FFF gives 16,383, 0x4000 gives -16,384 and 0x7FFF gives -1.
    return (v & 0x4000) ? static_cast<std::int16_t>(v | 0x8000) : static_cast<std::int16_t>(v & 0x3FFF);
}

// Tests guessed inputs against the slots of one player. It holds references, so the layers and the
// player must outlive it.
struct Check {
    const std::vector<EngineLayer>& layers;
    const Player& p;

    // Null stands for a slot without a layer, which covers -1 and any index outside the table; the
    // tests below skip such slots.
    const EngineLayer* layer_of(std::int32_t index) const {
        return index >= 0 && index < static_cast<std::int32_t>(layers.size()) ? &layers[static_cast<std::size_t>(index)]
                                                                              : nullptr;
    }
    const EngineLayer* partner_of(int s) const { return layer_of(p.slots[static_cast<std::size_t>(1 - s)].layer); }

    // Feeds each stored pitch back into layer_pitch and accepts the revs when it comes out
    // unchanged. Slots without a layer are passed over, so with two of those any revs are
    // accepted.
    bool pitches_kept(std::int32_t revs) const {
        for (int s = 0; s < 2; ++s) {
            const Slot& slot = p.slots[static_cast<std::size_t>(s)];
            if (const EngineLayer* l = layer_of(slot.layer))
                if (LayerPlayer::layer_pitch(*l, revs, static_cast<std::uint32_t>(slot.pitch)) !=
                    static_cast<std::uint32_t>(slot.pitch))
                    return false;
        }
        return true;
    }
    // Gives both sides the same input, so that one function of one variable serves the search for
    // either side. Slot s must have a layer, because the pointer is used without a test.
    std::int16_t side_of(int s, std::int32_t revs, int side, std::int32_t input) const {
        std::int16_t lo = 0, ro = 0;
        const auto v = static_cast<std::int16_t>(input);
        LayerPlayer::layer_levels(*layer_of(p.slots[static_cast<std::size_t>(s)].layer), partner_of(s), revs, v, v, lo,
                                  ro, nullptr);
        return side == 0 ? lo : ro;
    }
    // The first input from -16,383 up whose side output (0 left, 1 right) gives every slot with
    // a layer its stored side. A slot's side grows or falls steadily with the input, so the
    // inputs that give one slot its side are one run, found by halving.
    std::optional<std::int16_t> side_input(std::int32_t revs, int side) const {
        // Starts as the whole input range and is narrowed by each slot's run.
        std::int32_t low = -16383, high = 16383;
        for (int s = 0; s < 2; ++s) {
            const Slot& slot = p.slots[static_cast<std::size_t>(s)];
            if (!layer_of(slot.layer)) continue;
            const std::int32_t target = side == 0 ? slot.left : slot.right;
            // Comparing the two ends gives the direction of the run; an output that stays flat
            // counts as rising.
            const bool rising = side_of(s, revs, side, -16383) <= side_of(s, revs, side, 16383);
            // Whether the output at v lies at or past the target in the run's direction.
            const auto reached = [&](std::int32_t v) {
                const std::int32_t out = side_of(s, revs, side, v);
                return rising ? out >= target : out <= target;
            };
            const auto passed = [&](std::int32_t v) {
                const std::int32_t out = side_of(s, revs, side, v);
                return rising ? out > target : out < target;
            };
            const auto first = [&](const auto& test) {
                // 16,384 lies one past the range and means that no input passes. It is never
                // handed to the test, since m stays below b.
                std::int32_t a = -16383, b = 16384; // the first v in [a, b) passing the test, else b
                while (a < b) {
                    const std::int32_t m = a + (b - a) / 2;
                    if (test(m)) b = m;
                    else a = m + 1;
                }
                return a;
            };
            // For outputs 1, 2, 2, 3 at inputs 5 to 8 and target 2, from is 6 and to is 8 - 1 = 7.
            // When nothing passes the target, to is 16,383.
            const std::int32_t from = first(reached), to = first(passed) - 1;
            // The output can step over the target, so the first input to reach it must still be
            // checked for equality. The range test comes first because 16,384 is no input.
            if (from > 16383 || side_of(s, revs, side, from) != target) return std::nullopt;
            // Both slots share the player's input, so the runs are intersected: 6..7 and 7..9
            // leave 7.
            low = std::max(low, from);
            high = std::min(high, to);
        }
        if (low > high) return std::nullopt;
        return static_cast<std::int16_t>(low);
    }
    // Tries the player's own left and right at the given revs, with no search: each slot with a
    // layer must have its pitch and both of its sides reproduced exactly.
    bool as_written(std::int32_t revs) const {
        if (!pitches_kept(revs)) return false;
        for (int s = 0; s < 2; ++s) {
            const Slot& slot = p.slots[static_cast<std::size_t>(s)];
            const EngineLayer* l = layer_of(slot.layer);
            if (!l) continue;
            std::int16_t lo = 0, ro = 0;
            LayerPlayer::layer_levels(*l, partner_of(s), revs, p.left, p.right, lo, ro, nullptr);
            if (lo != slot.left || ro != slot.right) return false;
        }
        return true;
    }
};

} // namespace

// Picks the layout, then recomputes each started player with LayerPlayer and compares it with the
// dump in three parts: layers, levels and voices. A player counts as the same when all three
// agree. Players that are not started or lack a valid table are left out of both totals.
void report_players(const std::string& path, std::span<const std::uint8_t> dump) {
    const Dump d{dump};
    const Layout* layout = nullptr;
    for (const Layout& l : kLayouts) {
        for (std::uint32_t i = 0; i < kPlayers && !layout; ++i)
            if (started(d, l, i) && valid_table(d, read_player(d, l, i))) layout = &l;
        if (layout) break;
    }
    if (!layout) {
        std::printf("== %s: no started player\n", path.c_str());
        return;
    }
    std::printf("== %s (%s)\n", path.c_str(), layout->edition);
    int same = 0, differ = 0;
    for (std::uint32_t i = 0; i < kPlayers; ++i) {
        if (!started(d, *layout, i)) continue;
        const Player p = read_player(d, *layout, i);
        if (!valid_table(d, p)) continue;
        const std::vector<EngineLayer> layers = read_layers(d, p);
        // The floor of 200 applies to the calculations; the line printed below shows the stored
        // revs.
        const std::int32_t revs = p.revs < 200 ? 200 : p.revs;
        std::printf("player %2u: %d layers, revs %d, sides %d / %d, Doppler %d\n", i, p.count, p.revs, p.left, p.right,
                    p.doppler);
        // choose starts from the stored pair, and its own choice is read back from the same two
        // variables.
        std::int32_t first = p.slots[0].layer, second = p.slots[1].layer;
        LayerPlayer::choose(layers, revs, first, second);
        const std::array<std::int32_t, 2> ours{first, second};
        const Check check{layers, p};

        bool layers_agree = ours[0] == p.slots[0].layer && ours[1] == p.slots[1].layer;
        // A slot whose copy differs from its layer is a disagreement too, even when the layer
        // matches ours.
        for (const Slot& s : p.slots) layers_agree = layers_agree && s.copy == s.layer;
        bool levels_agree = false;
        std::string reason = "the inputs as written";
        if (layers_agree && check.as_written(revs)) {
            levels_agree = true;
        } else {
            // The stored levels may stem from other inputs than those now in the record, so revs
            // up to 600 either side are tried, but none below 200. Stored revs of 3,000 give 2,400
            // to 3,600, and 700 gives 200 to 1,300. The first revs that fit the pitches and both
            // sides end the search.
            const std::int32_t from = revs <= 800 ? 200 : revs - 600;
            for (std::int32_t r = from; r <= revs + 600 && !levels_agree; ++r) {
                // The pitch test takes two calls at most, so it goes before the halving searches.
                if (!check.pitches_kept(r)) continue;
                const std::optional<std::int16_t> left = check.side_input(r, 0);
                if (!left) continue;
                const std::optional<std::int16_t> right = check.side_input(r, 1);
                if (!right) continue;
                levels_agree = true;
                char text[96];
                std::snprintf(text, sizeof text, "the step before's: revs %d, sides %d / %d", r, *left, *right);
                reason = text;
            }
        }
        // Stays true unless a voice is compared and differs; a slot with no layer or no readable
        // voice does not count against the player.
        bool voices_agree = true;
        for (int s = 0; s < 2; ++s) {
            const Slot& slot = p.slots[static_cast<std::size_t>(s)];
            if (!check.layer_of(slot.layer)) {
                std::printf("  slot %d: none (ours %d)\n", s, ours[static_cast<std::size_t>(s)]);
                continue;
            }
            std::printf("  slot %d: layer %d (ours %d), pitch %d, sides %d / %d", s, slot.layer,
                        ours[static_cast<std::size_t>(s)], slot.pitch, slot.left, slot.right);
            if (slot.voice != 0 && d.holds(slot.voice, kVoiceRecord)) {
                const bool mono = d.u32(slot.voice) == 0;
                std::int16_t vl = 0, vr = 0;
                LayerPlayer::voice_levels(d.i16(slot.voice + 100), d.i16(slot.voice + 102), mono, vl, vr);
                const std::int16_t chip_left = chip_volume(d.u16(slot.voice + 150));
                const std::int16_t chip_right = chip_volume(d.u16(slot.voice + 152));
                // The product needs 64 bits before the shift. A factor of 4,096 at 144 leaves the
                // value at 116 unchanged. The pitch is printed for reading and has no part in the
                // verdict.
                const auto chip_pitch =
                    static_cast<std::int32_t>((std::int64_t{d.u16(slot.voice + 144)} * d.i32(slot.voice + 116)) >> 12);
                std::printf(", voice %d / %d (ours %d / %d), SPU2 pitch %d", chip_left, chip_right, vl, vr, chip_pitch);
                voices_agree = voices_agree && chip_left == vl && chip_right == vr;
            }
            std::printf("\n");
        }
        const bool ok = layers_agree && levels_agree && voices_agree;
        std::printf("  %s (%s)\n", ok ? "ok" : "DIFFERS", reason.c_str());
        ++(ok ? same : differ);
    }
    std::printf("%d players the same, %d differ\n", same, differ);
}

} // namespace kelvtool
