/*
 * Replays up to two laps in time-limited slices and reduces them to average speed and pedal values
 * over equal distances. analyze_start opens the laps and resets the samplers, and analyze_step is
 * then called until it returns true, passing pictures from the laps to the samplers. Its last call
 * runs finish, which evens out the two runs and fits the view to them. The lookups, graph_height
 * and input work on that result.
 */
#include "game/menu_race/logger.h"

#include "engine/base/log.h"
#include "engine/base/saturate.h"
#include "game/menu/live_widget.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kelv::menu {

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The area under a segment from (p, a) to (e, b) clipped to [lo, hi); 0 without overlap.
double clipped_area(double p, double e, double a, double b, double lo, double hi) {
    // A trapezoid cut to the window. From (0, 10) to (2, 20) clipped to [0.5, 1) the ends are 12.5
    // and 15, giving 6.875. A positive overlap implies e > p, so the slope never divides by zero.
    const double from = std::max(p, lo);
    const double to = std::min(e, hi);
    if (!(to > from)) return 0;
    const double slope = (b - a) / (e - p);
    const double va = from > p ? a + slope * (from - p) : a;
    const double vb = to < e ? a + slope * (to - p) : b;
    return (va + vb) * (to - from) / 2;
}

// Area over step is the mean; 0.5 is added for rounding. An area of 6.875 over 0.5 m is 13.75 m/s,
// which at scale 40 gives 550.5 before the cast. The cap keeps the code inside its bit field.
std::uint32_t code_of(double area, double reciprocal, double scale, double cap) {
    return torv::saturate_cast<std::uint32_t>(std::min(area * reciprocal * scale + 0.5, cap));
}

// The index of the item at distance d of n items `step` apart.
std::size_t lookup_index(std::size_t n, double step, float distance) {
    // Needs n of at least 1, since n - 1 would wrap; both callers return early on empty lists.
    // With a step of 0.5, distance 2.3 falls in item 4.
    const double top = step * static_cast<double>(n - 1);
    double d = std::isnan(distance) ? 0.0 : std::clamp(static_cast<double>(distance), 0.0, top);
    const double at = step > 0 ? d / step : 0.0;
    const auto index = static_cast<std::size_t>(torv::saturate_cast<std::int32_t>(at));
    return std::min(index, n - 1);
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

float signed_power(float c) {
    // The power is taken of the magnitude because a negative base with exponent 1.5 gives NaN;
    // -0.25 becomes -0.125.
    const float m = std::pow(std::fabs(c), 1.5f);
    return c < 0 ? -m : m;
}

} // namespace

void Logger::Sampler::reset(LoggerRun& target, double sample_step, float course_length) {
    *this = Sampler{};
    run = &target;
    step = sample_step;
    reciprocal = 1 / sample_step;
    length = course_length;
}

void Logger::Sampler::sample(const LoggerPicture& picture) {
    if (!run || run->samples.size() >= kLoggerMaxSamples) return;
    const double d = picture.distance;
    const float v = picture.speed, a = picture.accelerator, b = picture.brake;
    const LoggerPlace place{picture.x, picture.z};
    // Taken before the distance checks, so a picture that does not advance still counts towards
    // the top speed.
    if (v > top_speed) top_speed = v;
    // The picture's values start the next segment, at `from`.
    const auto keep = [&](double from) {
        previous = from;
        previous_speed = v;
        previous_accelerator = a;
        previous_brake = b;
        previous_place = place;
    };
    if (first) {
        // `first` stays set, so the next picture with a finite distance becomes the origin.
        if (!std::isfinite(d)) return;
        start = furthest = d;
        keep(d);
        first = false;
        return;
    }
    // Standing still or going back adds no area, but the newest speed and pedals are kept at the
    // furthest point. After distances 10, 9 and 12 the last segment runs from 10 to 12, starting
    // with the values seen at 9.
    if (!(d > furthest) || !std::isfinite(d)) {
        keep(furthest);
        return;
    }
    furthest = d;
    const double e = d - start;
    const double p = previous - start;
    double lo = step * static_cast<double>(run->samples.size());
    double hi = lo + step;
    const auto add = [&](double low, double high, bool fresh) {
        const double sa = clipped_area(p, e, previous_speed, v, low, high);
        const double aa = clipped_area(p, e, previous_accelerator, a, low, high);
        const double ba = clipped_area(p, e, previous_brake, b, low, high);
        speed_area = fresh ? sa : speed_area + sa;
        accelerator_area = fresh ? aa : accelerator_area + aa;
        brake_area = fresh ? ba : brake_area + ba;
    };
    // Adds to the areas left by earlier segments, as one sample may span several pictures.
    add(lo, hi, false);
    // One segment can close several samples. With step 0.5, going from 0.4 to 1.2 closes [0, 0.5)
    // and [0.5, 1), then leaves 0.2 m in the open third; `fresh` drops the closed sample's areas.
    while (hi <= e) {
        const std::uint32_t word = (static_cast<std::uint32_t>(picture.gear) & 7u) |
                                   code_of(speed_area, reciprocal, 40, 8191) << 3 |
                                   code_of(accelerator_area, reciprocal, 255, 255) << 16 |
                                   code_of(brake_area, reciprocal, 255, 255) << 24;
        run->samples.push_back(logger_sample(word));
        LoggerPlace at = place;
        if (e > p) {
            // The place belongs to the sample's start. If that lies before this segment, t is
            // negative and the line is extended backwards: lo 0, p 0.4 and e 1.2 give -0.5.
            const double t = (lo - p) / (e - p);
            at.x = static_cast<float>(previous_place.x + (static_cast<double>(place.x) - previous_place.x) * t);
            at.z = static_cast<float>(previous_place.z + (static_cast<double>(place.z) - previous_place.z) * t);
        }
        run->places.push_back(at);
        if (run->samples.size() >= kLoggerMaxSamples) break;
        lo += step;
        hi += step;
        add(lo, hi, true);
    }
    keep(d);
}

void Logger::analyze_start() {
    analysing = true;
    speeds_ready = false;
    progress = 0;
    total = 0;
    for (auto& run : runs) {
        run.samples.clear();
        run.places.clear();
    }
    const float course = source && std::isfinite(source->lap_length) ? source->lap_length : 0.0f;
    // 16383 is one less than the sample limit, so a longer course gets wider spacing instead of
    // being cut off: 20,000 m gives about 1.221 m. Up to 8,191.5 m the 0.5 m minimum holds.
    sample_spacing = std::max(course / 16383.0f, 0.5f);
    for (int t = 0; t < 2; ++t) {
        const auto i = static_cast<std::size_t>(t);
        laps[i].reset();
        // A track without a lap counts as done, so it cannot hold up the loop in analyze_step.
        done[i] = true;
        counts[i] = 0;
        runs[i].present = source && (t == 0 ? source->track_a : source->track_b);
        times[i] = source ? (t == 0 ? source->time_a : source->time_b) : -1;
    }
    for (int t = 0; t < 2; ++t) {
        const auto i = static_cast<std::size_t>(t);
        if (!runs[i].present || !source->lap) continue;
        std::optional<LoggerLap> lap = source->lap(t);
        if (!lap || !lap->run) continue;
        samplers[i].reset(runs[i], sample_spacing, course);
        done[i] = false;
        total = std::max<std::uint64_t>(total, lap->steps);
        laps[i] = std::move(lap);
    }
    torv::log_message(torv::LogLevel::Info,
                      "Analyzer: analysis of Track A %s, Track B %s (%zu pictures, a sample every %.3f m)",
                      done[0] ? "empty" : "run", done[1] ? "empty" : "run", static_cast<std::size_t>(total),
                      static_cast<double>(sample_spacing));
    // With nothing to replay finish is not run: speeds_ready stays false and analyze_step returns
    // false.
    if (done[0] && done[1]) analysing = false;
}

void Logger::analyze_stop() {
    if (!analysing) return;
    analysing = false;
    laps[0].reset();
    laps[1].reset();
}

bool Logger::analyze_step(double budget) {
    if (!analysing) return false;
    const auto now = clock ? clock : std::function<double()>(&steady_seconds);
    const double began = now();
    for (std::uint64_t pass = 0; !(done[0] && done[1]); ++pass) {
        // The first clock check comes after 63 passes, so even a zero budget makes progress on
        // every call.
        if ((pass & 63u) == 63u && now() - began > budget) return false;
        for (std::size_t i = 0; i < 2; ++i) {
            if (done[i]) continue;
            LoggerPicture picture;
            if (laps[i] && laps[i]->run(picture)) {
                ++counts[i];
                samplers[i].sample(picture);
            } else {
                done[i] = true;
            }
        }
        progress = std::max(counts[0], counts[1]);
    }
    finish();
    return true;
}

void Logger::finish() {
    laps[0].reset();
    laps[1].reset();
    analysing = false;
    // A lone track is copied to the absent side, as the cut to the shorter run would otherwise
    // empty both. `present` stays false there, and the copied sampler must be pointed at its own
    // run.
    const auto copy = [&](std::size_t from, std::size_t to) {
        runs[to].samples = runs[from].samples;
        runs[to].places = runs[from].places;
        samplers[to] = samplers[from];
        samplers[to].run = &runs[to];
    };
    if (!runs[1].present)
        copy(0, 1);
    else if (!runs[0].present)
        copy(1, 0);
    // Equal lengths let one distance range serve both runs.
    const std::size_t n = std::min(runs[0].samples.size(), runs[1].samples.size());
    for (auto& run : runs) {
        run.samples.resize(n);
        run.places.resize(n);
    }
    const double start = std::min(samplers[0].start, samplers[1].start);
    analysed_start = static_cast<float>(start);
    length = n > 0 ? static_cast<float>(sample_spacing * static_cast<double>(n - 1)) : 0.0f;
    analysed_end = static_cast<float>(start + length);
    const float top = std::max(samplers[0].top_speed, samplers[1].top_speed);
    // In km/h: a top speed of 60 m/s gives 216 + 100 = 316, and the scale below becomes 2 from
    // 2.16.
    graph_top = static_cast<float>(torv::saturate_cast<std::int32_t>(std::min(top * 3.6 + 100, 800.0)));
    vertical_scale = static_cast<float>(std::max(torv::saturate_cast<std::int32_t>(top * 9.0 / 250), 1));
    view_centre = length / 2;
    zoom = length > 0 ? std::clamp(face_width / length, 0.4f, 10.0f) : 10.0f;
    // clamp lets NaN through, so it is caught afterwards.
    if (std::isnan(zoom)) zoom = 10;
    vertical_offset = 0;
    speeds_ready = true;
    torv::log_message(torv::LogLevel::Info,
                      "Analyzer: %zu samples, %.1f m, top %.1f km/h, the speed graph's top %.0f, scale %.0f", n,
                      static_cast<double>(length), top * 3.6, static_cast<double>(graph_top),
                      static_cast<double>(vertical_scale));
}

float Logger::speed_at(int run, float distance) const {
    if (run < 0 || run > 1) return 0;
    const auto& samples = runs[static_cast<std::size_t>(run)].samples;
    if (samples.empty()) return 0;
    const auto& s = samples[lookup_index(samples.size(), sample_spacing, distance)];
    // The shift drops the three state bits; code 550 reads back as 13.75 m/s.
    return static_cast<float>((s.speed >> 3) / 40.0);
}

bool Logger::place_at(int run, float distance, float& x, float& z) const {
    if (run < 0 || run > 1) return false;
    const auto& places = runs[static_cast<std::size_t>(run)].places;
    if (places.empty()) return false;
    const LoggerPlace& p = places[lookup_index(places.size(), sample_spacing, distance)];
    x = p.x;
    z = p.z;
    return true;
}

float Logger::graph_height() const {
    float base = 10;
    const int shown = (runs[0].present && show_a ? 1 : 0) + (runs[1].present && show_b ? 1 : 0);
    // Two shown tracks with strips give a base of 114; with top 316 and scale 2 the height is 114
    // + 158 + 75 = 347.
    if (shown > 0 && (throttle_strips || brake_strips)) base = 10 + 4 + 50.0f * static_cast<float>(shown);
    return base + graph_top / vertical_scale + 75;
}

void Logger::input(float c0, float c1, float c2, float c3) {
    c0 = finite_or_zero(c0);
    c1 = finite_or_zero(c1);
    c2 = finite_or_zero(c2);
    c3 = finite_or_zero(c3);
    // The step grows with the zoom. The lower limit keeps the logarithm's factor positive (about
    // 0.8 at 0.4), so the stick never reverses its effect.
    zoom = std::clamp(zoom + c2 * 0.03125f * (std::log10(zoom) + 1.2f), 0.4f, 10.0f);
    vertical_scale = std::clamp(vertical_scale + c3 * 0.03125f * (std::log10(vertical_scale) + 1.2f), 0.5f, 4.0f);
    const float m = std::pow(std::fabs(c0), 1.5f);
    const float dx = signed_power(c0);
    float position = view_centre + 2 * dx / zoom;
    int& left = edges[0];
    int& right = edges[1];
    // Wrapping to the other end takes two pushes: the first stops at the edge (1), a centred stick
    // arms it (2), and the next push past the edge wraps. Moving within the run clears both edges.
    if (position < 0) {
        if (left == 2) {
            left = 0;
            position = length;
        } else {
            left = 1;
            position = 0;
        }
    } else if (position > length) {
        if (right == 2) {
            right = 0;
            position = 0;
        } else {
            right = 1;
            position = length;
        }
    } else if (m != 0) {
        left = right = 0;
    } else {
        if (left == 1) left = 2;
        if (right == 1) right = 2;
    }
    view_centre = position;
    const float dy = signed_power(c1);
    // Uses the scale just changed above, so a graph that shrinks pulls the offset back; one
    // shorter than the face cannot scroll.
    const float limit = std::max(graph_height() - face_height, 0.0f);
    vertical_offset = std::min(std::max(vertical_offset - 2 * dy, 0.0f), limit);
}

void Logger::read_switches() {
    // The order must match that of `switches`; a null entry leaves its flag as it was.
    bool* flags[5] = {&show_a, &show_b, &speed_curves, &throttle_strips, &brake_strips};
    for (std::size_t i = 0; i < 5; ++i)
        if (switches[i]) *flags[i] = *switches[i] != 0;
}

std::string logger_time_text(std::int64_t ms) {
    // As unsigned, a negative time becomes huge, so one test covers both empty cases. 83,456 gives
    // 1'23.456.
    const auto u = static_cast<std::uint64_t>(ms);
    if (u >= 359999999u) return "\x7f'\x7f\x7f.\x7f\x7f\x7f";
    const auto v = static_cast<long long>(u);
    char text[40];
    if (v < 3600000)
        std::snprintf(text, sizeof text, "%lld'%02lld.%03lld", v / 60000, v / 1000 % 60, v % 1000);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld'%02lld.%03lld", v / 3600000, v / 60000 % 60, v / 1000 % 60,
                      v % 1000);
    return text;
}

std::string logger_tenths(int tenths) {
    const long long v = tenths;
    const long long magnitude = std::llabs(v);
    char text[32];
    // The sign is written apart because -5 / 10 is 0 and would lose it: -5 gives "-0.5".
    std::snprintf(text, sizeof text, "%s%lld.%lld", v < 0 ? "-" : "", magnitude / 10, magnitude % 10);
    return text;
}

script::Value face_value(const LiveWidget& widget, const std::string& name) {
    const auto it = widget.stored.find(name);
    if (it == widget.stored.end() || !it->second) return {};
    return it->second->value;
}

Logger* logger_of_face(const LiveWidget& widget) {
    const script::Value control = face_value(widget, "control");
    if (control.kind != script::Kind::object) return nullptr;
    auto* object = dynamic_cast<LoggerControl*>(control.heap.get());
    // The pointer does not own the control, so it must not outlive the control object.
    return object ? &object->logger : nullptr;
}

} // namespace kelv::menu
