#pragma once

// The shorter edition's race HUD: what it loads from the disc (car names from the database,
// the two HUD tables, the display image set of "JP", "US" or "BR", the race and system fonts,
// the Kanji font, the race words, the dial faces of its program, the course map and the hybrid
// monitor), the primitives its elements are drawn with on the console's 640 x 448 screen
// mapped into the window's canvas, and the frame drawn from a HudState and the Extra values.
//
// Loading never throws: a missing file leaves its piece out, a standard exception while
// loading logs "Forelap's race display: %s" and leaves the HUD not ready, and tables that do
// not read log "Forelap's race display: its layout tables do not read". A HUD that is not
// ready draws nothing. A ready HUD owns the process-wide HUD table store while it holds its
// generation and clears it when destroyed. Geometry that is no number is not drawn.
//
// Threads: the race screen's thread only.

#include "game/race/hud/forelap_faces.h"
#include "game/race/hud/hud_state.h"

#include <SDL3/SDL_render.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace torv {
class Ui;
class Vfs;
} // namespace torv

namespace kelv {

namespace db {
class SpecDb;
}
namespace sim {
struct Program;
}

class ForelapHud {
public:
    // The race screen's values for this HUD, every frame; the initial values are the empty ones.
    struct Extra {
        std::uint8_t run = 0; // torv::race::HudRun
        bool live = false;
        double countdown = -1;
        double countdown_length = 0;
        double since_start = 1'000'000'000;
        std::int32_t times_frame = -1;
        float times_base = 1;
        double since_finish = -1;
        std::array<std::int64_t, 3> target_times{-1, -1, -1};
        float since_test_end = -1;
        bool keep_targets = false;
        std::int32_t penalty = 0;
        std::array<std::uint8_t, 2> aid_levels{0, 0};
        float rev_mark = 7000;
        float red_rpm = 6500;
        bool dials = false;
        bool wrong_way = false;
        bool auto_drive = false;
        std::int32_t seconds_left = 0;
        std::int32_t cones_hit = 0;
        std::int32_t cones = 0;
        bool boost_shown = false;
        float boost = 0;
        float throttle = 0;
        float brake = 0;
        bool hybrid = false;
        std::uint8_t flow_flags = 0;
        float battery = 0;
        float mileage = 0;
        float fuel_used = 0;
        std::string car_label;
        // The guide's overlay over the menus.
        bool lesson_overlay = false;
    };

    // What the HUD loads from: the owning screen's, or a test's.
    struct Sources {
        SDL_Renderer* renderer = nullptr;
        const torv::Vfs* vfs = nullptr;
        // Car label -> Japanese display name.
        std::map<std::string, std::string, std::less<>> car_names;
        // The disc's program; its faces are read only when the shorter edition's routines are
        // found in it.
        const sim::Program* program = nullptr;
        // The test seam: faces given here replace the program's.
        std::optional<race::ForelapFaces> faces;
        // The frame's time stamp in ns; none: every frame steps 0.
        std::function<std::uint64_t()> now_ns;
    };

    ForelapHud(const Sources& sources, std::span<const std::uint8_t> course_map);
    ~ForelapHud();
    ForelapHud(const ForelapHud&) = delete;
    ForelapHud& operator=(const ForelapHud&) = delete;

    bool ready() const { return ready_; }
    void set_course_logo(std::span<const std::uint8_t> tex1);
    void draw(torv::Ui& ui, const HudState& state, const Extra& extra);

    // The clock's total seconds drawn (for tests and the tool).
    double clock_total() const;

    struct Impl;

private:
    void init(const Sources& sources, std::span<const std::uint8_t> course_map);

    std::unique_ptr<Impl> impl_;
    bool ready_ = false;
    std::uint64_t generation_ = 0;
};

// The car names of the database's "CAR_NAME_japanese" table through "japanese_StrDB".
std::map<std::string, std::string, std::less<>> forelap_car_names(db::SpecDb& db);

} // namespace kelv
