/*
 * Turns the stack of open levels into one flat list of element requests for a frame. For a level,
 * add_level_draws appends the background page, the page's own parts, switched-on layers, running
 * layer instances, the items with their marks and choice parts, and last the loose page elements.
 * The depth of these is normally the element's z plus 1000 per stack position. draw_list runs this
 * from the bottom level up, adds the closing and intro covers and sorts stably, so append order
 * settles ties. Opacities and effects are worked out from `ticks`, and confirm feedback is read
 * from phase, phase_ticks, feedback_style and action_item.
 */
#include "engine/base/saturate.h"
#include "engine/third_game_menus/flow_layout.h"
#include "engine/third_game_menus/menu_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torv::menu::flow {

namespace {

// Both tables are indexed by the feedback tick t modulo their length: t = 1 gives 0.6 from kPulse
// and 0.8 from kFade. kPulse climbs and jumps back, kFade falls and jumps back.
constexpr float kPulse[4] = {0.4f, 0.6f, 0.8f, 1.0f};
constexpr float kFade[5] = {1.0f, 0.8f, 0.6f, 0.4f, 0.2f};
// Depth bands: an element with z 5 in the second level sorts at 1005. The covers at 10000 lie over
// the bands of the first ten levels, and the feedback glow at 100000 lies over the covers too.
constexpr float kLevelDepth = 1000;
constexpr float kCoverDepth = 10000;
constexpr float kGlowDepth = 100000;

bool is_label(const Element& e, std::string_view label) { return e.text && *e.text == label; }
bool label_starts(const Element& e, std::string_view prefix) { return e.text && e.text->starts_with(prefix); }
bool reserved_widget(const Element& e) { return e.name == "disable" || e.name == "focus"; }

// Null for a reference without a scene or with a page index out of range, and callers then draw
// nothing for it. The pointer reaches into the scene and lives no longer than it.
const Page* page_of(const MenuSet::PageRef& ref) {
    if (!ref.scene || ref.page < 0 || static_cast<std::size_t>(ref.page) >= ref.scene->file.pages.size()) return nullptr;
    return &ref.scene->file.pages[static_cast<std::size_t>(ref.page)];
}

// A 32-tick cycle: up from 1/6 to 1 in ticks 0 to 5, held at 6, then down by 1/24 a tick to 0 at
// tick 30. The max holds tick 31 at 0, where the line would give -1/24.
float blink_factor(std::uint32_t ticks) {
    const auto f = static_cast<float>(ticks % 32);
    if (f <= 5) return (f + 1) / 6;
    if (f == 6) return 1;
    return std::max(1 - (f - 6) / 24, 0.0f);
}

// The corner wipe of a 10-second cycle: two opacities for the diagonal corner pairs.
std::array<float, 2> diagonal(std::uint32_t ticks) {
    // t runs from 0 to just under 10 seconds. The first pair appears from 2 to 2.5 s and the
    // second from 2.5 to 3 s. On the way out the second goes first, from 7 to 7.5 s, and the first
    // follows by 8 s.
    const float t = static_cast<float>(ticks % 600) / 60;
    if (t < 7) return {clamp01(2 * t - 4), clamp01(2 * t - 5)};
    std::array<float, 2> g{};
    const float u[2] = {2 * t - 15, 2 * t - 14};
    for (int k = 0; k < 2; ++k) g[k] = u[k] < 0 ? 1 : 1 - std::min(u[k], 1.0f);
    return g;
}

// A w by h rectangle with the same centre as r; sizes larger than r's stick out evenly.
MenuRect shrunk(const MenuRect& r, float w, float h) { return {r.x + (r.w - w) * 0.5f, r.y + (r.h - h) * 0.5f, w, h}; }

// Strength at the middle of the glowing element: 0.4 from t = 3 to 11, gone at 17.
float glow_a(std::int32_t t) {
    const auto f = static_cast<float>(t);
    return t <= 11 ? 0.4f * clamp01(f / 3) : 0.4f * clamp01(1 - (f - 11) / 6);
}
// Strength at the edges, trailing the middle: nothing up to t = 4, 0.4 from 10 to 18, gone at 24.
// The light so spreads outward and ends within the 26-tick feedback.
float glow_b(std::int32_t t) {
    const auto f = static_cast<float>(t);
    return t <= 18 ? 0.4f * clamp01((f - 4) / 6) : 0.4f * clamp01(1 - (f - 18) / 6);
}

} // namespace

void MenuController::add_level_draws(std::vector<ElementDraw>& out, const Level& level, bool top) const {
    const Page* page = page_of(level.page);
    if (!page) return;
    // The stack index is found by address, so `level` must refer into `levels`; a copy would get
    // the depths of index 0.
    std::size_t index = 0;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (&levels[i] == &level) index = i;
    const float base = static_cast<float>(index) * kLevelDepth;
    const MenuScene* scene = level.page.scene;

    // The returned reference points into `out` and may dangle after the next request, which can
    // reallocate. Callers finish with it, or copy what they need, before asking for another. Text
    // effects get the ticks since `start`, so a layer's text runs from the layer's birth rather
    // than from the page's opening.
    auto request = [&](const MenuScene* from, const Element& e, float alpha, bool text,
                       std::uint32_t start) -> ElementDraw& {
        ElementDraw& d = out.emplace_back();
        d.scene = from;
        d.element = &e;
        d.text = text;
        d.alpha = alpha;
        d.depth = base + element_z(e);
        if (e.text_block) text_effects(d, e, ticks - start);
        return d;
    };

    const Layout layout = layout_of(level);
    // Once the level has a scroll position of its own, it replaces the layout's shift; here it
    // places the scroll bar's thumb.
    const float row_shift = layout.row ? (level.row_scroll_set ? level.row_scroll : layout.shift) : 0;
    const Element* pinch = nullptr;
    if (layout.row)
        for (const Layer& layer : page->layers)
            if (layer.name == "hidden")
                for (const Element& e : layer.elements)
                    if (e.name == "pinch") pinch = &e;

    auto page_parts = [&](const MenuScene* from, const Page& p) {
        for (const Layer& layer : p.layers) {
            if (layer.name != "defaultLayer") continue;
            for (const Element& e : layer.elements) request(from, e, fade_alpha(e, level.opened_at), false, level.opened_at);
            for (const Element& e : layer.alt_elements) {
                // Alternates are drawn if labelled "mpeg..." or if one of the low three bits of
                // value1 is set. "disable" and "focus" are left to the item loop, which places
                // them as marks.
                if (!(label_starts(e, "mpeg") || (e.value1 & 7) != 0) || reserved_widget(e)) continue;
                const bool bar = e.name == "scroll_bar";
                if (bar && layout.row && layout.total <= e.width) continue;
                float a = fade_alpha(e, level.opened_at);
                if (is_label(e, "blink")) a *= blink_factor(ticks);
                ElementDraw& d = request(from, e, a, true, level.opened_at);
                // The body stays undrawn, while the renderer's hooks still run for the label.
                d.hide_body = label_starts(e, "mpeg");
                const bool wipe_in = is_label(e, "diagonal_in");
                if (wipe_in || is_label(e, "diagonal_out")) {
                    const std::array<float, 2> g = diagonal(ticks);
                    // The wipe out is the complement of the wipe in. Corners count clockwise from
                    // the top left, so the first value goes to top left and bottom right, the
                    // second to the other two.
                    const std::array<float, 2> c = wipe_in ? g : std::array<float, 2>{1 - g[0], 1 - g[1]};
                    d.corner_alpha = {c[0], c[1], c[0], c[1]};
                }
                if (bar && layout.row && pinch && layout.total > 0) {
                    // Copied out first, since the next request may move the storage behind d.
                    const float depth = d.depth;
                    // The pinch comes from the level's own page, so it goes with `scene` even when
                    // the bar is on the background page.
                    ElementDraw& thumb = request(scene, *pinch, a, false, level.opened_at);
                    thumb.use_rect = true;
                    // The thumb is the bar scaled to the part of the row the window shows. With
                    // bar and window 400 wide, a total of 800 and a shift of -200, it is 200 wide
                    // and starts 100 right of the bar's left edge. A row layout must carry a
                    // window, which is read here untested.
                    thumb.rect = {e.x - row_shift * e.width / layout.total, e.y,
                                  e.width * layout.window->width / layout.total, e.height};
                    thumb.depth = depth + 0.001f;
                }
            }
        }
    };
    // The background goes in first, so at equal z the stable sort leaves it under the page.
    if (const Page* back = page_of(level.background)) page_parts(level.background.scene, *back);
    page_parts(scene, *page);

    for (const auto& [name, value] : level.layer_overrides) {
        // Value 1 switches a named layer on; "defaultLayer" is skipped because page_parts has
        // drawn it.
        if (value != 1 || name == "defaultLayer") continue;
        for (const Layer& layer : page->layers) {
            if (layer.name != name) continue;
            for (const Element& e : layer.elements) request(scene, e, fade_alpha(e, level.opened_at), false, level.opened_at);
            for (const Element& e : layer.alt_elements)
                if (e.text_block && e.text) request(scene, e, fade_alpha(e, level.opened_at), true, level.opened_at);
        }
    }

    for (const LayerInst& inst : level.layers) {
        if (inst.layer < 0 || static_cast<std::size_t>(inst.layer) >= page->layers.size()) continue;
        const Layer& layer = page->layers[static_cast<std::size_t>(inst.layer)];
        auto shown = [&](const Element& e, bool text) {
            const float a = dying_alpha(e, inst);
            // Written this way round so that a NaN opacity is dropped along with zero.
            if (!(a > 0)) return;
            ElementDraw& d = request(scene, e, a, text, inst.born);
            d.dx = inst.pos[0];
            d.dy = inst.pos[1];
        };
        for (const Element& e : layer.elements) shown(e, false);
        for (const Element& e : layer.alt_elements)
            if ((e.value1 & 7) != 0 && !reserved_widget(e)) shown(e, true);
    }

    // ignore_control hides the items and marks of the top level; the levels under it keep theirs.
    if (!(top && ignore_control)) {
        const Element* window = layout.window;
        const Element* focus_mark = find_widget(*page, "focus");
        const Element* disable_mark = find_widget(*page, "disable");
        const bool feedback = top && phase == 1;
        // t counts up as phase_ticks goes down: with style 0x40, 26 gives 1 and 1 gives 26. The t
        // >= 1 test in `flashing` keeps a negative t from indexing the tables.
        const std::int32_t t = feedback ? (feedback_style == 0x40 ? 26 : 30) - phase_ticks + 1 : 0;
        for (std::size_t i = 0; i < level.items.size(); ++i) {
            const ItemState& state = level.items[i];
            if (!state.element) continue;
            const Element& e = *state.element;
            Placed placed;
            if (!place_item(level, layout, i, placed)) continue;
            const bool focused_item = static_cast<std::int32_t>(i) == level.focus;
            const bool enabled = enabled_hook ? enabled_hook(level.name, *state.item) : true;
            const float q = fade_alpha(e, level.opened_at);
            const float b = top ? level.blink : 0.25f;
            const std::uint16_t style = (e.value1 >> 12) & 3;
            // Highlight strength: the blink for style 2, a steady 0.5 for style 1, nothing for 0
            // and 3. Lower levels use a fixed blink of 0.25, so their focus stands still.
            const float h = style == 2 ? b : style == 1 ? 0.5f : 0.0f;
            const bool flashing = t >= 1 && static_cast<std::int32_t>(i) == action_item;

            // The item's own placement: the placed rectangle (or `at`), the window's clip and
            // the distance fade; greyed when disabled without a "disable" mark.
            auto placed_request = [&](const Element& el, float alpha, const MenuRect* at) -> ElementDraw& {
                ElementDraw& d = request(scene, el, alpha, false, level.opened_at);
                if (window) {
                    d.use_rect = true;
                    d.rect = at ? *at : placed.box;
                    d.clip = true;
                    d.clip_rect = placed.clip;
                    d.alpha *= placed.fade;
                } else if (at) {
                    d.use_rect = true;
                    d.rect = *at;
                }
                if (!enabled && !disable_mark) d.brightness = 0.5f;
                return d;
            };
            auto glow = [&](const Element& el, const MenuRect* at) {
                ElementDraw& d = placed_request(el, 1, at);
                d.effect = static_cast<std::uint8_t>(ElementEffect::glow);
                d.depth = kGlowDepth;
                d.effect_a = glow_a(t);
                d.effect_b = glow_b(t);
            };

            // A focused item with a child element shows the child in its place: centred in the box
            // inside a window, otherwise at the element's corner in the child's size. The child
            // takes the parent's depth, so it sorts where the item would.
            if (focused_item && !e.children.empty()) {
                const Element& s = e.children.front();
                float a = fade_alpha(s, level.opened_at);
                if (flashing && feedback_style == 0xC0) a *= kFade[t % 5];
                const MenuRect at = window ? shrunk(placed.box, s.width, s.height) : MenuRect{e.x, e.y, s.width, s.height};
                ElementDraw& d = placed_request(s, a, &at);
                d.depth = base + element_z(e);
                if (!enabled) d.brightness = 0.5f;
                // The parent is laid back over the child at opacity p. Feedback style 0x80 makes
                // it flicker: t = 4 gives 0.6, t = 3 gives 0. Without feedback, element style 2
                // shows it while the blink is under 0.5; a blink of 0.25 gives 0.5.
                float p = 0;
                if (flashing)
                    p = feedback_style == 0x80 ? 1 - kPulse[t % 4] : 0;
                else if (style == 2)
                    p = (0.5f - h) * 2;
                // The small step lifts the parent over the child. At depths where a float can't
                // hold the step, append order does the same.
                if (p > 0) placed_request(e, q * p, nullptr).depth += 0.0001f;
            } else {
                float a = q;
                if (flashing && feedback_style == 0xC0) a *= kFade[t % 5];
                if (flashing && feedback_style == 0x80) a *= kPulse[t % 4];
                placed_request(e, a, nullptr);
                // Without a "focus" widget the highlight is a flash request laid just above the
                // item.
                if (focused_item && !focus_mark && h > 0) {
                    ElementDraw& d = placed_request(e, q, nullptr);
                    d.effect = static_cast<std::uint8_t>(ElementEffect::flash);
                    d.effect_a = h;
                    d.depth += 0.0001f;
                }
            }
            // The mark keeps its own size and z and is centred on the item. Before the fade q,
            // style 1 gives it full opacity and style 2 with a blink of 0.25 gives 0.75.
            if (focused_item && focus_mark && style != 0) {
                ElementDraw& d =
                    request(scene, *focus_mark, std::min(h + 0.5f, 1.0f) * q, false, level.opened_at);
                d.use_rect = true;
                d.rect = shrunk(placed.box, focus_mark->width, focus_mark->height);
            }
            // This mark is stretched over the whole box, and its step of 0.0002 puts it above the
            // 0.0001 highlights.
            if (!enabled && disable_mark) {
                ElementDraw& d = request(scene, *disable_mark, q, false, level.opened_at);
                d.use_rect = true;
                d.rect = placed.box;
                d.depth = base + element_z(e) + 0.0002f;
            }

            // A list whose name starts with "free" has a chosen part only while focused on the top
            // level; otherwise `chosen` stays -1 and its parts are drawn plain. Other lists fall
            // back to 0 when no choice is stored.
            const bool free_list = state.choice_list && state.item->name.starts_with("free");
            std::int32_t chosen = -1;
            if (state.choice_list && (!free_list || (top && focused_item))) {
                const auto it = choices.find(choice_key(level.name, state.item->name));
                chosen = it == choices.end() ? 0 : it->second;
            }
            const bool chosen_valid = chosen >= 0 && static_cast<std::size_t>(chosen) < state.parts.size();
            const Element* chosen_part = chosen_valid ? state.parts[static_cast<std::size_t>(chosen)] : nullptr;
            // The glow goes either here on the item or, when the chosen part has a child, on that
            // part in the loop below.
            if (flashing && feedback_style == 0x40 && !(chosen_part && !chosen_part->children.empty())) glow(e, nullptr);

            for (std::size_t j = 0; j < state.parts.size(); ++j) {
                const Element* part = state.parts[j];
                if (!part) continue;
                if (static_cast<std::int32_t>(j) != chosen || part->children.empty()) {
                    placed_request(*part, fade_alpha(*part, level.opened_at), nullptr);
                    continue;
                }
                const Element& k = part->children.front();
                const MenuRect at =
                    window ? shrunk(placed.box, k.width, k.height) : MenuRect{part->x, part->y, k.width, k.height};
                placed_request(k, fade_alpha(k, level.opened_at), &at).depth = base + element_z(*part);
                if (flashing && feedback_style == 0x40) glow(*part, &at);
                // With a blink above 0.5 this opacity is negative, and the renderer skips such a
                // request.
                if (free_list && (part->value1 & 0x3000) == 0x2000)
                    placed_request(*part, (0.5f - b) * 2 * fade_alpha(*part, level.opened_at), nullptr).depth +=
                        0.0001f;
            }
        }
    }

    // Without a window, page elements that belong to no item are drawn as they stand. An x of 640
    // or more lies past the page's right edge and is skipped, as is a NaN. Item elements are left
    // out even when ignore_control has hidden them.
    if (!layout.window) {
        for (const Element& e : page->elements) {
            if (!(e.x < 640)) continue;
            bool owned = false;
            for (const ItemState& state : level.items) {
                if (state.element == &e ||
                    std::find(state.parts.begin(), state.parts.end(), &e) != state.parts.end()) {
                    owned = true;
                    break;
                }
            }
            if (!owned) request(scene, e, fade_alpha(e, level.opened_at), false, level.opened_at);
        }
    }
}

std::vector<ElementDraw> MenuController::draw_list() const {
    std::vector<ElementDraw> out;
    for (std::size_t i = 0; i < levels.size(); ++i) add_level_draws(out, levels[i], i + 1 == levels.size());
    auto cover = [&](float alpha) {
        ElementDraw& d = out.emplace_back();
        d.effect = static_cast<std::uint8_t>(ElementEffect::fill);
        d.use_rect = true;
        d.rect = {0, 0, 640, 448};
        d.depth = kCoverDepth;
        d.alpha = alpha;
    };
    // The closing cover thickens over 15 counts, 5 giving a third, and a negative count means no
    // closing. The intro cover thins over 30 ticks, 15 giving one half.
    if (close_count >= 0) cover(std::min(static_cast<float>(close_count) / 15, 1.0f));
    if (intro) cover(clamp01(1 - static_cast<float>(ticks - intro_start) / 30));
    // A depth that is not a number (an element's z comes from file bits) sorts last, so the
    // order stays a strict one.
    auto key = [](float depth) { return std::isnan(depth) ? std::numeric_limits<float>::infinity() : depth; };
    std::stable_sort(out.begin(), out.end(),
                     [&](const ElementDraw& a, const ElementDraw& b) { return key(a.depth) < key(b.depth); });
    return out;
}

} // namespace torv::menu::flow
