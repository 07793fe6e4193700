#pragma once

// Builds project layout texts in code: widgets with value properties, widget properties,
// lists and a "children" list. Pure code without GoogleTest, so benchmarks can use it too.

#include <cstddef>
#include <string>
#include <vector>

namespace kelv::test {

// A value as the layout text writes it: a bare word when it is a number word, else a
// quoted string with backslash escapes.
std::string layout_value(const std::string& value);

class LayoutWidget {
public:
    explicit LayoutWidget(std::string class_name);

    // A property with a value body.
    LayoutWidget& set(const std::string& name, const std::string& type, const std::vector<std::string>& values);
    // A "digit" property of one number.
    LayoutWidget& set(const std::string& name, double number);
    // A "string" property of one text.
    LayoutWidget& set(const std::string& name, const std::string& text);
    // A property whose body is a widget.
    LayoutWidget& widget(const std::string& name, const LayoutWidget& body);
    // A list of widgets and value items, in the given order; `count` overrides the declared
    // count (negative: the true count).
    struct Item {
        std::string type;
        std::vector<std::string> values;
        const LayoutWidget* widget = nullptr; // a widget item of class `widget->class_name`
    };
    LayoutWidget& list(const std::string& name, const std::vector<Item>& items, long count = -1);
    // A widget of the "children" list, which is written after the other members.
    LayoutWidget& child(const LayoutWidget& widget);
    // Text written as one member, unchanged.
    LayoutWidget& raw(const std::string& member);

    const std::string& class_name() const { return class_name_; }
    // The whole layout when this is the root.
    std::string text() const;
    // The members and the closing brace, for a body.
    std::string body() const;

private:
    std::string class_name_;
    std::vector<std::string> members_;
    std::vector<std::string> children_;
};

// A layout of `count` widgets for speed measurements: a root with pages of buttons with
// names, rectangles, colours, texts and conditions.
std::string large_layout(std::size_t buttons);

} // namespace kelv::test
