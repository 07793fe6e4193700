#include "game/menu_actors/layout_packing.h"

#include "engine/base/saturate.h"
#include "game/menu_actors/actor_services.h"
#include "game/menu_actors/object.h"
#include "game/menu_actors/script_args.h"
#include "game/menu_widgets/live_widget.h"
#include "game/menu_widgets/menu_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelv::menu {

namespace {

enum class Kind { none, stack, row, column, grid };

// Numbers that are not finite (a layout text may overflow a float) count as 0.
float finite(double v) {
    const auto f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

float num(const LiveWidget& w, std::string_view name, float fallback = 0) {
    return finite(w.widget.number(name, fallback));
}

bool present(const LiveWidget& w, std::string_view name) { return w.widget.find(name) != nullptr; }

bool left_out(const LiveWidget& w) { return present(w, "visible") && w.widget.number("visible", 1) == 0; }

bool packs(const LiveWidget& w) { return num(w, "packing") != 0; }

// The first property when present and non-zero, else the second's truth when present.
bool flag_pair(const LiveWidget& w, std::string_view first, std::string_view second) {
    if (present(w, first) && num(w, first) != 0) return true;
    return present(w, second) && num(w, second) != 0;
}

Kind kind_of(const LiveWidget& w) {
    const std::string& c = w.widget.class_name;
    if (c == "HBox") return Kind::row;
    if (c == "VBox") return Kind::column;
    if (c == "MBox") return Kind::grid;
    if (c == "RootWindow" || c == "OptionMenu" || c == "ScaleBar" || c == "FBox" || c == "SliderBar")
        return Kind::stack;
    return Kind::none;
}

struct Size {
    float w = 0;
    float h = 0;
};

struct Pads {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
};

Pads pads_of(const LiveWidget& w) {
    const float bw = num(w, "border_width");
    const float bh = num(w, "border_height");
    return {num(w, "pad_left", bw), num(w, "pad_right", bw), num(w, "pad_top", bh), num(w, "pad_bottom", bh)};
}

// A grid's columns: at least 1, at most the children it holds.
std::size_t grid_columns(const LiveWidget& w, std::size_t counted) {
    const auto c = torv::saturate_cast<std::int32_t>(w.widget.number("column", 2));
    const std::size_t columns = c < 1 ? 1 : static_cast<std::size_t>(c);
    return std::max<std::size_t>(1, std::min(columns, counted));
}

// A counted child with what its placement needs.
struct Entry {
    LiveWidget* widget = nullptr;
    Size asked;
    Rect rect; // after the resize to its request
    bool expand_x = false;
    bool expand_y = false;
    bool fill_x = false;
    bool fill_y = false;
    bool end = false;
};

class Packer {
public:
    void update(LiveWidget& w);
    void draw(LiveWidget& w);

private:
    Size asked(const LiveWidget& w, const Rect& current) const;
    bool counts(const LiveWidget& child, bool container_packs) const {
        return !is_face(child) && !left_out(child) && packs(child) == container_packs;
    }
    void place_stack(const Entry& e, const Pads& pads, float ex, float ey);
    void place_box(const LiveWidget& w, bool row, const Rect& area, const Pads& pads, Size request);
    void place_grid(const LiveWidget& w, const Rect& area, const Pads& pads, Size request);
    static void follow(LiveWidget& face, float pw, float ph);

    std::unordered_map<const LiveWidget*, Size> requests_;
    std::vector<Entry> entries_;
    std::vector<Size> sizes_;
    std::vector<float> columns_;
    std::vector<float> rows_;
    std::vector<float> column_x_;
    std::vector<float> row_y_;
    std::vector<char> column_grows_;
    std::vector<char> row_grows_;
};

Size Packer::asked(const LiveWidget& w, const Rect& current) const {
    if (!packs(w)) return {current.width, current.height};
    Size s;
    if (const auto it = requests_.find(&w); it != requests_.end()) s = it->second;
    if (present(w, "pack_allocate_x") && num(w, "pack_allocate_x") == 0) s.w = current.width;
    if (present(w, "pack_allocate_y") && num(w, "pack_allocate_y") == 0) s.h = current.height;
    if (present(w, "minimum_width")) s.w = std::max(s.w, num(w, "minimum_width"));
    if (present(w, "minimum_height")) s.h = std::max(s.h, num(w, "minimum_height"));
    return s;
}

void Packer::update(LiveWidget& w) {
    if (w.is("TextFace")) {
        Size s;
        if (const TextMeasure& measure = text_measure(); measure.measure) measure.measure(w, s.w, s.h);
        requests_[&w] = {finite(s.w), finite(s.h)};
        return;
    }
    if (w.children.empty() || left_out(w)) return;
    for (const auto& child : w.children)
        if (child) update(*child);
    const Kind kind = kind_of(w);
    if (kind == Kind::none) return;

    const bool container_packs = packs(w);
    sizes_.clear();
    for (const auto& child : w.children)
        if (child && counts(*child, container_packs)) sizes_.push_back(asked(*child, rect_of(*child)));
    const Pads pads = pads_of(w);
    Size request;
    if (kind == Kind::stack) {
        for (const Size& s : sizes_) {
            request.w = std::max(request.w, s.w);
            request.h = std::max(request.h, s.h);
        }
    } else if (kind == Kind::row || kind == Kind::column) {
        const bool row = kind == Kind::row;
        const float spacing = num(w, "spacing");
        float along = 0, across = 0;
        for (std::size_t i = 0; i < sizes_.size(); ++i) {
            along += (row ? sizes_[i].w : sizes_[i].h) + (i > 0 ? spacing : 0.0f);
            across = std::max(across, row ? sizes_[i].h : sizes_[i].w);
        }
        request = row ? Size{along, across} : Size{across, along};
    } else if (!sizes_.empty()) {
        const std::size_t columns = grid_columns(w, sizes_.size());
        const float column_spacing = num(w, "column_spacing");
        const float row_spacing = num(w, "row_spacing");
        for (std::size_t first = 0; first < sizes_.size(); first += columns) {
            const std::size_t last = std::min(first + columns, sizes_.size());
            float width = 0, height = 0;
            for (std::size_t i = first; i < last; ++i) {
                width += sizes_[i].w + (i > first ? column_spacing : 0.0f);
                height = std::max(height, sizes_[i].h);
            }
            request.w = std::max(request.w, width);
            request.h += height + (first > 0 ? row_spacing : 0.0f);
        }
    }
    requests_[&w] = {pads.left + pads.right + request.w, pads.top + pads.bottom + request.h};
}

void Packer::draw(LiveWidget& w) {
    if (left_out(w)) return;
    const Rect area = rect_of(w);
    const bool container_packs = packs(w);
    const Kind kind = kind_of(w);
    entries_.clear();
    for (const auto& child : w.children) {
        if (!child) continue;
        LiveWidget& c = *child;
        const bool face = is_face(c);
        const bool out = left_out(c);
        const bool child_packs = packs(c);
        const bool counted = !face && !out && child_packs == container_packs;
        Rect rect = rect_of(c);
        Size a{rect.width, rect.height};
        if (!face && !out && child_packs) {
            a = asked(c, rect);
            rect.width = a.w;
            rect.height = a.h;
            // A child that is placed below is written once, at its place.
            if (!counted || kind == Kind::none) put(c, rect);
        }
        if (!counted) continue;
        Entry e;
        e.widget = &c;
        e.asked = a;
        e.rect = rect;
        e.expand_x = flag_pair(c, "pack_expand_x", "x_expand");
        e.expand_y = flag_pair(c, "pack_expand_y", "y_expand");
        e.fill_x = flag_pair(c, "pack_fill_x", "x_fill");
        e.fill_y = flag_pair(c, "pack_fill_y", "y_fill");
        e.end = num(c, "pack_end") != 0 || num(c, "pack_reverse") != 0;
        entries_.push_back(e);
    }
    if (kind != Kind::none && !entries_.empty()) {
        const Pads pads = pads_of(w);
        Size request;
        if (const auto it = requests_.find(&w); it != requests_.end()) request = it->second;
        if (kind == Kind::stack) {
            for (const Entry& e : entries_) place_stack(e, pads, area.width - request.w, area.height - request.h);
        } else if (kind == Kind::grid) {
            place_grid(w, area, pads, request);
        } else {
            place_box(w, kind == Kind::row, area, pads, request);
        }
    }
    for (const auto& child : w.children) {
        if (!child) continue;
        follow(*child, area.width, area.height);
        draw(*child);
    }
}

void Packer::place_stack(const Entry& e, const Pads& pads, float ex, float ey) {
    Rect r = e.rect;
    if (e.expand_x) {
        r.x = pads.left + (e.fill_x ? 0.0f : ex / 2);
        if (e.fill_x) r.width += ex;
    }
    if (e.expand_y) {
        r.y = pads.top + (e.fill_y ? 0.0f : ey / 2);
        if (e.fill_y) r.height += ey;
    }
    put(*e.widget, r);
}

void Packer::place_box(const LiveWidget& w, bool row, const Rect& area, const Pads& pads, Size request) {
    const float main_size = row ? area.width : area.height;
    const float cross_size = row ? area.height : area.width;
    const float main_start = row ? pads.left : pads.top;
    const float main_end = row ? pads.right : pads.bottom;
    const float cross_start = row ? pads.top : pads.left;
    const float cross_space = cross_size - cross_start - (row ? pads.bottom : pads.right);
    std::size_t expanding = 0;
    for (const Entry& e : entries_) expanding += (row ? e.expand_x : e.expand_y) ? 1 : 0;
    const float extra =
        expanding > 0 ? (main_size - (row ? request.w : request.h)) / static_cast<float>(expanding) : 0.0f;
    const float spacing = entries_.size() >= 2 ? num(w, "spacing") : 0.0f;
    float front = main_start;
    float back = main_size - main_end;
    for (const Entry& e : entries_) {
        const float m = row ? e.asked.w : e.asked.h;
        const float c = row ? e.asked.h : e.asked.w;
        const bool grows = row ? e.expand_x : e.expand_y;
        const bool fills = row ? e.fill_x : e.fill_y;
        const bool grows_across = row ? e.expand_y : e.expand_x;
        const bool fills_across = row ? e.fill_y : e.fill_x;
        const float slot = grows ? m + extra : m;
        const float along_size = grows && fills ? slot : m;
        const float inset = grows && !fills ? extra / 2 : 0.0f;
        float across = cross_start, across_size = c;
        if (grows_across) {
            if (fills_across) across_size = cross_space;
            else across = cross_start + (cross_space - c) / 2;
        }
        float start;
        if (e.end) {
            start = back - slot;
            back -= slot + spacing;
        } else {
            start = front;
            front += slot + spacing;
        }
        const float along = start + inset;
        put(*e.widget, row ? Rect{along, across, along_size, across_size} : Rect{across, along, across_size, along_size});
    }
}

void Packer::place_grid(const LiveWidget& w, const Rect& area, const Pads& pads, Size request) {
    const std::size_t n = entries_.size();
    const std::size_t columns = grid_columns(w, n);
    const std::size_t rows = (n + columns - 1) / columns;
    columns_.assign(columns, 0.0f);
    rows_.assign(rows, 0.0f);
    column_grows_.assign(columns, 0);
    row_grows_.assign(rows, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const Entry& e = entries_[k];
        const std::size_t i = k / columns, j = k % columns;
        columns_[j] = std::max(columns_[j], e.asked.w);
        rows_[i] = std::max(rows_[i], e.asked.h);
        column_grows_[j] = column_grows_[j] || e.expand_x;
        row_grows_[i] = row_grows_[i] || e.expand_y;
    }
    const auto growing_columns = static_cast<float>(std::count(column_grows_.begin(), column_grows_.end(), 1));
    const auto growing_rows = static_cast<float>(std::count(row_grows_.begin(), row_grows_.end(), 1));
    const float ex = growing_columns > 0 ? (area.width - request.w) / growing_columns : 0.0f;
    const float ey = growing_rows > 0 ? (area.height - request.h) / growing_rows : 0.0f;
    const float column_spacing = num(w, "column_spacing");
    const float row_spacing = num(w, "row_spacing");
    column_x_.resize(columns);
    row_y_.resize(rows);
    float x = pads.left;
    for (std::size_t j = 0; j < columns; ++j) {
        if (column_grows_[j]) columns_[j] += ex;
        column_x_[j] = x;
        x += columns_[j] + column_spacing;
    }
    float y = pads.top;
    for (std::size_t i = 0; i < rows; ++i) {
        if (row_grows_[i]) rows_[i] += ey;
        row_y_[i] = y;
        y += rows_[i] + row_spacing;
    }
    const float right_edge = area.width - pads.right;
    for (std::size_t k = 0; k < n; ++k) {
        const Entry& e = entries_[k];
        const std::size_t i = k / columns, j = k % columns;
        Rect r{column_x_[j], row_y_[i], e.asked.w, e.asked.h};
        if (column_grows_[j]) {
            if (e.fill_x) r.width = columns_[j];
            else r.x += (columns_[j] - e.asked.w) / 2;
        }
        if (row_grows_[i]) {
            if (e.fill_y) r.height = rows_[i];
            else r.y += (rows_[i] - e.asked.h) / 2;
        }
        // Mirrored: the same slot measured from the row's right end.
        if (e.end) r.x = right_edge - (r.x - pads.left) - r.width;
        put(*e.widget, r);
    }
}

void Packer::follow(LiveWidget& face, float pw, float ph) {
    if (!is_face(face)) return;
    const auto geometry = face.geometry();
    if (!geometry) return;
    if (present(face, "pack_pw")) {
        const float old_w = num(face, "pack_pw");
        const float old_h = num(face, "pack_ph");
        if (old_w == pw && old_h == ph) return;
        Rect r = *geometry;
        if (old_w > 0) {
            r.x *= pw / old_w;
            r.width *= pw / old_w;
        }
        if (old_h > 0) {
            r.y *= ph / old_h;
            r.height *= ph / old_h;
        }
        put(face, r);
    }
    face.set_property("pack_pw", args::of_float(pw));
    face.set_property("pack_ph", args::of_float(ph));
}

// Values a float property can hold and read back unchanged: finite, no denormals.
float writable(float v) { return std::isfinite(v) && std::fabs(v) >= FLT_MIN ? v : 0.0f; }

} // namespace

Rect rect_of(const LiveWidget& widget) {
    if (const auto g = widget.geometry())
        return {finite(g->x), finite(g->y), finite(g->width), finite(g->height)};
    const std::string& c = widget.widget.class_name;
    if (c == "Project" || c == "RootWindow") return {0, 0, 640, 480};
    if (c == "ColorWindow") return {0, 0, 100, 100};
    if (is_face(widget)) return {};
    return {0, 0, 128, 128};
}

void put(LiveWidget& widget, const Rect& rect) {
    const Rect r{writable(rect.x), writable(rect.y), rect.width > 0 ? writable(rect.width) : 0.0f,
                 rect.height > 0 ? writable(rect.height) : 0.0f};
    if (const auto g = widget.geometry(); g && g->x == r.x && g->y == r.y && g->width == r.width && g->height == r.height)
        return;
    widget.set_property("x", args::of_float(r.x));
    widget.set_property("y", args::of_float(r.y));
    widget.set_property("w", args::of_float(r.width));
    widget.set_property("h", args::of_float(r.height));
}

void note_face_sizes(LiveWidget& widget) {
    const Rect area = rect_of(widget);
    for (const auto& child : widget.children) {
        if (!child) continue;
        if (is_face(*child) && child->geometry() && !present(*child, "pack_pw")) {
            child->set_property("pack_pw", args::of_float(area.width));
            child->set_property("pack_ph", args::of_float(area.height));
        }
        note_face_sizes(*child);
    }
}

void pack_page(LiveWidget& page) {
    note_face_sizes(page);
    Packer packer;
    packer.update(page);
    packer.draw(page);
}

} // namespace kelv::menu
