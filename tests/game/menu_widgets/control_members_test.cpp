/*
 * Exercises the script-visible members of the built-in menu widgets (pages, select boxes, option
 * menus, bars, list boxes, scroll windows and scroll boxes) through a real Runtime. Each test
 * describes a layout, starts it as page "P", finds widgets by name and then reads, assigns or
 * calls members the way a script would, through the vm. Results are compared as text such as "int
 * 3" or "module B", so the kind of a value is checked along with the value itself. Layouts must be
 * complete before start(), and widget pointers can be fetched only after it. Many cases pass
 * missing, extra or wrongly typed arguments on purpose, since the members must answer those
 * without raising.
 */
#include "tests/game/menu_widgets/behaviour_fixture.h"
#include "tests/game/menu_widgets/widget_fixture.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using script::Kind;
using script::Value;

// member() returns a reference object, and reading goes through it. The result is dereferenced
// unchecked, so the name has to be one the widget knows.
Value get(PageKit& k, LiveWidget& w, const std::string& name) {
    return w.member(k.rt->vm(), w.as_value(), name)->get(k.rt->vm());
}
// Assigns through the same kind of reference as get(), so any clamping or ignoring done by the
// member applies. set_property() on the widget goes around that, which some tests use to plant
// out-of-range state.
void put(PageKit& k, LiveWidget& w, const std::string& name, const Value& v) {
    w.member(k.rt->vm(), w.as_value(), name)->set(k.rt->vm(), v);
}
Value call(PageKit& k, LiveWidget& w, const std::string& name, std::vector<Value> args = {}) {
    return call_member(k.rt->vm(), w, name, std::move(args));
}
// A property's values as "a b", or "absent".
std::string values_of(const LiveWidget& w, const std::string& name) {
    // Reads the stored property and not the script member, so a property that was never stored
    // ("absent") can be told from one stored with an empty list, which gives "".
    const menu::Property* p = w.widget.find(name);
    if (!p) return "absent";
    std::string out;
    for (const auto& v : p->values) out += (out.empty() ? "" : " ") + v;
    return out;
}
Value I(std::int32_t i) { return Value::of_int(i); }
Value F(float f) { return float_of(f); }

// The name has to be "P", because PageKit::page() looks up the root's child of that name and every
// find() starts from there.
LayoutWidget page_of(std::vector<LayoutWidget> children) {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P"));
    for (auto& c : children) page.child(c);
    return page;
}

// ---- Pages ----

TEST(RootWindowMembers, FocusMembers) {
    // Covers both ways to choose the focus, by call and by assigning focus_widget, and checks that
    // each getter sees what the other way wrote.
    PageKit k;
    k.start(page_of({layout_button("A", 0, 0, 40, 20), layout_button("B", 50, 0, 40, 20)}));
    auto page = k.page();
    call(k, *page, "setFocus", {k.find("B")->as_value()});
    EXPECT_EQ(k.rt->focused(), k.find("B").get());
    EXPECT_EQ(shown(call(k, *page, "getFocusedWidget")), "module B");
    EXPECT_EQ(shown(get(k, *page, "focus_widget")), "module B");
    put(k, *page, "focus_widget", k.find("A")->as_value());
    EXPECT_EQ(shown(call(k, *page, "getFocusWidget")), "module A");
    // Without an argument the member clears the page's remembered widget; it does not keep the old
    // one.
    call(k, *page, "setFocusWidget");
    EXPECT_TRUE(page->focus_widget.expired());
    {
        // The page holds its focus widget weakly. The inner block ends the only owner's life, so
        // the getter meets an expired pointer and has to answer nil.
        auto gone = std::make_shared<LiveWidget>("gone", std::weak_ptr<script::Module>{});
        page->focus_widget = gone;
    }
    EXPECT_EQ(shown(call(k, *page, "getFocusedWidget")), "nil");
    // These members exist and accept an argument but give nothing back. A script that calls them
    // must go on running.
    for (const char* inert : {"buildDefaultList", "fadein", "fadeout", "crossfade", "resetToolTip"})
        EXPECT_EQ(shown(call(k, *page, inert, {I(1)})), "nil") << inert;
}

// "Closed" means "not open now": a page that was built but never opened answers 1, the same as one
// that was open and has been closed.
TEST(RootWindowMembers, IsClosedOfOpenClosedAndNeverOpenedPages) {
    PageKit k;
    k.start(page_of({layout_button("A", 0, 0, 40, 20)}));
    auto page = k.page();
    EXPECT_EQ(shown(call(k, *page, "isClosed")), "int 0");
    // The tree is built with the root as parent but is not opened through the runtime, which is
    // what makes it the never-opened case.
    auto other = build_tree(k.rt->root(), page_of({}), k.rt.get());
    EXPECT_EQ(shown(call(k, *other, "isClosed")), "int 1");
    // The local shared pointer keeps the page alive past the close, so its members can still be
    // called.
    k.rt->close_page(page);
    EXPECT_EQ(shown(call(k, *page, "isClosed")), "int 1");
}

TEST(RootWindowMembers, SetExtraGpbNameLoadsThePackOnce) {
    PageKit k;
    k.start(page_of({}));
    auto page = k.page();
    // The pack path depends on the running project's language, so it can be formed only after
    // start(). Adding the file that late also means the first read must come from the member call
    // below.
    const std::string path = "projects/p/" + k.rt->project()->language + "/extra.gpb";
    k.disc.files.add(path, gpb_pack({}, 2));
    call(k, *page, "setExtraGpbName", {Value::string("extra")});
    EXPECT_EQ(k.disc.files.reads(path), 1);
    EXPECT_TRUE(k.rt->project()->loaded_packs.contains("extra"));
    // The second request for a pack already in loaded_packs must not touch the file again, so the
    // read count stays at 1.
    call(k, *page, "setExtraGpbName", {Value::string("extra")});
    EXPECT_EQ(k.disc.files.reads(path), 1);

    // With no project there is nothing to load into, and the member must answer nil here and not
    // reach through the missing project.
    k.rt->set_project(nullptr);
    EXPECT_EQ(shown(call(k, *page, "setExtraGpbName", {Value::string("extra")})), "nil");
}

// ---- Select boxes ----

LayoutWidget select_box(int count) {
    // The box mixes one face, "frame", with `count` buttons. Only the buttons count as cells:
    // select_box(3) has four children, yet Count gives 3 and item 0 is "i0".
    LayoutWidget box = rect_widget("SelectBox", "Sel", 0, 0, 40, 200);
    box.set("direction", 1.0);
    box.child(rect_widget("ColorFace", "frame", 0, 0, 1, 1));
    for (int i = 0; i < count; ++i) box.child(rect_widget("Button", "i" + std::to_string(i), 0, 0, 20, 20));
    return box;
}

// A page with one select box of `count` button cells. `sel` is filled in after start(), because
// the live widget does not exist before that.
struct SelectKit : PageKit {
    std::shared_ptr<LiveWidget> sel;
    explicit SelectKit(int count, const std::string& listing = {}) {
        start(page_of({select_box(count)}), listing);
        sel = find("Sel");
    }
    // Lists all children in order, faces included, so a test also notices when "frame" is moved or
    // lost.
    std::string cells() const {
        std::string out;
        for (const auto& c : sel->children) out += (out.empty() ? "" : " ") + c->name;
        return out;
    }
};

// The last argument decides the index: {3, 5} gives 5 and a leading page is skipped. A fraction is
// cut off (2.7 gives 2), while text or no argument gives 0.
TEST(SelectBoxMembers, MoveIncAndDecIndex) {
    SelectKit k(6);
    const Value page = k.page()->as_value();
    for (const auto& [args, want] : std::vector<std::pair<std::vector<Value>, float>>{
             {{I(3)}, 3}, {{page, I(3)}, 3}, {{I(3), I(5)}, 5}, {{}, 0}, {{F(2.7f)}, 2}, {{Value::string("x")}, 0}}) {
        // Moving to 1 first makes sure that the cases expecting 0 really set the index and do not
        // pass on a value left from the round before.
        call(k, *k.sel, "moveIndex", {I(1)});
        call(k, *k.sel, "moveIndex", args);
        EXPECT_EQ(number(*k.sel, "index"), want);
    }
    call(k, *k.sel, "moveIndex", {I(5)});
    // The index is already on the last of six cells, so incIndex answers 0 for "did not move" and
    // stays at 5. decIndex then moves to 4 and answers 1; its argument 9 does not change the step
    // of one.
    EXPECT_EQ(shown(call(k, *k.sel, "incIndex")), "int 0");
    EXPECT_EQ(shown(call(k, *k.sel, "decIndex", {I(9)})), "int 1");
    EXPECT_EQ(number(*k.sel, "index"), 4);
    // Two reads of one method give two separate function values, yet both act on the same box:
    // calling a moves the index from 4 to 5, so b finds it at the end and answers 0.
    const Value a = k.sel->member(k.rt->vm(), k.sel->as_value(), "incIndex")->get(k.rt->vm());
    const Value b = k.sel->member(k.rt->vm(), k.sel->as_value(), "incIndex")->get(k.rt->vm());
    EXPECT_NE(a.heap, b.heap);
    k.rt->vm().call(a);
    EXPECT_EQ(shown(k.rt->vm().call(b)), "int 0");
    EXPECT_EQ(number(*k.sel, "index"), 5);
}

TEST(SelectBoxMembers, CellsCountAndItems) {
    SelectKit k(3);
    EXPECT_EQ(shown(call(k, *k.sel, "Count")), "int 3");
    call(k, *k.sel, "moveIndex", {I(1)});
    // Without an argument getItem uses the current index, here 1.
    EXPECT_EQ(shown(call(k, *k.sel, "getItem")), "module i1");
    // An index below 0 or at the count gives nil; it is not clamped to the nearest cell.
    EXPECT_EQ(shown(call(k, *k.sel, "getItem", {I(-1)})), "nil");
    EXPECT_EQ(shown(call(k, *k.sel, "getItem", {I(3)})), "nil");
    EXPECT_EQ(shown(call(k, *k.sel, "getItem", {F(2.7f)})), "module i2");
    // Text is not parsed as a number. "2" is read as 0 and gives the first cell.
    EXPECT_EQ(shown(call(k, *k.sel, "getItem", {Value::string("2")})), "module i0");
    // The value lies far outside the range of an int, so it must be limited before it is
    // converted. It still counts as negative and gives nil.
    EXPECT_EQ(shown(call(k, *k.sel, "getItem", {F(-1e30f)})), "nil");
    // set_property skips the limits of moveIndex and leaves 99 in place. getFocusedWidget has to
    // cope with that and answers with the last of the three cells.
    k.sel->set_property("index", I(99));
    EXPECT_EQ(shown(call(k, *k.sel, "getFocusedWidget")), "module i2");
    for (const char* inert : {"incLimit", "decLimit", "makeDisableList"}) EXPECT_EQ(shown(call(k, *k.sel, inert)), "nil");
}

TEST(SelectBoxMembers, CallFocusAndOutFocus) {
    LayoutWidget box = select_box(3);
    // "inner" sits two levels below the box, to tell focus on a direct child from focus deeper
    // inside.
    LayoutWidget deep = rect_widget("Window", "deep", 0, 0, 20, 20);
    deep.child(layout_button("inner", 0, 0, 10, 10));
    box.child(deep);
    PageKit k;
    k.start(page_of({box, layout_button("Other", 100, 0, 40, 20)}));
    auto sel = k.find("Sel");
    auto page = k.page();
    call(k, *sel, "moveIndex", {I(2)});
    // callFocus turns the box's index into the runtime's focus: index 2 focuses "i2".
    call(k, *sel, "callFocus");
    EXPECT_EQ(k.rt->focused(), sel->child("i2").get());
    // With focus on a direct child and the page given, outFocus clears the page's focus.
    call(k, *sel, "outFocus", {page->as_value()});
    EXPECT_TRUE(page->focus_widget.expired());

    // Without a page argument, focus on the nested widget stays where it is, and so does focus on
    // a widget outside the box further down.
    k.focus("inner");
    call(k, *sel, "outFocus");
    EXPECT_EQ(k.rt->focused(), k.find("inner").get());
    k.focus("Other");
    call(k, *sel, "outFocus");
    EXPECT_EQ(k.rt->focused(), k.find("Other").get());
}

// Functions on the root module: `before(child, cell)` is child.key < cell.key, `same` is
// child.key == cell.key, `less(a, b)` is a.key < b.key, `boom` raises.
const std::string kKeyTests = R"(
FUNCTION_DEFINE before(a, b)
  VARIABLE_PUSH a 0
  EVAL
  ATTRIBUTE_PUSH key
  EVAL
  VARIABLE_PUSH b 1
  EVAL
  ATTRIBUTE_PUSH key
  EVAL
  BINARY_OPERATOR <
  POP
end
FUNCTION_DEFINE same(a, b)
  VARIABLE_PUSH a 0
  EVAL
  ATTRIBUTE_PUSH key
  EVAL
  VARIABLE_PUSH b 1
  EVAL
  ATTRIBUTE_PUSH key
  EVAL
  BINARY_OPERATOR ==
  POP
end
FUNCTION_DEFINE boom(a, b)
  INT_CONST 1
  INT_CONST 2
  BINARY_OPERATOR <=>
  POP
end
)";

// The cell is not in any select box until the test appends or inserts it. Its key is an ordinary
// layout property, which the script comparators above read back as the attribute `key`.
std::shared_ptr<LiveWidget> keyed_cell(PageKit& k, const std::string& name, int key) {
    LayoutWidget cell = rect_widget("Button", name, 0, 0, 20, 20);
    cell.set("key", static_cast<double>(key));
    return build_tree(k.rt->root(), cell, k.rt.get());
}

// The arguments are told apart by what they are: the widget is the child, the first function the
// order test and the second the equality test. A number in front is skipped, and with no widget at
// all the answer is nil.
TEST(SelectBoxMembers, InsertSortChild) {
    SelectKit k(0);
    script::Vm& vm = k.rt->vm();
    run_listing(vm, kKeyTests);
    const Value before = vm.lookup("before"), same = vm.lookup("same");
    // Without an order test the child simply goes to the end, and 1 reports that it was inserted.
    EXPECT_EQ(shown(call(k, *k.sel, "insertSortChild", {keyed_cell(k, "c5", 5)->as_value()})), "int 1");
    // before(c2, c5) compares 2 < 5 and holds, so c2 lands in front of c5. Next, c9 comes before
    // neither cell and goes to the end.
    EXPECT_EQ(shown(call(k, *k.sel, "insertSortChild", {I(3), keyed_cell(k, "c2", 2)->as_value(), before, same})), "int 1");
    EXPECT_EQ(shown(call(k, *k.sel, "insertSortChild", {keyed_cell(k, "c9", 9)->as_value(), before, same})), "int 1");
    EXPECT_EQ(k.cells(), "frame c2 c5 c9");
    // Key 5 equals that of c5, so the equality test refuses the child: the answer is 0 and the box
    // is unchanged.
    EXPECT_EQ(shown(call(k, *k.sel, "insertSortChild", {keyed_cell(k, "d5", 5)->as_value(), before, same})), "int 0");
    EXPECT_EQ(k.cells(), "frame c2 c5 c9");
    EXPECT_EQ(shown(call(k, *k.sel, "insertSortChild", {I(1), before})), "nil");
    EXPECT_EQ(k.cells(), "frame c2 c5 c9");
    // A raising test reaches the caller and inserts nothing.
    EXPECT_ANY_THROW(call(k, *k.sel, "insertSortChild", {keyed_cell(k, "e", 1)->as_value(), vm.lookup("boom")}));
    EXPECT_EQ(k.cells(), "frame c2 c5 c9");
}

// A script comparator may raise, contradict itself or change the box in the middle of the sort.
// None of this may lose a child or break the list.
TEST(SelectBoxMembers, SortKeepsFacesAndSurvivesHostileComparators) {
    SelectKit k(0);
    script::Vm& vm = k.rt->vm();
    run_listing(vm, kKeyTests);
    for (const auto& [name, key] : std::vector<std::pair<std::string, int>>{{"a", 3}, {"b", 1}, {"c", 3}, {"d", 0}})
        k.sel->append(keyed_cell(k, name, key), nullptr);
    // Keys a=3, b=1, c=3, d=0 give d, b, a, c. The tie between a and c keeps their earlier order,
    // and the face "frame" stays in front.
    call(k, *k.sel, "sort", {I(0), vm.lookup("before")});
    EXPECT_EQ(k.cells(), "frame d b a c");

    // Raising: the box stays as it was.
    call(k, *k.sel, "moveIndex", {I(0)});
    EXPECT_ANY_THROW(call(k, *k.sel, "sort", {vm.lookup("boom")}));
    EXPECT_EQ(k.cells(), "frame d b a c");
    call(k, *k.sel, "sort", {I(3)}); // no function: nothing
    EXPECT_EQ(k.cells(), "frame d b a c");

    // A comparator that removes one child and adds another while the sort runs.
    int calls = 0;
    // The spare cell is made before the sort, so the comparator itself only has to remove and
    // append.
    auto extra = keyed_cell(k, "x", 7);
    // Only the first call changes the box. The answers then alternate between 1 and 0 whatever the
    // cells are, which is no valid order, so the sort must end and stay within bounds without
    // relying on consistent answers.
    const Value meddle = vm.native("meddle", [&](script::Vm&, const Value&, std::span<const Value>) {
        if (++calls == 1) {
            k.sel->remove(k.sel->child("b"));
            k.sel->append(extra, nullptr);
        }
        return Value::of_int(calls & 1);
    });
    call(k, *k.sel, "sort", {meddle});
    std::string names = k.cells();
    // The order of the old cells is left open, as the comparator has none. What must hold is that
    // the removed b does not come back and that x, added during the sort, stands last.
    EXPECT_EQ(names.find('b'), std::string::npos) << names;
    EXPECT_EQ(names.substr(names.size() - 1), "x") << names;
    // The frame and four cells make five; one cell is taken out and one put in, so it is five
    // again.
    EXPECT_EQ(k.sel->children.size(), 5u);
}

// Python's stable sort and insort_right over keys with many ties give the orders that "sort"
// and "insertSortChild" must build.
TEST(SelectBoxMembers, OrdersMatchPythonsStableSortAndInsort) {
    // Python serves as an independent reference here; without it the test ends at this point.
    if (!require_program("python3")) return;
    TempDir dir;
    // The fixed seed makes the keys repeatable for a given interpreter. With 300 keys drawn from
    // only 12 values, ties are certain, and ties are what shows whether the order is stable. The
    // script prints three lines: the keys, the sorted positions and the positions after inserting
    // one by one.
    write_file(dir / "orders.py", R"(import bisect, random
r = random.Random(66)
keys = [r.randrange(12) for _ in range(300)]
print(' '.join(map(str, keys)))
print(' '.join(str(i) for i in sorted(range(300), key=lambda i: keys[i])))
built = []
for i in range(300):
    bisect.insort_right(built, (keys[i], i), key=lambda p: p[0])
print(' '.join(str(p[1]) for p in built))
)");
    // Older Python 3 releases lack the key argument of insort_right. There the script fails, and
    // the check of the exit status stops the test before it compares half an output.
    ASSERT_EQ(run_command("python3 " + (dir / "orders.py").string() + " > " + (dir / "out.txt").string()), 0);
    std::istringstream lines(read_file(dir / "out.txt"));
    std::string line_keys, line_sorted, line_built;
    std::getline(lines, line_keys);
    std::getline(lines, line_sorted);
    std::getline(lines, line_built);
    std::vector<int> keys;
    std::istringstream in(line_keys);
    for (int key; in >> key;) keys.push_back(key);
    ASSERT_EQ(keys.size(), 300u);

    SelectKit k(0);
    script::Vm& vm = k.rt->vm();
    run_listing(vm, kKeyTests);
    // Gives the cells as the numbers in their names, so "c17" becomes "17" and matches the
    // positions Python prints. Faces are not composite and are left out.
    const auto order = [&] {
        std::string out;
        for (const auto& c : k.sel->children)
            if (c->is_composite()) out += (out.empty() ? "" : " ") + c->name.substr(1);
        return out;
    };
    for (std::size_t i = 0; i < keys.size(); ++i) k.sel->append(keyed_cell(k, "c" + std::to_string(i), keys[i]), nullptr);
    call(k, *k.sel, "sort", {vm.lookup("before")});
    EXPECT_EQ(order(), line_sorted);

    SelectKit k2(0);
    run_listing(k2.rt->vm(), kKeyTests);
    const Value before = k2.rt->vm().lookup("before");
    // Only the order test is passed. Without an equality test, cells with equal keys are all
    // accepted, and each has to land after its equals, as insort_right does.
    for (std::size_t i = 0; i < keys.size(); ++i)
        call(k2, *k2.sel, "insertSortChild", {keyed_cell(k2, "c" + std::to_string(i), keys[i])->as_value(), before});
    // The lambda reads the box through k, so pointing k.sel at the second box lets it list that
    // one too.
    k.sel = k2.sel;
    EXPECT_EQ(order(), line_built);
}

// ---- Option menus ----

LayoutWidget option_page(int count) {
    // The items sit two levels below the menu, in a list inside the popup. The image "deco" in the
    // same list is no item, so option_page(5) counts 5 and option_page(0) has none.
    LayoutWidget list = rect_widget("Window", "vbox", 0, 0, 120, 20.0 * count);
    for (int i = 0; i < count; ++i) list.child(rect_widget("Button", "o" + std::to_string(i), 0, 20.0 * i, 120, 20));
    list.child(rect_widget("ImageFace", "deco", 0, 0, 10, 10));
    LayoutWidget popup = rect_widget("Window", "popup", 0, 0, 120, 20.0 * count);
    popup.child(list);
    LayoutWidget om = rect_widget("OptionMenu", "Om", 100, 200, 120, 20);
    om.child(popup);
    return page_of({om});
}

TEST(OptionMenuMembers, SelectedItemAndIndex) {
    PageKit k;
    k.start(option_page(5));
    auto om = k.find("Om");
    EXPECT_EQ(shown(get(k, *om, "selected_item")), "module o0");
    // Assigning selected_item is ignored: it is derived from the index, which stays 0.
    put(k, *om, "selected_item", I(3));
    EXPECT_EQ(number(*om, "index"), 0);
    EXPECT_EQ(shown(call(k, *om, "Count")), "int 5");
    for (const auto& [args, want] :
         std::vector<std::pair<std::vector<Value>, float>>{{{Value::string("x"), I(2)}, 2}, {{I(2)}, 2}, {{}, 0}}) {
        // Starting from 4 proves that the call with no argument really goes to 0. As in the select
        // box, the last argument decides.
        call(k, *om, "setIndex", {I(4)});
        call(k, *om, "setIndex", args);
        EXPECT_EQ(number(*om, "index"), want);
    }
    call(k, *om, "setIndex", {I(3)});
    EXPECT_EQ(shown(call(k, *om, "getItem")), "module o3");
    EXPECT_EQ(shown(call(k, *om, "getItem", {I(1)})), "module o1");
    // Text reads as 0 here as well, so "1" gives item 0.
    EXPECT_EQ(shown(call(k, *om, "getItem", {Value::string("1")})), "module o0");
    EXPECT_EQ(shown(call(k, *om, "getItem", {I(5)})), "nil");

    PageKit empty;
    // An empty menu has no item at index 0, and the getter must answer nil.
    empty.start(option_page(0));
    EXPECT_EQ(shown(get(empty, *empty.find("Om"), "selected_item")), "nil");
}

TEST(OptionMenuMembers, ApplyAppend) {
    for (const int count : {3, 0}) {
        PageKit k;
        k.start(option_page(count));
        auto om = k.find("Om");
        // Planted directly, 7 lies past the end and the popup counts as open. applyAppend brings
        // the index back to the last item, 2 of three, or to 0 and not -1 when there are none, and
        // closes the popup.
        om->set_property("index", I(7));
        om->set_property("is_popuped", I(1));
        call(k, *om, "applyAppend");
        EXPECT_EQ(shown(om->get("index")), count ? "int 2" : "int 0");
        EXPECT_EQ(number(*om, "is_popuped"), 0);
    }
}

TEST(OptionMenuMembers, SetInsensitive) {
    // Starting from item 1, the choice itself becomes insensitive and moves on to item 2. Starting
    // from 3, it is not affected and stays.
    for (const int index : {1, 3}) {
        PageKit k;
        k.start(option_page(5));
        auto om = k.find("Om");
        call(k, *om, "setIndex", {I(index)});
        // The list holds flags by position, not item numbers: entry 0 is for item 0, entry 1 for
        // item 1, and any nonzero number counts as set. Items beyond the end of the list keep
        // their flag.
        call(k, *om, "setInsensitive", {Value::array({I(1), F(2.0f)})});
        for (int i = 0; i < 5; ++i) EXPECT_EQ(number(*k.find("o" + std::to_string(i)), "insensitive"), i < 2 ? 1 : 0) << i;
        // The choice goes to item 0 the way every index change does: on to the first
        // sensitive item from there.
        EXPECT_EQ(number(*om, "index"), index == 1 ? 2 : 3);
        // A nil entry clears the flag of item 0. The list has one entry, so item 1 stays
        // insensitive.
        call(k, *om, "setInsensitive", {Value::array({Value{}})});
        EXPECT_EQ(number(*k.find("o0"), "insensitive"), 0);
        EXPECT_EQ(number(*k.find("o1"), "insensitive"), 1);
        // An argument that is no array, or none at all, changes nothing.
        call(k, *om, "setInsensitive", {I(1)});
        call(k, *om, "setInsensitive");
        EXPECT_EQ(number(*k.find("o1"), "insensitive"), 1);
    }
}

// ---- Bars ----

struct BarCase {
    // Also used as the gtest case name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* bar_class;
    // Layout properties set before the start. For a slider, min and max are collected and written
    // as one "range" property instead.
    std::vector<std::pair<const char*, double>> properties;
    // Steps: "=name" assigns `value`, "name" calls it with `value` (nil: no argument).
    std::vector<std::pair<std::string, Value>> steps;
    // A plain name is compared with the stored text, a name with a dot with what a script reads:
    // after index 15 on a slider up to 10, "index" is "10" and ".index" is "int 10".
    std::vector<std::pair<const char*, std::string>> expected; // property or ".member" read
};

class BarMembers : public testing::TestWithParam<BarCase> {};

TEST_P(BarMembers, Table) {
    const BarCase& c = GetParam();
    LayoutWidget bar = rect_widget(c.bar_class, "Bar", 0, 0, 100, 20);
    // A slider takes its bounds from its layout "range".
    double lo = 0, hi = 0;
    // Separates a slider's bounds from its other properties; other bar classes take min and max as
    // they are.
    for (const auto& [name, value] : c.properties) {
        const std::string n = name;
        if (c.bar_class == std::string("SliderBar") && (n == "min" || n == "max")) (n == "min" ? lo : hi) = value;
        else bar.set(name, value);
    }
    if (c.bar_class == std::string("SliderBar"))
        bar.set("range", "vector", {menu::number_text(static_cast<float>(lo)), menu::number_text(static_cast<float>(hi))});
    PageKit k;
    k.start(page_of({bar}));
    auto w = k.find("Bar");
    for (const auto& [step, value] : c.steps) {
        // A leading "=" is cut off and the step becomes an assignment. A nil value in a call step
        // means no argument, so this table cannot pass an explicit nil to a call.
        if (step[0] == '=') put(k, *w, step.substr(1), value);
        else if (value.kind == Kind::nil) call(k, *w, step);
        else call(k, *w, step, {value});
    }
    for (const auto& [name, want] : c.expected) {
        // name + 1 steps past the dot to the member's own name.
        if (name[0] == '.') EXPECT_EQ(shown(get(k, *w, name + 1)), want) << name;
        else EXPECT_EQ(values_of(*w, name), want) << name;
    }
}

// Setting a slider's min raises max by one each time, even for the same value: 10 becomes 11, then
// 12. A max below min is lifted to min and takes the index along. Text given to incIndex counts as
// one step: 4 + 1 - 3 = 2. In SliderHugeIndex the sum must not overflow and ends at 0. For a
// scale, min wins over a smaller max (10 and 5 give 10), halves round away from zero, and incValue
// without a step property or argument adds 1, so 99.5 ends at the default limit of 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarMembers,
    testing::Values(
        BarCase{"SliderIndexClamps", "SliderBar", {{"min", 0}, {"max", 10}}, {{"=index", I(15)}},
                {{"index", "10"}, {"bar_shown", "15"}, {".index", "int 10"}}},
        BarCase{"SliderIndexTruncates", "SliderBar", {{"min", 0}, {"max", 10}}, {{"=index", F(3.9f)}}, {{"index", "3"}}},
        BarCase{"SliderRange", "SliderBar", {{"min", 0}, {"max", 10}}, {{"=range", Value::array({I(20), I(5)})}},
                {{"min", "20"}, {"max", "20"}, {".range", "[int 20, int 20]"}}},
        BarCase{"SliderRangeNeedsTwo", "SliderBar", {{"min", 0}, {"max", 10}}, {{"=range", Value::array({I(20)})}},
                {{".range", "[int 0, int 10]"}}},
        BarCase{"SliderMinRaisesMax", "SliderBar", {{"min", 0}, {"max", 10}}, {{"=min", I(2)}},
                {{"max", "11"}, {"display_max", "11"}, {"display_min", "2"}, {"index", "2"}}},
        BarCase{"SliderMinTwice", "SliderBar", {{"min", 0}, {"max", 10}}, {{"=min", I(2)}, {"=min", I(2)}}, {{"max", "12"}}},
        BarCase{"SliderMaxBelowMin", "SliderBar", {{"min", 4}, {"max", 10}, {"index", 8}}, {{"=max", I(1)}},
                {{"max", "4"}, {"index", "4"}}},
        BarCase{"SliderIncIndexOfText", "SliderBar", {{"min", 0}, {"max", 10}, {"index", 4}},
                {{"incIndex", Value::string("x")}, {"decIndex", I(3)}}, {{"index", "2"}}},
        BarCase{"SliderPopupIgnored", "SliderBar", {{"min", 0}, {"max", 10}}, {{"=is_popuped", I(1)}},
                {{".is_popuped", "int 0"}}},
        BarCase{"SliderHugeIndex", "SliderBar", {{"min", 0}, {"max", 10}}, {{"=index", F(3e38f)}, {"incIndex", I(-2147483647 - 1)}},
                {{"index", "0"}}},
        BarCase{"ScaleValueClamps", "ScaleBar", {}, {{"=value", I(250)}}, {{"value", "100"}}},
        BarCase{"ScaleValueLow", "ScaleBar", {}, {{"=value", I(-3)}}, {{"value", "0"}}},
        BarCase{"ScaleIndexRoundsUp", "ScaleBar", {{"min", -10}, {"value", 2.5}}, {}, {{".index", "int 3"}}},
        BarCase{"ScaleIndexRoundsDown", "ScaleBar", {{"min", -10}, {"value", -2.5}}, {}, {{".index", "int -3"}}},
        BarCase{"ScaleInvertedBounds", "ScaleBar", {{"min", 10}, {"max", 5}}, {{"=value", I(3)}, {"=current_value", I(70)}},
                {{"value", "10"}, {"current_value", "10"}}},
        BarCase{"ScaleIncValueDefaultStep", "ScaleBar", {{"value", 99.5}}, {{"incValue", Value{}}}, {{"value", "100"}}},
        BarCase{"ScaleIncValueArgument", "ScaleBar", {{"value", 99.5}}, {{"incValue", F(0.25f)}}, {{"value", "99.75"}}},
        BarCase{"ScaleDecValueStep", "ScaleBar", {{"value", 50}, {"step", 5}}, {{"decValue", Value::string("x")}},
                {{"value", "45"}}},
        BarCase{"ScaleCancelIgnored", "ScaleBar", {}, {{"=cancel", I(1)}}, {{".cancel", "int 0"}, {"cancel", "absent"}}},
        BarCase{"ScalePopupFlag", "ScaleBar", {}, {{"=popup", I(5)}}, {{"is_popuped", "1"}, {".popup", "int 1"}}},
        BarCase{"ScaleRange", "ScaleBar", {}, {{"=range", Value::array({F(1.5f), I(7)})}},
                {{"min", "1.5"}, {"display_max", "7"}, {".range", "[float 1.5, float 7]"}}}),
    [](const testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

// dotted() is the lookup that can also reach child widgets by name. The class's own popup flag has
// to win, so the answer is "int 0" and not the child module.
TEST(BarMembersDispatch, PopupOfAScaleBarIsTheClassMemberEvenWithAChildOfThatName) {
    LayoutWidget bar = rect_widget("ScaleBar", "Bar", 0, 0, 100, 20);
    bar.child(rect_widget("Window", "popup", 0, 0, 50, 50));
    PageKit k;
    k.start(page_of({bar}));
    auto w = k.find("Bar");
    script::Vm& vm = k.rt->vm();
    EXPECT_EQ(shown(w->dotted(vm, w->as_value(), "popup")->get(vm)), "int 0");
}

// ---- List boxes ----

struct ListKit : PageKit {
    std::shared_ptr<LiveWidget> list;
    // "row" sits on the page beside the list box and not in it. It serves as the row template, and
    // its 200 by 24 rectangle becomes the cell size.
    ListKit() {
        LayoutWidget row = rect_widget("Window", "row", 0, 0, 200, 24);
        start(page_of({rect_widget("ListBox", "L", 0, 0, 200, 100), row}));
        list = find("L");
    }
};

TEST(ListBoxMembers, SetItemCount) {
    ListKit k;
    // The last argument is the count; the text before it is skipped.
    call(k, *k.list, "setItemCount", {Value::string("x"), I(5)});
    EXPECT_EQ(k.list->items.size(), 5u);
    EXPECT_EQ(shown(call(k, *k.list, "getItemCount")), "int 5");
    // Cleared by hand so the test can see whether the next call sets it. Asking for the count
    // already in place must leave both the flag and the focus row alone.
    k.list->items_reset = false;
    k.list->set_property("focus_index", I(2));
    call(k, *k.list, "setItemCount", {I(5)});
    EXPECT_FALSE(k.list->items_reset);
    EXPECT_EQ(number(*k.list, "focus_index"), 2);
    // A negative count means no rows, and as the count changes, the list is marked for a reset.
    call(k, *k.list, "setItemCount", {I(-2)});
    EXPECT_TRUE(k.list->items.empty());
    EXPECT_TRUE(k.list->items_reset);
    // A script can ask for any number, so the count stops at one million rows, for floats and ints
    // alike, before memory is taken for them.
    call(k, *k.list, "setItemCount", {F(std::numeric_limits<float>::max())});
    EXPECT_EQ(k.list->items.size(), 1'000'000u);
    call(k, *k.list, "setItemCount", {I(2147483647)});
    EXPECT_EQ(k.list->items.size(), 1'000'000u);
    call(k, *k.list, "setItemCount");
    EXPECT_TRUE(k.list->items.empty());
}

// A row's widget is made from the template on request, kept for later requests, or supplied by the
// script.
TEST(ListBoxMembers, ItemWidgets) {
    ListKit k;
    call(k, *k.list, "setItemCount", {I(3)});
    EXPECT_EQ(shown(call(k, *k.list, "getItemWidget", {I(1)})), "nil");
    EXPECT_EQ(shown(call(k, *k.list, "getItemWidget", {I(1), I(1)})), "nil"); // no template yet
    call(k, *k.list, "setItemTemplate", {I(0), k.find("row")->as_value()});
    EXPECT_EQ(k.list->cell_width, 200);
    EXPECT_EQ(k.list->cell_height, 24);
    // With the row number alone, getItemWidget only looks up and never makes a widget. A second
    // argument asks for one to be made, and it counts even when it is nil, as the next call shows.
    EXPECT_EQ(shown(call(k, *k.list, "getItemWidget", {I(1)})), "nil");
    const Value made = call(k, *k.list, "getItemWidget", {I(1), Value{}});
    ASSERT_EQ(made.kind, Kind::module);
    EXPECT_EQ(menu::live_widget_of(made)->parent_widget(), k.list.get());
    EXPECT_EQ(menu::live_widget_of(made)->runtime, k.rt.get());
    // The made widget is kept in its row: asking again, with or without the second argument, gives
    // the same one.
    EXPECT_EQ(call(k, *k.list, "getItemWidget", {I(1), I(0)}).heap, made.heap);
    EXPECT_EQ(call(k, *k.list, "getItemWidget", {I(1)}).heap, made.heap);
    // Row widgets have the list as parent but are not among its children, so code that walks the
    // children does not meet them.
    EXPECT_EQ(k.list->children.size(), 0u);
    EXPECT_EQ(shown(call(k, *k.list, "getItemWidget", {I(3), I(0)})), "nil");

    auto own = k.find("row");
    // The widget is the third argument. Taking it as a row also makes the list its parent,
    // although it was laid out on the page; leaving the argument out empties the row.
    call(k, *k.list, "setItemWidget", {I(0), Value{}, own->as_value()});
    EXPECT_EQ(k.list->items[0].widget, own);
    EXPECT_EQ(own->parent_widget(), k.list.get());
    call(k, *k.list, "setItemWidget", {I(0), Value{}});
    EXPECT_EQ(k.list->items[0].widget, nullptr);
    // Neither the list box nor an ancestor becomes a row.
    for (const auto& refused : {k.list, k.page()}) {
        call(k, *k.list, "setItemWidget", {I(2), Value{}, refused->as_value()});
        EXPECT_EQ(k.list->items[2].widget, nullptr);
    }
    EXPECT_EQ(k.list->parent_widget(), k.page().get());

    // Sets up a row whose `made` and `widget` are the same, by hand. Dropping the template must
    // clear only `made`; the widget on show stays.
    k.list->items[1].made = k.list->items[1].widget;
    call(k, *k.list, "setItemTemplate");
    EXPECT_EQ(k.list->item_template, nullptr);
    EXPECT_EQ(k.list->items[1].made, nullptr);
    EXPECT_EQ(k.list->items[1].widget.get(), menu::live_widget_of(made));
}

TEST(ListBoxMembers, RowFlags) {
    ListKit k;
    call(k, *k.list, "setItemCount", {I(5)});
    // An explicit nil, like a missing second argument, switches the flag on; only 0 among the
    // values tried here switches it off. The row number 3.9 is cut to 3.
    call(k, *k.list, "setItemVisible", {I(3), Value{}});
    EXPECT_TRUE(k.list->items[3].visible);
    call(k, *k.list, "setItemVisible", {I(3), I(0)});
    EXPECT_FALSE(k.list->items[3].visible);
    call(k, *k.list, "setItemVisible", {F(3.9f)});
    EXPECT_TRUE(k.list->items[3].visible);
    // There is no row 9 among five, so the call is ignored and adds no row.
    call(k, *k.list, "setItemVisible", {I(9)});
    // The update value is kept as given, 7, while active is reduced to a flag: 2 is read back as
    // 1.
    call(k, *k.list, "setItemUpdate", {I(2), I(7)});
    call(k, *k.list, "setItemActive", {I(1), I(2)});
    call(k, *k.list, "setItemInsensitive", {I(4)});
    EXPECT_EQ(shown(call(k, *k.list, "getItemVisible", {I(3)})), "int 1");
    EXPECT_EQ(shown(call(k, *k.list, "getItemUpdate", {I(2)})), "int 7");
    EXPECT_EQ(shown(call(k, *k.list, "getItemActive", {I(1)})), "int 1");
    EXPECT_EQ(shown(call(k, *k.list, "getItemInsensitive", {I(4)})), "int 1");
    EXPECT_EQ(shown(call(k, *k.list, "getItemActive")), "int 0");
    EXPECT_EQ(shown(call(k, *k.list, "getItemActive", {Value::string("1")})), "int 0");
    EXPECT_EQ(shown(call(k, *k.list, "getItemVisible", {F(-0.5f)})), "int 0");
    int shown_rows = 0;
    // Rows start hidden, and row 3 is the only valid one that was switched on, so the sum is 1.
    for (const auto& row : k.list->items) shown_rows += row.visible;
    EXPECT_EQ(shown_rows, 1);
    call(k, *k.list, "postRedraw");
    EXPECT_TRUE(k.list->items_reset);
}

TEST(ListBoxMembers, PropertiesAndStoredCallbacks) {
    ListKit k;
    EXPECT_EQ(shown(get(k, *k.list, "focus_index")), "int -1");
    EXPECT_EQ(shown(get(k, *k.list, "justify")), "float 0");
    // The member justify is stored under the property name v_justify. Text assigned to it reads
    // back as 0.
    put(k, *k.list, "justify", F(0.5f));
    EXPECT_EQ(values_of(*k.list, "v_justify"), "0.5");
    put(k, *k.list, "justify", Value::string("x"));
    EXPECT_EQ(shown(get(k, *k.list, "justify")), "float 0");

    script::Vm& vm = k.rt->vm();
    auto slot = k.list->member(vm, k.list->as_value(), "update_callback");
    // Nothing stored yet reads as nil. The later check uses a new reference, which proves that the
    // function is kept with the widget and not in the slot.
    EXPECT_EQ(shown(slot->get(vm)), "nil");
    slot->set(vm, vm.native("cb", [](script::Vm&, const Value&, std::span<const Value>) { return Value{}; }));
    EXPECT_EQ(shown(k.list->member(vm, k.list->as_value(), "update_callback")->get(vm)), "function");
    for (const char* inert : {"enterDragMode", "leaveDragMode"}) EXPECT_EQ(shown(call(k, *k.list, inert)), "nil");
}

// The members as the disc's scripts reach them: by the widget path, called, read and assigned.
TEST(ListBoxMembers, ScriptsCallReadAndAssign) {
    ListKit k;
    // A piece of listing that leaves the list box on the stack, ready for the ATTRIBUTE_PUSH that
    // follows it.
    const std::string list = "VARIABLE_PUSH main Root 0\nEVAL\nATTRIBUTE_PUSH P\nEVAL\nATTRIBUTE_PUSH L\nEVAL\n";
    // Pushes the recorder before the value, since CALL 1 expects the function below its one
    // argument. The value piece must end in a line break, because "CALL 1" is joined straight on.
    const auto record = [](const std::string& value) { return "VARIABLE_PUSH main record 1\nEVAL\n" + value + "CALL 1\nPOP\n"; };
    // Each write is followed by a recorded read. The log therefore follows the listing: count 5,
    // focus row 3, row 3 hidden as 0, then the untouched justify.
    run_listing(k.rt->vm(), list + "ATTRIBUTE_PUSH setItemCount\nINT_CONST 5\nCALL 1\nPOP\n" +
                               record(list + "ATTRIBUTE_PUSH getItemCount\nCALL 0\n") +
                               list + "ATTRIBUTE_PUSH focus_index\nINT_CONST 3\nASSIGN\nPOP\n" +
                               record(list + "ATTRIBUTE_PUSH focus_index\nEVAL\n") +
                               list + "ATTRIBUTE_PUSH setItemVisible\nINT_CONST 3\nINT_CONST 0\nCALL 2\nPOP\n" +
                               record(list + "ATTRIBUTE_PUSH getItemVisible\nINT_CONST 3\nCALL 1\n") +
                               record(list + "ATTRIBUTE_PUSH justify\nEVAL\n"));
    EXPECT_EQ(k.log, (std::vector<std::string>{"5", "3", "0", "0.000000"}));
    EXPECT_EQ(k.list->items.size(), 5u);
}

// A name that the control class does not handle itself must still reach the members shared by
// containers; otherwise layout calls on a list box or page would fail.
TEST(ControlMembers, DispatchFallsThroughToTheContainerMembers) {
    ListKit k;
    script::Vm& vm = k.rt->vm();
    EXPECT_EQ(shown(k.list->member(vm, k.list->as_value(), "adjustSize")->get(vm)), "function");
    EXPECT_EQ(shown(k.page()->member(vm, k.page()->as_value(), "arrangeColAuto")->get(vm)), "function");
}

// ---- Scroll windows and scroll boxes ----

LayoutWidget scroll_page(const char* cls, std::vector<LayoutWidget> content_children, bool bar = false) {
    // Builds the nesting the scroll members work on: the scroll widget holds "clip", which holds
    // "space", which holds the content. The space starts at 10 by 10, so another size in a test
    // comes from updateGeometry.
    LayoutWidget space = rect_widget("Window", "space", 0, 0, 10, 10);
    for (auto& c : content_children) space.child(c);
    LayoutWidget clip = rect_widget("Window", "clip", 0, 0, 300, 200);
    clip.child(space);
    LayoutWidget sw = rect_widget(cls, "S", 0, 0, 300, 200);
    sw.child(clip);
    if (bar) {
        // The bar stands at the right edge, 284 + 16 = 300. Its parts start with rough rectangles,
        // which updateGeometry has to arrange.
        LayoutWidget vbar = rect_widget("Window", "vbar", 284, 0, 16, 200);
        vbar.child(rect_widget("Button", "dec", 0, 0, 16, 16))
            .child(rect_widget("Button", "inc", 0, 0, 16, 16))
            .child(rect_widget("ImageFace", "base", 0, 0, 1, 1))
            .child(rect_widget("Button", "pinch", 0, 0, 16, 30));
        sw.child(vbar);
    }
    return page_of({sw});
}

// A widget without a rectangle gives "none", which differs from one of size zero.
std::string rect_of(const LiveWidget& w) {
    const auto g = w.geometry();
    if (!g) return "none";
    std::ostringstream out;
    out << g->x << "," << g->y << "," << g->width << "," << g->height;
    return out.str();
}

TEST(ScrollMembers, WindowContentBounds) {
    PageKit k;
    // The content reaches to 50 + 100 = 150 and 20 + 40 = 60, measured from 0 and not from the
    // button's corner. On the bar of height 200, "inc" moves to 200 - 16 = 184, and "base" fills
    // the 168 between the two buttons.
    k.start(scroll_page("ScrollWindow", {rect_widget("Button", "a", 50, 20, 100, 40)}, true));
    auto sw = k.find("S");
    call(k, *sw, "updateGeometry");
    EXPECT_EQ(rect_of(*k.find("space")), "0,0,150,60");
    EXPECT_EQ(rect_of(*k.find("dec")), "0,0,16,16");
    EXPECT_EQ(rect_of(*k.find("inc")), "0,184,16,16");
    EXPECT_EQ(rect_of(*k.find("base")), "0,16,16,168");
    EXPECT_EQ(k.find("pinch")->geometry()->y, 16);

    PageKit k2;
    // Content left of or above 0 moves the origin too: x runs from -30 to 25 and y from -10 to 45,
    // so the space is 55 by 55.
    k2.start(scroll_page("ScrollWindow", {rect_widget("Button", "a", -30, -10, 10, 10), rect_widget("Button", "b", 5, 5, 20, 40)}));
    call(k2, *k2.find("S"), "updateGeometry");
    EXPECT_EQ(rect_of(*k2.find("space")), "-30,-10,55,55");

    PageKit k3;
    k3.start(scroll_page("ScrollWindow", {}));
    call(k3, *k3.find("S"), "updateGeometry");
    // With no content the space takes the size of the clip.
    EXPECT_EQ(rect_of(*k3.find("space")), "0,0,300,200");
}

TEST(ScrollMembers, BoxContentHeight) {
    // Its bottom edge at 150 would set the height if hidden widgets counted. The visible button
    // ends at 10 + 30 = 40, which is the result, and the width stays 10 because a scroll box fits
    // only the height.
    LayoutWidget hidden = rect_widget("Button", "low", 0, 100, 10, 50);
    hidden.set("visible", 0.0);
    PageKit k;
    k.start(scroll_page("ScrollBox", {rect_widget("Button", "up", 0, 10, 10, 30), hidden}));
    call(k, *k.find("S"), "updateGeometry");
    EXPECT_EQ(rect_of(*k.find("space")), "0,0,10,40");

    // A child without a rectangle has no bottom edge to measure, so the space keeps its height.
    LayoutWidget bare("Button");
    bare.set("name", std::string("bare"));
    PageKit k2;
    k2.start(scroll_page("ScrollBox", {bare}));
    call(k2, *k2.find("S"), "updateGeometry");
    EXPECT_EQ(rect_of(*k2.find("space")), "0,0,10,10");
}

TEST(ScrollMembers, Warp) {
    PageKit k;
    k.start(scroll_page("ScrollWindow", {rect_widget("Button", "a", 0, 500, 10, 10)}));
    auto space = k.find("space");
    call(k, *k.find("S"), "warp");
    call(k, *k.find("S"), "warp", {I(3)});
    EXPECT_EQ(rect_of(*space), "0,0,10,10");

    PageKit k2;
    k2.start(scroll_page("ScrollBox", {rect_widget("Button", "a", 0, 500, 10, 10)}));
    // For a scroll box, warp puts the space at the target at once. It only moves it: the size
    // stays 10 by 10 although the content reaches down to 510.
    k2.find("S")->scroll_target = -120;
    call(k2, *k2.find("S"), "warp", {I(1), Value::string("x")});
    EXPECT_EQ(rect_of(*k2.find("space")), "0,-120,10,10");
}

// Every member with arguments of every kind answers without raising.
TEST(ControlMembers, HostileArgumentsNeverRaise) {
    LayoutWidget page = option_page(3);
    page.child(select_box(3))
        .child(rect_widget("SliderBar", "Sl", 0, 0, 10, 10))
        .child(rect_widget("ScaleBar", "Sc", 0, 0, 10, 10))
        .child(rect_widget("ListBox", "L", 0, 0, 10, 10));
    PageKit k;
    k.start(page);
    script::Vm& vm = k.rt->vm();
    // The lowest int is written as a subtraction because 2147483648 does not fit an int before the
    // minus sign is applied.
    const std::vector<Value> odd = {Value{}, I(-1), I(2147483647), I(-2147483647 - 1), F(3e38f), F(-3e38f),
                                    Value::of_float(0x7fffffffu), Value::of_float(0xffffffffu), Value::string("x"),
                                    Value::array({}), k.page()->as_value()};
    const std::vector<std::pair<std::string, std::vector<std::string>>> members = {
        {"P", {"setFocus", "getFocusedWidget", "isClosed", "setExtraGpbName", "focus_widget"}},
        {"Sel", {"moveIndex", "incIndex", "decIndex", "getFocusedWidget", "Count", "getItem", "callFocus", "outFocus",
                 "insertSortChild", "sort"}},
        {"Om", {"selected_item", "setIndex", "getItem", "Count", "applyAppend", "setInsensitive"}},
        {"Sl", {"index", "min", "max", "range", "display_min", "step", "is_popuped", "incIndex", "decIndex"}},
        {"Sc", {"value", "current_value", "index", "repeat_start", "min", "max", "range", "popup", "cancel", "incValue",
                "decValue"}},
        {"L", {"getItemWidget", "setItemWidget", "incIndex", "decIndex", "focus_index", "justify",
               "getItemVisible", "setItemVisible", "setItemUpdate", "getItemUpdate"}},
    };
    // With eleven values each member is tried with 121 pairs. State is carried from one round to
    // the next, so members also meet what earlier odd values left behind.
    for (const auto& [widget, names] : members) {
        // find() searches below the page, so the page itself has to be fetched separately.
        auto w = widget == "P" ? k.page() : k.find(widget);
        ASSERT_TRUE(w) << widget;
        for (const auto& name : names)
            for (const Value& a : odd)
                for (const Value& b : odd) {
                    // Looked up again each round, so it is known that the member can still be
                    // reached after the previous call.
                    auto ref = w->member(vm, w->as_value(), name);
                    ASSERT_TRUE(ref) << widget << "." << name;
                    const Value got = ref->get(vm);
                    if (got.kind == Kind::function) {
                        // Three arguments are passed so that members which read a third one, such
                        // as setItemWidget, get an odd value there too.
                        const Value args[] = {a, b, a};
                        EXPECT_NO_THROW(vm.call(got, args)) << widget << "." << name;
                    } else {
                        // Members that are not functions are assigned instead, and only the first
                        // value of the pair is used.
                        EXPECT_NO_THROW(ref->set(vm, a)) << widget << "." << name;
                    }
                }
    }
    EXPECT_LE(k.find("L")->items.size(), 1'000'000u);
}

} // namespace
} // namespace kelv::test
