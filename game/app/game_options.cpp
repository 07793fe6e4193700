/*
 * Reads and writes controller and steering options as entries in a game state's option map, in the
 * same way for the running menus and for a save on disk. The two subclasses differ in where
 * state() comes from and in what follows an edit: one flags the live state, the other notes the
 * edit and writes the save at close(). Without a state, reads answer as if nothing were stored and
 * writes do nothing. A port's controller settings are one text, so a setter copies the
 * configuration from port(), changes the copy and stores the whole through set_port().
 */
#include "game/app/game_options.h"

#include "engine/base/log.h"
#include "game/app/app.h"
#include "game/save/save_codes.h"
#include "game/save/save_document.h"
#include "game/save/save_folder.h"
#include "game/save/save_library.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <utility>
#include <variant>

namespace kelv {

namespace {

using input::Device;

// Matches the rule for ports and players: 1 is the second, any other number the first.
std::string suffix(int n) { return n == 1 ? "_2p" : "_1p"; }

// Only a text can hold a controller block: the text form of a number is never 192 digits.
std::string_view stored_text(const menu::GameState* state, std::string_view name) {
    // A missing state, a missing entry and an entry that is not text all give an empty view.
    // Otherwise the view points into the state's own string and holds only until that option is
    // written or removed.
    if (!state) return {};
    const auto it = state->options.find(name);
    if (it == state->options.end()) return {};
    const auto* text = std::get_if<std::string>(&it->second);
    return text ? std::string_view(*text) : std::string_view();
}

class RunningOptions final : public GameOptions {
public:
    // Keeps only the address, so the game state must outlive this object.
    explicit RunningOptions(menu::GameState& state) : state_(&state) {}
    menu::GameState* state() override { return state_; }
    void changed() override { state_->changed = true; }

private:
    menu::GameState* state_;
};

class SavedOptions final : public GameOptions {
public:
    SavedOptions(std::unique_ptr<SavedGame> document, std::string reason, std::string backups)
        : document_(std::move(document)), reason_(std::move(reason)), backups_(std::move(backups)) {}
    // A null document means there is nothing to edit, and reason_ then says why.
    menu::GameState* state() override { return document_ ? &document_->state() : nullptr; }
    std::string why() const override { return reason_; }
    void changed() override { dirty_ = true; }
    std::string close() override {
        if (!document_ || !dirty_) return {};
        // dirty_ says that a setter ran, not that a value differs. Switching an option on and off
        // again ends here without a write, and so without a new backup.
        if (!document_->changed()) return {};
        dirty_ = false;
        std::string error;
        if (document_->write(backups_, error)) return {};
        torv::log_message(torv::LogLevel::Warn, "Controls: the saved game was not written: %s", error.c_str());
        return error;
    }

private:
    std::unique_ptr<SavedGame> document_;
    std::string reason_;
    std::string backups_;
    bool dirty_ = false;
};

// The saved game of the library as the saved-game options edit it.
class DocumentSave final : public SavedGame {
public:
    // Takes over the document, and state() hands out a reference into it, so that reference is
    // valid only as long as this object lives.
    explicit DocumentSave(save::SaveDocument document) : document_(std::move(document)) {}
    menu::GameState& state() override { return document_.game; }
    bool changed() const override { return document_.changed(); }
    bool write(const std::string& backups, std::string& error) override {
        save::SaveDocument::WriteResult result = document_.write(backups);
        // The message is handed on whatever the outcome; only the returned value tells whether the
        // save was written.
        error = std::move(result.message);
        return result.written;
    }

private:
    save::SaveDocument document_;
};

} // namespace

const input::PortConfig& GameOptions::port(int port) {
    const bool second = port == 1;
    PortCache& cache = ports_[second ? 1 : 0];
    const std::string_view text = stored_text(state(), second ? "controllers_2p" : "controllers_1p");
    // Comparing the text on each read also catches changes made straight in the state, without
    // set_port(). The filled flag is needed because an empty stored text equals the cache's
    // initial text, and the configuration would then never be built.
    if (!cache.filled || text != cache.text) {
        cache.config = input::port_from_text(text);
        // A copy is needed here, as the view points into the state's string, which a later write
        // may replace.
        cache.text.assign(text);
        cache.filled = true;
    }
    return cache.config;
}

void GameOptions::set_port(int port, const input::PortConfig& config) {
    menu::GameState* s = state();
    if (!s) return;
    // The cache is left alone: the next port() sees that the text differs and builds the
    // configuration again from what was stored.
    s->options.insert_or_assign("controllers" + suffix(port), menu::OptionValue(input::port_text(config)));
    changed();
}

void GameOptions::set_vibration(int p, bool on) {
    // Works on a copy because port() returns a reference into the cache. Changing that directly
    // would leave the cache out of step with the stored text.
    input::PortConfig config = port(p);
    input::set_option(config, "VIBRATION", on);
    set_port(p, config);
}

void GameOptions::set_wheel_feedback(int p, bool on) {
    input::PortConfig config = port(p);
    input::set_option(config, "WHEEL FEEDBACK", on);
    set_port(p, config);
}

bool GameOptions::active_steering(int player) {
    menu::GameState* s = state();
    return s && s->option_int("active_steering" + suffix(player), 0) != 0;
}

void GameOptions::set_active_steering(int player, bool on) {
    menu::GameState* s = state();
    if (!s) return;
    s->options.insert_or_assign("active_steering" + suffix(player), menu::OptionValue(std::int32_t{on ? 1 : 0}));
    changed();
}

std::string GameOptions::steering_type(int player) {
    menu::GameState* s = state();
    std::string type = s ? s->option_text("steering_assist" + suffix(player)) : std::string();
    // Any other stored text, or none, reads as "AMATEUR". The setter stores its text unchecked, so
    // an unknown type is kept in the state but still reads back as "AMATEUR".
    return type == "SIMULATION" || type == "PROFESSIONAL" ? type : "AMATEUR";
}

void GameOptions::set_steering_type(int player, const std::string& type) {
    menu::GameState* s = state();
    if (!s) return;
    s->options.insert_or_assign("steering_assist" + suffix(player), menu::OptionValue(type));
    changed();
}

bool GameOptions::power_assist(int p) {
    return input::get_feedback(port(p)[Device::cheetah], Device::cheetah, "POWER_ASSIST") != 0;
}

void GameOptions::set_power_assist(int p, bool on) {
    input::PortConfig config = port(p);
    input::set_feedback(config[Device::cheetah], Device::cheetah, "POWER_ASSIST", on ? 1 : 0);
    set_port(p, config);
}

int GameOptions::force_strength(int p) { return input::get_feedback(port(p)[Device::cheetah], Device::cheetah, "POWER"); }

void GameOptions::set_force_strength(int p, int strength) {
    input::PortConfig config = port(p);
    input::set_feedback(config[Device::cheetah], Device::cheetah, "POWER", strength);
    set_port(p, config);
}

void GameOptions::restore_keys(int p) {
    input::PortConfig config = port(p);
    for (std::size_t i = 0; i < input::kDeviceCount; ++i) {
        const auto device = static_cast<Device>(i);
        // The feedback has to be taken out before the default configuration overwrites the device,
        // and put back afterwards.
        std::vector<std::uint8_t> feedback = std::move(config[device].feedback);
        config[device] = input::default_config(device);
        config[device].feedback = std::move(feedback);
    }
    set_port(p, config);
}

bool GameOptions::keys_changed(int p) {
    const input::PortConfig& config = port(p);
    for (std::size_t i = 0; i < input::kDeviceCount; ++i) {
        const auto device = static_cast<Device>(i);
        if (input::keys_changed(config[device], device)) return true;
    }
    return false;
}

std::unique_ptr<GameOptions> running_game_options(menu::GameState& state) {
    return std::make_unique<RunningOptions>(state);
}

std::unique_ptr<GameOptions> saved_game_options(std::unique_ptr<SavedGame> document, std::string reason,
                                                std::string backups) {
    return std::make_unique<SavedOptions>(std::move(document), std::move(reason), std::move(backups));
}

std::unique_ptr<GameOptions> saved_game_options(App& app) {
    // Builds an object without a document, so state() is null and why() gives the reason.
    auto none = [](std::string reason) { return saved_game_options(nullptr, std::move(reason), {}); };
    Disc* disc = app.disc();
    if (disc && disc->disc_info.game == Game::forelap) return none("Pistaro 4 Forelap keeps these in its own Options.");
    if (!app.db()) return none("This disc has no game to hold them.");
    // Trailing separators are cut, so "saves/" becomes "saves". The loop stops at two characters,
    // which leaves a root such as "/" as it is.
    std::string folder = app.save_dir();
    while (folder.size() > 2 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    // Without a disc the code is empty, but the search for a save still goes ahead with it.
    const std::string code = disc ? disc->disc_info.save_code : std::string();
    const save::SaveLibrary library(folder, code);
    const std::string card = library.current();
    if (card.empty() || !library.holds_game(card))
        return none("No game is saved yet: these are the game's own and come with its first save.");
    save::EditPlace place;
    place.path = (std::filesystem::path(card) / save::game_folder_name(code)).string();
    std::string error;
    // The database is dereferenced here, which relies on the app.db() test above.
    auto document = save::SaveDocument::open(place, save::database_codes(*app.db()), code, &error);
    if (!document) return none("The saved game could not be read: " + error);
    return saved_game_options(std::make_unique<DocumentSave>(std::move(*document)), {},
                              (std::filesystem::path(folder) / "backups").string());
}

} // namespace kelv
