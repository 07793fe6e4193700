/*
 * Renders a tree of widgets into brace-delimited layout text by joining strings. Each setter turns
 * its argument into text at once and stores that text, so a nested widget must be complete before
 * it is handed to its parent: later changes to it do not reach the parent. body() joins the stored
 * members, then the children, and ends with a closing brace that it did not open, so whoever calls
 * it writes the class name and the opening brace first. The setters return the widget itself,
 * which lets calls be chained.
 */
#include "tests/support/layout_builder.h"

#include <cstdio>

namespace kelv::test {

namespace {

// A loose test: a digit, sign or dot in front and no whitespace, brace, bracket or quote anywhere.
// "1.5" and "12abc" both pass, while "1 2" fails on its space and is quoted.
bool number_word(const std::string& v) {
    if (v.empty()) return false;
    const char c = v[0];
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    for (char b : v)
        if (b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == '{' || b == '}' || b == '[' || b == ']' || b == '"')
            return false;
    return true;
}

// Nine significant digits bring any float back exactly, and trailing zeros are dropped: 3.0 gives
// "3" and 1.5 gives "1.5".
std::string format_number(double number) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", number);
    return buffer;
}

} // namespace

// The backslash needs its own escape, or a text that holds a backslash and an n would read like a
// line break. An empty value becomes a pair of quotes, so it still counts as one value.
std::string layout_value(const std::string& value) {
    if (number_word(value)) return value;
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

LayoutWidget::LayoutWidget(std::string class_name) : class_name_(std::move(class_name)) {}

// The name and type go in unescaped; only the values pass through layout_value. The values "1" and
// "2" for a rect named geometry give `geometry rect { 1 2 }`.
LayoutWidget& LayoutWidget::set(const std::string& name, const std::string& type, const std::vector<std::string>& values) {
    std::string m = name + " " + type + " {";
    for (const auto& v : values) m += " " + layout_value(v);
    members_.push_back(m + " }");
    return *this;
}

LayoutWidget& LayoutWidget::set(const std::string& name, double number) {
    return set(name, "digit", {format_number(number)});
}

// The type word stays "string" even for a number word, which is then written bare: "12" gives
// `string { 12 }`.
LayoutWidget& LayoutWidget::set(const std::string& name, const std::string& text) {
    return set(name, "string", {text});
}

LayoutWidget& LayoutWidget::widget(const std::string& name, const LayoutWidget& body) {
    members_.push_back(name + " " + body.class_name() + " {\n" + body.body());
    return *this;
}

LayoutWidget& LayoutWidget::list(const std::string& name, const std::vector<Item>& items, long count) {
    // An explicit count is written as it stands, so the number in brackets can differ from the
    // items that follow.
    const long declared = count < 0 ? static_cast<long>(items.size()) : count;
    std::string m = name + " [" + std::to_string(declared) + "] {\n";
    for (const Item& item : items) {
        // A set widget pointer wins over the item's type and values. It is read only during this
        // call, so the widget need not live longer.
        if (item.widget) {
            m += item.widget->class_name() + " {\n" + item.widget->body() + "\n";
        } else {
            m += item.type + " {";
            for (const auto& v : item.values) m += " " + layout_value(v);
            m += " }\n";
        }
    }
    members_.push_back(m + "}");
    return *this;
}

LayoutWidget& LayoutWidget::child(const LayoutWidget& widget) {
    children_.push_back(widget.class_name() + " {\n" + widget.body());
    return *this;
}

LayoutWidget& LayoutWidget::raw(const std::string& member) {
    members_.push_back(member);
    return *this;
}

std::string LayoutWidget::body() const {
    std::string out;
    for (const auto& m : members_) out += m + "\n";
    // Without children the list is left out altogether, not written with a count of 0.
    if (!children_.empty()) {
        out += "children [" + std::to_string(children_.size()) + "] {\n";
        for (const auto& c : children_) out += c + "\n";
        out += "}\n";
    }
    return out + "}";
}

std::string LayoutWidget::text() const { return class_name_ + " {\n" + body() + "\n"; }

// The argument counts buttons alone; the root and pages come on top. 130 buttons make three pages
// of 64, 64 and 2, and 0 buttons leave a root with just its name.
std::string large_layout(std::size_t buttons) {
    LayoutWidget root("RootWindow");
    root.set("name", std::string("bench"));
    constexpr std::size_t kPerPage = 64;
    for (std::size_t first = 0; first < buttons; first += kPerPage) {
        LayoutWidget page("Window");
        page.set("name", "page" + std::to_string(first / kPerPage));
        for (std::size_t i = first; i < buttons && i < first + kPerPage; ++i) {
            LayoutWidget button("Button");
            button.set("name", "button" + std::to_string(i))
                .set("geometry", "rect", {std::to_string(i % 640), std::to_string(i % 448), "120", "24"})
                .set("color", "rgba", {"128", "128", "128", "128"})
                .set("key", std::string("ButtonLabel"))
                .set("cond_active", 3.0)
                .set("step", 1.5);
            page.child(button);
        }
        root.child(page);
    }
    return root.text();
}

} // namespace kelv::test
