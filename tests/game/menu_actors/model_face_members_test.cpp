/*
 * Drives the script members of a car widget and a model widget inside a real menu runtime. The
 * fixture builds a disc with the car database, a small motion archive and one page, then runs a
 * frame before the test body starts. Tests write members through the script VM and compare what
 * comes back from a read, what the widget stored, and the motion record kept by the car's model.
 * Several of them repeat a call with the same arguments, since a repeated call must not add or
 * reset anything.
 */
#include "game/menu/object.h"
#include "game/menu_actors/actor_services.h"
#include "game/menu_actors/car_model.h"
#include "game/menu_game/native_helpers.h"
#include "tests/game/menu_game/car_db_fixture.h"
#include "tests/game/menu_widgets/widget_fixture.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/mot1_builder.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using script::Kind;
using script::Value;

// Members are destroyed in reverse order, so the page goes first, then the runtime, and the kit
// with the disc files last. Keep kit declared before rt.
class ModelFaceMembers : public testing::Test {
protected:
    void SetUp() override {
        for (const auto& [path, bytes] : CarDb{}.files()) kit.files.add(path, bytes);
        Mot1Clip clip;
        // These two numbers come back in OptionMotions as motion_end 6 and motion_loop_start 1.5.
        clip.end = 6;
        clip.loop_start = 1.5f;
        Mot1Object object;
        object.clips = {clip};
        const auto motion = mot1_file({object}).bytes;
        // One motion that can be read and one that breaks off after a few characters. The name
        // missing.mot is in neither place, so the tests cover a good, a damaged and an absent
        // file.
        kit.files.add("projects/show/US/Menu.gpb", gpb_pack({{"option.mot", std::string(motion.begin(), motion.end())},
                                                             {"broken.mot", std::string("Mot1 and nothing after")}},
                                                            2));
        LayoutWidget page = named("RootWindow", "Menu");
        // OneCodeSetsTheCarOnce expects these as position {1, 2, 3} and yaw 90, the yaw being the
        // second rotate number.
        page.child(named("CarFace", "Car").set("trans", "vector", {"1", "2", "3"}).set("rotate", "vector", {"0", "90", "0"}))
            .child(named("ModelFace", "Model"));
        kit.add_project("show", layout_root("show", {page}));
        rt = kit.runtime();
        menu::install_fallback_world(*rt);
        give_render_context(*rt);
        rt->start_project("show", "");
        rt->update();
        menu_page = rt->root()->child("Menu");
        // A fatal failure in SetUp keeps the test body from running, so w() and motion() can use
        // the page without a check.
        ASSERT_TRUE(menu_page);
    }
    script::Vm& vm() { return rt->vm(); }
    // The name must be a child of the page, because the result of the lookup is dereferenced
    // unchecked.
    LiveWidget& w(const char* name) { return *menu_page->child(name); }
    // Returns a reference to the model's live record. Tests can plant values in it and see whether
    // a later member call overwrites them.
    menu::CarMotion& motion() { return menu::car_model_of(rt.get(), menu_page->child("Car"))->motion; }

    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    std::shared_ptr<LiveWidget> menu_page;
};

std::shared_ptr<menu::Object> car_value(const std::string& code, Value color_index) {
    auto car = std::make_shared<menu::Object>("MCar");
    car->set("car_code", Value::string(code));
    // A nil index leaves the method out altogether, which gives a car that has no colour to offer.
    if (color_index.kind != Kind::nil)
        car->method("getColorIndex", [color_index](script::Vm&, const Value&, std::span<const Value>) { return color_index; });
    return car;
}

TEST_F(ModelFaceMembers, CarDataIsCachedPerCode) {
    set_member(vm(), w("Car"), "car_code", Value::string("car_a"));
    const Value first = get_member(vm(), w("Car"), "car_data");
    ASSERT_EQ(first.kind, Kind::object);
    // Comparing heap pointers checks for the very same object, not merely equal contents.
    EXPECT_EQ(get_member(vm(), w("Car"), "car_garage").heap, first.heap);
    set_member(vm(), w("Car"), "car_code", Value::string("car_b"));
    const Value second = get_member(vm(), w("Car"), "car_data");
    ASSERT_EQ(second.kind, Kind::object);
    EXPECT_NE(second.heap, first.heap);
    // The object is stored under a key that contains its code, so changing to car_b leaves the one
    // for car_a in place.
    EXPECT_EQ(w("Car").stored.at("car_data of car_a")->value.heap, first.heap);
    EXPECT_EQ(shown(get_member(vm(), w("Car"), "car_code")), "text 'car_b'");
}

TEST_F(ModelFaceMembers, AssigningACarTakesItsColourIndex) {
    // The 5 is a marker: a car without getColorIndex must leave it alone, while the painted car
    // replaces it with 3.7 cut to 3.
    w("Car").set_property("car_color", Value::of_int(5));
    const auto plain = car_value("car_b", Value{});
    set_member(vm(), w("Car"), "car_data", plain->as_value());
    EXPECT_EQ(shown(w("Car").get("car_color")), "int 5");
    EXPECT_EQ(get_member(vm(), w("Car"), "car_data").heap, plain);
    const auto painted = car_value("car_a", float_of(3.7f));
    set_member(vm(), w("Car"), "car_data", painted->as_value());
    EXPECT_EQ(shown(w("Car").get("car_color")), "int 3");
    EXPECT_EQ(shown(get_member(vm(), w("Car"), "car_code")), "text 'car_a'");
    // Assigning nil empties the code too, so the next read has no code to look up and gives nil
    // instead of car_a's data.
    set_member(vm(), w("Car"), "car_data", Value{});
    EXPECT_EQ(shown(get_member(vm(), w("Car"), "car_code")), "text ''");
    EXPECT_EQ(shown(get_member(vm(), w("Car"), "car_data")), "nil");
}

TEST_F(ModelFaceMembers, OneCodeSetsTheCarOnce) {
    set_member(vm(), w("Car"), "car_code", Value::string("car_a"));
    EXPECT_EQ(motion().car_code, "car_a");
    EXPECT_EQ(motion().position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(motion().yaw, 90);
    // Values that setting a car would overwrite. The same code again keeps 0.5 and 9; a new code
    // puts alpha back to 0 and x to the layout's 1.
    motion().alpha = 0.5f;
    motion().position[0] = 9;
    set_member(vm(), w("Car"), "car_code", Value::string("car_a"));
    EXPECT_EQ(motion().alpha, 0.5f); // no second set_car
    EXPECT_EQ(motion().position[0], 9);
    set_member(vm(), w("Car"), "car_code", Value::string("car_b"));
    EXPECT_EQ(motion().alpha, 0);
    EXPECT_EQ(motion().position[0], 1);
}

TEST_F(ModelFaceMembers, ModelSetsAccumulateOnce) {
    // The second A is dropped, so three calls leave two names joined by a bar. The call without a
    // name below adds nothing.
    for (const char* name : {"A", "B", "A"}) call_member(vm(), w("Car"), "loadModelSet", {Value::string(name)});
    call_member(vm(), w("Car"), "loadModelSet", {});
    EXPECT_EQ(shown(w("Car").get("model_sets")), "text 'A|B'");
}

TEST_F(ModelFaceMembers, EqualModelMotionsAreAddedOnce) {
    // The order is name, model set, anchor, flat, yaw. The anchor 2.9 is cut to 2.
    const std::vector<Value> args{Value::string("walk"), Value::of_int(1), float_of(2.9f), Value::of_int(1), float_of(45)};
    call_member(vm(), w("Car"), "loadModelMotion", args);
    call_member(vm(), w("Car"), "loadModelMotion", args);
    ASSERT_EQ(motion().model_motions.size(), 1u);
    const auto& m = motion().model_motions[0];
    EXPECT_EQ(m.name, "walk");
    EXPECT_EQ(m.model_set, 1);
    EXPECT_EQ(m.anchor, 2);
    EXPECT_TRUE(m.flat);
    EXPECT_EQ(m.yaw, 45);
    // A difference in the yaw alone, 46 against 45, makes it another motion and the list grows to
    // two.
    auto turned = args;
    turned[4] = float_of(46);
    call_member(vm(), w("Car"), "loadModelMotion", turned);
    EXPECT_EQ(motion().model_motions.size(), 2u);
    call_member(vm(), w("Car"), "loadModelMotion", {});
    EXPECT_EQ(motion().model_motions.size(), 2u);
}

TEST_F(ModelFaceMembers, OptionMotions) {
    call_member(vm(), w("Car"), "loadModelOptionMotion", {Value::string("option.mot")});
    EXPECT_TRUE(motion().has_model_motion);
    EXPECT_EQ(motion().motion_end, 6);
    EXPECT_EQ(motion().motion_loop_start, 1.5f);
    // The good motion is loaded at this point, so a failed load has to clear has_model_motion. The
    // file name and the current frame are recorded all the same.
    for (const char* file : {"broken.mot", "missing.mot"}) {
        call_member(vm(), w("Car"), "loadModelOptionMotion", {Value::string(file)});
        EXPECT_FALSE(motion().has_model_motion) << file;
        EXPECT_EQ(shown(w("Car").get("option_motion")), std::string("text '") + file + "'");
        EXPECT_EQ(w("Car").widget.number("option_motion_frame", -1), static_cast<double>(rt->frame()));
    }
}

TEST_F(ModelFaceMembers, StreamIsOneObject) {
    const Value stream = get_member(vm(), w("Car"), "stream");
    ASSERT_EQ(stream.kind, Kind::object);
    EXPECT_EQ(menu::object_of(stream)->class_name, "MModelStream");
    EXPECT_EQ(get_member(vm(), w("Car"), "stream").heap, stream.heap);
    EXPECT_EQ(shown(vm().attribute(stream, "sync_mpeg")), "int 0");
    // The second argument is the one that ends up in model_stream.
    const std::vector<Value> args{Value::string("first"), Value::string("intro")};
    vm().call(vm().attribute(stream, "load"), args);
    EXPECT_EQ(shown(w("Car").get("model_stream")), "text 'intro'");
    const Value model = get_member(vm(), w("Car"), "car_model");
    EXPECT_EQ(model.heap, menu::car_model_of(rt.get(), menu_page->child("Car")));
}

TEST_F(ModelFaceMembers, ModelFacePaths) {
    // The 0 is the second argument and sets no disk flag. The flag is taken from the third, as the
    // next call shows with nil in second place.
    call_member(vm(), w("Model"), "setModelSetPath", {Value::string("cup.mdl"), Value::of_int(0)});
    EXPECT_EQ(shown(w("Model").get("model_set_path")), "text 'cup.mdl'");
    EXPECT_EQ(stored_property(w("Model"), "model_set_from_disk"), "absent");
    call_member(vm(), w("Model"), "setModelSetPath", {Value::string("//m"), Value{}, Value::of_int(1)});
    EXPECT_EQ(shown(w("Model").get("model_set_from_disk")), "int 1");
    EXPECT_EQ(shown(call_member(vm(), w("Model"), "getModelSetPath")), "text '//m'");
    // These answer nil even with an argument, and the path stored before must survive them.
    for (const char* name : {"reset", "stopRotate", "getEnvImagePath", "setModelMotionPath"})
        EXPECT_EQ(shown(call_member(vm(), w("Model"), name, {Value::of_int(1)})), "nil") << name;
    EXPECT_EQ(shown(w("Model").get("model_set_path")), "text '//m'");
}

} // namespace
} // namespace kelv::test
