// The race screen's pit stop menu: shown while the race world offers the player's car a stop,
// it fills the choice, runs the disc's pit movie and hands the choice to the race.

#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/race/screen/menu_sound.h"
#include "game/race/screen/race_session.h"
#include "game/race/flow/race_start.h"
#include "game/session/game_state.h"
#include "game/session/part_types.h"

namespace kelv {

namespace pad = race::pad;

namespace {

// Negative kinds are dropped before the cast, which would turn -1 into 4294967295. {3, -1, 5}
// comes out as {3, 5}, so a position in the result need not match the position in the input.
std::vector<std::uint32_t> as_kinds(const std::vector<int>& kinds) {
    std::vector<std::uint32_t> out;
    for (const int k : kinds)
        if (k >= 0) out.push_back(static_cast<std::uint32_t>(k));
    return out;
}

double race_seconds(const Race& race) {
    const std::int64_t start = race.flow.setup().own_start_times && !race.flow.cars.empty() ? race.flow.cars[0].start_ms : 0;
    return static_cast<double>(race.flow.clock / 3 - start) / 1000.0;
}

} // namespace

bool RaceScreen::update_pit_menu(App& app, const torv::MenuInput& input, double dt) {
    // 1. The gate.
    const bool finished = race_ && !race_->flow.cars.empty() && race_->flow.cars[0].finished;
    // Closing here posts no choice to the race. A finished car closes the menu too, unless a demo
    // runs or replay_paused_ is set.
    if (!race_ || race_->replaying || menus_run_ || (finished && !race_->demo.run() && !replay_paused_)) {
        pit_menu_active = false;
        return false;
    }
    RaceWorld& world = *race_->world;
    // 2. A new offer.
    const race::PitOffer offer = race::PitOffer::from_word(world.pit_offer(0));
    if (offer.made) {
        // The flag is set before the read, so a movie that fails to load is not looked for again
        // at the next offer.
        if (!pit_movie_read) {
            pit_movie_read = true;
            torv::Vfs* vfs = app.vfs();
            pit_movie = race::load_pit_movie([vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                if (!vfs) return std::nullopt;
                return vfs->read(path);
            });
        }
        const bool japanese = race_->release == 2;
        const int fitted_front = world.fitted_tire(0, 0), fitted_rear = world.fitted_tire(0, 1);
        std::vector<int> front = world.pit_tire_kinds(0, 0), rear = world.pit_tire_kinds(0, 1);
        std::vector<std::uint32_t> front_kinds = as_kinds(front), rear_kinds = as_kinds(rear);
        // Outside a single race the choice comes from the parts recorded for the current garage
        // car. Without a valid slot that has a record, the world's own lists stay.
        if (menus_ && !sequence_.empty() && sequence_ != "single_race") {
            const menu::GameState& state = menus_->state();
            const std::int32_t slot = state.current_car;
            if (slot >= 0 && static_cast<std::size_t>(slot) < state.garage.size() && state.garage[slot].has_record) {
                const menu::CarRecord& record = state.garage[static_cast<std::size_t>(slot)].record;
                // Parts are packed eight to a byte, lowest bit first: bit 27 is bit 3 of byte 3.
                const auto owned = [&record](std::int32_t bit) {
                    return ((record.parts[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1) != 0;
                };
                front_kinds = race::owned_tire_kinds(front, fitted_front, menu::parts_owned_from(25, japanese), owned);
                rear_kinds = race::owned_tire_kinds(rear, fitted_rear, menu::parts_owned_from(26, japanese), owned);
            }
        }
        pit_choice = race::pit_choice(offer, std::move(front_kinds), std::move(rear_kinds), fitted_front, fitted_rear,
                                      japanese);
        pit_menu_active = true;
        pit_car_waiting = false;
        torv::log_message(torv::LogLevel::Info, "Drive: the pit stop menu at %.1f s (tires %d, fuel %d)",
                          race_seconds(*race_), pit_choice.tires_offered ? 1 : 0, pit_choice.fuel_offered ? 1 : 0);
        pit_player.reset();
        if (pit_movie) {
            race::PitHostContext c;
            // The movie works on the member itself, so end_pit_menu reads what was last chosen
            // there. pit_choice is therefore filled before the player is built.
            c.choice = &pit_choice;
            c.word = [this](const std::string& key) { return hud_ ? hud_->word(key) : key; };
            // This can run inside the player's own advance or key call, so end_pit_menu clears the
            // active flag and leaves pit_player alone.
            c.exit = [this] { end_pit_menu(); };
            c.play_sound = race::menu_sound(app);
            pit_player = std::make_unique<race::StrobePlayer>(pit_movie, race::pit_host(std::move(c)));
            pit_player->horizontal = false;
            pit_player->vertical = true;
        }
    }
    // 3. The active menu.
    if (!pit_menu_active) return false;
    if (world.pit_offer_over(0)) {
        pit_menu_active = false;
        return false;
    }
    if (pit_player) {
        pit_player->advance(static_cast<float>(dt));
        const int v = input.vertical();
        const int h = input.horizontal();
        // These are the usual virtual key codes: 37 to 40 are left, up, right and down, and 32 is
        // space.
        if (v < 0) pit_player->key(38);
        if (v > 0) pit_player->key(40);
        if (h < 0) pit_player->key(37);
        if (h > 0) pit_player->key(39);
        const bool cross = (input.pressed & pad::kCross) != 0;
        if (cross) pit_player->key(32);
        // A click on a button counts as using the pointer.
        const bool pointed = hud_ && pit_player && hud_->point_movie(app.pointer_actions(), *pit_player);
        // The first sign of use calls pit_wait, and pit_car_waiting holds back further calls until
        // a new offer clears it.
        if ((v != 0 || h != 0 || cross || pointed) && !pit_car_waiting) {
            world.pit_wait(0);
            pit_car_waiting = true;
        }
    }
    // Read again here because a key or click above may have ended the menu within this frame.
    return pit_menu_active;
}

void RaceScreen::end_pit_menu() {
    if (!race_) {
        pit_menu_active = false;
        return;
    }
    const sim::rules::PadMail request = race::pit_request(pit_choice);
    torv::log_message(torv::LogLevel::Info, "Drive: the pit stop's choice at %.1f s: tires %d / %d, fuel %d",
                      race_seconds(*race_), request.front_tyres, request.rear_tyres, pit_choice.fuel_choice);
    race_->pad_recorder.post_pit(request);
    // A nonzero mode_choice means the B-Vex driver takes over. bvex_run_ and the race's driving
    // mode change together, and autodrive keeps its mode whatever was chosen.
    if (pit_choice.mode_offered && !setup_.autodrive) {
        bvex_run_ = pit_choice.mode_choice != 0;
        race_->set_driving_mode(bvex_run_);
    }
    pit_menu_active = false;
}

} // namespace kelv
