#include "game/menu_pages/menu_cars.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/render/uploader.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/menu/project.h"
#include "game/menu_widgets/live_widget.h"
#include "game/sim/equipment.h"
#include "game/sim/program.h"
#include "game/sim/showroom.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

namespace kelv {

namespace {

using torv::LogLevel;
using torv::log_message;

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
        if (!disc) throw torv::FormatError("no disc is open");
        return sim::Program::load(*disc);
    };
    return s;
}

double ms_between(std::uint64_t from, std::uint64_t to) { return to > from ? double(to - from) / 1e6 : 0.0; }

bool fourth_game_model(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 64 && std::memcmp(bytes.data(), "CAR4", 4) == 0;
}

} // namespace

struct MenuCars::Sim {
    sim::Program program;
    sim::Showroom showroom;
    Sim(db::SpecDb& db, sim::Program p) : program(std::move(p)), showroom(db, program) {}
};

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

void MenuCars::Pool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    if (threads_.size() < 2) {
        try {
            threads_.push_back(start_ ? start_([this] { work(); }) : std::thread([this] { work(); }));
        } catch (const std::system_error&) {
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
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

MenuCars::MenuCars(App& app) : MenuCars(app_services(app)) {}

MenuCars::MenuCars(Services services)
    : services_(std::move(services)), pool_(std::make_unique<Pool>(services_.start_thread)) {}

MenuCars::~MenuCars() {
    // Queued loads go and running ones end before the cars they deliver to.
    pool_.reset();
    cars_.clear();
    if (services_.gpu)
        for (auto& [key, entry] : reflection_textures_) services_.gpu->release_texture(entry.second);
}

std::uint64_t MenuCars::now() const { return services_.ticks ? services_.ticks() : SDL_GetTicksNS(); }

void MenuCars::begin_frame(std::uint64_t frame) {
    frame_ = frame;
    for (auto& [widget, face] : faces_) face.drawn = false;
}

void MenuCars::end_frame() {
    std::erase_if(faces_, [](const auto& entry) { return !entry.second.drawn || entry.second.widget.expired(); });
    evict_ready();
}

void MenuCars::mark_drawn(const menu::LiveWidget& widget) {
    Face& face = faces_[&widget];
    if (face.widget.expired() || face.widget.lock().get() != &widget) face = Face{widget.weak_from_this()};
    face.drawn = true;
}

void MenuCars::evict_ready() {
    std::vector<std::pair<std::uint64_t, std::string>> ready;
    for (const auto& [key, car] : cars_)
        if (car->visual) ready.emplace_back(car->used, key);
    if (ready.size() <= kMaxReadyCars) return;
    std::sort(ready.begin(), ready.end());
    std::size_t excess = ready.size() - kMaxReadyCars;
    for (const auto& [used, key] : ready) {
        if (excess == 0 || used >= frame_) break;
        cars_.erase(key);
        --excess;
    }
}

std::int32_t MenuCars::paint_of(const std::vector<std::int32_t>& paints, int colour) {
    const int clamped = std::max(colour, 0);
    return paints.empty() ? clamped : paints[static_cast<std::size_t>(clamped) % paints.size()];
}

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
    if (!model || (!car4 && !race::CarVisual::is_vx3_car(*model)))
        throw torv::FormatError("no showroom model " + path);
    auto paint = services_.read(path + ".pat");
    std::vector<std::uint8_t> paint_bytes = paint ? std::move(*paint) : std::vector<std::uint8_t>{};

    record.spec = race::read_car_spec(*db, code);
    const std::vector<std::int32_t> paints = race::car_paints(*db, code);
    race::CarVisual::Options options;
    const int clamped = std::max(colour, 0);
    options.paint = paint_of(paints, colour);
    if (car4) options.body = race::mod_car_body(*db, code, true, 0, clamped);

    auto promise = std::make_shared<std::promise<std::unique_ptr<race::CarVisual>>>();
    auto job = promise->get_future();
    pool_->post([promise, gpu = services_.gpu, model = std::move(*model), paint = std::move(paint_bytes),
                 spec = record.spec, options, code] {
        try {
            promise->set_value(race::CarVisual::make_unuploaded(gpu, model, paint, spec, options, code));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    record.job = std::move(job);
    ++loads_started_;
    log_message(LogLevel::Info, "Menu car %s asked for (%.1f ms on the drawing thread)", code.c_str(),
                ms_between(record.asked_at, now()));
}

MenuCars::Car* MenuCars::car(const std::string& code, int colour) {
    const std::string key = code + "#" + std::to_string(colour);
    auto found = cars_.find(key);
    if (found == cars_.end()) {
        auto record = std::make_unique<Car>();
        record->asked_at = now();
        record->used = frame_;
        Car& car = *record;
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
        if (car.job.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
        try {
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
            if (now() - start >= kUploadBudgetNs) return nullptr;
            bool more = false;
            try {
                more = car.pending->upload_one();
            } catch (const std::exception& e) {
                log_message(LogLevel::Warn, "Menu car %s: %s", code.c_str(), e.what());
                car.pending.reset();
                car.failed = true;
                return nullptr;
            }
            if (!more) break;
        }
        car.visual = std::move(car.pending);
        log_message(LogLevel::Info, "Menu car %s ready %.1f ms after it was asked for", code.c_str(),
                    ms_between(car.asked_at, now()));
    }
    return car.visual ? &car : nullptr;
}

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
    reflection_textures_[picture.get()] = {picture, texture};
    return texture;
}

std::pair<float, float> MenuCars::body_length(const std::string& code, const race::CarSpec& spec) {
    if (const auto found = body_lengths_.find(code); found != body_lengths_.end()) return found->second;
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
    body_lengths_[code] = length;
    return length;
}

std::pair<float, float> MenuCars::wheel_droop(const std::string& code) {
    if (const auto found = wheel_droops_.find(code); found != wheel_droops_.end()) return found->second;
    std::pair<float, float>& droop = wheel_droops_[code];
    db::SpecDb* db = services_.db ? services_.db() : nullptr;
    if (!db || !services_.load_program) return droop;
    try {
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

} // namespace kelv
