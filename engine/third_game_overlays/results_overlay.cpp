/*
 * Times the sequence of result panels and builds each frame of the sliding bars and their texts.
 * ResultPanelFlow::update advances the clock and switches panels, view turns that state into an
 * elapsed time, a delay and a fade, and ResultsOverlay::frame lays out bars and texts from them
 * without drawing. draw then sends the bars to the menu renderer and writes the texts on top. load
 * has to succeed first, and a Frame points into scene, so it must be used before the next load.
 */
#include "engine/third_game_overlays/results_overlay.h"

#include "engine/base/log.h"
#include "engine/base/saturate.h"
#include "engine/gs/game_fonts.h"
#include "engine/race/menu_time_text.h"
#include "engine/third_game_data/car_database.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace torv::race {

using menu::Element;
using menu::Layer;
using menu::MenuScene;
using menu::Page;

namespace {

// Tries the label as a car, then the variant lookup, then the variant table from its end, so the
// last of several entries with one label wins. The result may point at the label argument itself,
// so that string has to outlive its use.
const std::string* base_label_of(const data::CarDatabase& cars, const std::string& label) {
    if (cars.car(label)) return &label;
    if (const data::CarVariant* v = cars.variant(label); v && !v->base_label.empty()) return &v->base_label;
    const std::span<const data::CarVariant> all = cars.variants();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->label == label) return &it->base_label;
    return nullptr;
}

const Element* find_in(const std::vector<Element>& list, std::string_view name) {
    for (const Element& e : list)
        if (e.name == name) return &e;
    return nullptr;
}

// The layers in order (elements, then texts), then the page's own elements.
const Element* find(const Page& page, std::string_view name) {
    for (const Layer& layer : page.layers) {
        if (const Element* e = find_in(layer.elements, name)) return e;
        if (const Element* e = find_in(layer.alt_elements, name)) return e;
    }
    return find_in(page.elements, name);
}

} // namespace

std::string result_car_name(const data::CarDatabase& cars, const std::string& label, bool with_second_name) {
    const std::string* base = base_label_of(cars, label);
    const data::Car* car = base ? cars.car(*base) : nullptr;
    if (!car || car->name.empty()) return label;
    std::string name = car->name;
    if (with_second_name && car->second_name.find_first_not_of(' ') != std::string::npos) {
        name += ' ';
        name += car->second_name;
    }
    return name;
}

std::string result_time_text(bool first, bool finished, double time, double leader_time, std::int32_t laps_down) {
    if (!finished) return "Running...";
    if (first) return " " + menu_time_text(time);
    if (laps_down >= 1) return "+" + std::to_string(laps_down) + (laps_down == 1 ? " lap" : " laps");
    if (!std::isfinite(time) || !std::isfinite(leader_time)) return "+" + menu_time_text(-1.0);
    // Each time is rounded before subtracting: 61.2344 against 60.0006 gives 61234 - 60001 = 1233,
    // where the raw difference would round to 1234. A negative gap becomes 0, and the cap below
    // keeps the conversion to unsigned defined.
    const double gap = std::max(std::round(time * 1000) - std::round(leader_time * 1000), 0.0);
    return "+" + menu_time_text(gap >= 4'294'967'295.0 ? 4'294'967'295u : static_cast<unsigned int>(gap));
}

void ResultPanelFlow::reset(bool multi_panels) {
    *this = ResultPanelFlow{};
    multi = multi_panels;
    // A panel that leads on to another holds for 10 s and the last one for 15 s; update follows
    // the same rule.
    hold = multi ? 10 : 15;
}

bool ResultPanelFlow::update(double now, std::int32_t rows, bool count, bool advance) {
    const double previous = last_time;
    // Updated even during a fade-out, so the first step counted on the next panel is one call's
    // time and not the whole gap.
    last_time = now;
    counting = counting || count;
    if (leave_start >= 0) {
        // Half a second is what view needs to bring fade to 0 (1 - 2 * 0.5), so the two must
        // change together.
        if (now - leave_start >= 0.5) {
            const std::int32_t old = panel;
            panel = old == 0 ? 1 : 2;
            panel_start = now;
            leave_start = -1;
            hold = old == 0 ? 10 : 15;
            if (old != 0) counting = true;
        }
        return false;
    }
    // Until the bars are in, neither advance nor the hold has any effect. With 8 rows the race
    // result waits 7.96 s; frame starts the closing bar at 5 + 1 + 0.96 = 6.96 s, which leaves it
    // one second to settle.
    const double intro = std::clamp(rows, 0, 8) * 0.12 + (panel == 0 ? 7.0 : 2.0);
    if (now - panel_start >= intro) {
        const double step = now - previous;
        // A clock that runs backwards does not lengthen the hold. While counting is off, only
        // advance moves on.
        if (counting && std::isfinite(step)) hold -= std::max(step, 0.0);
        if (advance || hold < 0) {
            if (multi && panel != 2) {
                leave_start = now;
                return false;
            }
            return true;
        }
    }
    return false;
}

ResultPanelView ResultPanelFlow::view(double now) const {
    ResultPanelView v;
    v.panel = panel;
    v.elapsed = now - panel_start;
    v.delay = panel == 0 ? 5 : 0;
    v.fade = leave_start < 0 ? 1.0f : clamp01(1 - 2 * (now - leave_start));
    return v;
}

bool ResultsOverlay::load(const Vfs& vfs, SDL_Renderer* sdl_renderer, const std::string& folder) {
    try {
        MenuScene fresh = MenuScene::load(vfs, "menu/" + folder + "/result1.pmb");
        // The renderer is given the address of scene, so the old one goes before scene is
        // overwritten. loaded is set before the new renderer is built, so that a throw from there
        // makes the handler clear the half-finished state.
        renderer.reset();
        scene = std::move(fresh);
        loaded = true;
        renderer = std::make_unique<menu::MenuRenderer>(sdl_renderer);
        renderer->set_scene(&scene);
        fonts_installed = false; // the new renderer gets the game fonts at its first draw
        return true;
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Results: %s", e.what());
        if (loaded) {
            renderer.reset();
            scene = MenuScene{};
            loaded = false;
        }
        return false;
    }
}

std::vector<std::size_t> ResultsOverlay::shown_rows(std::span<const ResultRow> rows) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < std::min(rows.size(), kShownRows); ++i) shown.push_back(i);
    if (rows.size() > kShownRows) {
        // With 12 rows and the player at index 10, the result is 0 to 6 and then 10.
        const auto player = std::find_if(rows.begin(), rows.end(), [](const ResultRow& r) { return r.player; });
        if (player != rows.end() && static_cast<std::size_t>(player - rows.begin()) >= kShownRows)
            shown.back() = static_cast<std::size_t>(player - rows.begin());
    }
    return shown;
}

ResultsOverlay::Frame ResultsOverlay::frame(std::span<const ResultRow> rows, const ResultPanelView& view) const {
    Frame out;
    const double d = view.elapsed - view.delay;
    if (!loaded || !(d >= 0) || !(view.fade > 0) || scene.file.pages.empty()) return out;
    const Page& page = scene.file.pages.front();
    const char* title_name = view.panel == 0 ? "b_title_result" : view.panel == 1 ? "b_title_point" : "b_title_total_point";
    const Element* title = find(page, title_name);
    const Element* bar = find(page, "b_bar");
    if (!title || !bar) return out;
    const Element* backdrop = find(page, "z_8_black1");
    const Element* term = find(page, "b_term");
    const Element* term_backdrop = find(page, "z8_black8");
    const Element* seiko = find(page, "z9_seiko");

    // top is measured downward from the page's upper edge, while the rects count upward from the
    // bottom: top 44 with height 32 becomes y = 372. The clip rect keeps only what lies below
    // clip_line.
    const auto add = [&](const Element& e, double top, float a, double clip_line) {
        menu::ElementDraw q;
        q.scene = &scene;
        q.element = &e;
        q.use_rect = true;
        q.rect = {e.x, static_cast<float>(448 - top - e.height), e.width, e.height};
        q.alpha = view.fade * a;
        q.clip = true;
        q.clip_rect = {0, 0, 640, static_cast<float>(448 - clip_line)};
        out.requests.push_back(q);
    };
    add(*title, 44, clamp01(2 * d), 0);

    const std::vector<std::size_t> shown = shown_rows(rows);
    const std::size_t n = shown.size();
    std::vector<float>& alphas = out.row_alphas;
    double centre = 44 + title->height / 2.0;
    const Element* previous = title;
    // One pass per row and a last one for the closing bar, starting 0.12 s apart from d = 1.
    for (std::size_t i = 0; i <= n && d >= 1 + 0.12 * static_cast<double>(i); ++i) {
        const bool closing = i == n;
        const Element* e = closing ? term : bar;
        if (!e) break;
        const double t = d - (1 + 0.12 * static_cast<double>(i));
        // Each 1/60 s covers 19 per cent of the remaining distance, whatever the frame rate; after
        // 0.1 s p is 1 - 0.81^6, about 0.72.
        const double p = t <= 0 ? 0 : 1 - std::pow(0.81, 60 * t);
        // Cutting at the previous bar's centre makes the new one emerge from beneath it. centre
        // accumulates down the list, so a bar also follows the movement of those above.
        const double clip_line = centre;
        centre += (previous->height + e->height) / 2.0 * p;
        const double top = centre - e->height / 2.0;
        const float a = clamp01((closing ? 2.0 : 2.5) * t);
        add(*e, top, a, clip_line);
        if (const Element* back = closing ? term_backdrop : backdrop) add(*back, top, a, clip_line);
        if (closing && seiko) add(*seiko, top + 2, a, clip_line);
        if (!closing) {
            out.row_tops.emplace_back(shown[i], static_cast<float>(top));
            alphas.push_back(a);
        }
        previous = e;
    }

    for (std::size_t k = 0; k < out.row_tops.size(); ++k) {
        // row_alphas leaves out the panel's fade, so it is multiplied in here and again in draw.
        const float a = alphas[k] * view.fade;
        if (!(a > 0)) continue;
        const auto [r, top] = out.row_tops[k];
        const ResultRow& row = rows[r];
        const auto alpha = static_cast<std::uint8_t>(std::clamp(255.0f * a, 0.0f, 255.0f));
        const SDL_Color grey{204, 204, 204, alpha};
        const SDL_Color own = row.player ? SDL_Color{255, 200, 0, alpha} : grey;
        const float y = top + 18;
        // r indexes the full list, so a player moved up into the eighth bar still shows the true
        // place.
        out.texts.push_back({"rank#1", std::to_string(r + 1), false, 42, y, 1, 2, 0.5f, 0.5f, grey});
        out.texts.push_back({"sw_16#1", row.name, true, 144, y, 0, 2, 0.87f, 1, own});
        out.texts.push_back({"sw_16#1", row.time, false, 600, y, 2, 2, 0.87f, 1, own});
    }
    return out;
}

void ResultsOverlay::draw(SDL_Renderer* sdl_renderer, text::GameFonts& fonts, std::span<const ResultRow> rows,
                          const ResultPanelView& view, const SDL_FRect& viewport, std::vector<SDL_FRect>* row_rects) {
    (void)sdl_renderer;
    // Filled before the early return, so a frame that draws nothing leaves an empty rectangle for
    // every row.
    if (row_rects) row_rects->assign(rows.size(), SDL_FRect{0, 0, 0, 0});
    const Frame f = frame(rows, view);
    if (f.requests.empty() || !renderer) return;
    if (!fonts_installed && !fonts.names().empty()) {
        renderer->set_text_drawer(menu::make_game_font_drawer(fonts));
        fonts_installed = true;
    }
    menu::RenderOptions options;
    options.pictures = true;
    options.texts = true;
    renderer->draw_elements(f.requests, options, viewport);
    draw_overlay_texts(fonts, f.texts, viewport);
    if (row_rects) {
        const float sx = viewport.w / 640.0f, sy = viewport.h / 448.0f;
        for (std::size_t k = 0; k < f.row_tops.size(); ++k) {
            if (!(f.row_alphas[k] * view.fade > 0)) continue;
            const auto [r, top] = f.row_tops[k];
            (*row_rects)[r] = SDL_FRect{viewport.x + 66 * sx, viewport.y + viewport.h * (top + 5) / 448.0f, 58 * sx, 26 * sy};
        }
    }
}

} // namespace torv::race
