/*
 * Checks the tree of live widgets that menus run on: building it from a layout, moving, renaming
 * and copying its nodes, and releasing it. A child is held twice, in its parent's ordered children
 * and as a script member under its name, and much of the testing compares the two after a change.
 * Widgets, script values and actors can hold one another through shared pointers, so a tree does
 * not go away when its last outside handle does. That is why the tests call clear on a root, and
 * on detached copies, before letting go of them.
 */
#include "game/menu/object.h"
#include "game/menu_game/menu_libraries.h"
#include "tests/game/menu_widgets/widget_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using script::Value;

// The result follows the order of the children, so comparisons check position as well as names.
std::vector<std::string> child_names(const LiveWidget& w) {
    std::vector<std::string> out;
    for (const auto& c : w.children) out.push_back(c->name);
    return out;
}

// Makes a widget with no parent and an empty module link. It is owned by a shared_ptr from the
// start, which append needs; the last test shows what happens otherwise.
std::shared_ptr<LiveWidget> loose(const std::string& class_name, const std::string& name) {
    auto w = std::make_shared<LiveWidget>(name, std::weak_ptr<script::Module>{});
    w->widget.class_name = class_name;
    return w;
}

// Every widget of a tree, for watching their release.
void collect(const std::shared_ptr<LiveWidget>& w, std::vector<std::weak_ptr<LiveWidget>>& out) {
    // Weak pointers watch the widgets without keeping them alive, so expired() later tells whether
    // something else still does.
    out.push_back(w);
    for (const auto& c : w->children) collect(c, out);
}

TEST(WidgetBuild, GivesKeyedWidgetsTheirPageAndKeepsOwnKeyPages) {
    script::Vm vm;
    LayoutWidget page = named("RootWindow", "Menu");
    page.child(named("TextFace", "A").set("key", std::string("k1")));
    page.child(named("TextFace", "B").set("key", std::string("k2")).set("key_page", std::string("Other")));
    page.child(named("Window", "C").child(named("TextFace", "D").set("key", std::string("k3"))));
    auto root = build_tree(vm.root, layout_root("Root", {page}));
    auto p = root->child("Menu");
    // A keyed widget without a key_page gets the name of its page, not of its direct parent: D
    // sits inside C and still receives Menu. A key_page from the layout is kept, and C, having no
    // key, gets none.
    EXPECT_EQ(stored_property(*p->child("A"), "key_page"), "string: Menu");
    EXPECT_EQ(stored_property(*p->child("B"), "key_page"), "string: Other");
    EXPECT_EQ(stored_property(*p->child("C")->child("D"), "key_page"), "string: Menu");
    EXPECT_EQ(stored_property(*p->child("C"), "key_page"), "absent");
    EXPECT_EQ(p->find("C")->value.heap, p->child("C"));
    root->clear();
}

TEST(WidgetBuild, VisibleZeroHidesTheSubtreeInTheFullEdition) {
    script::Vm vm;
    LayoutWidget page = named("RootWindow", "Menu");
    page.child(named("Window", "W").set("visible", 0.0).child(named("Button", "B")));
    page.child(named("Window", "V"));
    auto root = build_tree(vm.root, layout_root("Root", {page}));
    auto p = root->child("Menu");
    EXPECT_FALSE(p->child("W")->shown());
    // B has no visible property of its own; it is hidden through its parent W.
    EXPECT_FALSE(p->child("W")->child("B")->shown());
    EXPECT_TRUE(p->child("V")->shown());
    root->clear();

    RuntimeKit kit;
    // The presence of this file makes the runtime build the other edition, where the same layout
    // with visible 0 is shown. The layout page is reused unchanged, so the runtime is the only
    // difference.
    kit.files.add("config/config-forelap.adc", "x");
    auto rt = kit.runtime();
    auto forelap = build_tree(rt->vm().root, layout_root("Root", {page}), rt.get());
    EXPECT_TRUE(forelap->child("Menu")->child("W")->child("B")->shown());
    forelap->clear();
}

TEST(WidgetBuild, SelectBoxTakesItsCellFromTheFirstNonFaceChild) {
    script::Vm vm;
    LayoutWidget box = named("SelectBox", "S");
    box.child(boxed("TextFace", "Label", 0, 0, 5, 7));
    box.child(boxed("Button", "One", 0, 0, 80, 24));
    box.child(boxed("Button", "Two", 0, 0, 90, 30));
    LayoutWidget empty = named("SelectBar", "E");
    empty.child(named("Button", "NoGeometry"));
    LayoutWidget page = named("RootWindow", "Menu");
    page.child(box).child(empty);
    auto root = build_tree(vm.root, layout_root("Root", {page}));
    auto s = root->child("Menu")->child("S");
    // The label of 5 by 7 is skipped as a face, and the first button gives 80 by 24. The larger
    // second button has no say.
    EXPECT_EQ(s->cell_width, 80);
    EXPECT_EQ(s->cell_height, 24);
    auto e = root->child("Menu")->child("E");
    // With no child rectangle to measure, the cell falls back to 16 by 16.
    EXPECT_EQ(e->cell_width, 16);
    EXPECT_EQ(e->cell_height, 16);
    // A first of 0 with a last of -1 is an empty range, so nothing counts as visible yet.
    EXPECT_EQ(e->first_visible, 0);
    EXPECT_EQ(e->last_visible, -1);
    EXPECT_EQ(e->notified_focus, -1);
    root->clear();
}

TEST(WidgetTree, AppendMakesNamesUniqueAmongTheChildren) {
    script::Vm vm;
    auto root = build_tree(vm.root, named("Window", "List").child(named("Button", "row")));
    // The appended names collide with the row from the layout and get a number from 0 up: row0,
    // then row1. The member table must use the new names as well, which the loop below checks.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(root->append(loose("Button", "row"), nullptr));
    EXPECT_EQ(child_names(*root), (std::vector<std::string>{"row", "row0", "row1"}));
    for (const auto& c : root->children) EXPECT_EQ(root->find(c->name)->value.heap, c);

    auto other = build_tree(vm.root, named("Window", "Other").child(named("Button", "row7")));
    // Digits at the end of a colliding name are dropped before numbering, so a second row7 becomes
    // row0 and not row70.
    other->append(loose("Button", "row7"), nullptr);
    other->append(loose("Button", "item"), nullptr);
    other->append(loose("Button", "item"), nullptr);
    other->append(loose("Button", "item"), nullptr);
    auto digits = loose("Button", "12");
    other->append(loose("Button", "12"), nullptr);
    // A name made up of digits alone loses everything, so the second 12 is left with just the
    // number, 0.
    other->append(digits, nullptr);
    EXPECT_EQ(child_names(*other), (std::vector<std::string>{"row7", "row0", "item", "item0", "item1", "12", "0"}));
    root->clear();
    other->clear();
}

TEST(WidgetTree, AppendMovesAChildAndPlacesItBeforeAnother) {
    script::Vm vm;
    LayoutWidget a = named("Window", "A");
    a.child(named("Button", "X")).child(named("Button", "Y"));
    LayoutWidget b = named("Window", "B");
    b.child(named("Button", "Z"));
    auto root = build_tree(vm.root, named("Window", "Top").child(a).child(b));
    auto wa = root->child("A"), wb = root->child("B");
    auto x = wa->child("X");
    // Appending a widget that already has a parent takes it out of there first: its place among
    // the children, its member entry and its parent link all change together.
    ASSERT_TRUE(wb->append(x, wb->child("Z").get()));
    EXPECT_EQ(child_names(*wa), (std::vector<std::string>{"Y"}));
    EXPECT_EQ(wa->find("X"), nullptr);
    EXPECT_EQ(child_names(*wb), (std::vector<std::string>{"X", "Z"}));
    EXPECT_EQ(x->parent_widget(), wb.get());
    // A `before` that is no child appends at the end.
    auto y = wa->child("Y");
    wb->append(y, root.get());
    EXPECT_EQ(child_names(*wb), (std::vector<std::string>{"X", "Z", "Y"}));
    // Appending a present child again moves it.
    wb->append(x, nullptr);
    EXPECT_EQ(child_names(*wb), (std::vector<std::string>{"Z", "Y", "X"}));
    root->clear();
}

TEST(WidgetTree, RemoveAndRenameKeepTheMembersInStep) {
    script::Vm vm;
    auto root = build_tree(vm.root, named("Window", "Top").child(named("Button", "A")).child(named("Button", "B")));
    auto a = root->child("A");
    // A rename has to move the member entry to the new key and update the stored name property, or
    // scripts would go on finding the widget under A.
    a->rename("C");
    EXPECT_EQ(root->find("A"), nullptr);
    EXPECT_EQ(root->find("C")->value.heap, a);
    EXPECT_EQ(stored_property(*a, "name"), "string: C");
    root->remove(a);
    EXPECT_EQ(root->find("C"), nullptr);
    EXPECT_EQ(child_names(*root), (std::vector<std::string>{"B"}));
    // Code that follows parent_widget therefore cannot take the link as proof that the widget is
    // still a child there.
    EXPECT_EQ(a->parent_widget(), root.get()); // a removed widget keeps its parent link
    root->remove_children();
    EXPECT_TRUE(root->children.empty());
    EXPECT_EQ(root->find("B"), nullptr);
    root->clear();
}

TEST(WidgetTree, CopyKeepsTheLayoutStateAndNamesButNothingLive) {
    script::Vm vm;
    LayoutWidget w = named("Window", "W");
    w.set("active", 1.0).set("insensitive", 1.0).child(named("Button", "X")).child(named("TextFace", "T"));
    auto root = build_tree(vm.root, named("Window", "Top").child(w));
    auto original = root->child("W");
    // Focus bits come from running the menu, not from the layout, so the copy must lack them while
    // keeping active and insensitive.
    original->state |= menu::kStateFocus | menu::kStateFocusPath;
    original->actor = std::make_shared<menu::Object>("MActor");
    // The fields filled from here to the item template belong to the running original. The copy
    // starts with them empty, whereas the defined member score and the cell size do go along.
    original->stored["kept"] = std::make_shared<script::Variable>(Value::of_int(1));
    original->items.resize(3);
    original->item_template = loose("Button", "row");
    original->define("score", Value::of_int(9));
    original->cell_width = 40;

    auto copy = original->copy();
    EXPECT_EQ(copy->state, menu::kStateActive | menu::kStateInsensitive);
    EXPECT_EQ(copy->actor, nullptr);
    EXPECT_TRUE(copy->stored.empty());
    EXPECT_TRUE(copy->items.empty());
    EXPECT_EQ(copy->item_template, nullptr);
    EXPECT_EQ(copy->cell_width, 40);
    EXPECT_EQ(child_names(*copy), (std::vector<std::string>{"X", "T"}));
    EXPECT_EQ(copy->find("X")->value.heap, copy->child("X"));
    // The copy is deep: it has children of its own, and its member table points at those and not
    // at the original's.
    EXPECT_NE(copy->child("X"), original->child("X"));
    EXPECT_EQ(copy->find("score")->value.integer, 9);
    // The value is equal but the variable is a separate one, so assigning to score on one widget
    // leaves the other as it was.
    EXPECT_NE(copy->find("score"), original->find("score"));
    // The copy knows the original's parent, yet the parent does not list it. It joins the tree
    // only when someone appends it, and until then clearing root does not reach it, hence the
    // separate clear below.
    EXPECT_EQ(copy->parent_widget(), root.get());
    EXPECT_EQ(child_names(*root), (std::vector<std::string>{"W"}));
    root->clear();
    copy->clear();
}

TEST(WidgetTree, RefusesToAppendAWidgetOrAnAncestorBelowItself) {
    script::Vm vm;
    auto root = build_tree(vm.root, named("Window", "Top").child(named("Window", "Mid").child(named("Window", "Low"))));
    auto mid = root->child("Mid"), low = mid->child("Low");
    // A widget below itself would make a loop that walks up the parents or down the children never
    // leave. All three cases are refused before anything is detached, so the tree keeps its shape.
    EXPECT_FALSE(low->append(low, nullptr));
    EXPECT_FALSE(low->append(root, nullptr));
    EXPECT_FALSE(low->append(mid, nullptr));
    EXPECT_TRUE(low->children.empty());
    EXPECT_EQ(child_names(*root), (std::vector<std::string>{"Mid"}));
    EXPECT_EQ(mid->parent_widget(), root.get());
    // The script methods answer nil and change nothing either.
    EXPECT_EQ(call_member(vm, *low, "appendChild", {root->as_value()}).kind, script::Kind::nil);
    EXPECT_EQ(call_member(vm, *low, "insertChild", {mid->as_value()}).kind, script::Kind::nil);
    EXPECT_TRUE(low->children.empty());
    // Working out a screen rectangle goes up through the parents, so getting an answer here also
    // shows that no loop was left behind.
    EXPECT_NE(root->screen_rect().width, 0);
    root->clear();
}

TEST(WidgetTree, AScriptChainStopsAtTheDepthLimit) {
    script::Vm vm;
    auto root = build_tree(vm.root, named("Window", "Top"));
    // The script reaches these two by name: node is the widget to append to, and spare is the one
    // it copies on every turn.
    vm.root->define("node", root->as_value());
    vm.root->define("spare", loose("Window", "n")->as_value());
    // node.appendChild(c = node.doCopy()) ... as a loop of 3000 turns in the script.
    run_listing(vm, R"(
LOCAL_DEFINE i 0
VARIABLE_PUSH i 0
INT_CONST 0
ASSIGN
POP
loop:
VARIABLE_PUSH i 0
EVAL
INT_CONST 3000
BINARY_OPERATOR <
JUMP_ZERO done
LOCAL_DEFINE c 1
VARIABLE_PUSH c 1
VARIABLE_PUSH main spare 2
EVAL
ATTRIBUTE_PUSH doCopy
CALL 0
ASSIGN
POP
VARIABLE_PUSH main node 3
EVAL
ATTRIBUTE_PUSH appendChild
VARIABLE_PUSH c 1
EVAL
CALL 1
POP
VARIABLE_PUSH main node 3
VARIABLE_PUSH c 1
EVAL
ASSIGN
POP
VARIABLE_PUSH i 0
VARIABLE_PUSH i 0
EVAL
INT_CONST 1
BINARY_OPERATOR +
ASSIGN
POP
JUMP loop
done:
)");
    // Only the chain hanging from root is counted. Once an append is refused, the script still
    // moves node on to the refused copy, so later turns work on widgets that root does not hold.
    int depth = 0;
    const LiveWidget* deepest = root.get();
    while (!deepest->children.empty()) {
        deepest = deepest->children.front().get();
        ++depth;
    }
    EXPECT_EQ(depth, menu::kMaxWidgetDepth);
    // Rectangle, visibility and copy are tried at the deepest allowed level, where any of them
    // that recurses has the most levels to go through.
    EXPECT_EQ(deepest->screen_rect().width, 640);
    EXPECT_TRUE(deepest->shown());
    auto copy = root->copy();
    std::vector<std::weak_ptr<LiveWidget>> all;
    collect(root, all);
    // The VM's variables node and spare hold widgets too, so they are cleared before the trees and
    // before the last handles are dropped.
    vm.root->clear();
    root->clear();
    copy->clear();
    root.reset();
    copy.reset();
    for (const auto& w : all) EXPECT_TRUE(w.expired());
}

TEST(WidgetTree, LayoutsAtTheNestingLimitBuildCopyAndClear) {
    // The deepest chain of windows that the layout parser takes.
    std::string text;
    // The search goes down from 80 windows, and the first text that parses is the deepest one
    // accepted. The parser's limit is thus found by trying and is not written into the test. A
    // chain of n windows has a depth of n - 1 as counted below.
    for (int levels = 80; levels > 0; --levels) {
        LayoutWidget w = named("Window", "w");
        for (int i = 1; i < levels; ++i) {
            LayoutWidget outer = named("Window", "w");
            outer.child(w);
            w = outer;
        }
        try {
            (void)menu::parse_layout(w.text());
            text = w.text();
            break;
        } catch (const std::exception&) {
        }
    }
    ASSERT_FALSE(text.empty());
    script::Vm vm;
    // This test calls LiveWidget::build directly, so it installs the libraries itself first.
    kelv::menu::install_menu_libraries();
    auto root = menu::LiveWidget::build(menu::parse_layout(text), vm.root, nullptr);
    int depth = 0;
    for (const LiveWidget* w = root.get(); !w->children.empty(); w = w->children.front().get()) ++depth;
    EXPECT_GE(depth, 20);
    auto copy = root->copy();
    std::vector<std::weak_ptr<LiveWidget>> all;
    collect(root, all);
    collect(copy, all);
    // A member of the VM's root module under the widget's name would keep the tree alive, so it is
    // erased before the handles are reset.
    vm.root->members.erase("w");
    root->clear();
    copy->clear();
    root.reset();
    copy.reset();
    for (const auto& w : all) EXPECT_TRUE(w.expired());
}

TEST(WidgetTree, ClearReleasesATreeTiedUpInScriptCycles) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    script::Vm& vm = rt->vm();
    LayoutWidget page = named("RootWindow", "Menu");
    page.child(boxed("Window", "Box", 0, 0, 10, 10).child(named("TextFace", "T"))).child(named("ListBox", "L"));
    auto root = build_tree(vm.root, layout_root("Root", {page}), rt.get());
    auto menu_page = root->child("Menu");
    auto box = menu_page->child("Box");
    auto list = menu_page->child("L");
    // From here on the test ties knots on purpose: a member pointing up at the root, a stored
    // variable holding the page, copies of the box in the list, and an actor that holds the box
    // while the box holds the actor.
    box->define("back", root->as_value());
    box->stored["page"] = std::make_shared<script::Variable>(menu_page->as_value());
    list->item_template = box->copy();
    list->items.push_back({box->copy(), box->copy()});
    auto actor = std::make_shared<menu::Object>("MActor");
    actor->set("widget", box->as_value());
    box->actor = actor;
    // Members handed to scripts hold the widget too.
    auto kept_method = box->member(vm, box->as_value(), "adjustSize");
    // The bound method belongs to the box and is now stored on it, so the box holds itself through
    // its own member.
    box->define("method", kept_method->get(vm));
    std::vector<std::weak_ptr<LiveWidget>> all;
    collect(root, all);
    // The template and the item widgets are not among the children, so collect misses them and
    // they are added by hand.
    all.push_back(list->item_template);
    all.push_back(list->items[0].widget);
    // Every handle the test owns has to go, this one and those reset below. One forgotten
    // shared_ptr would make expired() false even if clear had worked.
    kept_method.reset();
    vm.root->members.erase("Root");
    root->clear();
    root.reset();
    menu_page.reset();
    box.reset();
    list.reset();
    for (const auto& w : all) EXPECT_TRUE(w.expired());
    // The actor is kept by the test and outlives the tree, so its empty members show that clear
    // emptied it and did not merely let go of it.
    EXPECT_TRUE(actor->members.empty());
}

TEST(WidgetTree, GeometryStateAndTheirFilters) {
    script::Vm vm;
    LayoutWidget page = named("RootWindow", "Menu");
    page.child(named("Button", "B").child(named("TextFace", "T")));
    auto root = build_tree(vm.root, layout_root("Root", {page}));
    const menu::Rect r = root->child("Menu")->screen_rect();
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 480);
    auto b = root->child("Menu")->child("B");
    auto t = b->child("T");
    t->set_state(menu::kStateActive, true);
    EXPECT_EQ(t->state, menu::kStateActive);
    // Setting a state on the text also sets it on the button around it, but goes no further up:
    // the page stays at 0.
    EXPECT_EQ(b->state, menu::kStateActive);
    EXPECT_EQ(root->child("Menu")->state, 0u);
    b->set_state(menu::kStateActive, false);
    b->set_state(menu::kStateActive, true);
    // Writing the field directly bypasses set_state, so the button keeps its state while the text
    // has none.
    t->state = 0;
    EXPECT_EQ(t->state, 0u);
    EXPECT_EQ(b->state, menu::kStateActive);
    // A plain face is drawn with the state handed in, here 5, although its own is 0. A composite
    // such as the button is drawn with its own.
    EXPECT_EQ(menu::drawn_state(*t, 5), 5u);
    EXPECT_EQ(menu::drawn_state(*b, 5), menu::kStateActive);
    // The bits of the second argument must all be present in the first: 5 contains 4, 1 does not,
    // and 0 asks for nothing. In the last case the needed bit 1 is there, yet the third argument
    // of 3 rules the state out.
    EXPECT_TRUE(menu::state_shows(5, 4, 0));
    EXPECT_FALSE(menu::state_shows(1, 4, 0));
    EXPECT_TRUE(menu::state_shows(1, 0, 0));
    EXPECT_FALSE(menu::state_shows(3, 1, 3));
    EXPECT_TRUE(b->is_composite());
    EXPECT_FALSE(t->is_composite());
    root->clear();
}

TEST(WidgetTree, WidgetsWithoutASharedOwnerThrowBadWeakPtr) {
    script::Vm vm;
    // The widget lives on the stack, so no shared_ptr owns it and any call that needs one to
    // itself throws.
    LiveWidget lone("lone", {});
    lone.widget.class_name = "Window";
    auto owner = build_tree(vm.root, named("Window", "Owner").child(named("Button", "B")));
    auto b = owner->child("B");
    EXPECT_THROW(lone.self(), std::bad_weak_ptr);
    EXPECT_THROW(lone.rename("x"), std::bad_weak_ptr);
    EXPECT_THROW(lone.append(b, nullptr), std::bad_weak_ptr);
    EXPECT_TRUE(lone.children.empty());
    // The append throws after b has left its old parent, so a failed append of this kind is not
    // undone: b is in neither list and lives on through the local handle.
    EXPECT_TRUE(owner->children.empty()); // step 1 of the append ran
    lone.define("here", Value::of_int(1));
    // Reading a defined member needs no handle to the widget, while the built-in first does and
    // throws.
    EXPECT_EQ(lone.member(vm, Value{}, "here")->get(vm).integer, 1);
    EXPECT_THROW(lone.member(vm, Value{}, "first"), std::bad_weak_ptr);
    owner->clear();
}

} // namespace
} // namespace kelv::test
