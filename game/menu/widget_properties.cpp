// Widget properties as script values: reading with defaults, storing by the value's kind and
// the script-facing setter.

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "game/menu/live_widget.h"
#include "game/menu/member_support.h"
#include "game/menu/menu_services.h"
#include "game/menu/runtime.h"
#include "game/menu/widget_properties.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string_view>

namespace kelv::menu {

using script::Kind;
using script::Value;

namespace {

using members::float_value;


std::optional<float> number_of(const Value& v) {
    if (v.kind == Kind::integer) return static_cast<float>(v.integer);
    if (v.kind == Kind::floating) return torv::ee::to_host(v.float_bits);
    return std::nullopt;
}


locale_t c_numbers() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The width or height of the nearest ancestor with a geometry; nothing when none has one.
std::optional<Rect> ancestor_geometry(const LiveWidget& widget) {
    for (const LiveWidget* w = widget.parent_widget(); w; w = w->parent_widget())
        if (const auto g = w->geometry()) return g;
    return std::nullopt;
}

void make_single(Property& p, const char* type, std::string text) {
    p.type = type;
    p.values.assign(1, std::move(text));
    p.items.clear();
    p.is_list = false;
}

std::string element_text(const Value& v) {
    if (v.kind == Kind::integer) return std::to_string(v.integer);
    if (v.kind == Kind::floating) return number_text(torv::ee::to_host(v.float_bits));
    return "0";
}

} // namespace

namespace {

static_assert(std::endian::native == std::endian::little, "digits are packed first byte lowest");

// The eight decimal digits of `v` < 10^8 as byte values 0 to 9, the first in the lowest byte:
// the splits into halves, pairs and single digits run side by side in the lanes of one word.
std::uint64_t eight_digits(std::uint32_t v) {
    const std::uint64_t halves = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Full; // x / 100 below 10^4
    const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full; // x / 10 below 100
    return tens | ((pairs - tens * 10) << 8);
}

// For each biased exponent of a float of the fixed-notation range: the decimal exponent of
// its smallest value, and the least mantissa (with the hidden bit) that reaches the next
// power of ten (2^24, never reached, when none lies below the next binary exponent).
struct DecimalExponents {
    std::array<std::int8_t, 256> low{};
    std::array<std::uint32_t, 256> bound{};
};

constexpr DecimalExponents kDecimalExponents = [] {
    DecimalExponents t;
    for (int biased = 113; biased <= 149; ++biased) { // 2^-14 to 2^22: the range with a fraction
        const int binary = biased - 127;
        const int shift = 150 - biased;
        // The largest e with 10^e <= 2^binary, by exact integer comparisons.
        int e = -5;
        const auto at_most = [&](int d) { // 10^d <= 2^binary
            if (d >= 0 && binary >= 0) {
                std::uint64_t p = 1;
                for (int i = 0; i < d; ++i) p *= 10;
                return p <= (std::uint64_t{1} << binary);
            }
            if (d < 0 && binary < 0) {
                std::uint64_t p = 1;
                for (int i = 0; i < -d; ++i) p *= 10;
                return (std::uint64_t{1} << -binary) <= p;
            }
            return d < 0; // a negative power lies below every 2^binary >= 1, a positive one above
        };
        while (at_most(e + 1)) ++e;
        t.low[static_cast<std::size_t>(biased)] = static_cast<std::int8_t>(e);
        // The least mantissa m with m / 2^shift >= 10^(e + 1).
        const int next = e + 1;
        std::uint64_t bound = 0;
        if (next >= 0) {
            std::uint64_t p = 1;
            for (int i = 0; i < next; ++i) p *= 10;
            bound = p << shift;
        } else {
            std::uint64_t p = 1;
            for (int i = 0; i < -next; ++i) p *= 10;
            bound = ((std::uint64_t{1} << shift) + p - 1) / p;
        }
        t.bound[static_cast<std::size_t>(biased)] = static_cast<std::uint32_t>(bound < (1u << 24) ? bound : (1u << 24));
    }
    return t;
}();

// "%.9g" of a float whose magnitude lies in [1e-4, 1e9) and which is not whole, in fixed
// notation as printf writes it, from the exact binary value (to_chars with a precision is
// several times slower). False leaves the text to to_chars.
bool fixed_number_text(float value, char* out, std::size_t& size) {
    const float magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4f && magnitude < 1e9f)) return false;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    if (biased == 0) return false;
    const std::uint64_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;
    const int shift = 150 - biased; // value = mantissa / 2^shift
    if (shift <= 0 || shift > 60) return false;
    static constexpr std::uint64_t kPowers[] = {1,           10,           100,           1000,
                                                10000,       100000,       1000000,       10000000,
                                                100000000,   1000000000,   10000000000,   100000000000,
                                                1000000000000};
    // The decimal exponent, the largest e with 10^e <= magnitude: a binary octave holds at most
    // one power of ten, and the mantissa against its exact bound tells which side the value is.
    const auto octave = static_cast<std::size_t>(biased);
    int exp10 = kDecimalExponents.low[octave] + (mantissa >= kDecimalExponents.bound[octave] ? 1 : 0);
    // Below 2^24 times 10^12 and 2^60: every product fits 64 bits.
    if (exp10 < -4) return false;
    const std::uint64_t one = std::uint64_t{1} << shift;
    const int k = 8 - exp10; // digits to scale by, 0 to 12
    const std::uint64_t n = mantissa * kPowers[k];
    std::uint64_t q = n >> shift;
    const std::uint64_t rest = n & (one - 1);
    const std::uint64_t half = one >> 1;
    if (rest > half || (rest == half && (q & 1))) ++q; // ties to even, as printf
    if (q >= 1000000000) {
        q /= 10;
        ++exp10;
    }
    // Nine digits: the first, then eight packed in a word.
    const char first = static_cast<char>('0' + q / 100000000);
    const std::uint64_t low = eight_digits(static_cast<std::uint32_t>(q % 100000000));
    const std::uint64_t chars = low + 0x3030303030303030ull;
    // The last digit that is not 0: zero digits are zero bytes of `low`.
    const int last = low == 0 ? 0 : 8 - std::countl_zero(low) / 8;
    // `out` has room past the text: the word-sized copies may write beyond its end.
    char* o = out;
    if (value < 0) *o++ = '-';
    if (exp10 >= 0) {
        o[0] = first;
        std::memcpy(o + 1, &chars, 8);
        o += exp10 + 1;
        if (last > exp10) {
            *o = '.';
            const std::uint64_t fraction = chars >> (8 * exp10); // exp10 is below 8 here
            std::memcpy(o + 1, &fraction, 8);
            o += 1 + (last - exp10);
        }
    } else {
        std::memcpy(o, "0.000", 5);
        o += 2 + (-1 - exp10);
        o[0] = first;
        std::memcpy(o + 1, &chars, 8);
        o += last + 1;
    }
    size = static_cast<std::size_t>(o - out);
    return true;
}

} // namespace

std::size_t number_chars(float value, char* out) {
    if (std::isfinite(value) && std::fabs(value) < 1e9f && std::trunc(value) == value) {
        const auto r = std::to_chars(out, out + kNumberTextRoom, static_cast<std::int64_t>(value));
        return static_cast<std::size_t>(r.ptr - out);
    }
    std::size_t size = 0;
    if (fixed_number_text(value, out, size)) return size;
    const auto r = std::to_chars(out, out + kNumberTextRoom, static_cast<double>(value), std::chars_format::general, 9);
    return static_cast<std::size_t>(r.ptr - out);
}

std::string number_text(float value) {
    char buffer[kNumberTextRoom];
    return std::string(buffer, number_chars(value, buffer));
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Texts of the plain forms "-?[0-9]+" (up to 18 digits) and "-?[0-9]*\.[0-9]*" read without
// the C library; others, and anything from_chars cannot read as strtof does, go to it.
std::optional<Value> plain_number_value(const std::string& text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* const start = p;
    if (p != end && *p == '-') ++p;
    const char* const digits = p;
    std::int64_t whole = 0;
    while (p != end && digit(*p)) {
        if (p - digits < 18) whole = whole * 10 + (*p - '0'); // longer runs go to the C library
        ++p;
    }
    const auto count = p - digits;
    if (p == end) {
        if (count == 0 || count > 18) return std::nullopt;
        if (*start == '-') whole = -whole;
        return Value::of_int(static_cast<std::int32_t>(std::clamp<std::int64_t>(whole, INT32_MIN, INT32_MAX)));
    }
    if (*p != '.') return std::nullopt;
    ++p;
    const char* const fraction = p;
    while (p != end && digit(*p)) ++p;
    if (p != end || (count == 0 && p == fraction)) return std::nullopt;
    float f = 0;
    const auto r = std::from_chars(start, end, f, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != end || f == 0) return std::nullopt; // zero: strtof keeps its sign rules
    return float_value(f);
}

} // namespace

Value number_value(const std::string& text) {
    if (auto fast = plain_number_value(text)) return *fast;
    if (text.find_first_of(".eE") != std::string::npos) {
        const float f = strtof_l(text.c_str(), nullptr, c_numbers());
        return float_value(f);
    }
    const long long n = strtoll_l(text.c_str(), nullptr, 10, c_numbers());
    return Value::of_int(static_cast<std::int32_t>(std::clamp<long long>(n, INT32_MIN, INT32_MAX)));
}

bool float_attribute(const std::string& name) {
    static constexpr std::string_view kNames[] = {
        "a", "additionalModelScale", "alignment", "alpha", "alphaInterpolateSpeed", "b", "cursor_speed_ratio",
        "destinationX", "destinationY", "floating_range_x", "floating_range_y", "g", "h_justify", "imageHeight",
        "imageScale", "imageWidth", "interpolate_ratio", "lightness", "line_width", "magnify_diff", "magnify_ratio",
        "minimum_height", "minimum_width", "ofs_x", "ofs_y", "opacity", "period", "posInterpolateSpeed", "r",
        "ratio", "rotInterpolateSpeed", "rotate", "rx", "ry", "rz", "scale", "scale_target", "scale_x", "scale_y",
        "skew", "slope", "sx", "sy", "tx", "ty", "tz", "velocity", "view_angle", "wheel_angle"};
    static_assert(std::is_sorted(std::begin(kNames), std::end(kNames)));
    return std::binary_search(std::begin(kNames), std::end(kNames), std::string_view(name));
}

Property& property(Widget& widget, const std::string& name, const char* type) {
    if (Property* p = find_property(widget, name)) return *p;
    widget.properties.push_back(Property{name, type, {}, {}, {}, false});
    return widget.properties.back();
}

Property* find_property(Widget& widget, const std::string& name) {
    for (Property& p : widget.properties)
        if (same_text(p.name, name)) return &p;
    return nullptr;
}

namespace {

// `text` made the `size` bytes at `chars`, a buffer of kNumberTextRoom: a text of the same
// length, as a changing number's mostly is, is overwritten in place in two word copies.
void put_number_text(std::string& text, const char* chars, std::size_t size) {
    if (text.size() != size || size < 4 || size > 16) {
        text.assign(chars, size);
        return;
    }
    char* d = text.data();
    if (size >= 8) {
        std::memcpy(d, chars, 8);
        std::memcpy(d + size - 8, chars + size - 8, 8);
    } else {
        std::memcpy(d, chars, 4);
        std::memcpy(d + size - 4, chars + size - 4, 4);
    }
}

// The rectangle component a name stands for: 0 "x", 1 "y", 2 "w" or "width", 3 "h" or
// "height"; -1 for other names.
int rect_component(const std::string& name) {
    switch (name.size()) {
    case 1:
        switch (name[0]) {
        case 'x': return 0;
        case 'y': return 1;
        case 'w': return 2;
        case 'h': return 3;
        default: return -1;
        }
    case 5: return name == "width" ? 2 : -1;
    case 6: return name == "height" ? 3 : -1;
    default: return -1;
    }
}

} // namespace

Value LiveWidget::get(const std::string& name) const {
    const int component = rect_component(name);
    if (component == 0 || component == 1) {
        const auto g = geometry();
        return float_value(g ? (component == 0 ? g->x : g->y) : 0.0f);
    }
    const bool width = component == 2;
    if (component >= 2) {
        auto g = geometry();
        if (!g) g = ancestor_geometry(*this);
        return float_value(g ? (width ? g->width : g->height) : 0.0f);
    }
    if (name == "active" || name == "insensitive") {
        const LiveWidget* w = this;
        while (is_face(*w) && w->parent_widget()) w = w->parent_widget();
        return Value::of_int((w->state & (name == "active" ? kStateActive : kStateInsensitive)) ? 1 : 0);
    }
    if (name == "can_focus") return Value::of_int(can_focus() ? 1 : 0);
    const Property* p = widget.find(name);
    if (!p || p->values.empty()) {
        if (name == "alpha") return float_value(own_alpha(*this));
        if (name == "visible") return Value::of_int(1);
        if (name == "opacity" || name == "scale_x" || name == "scale_y" || name == "sx" || name == "sy")
            return float_value(1.0f);
        if (name == "text" || name == "key" || name == "image_path" || name == "movie_name" || name == "car_code" ||
            name == "tooltip_key")
            return Value::string({});
        if (name == "value" && (is("TextFace") || is("ToolTipFace") || is("InputTextFace"))) {
            const Property* key = widget.find("key");
            if (key && !key->values.empty() && key->type == "string") return Value::string(key->values[0]);
            return Value::string({});
        }
        if (float_attribute(name)) return float_value(0.0f);
        return Value::of_int(0);
    }
    if (p->type == "string") return Value::string(p->values[0]);
    if (p->values.size() == 1) {
        Value v = number_value(p->values[0]);
        if (float_attribute(name) && v.kind == Kind::integer) return float_value(static_cast<float>(v.integer));
        return v;
    }
    std::vector<Value> out;
    out.reserve(p->values.size());
    for (const auto& text : p->values) out.push_back(number_value(text));
    return Value::array(std::move(out));
}

void LiveWidget::set_geometry_numbers(std::uint32_t which, const std::array<float, 4>& numbers) {
    if ((which & 0xF) == 0) return;
    static const std::string kGeometry = "geometry";
    Property* g = find_property(widget, kGeometry);
    if (!g) {
        const Rect base = ancestor_geometry(*this).value_or(Rect{0, 0, 640, 480});
        widget.properties.push_back(Property{
            "geometry", "rectangle", {"0", "0", number_text(base.width), number_text(base.height)}, {}, {}, false});
        g = &widget.properties.back();
    }
    // A parsed rectangle that matches the texts stays valid with the one component changed;
    // after each write below it matches them again.
    bool cached = g->values.size() == 4 && geometry_matches(g->values);
    for (std::size_t c = 0; c < 4; ++c) {
        const std::uint32_t mask = 1u << c;
        if ((which & mask) == 0) continue;
        const float number = numbers[c];
        const auto bits = std::bit_cast<std::uint32_t>(number);
        if (cached && (geometry_written_ & mask) && geometry_bits_[c] == bits) continue; // same text
        if (g->values.size() != 4) g->values.resize(4, "0");
        char buffer[kNumberTextRoom];
        const std::size_t size = number_chars(number, buffer);
        std::string& text = g->values[c];
        put_number_text(text, buffer, size);
        if (!cached) {
            // Parsed again now, so that the next writes find the rectangle valid.
            geometry_written_ = 0;
            (void)geometry();
            cached = geometry_.has_value();
            if (cached) {
                geometry_written_ = mask;
                geometry_bits_[c] = bits;
            }
        } else {
            if (!keep_number(geometry_texts_[c], buffer, size)) {
                geometry_.reset();
                cached = false;
                continue;
            }
            geometry_written_ |= mask;
            geometry_bits_[c] = bits;
            // Nine digits give a finite float back exactly; zero, infinities and NaN read as
            // their texts do.
            const bool exact = std::isfinite(number) && number != 0;
            const auto v = exact ? number : static_cast<float>(leading_number(text));
            float* fields[] = {&geometry_->x, &geometry_->y, &geometry_->width, &geometry_->height};
            *fields[c] = v;
        }
    }
}

void LiveWidget::set_property(const std::string& name, const Value& value) {
    const int component = rect_component(name);
    if (component >= 0) {
        std::array<float, 4> numbers{};
        numbers[static_cast<std::size_t>(component)] = number_of(value).value_or(0.0f);
        set_geometry_numbers(1u << component, numbers);
        return;
    }
    if (name == "text" && (value.kind == Kind::integer || value.kind == Kind::floating)) {
        make_single(property(widget, name, "string"), "string", value.to_string());
        return;
    }
    switch (value.kind) {
    case Kind::text: make_single(property(widget, name, "string"), "string", value.as_string()); return;
    case Kind::integer: make_single(property(widget, name, "digit"), "digit", element_text(value)); return;
    case Kind::floating: {
        Property* p = find_property(widget, name);
        const auto index = p ? static_cast<std::size_t>(p - widget.properties.data()) : widget.properties.size();
        const bool single =
            p && same_text(p->type, "digit") && !p->is_list && p->items.empty() && p->values.size() == 1;
        WrittenNumber* memo = nullptr;
        for (std::size_t i = 0; i < written_count_; ++i)
            if (written_[i].index == index) memo = &written_[i];
        if (single && memo && memo->bits == value.float_bits && holds(memo->text, p->values[0])) return; // same text
        char buffer[kNumberTextRoom];
        const std::size_t size = number_chars(torv::ee::to_host(value.float_bits), buffer);
        if (single) put_number_text(p->values[0], buffer, size); // already what make_single leaves
        else make_single(p ? *p : property(widget, name, "digit"), "digit", std::string(buffer, size));
        if (!memo) {
            if (written_count_ == kWrittenPlaces) {
                std::move(written_.begin() + 1, written_.end(), written_.begin());
                --written_count_;
            }
            memo = &written_[written_count_++];
        }
        memo->index = index;
        memo->bits = value.float_bits;
        if (!keep_number(memo->text, buffer, size)) memo->index = SIZE_MAX; // found for no property
        return;
    }
    case Kind::array: {
        Property& p = property(widget, name, "vector");
        p.values.clear();
        for (const Value& item : *value.items()) {
            if (const auto* inner = item.items()) {
                for (const Value& v : *inner) p.values.push_back(element_text(v));
            } else {
                p.values.push_back(element_text(item));
            }
        }
        return;
    }
    case Kind::nil:
        if (Property* p = find_property(widget, name)) p->values.clear();
        return;
    default: return;
    }
}

void LiveWidget::set(const std::string& name, const Value& value) {
    if (name == "index" && runtime) {
        const auto n = number_of(value);
        menu_services().widget_set_index(*runtime, *this, n ? torv::saturate_cast<std::int32_t>(*n) : 0, false);
        return;
    }
    if (name == "active" || name == "insensitive") {
        const bool on = value.truthy();
        set_state(name == "active" ? kStateActive : kStateInsensitive, on);
        set_property(name, Value::of_int(on ? 1 : 0));
        return;
    }
    if ((name == "scale_x" || name == "scale_y") && widget.find("adjust_scale")) {
        const auto bits = torv::saturate_cast<std::int32_t>(widget.number("adjust_scale"));
        set_property("adjust_scale", Value::of_int(bits & ~(name == "scale_x" ? 1 : 2)));
    }
    set_property(name, value);
    if (name == "index" && is_select_box(*this)) menu_services().select_box_layout(*this, true);
    if (name == "text" && value.kind == Kind::nil) set_property("text", Value::string({}));
}

} // namespace kelv::menu
