#include "game/screens/saves_screens.h"

#include "engine/base/file.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"

#include <algorithm>
#include <cstdlib>

namespace kelv {

namespace {

using torv::PadButton;
using torv::pad_bit;

// Until the saved-game list lands, the running menus' save is all this screen offers.
class SavesScreen final : public Screen {
public:
    explicit SavesScreen(SavesHooks hooks) : hooks_(std::move(hooks)) {}

    void update(App& app, double) override {
        const std::uint16_t pressed = app.menu_input().pressed;
        if (pressed & pad_bit(PadButton::Triangle)) {
            app.pop();
            return;
        }
        if ((pressed & pad_bit(PadButton::Cross)) && hooks_.save_now) {
            const std::string error = hooks_.save_now();
            note_ = error.empty() ? std::string("Saved.") : error;
        }
    }

    void render(App&, torv::Ui& ui) override {
        ui.header("SAVED GAMES", "");
        ui.text(16, 48, "The list of saved games is not available here yet.", torv::colors::kDim);
        if (!note_.empty()) ui.text(16, 64, note_, torv::colors::kText);
        ui.footer(hooks_.save_now ? "{Cross}: save now  {Triangle}: back" : "{Triangle}: back");
    }

private:
    SavesHooks hooks_;
    std::string note_;
};

class EarlierSavesScreen final : public Screen {
public:
    EarlierSavesScreen(menu::TransferChoice choice, std::function<void(std::optional<save::EarlierGame>)> answer)
        : choice_(std::move(choice)), answer_(std::move(answer)) {}

    ~EarlierSavesScreen() override { give({}); }

    void update(App& app, double) override {
        const torv::MenuInput& input = app.menu_input();
        const int count = static_cast<int>(choice_.games.size());
        if (count > 0) row_ = std::clamp(row_ + input.vertical(), 0, count - 1);
        if (input.pressed & pad_bit(PadButton::Triangle)) {
            give({});
            app.pop();
        } else if ((input.pressed & pad_bit(PadButton::Cross)) && count > 0) {
            give(choice_.games[static_cast<std::size_t>(row_)]);
            app.pop();
        }
    }

    void render(App&, torv::Ui& ui) override {
        ui.header("EARLIER SAVES", choice_.probe == menu::Probe::licenses ? "licenses" : "credits");
        const int count = static_cast<int>(choice_.games.size());
        if (count == 0) ui.text(16, 48, "No earlier game's save was found.", torv::colors::kDim);
        const int first = torv::Ui::list_window(count, row_, 25);
        for (int k = 0; k < 25 && first + k < count; ++k) {
            const float y = 26 + 12.0f * static_cast<float>(k);
            if (first + k == row_) ui.fill(4, y - 2, 600, 12, torv::colors::kHighlight);
            const save::EarlierGame& game = choice_.games[static_cast<std::size_t>(first + k)];
            ui.text(8, y, torv::Ui::clip(game.source + "   " + game.name, 590), torv::colors::kText);
        }
        ui.footer(count > 0 ? "{Cross}: take it  {Triangle}: no transfer" : "{Triangle}: no transfer");
    }

private:
    void give(std::optional<save::EarlierGame> game) {
        if (!answer_) return;
        auto answer = std::move(answer_);
        answer_ = nullptr;
        answer(std::move(game));
    }

    menu::TransferChoice choice_;
    std::function<void(std::optional<save::EarlierGame>)> answer_;
    int row_ = 0;
};

} // namespace

ScreenPtr make_saves_screen(App&, SavesHooks hooks) { return std::make_unique<SavesScreen>(std::move(hooks)); }

ScreenPtr make_earlier_saves_screen(menu::TransferChoice choice,
                                    std::function<void(std::optional<save::EarlierGame>)> answer) {
    return std::make_unique<EarlierSavesScreen>(std::move(choice), std::move(answer));
}

std::string torv_data_dir() {
    std::string path;
    if (const char* dir = std::getenv("KELV_TORV_DIR"))
        path = dir;
    else if (const char* home = std::getenv("HOME"))
        path = std::string(home) + "/Library/Application Support/Torvane/Torvane/";
    return !path.empty() && torv::host_is_directory(path) ? path : std::string();
}

} // namespace kelv
