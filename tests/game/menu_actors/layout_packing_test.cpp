/*
 * Builds widget trees from text, packs them, and compares the resulting rectangles with sums
 * worked out by hand. A table of trees covers row, column, stack and grid boxes, and each one is
 * packed twice to show that a settled page is not written again. Separate tests cover faces, which
 * scale with their container from a noted size, and text faces, whose size comes from a shared
 * measuring hook. The last one goes through a running Runtime, where packing happens as part of
 * update.
 */
#include "game/menu_actors/layout_packing.h"

#include "game/menu/object.h"
#include "game/menu/script_args.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_actors/actor_services.h"
#include "game/menu_game/menu_libraries.h"
#include "game/formats/menu_text.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "game/menu_widgets/text_measure.h"
#include "tests/game/menu_actors/menu_actors_kit.h"
#include "tests/support/layout_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using Props = std::vector<std::pair<std::string, double>>;

std::string num(double v) {
    char text[32];
    // Nine significant digits bring a float back exactly, so the texts neither hide a difference
    // nor lose one on the way through the layout.
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

LayoutWidget make(const std::string& cls, const std::string& name, double x, double y, double w, double h,
                  const Props& props = {}) {
    LayoutWidget out(cls);
    out.set("name", name).set("geometry", "rectangle", {num(x), num(y), num(w), num(h)});
    for (const auto& [key, value] : props) out.set(key, value);
    return out;
}

// The container is taken by value, so adding children leaves the caller's own copy as it was.
LayoutWidget with(LayoutWidget container, const std::vector<LayoutWidget>& children) {
    for (const auto& c : children) container.child(c);
    return container;
}

struct Tree {
    // Declared before the tree, so it is destroyed after it: the widgets were built on this
    // machine's root and must go first.
    script::Vm vm;
    std::shared_ptr<LiveWidget> top;

    explicit Tree(const LayoutWidget& content) {
        LayoutWidget page = make("RootWindow", "Page", 0, 0, 640, 480);
        page.child(content);
        LayoutWidget root("Project");
        root.set("name", std::string("Root")).child(page);
        // Comes before the build, so the libraries are there when the widgets are made.
        kelv::menu::install_menu_libraries();
        top = LiveWidget::build(menu::parse_layout(root.text()), vm.root, nullptr);
    }
    ~Tree() { top->clear(); }
    LiveWidget& page() const { return *top->child("Page"); }
    LiveWidget* find(const std::string& name) const { return find_in(*top, name); }
    static LiveWidget* find_in(LiveWidget& w, const std::string& name) {
        // Depth first, and the first match wins, so names in one test tree should be unique.
        if (w.name == name) return &w;
        for (const auto& c : w.children)
            if (auto* f = find_in(*c, name)) return f;
        return nullptr;
    }
};

std::string geometry(const LiveWidget& w) {
    const auto g = w.geometry();
    if (!g) return "none";
    return num(g->x) + " " + num(g->y) + " " + num(g->width) + " " + num(g->height);
}

// Every widget's properties as text, to see that a pass wrote nothing.
std::string properties(const LiveWidget& w) {
    std::string out = w.name + "{";
    for (const auto& p : w.widget.properties) {
        out += p.name + ":" + p.type;
        for (const auto& v : p.values) out += " " + v;
        out += ";";
    }
    for (const auto& c : w.children) out += properties(*c);
    return out + "}";
}

struct PackCase {
    std::string name;
    LayoutWidget content;
    std::vector<std::pair<std::string, std::string>> expected;
};

std::vector<PackCase> pack_cases() {
    const Props expand{{"pack_expand_x", 1}};
    const Props expand_fill{{"pack_expand_x", 1}, {"pack_fill_x", 1}};
    std::vector<PackCase> cases;
    // The box has 160 - 100 = 60 left over. All of it goes to b, whose slot is then 40 to 160;
    // without fill it keeps its 60 and moves in by (120 - 60) / 2 = 30, to 70.
    cases.push_back({"expanding_child_moves_in_by_half_the_extra",
                     with(make("HBox", "box", 0, 0, 160, 20),
                          {make("Button", "a", 3, 3, 40, 20), make("Button", "b", 9, 9, 60, 20, expand)}),
                     {{"a", "0 0 40 20"}, {"b", "70 0 60 20"}}});
    // With fill as well, b takes the whole slot of 120 instead of being centred in it.
    cases.push_back({"filling_child_takes_its_slot",
                     with(make("HBox", "box", 0, 0, 160, 20),
                          {make("Button", "a", 3, 3, 40, 20), make("Button", "b", 9, 9, 60, 20, expand_fill)}),
                     {{"a", "0 0 40 20"}, {"b", "40 0 120 20"}}});
    // The 60 left over is split evenly, 30 each, and not in proportion to the widths.
    cases.push_back({"two_expanding_children_share_the_extra",
                     with(make("HBox", "box", 0, 0, 160, 20),
                          {make("Button", "a", 0, 0, 40, 20, expand_fill), make("Button", "b", 0, 0, 60, 20, expand_fill)}),
                     {{"a", "0 0 70 20"}, {"b", "70 0 90 20"}}});
    // The children want 100 in a box of 80, so the -20 is shared like a positive rest, -10 each.
    cases.push_back({"negative_extra_shrinks_the_slots",
                     with(make("HBox", "box", 0, 0, 80, 20),
                          {make("Button", "a", 0, 0, 40, 20, expand_fill), make("Button", "b", 0, 0, 60, 20, expand_fill)}),
                     {{"a", "0 0 30 20"}, {"b", "30 0 50 20"}}});
    // Both allocate flags are 0, so a packing box keeps its written size instead of taking one
    // from its children.
    const Props kept{{"packing", 1}, {"pack_allocate_x", 0}, {"pack_allocate_y", 0}};
    const auto sized = [&](const std::string& name, double width) {
        return make("Button", name, 0, 0, 1, 1,
                    {{"packing", 1}, {"minimum_width", width}, {"minimum_height", 20}, {"pack_expand_x", 1}, {"pack_fill_x", 1}});
    };
    // The rest is 10 - 100 = -90, or -45 each. That makes a -5 wide: it is written as 0, but the
    // position still moves on by -5, so b starts at -5 with 60 - 45 = 15.
    cases.push_back({"negative_size_is_written_as_zero",
                     with(make("HBox", "box", 0, 0, 10, 20, kept), {sized("a", 40), sized("b", 60)}),
                     {{"a", "0 0 0 20"}, {"b", "-5 0 15 20"}}});
    // b is placed from the right: 200 - 10 - 30 = 160. The children placed from the left ignore
    // it, so c follows a after one spacing, at 45.
    cases.push_back({"pack_end_ends_at_the_right_pad",
                     with(make("HBox", "box", 0, 0, 200, 20, {{"pad_right", 10}, {"spacing", 5}}),
                          {make("Button", "a", 0, 0, 40, 20), make("Button", "b", 0, 0, 30, 20, {{"pack_end", 1}}),
                           make("Button", "c", 0, 0, 20, 20)}),
                     {{"a", "0 0 40 20"}, {"b", "160 0 30 20"}, {"c", "45 0 20 20"}}});
    // A reversed child is placed from the right just like an end child. The right side has no pad
    // of its own and uses the border width, 200 - 4 - 40 = 156, while the left pad of 1 replaces
    // the border there.
    cases.push_back({"pack_reverse_and_border_pads",
                     with(make("HBox", "box", 0, 0, 200, 20, {{"border_width", 4}, {"pad_left", 1}}),
                          {make("Button", "a", 0, 0, 40, 20, {{"pack_reverse", 1}}), make("Button", "b", 0, 0, 30, 20)}),
                     {{"a", "156 0 40 20"}, {"b", "1 0 30 20"}}});
    // A box places the children whose packing flag matches its own. "held" differs, so it stays at
    // 50 5 and a starts at 0, yet its size is still renewed from its minimum.
    cases.push_back({"other_packing_is_left_in_place_and_takes_no_space",
                     with(make("HBox", "box", 0, 0, 200, 20),
                          {make("Button", "held", 50, 5, 10, 10, {{"packing", 1}, {"minimum_width", 30}, {"minimum_height", 12}}),
                           make("Button", "a", 7, 7, 40, 20)}),
                     {{"held", "50 5 30 12"}, {"a", "0 0 40 20"}}});
    // The same rule seen from the other side: the box has packing set, so the child without it is
    // the one left alone.
    cases.push_back({"packing_box_leaves_packing_zero_children",
                     with(make("HBox", "box", 0, 0, 200, 20, {{"packing", 1}, {"pack_allocate_x", 0}, {"pack_allocate_y", 0}}),
                          {make("Button", "still", 100, 5, 10, 10),
                           make("Button", "a", 7, 7, 0, 0, {{"packing", 1}, {"minimum_width", 40}, {"minimum_height", 20}})}),
                     {{"box", "0 0 200 20"}, {"still", "100 5 10 10"}, {"a", "0 0 40 20"}}});
    // A packing widget with no children and no minimum asks for nothing and shrinks to 0 by 0.
    // Each allocate flag set to 0 keeps the written size along its own axis.
    cases.push_back({"leaf_without_request_becomes_empty",
                     with(make("FBox", "stack", 0, 0, 100, 100),
                          {make("Button", "bare", 5, 5, 50, 50, {{"packing", 1}}),
                           make("Button", "kept_w", 5, 5, 50, 50, {{"packing", 1}, {"pack_allocate_x", 0}}),
                           make("Button", "kept_h", 5, 5, 50, 50, {{"packing", 1}, {"pack_allocate_y", 0}}),
                           make("Button", "minimum", 5, 5, 50, 50,
                                {{"packing", 1}, {"minimum_width", 12}, {"minimum_height", 7}})}),
                     {{"bare", "5 5 0 0"}, {"kept_w", "5 5 50 0"}, {"kept_h", "5 5 0 50"}, {"minimum", "5 5 12 7"}}});
    // In a stack, expanding centres c across, (200 - 50) / 2 = 75, and fill stretches it down the
    // full 100, with no border taken off. A child without expand keeps its position.
    cases.push_back({"stack_centres_and_fills",
                     with(make("FBox", "stack", 0, 0, 200, 100, {{"border_width", 5}}),
                          {make("Button", "c", 1, 2, 50, 20, {{"pack_expand_x", 1}, {"pack_expand_y", 1}, {"pack_fill_y", 1}}),
                           make("Button", "d", 1, 2, 10, 10)}),
                     {{"c", "75 0 50 100"}, {"d", "1 2 10 10"}}});
    // The names x_expand, y_expand and y_fill work like the pack_ ones. Sizes 55, gaps 8 and pads
    // 6 leave 200 - 69 = 131 for b, which becomes 161 high, and c follows at 27 + 161 + 4 = 192.
    // Across the column, a expands and is centred at 20, while the others go to 0.
    cases.push_back({"column_box_with_old_flag_names",
                     with(make("VBox", "col", 0, 0, 50, 200, {{"spacing", 4}, {"pad_top", 3}, {"pad_bottom", 3}}),
                          {make("Button", "a", 9, 9, 10, 20, {{"x_expand", 1}}),
                           make("Button", "b", 9, 9, 50, 30, {{"y_expand", 1}, {"y_fill", 1}}),
                           make("Button", "c", 9, 9, 5, 5, {{"pack_expand_y", 0}, {"y_expand", 0}})}),
                     {{"a", "20 3 10 20"}, {"b", "0 27 50 161"}, {"c", "0 192 5 5"}}});
    // Uneven sizes on purpose, so that each column width and row height is set by a different
    // child.
    const std::vector<LayoutWidget> five{make("Button", "c0", 0, 0, 10, 5), make("Button", "c1", 0, 0, 20, 6),
                                         make("Button", "c2", 0, 0, 12, 4), make("Button", "c3", 0, 0, 8, 7),
                                         make("Button", "c4", 0, 0, 15, 9)};
    // Two columns are used when none are given. The widest entries are 15 and 20, so the second
    // column starts at 15 + 2 = 17. The tallest per row are 6, 7 and 9, so rows start at 0, 9 and
    // 19. The widths add up to 37 in a box of 32, but no column expands, so nothing shrinks.
    cases.push_back({"grid_with_a_partial_last_row",
                     with(make("MBox", "grid", 0, 0, 32, 28, {{"column_spacing", 2}, {"row_spacing", 3}}), five),
                     {{"c0", "0 0 10 5"},
                      {"c1", "17 0 20 6"},
                      {"c2", "0 9 12 4"},
                      {"c3", "17 9 8 7"},
                      {"c4", "0 19 15 9"}}});
    std::vector<LayoutWidget> mirrored = five;
    mirrored[3].set("pack_end", 1);
    // The end child's place is mirrored in the box width: it would be at 17, so it goes to 32 - 17
    // - 8 = 7. Its neighbours do not move.
    cases.push_back({"grid_end_child_is_placed_from_the_right",
                     with(make("MBox", "grid", 0, 0, 32, 28, {{"column_spacing", 2}, {"row_spacing", 3}}), mirrored),
                     {{"c3", "7 9 8 7"}, {"c2", "0 9 12 4"}}});
    for (const double column : {0.0, -4.0}) {
        // One column puts each child in its own row: 5 + 3 = 8, then 8 + 6 + 3 = 17. A column
        // count used as a divisor must not be 0.
        cases.push_back({std::string("grid_column_") + (column == 0 ? "zero" : "negative") + "_counts_as_one",
                         with(make("MBox", "grid", 0, 0, 20, 21, {{"column", column}, {"row_spacing", 3}}),
                              {five[0], five[1], five[2]}),
                         {{"c0", "0 0 10 5"}, {"c1", "0 8 20 6"}, {"c2", "0 17 12 4"}}});
    }
    LayoutWidget text_column = make("MBox", "grid", 0, 0, 20, 21, {{"row_spacing", 3}});
    text_column.set("column", std::string("many"));
    cases.push_back({"grid_column_not_a_number_counts_as_one", with(text_column, {five[0], five[1], five[2]}),
                     {{"c0", "0 0 10 5"}, {"c1", "0 8 20 6"}, {"c2", "0 17 12 4"}}});
    // 1e30 does not fit in an int, so the count has to be limited before it is converted. The
    // children then share one row, at 0, 11 and 32.
    cases.push_back({"grid_column_huge_is_one_row",
                     with(make("MBox", "grid", 0, 0, 100, 20, {{"column", 1e30}, {"column_spacing", 1}}),
                          {five[0], five[1], five[2]}),
                     {{"c0", "0 0 10 5"}, {"c1", "11 0 20 6"}, {"c2", "32 0 12 4"}}});
    // The columns want 10 + 2 + 20 = 32 of 52, and the rest of 20 goes to the first column because
    // it has an expanding child. a fills the 30, while e is centred in it at (30 - 4) / 2 = 13.
    cases.push_back({"grid_expanding_column_takes_the_extra",
                     with(make("MBox", "grid", 0, 0, 52, 5, {{"column_spacing", 2}}),
                          {make("Button", "a", 0, 0, 10, 5, expand_fill), make("Button", "b", 0, 0, 20, 5),
                           make("Button", "e", 0, 0, 4, 5, expand)}),
                     {{"a", "0 0 30 5"}, {"b", "32 0 20 5"}, {"e", "13 5 4 5"}}});
    // A hidden box stops the pass for everything below it. "deep" has packing and no minimum, so
    // it would shrink to 0 by 0 if it were visited.
    cases.push_back({"hidden_subtree_is_untouched",
                     with(make("HBox", "box", 0, 0, 160, 20, {{"visible", 0}}),
                          {make("Button", "a", 3, 3, 40, 20), make("Button", "b", 9, 9, 60, 20, expand_fill),
                           with(make("HBox", "inner", 1, 1, 1, 1, {{"packing", 1}}),
                                {make("Button", "deep", 4, 4, 4, 4, {{"packing", 1}})})}),
                     {{"a", "3 3 40 20"}, {"b", "9 9 60 20"}, {"inner", "1 1 1 1"}, {"deep", "4 4 4 4"}}});
    // The hidden child matches the box's packing flag and would otherwise push b to 40.
    cases.push_back({"hidden_child_takes_no_space",
                     with(make("HBox", "box", 0, 0, 160, 20),
                          {make("Button", "gone", 3, 3, 40, 20, {{"visible", 0}, {"packing", 0}}),
                           make("Button", "b", 9, 9, 60, 20)}),
                     {{"gone", "3 3 40 20"}, {"b", "0 0 60 20"}}});
    // Requests are gathered from the inside out: the inner column asks for the wider child, 30,
    // and the sum 10 + 2 + 15 = 27. Its flag differs from the outer box's, so it gets that size
    // but stays at 5 5, and r is placed as if it were not there.
    cases.push_back({"nested_packing_boxes_request_their_children",
                     with(make("HBox", "outer", 0, 0, 300, 40),
                          {with(make("VBox", "inner", 5, 5, 1, 1, {{"packing", 1}, {"spacing", 2}}),
                                {make("Button", "p", 0, 0, 0, 0, {{"packing", 1}, {"minimum_width", 30}, {"minimum_height", 10}}),
                                 make("Button", "q", 0, 0, 0, 0, {{"packing", 1}, {"minimum_width", 20}, {"minimum_height", 15}})}),
                           make("Button", "r", 0, 0, 10, 10)}),
                     {{"inner", "5 5 30 27"}, {"p", "0 0 30 10"}, {"q", "0 12 20 15"}, {"r", "0 0 10 10"}}});
    return cases;
}

class Packing : public testing::TestWithParam<PackCase> {};

TEST_P(Packing, PlacesAsTheRulesSay) {
    Tree t(GetParam().content);
    menu::pack_page(t.page());
    for (const auto& [name, expected] : GetParam().expected) {
        const LiveWidget* w = t.find(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(geometry(*w), expected) << name;
    }
    const std::string settled = properties(t.page());
    // Packing runs every frame, so a second pass over an unchanged page must leave every property
    // as it is.
    menu::pack_page(t.page());
    EXPECT_EQ(properties(t.page()), settled);
}

INSTANTIATE_TEST_SUITE_P(Trees, Packing, testing::ValuesIn(pack_cases()),
                         [](const testing::TestParamInfo<PackCase>& info) { return info.param.name; });

TEST(PackingFaces, AFaceScalesWithItsContainer) {
    Tree t(with(make("Window", "win", 0, 0, 100, 100), {make("ColorFace", "face", 10, 10, 20, 20)}));
    LiveWidget& win = *t.find("win");
    LiveWidget& face = *t.find("face");
    EXPECT_EQ(face.widget.number("pack_pw"), 100); // noted when the page was built
    menu::pack_page(t.page());
    EXPECT_EQ(geometry(face), "10 10 20 20");
    // The container doubles in width and halves in height, so the face's x and width double and
    // its y and height halve.
    menu::put(win, {0, 0, 200, 50});
    menu::pack_page(t.page());
    EXPECT_EQ(geometry(face), "20 5 40 10");
    // The noted size moves on with the container. If it stayed at 100, the next pass would scale
    // the face again.
    EXPECT_EQ(face.widget.number("pack_pw"), 200);
    EXPECT_EQ(face.widget.number("pack_ph"), 50);
    const std::string settled = properties(t.page());
    menu::pack_page(t.page());
    EXPECT_EQ(properties(t.page()), settled);
}

TEST(PackingFaces, NoteFaceSizesKeepsWhatIsNoted) {
    Tree t(with(make("Window", "win", 0, 0, 100, 80),
                {make("ColorFace", "noted", 1, 1, 2, 2), with(make("HBox", "inner", 0, 0, 30, 20),
                                                             {make("ImageFace", "deep", 0, 0, 5, 5)})}));
    EXPECT_EQ(t.find("noted")->widget.number("pack_pw"), 100);
    EXPECT_EQ(t.find("noted")->widget.number("pack_ph"), 80);
    // The size noted is that of the direct container, "inner", not of the window around it.
    EXPECT_EQ(t.find("deep")->widget.number("pack_pw"), 30);
    menu::put(*t.find("win"), {0, 0, 10, 10});
    menu::note_face_sizes(t.page());
    // An existing note is kept although the window is now 10 wide. Replacing it would lose the old
    // size, and the face could no longer be scaled to the new one.
    EXPECT_EQ(t.find("noted")->widget.number("pack_pw"), 100);
}

TEST(PackingText, ATextFaceTakesItsMeasuredSize) {
    auto& measure = menu::text_measure();
    // The hook is shared by the whole process, so it is saved here and put back below for the
    // tests that follow.
    const auto saved = measure.measure;
    // A text face normally counts as a face and is left out of packing. is_face 0 makes "label" an
    // ordinary packed child, while "fixed" keeps the usual behaviour.
    Tree t(with(make("HBox", "box", 0, 0, 200, 30),
                {make("TextFace", "label", 7, 7, 1, 1, {{"packing", 1}, {"is_face", 0}}), make("TextFace", "fixed", 9, 9, 1, 1)}));
    LiveWidget& label = *t.find("label");
    menu::pack_page(t.page()); // no measure: 0 by 0
    EXPECT_EQ(geometry(label), "7 7 0 0");
    measure.measure = [](const LiveWidget& w, float& width, float& height) {
        // The width of 1000 would show up in "fixed" if its measured size were ever used.
        width = w.name == "label" ? 33.0f : 1000.0f;
        height = 11;
    };
    menu::pack_page(t.page());
    measure.measure = saved;
    EXPECT_EQ(geometry(label), "7 7 33 11");
    EXPECT_EQ(geometry(*t.find("fixed")), "9 9 1 1"); // faces are never placed
}

TEST(PackingBadInput, HostileNumbersWriteNothingThatIsNotFinite) {
    // 1e300 is finite as a double but beyond the float range of about 3.4e38, so a plain
    // conversion would give infinity. The outer box's 3e38 lies just inside that range, where a
    // small sum already leaves it.
    const Props hostile{{"pad_left", -1e30}, {"border_height", 1e300}, {"spacing", -50}, {"pack_expand_x", 1},
                        {"pack_expand_y", 1}, {"column", 3}, {"column_spacing", 1e300}, {"row_spacing", -1e38}};
    std::vector<LayoutWidget> children;
    for (int i = 0; i < 7; ++i)
        children.push_back(make("Button", "k" + std::to_string(i), -1e30, 1e300, -5, 1e38,
                                {{"packing", 1}, {"minimum_width", i == 2 ? 1e300 : -4}, {"pack_expand_x", 1}}));
    for (const char* cls : {"HBox", "VBox", "MBox", "FBox"}) {
        LayoutWidget box = make(cls, "box", 0, 0, -100, 1e300, hostile);
        box.set("packing", 1);
        Tree t(with(make("VBox", "outer", 0, 0, 3e38, 3e38, hostile), {with(box, children)}));
        menu::pack_page(t.page());
        const std::string settled = properties(t.page());
        // The search covers names as well as values, so no widget or property in this tree may
        // contain one of these pieces.
        for (const char* bad : {"nan", "inf", "-0"}) EXPECT_EQ(settled.find(bad), std::string::npos) << cls << " " << settled;
        menu::pack_page(t.page());
        // Extreme numbers must settle in one pass too, or the page would be rewritten every frame.
        EXPECT_EQ(properties(t.page()), settled) << cls;
        for (int i = 0; i < 7; ++i) {
            const auto g = t.find("k" + std::to_string(i))->geometry();
            ASSERT_TRUE(g);
            EXPECT_GE(g->width, 0.0f);
            EXPECT_GE(g->height, 0.0f);
        }
    }
}

TEST(PackingPut, WritesOnlyWhenTheGeometryDiffers) {
    Tree t(make("Button", "b", 1, 2, 3, 4));
    LiveWidget& b = *t.find("b");
    const std::string before = properties(b);
    menu::put(b, {1, 2, 3, 4});
    // Putting the same rectangle leaves the properties identical, text included.
    EXPECT_EQ(properties(b), before);
    menu::put(b, {1, 2, -3, 4});
    // A negative width is stored as 0, while the position and the other side are kept.
    EXPECT_EQ(geometry(b), "1 2 0 4");
    LayoutWidget bare("Button");
    bare.set("name", std::string("bare"));
    Tree u(bare);
    LiveWidget& w = *u.find("bare");
    // A widget without a geometry is treated as 128 wide.
    EXPECT_EQ(menu::rect_of(w).width, 128.0f);
    menu::put(w, {0, 0, 128, 128});
    // The rectangle equals that default, yet it is still written, because the widget had no
    // geometry of its own.
    EXPECT_EQ(geometry(w), "0 0 128 128");
}

TEST(PackingRuntime, TheRuntimePacksItsOpenPagesEveryFrame) {
    ActorsKit k;
    auto& rt = k.start({with(make("HBox", "box", 0, 0, 160, 20),
                             {make("Button", "a", 3, 3, 40, 20), make("Button", "b", 9, 9, 60, 20, {{"pack_expand_x", 1}})})});
    ASSERT_EQ(rt.pages().size(), 1u);
    auto box = k.widget("box");
    rt.update();
    // The same sum as in the table: b is centred in its slot from 40 to 160, at 70.
    EXPECT_EQ(geometry(*box->child("b")), "70 0 60 20");
    menu::put(*box, {0, 0, 200, 20});
    rt.update();
    // The box is now 200 wide, so the slot is 160 and b sits at 40 + (160 - 60) / 2 = 90.
    EXPECT_EQ(geometry(*box->child("b")), "90 0 60 20");
    // A widget removed between frames is no longer packed.
    auto b = box->child("b");
    // b was fetched before the removal, so its rectangle can still be read afterwards.
    box->remove(b);
    rt.update();
    EXPECT_EQ(geometry(*b), "90 0 60 20");
}

} // namespace
} // namespace kelv::test
