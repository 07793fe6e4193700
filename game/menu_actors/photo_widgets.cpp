/*
 * Connects the photo menus' widgets with the state of a shoot. Script members of "PhotoMapWindow"
 * read and write the runtime's PhotoShoot, those of "PhotoRenderFace" its PhotoPicture, both
 * looked up at the moment of access. Once a frame, step_photo_map turns the pad into camera input,
 * applies the lens, steps the camera and writes the outcome to the zoom bar, arrows, cursor and
 * spot markers; set_up_map must have run first, which "map_ready" ensures. A finished picture
 * leaves through export_photo as a numbered file.
 */
#include "game/menu_actors/photo_widgets.h"

#include "engine/base/file.h"
#include "engine/base/saturate.h"
#include "game/menu/object.h"
#include "game/menu/photo_file.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_widgets/widget_behaviour.h"
#include "game/menu_widgets/widgets.h"
#include "game/race/photo/photo_shoot.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <span>

namespace kelv::menu {
namespace {

using script::Value;
using Args = std::span<const Value>;

// The shortest map span. The zoom bar's lower limit and the clamp in step_photo_map both use it,
// so they agree.
constexpr float kMinLength = 20;
// Room kept between an arrow's centre and the window's edge: in a window 254 wide the centre stays
// within 127 - 16 = 111 of the middle.
constexpr float kArrowInset = 16;

// Without a setter the attribute is read-only: the accessor ignores writes.
std::shared_ptr<script::Reference> attribute(Accessor::Getter getter, Accessor::Setter setter = {}) {
    return std::make_shared<Accessor>(std::move(getter), std::move(setter));
}

std::shared_ptr<script::Reference> method(Runtime& runtime, const std::string& name, script::NativeFunction native) {
    return std::make_shared<script::Variable>(runtime.vm().native(name, std::move(native)));
}

// A setter's number: integers widen, other kinds count as 0.
float number(const Value& value) { return args::number_of(value).value_or(0.0f); }
std::int32_t whole(const Value& value) { return args::to_int(number(value)); }
std::string text_of(const Value& value) { return value.kind == script::Kind::text ? value.as_string() : std::string(); }

// Used when the runtime has no shoot, so the map members need no null checks. It is one object for
// the whole process: what is written to it stays and is seen through each runtime without a shoot.
PhotoShoot& fallback_shoot() {
    static PhotoShoot shoot(photo::PhotoCourse{}, {});
    return shoot;
}

PhotoShoot& shoot_of(Runtime& runtime) { return runtime.photo_shoot() ? *runtime.photo_shoot() : fallback_shoot(); }

// Makes the picture on first access, so even reading "imageWidth" creates one.
PhotoPicture& picture_of(Runtime& runtime) {
    if (!runtime.photo_picture()) runtime.set_photo_picture(std::make_shared<PhotoPicture>());
    return *runtime.photo_picture();
}

// Looks up the f-number of aperture step 1 to 16, given as the second argument; a missing one
// counts as 1 and others are clamped. The call also changes the lens, which holds until
// apply_photo_lens writes "f_number" over it.
float get_aperture(PhotoShoot& shoot, Args arguments) {
    std::int32_t n = arguments.size() >= 2 ? args::integer(arguments, 1, 1) : 1;
    n = std::clamp(n, 1, 16);
    // A table is used only with exactly 16 entries. Otherwise the steps are spread evenly over
    // four doublings: step 1 gives 1.4, step 16 gives 1.4 * 16 = 22.4.
    const float f = shoot.apertures.size() == 16
                        ? shoot.apertures[static_cast<std::size_t>(n - 1)]
                        : 1.4f * std::pow(2.0f, 4.0f * static_cast<float>(n - 1) / 15.0f);
    shoot.camera.lens.aperture = torv::saturate_cast<std::int32_t>(f * 100.0f);
    // Read back from the stored hundredths, so the script gets the value the lens really holds.
    return static_cast<float>(shoot.camera.lens.aperture) / 100.0f;
}

std::shared_ptr<script::Reference> map_member(Runtime& runtime, const std::string& name) {
    Runtime* rt = &runtime;
    // The shoot is looked up at each access, so a reference kept by a script follows when the
    // runtime changes shoots. The accessors below copy this function object, as they outlive this
    // call.
    const auto shoot = [rt]() -> PhotoShoot& { return shoot_of(*rt); };
    const auto float_field = [&](float PhotoShoot::*field) {
        return attribute([shoot, field] { return args::of_float(shoot().*field); },
                         [shoot, field](const Value& v) { shoot().*field = number(v); });
    };
    const auto int_field = [&](std::int32_t PhotoShoot::*field) {
        return attribute([shoot, field] { return Value::of_int(shoot().*field); },
                         [shoot, field](const Value& v) { shoot().*field = whole(v); });
    };
    if (name == "operate_mode")
        return attribute([shoot] { return Value::string(photo::mode_name(shoot().mode)); },
                         [shoot](const Value& v) { shoot().mode = photo::mode_by_name(text_of(v)); });
    // The script name is bound to a focal length, which reaches the camera at the next
    // apply_photo_lens.
    if (name == "view_angle") return float_field(&PhotoShoot::focal_mm);
    if (name == "aperture") return float_field(&PhotoShoot::f_number);
    if (name == "stand")
        return attribute([shoot] { return Value::of_int(shoot().stand ? 1 : 0); },
                         [shoot](const Value& v) { shoot().stand = v.truthy(); });
    if (name == "wheel_angle") return float_field(&PhotoShoot::wheel_angle);
    if (name == "lightness") return float_field(&PhotoShoot::lightness);
    if (name == "color_filter")
        return attribute([shoot] { return Value::string(photo::filter_name(shoot().filter)); },
                         [shoot](const Value& v) { shoot().filter = photo::filter_by_name(text_of(v)); });
    if (name == "brightness") return int_field(&PhotoShoot::brightness);
    if (name == "contrast") return int_field(&PhotoShoot::contrast);
    if (name == "whiteBalance") return int_field(&PhotoShoot::white_balance);
    if (name == "can_shoot") return attribute([] { return Value::of_int(1); }, [](const Value&) {});
    if (name == "setBaseLen") return method(runtime, name, [](script::Vm&, const Value&, Args) { return Value{}; });
    if (name == "getAperture")
        return method(runtime, name,
                      [shoot](script::Vm&, const Value&, Args a) { return args::of_float(get_aperture(shoot(), a)); });
    if (name == "doFocus")
        return method(runtime, name, [shoot](script::Vm&, const Value&, Args) {
            PhotoShoot& s = shoot();
            // The lower bound keeps a subject distance of zero or less from becoming the focus
            // distance.
            s.camera.lens.focus = std::max(s.subject_distance, 0.01f);
            return Value{};
        });
    return nullptr;
}

bool is_one_of(const std::string& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

std::shared_ptr<script::Reference> render_member(Runtime& runtime, const std::string& name) {
    Runtime* rt = &runtime;
    const auto constant = [&](Value answer) {
        return method(runtime, name, [answer](script::Vm&, const Value&, Args) { return answer; });
    };
    const auto picture_float = [&](float PhotoPicture::*field) {
        return attribute([rt, field] { return args::of_float(picture_of(*rt).*field); },
                         [rt, field](const Value& v) { picture_of(*rt).*field = number(v); });
    };
    // Width and height have no setter, so scripts cannot change them; scale and offsets below are
    // writable.
    if (name == "imageWidth") return attribute([rt] { return Value::of_int(picture_of(*rt).width); });
    if (name == "imageHeight") return attribute([rt] { return Value::of_int(picture_of(*rt).height); });
    if (name == "portrait") return attribute([] { return Value::of_int(0); });
    if (name == "imageScale") return picture_float(&PhotoPicture::scale);
    if (name == "ofs_x") return picture_float(&PhotoPicture::ofs_x);
    if (name == "ofs_y") return picture_float(&PhotoPicture::ofs_y);
    if (name == "rendering" || name == "isRendering")
        return method(runtime, name, [rt](script::Vm&, const Value&, Args) {
            // Asks the runtime directly and not through shoot_of, so having no shoot counts as not
            // rendering.
            return Value::of_int(rt->photo_shoot() && rt->photo_shoot()->rendering ? 1 : 0);
        });
    if (name == "allocateImageBuffer")
        return method(runtime, name, [rt](script::Vm&, const Value&, Args) {
            // Installs a new picture instead of emptying the old one, so another holder of the old
            // pointer keeps its contents.
            rt->set_photo_picture(std::make_shared<PhotoPicture>());
            return Value{};
        });
    if (name == "setPhotoFile")
        return method(runtime, name, [rt](script::Vm&, const Value&, Args a) {
            if (!a.empty())
                if (Object* file = object_of(a[0])) photo_file_picture(*rt, *file);
            return Value{};
        });
    if (name == "outUSBStorage")
        return method(runtime, name, [rt](script::Vm&, const Value&, Args) {
            // No picture is treated as an empty JPEG, for which export_photo answers "ERROR". The
            // picture is read without picture_of, so asking does not create one.
            static const std::vector<std::uint8_t> kNone;
            const auto& picture = rt->photo_picture();
            return Value::string(export_photo(rt->config().user_folder, picture ? picture->jpeg : kNone));
        });
    // Printing is answered without doing anything: these starts report "no_printer", the queries
    // below give 0 or an empty name, and the remaining calls give nil.
    if (is_one_of(name, {"scanPrinter", "printout", "cleaning", "nozzleCheck"}))
        return constant(Value::string("no_printer"));
    if (is_one_of(name, {"getPrinterProgress", "getSupportPaper", "getSupportMedia", "isFuchinashi"}))
        return constant(Value::of_int(0));
    if (name == "getPrinterName") return constant(Value::string(""));
    if (is_one_of(name, {"printCancel", "setPrinterNotifyResult", "endPrinter", "setPaper", "setMedia", "setMargin",
                         "setTriming", "setHighQuality", "setCopy"}))
        return constant(Value{});
    return nullptr;
}

// Searches depth first, a widget before its children and the children in order. The depth limit
// ends the recursion on a tree nested too deeply, and widgets below it are not found.
std::shared_ptr<LiveWidget> find_in(const std::shared_ptr<LiveWidget>& widget, const char* class_name,
                                    std::int32_t depth = 0) {
    if (!widget || depth > kMaxWidgetDepth) return nullptr;
    if (widget->is(class_name)) return widget;
    for (const auto& c : widget->children)
        if (auto found = find_in(c, class_name, depth + 1)) return found;
    return nullptr;
}

std::shared_ptr<LiveWidget> first_of(Runtime& runtime, const char* class_name) {
    // Pages are searched from the front, so a match on an earlier page wins over one on the top
    // page, which is the last.
    for (const auto& page : runtime.pages())
        if (auto found = find_in(page, class_name)) return found;
    return nullptr;
}

// Centres the widget on the point.
void put(LiveWidget& widget, float x, float y) {
    // A widget without geometry counts as size 0, which puts its corner on the point; one 20 wide
    // centred on 100 gets x = 90.
    const auto g = widget.geometry();
    const float w = g ? g->width : 0;
    const float h = g ? g->height : 0;
    widget.set_property("x", prop_float(x - w / 2));
    widget.set_property("y", prop_float(y - h / 2));
}

void turn(const std::shared_ptr<LiveWidget>& widget, float angle) {
    if (widget) widget->set_property("rotate", prop_float(angle));
}

bool held(std::uint32_t buttons, std::uint32_t bits) { return (buttons & bits) != 0; }

photo::Pad camera_pad(const Runtime::Pad& now, const Runtime::Pad& before) {
    const auto on = [&](std::uint32_t bit) { return held(now.buttons, bit) ? 1.0f : 0.0f; };
    // Buttons down now but not in the previous frame. Accept and cancel use these, so holding a
    // button triggers them once, while the "held" fields follow the button itself.
    const std::uint32_t fresh = now.buttons & ~before.buttons;
    photo::Pad pad;
    // Buttons give -1, 0 or 1, opposite ones cancel, and the channel is added at double weight:
    // bit 0x8 with a channel of 0.5 gives 1 + 1 = 2.
    pad.x = (on(0x8) - on(0x4)) + 2 * now.channels[2];
    pad.y = (on(0x2) - on(0x1)) + 2 * now.channels[3];
    // Here the channel is subtracted: a positive value turns the same way as bit 0x1000.
    pad.turn = (on(0x200) - on(0x1000)) - 2 * now.channels[0];
    pad.zoom_step = static_cast<std::int32_t>(on(0x100)) - static_cast<std::int32_t>(on(0x800));
    pad.accept = held(fresh, 0x80 | 0x20) ? 1 : 0;
    pad.cancel = held(fresh, 0x10 | 0x40) ? 1 : 0;
    pad.accept_held = held(now.buttons, 0x80 | 0x20) ? 1 : 0;
    pad.cancel_held = held(now.buttons, 0x10 | 0x40) ? 1 : 0;
    return pad;
}

struct Arrow {
    std::shared_ptr<LiveWidget> widget;
    const char* name;     // the window property "arrow_" + name holds the last pointing value
    const char* function; // the scripts' function told of pointing changes
    bool active;
    float heading;
    float x, y;
};

// Places an arrow at its map point, or pulls it in to the border when the point lies outside. It
// then points towards the target instead of showing its own heading, and the script is told when
// that changes.
void update_arrow(Runtime& runtime, LiveWidget& window, const Arrow& arrow, float width, float height) {
    if (!arrow.widget) return;
    float dx = arrow.x - width / 2;
    float dy = arrow.y - height / 2;
    const float d = photo::angle_deg(dx, dy);
    bool outside = false;
    // A window of 32 units or less across leaves no room to clamp in: the arrow stays put.
    if (width / 2 - kArrowInset > 0 && height / 2 - kArrowInset > 0) {
        // Both offsets are divided by the same factor, which keeps the direction. With half-width
        // 127 and an offset of (222, 50), sx = 222 / 111 = 2 and the arrow goes to (111, 25).
        const float sx = std::fabs(dx / (width / 2 - kArrowInset));
        if (sx > 1) {
            dx /= sx;
            dy /= sx;
        }
        // Measured after the first division, so the second one only shrinks what is still too tall
        // and cannot push the arrow out sideways again.
        const float sy = std::fabs(dy / (height / 2 - kArrowInset));
        if (sy > 1) {
            dx /= sy;
            dy /= sy;
        }
        outside = sx > 1 || sy > 1;
    }
    // The arrow being placed is held at the border too, but keeps showing its own heading.
    const bool pointing = outside && !arrow.active;
    const std::string property = std::string("arrow_") + arrow.name;
    // The window property remembers the last answer, so the script function is queued on a change
    // and not each frame.
    if (prop_whole(window, property.c_str()) != (pointing ? 1 : 0)) {
        window.set_property(property, Value::of_int(pointing ? 1 : 0));
        runtime.queue_call(window, arrow.function, {runtime.render_context(), Value::of_int(pointing ? 1 : 0)});
    }
    put(*arrow.widget, width / 2 + dx, height / 2 + dy);
    const float angle = pointing ? d + 90 : arrow.heading;
    // Body and shadow are turned by the same angle; the arrow widget that holds them is not
    // turned.
    turn(arrow.widget->child("body"), angle);
    turn(arrow.widget->child("shadow"), angle);
}

// The first frame of a shoot: zoom limits, arrow order and one marker per photo spot.
void set_up_map(LiveWidget& window, PhotoShoot& shoot, float width, float height) {
    photo::PhotoCamera& camera = shoot.camera;
    // Raised whatever children the window has: a second run on the same shoot would add the spot
    // markers again.
    shoot.map_ready = true;
    camera.set_window(width, height);
    if (const auto zoom = window.child("zoom")) {
        for (const char* name : {"min", "display_min"}) zoom->set_property(name, prop_float(kMinLength));
        for (const char* name : {"max", "display_max"}) zoom->set_property(name, prop_float(camera.most_length()));
        for (const char* name : {"value", "current_value", "repeat_start"})
            zoom->set_property(name, prop_float(camera.map_span));
    }
    // Equal to the value just given to the bar, so the first step does not take it for a move by
    // the player.
    shoot.last_zoom = camera.map_span;
    // The sibling right after the anchor, or null when the anchor is the last child or not among
    // them.
    const auto next_after = [&](const LiveWidget* anchor) -> const LiveWidget* {
        const auto& kids = window.children;
        for (std::size_t i = 0; i < kids.size(); ++i)
            if (kids[i].get() == anchor) return i + 1 < kids.size() ? kids[i + 1].get() : nullptr;
        return nullptr;
    };
    const auto car = window.child("car");
    const auto camera_arrow = window.child("camera");
    // The camera arrow is moved next to the car in the child order, unless it already stands
    // there.
    if (car && camera_arrow && next_after(car.get()) != camera_arrow.get())
        window.append(camera_arrow, next_after(car.get()));
    const auto hotspot = window.child("hotspot");
    if (!hotspot) return;
    const LiveWidget* anchor = camera_arrow ? camera_arrow.get() : car.get();
    for (std::size_t i = 0; i < camera.course.cells.size(); ++i) {
        // Markers carry the cell's index, not a running count: spots in cells 0 and 3 become
        // "hotspot0" and "hotspot3", the names step_photo_map looks for.
        if (!camera.course.cells[i].is_spot()) continue;
        const auto marker = hotspot->copy();
        marker->rename("hotspot" + std::to_string(i));
        window.append(marker, anchor ? next_after(anchor) : nullptr);
    }
    // Changed after the copying, so the markers do not take over the hidden state of their
    // pattern.
    hotspot->set_property("visible", Value::of_int(0));
}

} // namespace

std::shared_ptr<script::Reference> photo_widget_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                       const std::string& name) {
    if (!widget) return nullptr;
    if (widget->is("PhotoMapWindow")) return map_member(runtime, name);
    if (widget->is("PhotoRenderFace")) return render_member(runtime, name);
    return nullptr;
}

std::shared_ptr<LiveWidget> photo_render_face(Runtime& runtime) { return first_of(runtime, "PhotoRenderFace"); }
std::shared_ptr<LiveWidget> photo_map_window(Runtime& runtime) { return first_of(runtime, "PhotoMapWindow"); }

// The lens holds whole numbers: tenths for the focal length (50 becomes 500) and hundredths for
// the aperture (4 becomes 400). Both are written before apply_lens runs.
void apply_photo_lens(PhotoShoot& shoot) {
    shoot.camera.lens.focal = torv::saturate_cast<std::int32_t>(shoot.focal_mm * 10.0f);
    shoot.camera.lens.aperture = torv::saturate_cast<std::int32_t>(shoot.f_number * 100.0f);
    shoot.camera.apply_lens();
}

// Runs one frame of the photo map; without a map window nothing is stepped. Values from before the
// camera step are kept, because the zoom bar and the script call below react to what the step
// changed.
void step_photo_map(Runtime& runtime, PhotoShoot& shoot) {
    const auto window = photo_map_window(runtime);
    if (!window) return;
    // The size used when the window has no geometry.
    const Rect rect = window->geometry().value_or(Rect{0, 0, 254, 382});
    const float width = rect.width;
    const float height = rect.height;
    photo::PhotoCamera& camera = shoot.camera;
    if (!shoot.map_ready) set_up_map(*window, shoot, width, height);
    const auto zoom = window->child("zoom");
    const auto car = window->child("car");
    const auto camera_arrow = window->child("camera");
    const auto cursor = window->child("cursor");

    shoot.aspect = photo::aspect_by_name(runtime.state().option_text("photo_aspect"));
    const photo::Pad pad = camera_pad(runtime.pad(), runtime.last_pad());
    const std::int32_t cell_before = camera.cell;
    const float length_before = camera.map_span;

    apply_photo_lens(shoot);
    // The shoot's mode counts only while the window's page is on top. Under another page the step
    // gets Mode::none, and coming back registers as a mode change because "last_mode" was none.
    const bool on_top = !runtime.pages().empty() && runtime.pages().back().get() == window->page();
    const photo::Mode mode = on_top ? shoot.mode : photo::Mode::none;
    const bool placed = camera.step(mode, mode != shoot.last_mode, pad);

    if (zoom) {
        // The zoom goes both ways. A span changed by the camera is written to the bar; only when
        // the camera left it alone is a bar that differs from "last_zoom" taken as moved and
        // applied to the camera.
        if (std::fabs(camera.map_span - length_before) > 0.0001f) {
            zoom->set_property("value", prop_float(camera.map_span));
            shoot.last_zoom = camera.map_span;
        } else {
            const float bar = prop_number(*zoom, "value");
            if (std::isfinite(bar) && std::fabs(bar - shoot.last_zoom) > 0.0001f) {
                camera.map_span = std::min(std::max(bar, kMinLength), camera.most_length());
                // Keeps the bar's own value, not the clamped one: a bar at 5 gives a span of 20,
                // and is not applied again in the next frame.
                shoot.last_zoom = bar;
            }
        }
    }
    // Queued only when the cell changes between negative and valid, with 1 when it has become
    // negative.
    if ((cell_before < 0) != (camera.cell < 0))
        runtime.queue_call(*window, "onPhotoViewDisable",
                           {runtime.render_context(), Value::of_int(camera.cell < 0 ? 1 : 0)});

    // While the car or camera is being placed, its arrow follows the dragged position; otherwise
    // it shows the settled one. The insensitive state marks a position that is not allowed.
    photo::Vec2 car_at = camera.car_pos;
    photo::Vec2 camera_at{camera.eye.x, camera.eye.z};
    if (mode == photo::Mode::car) {
        car_at = camera.drag_pos;
        if (car) car->set_state(kStateInsensitive, !camera.car_allowed());
    } else if (mode == photo::Mode::camera) {
        camera_at = camera.drag_pos;
        if (camera_arrow) camera_arrow->set_state(kStateInsensitive, camera.cell < 0);
    }
    update_arrow(runtime, *window,
                 {car, "car", "setCarArrow", mode == photo::Mode::car, -camera.car_heading, camera.map_x(car_at.x),
                  camera.map_y(car_at.y)},
                 width, height);
    update_arrow(runtime, *window,
                 {camera_arrow, "camera", "setCameraArrow", mode == photo::Mode::camera, camera.yaw,
                  camera.map_x(camera_at.x), camera.map_y(camera_at.y)},
                 width, height);
    if (cursor) {
        put(*cursor, camera.map_x(camera.pointer.x), camera.map_y(camera.pointer.y));
        const bool placing = mode == photo::Mode::car || mode == photo::Mode::camera;
        cursor->set_property("visible", Value::of_int(placing ? 1 : 0));
    }
    const auto& course = camera.course;
    for (std::size_t i = 0; i < course.cells.size(); ++i) {
        const auto marker = window->child("hotspot" + std::to_string(i));
        // Cells that are no photo spot have no marker and are passed over.
        if (!marker) continue;
        const std::int32_t s = course.cells[i].shape;
        // The shape index is checked before use; a cell without a valid shape has its marker put
        // at the default point.
        const photo::Vec2 m = s >= 0 && static_cast<std::size_t>(s) < course.shapes.size()
                                  ? course.shapes[static_cast<std::size_t>(s)].middle(0)
                                  : photo::Vec2{};
        put(*marker, camera.map_x(m.x), camera.map_y(m.y));
        turn(marker, course.spot_heading(static_cast<std::int32_t>(i)).centre);
    }
    // Comes after the arrows were updated, because the placing modes above may have made one
    // insensitive in this same frame; a completed placement makes both sensitive again.
    if (placed) {
        if (car) car->set_state(kStateInsensitive, false);
        if (camera_arrow) camera_arrow->set_state(kStateInsensitive, false);
        runtime.queue_call(*window, "onFocusOff", {runtime.render_context()});
    }
    shoot.blink_phase -= 0.03f;
    // Falls from 1 by 0.03 a frame and starts again below 0: after 33 frames it is about 0.01, and
    // the 34th brings it back to 1.
    if (shoot.blink_phase < 0) shoot.blink_phase = 1.0f;
    // Stored last, as the camera step above compares it with the current mode to notice a change.
    shoot.last_mode = mode;
}

// Writes the JPEG under the first free number and answers "OK", or "ERROR" when there is nothing
// to write, no folder is given, or writing fails.
std::string export_photo(const std::string& save_folder, const std::vector<std::uint8_t>& jpeg) {
    if (jpeg.empty() || save_folder.empty()) return "ERROR";
    const std::string folder = save_folder + "/photos";
    torv::host_make_dir(folder);
    // Gaps are filled: with img0001.jpg and img0003.jpg present, the photo becomes img0002.jpg.
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "img%04d.jpg", n);
        const std::string path = folder + "/" + name;
        if (torv::host_path_exists(path)) continue;
        switch (torv::create_host_file(path, jpeg)) {
        case torv::CreateResult::created: return "OK";
        // The file can appear between the test above and the creation; the next number is then
        // tried, and the existing file is left alone.
        case torv::CreateResult::exists: continue;
        case torv::CreateResult::failed: return "ERROR";
        }
    }
    // Reached when all 9999 names are taken.
    return "ERROR";
}

} // namespace kelv::menu
