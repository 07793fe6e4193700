#include "game/race/race_start_screen.h"

#include "game/app/app.h"

namespace kelv {

namespace {

class RaceStartScreen final : public Screen {
public:
    explicit RaceStartScreen(RaceStart start) : start_(std::move(start)) {}

    void update(App& app, double) override {
        if (done_) return;
        done_ = true;
        if (start_.menus) {
            start_.menus->write_result();
            start_.menus->finish_project();
        }
        app.pop();
    }
    void render(App&, torv::Ui&) override {}

private:
    RaceStart start_;
    bool done_ = false;
};

} // namespace

ScreenPtr make_race_screen(App&, const RaceStart& start) { return std::make_unique<RaceStartScreen>(start); }

} // namespace kelv
