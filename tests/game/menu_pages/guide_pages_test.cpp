// The guide pages' walks over a runtime's live pages built in code: the button captions they
// hide and the scene view that gets the guide's end, over shared children, cycles, null
// children and very deep trees.

#include "game/menu/live_widget.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_pages/guide_pages.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

using menu::LiveWidget;

std::shared_ptr<LiveWidget> widget(const std::string& class_name, const std::string& name,
                                   std::vector<std::shared_ptr<LiveWidget>> children = {}) {
    auto w = std::make_shared<LiveWidget>(name, std::weak_ptr<script::Module>());
    w->widget.class_name = class_name;
    w->children = std::move(children);
    return w;
}

bool hidden(const LiveWidget& w) {
    const script::Value v = w.get("visible");
    return v.kind == script::Kind::integer && v.integer == 0;
}

struct Pages {
    test::RuntimeKit kit;
    std::unique_ptr<menu::Runtime> runtime = kit.runtime();
    std::vector<std::shared_ptr<LiveWidget>> all;
    ~Pages() {
        // Pages of these tests may share children in cycles: cut them.
        for (const auto& w : all) w->children.clear();
    }
    void open(std::vector<std::shared_ptr<LiveWidget>> pages) { runtime->set_pages(std::move(pages)); }
};

TEST(GuidePages, OnlyImageFacesNamedExactlyButtonTexAreHiddenAndHiddenOnesAreWalkedBelow) {
    Pages p;
    auto below = widget("ImageFace", "ButtonTex");
    auto button = widget("ImageFace", "ButtonTex", {widget("Window", "inner", {below})});
    auto longer = widget("ImageFace", "ButtonTex2");
    auto other = widget("TextFace", "ButtonTex");
    auto second_page = widget("ImageFace", "ButtonTex");
    p.all = {below, button, longer, other, second_page};
    p.open({widget("RootWindow", "P", {longer, button, nullptr, other}), widget("RootWindow", "Q", {second_page})});
    hide_guide_buttons(*p.runtime);
    EXPECT_TRUE(hidden(*button));
    EXPECT_TRUE(hidden(*below)) << "widgets below a hidden one are still visited";
    EXPECT_TRUE(hidden(*second_page));
    EXPECT_FALSE(hidden(*longer)) << "a longer name keeps its visibility";
    EXPECT_FALSE(hidden(*other)) << "another class keeps its visibility";
}

TEST(GuidePages, OnlyTheFirstSceneViewInWalkOrderGetsTheGuidesEnd) {
    Pages p;
    auto first = widget("SceneViewFace", "a");
    auto second = widget("SceneViewFace", "b");
    // Depth first: the first page's window (holding `first`) comes before its later child.
    p.open({widget("RootWindow", "P", {widget("Window", "w", {widget("ImageFace", "x", {first})}), second})});
    p.runtime->clear_events();
    ASSERT_TRUE(end_guide(*p.runtime));
    ASSERT_EQ(p.runtime->events().size(), 1u);
    const script::Value event = p.runtime->events().front().object;
    auto* object = dynamic_cast<menu::Object*>(event.heap.get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->class_name, "MScriptEvent");
    const script::Value module = object->get("module");
    EXPECT_EQ(module.heap.get(), first.get()) << "the first scene view, by shared reference";
    const script::Value function = object->get("function");
    const auto* text = script::heap_as<script::Text>(function);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "onSceneViewFinish");
}

TEST(GuidePages, WithoutASceneViewTheGuideDoesNotEnd) {
    Pages p;
    p.open({widget("RootWindow", "P", {widget("ImageFace", "ButtonTex"), nullptr})});
    p.runtime->clear_events();
    EXPECT_FALSE(end_guide(*p.runtime));
    EXPECT_TRUE(p.runtime->events().empty());
    p.open({});
    EXPECT_FALSE(end_guide(*p.runtime)) << "no pages";
    hide_guide_buttons(*p.runtime);
}

TEST(GuidePages, CyclesAndVeryDeepTreesEndTheirWalks) {
    Pages p;
    // A cycle of shared references: a holds b, b holds a and itself.
    auto a = widget("Window", "a");
    auto b = widget("ImageFace", "ButtonTex");
    a->children = {b};
    b->children = {a, b};
    // A chain far deeper than any page may be, its last link a scene view.
    std::shared_ptr<LiveWidget> deep = widget("SceneViewFace", "end");
    p.all = {a, b, deep};
    for (int i = 0; i < 5000; ++i) {
        deep = widget("Window", "d", {deep});
        p.all.push_back(deep);
    }
    p.open({a, deep});
    hide_guide_buttons(*p.runtime);
    EXPECT_TRUE(hidden(*b));
    p.runtime->clear_events();
    EXPECT_FALSE(end_guide(*p.runtime)) << "the walk stops at the widget depth bound";
}

} // namespace
} // namespace kelv
