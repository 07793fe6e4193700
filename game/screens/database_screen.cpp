/*
 * Shows a disc's cars as a sortable list beside a panel of specifications, engine curve, parts and
 * events, and can export a car as a mod. The constructor starts building the catalogue on another
 * thread; update() polls for it, and take_result() stores and sorts it. From then on update()
 * resolves taps, wheel turns and drags through the areas the last render() registered, and limits
 * scrolling by the content height that render() measured. An index vector stands between list
 * positions and cars, so sorting never moves the cars themselves.
 */
#include "game/screens/database_screen.h"

#include "engine/base/log.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/ui.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/db/car_export.h"
#include "game/db/mod_car_set.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/screens/car_catalog.h"
#include "game/screens/failure_text.h"
#include "game/screens/mod_car_picture.h"
#include "game/screens/page_header.h"
#include "game/screens/screens.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <future>
#include <map>
#include <thread>
#include <utility>

namespace kelv {

namespace {

using Catalogue = menu::CarDatabase;
using torv::Color;
using torv::Ui;
using Action = torv::PointerInput::Action;

// Packed with alpha in the top byte, then blue, green and red, which line() relies on when it
// unpacks them: kTitle 0xff28c4ff is red 255, green 196, blue 40, opaque.
constexpr Color kTitle = 0xff28c4ffu, kText = 0xffebe6e6u, kDim = 0xff968c8cu, kError = 0xff505af0u,
                kOk = 0xff78d25au, kPanel = 0xff261e1cu, kFrame = 0xff76564eu, kGrid = 0xff463632u,
                kTorque = 0xfff0a05au, kSelection = 0xff523a34u;
// Rows are 15 high, so 20 of them fill the 300 units of the list area that starts at y 40. The
// paging in sort() and choose() counts on the same number.
constexpr int kRows = 20;
// A failure's text keeps below the header and above the footer.
constexpr std::size_t kMessageLines = 8;
// Height of the details view, which starts at y 108. Content taller than this gets a scrollbar and
// a scroll range: 500 high gives scroll_limit() 268.
constexpr float kContent = 232;

// Ids of the hit areas. render() and render_panel() register them, update() branches on them, and
// drag_area remembers one for the length of a drag.
enum Area : std::int32_t { kRow = 1, kTab = 2, kOrder = 3, kDetail = 4, kList = 5, kExport = 6 };

// Takes long long so that sums and lround() results are clamped before they are narrowed to int.
// The lower bound wins when hi is below lo: an empty list passes hi as -1 and gets 0, where
// std::clamp would be undefined.
int clampi(long long v, long long lo, long long hi) {
    return static_cast<int>(std::max(lo, std::min(v, hi)));
}

// Texture 0 of a Tex1 set read through the file system; nothing for anything else.
std::optional<torv::Tex1::Image> tex1_picture(const torv::Vfs* vfs, const std::string& path) {
    if (!vfs) return std::nullopt;
    // A picture is optional, so a file that fails to parse or decode counts as no picture and the
    // exception goes no further.
    try {
        const auto bytes = vfs->read(path);
        if (!bytes || !torv::Tex1::is_tex1(*bytes)) return std::nullopt;
        const torv::Tex1 set = torv::Tex1::parse(*bytes);
        if (set.textures.empty()) return std::nullopt;
        auto memory = std::make_unique<torv::GsMemory>();
        // The upload has to come before decode(), which takes the texture from this memory and not
        // from the file's bytes.
        set.upload(*bytes, *memory);
        return set.decode(*memory, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Holds the picture of one car at a time and owns its SDL texture. Copying is disabled because two
// owners would destroy the same texture twice.
class CarPicture {
public:
    CarPicture() = default;
    CarPicture(const CarPicture&) = delete;
    CarPicture& operator=(const CarPicture&) = delete;
    ~CarPicture() { drop(); }

    void load(App& app, SDL_Renderer* renderer, const std::string& car) {
        // render_panel() calls this on each frame, so the same label must cost nothing. The label
        // is stored before the read, so a car without a picture is not looked up again on each
        // frame either.
        if (car == label) return;
        label = car;
        drop();
        const std::string path = "piece/car_pict/" + car + ".img";
        const PictureReader reader = [vfs = app.vfs()](const std::string& p) { return tex1_picture(vfs, p); };
        std::optional<torv::Tex1::Image> image = reader(path);
        // The mod lookup is tried when the disc path gives no image, and it gets the same reader.
        if (!image) image = mod_car_picture(app, path, reader);
        if (!image || image->width == 0 || image->height == 0) return;
        // Set before the texture is made, so the panel keeps the same text width when there is no
        // renderer or the texture cannot be created.
        shown = true;
        if (!renderer) return;
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                    static_cast<int>(image->width), static_cast<int>(image->height));
        if (!texture) return;
        // The last argument is the row length in bytes at 4 bytes per pixel: a width of 96 gives
        // 384.
        SDL_UpdateTexture(texture, nullptr, image->pixels.data(), static_cast<int>(image->width * 4));
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    }
    // Leaves the label alone. load() sets the new label first and then calls this, so clearing it
    // here would defeat the check at the top of load().
    void drop() {
        if (texture) SDL_DestroyTexture(texture);
        texture = nullptr;
        shown = false;
    }

    std::string label;
    SDL_Texture* texture = nullptr;
    // The car has a picture (also where no renderer can hold it).
    bool shown = false;
};

// Passes through three states: loading (the future is valid), failed or empty (count() is 0, a
// message is drawn), and ready (cars to list). In the ready state details_focus decides whether
// the pad moves the list or scrolls the panel.
class DatabaseScreen final : public Screen {
public:
    // The values are used as indexes into kNames, as the cycle in next_order() and as the bare
    // case numbers in sort_cars(), so all of these have to change together.
    enum Sort : std::int32_t { maker = 0, name = 1, power = 2, price = 3, year = 4 };
    static constexpr std::array<const char*, 5> kNames = {"maker", "name", "power", "price", "year"};
    static const char* sort_name(std::int32_t s) { return kNames[static_cast<std::size_t>(std::clamp(s, 0, 4))]; }

    // What has been read for one car, kept by label so that going back to a car or tab does not
    // read it again. The flags separate "read, and there is none" from "not read yet", since a car
    // may have no curve, parts or events; specs uses its own emptiness instead.
    struct Details {
        std::vector<Catalogue::Row> specs;
        std::optional<Catalogue::Curve> curve;
        bool curve_read = false;
        std::vector<Catalogue::PartKind> parts;
        bool parts_read = false;
        std::vector<Catalogue::Event> events;
        bool events_read = false;
    };

    DatabaseScreen(App& app, DatabaseSource source) : source_(std::move(source)) {
        Disc* disc = app.disc();
        // Has to be known before the configuration is chosen below, and it already limits the tabs
        // and orders while the catalogue is still loading.
        forelap = disc && disc->disc_info.game == Game::forelap;
        std::function<std::unique_ptr<Catalogue>()> build = source_.build;
        if (!build) {
            torv::Vfs* vfs = app.vfs();
            menu::RuntimeConfig config;
            if (vfs) {
                config = disc_menus_config(app, forelap ? "forelap" : "boot");
            } else {
                // Calling an empty std::function throws, so without a file system the folder
                // listing is given a stub that finds nothing.
                config.list_folder = [](const std::string&) { return std::vector<std::string>(); };
            }
            // Captures the file system pointer and the configuration by value and not the screen,
            // so the loading thread touches no member of it.
            build = [vfs, config] {
                return std::make_unique<Catalogue>(
                    [vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                        if (!vfs) return std::nullopt;
                        return vfs->read(path);
                    },
                    config);
            };
        }
        // A thread of its own; std::async throws std::system_error when none starts.
        loading = std::async(std::launch::async, std::move(build));
    }
    ~DatabaseScreen() override {
        // The default job may still be reading through the app's file system pointer, so the
        // screen waits for it to end. Destroying the screen in the middle of a load blocks for
        // that long.
        if (loading.valid()) loading.wait();
    }

    void update(App& app, double) override;
    void render(App& app, Ui& ui) override;

    int count() const { return database ? static_cast<int>(database->cars.size()) : 0; }
    // The highest position that may stand in the first row: 50 cars give 30, and 20 or fewer give
    // 0, which means no scrolling.
    int top_limit() const { return std::max(count() - kRows, 0); }
    // Depends on the height the last render_panel() measured, so after a change of tab or car it
    // is right again once that has been drawn.
    float scroll_limit() const { return std::max(detail_height - kContent, 0.0f); }
    // The selected car, or null before the catalogue has arrived and when it has no cars. The
    // pointer goes into database->cars, which sorting does not rearrange, so it stays good after a
    // change of order.
    const Catalogue::Car* chosen() const {
        if (!database || order.empty()) return nullptr;
        return &database->cars[order[static_cast<std::size_t>(std::clamp(selected, 0, count() - 1))]];
    }
    void leave(App& app) { app.pop(); }

    void sort();
    void choose(int position, bool keep_visible);
    void next_order() {
        // The shorter edition switches between name and power. Otherwise the five orders go round,
        // so year (4) is followed by maker (0).
        sort_order = shorter() ? (sort_order == name ? power : name) : (sort_order + 1) % 5;
        sort();
    }
    // The disc or its catalogue is of the shorter edition.
    bool shorter() const { return forelap || (database && database->forelap); }
    // The tabs are counted from the front of kTabs, so the shorter edition keeps the
    // specifications and the curve and loses the parts and events.
    int tab_count() const { return shorter() ? 2 : 4; }
    bool can_export(App& app) const;
    void export_car(App& app);
    void render_panel(App& app, Ui& ui);
    float render_curve(App& app, Ui& ui, const Catalogue::Car& car, Details& details, float top, float w);

    bool forelap = false;
    std::future<std::unique_ptr<Catalogue>> loading;
    std::unique_ptr<Catalogue> database;
    std::string message;
    // order[position] is an index into database->cars. selected, top and the sub value of a row's
    // hit area are all positions in this vector, not car indexes.
    std::vector<std::uint64_t> order;
    std::int32_t selected = 0;
    std::int32_t top = 0;
    std::int32_t sort_order = maker;
    std::int32_t tab = 0;
    bool details_focus = false;
    float detail_scroll = 0;
    float detail_height = 0;
    // Negative means that no drag is under way. While one is, the start values below hold the
    // scroll positions it began from.
    float drag_start_y = -1.0f;
    float drag_start_top = 0;
    std::int32_t drag_area = 0;
    torv::HitList hits;
    CarPicture picture;
    std::map<std::string, Details> details;
    float drag_start_scroll = 0;
    std::string status;
    bool exportable = false;

private:
    void take_result();
    Details& details_of(const Catalogue::Car& car);

    DatabaseSource source_;
};

// Keeps the same car selected across a change of order by remembering its label and finding its
// new position. On the first call order is still empty, so there is no car to keep and the
// selection starts at the top.
void DatabaseScreen::sort() {
    if (!database) return;
    const auto& cars = database->cars;
    std::string kept;
    if (const Catalogue::Car* car = chosen()) kept = car->label;
    sort_cars(order, cars, sort_order);
    int position = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (cars[order[i]].label == kept) {
            position = static_cast<int>(i);
            break;
        }
    // A new position clears the details scroll and the export message.
    if (position != selected) {
        detail_scroll = 0;
        status.clear();
    }
    selected = order.empty() ? 0 : clampi(position, 0, count() - 1);
    // Moves the page just far enough to show the selection: with top 0, position 25 gives top 6,
    // which puts it in the last row.
    if (selected < top) top = selected;
    if (selected >= top + kRows) top = selected - (kRows - 1);
    top = clampi(top, 0, top_limit());
}

// Selects by list position. The scroll and the status text belong to the car being left, so they
// are reset when the position really changes. With keep_visible the page follows the selection.
void DatabaseScreen::choose(int position, bool keep_visible) {
    if (position != selected) {
        detail_scroll = 0;
        status.clear();
    }
    selected = count() == 0 ? 0 : clampi(position, 0, count() - 1);
    if (keep_visible) {
        if (selected < top) top = selected;
        if (selected >= top + kRows) top = selected - (kRows - 1);
    }
    top = clampi(top, 0, top_limit());
}

// Needs the full edition, a disc, its spec database and a selected car. A car that the mods
// already define is refused. render() asks this to show the button, and update() asks again at the
// press.
bool DatabaseScreen::can_export(App& app) const {
    if (forelap || !database || database->cars.empty() || !app.disc()) return false;
    db::SpecDb* db = app.db();
    if (!db || db->forelap()) return false;
    const Catalogue::Car* car = chosen();
    if (!car) return false;
    const db::ModCars* mods = db->mod_cars();
    return !(mods && mods->def(car->label));
}

void DatabaseScreen::export_car(App& app) {
    db::SpecDb* db = app.db();
    Disc* disc = app.disc();
    const Catalogue::Car* car = chosen();
    if (!db || !disc || !car) return;
    const std::string key = disc->disc_info.key;
    const std::string id = db::export_mod_id(key);
    const std::string folder = app.data_dir() + "mods" + "/" + id;
    // A disc without a title is named by its serial.
    const std::string source = disc->disc_info.title.empty() ? disc->disc_info.serial : disc->disc_info.title;
    torv::Vfs* vfs = app.vfs();
    const db::SpecDb::Read read = [vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (!vfs) return std::nullopt;
        return vfs->read(path);
    };
    std::string error;
    std::optional<db::CarExport> done;
    const std::string label = car->label;
    // Failure comes in two ways, an empty result with the error text filled in or an exception.
    // Both end in the same status line.
    try {
        done = db::export_car(*db, read, label, folder, key, source, &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!done) {
        status = "Not exported: " + error;
        return;
    }
    status = "Exported to mods/" + id + " (for your other discs)";
    torv::log_message(torv::LogLevel::Info, "Car database: %s exported to %s (%zu files)", label.c_str(), id.c_str(),
                      done->files.size());
    // The new folder has to be scanned first; then the mod is switched off by its id, as the
    // export is meant for other discs.
    app.rescan_mods();
    app.set_mod_enabled(id, false);
}

void DatabaseScreen::take_result() {
    try {
        // get() may be called once and leaves the future invalid, even when it throws what the
        // builder threw. update() relies on this: it does not come back here, and its check of
        // loading.valid() lets the player leave after a failure.
        database = loading.get();
    } catch (const std::exception& e) {
        message = database_failure(e);
        return;
    }
    if (!database) return;
    // The shorter edition cycles between name and power alone, so it starts on one of the two.
    if (database->forelap) sort_order = name;
    if (!database->error.empty()) message = database->error;
    sort();
}

void DatabaseScreen::update(App& app, double) {
    const torv::MenuInput& in = app.menu_input();
    const auto pressed = [&](torv::PadButton b) { return (in.pressed & torv::pad_bit(b)) != 0; };
    const auto& actions = app.pointer_actions();
    const auto is_back = [](const Action& a) { return a.kind == Action::Secondary; };
    if (!database && loading.valid()) {
        // A zero wait asks whether the job is done without stalling the frame. Until then, going
        // back is the one input that is answered.
        if (loading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            if (pressed(torv::PadButton::Triangle) || std::any_of(actions.begin(), actions.end(), is_back))
                leave(app);
            return;
        }
        take_result();
    }
    const bool cars = count() > 0;
    for (const Action& a : actions) {
        if (is_back(a)) {
            // With the details in focus, going back first returns to the list; a second one leaves
            // the screen.
            if (details_focus && cars) {
                details_focus = false;
                continue;
            }
            leave(app);
            return;
        }
        if (!cars) continue;
        if (a.kind == Action::Tap) {
            // The areas are those of the last drawn frame, which is what the player saw when
            // tapping.
            const auto hit = hits.at(a.x, a.y);
            if (!hit) continue;
            if (hit->id == kRow) {
                if (hit->sub != selected) {
                    detail_scroll = 0;
                    status.clear();
                }
                selected = clampi(hit->sub, 0, count() - 1);
                top = clampi(top, 0, top_limit());
                details_focus = false;
            } else if (hit->id == kTab) {
                tab = hit->sub;
                detail_scroll = 0;
            } else if (hit->id == kOrder) {
                next_order();
            } else if (hit->id == kExport) {
                if (can_export(app)) export_car(app);
            }
        } else if (a.kind == Action::Wheel) {
            const auto hit = hits.at(a.x, a.y);
            if (hit && hit->id == kDetail)
                detail_scroll = std::clamp(detail_scroll - 36 * a.amount, 0.0f, scroll_limit());
            else
                top = clampi(top - std::lround(3 * a.amount), 0, top_limit());
        } else if (a.kind == Action::Drag || a.kind == Action::DragEnd) {
            // The area is fixed where the drag began, so a finger that slides from the list onto
            // the panel goes on moving the list. A drag that began on a tab or button moves
            // nothing.
            if (drag_start_y < 0) {
                const auto hit = hits.at(a.start_x, a.start_y);
                if (!hit) continue;
                drag_start_y = a.start_y;
                drag_area = hit->id;
                drag_start_top = static_cast<float>(top);
                drag_start_scroll = detail_scroll;
            }
            const float d = a.y - drag_start_y;
            if (drag_area == kRow || drag_area == kList)
                top = clampi(std::lround(drag_start_top - d / 15), 0, top_limit());
            else if (drag_area == kDetail)
                detail_scroll = std::clamp(drag_start_scroll - d, 0.0f, scroll_limit());
            if (a.kind == Action::DragEnd) drag_start_y = -1.0f;
        }
    }
    if (!cars) {
        if (!loading.valid() && (pressed(torv::PadButton::Triangle) || pressed(torv::PadButton::Circle))) leave(app);
        return;
    }
    const int tabs = tab_count();
    if (!details_focus) {
        if (pressed(torv::PadButton::Triangle)) {
            leave(app);
            return;
        }
        if (pressed(torv::PadButton::Cross)) details_focus = true;
        if (pressed(torv::PadButton::Square)) next_order();
        if (pressed(torv::PadButton::Start) && can_export(app)) export_car(app);
        // L1 and R1 jump by ten and win over the up and down input. choose() then clamps, so a
        // jump near an end stops at the first or last car.
        const int step = pressed(torv::PadButton::L1) ? -10 : pressed(torv::PadButton::R1) ? 10 : in.vertical();
        if (step != 0) choose(clampi(static_cast<long long>(selected) + step, 0, count() - 1), true);
        if (const int h = in.horizontal(); h != 0) {
            // The remainder of a negative number is negative in C++, hence the second step: from
            // tab 0, one to the left of four is -1, then 3.
            tab = ((tab + h) % tabs + tabs) % tabs;
            detail_scroll = 0;
        }
        // Without this return the Cross press that has just set the focus would fall through to
        // the code below, which clears it on Cross.
        return;
    }
    if (pressed(torv::PadButton::Triangle) || pressed(torv::PadButton::Circle) || pressed(torv::PadButton::Cross))
        details_focus = false;
    if (const int v = in.vertical(); v != 0) detail_scroll = std::clamp(detail_scroll + 36.0f * v, 0.0f, scroll_limit());
    const int h = in.horizontal();
    if (pressed(torv::PadButton::R1) || h > 0) {
        tab = (tab + 1) % tabs;
        detail_scroll = 0;
    } else if (pressed(torv::PadButton::L1) || h < 0) {
        tab = (tab + tabs - 1) % tabs;
        detail_scroll = 0;
    }
}

// Zero stands for an unknown figure. The unit is appended without a space, so any gap has to be
// part of power_unit.
std::string power_text(const Catalogue& db, std::int32_t power) {
    return power != 0 ? std::to_string(power) + db.power_unit : std::string("--");
}

void DatabaseScreen::render(App& app, Ui& ui) {
    hits.clear();
    std::string subtitle;
    if (!status.empty()) {
        // An export message takes the place of the car count until the selection moves to another
        // position.
        subtitle = status;
    } else if (database) {
        subtitle = std::to_string(database->cars.size()) + " cars";
        if (!database->power_unit.empty())
            subtitle += ", " + database->power_unit + " and " + database->torque_unit;
    }
    page_header(app, ui, "CAR DATABASE", subtitle, "< Back");
    if (!database || database->cars.empty()) {
        if (database || !message.empty()) {
            float y = 150;
            for (const std::string& line : shown_lines(database && message.empty() ? "This disc has no cars." : message,
                                                       ui.width - 40, kMessageLines)) {
                ui.text_center(y, line, kError);
                y += 12;
            }
        } else {
            ui.text_center(150, "Reading the car database...", kDim);
        }
        ui.footer("{Triangle}: back");
        return;
    }
    exportable = can_export(app);
    const float pad = ui.large ? 20.0f : 16.0f;
    const std::string order_label = std::string("Order: ") + sort_name(sort_order);
    // The button grows with its label but is never narrower than 96, and the export button is
    // placed from this width.
    const float order_w = std::max(std::ceil(Ui::text_width(order_label, 1)) + pad, 96.0f);
    ui.button({6, 23, order_w, 15}, order_label, false, true, false);
    hits.add({6, 23, order_w, 15}, kOrder);
    if (exportable) {
        const float ex = 6 + order_w + 6;
        const float ew = std::max(std::ceil(Ui::text_width("Export", 1)) + pad, 60.0f);
        ui.button({ex, 23, ew, 15}, "Export", false, true, false);
        hits.add({ex, 23, ew, 15}, kExport);
    }
    // Covers the whole list, so the empty space under a short list can be dragged too; update()
    // treats it like a row for dragging.
    hits.add({6, 40, 232, 300}, kList);
    const auto& cars = database->cars;
    for (int i = 0; i < kRows && top + i < count(); ++i) {
        const int position = top + i;
        const Catalogue::Car& car = cars[order[static_cast<std::size_t>(position)]];
        const float y = 40 + 15.0f * i;
        const bool is_selected = position == selected;
        if (is_selected) ui.fill_round(6, y, 232, 14, 3, details_focus ? kPanel : kSelection);
        std::string value;
        // The right column shows the figure that the list is sorted by. By maker or name it shows
        // the maker, or the power when the maker is empty.
        switch (sort_order) {
        case year:
            value = car.year > 0 ? std::to_string(car.year) : "--";
            break;
        case price:
            value = car.sold ? Catalogue::credits(car.price) : "not sold";
            break;
        case power:
            value = power_text(*database, car.power);
            break;
        default:
            value = !car.maker.empty() ? car.maker : car.power != 0 ? power_text(*database, car.power) : "";
            break;
        }
        value = Ui::clip(value, 80);
        const float vw = std::min(Ui::text_width(value, 1), 80.0f);
        if (!value.empty()) ui.text_right(234, y + 3, value, kDim);
        // The name gets what the value leaves free: a value 60 wide leaves 232 - 60 - 14 = 158.
        ui.text(10, y + 3, Ui::clip(car.name, 232 - vw - 14), is_selected ? kTitle : kText);
        hits.add({6, y, 232, 15}, kRow, position);
    }
    if (count() > kRows) ui.scrollbar({6, 40, 236, 300}, count() * 15.0f, top * 15.0f);
    render_panel(app, ui);
    if (details_focus) {
        ui.footer("{Up/Down}: scroll  {Left/Right}: tab  {Triangle}: back to the list");
    } else {
        std::string footer = "{Up/Down}: car  {L1}/{R1}: 10 cars  {Left/Right}: tab  {Cross}: scroll the details  "
                             "{Square}: order";
        if (exportable) footer += "  {Start}: export";
        ui.footer(footer + "  {Triangle}: back");
    }
}

// Finds or creates the car's entry and fills its sheet at once, while the other tabs read their
// data when first opened. The reference stays good because std::map does not move its entries when
// others are added.
DatabaseScreen::Details& DatabaseScreen::details_of(const Catalogue::Car& car) {
    Details& d = details[car.label];
    if (d.specs.empty())
        d.specs = source_.specs ? source_.specs(*database, car.label) : database->specs(car.label);
    return d;
}

void DatabaseScreen::render_panel(App& app, Ui& ui) {
    const Catalogue::Car* chosen_car = chosen();
    if (!chosen_car) return;
    const Catalogue::Car& car = *chosen_car;
    const float W = ui.width;
    Details& d = details_of(car);
    ui.fill_round(242, 24, W - 246, 316, 4, kPanel);
    if (details_focus) ui.frame_round(242, 24, W - 246, 316, 4, 1, kFrame);
    picture.load(app, ui.renderer, car.label);
    if (picture.texture && ui.renderer) {
        const SDL_FRect dst{W - 104, 28, 96, 72};
        SDL_RenderTexture(ui.renderer, picture.texture, nullptr, &dst);
    }
    // Text runs short of the picture when there is one: with a screen width of 640 it gets 282,
    // otherwise 386.
    const float width = (picture.shown ? W - 112 : W - 8) - 246;
    const std::vector<std::string> lines = Ui::wrap(car.name, width);
    const std::size_t drawn = std::min<std::size_t>(lines.size(), 3);
    for (std::size_t i = 0; i < drawn; ++i) ui.text(246, 30 + 12.0f * static_cast<float>(i), lines[i], kTitle);
    // The lines under the name start from here, so they move down by 12 with each name line drawn:
    // 42 for one, 66 for three.
    const float B = 30 + 12.0f * static_cast<float>(drawn);
    std::string second = car.maker;
    if (car.year > 0) second += "  " + std::to_string(car.year);
    if (!car.country.empty()) second += "  " + car.country;
    if (!second.empty()) ui.text(246, B + 2, Ui::clip(second, width), kDim);
    std::string third = power_text(*database, car.power);
    third += "   " + (car.weight != 0 ? std::to_string(car.weight) + "kg" : std::string("--"));
    third += "   " + car.drivetrain;
    if (!shorter()) third += "   " + (car.sold ? Catalogue::credits(car.price) : std::string("Not for sale"));
    ui.text(246, B + 16, Ui::clip(third, width), kText);

    static constexpr std::array<const char*, 4> kTabs = {"Specifications", "Power & torque", "Tune shop parts",
                                                         "Events"};
    const float th = ui.large ? 18.0f : 15.0f;
    const float ty = 108 - th - 6;
    float tx = 246;
    const int tabs = tab_count();
    for (int i = 0; i < tabs; ++i) {
        const float tw = ui.tab(tx, ty, th, kTabs[static_cast<std::size_t>(i)], i == tab, false);
        hits.add({tx, ty, tw, th}, kTab, i);
        tx += tw + 4;
    }
    hits.add({242, 108, W - 246, kContent}, kDetail);
    if (ui.renderer) {
        // Scrolled content is cut at the edges of the view. The clip has to be lifted again after
        // the tabs, or it would cut whatever is drawn next.
        const SDL_Rect clip{242, 108, static_cast<int>(W - 246), 230};
        SDL_SetRenderClipRect(ui.renderer, &clip);
    }
    // Top of the content, moved up by the scroll. Each tab lays itself out from here and reports
    // its height relative to it, so the height does not change with scrolling.
    const float T = 110 - detail_scroll;
    float H = 20;
    if (tab == 0) {
        float y = T;
        // Lines outside the clip are measured, not drawn.
        const auto seen = [](float at) { return at > 108 - 14 && at < 108 + 230; };
        for (const Catalogue::Row& row : d.specs) {
            if (row.heading) {
                if (y > T) y += 4;
                if (seen(y)) ui.text(246, y, row.label, kTitle);
                y += 13;
                continue;
            }
            if (seen(y)) ui.text(252, y, row.label, kDim);
            const auto value_lines = Ui::wrap(row.value, W - 384);
            // An empty value still takes one line, or the next label would be drawn over this one.
            if (value_lines.empty()) y += 12;
            for (const std::string& l : value_lines) {
                if (seen(y)) ui.text(374, y, l, kText);
                y += 12;
            }
        }
        H = y - T + 4;
    } else if (tab == 1) {
        H = render_curve(app, ui, car, d, T, W);
    } else if (tab == 2) {
        if (!d.parts_read) {
            d.parts = source_.upgrades ? source_.upgrades(*database, car.label) : database->upgrades(car.label);
            d.parts_read = true;
        }
        if (d.parts.empty()) {
            ui.text(246, T + 4, "No tune shop sells parts for this car.", kDim);
        } else {
            float y = T;
            const std::string* heading = nullptr;
            for (const Catalogue::PartKind& kind : d.parts) {
                // Neighbouring kinds with the same name share a heading, so this relies on the
                // order in which the catalogue gives them. The pointer goes into d.parts, which
                // does not change during the loop.
                if (!heading || *heading != kind.name) {
                    if (y > T) y += 4;
                    ui.text(246, y, kind.name, kTitle);
                    y += 13;
                    heading = &kind.name;
                }
                for (const Catalogue::Part& part : kind.parts) {
                    ui.text(252, y, Ui::clip(part.name, W - 364), part.as_sold ? kDim : kText);
                    const std::string price =
                        part.as_sold ? "as sold" : part.price < 1 ? "free" : Catalogue::credits(part.price);
                    ui.text_right(W - 12, y, price, kDim);
                    y += 12;
                }
            }
            H = y - T + 4;
        }
    } else {
        if (!d.events_read) {
            d.events = source_.events ? source_.events(*database, car.label) : database->events(car.label);
            d.events_read = true;
        }
        const auto k = std::count_if(d.events.begin(), d.events.end(), [](const auto& e) { return e.eligible; });
        ui.text(246, T,
                "As sold, this car may enter " + std::to_string(k) + " of " + std::to_string(d.events.size()) +
                    " events.",
                kText);
        float y = T + 14;
        const std::string* group = nullptr;
        for (const Catalogue::Event& e : d.events) {
            if (!group || *group != e.hall) {
                y += 4;
                ui.text(246, y, e.hall, kTitle);
                y += 13;
                group = &e.hall;
            }
            ui.fill_circle(255, y + 4, 3, e.eligible ? kOk : kError);
            ui.text(264, y, Ui::clip(e.name, W - 344), e.eligible ? kText : kDim);
            // The license is shown when the event names one, otherwise its level.
            const std::string& note = e.license.empty() ? e.level : e.license;
            if (!note.empty()) ui.text_right(W - 12, y, note, kDim);
            y += 12;
            // The broken rules are listed just for events the car may not enter, to say why.
            if (e.eligible) continue;
            for (const Catalogue::Row& rule : e.rules) {
                if (!rule.violated) continue;
                for (const std::string& l : Ui::wrap(rule.label + ": " + rule.value, W - 284)) {
                    ui.text(272, y, l, kError);
                    y += 11;
                }
            }
        }
        H = y - T + 4;
    }
    if (ui.renderer) SDL_SetRenderClipRect(ui.renderer, nullptr);
    // Kept for scroll_limit(), which the next update() uses to clamp the scroll.
    detail_height = H;
    if (H > kContent) ui.scrollbar({242, 108, W - 244, kContent}, H, detail_scroll);
}

void line(Ui& ui, float x0, float y0, float x1, float y1, Color color) {
    if (!ui.renderer) return;
    SDL_SetRenderDrawColor(ui.renderer, color & 0xff, (color >> 8) & 0xff, (color >> 16) & 0xff, (color >> 24) & 0xff);
    SDL_RenderLine(ui.renderer, x0, y0, x1, y1);
}

// Draws the curve tab from T down and returns its height. With a curve that is 226 whatever the
// data, less than the view's 232, so this tab does not scroll.
float DatabaseScreen::render_curve(App&, Ui& ui, const Catalogue::Car& car, Details& d, float T, float W) {
    if (!d.curve_read) {
        d.curve = source_.curve ? source_.curve(*database, car.label) : database->curve(car.label);
        d.curve_read = true;
    }
    // A line needs two points; with fewer there is no curve to draw.
    if (!d.curve || d.curve->rpm.size() < 2) {
        ui.text(246, T + 4, "This car has no engine curve.", kDim);
        return 20;
    }
    const Catalogue::Curve& c = *d.curve;
    const float x0 = 276, y0 = T + 8, w = W - 314, gh = 150;
    ui.frame(x0, y0, w, gh, kFrame);
    const double r0 = c.rpm.front();
    // The axis reaches the rev limit even when the measured points stop before it.
    const double r1 = std::max<double>(c.rpm.back(), c.rev_limit);
    // The divisor is at least 1, so a curve whose points share one speed does not divide by zero.
    const auto x_of = [&](double r) { return static_cast<float>(x0 + w * (r - r0) / std::max(r1 - r0, 1.0)); };
    // Starting from 1 keeps the scales above zero for a curve of zeros. Power and torque each get
    // a scale of their own with a tenth of headroom: a peak of 200 gives 220, and the peak is
    // drawn about 14 units below the frame's top.
    float P = 1, Q = 1;
    for (float v : c.power)
        if (v > P) P = v;
    for (float v : c.torque)
        if (v > Q) Q = v;
    Q *= 1.1f;
    const float pmax = P * 1.1f;
    const auto y_of = [&](float v, float m) { return y0 + gh - v * gh / m; };
    // One grid line per full thousand: from 800 to 7200 rpm that is 1 to 7. The bound on k ends
    // the loop for absurdly high speeds.
    for (long long k = static_cast<long long>(std::ceil(r0 / 1000)); r1 >= 1000.0 * k && k < 1000; ++k) {
        const float gx = x_of(1000.0 * k);
        ui.fill(gx, y0, 1, gh, kGrid);
        ui.text_center_in(gx - 10, 20, y0 + 153, std::to_string(k), kDim);
    }
    ui.text(x0 + w - 60, y0 + 164, "x 1,000 rpm", kDim);
    const auto curve_line = [&](const std::vector<float>& values, float m, Color color) {
        // The shorter of the two lists decides, so a value without a speed is not read.
        const std::size_t n = std::min(values.size(), c.rpm.size());
        for (std::size_t i = 1; i < n; ++i)
            for (float dy : {0.0f, 0.5f})
                line(ui, x_of(c.rpm[i - 1]), y_of(values[i - 1], m) + dy, x_of(c.rpm[i]), y_of(values[i], m) + dy,
                     color | 0xff000000u);
    };
    curve_line(c.torque, Q, kTorque);
    curve_line(c.power, pmax, kTitle);
    // These two figures are the tops of the scales, not the peaks; the peaks stand in the legend
    // below.
    ui.text_right(x0 - 4, y0, std::to_string(std::lround(pmax)), kTitle);
    ui.text_right(x0 - 4, y0 + 10, c.power_unit, kTitle);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", Q);
    ui.text(x0 + w + 4, y0, buffer, kTorque);
    ui.text(x0 + w + 4, y0 + 10, c.torque_unit, kTorque);
    float y = y0 + 178;
    // The curve's own peaks, rounded as the tool prints them; the sheet shows the catalogue's figures.
    const auto legend = [&](const char* label, Color color, int precision, float value, const std::string& unit,
                            std::int32_t rpm) {
        ui.fill(252, y + 3, 10, 3, color);
        ui.text(268, y, label, kDim);
        char figure[64];
        std::snprintf(figure, sizeof figure, "%.*f", precision, static_cast<double>(value));
        std::string text = figure + (" " + unit);
        // The speed is left out when the curve gives none.
        if (rpm >= 1) text += " at " + std::to_string(rpm) + " rpm";
        ui.text(374, y, text, kText);
        y += 12;
    };
    legend("Power", kTitle, 0, c.max_power, c.power_unit, c.power_rpm);
    legend("Torque", kTorque, 2, c.max_torque, c.torque_unit, c.torque_rpm);
    ui.text(268, y, "Rev limit", kDim);
    ui.text(374, y, std::to_string(c.rev_limit) + " rpm", kText);
    return y + 12 - T + 4;
}

} // namespace

// take_result() shows this text when building the catalogue threw.
std::string database_failure(const std::exception& error) {
    return screen_failure("Car database", error, "The car database", "The car database could not be read: ");
}

// Sorts the indexes and leaves the cars in place. The vector is filled anew when its size does not
// match; otherwise the present order is the starting point. Power and price run from high to low,
// maker and year from low to high, and ties go by name. The sort is stable, so cars equal in both
// keep their earlier order.
void sort_cars(std::vector<std::uint64_t>& order, const std::vector<Catalogue::Car>& cars, std::int32_t sort) {
    if (order.size() != cars.size()) {
        order.resize(cars.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::uint64_t ia, std::uint64_t ib) {
        const Catalogue::Car& a = cars[ia];
        const Catalogue::Car& b = cars[ib];
        switch (sort) {
        case 0:
            if (a.maker != b.maker) return a.maker < b.maker;
            break;
        case 2:
            if (a.power != b.power) return a.power > b.power;
            break;
        case 3:
            if (a.price != b.price) return a.price > b.price;
            break;
        case 4:
            if (a.year != b.year) return a.year < b.year;
            break;
        default:
            break;
        }
        return a.name < b.name;
    });
}

ScreenPtr make_database_screen(App& app, DatabaseSource source) {
    return std::make_unique<DatabaseScreen>(app, std::move(source));
}

// An empty source makes the constructor build the catalogue from the app's file system, and the
// panel then asks the catalogue directly for specs, curve, parts and events.
ScreenPtr make_database_screen(App& app) { return make_database_screen(app, {}); }

} // namespace kelv
