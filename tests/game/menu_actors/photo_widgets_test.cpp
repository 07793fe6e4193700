// The photo map and render widgets over a real Runtime: members, the per-frame map step and
// the photo export.

#include "game/menu_actors/photo_widgets.h"

#include "engine/base/file.h"
#include "game/menu/script_args.h"
#include "game/menu_actors/actor_services.h"
#include "game/race/photo/photo_shoot.h"
#include "tests/game/menu_widgets/behaviour_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace kelv::test {
namespace {

using script::Value;
namespace fs = std::filesystem;

// The arrow is 20 by 20, so the map tests add 10 to its x and y to get its middle. The body is the
// part whose rotation they read.
LayoutWidget arrow(const std::string& name) {
    return rect_widget("Window", name, 0, 0, 20, 20)
        .child(rect_widget("ImageFace", "body", 0, 0, 20, 20))
        .child(rect_widget("ImageFace", "shadow", 0, 0, 20, 20));
}

// A map window "Map" (without geometry unless given) with a zoom bar, the two arrows with a
// frame between them, a cursor and a marker template; and a render face "Render".
LayoutWidget photo_page(const std::vector<std::string>& geometry = {}) {
    LayoutWidget map("PhotoMapWindow");
    map.set("name", std::string("Map"));
    if (!geometry.empty()) map.set("geometry", "rect", geometry);
    map.child(rect_widget("Window", "zoom", 0, 0, 10, 100))
        .child(arrow("car"))
        .child(rect_widget("Window", "frame", 0, 0, 1, 1))
        .child(arrow("camera"))
        .child(rect_widget("Window", "cursor", 0, 0, 8, 8))
        .child(rect_widget("Window", "hotspot", 0, 0, 10, 10));
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P")).child(map).child(rect_widget("PhotoRenderFace", "Render", 300, 0, 200, 150));
    return page;
}

// Script functions for the map window under the names the map step calls. The tests look for these
// names in the runtime's event queue.
const std::string kMapScripts = recording("Root P Map", "setCarArrow", "car", 1) +
                                recording("Root P Map", "setCameraArrow", "camera", 1) +
                                recording("Root P Map", "onPhotoViewDisable", "view", 1) +
                                recording("Root P Map", "onFocusOff", "off", 0);

// The corners run around the square, and the first one is not repeated at the end.
photo::Shape square(float x0, float y0, float x1, float y1) {
    photo::Shape s;
    s.rings.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    return s;
}

// Cell 0 is a camera place around the origin; cells 1 and 3 are photo spots.
photo::PhotoCourse course() {
    photo::PhotoCourse c;
    // Shape 0 is 200 units wide around the origin. Shapes 1 and 2 are 20 wide, with their middles
    // at (150, 150) and (-150, 150).
    c.shapes = {square(-100, -100, 100, 100), square(140, 140, 160, 160), square(-160, 140, -140, 160)};
    c.cells.resize(4);
    c.cells[0].shape = 0;
    c.cells[0].car_shapes = {0};
    c.cells[1] = {1, 1, {}, {}, {150, 100}, 0, 100};
    // Cell 2 shares the big shape and is no photo spot, so the markers are numbered 1 and 3 with a
    // gap.
    c.cells[2].shape = 0;
    c.cells[3] = {1, 2, {}, {}, {-150, 100}, 0, 100};
    // The map is 400 units long on both axes, which is where the zoom bar's upper limit of 400
    // comes from.
    c.map_min = {-200, -200};
    c.map_max = {200, 200};
    return c;
}

// Runs the photo page with a shoot over the small course. The shoot is handed to the runtime after
// the page has started, and the test keeps a pointer to it so that it can change the camera and
// read settings directly.
struct PhotoKit : PageKit {
    explicit PhotoKit(const std::vector<std::string>& geometry = {}) {
        start(photo_page(geometry), kMapScripts);
        if (geometry.empty()) {
            // The page's first frame gave the window a size; take it away again.
            auto& props = find("Map")->widget.properties;
            std::erase_if(props, [](const menu::Property& p) { return p.name == "geometry"; });
        }
        shoot = std::make_shared<menu::PhotoShoot>(course(), nullptr);
        rt->set_photo_shoot(shoot);
    }
    // Gives null for a name the widget's class does not have. get, set and call use the result
    // unchecked, so tests for absent names must ask member itself.
    std::shared_ptr<script::Reference> member(const std::string& widget, const std::string& name) {
        return menu::widget_class_member(*rt, find(widget), name);
    }
    Value get(const std::string& widget, const std::string& name) { return member(widget, name)->get(rt->vm()); }
    void set(const std::string& widget, const std::string& name, const Value& v) {
        member(widget, name)->set(rt->vm(), v);
    }
    Value call(const std::string& widget, const std::string& name, const std::vector<Value>& args = {}) {
        return rt->vm().call(get(widget, name), args);
    }
    void step() {
        menu::step_photo_map(*rt, *shoot);
    }
    // The queued script calls of the map as "<function> <second argument>", then cleared.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const auto& e : rt->events()) {
            if (e.kind != 2) continue;
            // The event name is a path joined by double colons; what follows the last pair is the
            // bare function name.
            std::string text = e.name.substr(e.name.rfind("::") + 2);
            if (e.args.size() > 1) text += " " + e.args[1].to_string();
            out.push_back(text);
        }
        // Clearing the queue makes the next check see just the calls queued since this one, so an
        // empty list means nothing new was told to the scripts.
        rt->clear_events();
        return out;
    }
    float num(const std::string& widget, const char* name) { return menu::prop_number(*find(widget), name); }
    std::shared_ptr<menu::PhotoShoot> shoot;
};

// A value that is no number becomes -999, so the comparison in the test fails with a visible
// figure instead of reading an empty optional.
float as_float(const Value& v) { return menu::args::number_of(v).value_or(-999); }

TEST(PhotoMembers, GetApertureStepsTheFNumber) {
    PhotoKit k;
    struct Case {
        Value step;
        float want;
    };
    // Steps are cut to whole numbers and held between 1 and 16: 0 counts as 1, 40 and 1e30 as 16,
    // and 16.9 as 16. Text is not parsed, so "7" acts as step 1.
    for (const Case& c : {Case{Value::of_int(1), 1.4f}, Case{Value::of_int(16), 22.4f}, Case{Value::of_int(0), 1.4f},
                          Case{Value::of_int(40), 22.4f}, Case{menu::args::of_float(16.9f), 22.4f},
                          Case{menu::args::of_float(1e30f), 22.4f}, Case{Value::string("7"), 1.4f}}) {
        const Value got = k.call("Map", "getAperture", {Value{}, c.step});
        EXPECT_FLOAT_EQ(as_float(got), c.want) << c.step.to_string();
        // The lens keeps the number in hundredths, 140 for 1.4 and 2240 for 22.4. The added half
        // keeps a float product just below the whole number from being cut to one less.
        EXPECT_EQ(k.shoot->camera.lens.aperture, static_cast<std::int32_t>(c.want * 100 + 0.5f));
    }
    EXPECT_FLOAT_EQ(as_float(k.call("Map", "getAperture", {Value::of_int(16)})), 1.4f); // one argument: step 1
    // With a table of 16 entries the step picks from it: step 3 reads the third entry, 3.678,
    // which is cut to 3.67 and stored as 367.
    for (int i = 0; i < 16; ++i) k.shoot->apertures.push_back(1.0f + static_cast<float>(i) + 0.678f);
    EXPECT_FLOAT_EQ(as_float(k.call("Map", "getAperture", {Value{}, Value::of_int(3)})), 3.67f);
    EXPECT_EQ(k.shoot->camera.lens.aperture, 367);
    // With 15 entries the table is not used. The result matches 16 equal ratios' worth of steps
    // from 1.4 to 22.4: 1.4 · 16^(2/15) is 2.0262 for step 3.
    k.shoot->apertures.pop_back();
    EXPECT_FLOAT_EQ(as_float(k.call("Map", "getAperture", {Value{}, Value::of_int(3)})), 2.02f); // 2.0262 cut
}

TEST(PhotoMembers, MapPropertiesConvertTheirValues) {
    PhotoKit k;
    k.set("Map", "brightness", menu::args::of_float(2.9f));
    EXPECT_EQ(k.get("Map", "brightness").to_string(), "2");
    // Text counts as 0 for numeric settings, even when it spells a number, as the "35" for
    // view_angle shows.
    k.set("Map", "contrast", Value::string("x"));
    EXPECT_EQ(k.shoot->contrast, 0);
    k.set("Map", "view_angle", Value::string("35"));
    EXPECT_FLOAT_EQ(as_float(k.get("Map", "view_angle")), 0);
    k.set("Map", "view_angle", Value::of_int(35));
    EXPECT_FLOAT_EQ(k.shoot->focal_mm, 35);
    // A mode name that is not known selects none instead of raising an error. The colour filter
    // below does the same.
    k.set("Map", "operate_mode", Value::string("zoom"));
    EXPECT_EQ(k.get("Map", "operate_mode").as_string(), "none");
    k.set("Map", "operate_mode", Value::string("orbit"));
    EXPECT_EQ(k.shoot->mode, photo::Mode::orbit);
    k.set("Map", "color_filter", Value::string("monochrome"));
    EXPECT_EQ(k.get("Map", "color_filter").as_string(), "monochrome");
    k.set("Map", "color_filter", Value::string("Mature"));
    EXPECT_EQ(k.get("Map", "color_filter").as_string(), "none");
    // The value is reduced to a flag, so 7 reads back as 1 and nil as 0.
    k.set("Map", "stand", Value::of_int(7));
    EXPECT_EQ(k.get("Map", "stand").to_string(), "1");
    k.set("Map", "stand", Value{});
    EXPECT_EQ(k.get("Map", "stand").to_string(), "0");
    // Writing has no effect here; the member still answers 1.
    k.set("Map", "can_shoot", Value::of_int(0));
    EXPECT_EQ(k.get("Map", "can_shoot").to_string(), "1");
    // doFocus takes the distance to the subject but goes no lower than 0.01, so -3 ends up as
    // 0.01.
    k.shoot->subject_distance = -3;
    EXPECT_EQ(k.call("Map", "doFocus").kind, script::Kind::nil);
    EXPECT_FLOAT_EQ(k.shoot->camera.lens.focus, 0.01f);
    EXPECT_EQ(k.call("Map", "setBaseLen", {Value::of_int(3)}).kind, script::Kind::nil);
    // Other names and classes give no member.
    EXPECT_EQ(k.member("Map", "imageWidth"), nullptr);
    EXPECT_EQ(menu::photo_member(*k.rt, k.find("zoom"), "brightness"), nullptr);
}

TEST(PhotoMembers, OutsidePhotoModeTheFallbackShootTakesTheSettings) {
    PhotoKit k;
    // Without a shoot in the runtime, the members work on a fallback. The 3 written there must not
    // reach this kit's own shoot, whose lightness is still 10 and shows again once it is put back.
    k.rt->set_photo_shoot(nullptr);
    k.set("Map", "lightness", Value::of_int(3));
    EXPECT_FLOAT_EQ(as_float(k.get("Map", "lightness")), 3);
    EXPECT_FLOAT_EQ(as_float(k.call("Map", "getAperture", {Value{}, Value::of_int(16)})), 22.4f);
    EXPECT_EQ(k.shoot->lightness, 10);
    EXPECT_EQ(k.call("Render", "rendering").to_string(), "0");
    k.rt->set_photo_shoot(k.shoot);
    EXPECT_FLOAT_EQ(as_float(k.get("Map", "lightness")), 10);
    k.shoot->rendering = true;
    EXPECT_EQ(k.call("Render", "isRendering").to_string(), "1");
}

TEST(PhotoMembers, RenderMembersKeepThePictureAndAnswerThePrinter) {
    PhotoKit k;
    EXPECT_EQ(k.get("Render", "imageWidth").to_string(), "0");
    // Reading a picture property is enough for a picture to exist afterwards, even though nothing
    // was rendered.
    ASSERT_TRUE(k.rt->photo_picture());
    EXPECT_FLOAT_EQ(as_float(k.get("Render", "imageScale")), 1);
    k.set("Render", "ofs_x", menu::args::of_float(3.5f));
    EXPECT_FLOAT_EQ(k.rt->photo_picture()->ofs_x, 3.5f);
    k.set("Render", "imageHeight", Value::of_int(9)); // read-only
    EXPECT_EQ(k.get("Render", "imageHeight").to_string(), "0");
    EXPECT_EQ(k.get("Render", "portrait").to_string(), "0");
    // Allocating swaps in a new picture instead of emptying the old one, so the offset of 3.5 is
    // back at 0.
    const auto before = k.rt->photo_picture();
    k.call("Render", "allocateImageBuffer");
    EXPECT_NE(k.rt->photo_picture(), before);
    EXPECT_FLOAT_EQ(k.rt->photo_picture()->ofs_x, 0);
    k.call("Render", "setPhotoFile", {Value::of_int(1)});
    // The printer actions answer with a text, the queries below with 0, and the setters with nil,
    // so scripts get a defined answer of the expected kind from each group.
    for (const char* name : {"scanPrinter", "printout", "cleaning", "nozzleCheck"})
        EXPECT_EQ(k.call("Render", name).as_string(), "no_printer") << name;
    for (const char* name : {"getPrinterProgress", "getSupportPaper", "getSupportMedia", "isFuchinashi"})
        EXPECT_EQ(k.call("Render", name).to_string(), "0") << name;
    EXPECT_EQ(k.call("Render", "getPrinterName").as_string(), "");
    for (const char* name : {"printCancel", "setPrinterNotifyResult", "endPrinter", "setPaper", "setMedia", "setMargin",
                             "setTriming", "setHighQuality", "setCopy"})
        EXPECT_EQ(k.call("Render", name, {Value::of_int(1)}).kind, script::Kind::nil) << name;
    EXPECT_EQ(k.member("Render", "brightness"), nullptr);
    EXPECT_EQ(menu::photo_render_face(*k.rt), k.find("Render"));
    EXPECT_EQ(menu::photo_map_window(*k.rt), k.find("Map"));
}

std::vector<std::string> child_names(const menu::LiveWidget& w) {
    std::vector<std::string> out;
    for (const auto& c : w.children) out.push_back(c->name);
    return out;
}

TEST(PhotoMap, TheFirstFrameSetsUpZoomArrowsAndMarkers) {
    PhotoKit k;
    k.step();
    // Without geometry the window is 254 by 382; the map covers it up to a length of 400.
    EXPECT_EQ(k.shoot->camera.window.x, 254);
    EXPECT_EQ(k.shoot->camera.window.y, 382);
    // The bar runs from the shortest picture length, 20, to the full map length, 400, and starts
    // fully zoomed out.
    for (const char* name : {"min", "display_min"}) EXPECT_EQ(k.num("zoom", name), 20) << name;
    for (const char* name : {"max", "display_max", "value", "current_value", "repeat_start"})
        EXPECT_EQ(k.num("zoom", name), 400) << name;
    // The order of children is checked because the step rearranges it: the camera arrow moves up
    // behind the car arrow, ahead of the frame, and the marker copies go right after it. The
    // template stays last and is hidden.
    EXPECT_EQ(child_names(*k.find("Map")), (std::vector<std::string>{"zoom", "car", "camera", "hotspot3", "hotspot1",
                                                                      "frame", "cursor", "hotspot"}));
    EXPECT_EQ(k.num("hotspot", "visible"), 0);
    // Markers sit on their spots' middles: (150, 150) maps to 150·382/400 units from the centre.
    const auto marker = k.find("hotspot1")->geometry();
    // The window's middle is (127, 191), half of 254 by 382. Adding 5 turns the corner of the 10
    // by 10 marker into its middle.
    EXPECT_FLOAT_EQ(marker->x + 5, 127 + 143.25f);
    EXPECT_FLOAT_EQ(marker->y + 5, 191 + 143.25f);
    EXPECT_FLOAT_EQ(k.num("hotspot1", "rotate"), k.shoot->camera.course.spot_heading(1).centre);
    EXPECT_EQ(k.shoot->aspect.ratio, 1.3333334f);
    // Later frames make no more copies.
    k.step();
    EXPECT_EQ(k.find("Map")->children.size(), 8u);
    // Both arrows start inside the map, so there is no change to tell the scripts.
    EXPECT_EQ(k.calls(), std::vector<std::string>{});
}

TEST(PhotoMap, TheZoomBarMovesThePictureLengthWithinItsLimits) {
    PhotoKit k;
    k.step();
    // The bar's value is held to the range from 20 to 400: 10 becomes 20, 1000 becomes 400, and
    // 120 is taken as it is.
    k.find("zoom")->set_property("value", menu::prop_float(10));
    k.step();
    EXPECT_EQ(k.shoot->camera.map_span, 20);
    k.find("zoom")->set_property("value", menu::prop_float(1000));
    k.step();
    EXPECT_EQ(k.shoot->camera.map_span, 400);
    k.find("zoom")->set_property("value", menu::prop_float(120));
    k.step();
    EXPECT_EQ(k.shoot->camera.map_span, 120);
}

TEST(PhotoMap, AnArrowOutsideTheMapPointsAtItsTargetFromTheBorder) {
    PhotoKit k;
    k.step();
    // Far off to the right of the map, at the height of its middle.
    k.shoot->camera.car_pos = {10000, 0};
    k.step();
    const auto at = k.find("car")->geometry();
    // The arrow's middle is kept 16 units inside the border, so x is 238 while y stays at the
    // centre, 191. The body turns to 90 to point right.
    EXPECT_FLOAT_EQ(at->x + 10, 254 - 16);
    EXPECT_FLOAT_EQ(at->y + 10, 191);
    EXPECT_FLOAT_EQ(k.num("body", "rotate"), 90);
    EXPECT_EQ(k.calls(), std::vector<std::string>{"setCarArrow 1"});
    k.step();
    // The scripts hear of a change, not of a state: another frame with the car still outside
    // queues nothing.
    EXPECT_EQ(k.calls(), std::vector<std::string>{});
    k.shoot->camera.car_pos = {0, 0};
    k.shoot->camera.car_heading = 30;
    k.step();
    EXPECT_EQ(k.calls(), std::vector<std::string>{"setCarArrow 0"});
    // Inside the map the body shows the car's heading with its sign reversed, so 30 becomes -30.
    EXPECT_FLOAT_EQ(k.num("body", "rotate"), -30);
    EXPECT_FLOAT_EQ(k.find("car")->geometry()->x + 10, 127);
}

TEST(PhotoMap, ANarrowWindowLeavesTheArrowUnclamped) {
    // A window 30 wide cannot hold a margin of 16 on both sides, which would take 32. The arrow
    // then keeps its true place far outside, and no script call announces it.
    PhotoKit k({"0", "0", "30", "300"});
    k.step();
    k.shoot->camera.car_pos = {10000, 0};
    k.step();
    EXPECT_GT(k.find("car")->geometry()->x, 1000);
    EXPECT_EQ(k.calls(), std::vector<std::string>{});
}

TEST(PhotoMap, CameraPlacementTellsTheScripts) {
    PhotoKit k;
    k.step();
    k.shoot->mode = photo::Mode::camera;
    k.step(); // the drag starts on the camera's own cell
    EXPECT_EQ(k.num("cursor", "visible"), 1);
    // Taking the cell away first makes the placement in cell 0 a change that the step has to
    // report.
    k.shoot->camera.cell = -1;
    // The first pad state is the current one and the second the previous. The button is down in
    // the first alone here, which reads as a fresh press; equal states read as held, and the later
    // pair as a release.
    k.rt->set_pads({0x80, k.rt->pad().channels}, {});
    k.step(); // placed in cell 0
    EXPECT_EQ(k.shoot->camera.cell, 0);
    EXPECT_EQ(k.calls(), std::vector<std::string>{"onPhotoViewDisable 0"});
    k.rt->set_pads(k.rt->pad(), k.rt->pad());
    k.step(); // still held
    EXPECT_EQ(k.calls(), std::vector<std::string>{});
    k.rt->set_pads({0, k.rt->pad().channels}, k.rt->pad());
    // Set by hand so that the release has something to undo: the step must clear the state as well
    // as call onFocusOff.
    k.find("camera")->set_state(menu::kStateInsensitive, true);
    k.step();
    EXPECT_EQ(k.calls(), std::vector<std::string>{"onFocusOff"});
    EXPECT_FALSE(k.find("camera")->state & menu::kStateInsensitive);
    // Leaving the page's top turns the mode off for the camera.
    k.shoot->mode = photo::Mode::none;
    k.step();
    EXPECT_EQ(k.num("cursor", "visible"), 0);
}

TEST(PhotoMap, NoMapWindowNoStep) {
    PageKit k;
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P")).child(layout_button("B", 0, 0, 10, 10));
    k.start(page);
    menu::PhotoShoot shoot(course(), nullptr);
    menu::step_photo_map(*k.rt, shoot);
    // The flag shows that the step returned before any setup, so a later page with a map would
    // still get its first-frame setup.
    EXPECT_FALSE(shoot.map_ready);
    EXPECT_EQ(menu::photo_render_face(*k.rt), nullptr);
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    if (fs::is_directory(folder))
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before tests compare them. A
    // folder that does not exist gives an empty list.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PhotoExport, WritesTheFirstFreeNumberInThePhotosFolder) {
    PhotoKit k;
    TempDir saves;
    k.rt->set_user_folder(saves.path().string());
    // Numbers 1 and 2 are taken, so the export has to choose 3 and leave both files as they are.
    write_file(saves / "photos/img0001.jpg", "one");
    write_file(saves / "photos/img0002.jpg", "two");
    EXPECT_EQ(k.call("Render", "outUSBStorage").as_string(), "ERROR"); // no picture yet
    k.call("Render", "allocateImageBuffer");
    EXPECT_EQ(k.call("Render", "outUSBStorage").as_string(), "ERROR"); // no bytes
    // The export writes the bytes as given, so four are enough here. None is zero, which lets the
    // check below build its string from a plain literal.
    k.rt->photo_picture()->jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    EXPECT_EQ(k.call("Render", "outUSBStorage").as_string(), "OK");
    EXPECT_EQ(read_file(saves / "photos/img0003.jpg"), std::string("\xFF\xD8\xFF\xD9"));
    EXPECT_EQ(read_file(saves / "photos/img0001.jpg"), "one");
    // With no user folder set there is nowhere to write; the listing below confirms that no fourth
    // file appeared.
    k.rt->set_user_folder({});
    EXPECT_EQ(k.call("Render", "outUSBStorage").as_string(), "ERROR");
    EXPECT_EQ(names_in(saves / "photos"), (std::vector<std::string>{"img0001.jpg", "img0002.jpg", "img0003.jpg"}));
}

TEST(PhotoExport, FailuresLeaveNothingBehind) {
    const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xD9};
    // Every name taken.
    TempDir full;
    fs::create_directories(full / "photos");
    // Fills each number from 0001 to 9999 with an empty file. The export must then give up rather
    // than overwrite one or go on to five digits.
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "img%04d.jpg", n);
        std::FILE* f = std::fopen((full.path() / "photos" / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(menu::export_photo(full.path().string(), jpeg), "ERROR");
    EXPECT_EQ(names_in(full / "photos").size(), 9999u);
    // A save folder that is a file, and a photos folder that is a file.
    TempDir odd;
    // A plain file stands where a folder is needed, first for the save folder and then for photos
    // inside it, so the folder cannot be created.
    write_file(odd / "saves", "x");
    EXPECT_EQ(menu::export_photo((odd / "saves").string(), jpeg), "ERROR");
    write_file(odd / "other/photos", "x");
    EXPECT_EQ(menu::export_photo((odd / "other").string(), jpeg), "ERROR");
    // The two listings show that the failed exports left no extra file or folder beside the
    // blocking ones.
    EXPECT_EQ(names_in(odd.path()), (std::vector<std::string>{"other", "saves"}));
    EXPECT_EQ(names_in(odd / "other"), std::vector<std::string>{"photos"});
    // An empty picture is an error even where the folder could be written to.
    EXPECT_EQ(menu::export_photo(odd.path().string(), {}), "ERROR");
}

TEST(HostFiles, AnExclusiveCreateNeverReplaces) {
    TempDir dir;
    const std::string path = (dir / "a.bin").string();
    const std::vector<std::uint8_t> first{1, 2, 3}, second{9};
    EXPECT_EQ(torv::create_host_file(path, first), torv::CreateResult::created);
    // A name that is taken is reported apart from other failures, and the old bytes stay. This
    // lets a caller move on to the next number on exists and stop on failed.
    EXPECT_EQ(torv::create_host_file(path, second), torv::CreateResult::exists);
    EXPECT_EQ(read_bytes(dir / "a.bin"), first);
    // Missing parent folders are not created here; the caller has to make them first.
    EXPECT_EQ(torv::create_host_file((dir / "no/such/b.bin").string(), first), torv::CreateResult::failed);
}

TEST(PhotoExport, AJpegFromCjpegIsExportedUnchanged) {
    // The test needs these command-line tools and ends here when one of them is not available.
    if (!require_program("cjpeg") || !require_program("djpeg") || !require_program("sha256sum")) return;
    TempDir dir;
    std::string ppm = "P6\n4 4\n255\n";
    // Writes 16 pixels of three bytes for the 4 by 4 image. The first channel rises from 0 to 240
    // while the second falls from 255 to 15.
    for (int i = 0; i < 16; ++i) ppm += std::string{static_cast<char>(i * 16), static_cast<char>(255 - i * 16), 'x'};
    write_file(dir / "in.ppm", ppm);
    ASSERT_EQ(run_command("cjpeg -quality 90 '" + (dir / "in.ppm").string() + "' > '" + (dir / "in.jpg").string() + "'"),
              0);
    PhotoKit k;
    // This folder does not exist yet, so the export has to create both it and the photos folder
    // inside.
    k.rt->set_user_folder((dir / "saves").string());
    k.call("Render", "allocateImageBuffer");
    k.rt->photo_picture()->jpeg = read_bytes(dir / "in.jpg");
    EXPECT_EQ(k.call("Render", "outUSBStorage").as_string(), "OK");
    const fs::path out = dir / "saves/photos/img0001.jpg";
    const auto sum = [&](const fs::path& p) {
        const fs::path into = dir / "sum.txt";
        // The file is fed through standard input so that its name does not appear in the output.
        // With names in the text, the sums of two equal files would still compare as different.
        EXPECT_EQ(run_command("sha256sum < '" + p.string() + "' > '" + into.string() + "'"), 0);
        return read_file(into);
    };
    EXPECT_EQ(sum(out), sum(dir / "in.jpg"));
    EXPECT_EQ(run_command("djpeg '" + out.string() + "' > '" + (dir / "out.ppm").string() + "'"), 0);
    // The first seven characters hold the format and the size. The pixels are not compared,
    // because JPEG is lossy and would not return the input values exactly.
    EXPECT_EQ(read_file(dir / "out.ppm").substr(0, 7), "P6\n4 4\n");
}

} // namespace
} // namespace kelv::test
