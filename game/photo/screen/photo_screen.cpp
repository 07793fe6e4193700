/*
 * Shows a notice naming the requested course and car until Triangle or Cross is pressed, then
 * finishes the menu runtime, if there is one, and pops itself.
 */
#include "game/photo/screen/photo_screen.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/menu/runtime.h"
#include "game/session/game_state.h"

namespace kelv {

namespace {

class PhotoScreen final : public Screen {
public:
    PhotoScreen(menu::Runtime* runtime, menu::RaceRequest request)
        : runtime_(runtime), request_(std::move(request)) {}

    void update(App& app, double) override {
        if (!(app.menu_input().pressed & (torv::pad_bit(torv::PadButton::Triangle) | torv::pad_bit(torv::PadButton::Cross))))
            return;
        if (runtime_) {
            runtime_->state().next_sequence.clear();
            runtime_->finish();
        }
        // Popping comes last, so no member is used after the application is told to drop this
        // screen.
        app.pop();
    }

    void render(App&, torv::Ui& ui) override {
        ui.header("PHOTO SHOOT", request_.course_code);
        ui.text(16, 48, "Photo shoots at " + request_.course_code + " with " + request_.car_code + " cannot run here yet.",
                torv::colors::kDim);
        ui.footer("{Cross}: back to the menus");
    }

private:
    menu::Runtime* runtime_;
    menu::RaceRequest request_;
};

} // namespace

// The request is copied, but the runtime is held by plain pointer and has to outlive the screen.
ScreenPtr make_photo_screen(App&, menu::Runtime* runtime, const menu::RaceRequest& request) {
    return std::make_unique<PhotoScreen>(runtime, request);
}

} // namespace kelv
