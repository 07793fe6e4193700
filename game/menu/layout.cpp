/*
 * Turns layout text into a tree of widgets and answers lookups on it. A lexer hands one token at a
 * time to a recursive-descent parser, which reads a body either as plain values or as a nested
 * widget and throws FormatError when the structure does not fit. After a widget's last member the
 * parser may add visibility properties, and once the tree is whole a last pass may add clipping
 * ones. Values stay text in the tree and are converted by the lookups on each call.
 */
#include "game/menu/layout.h"

#include "engine/base/error.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace kelv::menu {

namespace {

using torv::FormatError;

enum class Tok { Open, Close, OpenBracket, CloseBracket, String, Word, End };

struct Token {
    Tok kind = Tok::End;
    std::string_view text; // a string's text after escapes; valid until the next token
};

constexpr std::uint8_t kSeparator = 1;
constexpr std::uint8_t kWordEnd = 2;

// Braces, brackets and quotes end a word without being separators, so rect{ gives the word rect
// and then an opening brace.
constexpr std::array<std::uint8_t, 256> kCharClass = [] {
    std::array<std::uint8_t, 256> c{};
    for (unsigned char s : {' ', '\t', '\r', '\n'}) c[s] = kSeparator | kWordEnd;
    for (unsigned char s : {'{', '}', '[', ']', '"'}) c[s] = kWordEnd;
    return c;
}();

// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
bool separator(char c) { return kCharClass[static_cast<unsigned char>(c)] & kSeparator; }
bool word_end(char c) { return kCharClass[static_cast<unsigned char>(c)] & kWordEnd; }
bool digit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    Token next() {
        while (pos_ < text_.size() && separator(text_[pos_])) ++pos_;
        if (pos_ >= text_.size()) return {Tok::End, {}};
        const char c = text_[pos_];
        switch (c) {
        case '{': return single(Tok::Open);
        case '}': return single(Tok::Close);
        case '[': return single(Tok::OpenBracket);
        case ']': return single(Tok::CloseBracket);
        case '"': return string();
        default: break;
        }
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !word_end(text_[pos_])) ++pos_;
        return {Tok::Word, text_.substr(start, pos_ - start)};
    }

private:
    Token single(Tok kind) {
        return {kind, text_.substr(pos_++, 1)};
    }

    // Entered with pos_ on the opening quote. If a backslash comes first or the closing quote is
    // missing, the text is built in scratch_, which the next such string overwrites.
    Token string() {
        const std::size_t start = ++pos_;
        // Most strings hold no escape and are handed out as views of the text.
        std::size_t end = start;
        while (end < text_.size() && text_[end] != '"' && text_[end] != '\\') ++end;
        if (end < text_.size() && text_[end] == '"') {
            pos_ = end + 1;
            return {Tok::String, text_.substr(start, end - start)};
        }
        scratch_.assign(text_.substr(start, end - start));
        pos_ = end;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c == '\\') {
                // A backslash as the last character leaves pos_ at the end, so the check after the
                // loop throws.
                if (pos_ >= text_.size()) break;
                c = text_[pos_++];
                // Any other escaped character stands for itself, which is how a quote or a
                // backslash gets into a string.
                c = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            }
            scratch_.push_back(c);
        }
        if (pos_ >= text_.size()) throw FormatError("layout: a string does not end");
        ++pos_;
        return {Tok::String, scratch_};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string scratch_;
};

// The leading integer of a text, saturated; 0 when it does not begin with one.
std::int64_t leading_integer(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (; i < text.size() && digit(text[i]); ++i) {
        const int d = text[i] - '0';
        // Comparing before multiplying keeps the sum from overflowing, and once value is kMax
        // further digits leave it there. The result is never below -kMax, so the negation cannot
        // overflow either.
        value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
    }
    return negative ? -value : value;
}

// The leading unsigned integer of a text, saturated; 0 when there is none.
std::uint64_t leading_unsigned(std::string_view text) {
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // No sign is accepted, so -3 gives 0.
    for (std::size_t i = 0; i < text.size() && digit(text[i]); ++i) {
        const unsigned d = static_cast<unsigned>(text[i] - '0');
        value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
    }
    return value;
}

} // namespace

// Reads the decimal number a text begins with and ignores the rest: 12.5px gives 12.5, -.5 gives
// -0.5, and text without a leading number gives 0. The sign is taken off by hand because
// from_chars does not accept a plus.
double leading_number(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const std::string_view rest = text.substr(i);
    // from_chars would also take "inf" and "nan", which are no decimal numbers.
    const bool starts = !rest.empty() && (digit(rest[0]) || (rest[0] == '.' && rest.size() > 1 && digit(rest[1])));
    if (!starts) return 0;
    double value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    // from_chars leaves value unchanged when the number does not fit a double, so the result is
    // chosen here: 1e400 becomes the greatest double and 1e-400 becomes 0.
    if (error == std::errc::result_out_of_range) {
        const std::string_view number(rest.data(), static_cast<std::size_t>(end - rest.data()));
        const std::size_t e = number.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::max();
    } else if (error != std::errc()) {
        value = 0;
    }
    return negative ? -value : value;
}

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : lexer_(text) {}

    // Exactly one widget is accepted: empty text and anything but separators after its closing
    // brace both throw.
    Widget layout() {
        Token t = lexer_.next();
        if (t.kind != Tok::Word) throw FormatError("layout: no widget");
        Widget root{std::string(t.text), {}};
        expect(Tok::Open, "layout: expected {");
        members(root, 1, lexer_.next());
        if (lexer_.next().kind != Tok::End) throw FormatError("layout: text after the widget");
        return root;
    }

private:
    void expect(Tok kind, const char* message) {
        if (lexer_.next().kind != kind) throw FormatError(message);
    }

    // The members of a widget at `depth`, from the token `t` on up to its closing brace.
    void members(Widget& widget, int depth, Token t) {
        // Must come before gathered_ is indexed, whose last slot is kMaxLayoutDepth. It also
        // bounds the recursion through members and body, and with it the later walks over the
        // parsed tree.
        if (depth > kMaxLayoutDepth) throw FormatError("layout: nested too deep");
        // Members gather in a vector kept for this depth, so the widget's own vector is
        // allocated once at its final size.
        std::vector<Property>& gathered = gathered_[static_cast<std::size_t>(depth)];
        gathered.clear();
        for (; t.kind != Tok::Close; t = lexer_.next()) {
            // The end of the text is not a word either, so a widget cut short throws here instead
            // of looping.
            if (t.kind != Tok::Word) throw FormatError("layout: expected a property in " + widget.class_name);
            // A nested widget gathers in the vector of the next depth, so this reference stays
            // valid while the property's body is parsed.
            Property& property = gathered.emplace_back();
            property.name = t.text;
            t = lexer_.next();
            if (t.kind == Tok::OpenBracket) {
                list(property, depth);
            } else if (t.kind == Tok::Word) {
                std::string type(t.text);
                expect(Tok::Open, "layout: expected {");
                if (std::optional<Widget> inner = body(property, type, depth)) {
                    // A lone widget is kept as a list of one; its class name is in the widget and
                    // the property's type stays unset.
                    property.widgets.push_back(std::move(*inner));
                    property.is_list = true;
                } else {
                    property.type = std::move(type);
                }
            } else {
                throw FormatError("layout: expected a property's type");
            }
        }
        // Runs before the reserve so that the properties it adds are counted in the final size.
        derive_visibility(gathered);
        widget.properties.reserve(gathered.size());
        for (Property& p : gathered) widget.properties.push_back(std::move(p));
        gathered.clear();
    }

    // Reads a list from its count on, as in children [1] { Label { name string { "ok" } } }.
    // Widgets and plain items go to separate vectors, so a mixed list loses their order relative
    // to each other. The list itself adds no depth.
    void list(Property& property, int depth) {
        // The count cannot be left out: in [] the closing bracket is taken as the count's token,
        // and the next check throws.
        const std::uint64_t count = leading_unsigned(lexer_.next().text);
        expect(Tok::CloseBracket, "layout: expected ]");
        expect(Tok::Open, "layout: expected {");
        property.is_list = true;
        for (Token t = lexer_.next(); t.kind != Tok::Close; t = lexer_.next()) {
            if (t.kind != Tok::Word) throw FormatError("layout: expected a list item");
            // The limit is tested against the items read so far; the declared count is only
            // compared at the end and reserves nothing.
            if (property.items.size() + property.widgets.size() >= kMaxLayoutItems)
                throw FormatError("layout: too many items");
            std::string type(t.text);
            expect(Tok::Open, "layout: expected {");
            Property item;
            if (std::optional<Widget> inner = body(item, type, depth)) {
                property.widgets.push_back(std::move(*inner));
            } else {
                item.type = std::move(type);
                property.items.push_back(std::move(item));
            }
        }
        if (count != property.items.size() + property.widgets.size())
            throw FormatError("layout: a list's count does not match its items");
    }

    // A body after its opening brace: values go into `values_of`; a widget body of the
    // class `type` is returned.
    std::optional<Widget> body(Property& values_of, const std::string& type, int depth) {
        Token t = lexer_.next();
        // The first token decides. A string, a closing brace or a word that starts like a number
        // means values; anything else goes to members, which takes a word as the first property
        // name. An empty body is therefore values, and a widget written without members is stored
        // as a type with no values.
        const bool values = t.kind == Tok::Close || t.kind == Tok::String ||
                            (t.kind == Tok::Word && (digit(t.text[0]) || t.text[0] == '+' || t.text[0] == '-' || t.text[0] == '.'));
        if (!values) {
            Widget inner;
            inner.class_name = type;
            members(inner, depth + 1, t);
            return inner;
        }
        // One buffer serves every depth because nothing recurses between this clear and the move
        // below.
        values_.clear();
        for (; t.kind != Tok::Close; t = lexer_.next()) {
            if (t.kind != Tok::Word && t.kind != Tok::String) throw FormatError("layout: a value does not end");
            if (values_.size() >= kMaxLayoutItems) throw FormatError("layout: too many items");
            values_.emplace_back(t.text);
        }
        values_of.values.assign(std::make_move_iterator(values_.begin()), std::make_move_iterator(values_.end()));
        return std::nullopt;
    }

    static const Property* first(const std::vector<Property>& properties, std::string_view name) {
        for (const Property& p : properties)
            if (p.name == name) return &p;
        return nullptr;
    }

    // Folds up to four cond_ properties into one state and one mask, unless the widget already has
    // either of the visible_ properties. Bit 0 belongs to cond_active and bit 3 to
    // cond_insensitive, so the order of kConditions fixes the meaning of the bits.
    static void derive_visibility(std::vector<Property>& properties) {
        if (first(properties, "visible_condition") || first(properties, "visible_compare")) return;
        static constexpr std::string_view kConditions[] = {"cond_active", "cond_focus", "cond_prelight", "cond_insensitive"};
        std::uint32_t mask = 0;
        std::uint32_t state = 0;
        for (std::uint32_t bit = 0; bit < 4; ++bit) {
            const Property* p = first(properties, kConditions[bit]);
            if (!p || p->values.empty()) continue;
            const std::int64_t value = leading_integer(p->values[0]);
            // Bit 1 of the value says that the condition counts and bit 0 which state it wants.
            // With cond_active 3 and cond_focus 2 the mask becomes 3 and the state 1; values 0 and
            // 1 add nothing.
            if (value & 2) {
                mask |= 1u << bit;
                state |= static_cast<std::uint32_t>(value & 1) << bit;
            }
        }
        if (mask == 0) return;
        // Adding to the vector can move its elements, so pointers from first must not be used from
        // here on.
        properties.push_back({"visible_condition", "digit", {std::to_string(state)}, {}, {}, false});
        properties.push_back({"visible_compare", "digit", {std::to_string(mask)}, {}, {}, false});
    }

    Lexer lexer_;
    std::vector<std::vector<Property>> gathered_ = std::vector<std::vector<Property>>(kMaxLayoutDepth + 1);
    std::vector<std::string> values_;
};

// Gives a SelectBar directly inside a ScrollBox the property clip 1, unless it has a clip of any
// value. The property is added to the inner widget before the walk enters it, so no vector grows
// while it is being iterated.
void clip_select_bars(Widget& widget) {
    for (Property& property : widget.properties)
        for (Widget& inner : property.widgets) {
            if (widget.class_name == "ScrollBox" && inner.class_name == "SelectBar" && !inner.find("clip"))
                inner.properties.push_back({"clip", "digit", {"1"}, {}, {}, false});
            clip_select_bars(inner);
        }
}

} // namespace

Widget parse_layout(std::string_view text) {
    Widget root = Parser(text).layout();
    // The raw text is searched, not the tree, so a visible_condition added by derive_visibility
    // does not prevent the pass, while one written anywhere in the text does.
    if (text.find("cond_active") != std::string_view::npos && text.find("visible_condition") == std::string_view::npos)
        clip_select_bars(root);
    return root;
}

// The first value lands in the lowest byte: 255 128 0 255 gives 0xFF0080FF. Channels are clamped,
// so 300 counts as 255 and -5 as 0. With fewer than four values the result is opaque white.
std::uint32_t to_rgba(const Property& property) {
    if (property.values.size() < 4) return 0xFFFFFFFF;
    std::uint32_t rgba = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const std::int64_t channel = std::clamp<std::int64_t>(leading_integer(property.values[i]), 0, 255);
        rgba |= static_cast<std::uint32_t>(channel) << (8 * i);
    }
    return rgba;
}

// When a name occurs more than once the first property wins. The pointer is valid only until the
// widget's properties change.
const Property* Widget::find(std::string_view name) const {
    for (const Property& p : properties)
        if (p.name == name) return &p;
    return nullptr;
}

std::string Widget::text(std::string_view name, std::string_view fallback) const {
    const Property* p = find(name);
    return std::string(p && !p->values.empty() ? std::string_view(p->values[0]) : fallback);
}

// The fallback covers a missing property or one without values; a value that is no number gives 0
// instead.
double Widget::number(std::string_view name, double fallback) const {
    const Property* p = find(name);
    return p && !p->values.empty() ? leading_number(p->values[0]) : fallback;
}

std::optional<Rect> Widget::rect(std::string_view name) const {
    const Property* p = find(name);
    if (!p || p->values.size() < 4) return std::nullopt;
    auto f = [&](int i) { return static_cast<float>(leading_number(p->values[i])); };
    return Rect{f(0), f(1), f(2), f(3)};
}

// Fewer than four values give nothing here, so the white of to_rgba is not returned for them.
std::optional<std::uint32_t> Widget::color(std::string_view name) const {
    const Property* p = find(name);
    if (!p || p->values.size() < 4) return std::nullopt;
    return to_rgba(*p);
}

// Reads the plain items of a list. A short item still yields white, which keeps the colours in
// step with the items; a property with values of its own but no items yields an empty vector.
std::vector<std::uint32_t> Widget::colors(std::string_view name) const {
    std::vector<std::uint32_t> out;
    if (const Property* p = find(name)) {
        out.reserve(p->items.size());
        for (const Property& item : p->items) out.push_back(to_rgba(item));
    }
    return out;
}

const std::vector<Widget>& Widget::children() const {
    // Static so that a reference to an empty list can be returned for a widget without children.
    static const std::vector<Widget> kNone;
    const Property* p = find("children");
    return p ? p->widgets : kNone;
}

// Follows names down through children, split at / or :. Runs of separators and those at either end
// are skipped, so /panel//ok: means panel, then ok, and an empty path returns this widget. Among
// siblings of one name only the first is entered; there is no way back to the second.
const Widget* Widget::child(std::string_view path) const {
    const Widget* current = this;
    std::size_t i = 0;
    while (true) {
        while (i < path.size() && (path[i] == '/' || path[i] == ':')) ++i;
        if (i >= path.size()) return current;
        std::size_t end = i;
        while (end < path.size() && path[end] != '/' && path[end] != ':') ++end;
        const std::string_view name = path.substr(i, end - i);
        const Widget* next = nullptr;
        for (const Widget& c : current->children()) {
            const Property* n = c.find("name");
            // A child without a name compares as empty text and never matches, since a path part
            // holds at least one character.
            const std::string_view child_name = n && !n->values.empty() ? std::string_view(n->values[0]) : std::string_view();
            if (child_name == name) {
                next = &c;
                break;
            }
        }
        if (!next) return nullptr;
        current = next;
        i = end;
    }
}

// Counts this widget and those nested under any property, not just children.
std::size_t Widget::count() const {
    std::size_t n = 1;
    for (const Property& p : properties)
        for (const Widget& w : p.widgets) n += w.count();
    return n;
}

} // namespace kelv::menu
