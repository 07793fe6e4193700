/*
 * Writes lamp lists as a VXFX file and lamp styles as Env0 fields. The file is written in one
 * pass, with a running offset that marks where the next list goes.
 */
#include "tests/support/lamp_file.h"

#include "engine/base/bytes.h"

#include <bit>
#include <cstddef>

namespace kelv::test {

namespace {

// Writing past the end grows the file with zeros, so entries below need no resize of their own.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    if (out.size() < at + 4) out.resize(at + 4, 0);
    torv::put_le32_at(out, at, v);
}

} // namespace

std::vector<std::uint8_t> lamp_file(const std::vector<std::optional<std::vector<LampEntry>>>& lists,
                                    std::uint32_t has_lamps) {
    std::vector<std::uint8_t> out(24, 0);
    out[0] = 'V', out[1] = 'X', out[2] = 'F', out[3] = 'X';
    put32(out, 16, has_lamps);
    // The list table begins at 24 with its count, and the list offsets follow from 28.
    put32(out, 20, 24);
    put32(out, 24, static_cast<std::uint32_t>(lists.size()));
    std::size_t at = 28 + 4 * lists.size();
    out.resize(at, 0);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // A missing list keeps offset 0, whereas an empty one gets a real offset and a count of 0.
        if (!lists[i]) continue;
        put32(out, 28 + 4 * i, static_cast<std::uint32_t>(at));
        put32(out, at, static_cast<std::uint32_t>(lists[i]->size()));
        at += 4;
        for (const LampEntry& l : *lists[i]) {
            // Each entry takes 32 bytes: style at 0, position at 4, direction at 16, phase at 28.
            put32(out, at, l.style_word);
            for (std::size_t c = 0; c < 3; ++c) put32(out, at + 4 + 4 * c, std::bit_cast<std::uint32_t>(l.position[c]));
            for (std::size_t c = 0; c < 3; ++c) put32(out, at + 16 + 4 * c, std::bit_cast<std::uint32_t>(l.direction[c]));
            put32(out, at + 28, std::bit_cast<std::uint32_t>(l.phase));
            at += 32;
        }
    }
    return out;
}

Env0 lamp_env(const std::array<LampStyleRecord, 8>& styles, bool lamps_on) {
    Env0 e;
    // Exactly the end of the eighth style record: 0xC60 + 8 * 64 = 3,680.
    e.size = 3680;
    e.flags = lamps_on ? 1u << 21 : 0u;
    for (std::size_t i = 0; i < styles.size(); ++i) {
        // floats is keyed by byte offset, not by float number; style 2 starts at 0xCE0.
        const std::size_t at = 0xC60 + 64 * i;
        const LampStyleRecord& s = styles[i];
        for (std::size_t c = 0; c < 3; ++c) e.floats[at + 4 * c] = s.color[c];
        e.floats[at + 12] = s.intensity;
        e.floats[at + 16] = s.glow_size;
        e.floats[at + 20] = s.halo_radius;
        e.floats[at + 24] = s.halo_strength;
        e.floats[at + 28] = s.facing_power;
        for (std::size_t c = 0; c < 3; ++c) e.floats[at + 32 + 4 * c] = s.falloff[c];
        e.floats[at + 44] = s.max_distance;
        e.floats[at + 48] = s.extra;
        e.floats[at + 52] = s.blink_period;
    }
    return e;
}

} // namespace kelv::test
