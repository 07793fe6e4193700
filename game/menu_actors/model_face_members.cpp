/*
 * Turns the names a script looks up on a "CarFace" or "ModelFace" widget into references:
 * accessors for state, native methods for actions. What they write lands in the widget's
 * properties, its "stored" map and the CarMotion of its car model object. Callbacks hold the
 * widget weakly, so a reference kept by a script does not keep the widget alive; once it is gone,
 * writes do nothing and reads give nil or an empty text. Setting the car by code and setting it by
 * object both end in show_car_code, which resets the motion when the code differs.
 */
#include "game/menu_actors/model_face_members.h"

#include "game/menu/member_support.h"
#include "game/menu/menu_services.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/driver/skeleton_motion.h"
#include "game/menu_actors/actor_services.h"
#include "game/menu_actors/car_model.h"
#include "game/menu_actors/face_3d.h"
#include "game/menu_widgets/widgets.h"

#include <cmath>
#include <span>

namespace kelv::menu {

using race::SkeletonMotion;
using script::Kind;
using script::Value;

namespace {

using Args = std::span<const Value>;
using members::inert;
using members::method;

// Start of the keys in "stored" under which car objects are kept, one per car code, so going back
// to an earlier code finds its object again.
const std::string kCarDataOf = "car_data of ";

// The property's text; empty when absent (get would answer 0 for most names).
std::string text_property(const LiveWidget& w, const char* name) { return w.widget.text(name); }

// Puts a new variable under the key, so a reference fetched earlier keeps the old value.
void store(LiveWidget& w, const std::string& key, const Value& v) {
    w.stored[key] = std::make_shared<script::Variable>(v);
}

// Puts the car back to the layout's place only when the car changes.
void show_car_code(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget, const std::string& code) {
    const auto object = car_model_of(&runtime, widget);
    // Writing the same code again must not throw the car back to its starting place, and an empty
    // code keeps the last car's motion and code.
    if (code.empty() || code == object->motion.car_code) return;
    const CarFaceSettings settings = car_face_settings(widget->widget);
    object->motion.set_car(settings.trans.data(), settings.rotate.data());
    object->motion.car_code = code;
}

// Reads the object kept for the current code, or makes and keeps one. The key holds the code
// alone, so a later change of "car_color" does not make a new object.
Value car_data_get(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget) {
    const std::string code = text_property(*widget, "car_code");
    if (code.empty()) return {};
    // A null entry counts as missing and is replaced below.
    if (const auto found = widget->stored.find(kCarDataOf + code); found != widget->stored.end() && found->second)
        return found->second->value;
    const Value color = widget->get("car_color");
    // A colour that gives no integer counts as 0.
    const Value car = menu_services().make_car_object(runtime, code, args::integer_of(color).value_or(0));
    store(*widget, kCarDataOf + code, car);
    return car;
}

// Takes a car object, or nil to clear the code. The property, the kept object and the motion are
// updated before getColorIndex is called, so the car is already in place when that call runs.
void car_data_set(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget, const Value& v) {
    script::Vm& vm = runtime.vm();
    const std::string code = v.kind == Kind::nil ? std::string() : vm.attribute(v, "car_code").to_string();
    widget->set_property("car_code", Value::string(code));
    // Kept under its own code, so car_data_get answers this very object and does not make another.
    if (!code.empty()) store(*widget, kCarDataOf + code, v);
    show_car_code(runtime, widget, code);
    if (code.empty()) return;
    // A nil member or an answer that is no number leaves "car_color" as it was.
    const Value get_index = vm.attribute(v, "getColorIndex");
    if (get_index.kind == Kind::nil) return;
    const Value result = vm.call(get_index);
    if (result.kind == Kind::integer || result.kind == Kind::floating)
        widget->set_property("car_color", Value::of_int(args::integer_of(result).value_or(0)));
}

// Makes the stream object on first use and keeps it in "stored", so later lookups share it and
// what scripts set on it.
std::shared_ptr<script::Reference> stream_of(const std::shared_ptr<LiveWidget>& widget) {
    if (const auto found = widget->stored.find("stream"); found != widget->stored.end() && found->second)
        return found->second;
    auto object = std::make_shared<Object>("MModelStream");
    // The widget owns the stream through "stored"; a strong pointer in its method would close a
    // circle of ownership.
    const std::weak_ptr<LiveWidget> weak = widget;
    object->method("load", [weak](script::Vm&, const Value&, Args args) {
        // The last argument is the one that counts: with two arguments the second is stored, with
        // one the first.
        if (const auto w = weak.lock(); w && !args.empty()) w->set_property("model_stream", Value::string(args.back().to_string()));
        return Value{};
    });
    object->set("sync_mpeg", Value::of_int(0));
    auto variable = std::make_shared<script::Variable>(object->as_value());
    widget->stored["stream"] = variable;
    return variable;
}

// Records the option motion and the frame it was asked for, then reads its timing from the page's
// project. Without a page, project, argument or readable motion, the properties are still written
// but the motion stays off.
void load_model_option_motion(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget, Args args) {
    widget->set_property("option_motion", args.empty() ? Value::string("") : args[0]);
    widget->set_property("option_motion_frame", members::float_value(static_cast<float>(runtime.frame())));
    CarMotion& motion = car_model_of(&runtime, widget)->motion;
    // Lowered before anything can fail, so each early return leaves the previous option motion
    // switched off.
    motion.has_model_motion = false;
    LiveWidget* page = widget->page();
    const auto project = page ? runtime.project_of(*page) : nullptr;
    if (!project || args.empty()) return;
    try {
        const auto bytes = project->entry(page->name, args[0].to_string());
        if (!bytes || !SkeletonMotion::is_motion(*bytes)) return;
        const SkeletonMotion parsed = SkeletonMotion::parse(*bytes);
        motion.has_model_motion = true;
        // The timing comes from the first clip alone; a motion without clips still counts as
        // loaded, with end and loop start 0.
        motion.motion_end = parsed.clips.empty() ? 0.0f : parsed.clips.front().end;
        motion.motion_loop_start = parsed.clips.empty() ? 0.0f : parsed.clips.front().loop_start;
    } catch (const std::exception&) {
        // An unreadable entry ends here and does not reach the calling script as an error.
        motion.has_model_motion = false;
    }
}

// Accessors and methods are made anew at each lookup and work on the widget's shared state;
// "car_model" and "stream" answer references kept in "stored". Null means the name is not handled
// here.
std::shared_ptr<script::Reference> car_face_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                   const std::string& name) {
    script::Vm& vm = runtime.vm();
    const std::weak_ptr<LiveWidget> weak = widget;
    Runtime* rt = &runtime;
    if (name == "car_data" || name == "car_garage")
        return std::make_shared<Accessor>(
            [weak, rt]() -> Value {
                const auto w = weak.lock();
                return w ? car_data_get(*rt, w) : Value{};
            },
            [weak, rt](const Value& v) {
                if (const auto w = weak.lock()) car_data_set(*rt, w, v);
            });
    if (name == "car_code")
        return std::make_shared<Accessor>(
            [weak]() -> Value {
                const auto w = weak.lock();
                return Value::string(w ? text_property(*w, "car_code") : std::string());
            },
            [weak, rt](const Value& v) {
                const auto w = weak.lock();
                if (!w) return;
                const std::string code = v.kind == Kind::nil ? std::string() : v.to_string();
                // Only the code and the motion change here; the car object is made when "car_data"
                // is next read, unless one is already kept for the code.
                w->set_property("car_code", Value::string(code));
                show_car_code(*rt, w, code);
            });
    if (name == "car_model") {
        // Asked for first, because the operator[] below would put a null entry under a key that is
        // not there.
        car_model_of(&runtime, widget);
        return widget->stored["car_model"];
    }
    if (name == "stream") return stream_of(widget);
    if (name == "setColorIndex")
        return method(vm, name, [weak](script::Vm&, const Value&, Args args) {
            // No argument, or one that gives no integer, selects colour 0.
            if (const auto w = weak.lock()) w->set_property("car_color", Value::of_int(args.empty() ? 0 : args::integer_of(args[0]).value_or(0)));
            return Value{};
        });
    if (name == "loadModelSet")
        return method(vm, name, [weak](script::Vm&, const Value&, Args args) {
            const auto w = weak.lock();
            if (!w || args.empty()) return Value{};
            const std::string set = args[0].to_string();
            const std::string sets = text_property(*w, "model_sets");
            // The bars around both texts make whole names match: with "ab|cd" loaded, "b" is
            // searched as "|b|" and not found in "|ab|cd|", so it is added.
            if (("|" + sets + "|").find("|" + set + "|") != std::string::npos) return Value{};
            w->set_property("model_sets", Value::string(sets.empty() ? set : sets + "|" + set));
            return Value{};
        });
    if (name == "loadModelMotion")
        return method(vm, name, [weak, rt](script::Vm&, const Value&, Args args) {
            const auto w = weak.lock();
            if (!w || args.empty()) return Value{};
            CarMotion::ModelMotion m;
            m.name = args[0].to_string();
            m.model_set = args.size() > 1 ? args::integer_of(args[1]).value_or(0) : 0;
            m.anchor = args.size() > 2 ? args::integer_of(args[2]).value_or(0) : 0;
            m.flat = args.size() > 3 && args[3].truthy();
            m.yaw = args.size() > 4 ? args::number_of(args[4]).value_or(0.0f) : 0.0f;
            auto& list = car_model_of(rt, w)->motion.model_motions;
            // A motion equal in all five fields is dropped, so a script that repeats the call does
            // not grow the list.
            for (const auto& have : list)
                if (have.name == m.name && have.model_set == m.model_set && have.anchor == m.anchor &&
                    have.flat == m.flat && have.yaw == m.yaw)
                    return Value{};
            list.push_back(std::move(m));
            return Value{};
        });
    if (name == "loadModelOptionMotion")
        return method(vm, name, [weak, rt](script::Vm&, const Value&, Args args) {
            if (const auto w = weak.lock()) load_model_option_motion(*rt, w, args);
            return Value{};
        });
    return nullptr;
}

std::shared_ptr<script::Reference> model_face_only(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                   const std::string& name) {
    script::Vm& vm = runtime.vm();
    const std::weak_ptr<LiveWidget> weak = widget;
    if (name == "setModelSetPath")
        return method(vm, name, [weak](script::Vm&, const Value&, Args args) {
            const auto w = weak.lock();
            if (!w || args.empty()) return Value{};
            w->set_property("model_set_path", Value::string(args[0].to_string()));
            // The second argument is not used. With fewer than three, the disk setting of an
            // earlier call stays.
            if (args.size() >= 3) w->set_property("model_set_from_disk", Value::of_int(args[2].truthy() ? 1 : 0));
            return Value{};
        });
    if (name == "getModelSetPath")
        return method(vm, name, [weak](script::Vm&, const Value&, Args) {
            const auto w = weak.lock();
            return Value::string(w ? text_property(*w, "model_set_path") : std::string());
        });
    if (name == "getEnvImagePath" || name == "setEnvImagePath" || name == "getModelMotionPath" ||
        name == "setModelMotionPath" || name == "reset" || name == "stopRotate")
        return inert(vm, name);
    return nullptr;
}

} // namespace

std::shared_ptr<script::Reference> model_face_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                     const std::string& name) {
    if (!widget) return nullptr;
    // Tested first, so a widget that answers to both classes gets the car members alone, and the
    // names of model_face_only are not tried for it.
    if (widget->is("CarFace")) return car_face_member(runtime, widget, name);
    if (widget->is("ModelFace")) return model_face_only(runtime, widget, name);
    return nullptr;
}

} // namespace kelv::menu
