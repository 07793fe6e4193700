/*
 * Lays out a page's widget tree in three passes over one flat array. `read` copies each widget's
 * packing properties into a node, `update` works out requested sizes from the leaves up, and
 * `draw` places children from the page down, since a child's place depends on its container's
 * final size. Boxes share spare room among expanding children, while faces are scaled along with
 * their container. Positions are relative to the container. The free functions at the end read,
 * write and prepare the rectangle of single widgets outside a pass.
 */
#include "game/menu_actors/layout_packing.h"

#include "engine/base/saturate.h"
#include "game/menu/object.h"
#include "game/menu/script_args.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_actors/actor_services.h"
#include "game/formats/menu_text.h"
#include "game/menu_widgets/widgets.h"
#include "game/menu_widgets/text_measure.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelv::menu {

namespace {

// A widget of kind `none` arranges nothing, but its children are still resized to their requests
// and visited.
enum class Kind : std::uint8_t { none, stack, row, column, grid };

// Numbers that are not finite (a layout text may overflow a float) count as 0.
float finite(double v) {
    const auto f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

bool present(const LiveWidget& w, std::string_view name) { return w.widget.find(name) != nullptr; }

Kind kind_of(std::string_view c) {
    switch (c.size()) {
    case 4: return c == "HBox" ? Kind::row : c == "VBox" ? Kind::column : c == "MBox" ? Kind::grid : c == "FBox" ? Kind::stack : Kind::none;
    case 8: return c == "ScaleBar" ? Kind::stack : Kind::none;
    case 9: return c == "SliderBar" ? Kind::stack : Kind::none;
    case 10: return c == "RootWindow" || c == "OptionMenu" ? Kind::stack : Kind::none;
    default: return Kind::none;
    }
}

// The properties the packer reads.
enum Field : std::uint8_t {
    // The order must match `kFieldNames`, as the enumerator is the index there. It is also the bit
    // number in the 64-bit `seen` mask of `read_node`, so there is room for at most 64 fields.
    packing, visible, is_face_flag, border_width, border_height, pad_left, pad_right, pad_top, pad_bottom, spacing,
    column, column_spacing, row_spacing, pack_expand_x, x_expand, pack_expand_y, y_expand, pack_fill_x, x_fill,
    pack_fill_y, y_fill, pack_end, pack_reverse, pack_allocate_x, pack_allocate_y, minimum_width, minimum_height,
    pack_pw, pack_ph, geometry, field_count
};

constexpr std::array<std::string_view, field_count> kFieldNames{
    "packing",       "visible",       "is_face",        "border_width",    "border_height",   "pad_left",
    "pad_right",     "pad_top",       "pad_bottom",     "spacing",         "column",          "column_spacing",
    "row_spacing",   "pack_expand_x", "x_expand",       "pack_expand_y",   "y_expand",        "pack_fill_x",
    "x_fill",        "pack_fill_y",   "y_fill",         "pack_end",        "pack_reverse",    "pack_allocate_x",
    "pack_allocate_y", "minimum_width", "minimum_height", "pack_pw",       "pack_ph",         "geometry"};

// A slot of the field table for a name: its length, first, middle and last bytes.
constexpr std::size_t field_slot(std::string_view name) {
    // The name must not be empty. For "column": 6 * 2 + 99 * 7 + 117 * 13 + 110 * 3 = 2556, and
    // 2556 % 256 gives slot 252.
    const auto b = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
    return (name.size() * 2 + b(0) * 7 + b(name.size() / 2) * 13 + b(name.size() - 1) * 3) % 256;
}

// Built at compile time; two names in one slot stop the build.
constexpr std::array<Field, 256> kFieldTable = [] {
    std::array<Field, 256> out{};
    out.fill(field_count);
    for (std::uint8_t f = 0; f < field_count; ++f) {
        Field& slot = out[field_slot(kFieldNames[f])];
        // A throw reached during constant evaluation is a compile error. A new field that collides
        // needs other multipliers in `field_slot`.
        if (slot != field_count) throw "two packing fields share a slot";
        slot = static_cast<Field>(f);
    }
    return out;
}();

// The field of a property name, or field_count: one table look-up and one comparison.
Field field_of(std::string_view name) {
    if (name.empty()) return field_count;
    const Field f = kFieldTable[field_slot(name)];
    // An unused slot holds `field_count`, which must be ruled out before it indexes the names. The
    // comparison is needed because unknown names can hash to a used slot.
    return f != field_count && kFieldNames[f] == name ? f : field_count;
}

// `leading_number`, with whole numbers of up to nine digits read at once.
double number_text(const std::string& t) {
    const std::size_t sign = !t.empty() && t[0] == '-' ? 1 : 0;
    // Nine digits stay below the 32-bit limit, so the sum cannot overflow. "-120" is read here;
    // "12.5", a lone "-" and the empty text go on to `leading_number`.
    if (t.size() > sign && t.size() - sign <= 9) {
        std::int32_t v = 0;
        std::size_t i = sign;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + (t[i] - '0');
        if (i == t.size()) return sign ? -v : v;
    }
    return leading_number(t);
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

// What a pass needs of one widget, read in one walk over its properties. Widgets are kept
// in the tree's pre-order; `end` is the index after the widget's subtree.
struct Node {
    LiveWidget* widget = nullptr;
    // Stepping with `c = nodes_[c].end` from index + 1 visits the direct children only. A leaf has
    // `end` equal to its own index + 1.
    std::size_t end = 0;
    Rect rect;     // current, kept up to date as the pass writes
    Rect geometry; // as the property reads, when present
    Kind kind = Kind::none;
    bool text_face = false;
    bool face = false;
    bool has_geometry = false;
    bool left_out = false;
    bool packs = false;
    bool expand_x = false;
    bool expand_y = false;
    bool fill_x = false;
    bool fill_y = false;
    bool end_packed = false;
    bool keep_width = false;
    bool keep_height = false;
    bool has_minimum_width = false;
    bool has_minimum_height = false;
    bool has_pack_pw = false;
    // Set by `update` for text faces and for boxes with children; other packed widgets ask for
    // size 0 unless a kept or minimum size applies.
    bool has_request = false;
    float minimum_width = 0;
    float minimum_height = 0;
    float pack_pw = 0;
    float pack_ph = 0;
    float spacing = 0;
    float column_spacing = 0;
    float row_spacing = 0;
    std::size_t columns = 2;
    Pads pads;
    Size request;
};

// A pair of flags: the first when present and non-zero, else the second's truth when present.
bool flag_pair(const std::array<double, field_count>& v, std::uint64_t seen, Field first, Field second) {
    if ((seen >> first & 1) && v[first] != 0) return true;
    return (seen >> second & 1) && v[second] != 0;
}

void read_node(LiveWidget& w, Node& n) {
    std::array<double, field_count> v{};
    std::uint64_t seen = 0;
    for (const Property& p : w.widget.properties) {
        const Field f = field_of(p.name);
        if (f == field_count || (seen >> f & 1)) continue; // the first of a name counts
        if (f == geometry) {
            // As `Widget::rect` reads it: four values or none.
            if (p.values.size() < 4) continue;
            n.has_geometry = true;
            n.geometry = {static_cast<float>(number_text(p.values[0])), static_cast<float>(number_text(p.values[1])),
                          static_cast<float>(number_text(p.values[2])), static_cast<float>(number_text(p.values[3]))};
        } else {
            // A property without a value reads as 0, except that a bare "visible" means shown.
            v[f] = p.values.empty() ? (f == visible ? 1.0 : 0.0) : number_text(p.values[0]);
        }
        seen |= std::uint64_t{1} << f;
    }
    const auto has = [&](Field f) { return (seen >> f & 1) != 0; };
    const auto number = [&](Field f, float fallback) { return has(f) ? finite(v[f]) : fallback; };
    n.widget = &w;
    const std::string& c = w.widget.class_name;
    n.kind = kind_of(c);
    n.text_face = c.size() == 8 && c == "TextFace";
    // An explicit "is_face" decides either way; without it the class name's ending does.
    n.face = has(is_face_flag) ? v[is_face_flag] != 0 : c.size() >= 4 && std::string_view(c).substr(c.size() - 4) == "Face";
    n.left_out = has(visible) && v[visible] == 0;
    n.packs = finite(v[packing]) != 0;
    n.expand_x = flag_pair(v, seen, pack_expand_x, x_expand);
    n.expand_y = flag_pair(v, seen, pack_expand_y, y_expand);
    n.fill_x = flag_pair(v, seen, pack_fill_x, x_fill);
    n.fill_y = flag_pair(v, seen, pack_fill_y, y_fill);
    n.end_packed = v[pack_end] != 0 || v[pack_reverse] != 0;
    n.keep_width = has(pack_allocate_x) && v[pack_allocate_x] == 0;
    n.keep_height = has(pack_allocate_y) && v[pack_allocate_y] == 0;
    n.has_minimum_width = has(minimum_width);
    n.has_minimum_height = has(minimum_height);
    n.minimum_width = finite(v[minimum_width]);
    n.minimum_height = finite(v[minimum_height]);
    n.has_pack_pw = has(pack_pw);
    n.pack_pw = finite(v[pack_pw]);
    n.pack_ph = finite(v[pack_ph]);
    if (n.kind != Kind::none) {
        const float bw = finite(v[border_width]);
        const float bh = finite(v[border_height]);
        // A side's own padding wins even when it is 0; the border applies only to sides that have
        // none.
        n.pads = {number(pad_left, bw), number(pad_right, bw), number(pad_top, bh), number(pad_bottom, bh)};
        n.spacing = finite(v[spacing]);
        n.column_spacing = finite(v[column_spacing]);
        n.row_spacing = finite(v[row_spacing]);
        // Two columns by default and at least one, so the grid code can divide by the count.
        const auto columns = torv::saturate_cast<std::int32_t>(has(column) ? v[column] : 2.0);
        n.columns = columns < 1 ? 1 : static_cast<std::size_t>(columns);
    }
    // `geometry` keeps the raw values while `rect` is cleaned for arithmetic. A NaN in the raw
    // copy never compares equal, so `put_node` replaces it when it places the widget.
    if (n.has_geometry) n.rect = {finite(n.geometry.x), finite(n.geometry.y), finite(n.geometry.width), finite(n.geometry.height)};
    else n.rect = rect_of(w);
}

// Values a float property can hold and read back unchanged: finite, no denormals.
float writable(float v) { return std::isfinite(v) && std::fabs(v) >= FLT_MIN ? v : 0.0f; }

// Widths and heights below 0 (and NaN) become 0.
Rect writable(const Rect& r) {
    return {writable(r.x), writable(r.y), r.width > 0 ? writable(r.width) : 0.0f, r.height > 0 ? writable(r.height) : 0.0f};
}

// Exact comparison works because written values have passed `writable`, which drops what would not
// read back unchanged.
bool same(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; }

void write(LiveWidget& widget, const Rect& r) {
    widget.set_property("x", args::of_float(r.x));
    widget.set_property("y", args::of_float(r.y));
    widget.set_property("w", args::of_float(r.width));
    widget.set_property("h", args::of_float(r.height));
}

// A counted child with what its placement needs.
struct Entry {
    std::size_t node = 0;
    Size asked;
    Rect rect; // after the resize to its request
};

class Packer {
public:
    // Reads the page's tree; notes the sizes of faces that have none yet.
    void read(LiveWidget& w, const Rect* container);
    void update(std::size_t index);
    void draw(std::size_t index);

private:
    Size asked(const Node& n) const;
    // A packed container arranges its packed children and an unpacked one its unpacked children.
    // Faces and invisible widgets take no room in either.
    bool counts(const Node& child, bool container_packs) const {
        return !child.face && !child.left_out && child.packs == container_packs;
    }
    void put_node(Node& n, const Rect& rect);
    void place_stack(const Node& container);
    void place_box(const Node& container, bool row);
    void place_grid(const Node& container);
    void follow(Node& face, float pw, float ph);

    // The nodes stay in place once `read` is done, so later passes may hold references to them.
    // The vectors below are scratch space shared by all levels of the recursion, and a nested call
    // overwrites them.
    std::vector<Node> nodes_;
    std::vector<Entry> entries_;
    std::vector<Size> sizes_;
    std::vector<float> columns_;
    std::vector<float> rows_;
    std::vector<float> column_x_;
    std::vector<float> row_y_;
    std::vector<char> column_grows_;
    std::vector<char> row_grows_;
};

void Packer::read(LiveWidget& w, const Rect* container) {
    if (nodes_.empty()) nodes_.reserve(256);
    const std::size_t index = nodes_.size();
    Node& n = nodes_.emplace_back();
    read_node(w, n);
    // A face seen for the first time notes its container's size from before this pass. When the
    // pass then resizes the container, `follow` has the old size to scale from.
    if (container && n.face && n.has_geometry && !n.has_pack_pw) {
        w.set_property("pack_pw", args::of_float(container->width));
        w.set_property("pack_ph", args::of_float(container->height));
        n.has_pack_pw = true;
        n.pack_pw = container->width;
        n.pack_ph = container->height;
    }
    // Copied because the recursion adds nodes and may move the array, which would leave `n`
    // dangling. For the same reason the node is looked up again by index afterwards.
    const Rect area = n.rect;
    for (const auto& child : w.children)
        if (child) read(*child, &area);
    nodes_[index].end = nodes_.size();
}

Size Packer::asked(const Node& n) const {
    // An unpacked widget asks for the size it already has.
    if (!n.packs) return {n.rect.width, n.rect.height};
    Size s = n.has_request ? n.request : Size{};
    // The kept size replaces the request and the minimum is applied last: a request of 50, a kept
    // width of 80 and a minimum of 100 give 100.
    if (n.keep_width) s.w = n.rect.width;
    if (n.keep_height) s.h = n.rect.height;
    if (n.has_minimum_width) s.w = std::max(s.w, n.minimum_width);
    if (n.has_minimum_height) s.h = std::max(s.h, n.minimum_height);
    return s;
}

void Packer::update(std::size_t index) {
    Node& n = nodes_[index];
    // Comes before the test for invisible widgets, so hidden text is measured as well. Without a
    // measuring function the request is 0 by 0.
    if (n.text_face) {
        Size s;
        if (const TextMeasure& measure = text_measure(); measure.measure) measure.measure(*n.widget, s.w, s.h);
        n.has_request = true;
        n.request = {finite(s.w), finite(s.h)};
        return;
    }
    if (n.end == index + 1 || n.left_out) return;
    // The children go first, as their requests feed this one. It also has to happen before
    // `sizes_` is filled, since the nested calls clear it.
    for (std::size_t c = index + 1; c < n.end; c = nodes_[c].end) update(c);
    if (n.kind == Kind::none) return;

    sizes_.clear();
    for (std::size_t c = index + 1; c < n.end; c = nodes_[c].end)
        if (counts(nodes_[c], n.packs)) sizes_.push_back(asked(nodes_[c]));
    Size request;
    if (n.kind == Kind::stack) {
        for (const Size& s : sizes_) {
            request.w = std::max(request.w, s.w);
            request.h = std::max(request.h, s.h);
        }
    } else if (n.kind == Kind::row || n.kind == Kind::column) {
        const bool row = n.kind == Kind::row;
        float along = 0, across = 0;
        for (std::size_t i = 0; i < sizes_.size(); ++i) {
            // Spacing goes between children only: widths 10, 20 and 30 with spacing 5 ask for 70.
            along += (row ? sizes_[i].w : sizes_[i].h) + (i > 0 ? n.spacing : 0.0f);
            across = std::max(across, row ? sizes_[i].h : sizes_[i].w);
        }
        request = row ? Size{along, across} : Size{across, along};
    } else if (!sizes_.empty()) {
        // With fewer children than columns, the columns that would stay empty are left out.
        const std::size_t columns = std::min(n.columns, sizes_.size());
        for (std::size_t first = 0; first < sizes_.size(); first += columns) {
            const std::size_t last = std::min(first + columns, sizes_.size());
            float width = 0, height = 0;
            for (std::size_t i = first; i < last; ++i) {
                width += sizes_[i].w + (i > first ? n.column_spacing : 0.0f);
                height = std::max(height, sizes_[i].h);
            }
            // The widest row sets the width, while row heights add up with the spacing between
            // them.
            request.w = std::max(request.w, width);
            request.h += height + (first > 0 ? n.row_spacing : 0.0f);
        }
    }
    n.has_request = true;
    n.request = {n.pads.left + n.pads.right + request.w, n.pads.top + n.pads.bottom + request.h};
}

void Packer::put_node(Node& n, const Rect& rect) {
    const Rect r = writable(rect);
    // An unchanged rectangle is not written, so a page already in place causes no property writes
    // here.
    if (n.has_geometry && same(n.geometry, r)) return;
    write(*n.widget, r);
    n.has_geometry = true;
    n.geometry = r;
    n.rect = r;
}

void Packer::draw(std::size_t index) {
    const Node& n = nodes_[index];
    // The whole subtree of an invisible widget keeps its old places.
    if (n.left_out) return;
    entries_.clear();
    for (std::size_t c = index + 1; c < n.end; c = nodes_[c].end) {
        Node& child = nodes_[c];
        const bool counted = counts(child, n.packs);
        Size a{child.rect.width, child.rect.height};
        Rect rect = child.rect;
        // Packed children take their requested size, whatever the container's kind. Faces and
        // invisible children keep theirs.
        if (!child.face && !child.left_out && child.packs) {
            a = asked(child);
            rect.width = a.w;
            rect.height = a.h;
            // A child that is placed below is written once, at its place.
            if (!counted || n.kind == Kind::none) put_node(child, rect);
        }
        if (counted) entries_.push_back({c, a, rect});
    }
    // An empty container must not get to the grid, which would divide by zero columns. `request`
    // is set here, because a box with counted children has been through `update`.
    if (n.kind != Kind::none && !entries_.empty()) {
        if (n.kind == Kind::stack) place_stack(n);
        else if (n.kind == Kind::grid) place_grid(n);
        else place_box(n, n.kind == Kind::row);
    }
    // Placing is finished before the recursion starts, as the nested `draw` reuses `entries_`. A
    // face is scaled before its own children are laid out, so that they see its new size.
    const float pw = n.rect.width, ph = n.rect.height;
    for (std::size_t c = index + 1; c < nodes_[index].end; c = nodes_[c].end) {
        follow(nodes_[c], pw, ph);
        draw(c);
    }
}

void Packer::place_stack(const Node& container) {
    // Room left beyond the request, which includes the pads. With width 200, pads of 10 and a
    // widest child of 60, the request is 80 and 120 is spare: filling, that child gets x 10 and
    // width 180; otherwise x 70 and width 60. An axis that does not expand keeps the child's own
    // position.
    const float ex = container.rect.width - container.request.w;
    const float ey = container.rect.height - container.request.h;
    for (const Entry& e : entries_) {
        Node& child = nodes_[e.node];
        Rect r = e.rect;
        if (child.expand_x) {
            r.x = container.pads.left + (child.fill_x ? 0.0f : ex / 2);
            if (child.fill_x) r.width += ex;
        }
        if (child.expand_y) {
            r.y = container.pads.top + (child.fill_y ? 0.0f : ey / 2);
            if (child.fill_y) r.height += ey;
        }
        put_node(child, r);
    }
}

void Packer::place_box(const Node& container, bool row) {
    const Pads& pads = container.pads;
    const float main_size = row ? container.rect.width : container.rect.height;
    const float cross_size = row ? container.rect.height : container.rect.width;
    const float cross_start = row ? pads.top : pads.left;
    const float cross_space = cross_size - cross_start - (row ? pads.bottom : pads.right);
    std::size_t expanding = 0;
    for (const Entry& e : entries_) expanding += (row ? nodes_[e.node].expand_x : nodes_[e.node].expand_y) ? 1 : 0;
    const float request = row ? container.request.w : container.request.h;
    // Negative when the container is smaller than its request, so expanding children shrink.
    // `writable` stops their sizes at 0.
    const float extra = expanding > 0 ? (main_size - request) / static_cast<float>(expanding) : 0.0f;
    const float spacing = entries_.size() >= 2 ? container.spacing : 0.0f;
    float front = row ? pads.left : pads.top;
    float back = main_size - (row ? pads.right : pads.bottom);
    for (const Entry& e : entries_) {
        Node& child = nodes_[e.node];
        const float m = row ? e.asked.w : e.asked.h;
        const float c = row ? e.asked.h : e.asked.w;
        const bool grows = row ? child.expand_x : child.expand_y;
        const bool fills = row ? child.fill_x : child.fill_y;
        const bool grows_across = row ? child.expand_y : child.expand_x;
        const bool fills_across = row ? child.fill_y : child.fill_x;
        // A row 100 wide with children of 20 and 30 and spacing 10 asks for 60. If both expand,
        // each gains 20 and the slots are 40 and 50. A filling child takes its slot; the first one
        // without fill stays 20 wide, 10 into the slot.
        const float slot = grows ? m + extra : m;
        const float along_size = grows && fills ? slot : m;
        const float inset = grows && !fills ? extra / 2 : 0.0f;
        float across = cross_start, across_size = c;
        // Across the box there is no sharing: the child fills the space between the pads, is
        // centred in it, or stays at the starting pad with its own size.
        if (grows_across) {
            if (fills_across) across_size = cross_space;
            else across = cross_start + (cross_space - c) / 2;
        }
        float start;
        // End-packed children are laid from the far edge inwards, so the first of them ends up
        // outermost.
        if (child.end_packed) {
            start = back - slot;
            back -= slot + spacing;
        } else {
            start = front;
            front += slot + spacing;
        }
        const float along = start + inset;
        put_node(child, row ? Rect{along, across, along_size, across_size} : Rect{across, along, across_size, along_size});
    }
}

void Packer::place_grid(const Node& container) {
    const std::size_t n = entries_.size();
    const std::size_t columns = std::min(container.columns, n);
    // Rounds up, so 5 children in 2 columns make 3 rows. Children fill row by row: number 3,
    // counted from 0, goes to row 1, column 1.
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
        // One expanding child makes its whole column grow, and likewise its row. The flags hold
        // just 0 or 1, which the counting below relies on.
        column_grows_[j] = column_grows_[j] || nodes_[e.node].expand_x;
        row_grows_[i] = row_grows_[i] || nodes_[e.node].expand_y;
    }
    const auto growing_columns = static_cast<float>(std::count(column_grows_.begin(), column_grows_.end(), 1));
    const auto growing_rows = static_cast<float>(std::count(row_grows_.begin(), row_grows_.end(), 1));
    const float ex = growing_columns > 0 ? (container.rect.width - container.request.w) / growing_columns : 0.0f;
    const float ey = growing_rows > 0 ? (container.rect.height - container.request.h) / growing_rows : 0.0f;
    const Pads& pads = container.pads;
    column_x_.resize(columns);
    row_y_.resize(rows);
    float x = pads.left;
    for (std::size_t j = 0; j < columns; ++j) {
        // The growth must be added before the running position moves on, or the next column would
        // overlap this one.
        if (column_grows_[j]) columns_[j] += ex;
        column_x_[j] = x;
        x += columns_[j] + container.column_spacing;
    }
    float y = pads.top;
    for (std::size_t i = 0; i < rows; ++i) {
        if (row_grows_[i]) rows_[i] += ey;
        row_y_[i] = y;
        y += rows_[i] + container.row_spacing;
    }
    // Used to mirror end-packed children. In a container 300 wide with pads 10 left and 20 right,
    // a child at x 10 and width 50 moves to 280 - 0 - 50 = 230.
    const float right_edge = container.rect.width - pads.right;
    for (std::size_t k = 0; k < n; ++k) {
        const Entry& e = entries_[k];
        Node& child = nodes_[e.node];
        const std::size_t i = k / columns, j = k % columns;
        Rect r{column_x_[j], row_y_[i], e.asked.w, e.asked.h};
        // In a growing column even a child that does not expand itself is stretched or centred; in
        // other columns children stay at the left of their cell.
        if (column_grows_[j]) {
            if (child.fill_x) r.width = columns_[j];
            else r.x += (columns_[j] - e.asked.w) / 2;
        }
        if (row_grows_[i]) {
            if (child.fill_y) r.height = rows_[i];
            else r.y += (rows_[i] - e.asked.h) / 2;
        }
        // Mirrored: the same slot measured from the row's right end.
        if (child.end_packed) r.x = right_edge - (r.x - pads.left) - r.width;
        put_node(child, r);
    }
}

void Packer::follow(Node& face, float pw, float ph) {
    if (!face.face || !face.has_geometry) return;
    if (face.has_pack_pw) {
        // The container has kept its size, so nothing is scaled and the noted size stays valid.
        if (face.pack_pw == pw && face.pack_ph == ph) return;
        Rect r = face.rect;
        // A noted size of 0 would divide by zero, so that axis is left as it is. If the container
        // goes from 100 to 200 wide, a face at x 10 and width 30 moves to 20 and 60.
        if (face.pack_pw > 0) {
            r.x *= pw / face.pack_pw;
            r.width *= pw / face.pack_pw;
        }
        if (face.pack_ph > 0) {
            r.y *= ph / face.pack_ph;
            r.height *= ph / face.pack_ph;
        }
        put_node(face, r);
    }
    // The new size must be noted along with the scaling, otherwise the next pass would scale the
    // face again.
    face.widget->set_property("pack_pw", args::of_float(pw));
    face.widget->set_property("pack_ph", args::of_float(ph));
    face.has_pack_pw = true;
    face.pack_pw = pw;
    face.pack_ph = ph;
}

} // namespace

Rect rect_of(const LiveWidget& widget) {
    // The sizes further down are defaults by class for widgets without geometry; a face without
    // geometry is empty.
    if (const auto g = widget.geometry())
        return {finite(g->x), finite(g->y), finite(g->width), finite(g->height)};
    const std::string& c = widget.widget.class_name;
    if (c == "Project" || c == "RootWindow") return {0, 0, 640, 480};
    if (c == "ColorWindow") return {0, 0, 100, 100};
    if (is_face(widget)) return {};
    return {0, 0, 128, 128};
}

void put(LiveWidget& widget, const Rect& rect) {
    const Rect r = writable(rect);
    if (const auto g = widget.geometry(); g && same(*g, r)) return;
    write(widget, r);
}

void note_face_sizes(LiveWidget& widget) {
    const Rect area = rect_of(widget);
    for (const auto& child : widget.children) {
        if (!child) continue;
        // Notes only what is absent. Replacing an existing note would lose the size the face's
        // rectangle was made for, and with it the scaling still due.
        if (is_face(*child) && child->geometry() && !present(*child, "pack_pw")) {
            child->set_property("pack_pw", args::of_float(area.width));
            child->set_property("pack_ph", args::of_float(area.height));
        }
        note_face_sizes(*child);
    }
}

// The order is fixed: `draw` needs the requests from `update`, which needs the nodes from `read`.
// The packer serves one page, because `read` appends and the page must be node 0. The page itself
// is not moved or resized.
void pack_page(LiveWidget& page) {
    Packer packer;
    packer.read(page, nullptr);
    packer.update(0);
    packer.draw(0);
}

} // namespace kelv::menu
