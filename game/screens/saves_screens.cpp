#include "game/screens/saves_screens.h"

#include "engine/base/file.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/save/earlier_save.h"
#include "game/screens/file_window.h"
#include "game/screens/page_header.h"
#include "game/screens/page_rows.h"

#include <SDL3/SDL_stdinc.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

namespace kelv {

namespace {

using torv::PadButton;
using torv::pad_bit;
namespace colors = torv::colors;

std::string grouped(std::int64_t credits);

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

// Files above this size are refused before they are read: the largest earlier save, a card
// image with its error-correction bytes, is under 9 MB.
constexpr std::uint64_t kLargestPickedFile = 16u << 20;

const SDL_DialogFileFilter kFiles[] = {
    {"Torvane save, PS2 memory card or save", "sav;ps2;mcd;bin;psu;raw"},
    {"All files", "*"},
};

std::string licence_words(bool b, bool a) {
    if (b && a) return "B and A licenses";
    if (b) return "B license";
    if (a) return "A license";
    return "no B or A license";
}

// Held when the results of the eight tests from `first` are all passes (top bit clear).
bool licence_held(const std::vector<std::int8_t>& results, std::size_t first) {
    if (results.size() < 16) return false;
    for (std::size_t i = first; i < first + 8; ++i)
        if (results[i] < 0) return false;
    return true;
}

class EarlierSavesScreen final : public Screen {
public:
    EarlierSavesScreen(menu::TransferChoice choice, std::function<void(std::optional<save::EarlierGame>)> answer)
        : choice_(std::move(choice)), answer_(std::move(answer)) {}

    ~EarlierSavesScreen() override { give({}); }

    void update(App& app, double) override {
        if (file_window_.waiting()) {
            take_file();
            return;
        }
        build(app);
        rows_.update(app);
        if (pending_) std::exchange(pending_, nullptr)();
        if (app.menu_input().pressed & pad_bit(PadButton::Triangle)) give({});
        if (answered_) app.pop();
    }

    void render(App& app, torv::Ui& ui) override {
        const bool third = choice_.third_games, forelap = choice_.forelap_games;
        page_header(app, ui, third && forelap ? "EARLIER GAMES" : forelap ? "VX4 FORELAP GAMES" : "PISTARO 3 GAMES",
                    "Transfer to Pistaro 4", "< Back to game");
        build(app);
        std::string intro;
        if (forelap)
            intro = third ? "Choose the Pistaro 3 or VX4 Forelap game to transfer licenses from."
                          : "Choose the VX4 Forelap game to transfer licenses from.";
        else
            intro = choice_.probe == menu::Probe::licenses ? "Choose the Pistaro 3 game to transfer from."
                                                           : "Choose the Pistaro 3 game to transfer credits from.";
        ui.text(24, 32, intro, colors::kAccent);
        const float w = ui.screen_width();
        rows_.render(ui, torv::UiRect{20, 46, w - 40, 248}, true);
        ui.text(24, 302, torv::Ui::clip(status(), w - 48),
                message_is_error_ && !file_window_.waiting() ? colors::kBad : colors::kDim);
        ui.footer(rows_.hint() + "  {Triangle}: back to the game, nothing transferred");
    }

private:
    void build(App& app) {
        rows_.rows.clear();
        for (const save::EarlierGame& game : choice_.games)
            rows_.action(game.source + "   " + summary(game), value(game), "transfer from this game",
                         [this, game] { pending_ = [this, game] { give(game); }; });
        const char* files = choice_.third_games && choice_.forelap_games
                                ? "a Torvane save, a VX3 or VX4 Forelap PS2 card image or save"
                            : choice_.forelap_games ? "a VX4 Forelap PS2 card image or save"
                                                    : "a Torvane save, a PS2 memory card image or save";
        rows_.action("Choose a file", files, "choose the file", [this, &app] {
            pending_ = [this, &app] { file_window_.open_file(app, kFiles, 2); };
        });
        rows_.action("Back to the game", "nothing transferred", "back", [this] { pending_ = [this] { give({}); }; });
    }

    std::string summary(const save::EarlierGame& game) const {
        if (game.kind == 1) {
            const std::int32_t held = save::transferred_licenses(game, choice_.region);
            return "VX4 Forelap   " + licence_words(held >= 1, held >= 2);
        }
        return "Cr. " + grouped(game.credits) + "   " +
               licence_words(licence_held(game.licenses, 0), licence_held(game.licenses, 8));
    }

    static std::string value(const save::EarlierGame& game) {
        std::string text = game.name;
        if (game.current) text += ", being played";
        if (game.time != 0) {
            const std::time_t when = static_cast<std::time_t>(game.time);
            std::tm local{};
            char date[32];
            if (localtime_r(&when, &local) && std::strftime(date, sizeof date, "%Y-%m-%d", &local) > 0)
                text += std::string("   ") + date;
        }
        return text;
    }

    std::string status() const {
        if (file_window_.waiting()) return "Choose a file in the window that opened.";
        if (!message_.empty() || !choice_.third_games) return message_;
        if (choice_.searched_folder.empty()) return "Torvane's games: Choose a file, then Torvane's saves folder.";
        return (choice_.games.empty() ? "No Torvane game in " : "Torvane's games: ") + choice_.searched_folder;
    }

    void refuse(std::string text) {
        message_ = std::move(text);
        message_is_error_ = true;
    }

    void take_file() {
        std::string path, error;
        if (!file_window_.take(path, error)) return;
        if (path.empty()) {
            if (!error.empty()) refuse(std::move(error));
            return;
        }
        const std::string prefix =
            choice_.forelap_games ? "Not a game to transfer from: " : "Not a Pistaro 3 game for this disc: ";
        std::vector<std::uint8_t> bytes;
        try {
            std::unique_ptr<torv::File> file = torv::File::open(path);
            if (!file) return refuse("The file could not be read: " + path);
            if (file->size() > kLargestPickedFile)
                return refuse("Not a game to transfer from: it is larger than 16 MiB, more than any earlier save.");
            bytes = file->read_at(0, static_cast<std::size_t>(file->size()));
        } catch (const torv::FormatError&) {
            return refuse("The file could not be read: " + path);
        }
        std::string reason;
        std::optional<save::EarlierGame> game =
            save::read_earlier_file(bytes, path, choice_.region, &reason, choice_.forelap_games);
        if (game && game->kind == 0 && !choice_.third_games) {
            game.reset();
            reason = "a Pistaro 3 game gives no licenses on this disc";
        }
        if (game) give(std::move(game));
        else refuse(prefix + reason + ".");
    }

    void give(std::optional<save::EarlierGame> game) {
        if (answered_) return;
        answered_ = true;
        if (answer_) answer_(std::move(game));
    }

    menu::TransferChoice choice_;
    std::function<void(std::optional<save::EarlierGame>)> answer_;
    PageRows rows_;
    FileWindow file_window_;
    std::function<void()> pending_;
    std::string message_;
    bool message_is_error_ = false;
    bool answered_ = false;
};

// The credits with a comma between groups of three digits, the sign in front.
std::string grouped(std::int64_t credits) {
    const std::uint64_t magnitude =
        credits < 0 ? 0 - static_cast<std::uint64_t>(credits) : static_cast<std::uint64_t>(credits);
    std::string digits = std::to_string(magnitude), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return credits < 0 ? "-" + out : out;
}

} // namespace

ScreenPtr make_saves_screen(App&, SavesHooks hooks) { return std::make_unique<SavesScreen>(std::move(hooks)); }

ScreenPtr make_earlier_saves_screen(menu::TransferChoice choice,
                                    std::function<void(std::optional<save::EarlierGame>)> answer) {
    return std::make_unique<EarlierSavesScreen>(std::move(choice), std::move(answer));
}

// The process environment as it is now (SDL's own copy is taken once, at its first use).
std::string torv_data_dir() {
    std::string path;
    if (const char* dir = SDL_getenv_unsafe("KELV_TORV_DIR")) {
        path = dir;
    } else if (const char* data = SDL_getenv_unsafe("XDG_DATA_HOME"); data && *data) {
        path = std::string(data) + "/Torvane/Torvane/";
    } else if (const char* home = SDL_getenv_unsafe("HOME"); home && *home) {
        path = std::string(home) + "/.local/share/Torvane/Torvane/";
    }
    return !path.empty() && torv::host_is_directory(path) ? path : std::string();
}

} // namespace kelv
