#pragma once

// The photo-shoot screen's test kit: menus that record what the screen asks of them, a
// request, a photo location recipe (crpm_writer.py), an App on a disc whose course "c1" has
// that location, and the race world's hooks with the program's tables. Header only: it
// compiles with the test's own include paths (link kelv_photo_screen and kelv_shell).

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/photo_screen/photo_menus.h"
#include "game/race/world/race_world.h"
#include "game/session/game_state.h"
#include "game/session/race_request.h"
#include "game/shell/screen_table.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/running_app.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

// Menus that record what the screen asks of them.
struct RecordingMenus final : PhotoMenus {
    menu::GameState game;
    std::shared_ptr<menu::PhotoShoot> shoot;
    std::shared_ptr<menu::PhotoPicture> photo;
    std::vector<std::string> projects;
    std::vector<bool> direction_keys;
    int pad_steps = 0;
    int menu_steps = 0;
    bool face_open = false;
    bool done = false;
    int leaves = 0;
    std::vector<std::string> days;
    std::vector<std::string> notes;
    std::vector<float> steps_apertures{1.4f, 2.0f};
    bool measuring = false;
    int throws = 0;
    // Called at each pad step with the shoot (moves the car, changes modes).
    std::function<void(menu::PhotoShoot&)> on_pad;
    // The car box's centre as each step of the menus saw it.
    std::vector<photo::Vec3> box_centres;
    std::vector<float> distances;

    menu::GameState& state() override { return game; }
    void set_shoot(std::shared_ptr<menu::PhotoShoot> s) override { shoot = std::move(s); }
    void set_picture(std::shared_ptr<menu::PhotoPicture> p) override { photo = std::move(p); }
    std::shared_ptr<menu::PhotoPicture> picture() const override { return photo; }
    void start_project(const std::string& name) override { projects.push_back(name); }
    void send_input(const torv::MenuInput&, bool keys) override { direction_keys.push_back(keys); }
    void step_pad(const torv::PadState&, menu::PhotoShoot& s) override {
        ++pad_steps;
        if (on_pad) on_pad(s);
    }
    void step_menus() override {
        if (throws > 0) {
            --throws;
            throw std::runtime_error("boom");
        }
        ++menu_steps;
        if (shoot) {
            box_centres.push_back(shoot->camera.car_box.centre);
            distances.push_back(shoot->subject_distance);
        }
    }
    bool render_face_open() override { return face_open; }
    // Faces drawn over a white picture at each draw.
    std::vector<std::pair<PhotoFace, SDL_FRect>> faces;
    void draw(torv::Ui& ui, float, float, const PhotoFaceDraw& draw_face) override {
        if (faces.empty()) return;
        SDL_SetRenderDrawColor(ui.renderer, 255, 255, 255, 255);
        SDL_RenderClear(ui.renderer);
        for (const auto& [face, rect] : faces) draw_face(face, {}, rect, 1.0f);
    }
    bool finished() const override { return done; }
    void leave() override {
        ++leaves;
        done = true;
    }
    void photo_day(const std::string& course) override { days.push_back(course); }
    std::vector<float> apertures() override { return steps_apertures; }
    std::string option_text(const std::string& name) override { return game.option_text(name); }
    void note(const std::string& text) override { notes.push_back(text); }
    void use_text_measure(bool on) override { measuring = on; }
};

inline menu::RaceRequest request_for(const std::string& course, const std::string& car = "a") {
    menu::RaceRequest request;
    request.sequence = "photo_shoot";
    request.course_code = course;
    request.car_code = car;
    return request;
}

// A car place inside the one cell, facing +y; the camera 10 units south of it.
inline const char* kPhotoLocation = R"({"shapes": [[[[-50, -50], [50, -50], [50, 50], [-50, 50]]]],
  "cells": [{"flags": 0, "shape": 0, "look": [0, 0], "eye_min": 0, "eye_max": 100}],
  "camera_start": [0, -10], "car_at": [20, 0], "car_heading": 0,
  "map_min": [-60, -60], "map_max": [60, 60], "drag_min": [-50, -50], "drag_max": [50, 50]})";

// An App on a disc with the race course "c1" and car "a"; `location` becomes its section 51.
struct ShootApp {
    RunningApp run;
    std::filesystem::path iso;
    // `before_init` may fill the data folder first; with `gpu` the App draws through the GPU on
    // the X server the test started.
    explicit ShootApp(const CourseBytes& location, std::vector<std::string> keys = {},
                      const std::function<void(const std::filesystem::path& data)>& before_init = {},
                      bool gpu = false)
        : run(std::move(keys), before_init, &shell::screen_table, gpu) {
        EXPECT_TRUE(run.up);
        RaceDiscSpec spec;
        spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}};
        spec.photo_location = location;
        SessionRaceDisc files = session_race_disc(spec);
        GameDiscSpec disc = full_disc(files.files);
        disc.program = files.program;
        iso = make_game_iso(run.dir / "game.iso", disc);
        EXPECT_EQ(run.app.open_disc(iso.string()), "");
        // Something under the shoot for it to pop to.
        run.app.push(std::make_unique<Idle>());
        run.app.apply_screen_changes();
    }
    struct Idle final : Screen {
        void update(App&, double) override {}
        void render(App&, torv::Ui&) override {}
    };
};

inline WorldHooks photo_hooks() {
    WorldHooks hooks;
    hooks.tables = &fake_spec();
    return hooks;
}

} // namespace kelv::test
