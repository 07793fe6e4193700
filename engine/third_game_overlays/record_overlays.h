#pragma once

// The third game's small race-end overlays, drawn straight onto the SDL 2D renderer with the
// game fonts in page units of a 640 x 448 page mapped onto a viewport (y downward): the
// time-trial record overlay with the record rules, the licence-test result (medal, failure,
// dimming, frame schedule) and the short edition's exam message, whose fade runs on console
// floats. Frames are 1/60 s. The `*_texts` functions give a frame's texts without drawing.
// Runs on the thread that owns the SDL renderer.

#include "engine/base/ee_float.h"
#include "engine/third_game_overlays/overlay_text.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::text {
class GameFonts;
}

namespace torv::race {

struct RecordFinish {
    bool counts = false;
    bool cancelled = false;
    bool excluded = false;
    double time = -1;   // seconds; negative for none
    double record = -1; // seconds; negative (or NaN) for none
    std::int32_t lock = 0;
};

// The first of at most 12 entries the value reaches, else -1 for a full table or the next place.
std::int32_t record_rank(std::span<const double> records, double value, bool higher_is_better);
// A tie in whole milliseconds (halves away from zero) sets the record.
bool sets_record(const RecordFinish& finish);
bool locks_retry(const RecordFinish& finish);

class TimeTrialOverlay {
public:
    struct Data {
        std::uint32_t rank = 12; // 0 new record, 12 or more none
        bool speed = false;
        double value = 0; // seconds, or km/h for a speed
        bool mph = false;
    };
    static constexpr std::array<const char*, 12> kRankWords{"1st", "2nd", "3rd", "4th",  "5th",  "6th",
                                                           "7th", "8th", "9th", "10th", "11th", "12th"};

    static std::optional<std::string> record_label(std::uint32_t rank, bool speed);
    // Nothing before 5 s; every label a black shadow first, two units right and down.
    static std::vector<OverlayText> texts(double seconds, const Data& data);
    static void draw(SDL_Renderer* renderer, text::GameFonts& fonts, double seconds, const Data& data,
                     const SDL_FRect& viewport);
};

// `medal`: -1 a failed test, 0 gold, 1 silver, 2 bronze.
class LicenseResultOverlay {
public:
    static constexpr std::array<const char*, 3> kWords{"GOLD", "SILVER", "BRONZE"};
    static constexpr std::array<SDL_Color, 3> kColors{SDL_Color{255, 215, 0, 255}, SDL_Color{224, 238, 224, 255},
                                                      SDL_Color{208, 150, 122, 255}};

    // -1: never.
    static std::int32_t skippable_from(std::int32_t medal, bool extended);
    static std::int32_t end_frame(std::int32_t medal, bool extended);
    static float model_weight(std::int32_t frame, std::int32_t medal);
    static std::uint8_t dim_alpha(std::int32_t frame);
    static void draw_dim(SDL_Renderer* renderer, std::int32_t frame, const SDL_FRect& rect);
    static std::vector<OverlayText> medal_texts(std::int32_t frame, std::int32_t medal, double time);
    static void draw_medal(SDL_Renderer* renderer, text::GameFonts& fonts, std::int32_t frame, std::int32_t medal,
                           double time, const SDL_FRect& viewport);
    // The blue wash's opacity (0 before frame 61) and the texts.
    static std::uint8_t fail_wash_alpha(std::int32_t frame);
    static std::vector<OverlayText> fail_texts(std::int32_t frame, const std::string& text, double time);
    static void draw_fail(SDL_Renderer* renderer, text::GameFonts& fonts, std::int32_t frame, const std::string& text,
                          double time, const SDL_FRect& viewport);
};

class OmbrelExamMessage {
public:
    struct Look {
        bool present = false;
        bool held = false;
        float alpha = 0;
    };
    struct State {
        std::int32_t phase = 0; // 0 start, 1 in, 2 holding, 3 out, 4 over
        std::int32_t wait = -1;
        ee::F alpha{};
        bool held = false;
        bool done = false;
    };
    static constexpr std::uint32_t kStep = 0x3C888889u; // 1/60, 0.016666668

    static void step(State& state, bool hold);
    static Look at(std::int32_t frame, bool hold);
    static std::int32_t fade_in_steps();
    static std::int32_t fade_out_steps();
    static std::uint8_t alpha128(float alpha);
    static std::int32_t split(float alpha);
    static SDL_FRect text_frame(const SDL_FRect& rect, bool narrow);
    static std::vector<OverlayText> texts(const Look& look, const std::string& text);
    static void draw(SDL_Renderer* renderer, text::GameFonts& fonts, const Look& look, const std::string& text,
                     const SDL_FRect& rect, bool narrow);
};

} // namespace torv::race
