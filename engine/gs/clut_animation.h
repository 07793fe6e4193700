#pragma once

// Colour-table animation: ClutPlayer times the animations of a Tex1 set (play modes, wait
// marks and releases, blending between frames); ClutTextures keeps the RGBA pixels of the
// textures that use animated colours up to date. Neither is safe for concurrent use.

#include "engine/gs/tex1.h"

#include <cstdint>
#include <span>
#include <vector>

namespace torv {

class ClutPlayer {
public:
    struct State {
        std::uint32_t frame = 0;
        std::uint32_t next = 0;  // the frame blended towards
        float time = 0;          // time spent in the current frame
        float blend = 1;         // weight of the current frame's colours
        std::int32_t hold = 0;   // waits minus releases; stands while above 0
        std::int32_t direction = 1;
    };

    // Animations of group 1 are the start signal's.
    static constexpr int kStartSignalGroup = 1;

    ClutPlayer() = default;
    explicit ClutPlayer(std::vector<Tex1::ClutAnimation> animations);

    void reset();
    // A negative group resets all.
    void reset(int group);
    // Advances every running animation of the group (all when negative).
    void update(float dt, int group);
    void release(int group);
    // Places the start-signal animations t time units before their wait mark, released.
    void start_signal(float t);
    void advance(std::size_t index, float dt);
    // Writes the animation's colour_count current colours (raw CT32 words).
    void colours(std::size_t index, std::uint32_t* out) const;

    const std::vector<Tex1::ClutAnimation>& animations() const { return animations_; }
    const State& state(std::size_t index) const { return states_.at(index); }

private:
    void reset_state(std::size_t index);
    bool in_group(std::size_t index, int group) const;
    void set_blend(std::size_t index);

    std::vector<Tex1::ClutAnimation> animations_;
    std::vector<State> states_;
};

class ClutTextures {
public:
    struct Record {
        std::uint32_t texture = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool tcc = false;
        std::uint32_t cpsm = 0;
        std::vector<std::uint8_t> indices;
        std::vector<std::uint32_t> palette; // 256 still colours (RGBA)
        std::vector<std::int32_t> map;      // 256: -1 still, else animation * 65536 + colour
        std::vector<std::uint32_t> pixels;
    };

    ClutTextures() = default;
    // Throws FormatError for a bad set. With use_region a texture's records cover only its
    // clamped region.
    ClutTextures(std::span<const std::uint8_t> set, bool use_region);
    ClutTextures(ClutTextures&&) = default;
    ClutTextures& operator=(ClutTextures&&) = default;

    ClutPlayer& player() { return player_; }
    const ClutPlayer& player() const { return player_; }

    // Recolours the textures whose animations changed since the last call; their indices.
    std::vector<std::uint32_t> refresh();
    std::vector<std::uint32_t> records() const;
    const std::vector<std::uint32_t>* rgba(std::uint32_t texture) const;
    void erase(std::uint32_t texture);
    // The lowest alpha the texture can show; 255 for a texture without a record.
    unsigned min_alpha(std::uint32_t texture) const;

private:
    void recolour(Record& record) const;

    ClutPlayer player_;
    std::vector<Record> records_;
    std::vector<std::vector<std::uint32_t>> current_colours_;
};

} // namespace torv
