#pragma once

// Project layout text: the tree of widgets a menu project describes its pages with.
//
//   layout  = word "{" members "}" end           (the word is the root's class)
//   member  = name "[" count "]" "{" { type "{" body } "}"      a list
//           | name type "{" body                                 a single property
//   body    = values "}"      when it starts with "}", a string, or a word that begins
//                             with a digit, "+", "-" or "."
//           | members "}"     otherwise: a widget whose class is the type word
//
// Tokens: "{", "}", "[", "]", strings in double quotes (backslash escapes, \n \t \r) and
// words (runs up to white space, a brace, a bracket or a double quote; any other byte,
// zero bytes included, belongs to the word). The root's members are at level 1; no body
// may lie deeper than kMaxDepth, no list hold more than kMaxItems.
//
// After a widget's members, "cond_active", "cond_focus", "cond_prelight" and
// "cond_insensitive" become "visible_condition" and "visible_compare" (digit properties)
// unless the widget has either; select bars in scroll boxes gain "clip" 1 when the text
// uses conditions but not "visible_condition".
//
// A parsed tree is immutable; const widgets may be read from several threads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::menu {

inline constexpr int kMaxLayoutDepth = 64;
inline constexpr std::size_t kMaxLayoutItems = 1048576;

struct Widget;

struct Property {
    std::string name;
    std::string type; // empty for a widget body and for a list
    std::vector<std::string> values;
    std::vector<Property> items;  // list items with value bodies (their names are empty)
    std::vector<Widget> widgets;  // list items with widget bodies, or the one widget body
    bool is_list = false;
};

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

struct Widget {
    std::string class_name;
    std::vector<Property> properties;

    // Every lookup reads the first property of that exact name only.
    const Property* find(std::string_view name) const;
    std::string text(std::string_view name, std::string_view fallback = {}) const;
    double number(std::string_view name, double fallback = 0) const;
    std::optional<Rect> rect(std::string_view name) const;
    std::optional<std::uint32_t> color(std::string_view name) const;
    std::vector<std::uint32_t> colors(std::string_view name) const;
    // The widgets of the first property "children".
    const std::vector<Widget>& children() const;
    // Names separated by runs of "/" and ":" ("a::b"), each matched against the children's
    // "name"; the widget itself for an empty path, null when a name is missing.
    const Widget* child(std::string_view path) const;
    // Widgets in this tree, itself included.
    std::size_t count() const;
};

// Throws torv::FormatError "layout: ..." (no widget, expected {, expected ], expected a
// property in <class>, expected a property's type, expected a list item, a string does not
// end, a value does not end, a list's count does not match its items, nested too deep, too
// many items, text after the widget).
Widget parse_layout(std::string_view text);

// The leading decimal number of a text, as `Widget::number` reads values; 0 when it does not
// begin with one ("inf" and "nan" are none), the largest double when it overflows.
double leading_number(std::string_view text);

// RGBA, red lowest, of the first four values clamped to 0-255; 0xFFFFFFFF with fewer.
std::uint32_t to_rgba(const Property& property);

} // namespace kelv::menu
