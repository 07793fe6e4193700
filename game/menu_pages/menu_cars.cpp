/*
 * Loads the cars shown on menu pages in the background, poses them for each car-face widget and
 * draws them. Within a frame, begin_frame comes first, then the draw calls, then end_frame, which
 * drops the faces that were not drawn and the cars unused for longest. draw calls prepare, which
 * polls car(): a worker thread builds the car, and the drawing thread uploads it piece by piece
 * within a time budget. prepare leaves its item lists and options in members shared by all faces,
 * so each face must be drawn before the next is prepared.
 */
#include "game/menu_pages/menu_cars.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/render/uploader.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/menu/project.h"
#include "game/menu_actors/car_model.h"
#include "game/menu_actors/face_3d.h"
#include "game/menu_pages/menu_face3d.h"
#include "game/menu_pages/menu_movies.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/value.h"
#include "game/sim/record/equipment.h"
#include "game/program/program.h"
#include "game/sim/showroom.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>
#include <system_error>

namespace kelv {

namespace {

using torv::LogLevel;
using torv::log_message;

// The GPU context and renderer are fixed here; the rest is asked of the App on each call, so the
// App must outlive the cars. Thread starter and tick source stay empty, which selects std::thread
// and SDL's clock.
MenuCars::Services app_services(App& app) {
    MenuCars::Services s;
    s.gpu = app.gpu();
    s.db = [&app] { return app.db(); };
    s.read = [&app](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        torv::Vfs* vfs = app.vfs();
        return vfs ? vfs->read(path) : std::nullopt;
    };
    s.load_program = [&app]() -> sim::Program {
        Disc* disc = app.disc();
        // Thrown inside wheel_droop, which catches it and leaves the droop at 0.
        if (!disc) throw torv::FormatError("no disc is open");
        return sim::Program::load(*disc);
    };
    s.renderer = app.renderer();
    s.model_size = [&app](const SDL_FRect& page) { return app.menu_model_size(page); };
    s.texture_pack = [&app] { return app.texture_pack(); };
    return s;
}

constexpr float kDegrees = 0.017453292f;
constexpr int kMaxCatchUp = 10;

using torv::render::Mat4;
using torv::render::Vec3;

// std::clamp would hand NaN back, so it is turned into 0 first.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// Column c of the matrix, normalised when it has a length.
std::array<float, 3> axis(const Mat4& m, int c, float sign) {
    // The sign turns the axis round: prepare passes -1 for the forward direction, since a car's
    // front lies along negative z.
    std::array<float, 3> v{sign * m.at(0, c), sign * m.at(1, c), sign * m.at(2, c)};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0)
        for (float& x : v) x /= length;
    return v;
}

std::array<float, 3> at(const Mat4& m, Vec3 p) {
    const Vec3 q = m.transform_point(p);
    return {q.x, q.y, q.z};
}

// Ticks are nanoseconds, so 5,000,000 to 7,500,000 is 2.5 ms. A clock that went backwards gives 0
// instead of a wrapped unsigned difference.
double ms_between(std::uint64_t from, std::uint64_t to) { return to > from ? double(to - from) / 1e6 : 0.0; }

bool fourth_game_model(const std::vector<std::uint8_t>& bytes) {
    // The size test comes first, so the comparison does not read past a short file.
    return bytes.size() >= 64 && std::memcmp(bytes.data(), "CAR4", 4) == 0;
}

} // namespace

struct MenuCars::Sim {
    sim::Program program;
    sim::Showroom showroom;
    // The showroom is built from the member and not from the moved-from parameter, so program must
    // stay declared before it.
    Sim(db::SpecDb& db, sim::Program p) : program(std::move(p)), showroom(db, program) {}
};

// Tasks still queued are dropped, which breaks their promises, while running ones are waited for.
// The flag is set under the lock so that a worker between its test and its sleep cannot miss the
// wake-up.
MenuCars::Pool::~Pool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

// Must be called from one thread, because threads_ is read and grown without the lock. The first
// two posts start a thread each, even if the first worker is idle; later posts reuse them.
void MenuCars::Pool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    if (threads_.size() < 2) {
        try {
            threads_.push_back(start_ ? start_([this] { work(); }) : std::thread([this] { work(); }));
        } catch (const std::system_error&) {
            // With no worker at all the task would never run, so it is taken back and the caller
            // told. If one worker exists, it will do the work and the failure is ignored.
            if (threads_.empty()) {
                std::lock_guard lock(mutex_);
                queue_.pop_back();
                throw;
            }
        }
    }
    wake_.notify_one();
}

void MenuCars::Pool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // The condition is tested before sleeping, so a task queued before this thread started
            // is found at once.
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs without the lock, so the other worker and post are not held up. A task must catch
        // its own exceptions, as one escaping here would end the program.
        task();
    }
}

MenuCars::MenuCars(App& app) : MenuCars(app_services(app)) {}

MenuCars::MenuCars(Services services)
    : services_(std::move(services)), pool_(std::make_unique<Pool>(services_.start_thread)) {
    MenuCarStage::Services stage;
    stage.gpu = services_.gpu;
    stage.renderer = services_.renderer;
    stage.read = services_.read;
    stage.forelap = [db = services_.db] {
        db::SpecDb* spec = db ? db() : nullptr;
        return spec && spec->forelap();
    };
    stage.start_thread = services_.start_thread;
    stage.texture_pack = services_.texture_pack;
    stage_ = std::make_unique<MenuCarStage>(std::move(stage));
    models_ = std::make_unique<MenuCarModels>(services_.gpu, services_.texture_pack);
    // Without a GPU context view_ stays null, and prepare then returns nothing for every face.
    if (services_.gpu) {
        view_ = std::make_unique<torv::render::View3D>(*services_.gpu);
        mirror_ = std::make_unique<CarMirror>(services_.gpu, services_.renderer);
    }
}

MenuCars::~MenuCars() {
    // Queued loads go and running ones end before the cars they deliver to.
    pool_.reset();
    cars_.clear();
    // env_texture acquires once per entry, so one release per entry balances the count even where
    // equal pictures share a texture.
    if (services_.gpu)
        for (auto& [key, entry] : reflection_textures_) services_.gpu->release_texture(entry.second);
}

std::uint64_t MenuCars::now() const { return services_.ticks ? services_.ticks() : SDL_GetTicksNS(); }

// The shared clock is what the scripts' car model objects read. The drawn flags start at false and
// face_of raises them, so end_frame can tell which faces were left out.
void MenuCars::begin_frame(std::uint64_t frame) {
    frame_ = frame;
    *clock_ = frame;
    stage_->begin_frame(frame);
    for (auto& [widget, face] : faces_) face.drawn = false;
}

void MenuCars::end_frame() {
    // A face that misses one frame loses its state, including its model stream and step count.
    std::erase_if(faces_, [](const auto& entry) { return !entry.second.drawn || entry.second.widget.expired(); });
    evict_ready();
}

// Keeps a face's state through end_frame without drawing it.
void MenuCars::mark_drawn(const menu::LiveWidget& widget) { face_of(widget); }

MenuCars::Face& MenuCars::face_of(const menu::LiveWidget& widget) {
    Face& face = faces_[&widget];
    // Faces are found by the widget's address, which a new widget may get after an old one is
    // destroyed. The weak pointer reveals that, and the state starts afresh. The widget must be
    // owned by a shared pointer, or its face would be reset on every call.
    if (face.widget.expired() || face.widget.lock().get() != &widget) {
        face = Face{};
        face.widget = widget.weak_from_this();
    }
    face.drawn = true;
    return face;
}

void MenuCars::evict_ready() {
    std::vector<std::pair<std::uint64_t, std::string>> ready;
    // Cars still loading and cars that failed neither count towards the limit nor get evicted
    // here.
    for (const auto& [key, car] : cars_)
        if (car->visual) ready.emplace_back(car->used, key);
    if (ready.size() <= kMaxReadyCars) return;
    std::sort(ready.begin(), ready.end());
    std::size_t excess = ready.size() - kMaxReadyCars;
    for (const auto& [used, key] : ready) {
        // The list runs from the longest unused, so the first car used in this frame ends the
        // search. Cars on screen stay even when they exceed the limit.
        if (excess == 0 || used >= frame_) break;
        cars_.erase(key);
        --excess;
    }
}

// Negative colours count as 0 and large ones wrap round: colour 5 of three paints takes index 2.
// Without a list the colour number itself is the paint.
std::int32_t MenuCars::paint_of(const std::vector<std::int32_t>& paints, int colour) {
    const int clamped = std::max(colour, 0);
    return paints.empty() ? clamped : paints[static_cast<std::size_t>(clamped) % paints.size()];
}

// Failures below are thrown and caught by car(), which logs them and marks the record. Having no
// database or GPU marks it without a message.
void MenuCars::start_load(const std::string& code, int colour, Car& record) {
    db::SpecDb* db = services_.db ? services_.db() : nullptr;
    if (!db || !services_.gpu) {
        record.failed = true;
        return;
    }
    if (!names_read_) {
        names_read_ = true;
        // A later entry of one label wins.
        for (const db::CarEntry& entry : db->cars()) model_names_[entry.label] = entry.model;
    }
    const auto name = model_names_.find(code);
    if (name == model_names_.end()) throw torv::FormatError("no such car in the database");
    const std::string path = "car/menu/" + name->second;
    auto model = services_.read ? services_.read(path) : std::nullopt;
    const bool car4 = model && fourth_game_model(*model);
    // Either of the two model formats is accepted; a missing file and an unknown format end the
    // same way.
    if (!model || (!car4 && !race::CarVisual::is_vx3_car(*model)))
        throw torv::FormatError("no showroom model " + path);
    // The read function is known to be set here, since a model was obtained through it. The paint
    // file is optional and an absent one becomes an empty list of bytes.
    auto paint = services_.read(path + ".pat");
    std::vector<std::uint8_t> paint_bytes = paint ? std::move(*paint) : std::vector<std::uint8_t>{};

    // Database lookups happen here on the drawing thread, and the worker gets copies of their
    // results.
    record.spec = race::read_car_spec(*db, code);
    const std::vector<std::int32_t> paints = race::car_paints(*db, code);
    race::CarVisual::Options options;
    const int clamped = std::max(colour, 0);
    options.paint = paint_of(paints, colour);
    if (car4) options.body = race::mod_car_body(*db, code, true, 0, clamped);
    if (services_.texture_pack) options.texture_pack = services_.texture_pack();

    auto promise = std::make_shared<std::promise<std::unique_ptr<race::CarVisual>>>();
    auto job = promise->get_future();
    // The worker builds the car without uploading it; car() does the uploads on the drawing
    // thread. An exception is carried back through the promise.
    pool_->post([promise, gpu = services_.gpu, model = std::move(*model), paint = std::move(paint_bytes),
                 spec = record.spec, options, code] {
        try {
            promise->set_value(race::CarVisual::make_unuploaded(gpu, model, paint, spec, options, code));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    // Stored after the post has succeeded. If the post throws, the record has no job and car()
    // marks it as failed.
    record.job = std::move(job);
    ++loads_started_;
    log_message(LogLevel::Info, "Menu car %s asked for (%.1f ms on the drawing thread)", code.c_str(),
                ms_between(record.asked_at, now()));
}

// Meant to be polled each frame: null means still loading or failed, and a pointer means ready to
// draw. One record exists per code and colour, so faces showing the same car share it, under a key
// such as "abc#3".
MenuCars::Car* MenuCars::car(const std::string& code, int colour) {
    // Built in a kept buffer: a ready car's poll allocates nothing.
    char number[16];
    // Sixteen characters hold any 32-bit number; the longest, with its sign, takes 11.
    const auto written = std::to_chars(number, number + sizeof number, colour).ptr;
    key_.assign(code);
    key_.push_back('#');
    key_.append(number, written);
    const std::string& key = key_;
    auto found = cars_.find(key);
    if (found == cars_.end()) {
        auto record = std::make_unique<Car>();
        record->asked_at = now();
        record->used = frame_;
        Car& car = *record;
        // The record goes in before loading starts, so a failure stays on record and is not tried
        // again at the next poll. The reference taken above stays valid because the record lives
        // on the heap.
        cars_.emplace(key, std::move(record));
        try {
            start_load(code, colour, car);
        } catch (const std::exception& e) {
            log_message(LogLevel::Warn, "Menu car %s: %s", code.c_str(), e.what());
            car.failed = true;
        }
        return nullptr;
    }
    Car& car = *found->second;
    if (car.failed) return nullptr;
    car.used = frame_;
    if (car.job.valid()) {
        // Asks without waiting, so a slow build costs the drawing thread nothing.
        if (car.job.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
        try {
            // Taking the result makes the future invalid, so later polls go straight to the
            // uploads.
            car.pending = car.job.get();
        } catch (const std::exception& e) {
            log_message(LogLevel::Warn, "Menu car %s: %s", code.c_str(), e.what());
            car.failed = true;
            return nullptr;
        }
        if (!car.pending) {
            car.failed = true;
            return nullptr;
        }
    }
    if (car.pending) {
        const std::uint64_t start = now();
        for (;;) {
            // Tested before each upload, so one long upload can overrun the budget. When time is
            // up, pending keeps its progress and the next poll carries on from there.
            if (now() - start >= kUploadBudgetNs) return nullptr;
            bool more = false;
            try {
                more = car.pending->upload_one();
            } catch (const std::exception& e) {
                log_message(LogLevel::Warn, "Menu car %s: %s", code.c_str(), e.what());
                // A half-uploaded car is dropped at once, and the record remains as a failure.
                car.pending.reset();
                car.failed = true;
                return nullptr;
            }
            if (!more) break;
        }
        // From here on the car counts as ready, for drawing as well as for evict_ready.
        car.visual = std::move(car.pending);
        log_message(LogLevel::Info, "Menu car %s ready %.1f ms after it was asked for", code.c_str(),
                    ms_between(car.asked_at, now()));
    }
    return car.visual ? &car : nullptr;
}

// Returns null for anything that cannot be had, an unreadable picture included; the face is then
// drawn without an environment from its image.
SDL_GPUTexture* MenuCars::env_texture(menu::Project* project, const std::string& page, const std::string& image) {
    if (!project || image.empty() || !services_.gpu) return nullptr;
    menu::Picture picture;
    try {
        picture = project->image(page, image, true);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!picture || picture->width == 0 || picture->height == 0) return nullptr;
    if (const auto found = reflection_textures_.find(picture.get()); found != reflection_textures_.end())
        return found->second.second;
    // The context's pool keys by every pixel, so equal pictures share one texture.
    torv::render::Uploader uploader(services_.gpu->device());
    SDL_GPUTexture* texture = services_.gpu->acquire_texture(uploader, picture->width, picture->height, picture->pixels);
    uploader.submit();
    // The picture is kept beside its texture, so its address, which is the key, cannot pass to
    // another picture while the entry exists.
    reflection_textures_[picture.get()] = {picture, texture};
    return texture;
}

// Gives the distances to the front and rear ends in metres. The car's label leads to its variation
// row, whose first word selects the row that holds both lengths in millimetres.
std::pair<float, float> MenuCars::body_length(const std::string& code, const race::CarSpec& spec) {
    if (const auto found = body_lengths_.find(code); found != body_lengths_.end()) return found->second;
    // The default when the tables give nothing usable: a wheelbase of 2.5 gives 2.15 either way.
    const float half = spec.wheelbase * 0.5f + 0.9f;
    std::pair<float, float> length{half, half};
    db::SpecDb* db = services_.db ? services_.db() : nullptr;
    try {
        db::Labels* labels = db ? db->labels("GENERIC_CAR") : nullptr;
        db::Table* variations = db ? db->table("CAR_VARIATION_american") : nullptr;
        db::Table* rows = db ? db->table("VARIATIONamerican") : nullptr;
        const auto id = labels ? labels->id(code) : std::nullopt;
        if (id && variations && rows) {
            const torv::ByteView variation(variations->row(*id));
            if (variation.has(0, 4)) {
                const torv::ByteView row(rows->row(variation.u32(0)));
                if (row.size() >= 32) {
                    // Both values must lie between 500 and 5000 or both defaults stay; 2100
                    // becomes 2.1.
                    const float front = row.f32(24), rear = row.f32(28);
                    // Written so that NaN keeps the default.
                    if (front > 500 && front < 5000 && rear > 500 && rear < 5000)
                        length = {front / 1000.0f, rear / 1000.0f};
                }
            }
        }
    } catch (const std::exception&) {
        // A damaged table keeps the default.
    }
    // The default is remembered too, so a car missing from the tables is not looked up again.
    body_lengths_[code] = length;
    return length;
}

std::pair<float, float> MenuCars::wheel_droop(const std::string& code) {
    if (const auto found = wheel_droops_.find(code); found != wheel_droops_.end()) return found->second;
    // The entry starts at 0, 0 and is already stored, so every early return below leaves an answer
    // that later calls reuse.
    std::pair<float, float>& droop = wheel_droops_[code];
    db::SpecDb* db = services_.db ? services_.db() : nullptr;
    if (!db || !services_.load_program) return droop;
    try {
        // The program is loaded when a droop is first needed and then shared by all cars. If
        // loading throws, sim_ stays null and the next new car tries again.
        if (!sim_) sim_ = std::make_unique<Sim>(*db, services_.load_program());
        sim::Equipment equipment;
        if (!sim::stock_equipment(*db, code, equipment)) return droop;
        if (const auto pair = sim_->showroom.droop(equipment)) {
            const float front = torv::ee::to_host(pair->first), rear = torv::ee::to_host(pair->second);
            // Written so that NaN becomes 0 as well.
            droop = {front > 0 ? front : 0.0f, rear > 0 ? rear : 0.0f};
        }
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Menu car %s: wheel droop: %s", code.c_str(), e.what());
    }
    log_message(LogLevel::Info, "Menu car %s: wheels hang %.3f / %.3f m on the jack", code.c_str(), droop.first,
                droop.second);
    return droop;
}

// Lets a recorded stream drive the face's camera in step with the film. False means the widget has
// no usable stream and keeps its own view.
bool MenuCars::stream_view(const menu::LiveWidget& widget, menu::CarFaceSettings& settings) {
    const std::string name = widget.widget.text("model_stream");
    if (name.empty() || !movies || !services_.read) return false;
    Face& face = face_of(widget);
    // The file is read when the name changes, so one that cannot be read is not fetched again each
    // frame. A new name also lets the finish event fire again.
    if (name != face.stream_name) {
        face.stream_name = name;
        face.stream_finished = false;
        face.stream.reset();
        const std::string path = menu::model_stream_path(movies->folder, name);
        if (auto bytes = services_.read(path)) face.stream = menu::read_model_stream(*bytes);
        if (!face.stream && streams_logged_.insert(name).second)
            log_message(LogLevel::Warn, "Model stream %s: not read", path.c_str());
    }
    if (!face.stream) return false;
    // While no film is drawn, the stream holds its first moment.
    const double t = movies->film_drawn ? movies->film_time : 0.0;
    face.stream->apply(face.stream->frame_at(t), settings.view);
    // A stream and the stage exclude each other; prepare reads this flag after the call.
    settings.advanced = false;
    // Written so that a film time that is not a number counts as finished too.
    const bool ended = face.stream->frames.empty() || !(t * 60.0 < static_cast<double>(face.stream->frames.size()));
    // At 60 frames a second, a stream of 300 frames ends once the film reaches 5 s. The flag is
    // raised before the handler runs, so the event cannot repeat from within it.
    if (ended && !face.stream_finished) {
        face.stream_finished = true;
        if (on_event) on_event(widget, "onStreamFinish");
    }
    return true;
}

void MenuCars::draw(const menu::LiveWidget& widget, menu::Project* project, const std::string& pack,
                    const menu::Rect& rect, const SDL_FRect& screen, float alpha) {
    const std::optional<FacePass> pass = prepare(widget, project, pack, rect, screen, alpha);
    if (!pass) return;
    if (pass->backdrops)
        stage_->draw_backdrops(stage_->backdrops(), pass->view, pass->projection, pass->eye, pass->whole, alpha);
    // While a car loads on the stage, prepare returns a pass without one, and the empty backdrop
    // is what shows.
    if (!pass->car) return;
    // The mirror image goes under the main view, which blends over it. The counters rise only when
    // a draw reports success.
    if (pass->mirror &&
        mirror_->draw(pass->page, mirror_items_, pass->view, pass->projection, pass->eye, mirror_options_))
        ++mirrors_drawn;
    if (view_->draw(services_.renderer, pass->page, pass->view, pass->projection, pass->eye, items_, options_))
        ++views_drawn;
}

// Works out everything one face needs: settings, car, motion, camera, pose, light and item lists.
// It returns nothing if there is nothing to show, a pass with the backdrop alone while the car is
// not ready, or a full pass.
std::optional<MenuCars::FacePass> MenuCars::prepare(const menu::LiveWidget& widget, menu::Project* project,
                                                    const std::string& pack, const menu::Rect& rect,
                                                    const SDL_FRect& screen, float alpha) {
    using namespace torv::render;
    menu::CarFaceSettings settings = menu::car_face_settings(widget.widget);
    if (!view_ || settings.car_code.empty()) return std::nullopt;
    // Must come before the stage is considered, because a stream replaces the view and switches
    // the stage off.
    const bool stream = stream_view(widget, settings);

    bool stage = settings.advanced;
    if (stage) {
        stage_->load_stage();
        stage_->step_stage();
        // Without backdrop models the face falls back to its ordinary camera and lights.
        if (!stage_->has_backdrops()) stage = false;
    }

    // The local variable hides the method of the same name, hence the explicit this.
    Car* car = this->car(settings.car_code, settings.car_color);
    FacePass pass;
    pass.whole = menu_face3d::on_screen({0, 0, 640, 480}, rect, screen);
    if (!car) {
        if (!stage || !stage_->stage_camera(pass.view, pass.projection, pass.eye)) return std::nullopt;
        pass.backdrops = true;
        return pass;
    }
    race::CarVisual& visual = *car->visual;
    const race::CarSpec& spec = car->spec;

    // The script's car model object, kept on the widget.
    auto& stored = const_cast<menu::LiveWidget&>(widget).stored;
    std::shared_ptr<menu::CarModelObject> object;
    if (const auto it = stored.find("car_model"); it != stored.end() && it->second)
        object = std::dynamic_pointer_cast<menu::CarModelObject>(it->second->value.heap);
    // Also reached when the slot holds something other than a car model object, which is then
    // replaced. The object shares ownership of the clock, so it may outlive this class.
    if (!object) {
        object = menu::make_car_model_object([clock = clock_] { return *clock; });
        stored["car_model"] =
            std::make_shared<script::Variable>(script::Value::holding(script::Kind::object, object));
    }
    menu::CarMotion& motion = object->motion;

    Face& face = face_of(widget);
    // Another car starts from the widget's position and rotation; otherwise the motion continues
    // from where the script left it.
    if (motion.car_code != settings.car_code) {
        motion.set_car(settings.trans.data(), settings.rotate.data());
        motion.car_code = settings.car_code;
    }
    // Relies on unsigned wrapping: a new face has stepped 0, and 0 - 1 is the largest number, so
    // it gets one step. A frame number that has restarted does too. A face already stepped in this
    // frame gets none.
    if (face.stepped - 1 >= frame_) face.stepped = frame_ == 0 ? 0 : frame_ - 1;
    // From 97 to 100 runs three steps; a longer gap runs at most ten, and the rest is dropped
    // after the loop.
    for (int n = 0; face.stepped < frame_ && n < kMaxCatchUp; ++n) {
        motion.step();
        ++face.stepped;
    }
    face.stepped = frame_;

    // The page on screen: the 3D picture covers it all, the face's rectangle only moves the
    // projection's centre.
    const float k = rect.width > 0 ? screen.w / rect.width : screen.h / std::max(rect.height, 1.0f);
    // A face at x 160 and 320 wide, shown at screen x 200 and 640 wide, has scale 2. Its page then
    // starts at 200 - 320 = -120 and measures 1280 x 960.
    const SDL_FRect page{screen.x - k * rect.x, screen.y - k * rect.y, 640 * k, 480 * k};
    // Written so that sizes that are not numbers draw nothing as well.
    if (!(page.w > 0 && page.h > 0) || !std::isfinite(page.x) || !std::isfinite(page.y) || !std::isfinite(page.w) ||
        !std::isfinite(page.h))
        return std::nullopt;

    menu::FaceView working = settings.view;
    // The angle is in degrees. The bounds are those of the whole page, with the centre taken from
    // the face's rectangle.
    auto projection_of = [&](float angle, float far) {
        const menu::FaceProjection p = menu::FaceProjection::of(angle, rect);
        return frustum((0 - p.cx) / p.fx, (640 - p.cx) / p.fx, (p.cy - 480) / p.fy, p.cy / p.fy, working.near, far);
    };
    Mat4 projection = projection_of(working.view_angle, working.far);
    Mat4 view = menu_face3d::view_of(working);
    if (stream) {
        const auto& r = working.camera_rotate;
        // The inverse of the camera's pose: its position is taken off first, then the turns are
        // undone about y, x and z.
        view = rotate_z(-r[2] * kDegrees) * rotate_x(-r[0] * kDegrees) * rotate_y(-r[1] * kDegrees) *
               translate({-working.camera_trans[0], -working.camera_trans[1], -working.camera_trans[2]});
    }
    Vec3 eye = vec(working.camera_trans);

    float z = motion.position[2];
    float yaw = motion.yaw;
    float fade = 1, lift = 0;
    std::optional<float> shadow_opacity;
    if (stage) {
        // If the stage has no camera, the three values keep what the face itself gave.
        stage_->stage_camera(view, projection, eye);
        // On the stage the car stands the other way round: z 1.5 and yaw 30 become -1.5 and 210.
        z = -z;
        yaw += 180;
    } else if (const menu::StageMotion* option = settings.option_motion.empty()
                                                     ? nullptr
                                                     : stage_->option_motion(project, pack, settings.option_motion)) {
        const float t = motion.motion_clock.time(frame_, option->length(), motion.motion_loop_start);
        fade = clamp01(option->named_at("fade", t, 1));
        const float lifted = option->named_at("lift", t, 0);
        lift = lifted > 0 ? lifted : 0; // NaN stays on the ground
        // Left unset unless the motion names it, so car_face_shadow can tell "not given" from an
        // opacity of 1.
        if (option->named.count("shadowOpacity")) shadow_opacity = clamp01(option->named_at("shadowOpacity", t, 1));
        const auto value = [&](int i) { return option->at(option->camera[static_cast<std::size_t>(i)], t); };
        eye = {value(0), value(1), value(2)};
        view = look_at(eye, {value(3), value(4), value(5)}, {value(6), value(7), value(8)});
        // The motion's angle is in radians, while the face's own is already in degrees.
        const float angle = option->has_view_angle ? option->at(option->view_angle, t) / kDegrees : working.view_angle;
        projection = projection_of(angle, std::max(working.far, 100.0f));
    }

    // Applied from the right: the car is turned about y, then x, then z, and moved into place
    // last. Ride height is not included, so this is also the base for the model motions.
    const Mat4 placed = translate({motion.position[0], motion.position[1], z}) *
                        rotate_z(motion.rotation_z * kDegrees) * rotate_x(motion.rotation_x * kDegrees) *
                        rotate_y(yaw * kDegrees);
    std::pair<float, float> droop{0, 0};
    // Asked only for a lifted car, since the first request loads the simulation program.
    if (lift > 0) {
        droop = wheel_droop(settings.car_code);
        // Wheels hang no lower than the lift allows: with 0.1 of lift, a droop of 0.15 becomes 0.1
        // and the tyre just reaches the floor.
        droop = {std::clamp(droop.first, 0.0f, lift), std::clamp(droop.second, 0.0f, lift)};
    }

    race::CarState state;
    const Mat4 body = placed * translate({0, lift + (spec.front_ride_height + spec.rear_ride_height) * 0.5f, 0});
    state.position = at(body, {0, 0, 0});
    state.side = axis(body, 0, 1);
    state.up = axis(body, 1, 1);
    state.forward = axis(body, 2, -1);
    // Wheel height relative to the body's origin. With radius 0.32 and both ride heights 0.12 this
    // is 0.2, which puts the wheel's centre 0.32 above the floor, so the tyre touches it.
    const float front_y = spec.front_tyre_radius - spec.front_ride_height - droop.first;
    const float rear_y = spec.rear_tyre_radius - spec.rear_ride_height - droop.second;
    const float half = spec.wheelbase / 2;
    // The front pair comes first, and within each pair the wheel on negative x. The front axle
    // lies at negative z, matching the forward direction above.
    state.wheels[0].position = at(body, {-spec.front_half_track, front_y, -half});
    state.wheels[1].position = at(body, {spec.front_half_track, front_y, -half});
    state.wheels[2].position = at(body, {-spec.rear_half_track, rear_y, half});
    state.wheels[3].position = at(body, {spec.rear_half_track, rear_y, half});

    db::SpecDb* db = services_.db ? services_.db() : nullptr;
    options_ = car_face_options(db && db->forelap());
    // The view covers the whole page: an alpha cut would copy its empty parts over the widgets
    // drawn before the face and over the car's own mirror image, so it blends instead.
    options_.alpha_cut = 0;
    options_.view_alpha = clamp01(motion.alpha * alpha);

    // Lighting: the stage's light motion replaces the face's lights.
    const menu::StageMotion* light_motion = stage ? stage_->light_motion() : nullptr;
    const CarFaceLight light = stage_light(working, light_motion, stage_->time());
    menu_face3d::light(working, options_);
    SDL_GPUTexture* environment = nullptr;
    // A stream takes its reflection from the film and the stage from its blended maps. If either
    // has none yet, the widget's own image is used below.
    if (stream) {
        if (movies && movies->film_drawn && movies->film()) environment = movies->film()->reflection();
    } else if (stage) {
        environment = stage_->stage_environment();
    }
    if (!environment) environment = env_texture(project, pack, settings.image_path);
    set_reflection(options_, environment, stage);
    // Faces with the same code and colour share one visual, so its shadow and slant are set again
    // for every face before its items are made.
    give_shadow(visual, car_face_shadow(working, light, shadow_opacity), car->shadow, car->shadow_set);
    visual.slant = light.slant;

    items_.clear();
    model_items_.clear();
    // The backdrops are drawn first, onto the current render target.
    pass.backdrops = stage;
    // Below a fade of 0.02 the extra models are left out altogether; on the stage they are never
    // added.
    if (!stage && fade >= 0.02f)
        models_->add_model_motions(face.slots, settings, motion, project, pack, placed, spec,
                                   body_length(settings.car_code, spec), fade, frame_, model_items_);
    pass.mirror = settings.mirror && !stage && mirror_;
    if (pass.mirror) {
        // Without the fixed target size set below: the mirror has its own target.
        mirror_options_ = options_;
        // The mirror shows the extra models and the car but no shadows, which are added to the
        // main list alone.
        mirror_items_ = model_items_;
        visual.add_items(mirror_items_, state, eye, 1.0f / 60, nullptr, true, nullptr);
    }
    // The list holds the extra models first, then the shadows, then the car. Tyre contacts come in
    // with the shadows, and only on the stage.
    items_.insert(items_.end(), model_items_.begin(), model_items_.end());
    add_car_shadows(items_, visual, state, light, stage ? stage_->tyre_model() : nullptr, scratch_);
    visual.add_items(items_, state, eye, 1.0f / 60, nullptr, true, nullptr);

    if (services_.model_size) {
        const settings::PixelSize size = services_.model_size(page);
        // A size without area is ignored, and the view keeps its own choice.
        if (size.width > 0 && size.height > 0) {
            options_.fixed_width = size.width;
            options_.fixed_height = size.height;
        }
    }
    // Tells draw that the item lists and options in the members now belong to this face.
    pass.car = true;
    pass.view = view;
    pass.projection = projection;
    pass.eye = eye;
    pass.page = page;
    return pass;
}

} // namespace kelv
