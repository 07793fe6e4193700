#pragma once

// The course's animated models: the models of an MDLS set whose draw programs are driven by
// script registers. Construction walks the draw programs, decodes every pose ahead (batches of
// conversions on 1 to 3 background tasks, results taken in batch order); each frame the script
// runs and one pre-decoded pose per model is picked, blended and moved.
//
// Errors: torv::FormatError from the constructor for a malformed header, script or draw
// program ("read past end of buffer" and the set readers' texts). A failing conversion, or
// poses past the decode budget, log "Animated models: %s; they stay still" and leave no
// animated models. Built and run on one thread; the tasks only live inside the constructor.

#include "engine/gs/vxm1_model.h"
#include "engine/scene/scene.h"
#include "game/mdls/script.h"
#include "game/sim/state/simulation.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::race {

class AnimatedModels {
public:
    using Matrix = std::array<float, 16>; // row-major, row vectors

    struct Key {
        torv::scene::Mesh first;  // weight 0
        torv::scene::Mesh second; // weight 1
    };
    struct Layer {
        std::int32_t weight_register = -1;
        std::int32_t index_register = -1;
        std::int32_t count = 0;
        std::vector<Key> keys;
    };
    struct Move {
        char letter = 0; // 'D', 'E', 'F', 'H', 'I', 'J' or 'K'
        std::uint32_t first_register = 0;
    };
    struct Animated {
        std::uint32_t record = 0;
        std::int32_t index_a = -1;
        std::int32_t weight_register = -1;
        std::int32_t index_b = -1;
        std::uint32_t count_b = 1;
        std::vector<Layer> layers;
        std::vector<Move> moves;
        Matrix attachment{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Matrix detachment{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::vector<Key> keys;
    };

    AnimatedModels() = default;
    // `scale` goes unchanged to every conversion; `tasks` 0 takes the count from the hardware
    // (1 below 4 threads, else min(threads / 4, 3)).
    AnimatedModels(std::span<const std::uint8_t> set, float scale, const torv::vxm1::Options& options,
                   unsigned tasks = 0);
    // The per-frame run over models decoded elsewhere; runs `restart`.
    AnimatedModels(mdls::Script script, std::vector<Animated> models);
    AnimatedModels(AnimatedModels&&) noexcept = default;
    AnimatedModels& operator=(AnimatedModels&&) noexcept = default;
    ~AnimatedModels() = default;

    // The conversion tasks for this many hardware threads.
    static unsigned task_count(unsigned hardware_threads);

    void restart();
    void tick(float seconds, std::span<const CarState> cars);
    float ask(std::uint32_t question, std::span<const std::uint32_t> arguments, std::span<const CarState> cars) const;
    Matrix move_matrix(std::span<const Move> moves) const;
    // The posed meshes, valid until the next call; their buffers are reused from call to call.
    std::span<const torv::scene::Mesh> meshes(std::span<const CarState> cars);
    std::vector<std::uint32_t> models() const;

    const std::vector<Animated>& animated() const { return animated_; }
    // The shared texture list the meshes' primitives index.
    const torv::scene::Model& textures() const { return textures_; }
    double elapsed_ms() const { return elapsed_; }
    const mdls::ScriptState* state() const { return state_ ? &*state_ : nullptr; }
    std::size_t decoded() const { return decoded_; }

private:
    mdls::Script script_;
    std::optional<mdls::ScriptState> state_;
    std::vector<Animated> animated_;
    torv::scene::Model textures_;
    std::int32_t time_cell_ = -1;
    std::int32_t delta_cell_ = -1;
    double elapsed_ = 0;
    std::size_t decoded_ = 0;
    std::vector<torv::scene::Mesh> posed_;
    std::vector<const Key*> posed_from_; // the key each posed mesh last showed
};

} // namespace kelv::race
