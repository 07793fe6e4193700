// The page drawer's set-up and its walk over a live page tree: visibility, opacity, alpha,
// transforms, clipping, drawn boxes, deferred popups and the class dispatch.

#include "game/menu_pages/page_drawer.h"

#include "engine/base/log.h"
#include "engine/base/program_image.h"
#include "engine/base/saturate.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/formats/read_fonts.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/widgets.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace kelv {

using menu::Affine;
using menu::LiveWidget;
using menu::Rect;
using menu::Widget;

namespace {

// Layout coordinates live in this 640 by 480 space; set_clip, color_face and image_face repeat its
// width as a literal, so the numbers must change together.
constexpr Rect kPage{0, 0, 640, 480};

// A layout number that is finite, else the default.
float num(const Widget& layout, std::string_view name, float fallback) {
    // The finiteness test comes after the narrowing, so a number too large for a float also gives
    // the fallback.
    const auto v = static_cast<float>(layout.number(name, fallback));
    return std::isfinite(v) ? v : fallback;
}

std::int32_t whole(const Widget& layout, std::string_view name) {
    return torv::saturate_cast<std::int32_t>(layout.number(name, 0));
}

bool one_of(const std::string& c, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (c == n) return true;
    return false;
}

// Alpha sits in the top byte: 0xFFFFFFFF with alpha 0x80 becomes 0x80FFFFFF. The old alpha is
// replaced, not multiplied.
std::uint32_t with_alpha(std::uint32_t rgba, std::uint8_t alpha) { return (rgba & 0x00FFFFFFu) | (std::uint32_t{alpha} << 24); }

// The search starts at the widget itself and climbs its parents. The depth limit ends it even on a
// looped chain; null means no RootWindow was found, and callers test for that.
const LiveWidget* page_of(const LiveWidget& w) {
    const LiveWidget* p = &w;
    for (int depth = 0; p && depth <= menu::kMaxWidgetDepth + 1; ++depth) {
        if (p->is("RootWindow")) return p;
        p = p->parent_widget();
    }
    return nullptr;
}

// Overwrites the first property of that name with a single value, or appends a new one. Appending
// may move the list, so pointers into it don't survive the call.
void set_text_property(Widget& layout, const std::string& name, const std::string& value) {
    for (menu::Property& p : layout.properties)
        if (p.name == name) {
            p.values = {value};
            return;
        }
    layout.properties.push_back(menu::Property{name, "string", {value}, {}, {}, false});
}

} // namespace

// A missing callback, a null image, colours that can't be found and a std::exception all end in
// opaque white; only the exception is logged.
ButtonColors button_colors_of(const std::function<std::shared_ptr<const torv::CoreImage>()>& program) {
    ButtonColors white;
    for (auto& c : white) c = menu::TextColor{255, 255, 255, 255};
    try {
        const auto image = program ? program() : nullptr;
        if (image)
            if (const auto found = menu::find_button_colors(image->memory)) return *found;
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "The program's button colours: %s", e.what());
    }
    return white;
}

// The first disc's answer, white included, is kept for the rest of the run. White returned for
// want of a disc is not kept, so a later call looks again.
ButtonColors program_button_colors(App& app) {
    static std::optional<ButtonColors> found;
    if (found) return *found;
    Disc* disc = app.disc();
    if (!disc) {
        ButtonColors white;
        for (auto& c : white) c = menu::TextColor{255, 255, 255, 255};
        return white;
    }
    found = button_colors_of([disc] { return disc->program_image(); });
    return *found;
}

namespace {

PageDrawer::Services app_services(App& app) {
    // The callbacks hold the App by reference, so it must outlive the drawer that owns these
    // services.
    PageDrawer::Services s{app.renderer(), {}, program_button_colors(app), mod_picture_source(app)};
    // Asked each time: opening another disc replaces the App's file system.
    s.read = [&app](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        torv::Vfs* vfs = app.vfs();
        return vfs ? vfs->read(path) : std::nullopt;
    };
    s.texture_pack = [&app] { return app.texture_pack(); };
    return s;
}

} // namespace

PageDrawer::PageDrawer(App& app) : PageDrawer(app_services(app)) {}

// load_fonts reads through services_, so it can run only once the services have been moved in.
PageDrawer::PageDrawer(Services services) : services_(std::move(services)) { load_fonts(); }

// The caches own raw SDL textures. Destroying a renderer frees its textures too, so the drawer
// must go before the renderer does.
PageDrawer::~PageDrawer() {
    for (auto& [key, c] : cached_)
        if (c.texture) SDL_DestroyTexture(c.texture);
    for (auto& [key, t] : atlases_)
        if (t) SDL_DestroyTexture(t);
    for (auto& [face, a] : kanji_atlases_)
        if (a.texture) SDL_DestroyTexture(a.texture);
}

void PageDrawer::load_fonts() {
    if (!services_.read) return;
    const std::shared_ptr<const torv::texture_pack::Pack> pack = services_.texture_pack ? services_.texture_pack() : nullptr;
    for (const char* path : {"font/system.fnt", "font/menu.fnt", "font/race.fnt"}) {
        const auto bytes = services_.read(path);
        if (!bytes) continue;
        try {
            // The fonts are stored before the spacing is read, so a failure in the spacing leaves
            // this file's fonts usable.
            font_files_.push_back(menu::read_fonts(*bytes, pack.get()));
            for (auto& [name, spacing] : menu::read_font_spacing(*bytes)) spacing_.emplace(name, spacing);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "%s: %s", path, e.what());
        }
    }
    // fonts_ points into font_files_, so the index is built once all files are in; changing that
    // list later could leave pointers dangling. emplace keeps the first entry, so for a duplicate
    // name system.fnt wins over menu.fnt, and menu.fnt over race.fnt.
    for (const auto& file : font_files_)
        for (const auto& font : file.fonts) fonts_.emplace(font.name, &font);
}

void PageDrawer::use(menu::Project& project) {
    project_ = &project;
    const std::string language = project.language.substr(0, 2);
    // The entry is made before loading, so a language whose font is missing or broken stays null
    // and its files are not tried again on each draw.
    auto [it, fresh] = kanji_fonts_.try_emplace(language);
    if (fresh && services_.read) {
        for (const std::string& path : menu::kanji_font_paths(language)) {
            const auto bytes = services_.read(path);
            if (!bytes) continue;
            try {
                it->second = std::make_shared<const menu::KanjiFont>(menu::KanjiFont::parse(*bytes));
            } catch (const std::exception& e) {
                torv::log_message(torv::LogLevel::Warn, "%s: %s", path.c_str(), e.what());
            }
            // Reached after a failed parse as well: the first path that can be read settles the
            // outcome, and only unreadable paths move on to the next.
            break;
        }
    }
    kanji_ = it->second;
}

// Draws in two passes. The first walks the tree and queues open popups in overs_; the second draws
// those over everything else. The queue holds raw widget pointers, so the tree must not change
// during the call.
void PageDrawer::draw(menu::Project& project, const LiveWidget& root, float offset_x, float offset_y, float scale,
                      int state, const Affine& affine, float opacity) {
    use(project);
    offset_x_ = offset_x;
    offset_y_ = offset_y;
    scale_ = scale;
    page_ = root.name;
    widgets_drawn = 0;
    affine_ = affine;
    if (frame % 60 == 0) {
        for (auto it = cached_.begin(); it != cached_.end();) {
            // A texture goes once it has been unused for more than 600 frames: at frame 1200 one
            // last used at 599 is destroyed, one used at 600 stays. The entry holds a raw pointer,
            // so destroying must precede erasing.
            if (it->second.used + 600 < frame) {
                if (it->second.texture) SDL_DestroyTexture(it->second.texture);
                it = cached_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = pack_keys_.begin(); it != pack_keys_.end();)
            it = it->second.first.expired() ? pack_keys_.erase(it) : std::next(it);
    }
    for (auto it = tips_.begin(); it != tips_.end();) it = it->second.used + 600 < frame ? tips_.erase(it) : std::next(it);
    set_clip(kPage);
    overs_.clear();
    // widget() adds these bits to the state of every widget it visits, in both passes.
    pass_state_ = static_cast<std::uint32_t>(state);
    deferring_ = true;
    widget(root, kPage, opacity, kPage, 0);
    std::vector<Over> overs;
    // The second pass runs over a local list with deferring off, so nothing is added while it is
    // being walked. A popup nested in a popup is passed over.
    overs.swap(overs_);
    deferring_ = false;
    for (const Over& over : overs) {
        // A popup starts from the full page clip, so its menu's clipping doesn't cut it, but it
        // keeps the transform, opacity and state recorded at the menu.
        set_clip(kPage);
        affine_ = over.affine;
        widget(*over.widget, over.parent, over.opacity, kPage, over.state);
    }
    deferring_ = true;
    overs_.clear();
    SDL_SetRenderClipRect(services_.renderer, nullptr);
}

// Draws one widget as if it lay directly on the page at full opacity. Open popups below it are
// skipped, not queued, and pass_state_ stays as the last draw left it. Only deferring_ is put
// back; the page name, offsets, scale and transform keep the values given here.
void PageDrawer::draw_one(menu::Project& project, const std::string& page, const LiveWidget& w, float offset_x,
                          float offset_y, float scale, const Affine& affine) {
    use(project);
    offset_x_ = offset_x;
    offset_y_ = offset_y;
    scale_ = scale;
    page_ = page;
    affine_ = affine;
    set_clip(kPage);
    const bool deferring = deferring_;
    deferring_ = false;
    widget(w, kPage, 1, kPage, 0);
    deferring_ = deferring;
    SDL_SetRenderClipRect(services_.renderer, nullptr);
}

// Takes a rectangle in page space; affine_ is not applied, so callers pass transformed boxes
// through bounds() first.
void PageDrawer::set_clip(const Rect& rect) {
    Rect r = rect;
    // A whole-page clip skips the snapping below, which would cut its height of 480 to 223 steps,
    // about 477.86.
    const bool whole = r.x <= 0 && r.y <= 0 && r.x + r.width >= 640 && r.height >= 480;
    if (fonts_.count("hn_14") && !whole) {
        const auto field = [](float v) {
            // Snaps down to steps of 15/7 page units: 100 gives 46 steps, about 98.57. The factor
            // is a hair under 7/15, so exact multiples drop a step: 15 becomes 6.9999996, then 6,
            // then about 12.86.
            return static_cast<float>(std::trunc(static_cast<double>(v) * static_cast<double>(0.46666664f)) * 15.0 / 7.0);
        };
        r.x = std::trunc(r.x);
        r.width = std::trunc(r.width);
        r.y = field(r.y);
        r.height = field(r.height);
    }
    // Pixels far outside any window are held to a range whose differences still fit an int.
    const auto at = [](float v) { return std::clamp<std::int64_t>(torv::saturate_round<std::int64_t>(v), -(1 << 29), 1 << 29); };
    // Both edges are rounded and then subtracted, so neighbouring clips meet exactly. At scale
    // 1.5, units 0 to 1 and 1 to 2 become pixels 0 to 2 and 2 to 3; rounding the widths themselves
    // would make them overlap.
    const std::int64_t x = at(offset_x_ + scale_ * r.x), y = at(offset_y_ + scale_ * r.y);
    const SDL_Rect clip{static_cast<int>(x), static_cast<int>(y),
                        static_cast<int>(at(offset_x_ + scale_ * r.x + scale_ * r.width) - x),
                        static_cast<int>(at(offset_y_ + scale_ * r.y + scale_ * r.height) - y)};
    SDL_SetRenderClipRect(services_.renderer, &clip);
}

// Draws a widget's own face, then its children on top in list order. The early exits for hidden
// widgets come before affine_ or the clip is touched; any return added after that must restore
// both.
void PageDrawer::widget(const LiveWidget& w, const Rect& parent, float opacity_in, const Rect& clip,
                        std::uint32_t inherited) {
    const Widget& L = w.widget;
    const std::uint32_t s = menu::drawn_state(w, inherited);
    const std::uint32_t t = s | pass_state_;
    if (L.find("visible") && L.number("visible") == 0) return;
    if (!menu::state_shows(t, whole(L, "visible_condition"), whole(L, "visible_compare"))) return;
    Rect r = parent;
    // Positions are relative to the parent's corner: a child at 10,5 in a parent at 100,50 lands
    // at 110,55. Without geometry a widget fills its parent's box.
    if (const auto g = w.geometry()) r = Rect{parent.x + g->x, parent.y + g->y, g->width, g->height};
    // Opacity multiplies down the tree, so 0.5 inside 0.5 gives 0.25. The negated test below also
    // rejects NaN.
    const float e = std::clamp(num(L, "opacity", 1), 0.0f, 1.0f) * opacity_in;
    if (!(e > 0)) return;
    const float sx = num(L, "sx", 1), sy = num(L, "sy", 1);
    if (sx != 1 || sy != 1) {
        // Scales about the centre: x 10 and width 100 with sx 2 become x -40 and width 200, the
        // centre staying at 60. Children are placed from the scaled box, but their own sizes are
        // not scaled.
        r.x += (sx - 1) * r.width * -0.5f;
        r.y += (sy - 1) * r.height * -0.5f;
        r.width *= sx;
        r.height *= sy;
    }
    ++widgets_drawn;
    const Affine saved = affine_;
    const std::string& c = L.class_name;
    const float a = std::clamp(num(L, "alpha", 1), 0.0f, 1.0f);
    const bool alpha_on_colours = one_of(c, {"FrameImageFace", "ProgressFace", "ColorFace", "ImageFace"});
    // These four classes carry alpha in their colours; for the rest it is multiplied into the
    // face's opacity. Children receive e, so alpha never reaches them.
    const float own = alpha_on_colours ? e : e * a;
    const Affine T = menu::widget_transform(L, r);
    if (!T.identity()) affine_ = affine_.then(T);
    if (boxes) {
        // The weak pointer lets the reader of a box check that the raw widget pointer still holds;
        // it stays empty for a widget not owned by a shared_ptr.
        std::weak_ptr<const LiveWidget> alive;
        if (auto held = w.weak_from_this().lock()) alive = std::static_pointer_cast<const LiveWidget>(held);
        boxes->push_back(menu::DrawnBox{&w, menu::cut(clip, bounds(r)), alive});
    }
    std::vector<std::uint32_t> colors = L.colors("color");
    if (alpha_on_colours && L.find("alpha")) {
        // With no colour to carry it, the alpha goes on white. An alpha of 0.5 gives byte 128.
        if (colors.empty()) colors.push_back(0xFFFFFFFFu);
        const auto byte = torv::saturate_round<std::uint8_t>(a * 255.0f);
        for (auto& col : colors) col = with_alpha(col, byte);
    }
    const bool additive = num(L, "blend", 0) != 0;

    if (c == "FrameImageFace") {
        frame_face(L, r, colors, own, additive);
    } else if (c == "ColorFace") {
        color_face(L, r, colors, own, additive, clip);
    } else if (c == "ImageFace" || c == "ProgressFace") {
        image_face(w, r, colors, own, additive, clip);
    } else if (c == "ToolTipFace" && num(L, "detached", 0) == 0 && L.text("value").empty() && L.text("text").empty() &&
               !L.find("key")) {
        // A tooltip with no text of its own shows that of the page's focused widget. The key is
        // set on a copy, so the live layout stays empty and follows the focus on the next draw.
        Widget copy = L;
        if (const LiveWidget* page = page_of(w))
            if (const auto focus = page->focus_widget.lock())
                if (num(focus->widget, "tooltip", 0) != 0 && !focus->widget.text("tooltip_key").empty()) {
                    const LiveWidget* focus_page = page_of(*focus);
                    set_text_property(copy, "key", focus->widget.text("tooltip_key"));
                    set_text_property(copy, "key_page", focus_page ? focus_page->name : page_);
                }
        text(copy, r, own, clip, &w, false);
    } else if (one_of(c, {"TextFace", "InputTextFace", "InputNumberFace", "ToolTipFace", "TextBoxFace"})) {
        text(L, r, own, clip, &w, c == "InputTextFace" && (t & menu::kStateFocus) != 0);
    } else if (c == "ColorChipFace") {
        chip(L, r, own, colors);
    } else if (c == "GraphFace") {
        graph(L, r, own);
    } else if (c == "FlashFace") {
        set_clip(menu::cut(clip, bounds(r)));
        flash(w, r, own);
        set_clip(clip);
    } else if (face_hook && project_) {
        const Rect b = bounds(r);
        const SDL_FRect pixels{offset_x_ + scale_ * b.x, offset_y_ + scale_ * b.y, scale_ * b.width, scale_ * b.height};
        face_hook(w, *project_, page_, r, pixels, own);
    }

    const bool clips = L.find("clip") ? L.number("clip") != 0 : menu::clips_by_default(c);
    Rect child_clip = clip;
    bool clipped = false;
    if (clips) {
        child_clip = menu::cut(clip, bounds(r));
        // Nothing below could be seen, so the walk stops here, before the clip changes and before
        // any popup is queued; only affine_ needs restoring.
        if (!(child_clip.width > 0) || !(child_clip.height > 0)) {
            affine_ = saved;
            return;
        }
        set_clip(child_clip);
        clipped = true;
    }
    const bool popups = c == "OptionMenu" && num(L, "is_popuped", 0) != 0;
    for (const auto& child : w.children) {
        if (!child) continue;
        if (popups && child->name == "popup") {
            // Saves the menu's box, opacity, state and transform, since affine_ will have moved on
            // by the time the second pass runs.
            if (deferring_) overs_.push_back(Over{child.get(), r, e, t, affine_});
            continue;
        }
        widget(*child, r, e, child_clip, t);
    }
    if (clipped) set_clip(clip);
    affine_ = saved;
}

void PageDrawer::color_face(const Widget& L, const Rect& r, const std::vector<std::uint32_t>& colors, float opacity,
                            bool additive, const Rect& clip) {
    const float radius = num(L, "round", 0);
    // A square-cornered, untransformed box spanning the page, within half a unit at each side, is
    // carried on into the side margins, unless a narrower clip confines it.
    if (side_margin > 0 && affine_.identity() && radius == 0 && r.x <= 0.5f && r.x + r.width >= 639.5f && clip.x <= 0 &&
        clip.x + clip.width >= 640) {
        set_clip(Rect{-side_margin, clip.y, 640 + 2 * side_margin, clip.height});
        if (colors.size() >= 4) {
            fill(r, colors, opacity, additive, 0);
            // Colours 0 and 3 belong to the left edge, 1 and 2 to the right. Each strip repeats
            // its edge's pair, so the gradient keeps its place on the page instead of stretching.
            // With a margin of 80 and a box from 0 to 640, the strips cover -80 to 0 and 640 to
            // 720.
            fill(Rect{-side_margin, r.y, side_margin + r.x, r.height}, {colors[0], colors[0], colors[3], colors[3]},
                 opacity, additive, 0);
            fill(Rect{r.x + r.width, r.y, side_margin + 640 - r.x - r.width, r.height},
                 {colors[1], colors[1], colors[2], colors[2]}, opacity, additive, 0);
        } else {
            fill(Rect{-side_margin, r.y, 640 + 2 * side_margin, r.height}, colors, opacity, additive, 0);
        }
        set_clip(clip);
        return;
    }
    fill(r, colors, opacity, additive, radius);
}

void PageDrawer::image_face(const LiveWidget& w, const Rect& r, const std::vector<std::uint32_t>& colors,
                            float opacity, bool additive, const Rect& clip) {
    const Widget& L = w.widget;
    std::array<SDL_FPoint, 4> corners{};
    bool has_corners = false;
    // Custom corners need at least four items; a missing or non-finite coordinate counts as 0.
    if (const menu::Property* p = L.find("texcoord"); p && p->items.size() > 3) {
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& v = p->items[i].values;
            const auto value = [&](std::size_t k) {
                if (v.size() <= k) return 0.0f;
                const float f = std::strtof(v[k].c_str(), nullptr);
                return std::isfinite(f) ? f : 0.0f;
            };
            corners[i] = SDL_FPoint{value(0), value(1)};
        }
        has_corners = true;
    }
    // Points into the runtime's own picture map, so it is good only for this call.
    const torv::Tex1::Image* kept = nullptr;
    if (w.runtime && L.find("image_chunk")) {
        const auto& pictures = w.runtime->state().kept_pictures;
        if (const auto it = pictures.find(L.text("image_chunk")); it != pictures.end()) kept = &it->second;
    }
    if (side_margin > 0 && L.class_name == "ImageFace" && affine_.identity() && num(L, "blend", 0) == 0 &&
        r.x <= 0.5f && r.x + r.width >= 639.5f && r.y <= 0.5f && r.y + r.height >= 447.5f && clip.x <= 0 &&
        clip.x + clip.width >= 640) {
        // A picture filling the page gets black side bars that fade with its opacity. The clip
        // must be widened first, as it may end at the page's edge, and put back before the picture
        // is drawn.
        set_clip(Rect{-side_margin, clip.y, 640 + 2 * side_margin, clip.height});
        fill(Rect{-side_margin, r.y, side_margin, r.height}, {0xFF000000u}, opacity, false, 0);
        fill(Rect{640, r.y, side_margin, r.height}, {0xFF000000u}, opacity, false, 0);
        set_clip(clip);
    }
    image(L.text("image_path"), r, colors, opacity, additive, has_corners ? corners.data() : nullptr,
          num(L, "from_disk", 0) != 0, kept);
}

// The transform works in page units, so it comes before scale and offset: untransformed x 10 at
// scale 2 and offset 5 gives pixel 25.
SDL_FPoint PageDrawer::pixel(float x, float y) const {
    float ax = 0, ay = 0;
    affine_.apply(x, y, ax, ay);
    return SDL_FPoint{offset_x_ + scale_ * ax, offset_y_ + scale_ * ay};
}

} // namespace kelv
