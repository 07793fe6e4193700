/*
 * Turns the outcome of a race or test and a clock into styled texts and colour washes, and holds
 * the rules for what counts as a record. The time-trial and licence parts depend only on their
 * arguments, so frames can be repeated or skipped. The exam message is a small state machine; at()
 * replays it from the start for the wanted frame, and texts() and draw() work from the resulting
 * Look. Where a draw function has both a wash and texts, the wash goes first.
 */
#include "engine/third_game_overlays/record_overlays.h"

#include "engine/base/ee_constants.h"
#include "engine/base/saturate.h"
#include "engine/race/menu_time_text.h"
#include "engine/third_game_menus/hud.h"
#include "engine/third_game_menus/hud_draw_parts.h"
#include "engine/third_game_overlays/machine_test.h"

#include <algorithm>
#include <cmath>

namespace torv::race {

namespace {

using ee::constants::kOne;
using hud_parts::kOrange;
constexpr SDL_Color kFailGreen{160, 192, 64, 255};
constexpr SDL_Color kWash{160, 160, 255, 255};

SDL_Color with_alpha(SDL_Color c, std::uint8_t a) {
    c.a = a;
    return c;
}

// The clamp comes before the narrowing cast because eight bits wrap: an opacity of 2 gives 510,
// which would otherwise end up as 254.
std::uint8_t alpha_of(double opacity01) {
    return static_cast<std::uint8_t>(std::clamp(saturate_cast<int>(255 * opacity01), 0, 255));
}

// Shadow first, then the label.
void shadowed(std::vector<OverlayText>& out, OverlayText label) {
    OverlayText shadow = label;
    shadow.x += 2;
    shadow.y += 2;
    shadow.colour = SDL_Color{0, 0, 0, 255};
    out.push_back(std::move(shadow));
    out.push_back(std::move(label));
}

} // namespace

// The table has to be sorted best first. A tie takes the earlier place: with lap times 60, 62 and
// 65, lower being better, 62 gives 1 and 70 gives 3, the next free place. An empty table gives 0,
// and a NaN value reaches no entry.
std::int32_t record_rank(std::span<const double> records, double value, bool higher_is_better) {
    const std::size_t n = std::min<std::size_t>(records.size(), 12);
    for (std::size_t i = 0; i < n; ++i)
        if (higher_is_better ? value >= records[i] : value <= records[i]) return static_cast<std::int32_t>(i);
    return records.size() >= 12 ? -1 : static_cast<std::int32_t>(records.size());
}

bool sets_record(const RecordFinish& f) {
    if (!f.counts || f.cancelled || f.excluded || !(f.time >= 0)) return false;
    if (!(f.record >= 0)) return true; // none, or NaN counted as none
    // Both sides are rounded first, so a run of 60.1234 s against a record of 60.1231 s compares
    // 60123 with 60123 and still sets the record.
    return std::round(f.record * 1000) >= std::round(f.time * 1000);
}

bool locks_retry(const RecordFinish& f) { return f.lock != 0 && sets_record(f); }

std::optional<std::string> TimeTrialOverlay::record_label(std::uint32_t rank, bool speed) {
    if (rank == 0) return "NEW RECORD";
    if (rank < 12) return speed ? "RECORD SPEED" : "RECORD TIME";
    return std::nullopt;
}

std::vector<OverlayText> TimeTrialOverlay::texts(double seconds, const Data& data) {
    std::vector<OverlayText> out;
    if (!(seconds >= 5)) return out;
    // This test guards both the index into kRankWords and the dereference of record_label, which
    // is empty from 12 up. A -1 converted to the unsigned rank is huge and skips the block too.
    if (data.rank < 12) {
        shadowed(out, {"rank", kRankWords[data.rank], false, 320, 150, 1, 1, 1, 1, kOrange});
        // The colour flips every 1/60 s with the parity of the frame count: 5 s is frame 300, even
        // and grey, and the next is orange.
        const bool odd = (saturate_cast<std::int64_t>(seconds * 60) & 1) != 0;
        shadowed(out, {"sw_20", *record_label(data.rank, data.speed), false, 320, 200, 1, 1, 1, 1,
                       odd ? SDL_Color{204, 102, 0, 255} : SDL_Color{208, 208, 208, 255}});
    }
    if (data.speed) {
        shadowed(out, {"sw_16#1", "Max Speed", false, 160, 270, 0, 1, 1, 1, kOrange});
        shadowed(out, {"sw_20#1", record_speed_text(data.value, data.mph), true, 480, 266, 2, 1, 1.3f, 1.3f, kOrange});
    } else {
        shadowed(out, {"sw_16#1", "Lap", false, 200, 270, 0, 1, 1, 1, kOrange});
        shadowed(out, {"sw_20#1", menu_time_text(data.value), true, 440, 266, 2, 1, 1.3f, 1.3f, kOrange});
    }
    return out;
}

void TimeTrialOverlay::draw(SDL_Renderer* renderer, text::GameFonts& fonts, double seconds, const Data& data,
                            const SDL_FRect& viewport) {
    (void)renderer;
    draw_overlay_texts(fonts, texts(seconds, data), viewport);
}

// Gold runs 150 frames behind silver and bronze here, in end_frame and in medal_start (548 against
// 398, 848 against 698, 217 against 67), so the three have to be kept in step.
std::int32_t LicenseResultOverlay::skippable_from(std::int32_t medal, bool extended) {
    if (medal < 0) return extended ? 421 : -1;
    return medal == 0 ? 548 : 398;
}

std::int32_t LicenseResultOverlay::end_frame(std::int32_t medal, bool extended) {
    if (medal < 0) return extended ? 661 : 469;
    return medal == 0 ? 848 : 698;
}

namespace {
std::int32_t medal_start(std::int32_t medal) { return medal == 0 ? 217 : 67; }
} // namespace

float LicenseResultOverlay::model_weight(std::int32_t frame, std::int32_t medal) {
    return static_cast<float>(clamp01((static_cast<double>(frame) - medal_start(medal)) / 60.0));
}

std::uint8_t LicenseResultOverlay::dim_alpha(std::int32_t frame) {
    const double d = clamp01((static_cast<double>(frame) - 7) / 30.0);
    return static_cast<std::uint8_t>(saturate_round<int>(d * 255 / 3));
}

void LicenseResultOverlay::draw_dim(SDL_Renderer* renderer, std::int32_t frame, const SDL_FRect& rect) {
    fill_blended(renderer, rect, SDL_Color{0, 0, 0, dim_alpha(frame)});
}

std::vector<OverlayText> LicenseResultOverlay::medal_texts(std::int32_t frame, std::int32_t medal, double time) {
    std::vector<OverlayText> out;
    // Rejecting medals outside 0 to 2 keeps the indexing of kColors and kWords in range; rejecting
    // early frames keeps t from going negative.
    if (medal < 0 || medal > 2 || frame < medal_start(medal)) return out;
    const double t = static_cast<double>(frame) - medal_start(medal);
    const SDL_Color colour = kColors[static_cast<std::size_t>(medal)];
    const std::uint8_t a = alpha_of(clamp01(t / 30));
    const char* word = kWords[static_cast<std::size_t>(medal)];
    out.push_back({"sw_20", word, false, 320, 336, 1, 2, 1.25f, 1.25f, SDL_Color{0, 0, 0, a}});
    out.push_back({"sw_20", word, false, 322, 334, 1, 2, 1.25f, 1.25f, with_alpha(colour, a)});
    out.push_back({"sw_20", Hud::format_time(time), true, 320, 112, 1, 2, 1.25f, 1.25f,
                   with_alpha(colour, alpha_of(std::min(t / 60, 1.0)))});
    return out;
}

void LicenseResultOverlay::draw_medal(SDL_Renderer* renderer, text::GameFonts& fonts, std::int32_t frame,
                                      std::int32_t medal, double time, const SDL_FRect& viewport) {
    (void)renderer;
    draw_overlay_texts(fonts, medal_texts(frame, medal, time), viewport);
}

std::uint8_t LicenseResultOverlay::fail_wash_alpha(std::int32_t frame) {
    const double b = clamp01((static_cast<double>(frame) - 60) / 30.0);
    return static_cast<std::uint8_t>(saturate_round<int>(b * 128));
}

std::vector<OverlayText> LicenseResultOverlay::fail_texts(std::int32_t frame, const std::string& text, double time) {
    std::vector<OverlayText> out;
    if (frame < 90) return out;
    const double u = static_cast<double>(frame) - 90;
    // Two copies of the text close in on y = 224 over 30 frames. At frame 105 l is 0.5 and s is
    // 15, the copies sit at 209 and 239, and the doubled alpha is already full. Once s is 0 they
    // would coincide, so one is drawn.
    const double l = std::min(u / 30, 1.0);
    const int s = saturate_cast<int>(30 * (1 - l));
    const SDL_Color colour = with_alpha(kFailGreen, alpha_of(std::min(2 * l, 1.0)));
    out.push_back({"sw_20", text, true, 320, static_cast<float>(224 - s), 1, 2, 1.25f, 1.25f, colour});
    if (s > 0) out.push_back({"sw_20", text, true, 320, static_cast<float>(224 + s), 1, 2, 1.25f, 1.25f, colour});
    if (time >= 0)
        out.push_back({"sw_20", Hud::format_time(time), true, 320, 140, 1, 2, 1.25f, 1.25f,
                       with_alpha(kFailGreen, alpha_of(std::min(u / 60, 1.0)))});
    return out;
}

void LicenseResultOverlay::draw_fail(SDL_Renderer* renderer, text::GameFonts& fonts, std::int32_t frame,
                                     const std::string& text, double time, const SDL_FRect& viewport) {
    const std::uint8_t wash = fail_wash_alpha(frame);
    if (wash == 0 && frame <= 60) return;
    fill_blended(renderer, viewport, with_alpha(kWash, wash));
    draw_overlay_texts(fonts, fail_texts(frame, text, time), viewport);
}

// Alpha climbs by kStep to one, stays for 180 steps, then either freezes with held set or falls by
// kStep until it drops below zero and done is set. The decrement at the end also runs on the step
// that sets wait, so phase 2 first sees 179.
void OmbrelExamMessage::step(State& s, bool hold) {
    const ee::F one = kOne, step = kStep;
    switch (s.phase) {
    case 0:
    case 1:
        if (s.phase == 0) {
            s.phase = 1;
            s.alpha = ee::add(ee::F{0u}, step);
        } else {
            s.alpha = ee::add(s.alpha, step);
        }
        if (s.alpha >= one) {
            s.phase = 2;
            s.wait = 180;
        }
        break;
    case 2:
        if (s.wait <= 0) {
            // The sum of steps can land slightly above one; the reset makes the fade-out start
            // from exactly one, as fade_out_steps assumes.
            s.alpha = one;
            if (hold) s.held = true;
            else s.phase = 3;
        }
        break;
    case 3:
        s.alpha = ee::sub(s.alpha, step);
        if (s.alpha < ee::F{0u}) {
            s.done = true;
            s.phase = 4;
            s.wait = 120;
        }
        break;
    default: break;
    }
    if (s.wait >= 0) --s.wait;
}

OmbrelExamMessage::Look OmbrelExamMessage::at(std::int32_t frame, bool hold) {
    // Frame 61 shows the message at alpha 0 with no step taken, and frame 62 has taken one.
    if (frame <= 60) return {};
    State s;
    // Ends by itself: held at once when holding, done after about 300 steps otherwise.
    for (std::int64_t i = 0; i < std::int64_t{frame} - 61 && !s.held && !s.done; ++i) step(s, hold);
    if (s.done) return {};
    return {true, s.held, ee::to_host(s.alpha)};
}

// Counted by running step, because the rounding of the console floats decides when alpha reaches
// one. The static runs the loop once and keeps the count.
std::int32_t OmbrelExamMessage::fade_in_steps() {
    static const std::int32_t steps = [] {
        State s;
        std::int32_t n = 0;
        while (s.phase < 2) {
            step(s, false);
            ++n;
        }
        return n;
    }();
    return steps;
}

std::int32_t OmbrelExamMessage::fade_out_steps() {
    static const std::int32_t steps = [] {
        State s;
        s.phase = 3;
        s.alpha = kOne;
        std::int32_t n = 0;
        while (!s.done) {
            step(s, false);
            ++n;
        }
        return n;
    }();
    return steps;
}

std::uint8_t OmbrelExamMessage::alpha128(float alpha) {
    return static_cast<std::uint8_t>(saturate_cast<std::int32_t>(alpha * 128.0f) & 0xFF);
}

std::int32_t OmbrelExamMessage::split(float alpha) { return saturate_cast<std::int32_t>((1.0f - alpha) * 30.0f); }

SDL_FRect OmbrelExamMessage::text_frame(const SDL_FRect& rect, bool narrow) {
    if (!narrow) return rect;
    // A centred 4:3 area of full height: a 1920 x 1080 rect gives a width of 1440 and moves x by
    // 240.
    const float width = rect.h * 4.0f / 3.0f;
    return {rect.x + (rect.w - width) / 2.0f, rect.y, width, rect.h};
}

std::vector<OverlayText> OmbrelExamMessage::texts(const Look& look, const std::string& text) {
    std::vector<OverlayText> out;
    if (!look.present) return out;
    const int a = alpha128(look.alpha);
    const SDL_Color colour{160, 192, 64,
                           static_cast<std::uint8_t>(saturate_round<int>(std::min(a, 128) * 255.0 / 128))};
    const int s = split(look.alpha);
    out.push_back({"sw_20", text, true, 320, static_cast<float>(224 + s), 1, 2, 1.5f, 1.5f, colour});
    if (s != 0) out.push_back({"sw_20", text, true, 320, static_cast<float>(224 - s), 1, 2, 1.5f, 1.5f, colour});
    return out;
}

void OmbrelExamMessage::draw(SDL_Renderer* renderer, text::GameFonts& fonts, const Look& look,
                             const std::string& text, const SDL_FRect& rect, bool narrow) {
    if (!look.present) return;
    const int a = alpha128(look.alpha);
    // The wash has about half the text's opacity and covers the whole rect, even when narrow
    // confines the text.
    fill_blended(renderer, rect, SDL_Color{160, 160, 255, static_cast<std::uint8_t>(saturate_round<int>((a / 2) * 255.0 / 128))});
    draw_overlay_texts(fonts, texts(look, text), text_frame(rect, narrow));
}

} // namespace torv::race
