/*
 * Builds live widget trees from small layouts and checks naming, script members, screen
 * rectangles, visibility conditions, focus candidates and navigation regions. Most tests go
 * through build(), which parses the layout text and registers the tree in the VM without a
 * runtime; the edition test passes a real runtime instead. Widgets are then reached by name
 * through child(), one level at a time, and handed to the free functions of the menu namespace.
 * The VM's root keeps a reference to the built tree, so a test calls clear() on it once it is
 * done, which empties its children and members.
 */
#include "game/menu/runtime.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using menu::Rect;

// The static vector owns each parsed layout until the process ends, so the reference given to
// LiveWidget::build outlives this call. The runtime argument is null, so what these tests touch
// has to work on a widget that has no runtime.
std::shared_ptr<LiveWidget> build(script::Vm& vm, const LayoutWidget& layout) {
    static std::vector<std::unique_ptr<menu::Widget>> kept; // the live tree reads only copies
    kept.push_back(std::make_unique<menu::Widget>(menu::parse_layout(layout.text())));
    kelv::menu::install_menu_libraries();
    return LiveWidget::build(*kept.back(), vm.root, nullptr);
}

// Keeps the order of the candidates, so a comparison with a list of names checks their order as
// well as which widgets were chosen.
std::vector<std::string> names(const std::vector<menu::FocusCandidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.widget->name);
    return out;
}

TEST(LiveWidget, BuildsANamedTreeOfModules) {
    script::Vm vm;
    LayoutWidget label("TextFace");
    label.set("name", std::string("Label")).set("key", std::string("hello"));
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page")).set("insensitive", 1.0).child(layout_button("Ok", 10, 20, 30, 40).child(label));
    auto root = build(vm, layout_root("Root", {page}));
    // A widget is held twice: as a script member under its name, and in the tree. Both must be the
    // same object, or scripts would change a different widget from the one the menu uses. The Ok
    // button is checked the same way below.
    ASSERT_EQ(vm.root->find("Root")->value.heap, root);
    auto p = root->child("Page");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->find("Ok")->value.heap, p->child("Ok"));
    EXPECT_EQ(p->state, menu::kStateInsensitive);
    auto l = p->child("Ok")->child("Label");
    // The layout never sets key_page on the label. It names the enclosing page, which is found two
    // levels up, past the button.
    EXPECT_EQ(l->widget.text("key_page"), "Page");
    EXPECT_EQ(l->page(), p.get());
    EXPECT_EQ(l->path(), "Root::Page::Ok::Label");
    EXPECT_EQ(l->describe(), "<TextFace Root::Page::Ok::Label>");
    // Child widgets are reached through child() and children, so the layout's child list must not
    // turn up again among the widget's own properties.
    EXPECT_EQ(root->widget.find("children"), nullptr);
    root->clear();
    EXPECT_TRUE(root->children.empty());
    EXPECT_TRUE(root->members.empty());
}

TEST(LiveWidget, LeavesOutVisibleOnTheForelapEdition) {
    RuntimeKit kit;
    // The file is added before the runtime is created. The layout below sets visible to 0, yet the
    // built page must have no visible property at all, which differs from having one with the
    // value 0.
    kit.files.add("config/config-forelap.adc", "x");
    auto rt = kit.runtime();
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page")).set("visible", 0.0);
    const menu::Widget layout = menu::parse_layout(layout_root("Root", {page}).text());
    auto root = LiveWidget::build(layout, rt->vm().root, rt.get());
    EXPECT_EQ(root->child("Page")->widget.find("visible"), nullptr);
    EXPECT_EQ(root->child("Page")->runtime, rt.get());
    root->clear();
}

TEST(LiveWidget, ScreenRectanglesAddTheParentsOrigins) {
    script::Vm vm;
    LayoutWidget inner("Window");
    inner.set("name", std::string("Inner")).set("geometry", "rect", {"5", "6", "100", "50"});
    inner.child(layout_button("Ok", 1, 2, 30, 40));
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page")).set("geometry", "rect", {"100", "200", "300", "200"}).child(inner);
    LayoutWidget loose("Window");
    // Loose gets no geometry, so its screen rectangle falls back to the one of its page: x 100 and
    // width 300.
    loose.set("name", std::string("Loose"));
    page.child(loose);
    auto root = build(vm, layout_root("Root", {page}));
    const Rect ok = root->child("Page")->child("Inner")->child("Ok")->screen_rect();
    // Origins add up along the parents: 100 + 5 + 1 = 106 across and 200 + 6 + 2 = 208 down. The
    // size stays the button's own.
    EXPECT_EQ(ok.x, 106);
    EXPECT_EQ(ok.y, 208);
    EXPECT_EQ(ok.width, 30);
    EXPECT_EQ(ok.height, 40);
    const Rect l = root->child("Page")->child("Loose")->screen_rect();
    EXPECT_EQ(l.x, 100);
    EXPECT_EQ(l.width, 300);
    EXPECT_EQ(root->screen_rect().width, 640);
    root->clear();
}

TEST(LiveWidget, ConditionsFilterByStateAndVisibility) {
    script::Vm vm;
    LayoutWidget face("ImageFace");
    face.set("name", std::string("Face")).set("visible_condition", 4.0);
    LayoutWidget hidden("Button");
    hidden.set("name", std::string("Hidden")).set("visible", 0.0);
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page")).child(layout_button("Ok", 0, 0, 5, 5).child(face)).child(hidden);
    auto root = build(vm, layout_root("Root", {page}));
    auto ok = root->child("Page")->child("Ok");
    auto f = ok->child("Face");
    // The condition on the face is tested against the state of the button that holds it. Setting
    // bit 4 on the button, with the face untouched, is enough to make it hold.
    EXPECT_FALSE(menu::condition_holds(*f));
    ok->state |= 4;
    EXPECT_TRUE(menu::condition_holds(*f));
    EXPECT_FALSE(menu::condition_holds(*root->child("Page")->child("Hidden")));
    // 5 contains bit 1 and 4 does not, so only the first state passes with the same two condition
    // arguments.
    EXPECT_TRUE(menu::state_shows(5, 1, 1));
    EXPECT_FALSE(menu::state_shows(4, 1, 1));
    root->clear();
}

TEST(LiveWidget, FocusCandidatesSkipHiddenInsensitiveAndClippedWidgets) {
    script::Vm vm;
    LayoutWidget hidden_box("Window");
    hidden_box.set("name", std::string("HiddenBox")).set("visible", 0.0).child(layout_button("InHidden", 0, 0, 5, 5));
    LayoutWidget off = layout_button("Off", 0, 0, 5, 5);
    off.set("insensitive", 1.0);
    LayoutWidget list("ListBox");
    // can_focus alone does not make this empty ListBox a candidate, while the same property on the
    // TextFace further down does.
    list.set("name", std::string("List")).set("can_focus", 1.0);
    LayoutWidget space("Window");
    space.set("name", std::string("space"))
        .set("geometry", "rect", {"0", "0", "100", "300"})
        .child(layout_button("Shown", 0, 10, 20, 20));
    LayoutWidget clip("Window");
    clip.set("name", std::string("clip")).set("geometry", "rect", {"0", "0", "100", "100"}).set("clip", 1.0).child(space);
    LayoutWidget scroll("ScrollWindow");
    scroll.set("name", std::string("Scroll")).set("geometry", "rect", {"300", "0", "100", "100"}).child(clip);
    LayoutWidget viewport("Window");
    // Below starts at 300 + 100 = 400 on the screen, but this clipping window ends at 300 + 50 =
    // 350. The button is therefore dropped when clipping is asked for and kept when it is not.
    viewport.set("name", std::string("Viewport"))
        .set("geometry", "rect", {"0", "300", "100", "50"})
        .set("clip", 1.0)
        .child(layout_button("Below", 0, 100, 20, 20));
    LayoutWidget text("TextFace");
    text.set("name", std::string("Text")).set("can_focus", 1.0);
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page"))
        .child(layout_button("First", 0, 0, 5, 5))
        .child(hidden_box)
        .child(off)
        .child(list)
        .child(scroll)
        .child(viewport)
        .child(text);
    auto root = build(vm, layout_root("Root", {page}));
    auto p = root->child("Page");
    // InHidden is missing because its parent is hidden, though the button itself is not. Off is
    // missing because it is insensitive.
    EXPECT_EQ(names(menu::focus_candidates(*p, false)),
              (std::vector<std::string>{"First", "Shown", "Below", "Text"}));
    p->focus_widget = p->child("Scroll")->child("clip")->child("space")->child("Shown");
    const auto clipped = menu::focus_candidates(*p, true);
    EXPECT_EQ(names(clipped), (std::vector<std::string>{"First", "Shown", "Text"}));
    EXPECT_EQ(clipped[0].depth, 0);
    // The depth is not the plain nesting level: Shown lies under Scroll, clip and space and still
    // has depth 1, against 0 for a direct child of the page.
    EXPECT_EQ(clipped[1].depth, 1);
    EXPECT_EQ(clipped[1].rect.x, 300);
    EXPECT_EQ(clipped[1].rect.y, 10);
    root->clear();
}

TEST(LiveWidget, FirstFocusOrdersByTheParentsPlaces) {
    script::Vm vm;
    LayoutWidget right("Window");
    right.set("name", std::string("Right")).set("geometry", "rect", {"300", "0", "100", "100"});
    right.child(layout_button("R", 0, 0, 5, 5));
    LayoutWidget left("Window");
    left.set("name", std::string("Left")).set("geometry", "rect", {"0", "0", "100", "100"});
    left.child(layout_button("L2", 50, 0, 5, 5)).child(layout_button("L1", 0, 0, 5, 5));
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page")).child(right).child(left);
    auto root = build(vm, layout_root("Root", {page}));
    // Left comes before Right by its place (x 0 against 300), though the layout lists it second.
    // Inside Left the layout order decides: L2 is listed first and wins, even though L1 lies
    // further left.
    EXPECT_EQ(menu::first_focus(*root->child("Page"))->name, "L2");
    LayoutWidget empty("RootWindow");
    empty.set("name", std::string("Empty"));
    // The second tree shares the VM with the first, so it takes another root name. A page without
    // candidates yields null.
    auto other = build(vm, layout_root("Other", {empty}));
    EXPECT_EQ(menu::first_focus(*other->child("Empty")), nullptr);
    root->clear();
    other->clear();
}

TEST(LiveWidget, NavigateRegionsNeedFourNumbers) {
    script::Vm vm;
    LayoutWidget b = layout_button("B", 10, 10, 100, 50);
    b.set("navigate_source", "rect", {"10", "0", "60", "25"});
    // This region has three numbers, one short of a rectangle.
    b.set("navigate_box", "rect", {"0", "0", "1"});
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page")).child(b);
    auto root = build(vm, layout_root("Root", {page}));
    auto w = root->child("Page")->child("B");
    const Rect screen{20, 20, 200, 100};
    const Rect source = menu::navigate_region(*w, screen, "navigate_source");
    // The four numbers are left, top, right and bottom in the widget's own units, scaled to the
    // screen rectangle. The widget is 100 by 50 and the screen rectangle 200 by 100, a factor of
    // 2: x is 20 + 10 * 2 = 40, the width (60 - 10) * 2 = 100 and the height 25 * 2 = 50.
    EXPECT_EQ(source.x, 40);
    EXPECT_EQ(source.y, 20);
    EXPECT_EQ(source.width, 100);
    EXPECT_EQ(source.height, 50);
    // With no navigate_target and only the short navigate_box on the widget, the result is the
    // whole screen rectangle.
    const Rect target = menu::navigate_region(*w, screen, "navigate_target");
    EXPECT_EQ(target.x, 20);
    EXPECT_EQ(target.width, 200);
    root->clear();
}

} // namespace
} // namespace kelv::test
