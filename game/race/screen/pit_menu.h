#pragma once

// The pit stop menu's side that needs no screen: the choice the disc's pit movie edits (tyres
// front and rear, refuelling, the driving mode), the tyre lists a garage car may be offered,
// the movie's host and the pit request that ends the menu.
//
// The movie is "menu/common/pitmenu.strb"; a file under 192 bytes or without "STRB" is
// ignored, a parse error logs the warning "Pit stop menu: %s".
//
// Bad input: host calls with missing, wrong-kind or huge arguments answer the disabled or
// no-change item; tyre kinds whose owned bit would lie beyond bit 95 are removed.
//
// Threads: plain values and functions; a host runs on its player's thread.

#include "game/race/flow/race_frame.h"
#include "game/race/movie/strobe_player.h"
#include "game/sim/rules/pad_frame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv::race {

inline constexpr const char* kPitMovie = "menu/common/pitmenu.strb";
// The tyre kind of no change in the pit request.
inline constexpr std::uint8_t kNoTireChange = 255;
// The highest owned-part bit a garage car record keeps.
inline constexpr std::int32_t kLastOwnedBit = 95;

struct PitChoice {
    bool tires_offered = false;
    bool fuel_offered = false;
    bool mode_offered = true;
    std::vector<std::uint32_t> front_kinds;
    std::vector<std::uint32_t> rear_kinds;
    std::int32_t front_choice = 0; // the number of kinds: no change
    std::int32_t rear_choice = 0;
    std::int32_t fuel_choice = 0;
    std::int32_t mode_choice = 0;
};

// What the race world offers car 0, read from its pit offer word.
struct PitOffer {
    bool made = false;
    bool tires = false;
    bool fuel = false;
    bool computer = false;
    static PitOffer from_word(std::uint32_t word);
};

std::shared_ptr<const StrobeMovie> load_pit_movie(const FileReader& read);

// Keeps the fitted kind and the kinds whose owned bit (kind + `owned_from`) is set; a bit
// beyond kLastOwnedBit (or below 0) counts as not owned. The order is kept.
std::vector<std::uint32_t> owned_tire_kinds(std::span<const int> kinds, int fitted, std::int32_t owned_from,
                                            const std::function<bool(std::int32_t bit)>& owned);

// The choice of a new offer: the kinds as given, each tyre choice on the fitted kind when
// tyres are offered and it is listed (else no change), fuel as offered, the mode as the
// computer drives now; `mode_offered` false on the Japanese release.
PitChoice pit_choice(const PitOffer& offer, std::vector<std::uint32_t> front, std::vector<std::uint32_t> rear,
                     int fitted_front, int fitted_rear, bool japanese);

// The pit request of the choice: kind 1, the chosen kinds (kNoTireChange outside the lists or
// without a tyre offer), and the refuel flag in the fourth byte.
sim::rules::PadMail pit_request(const PitChoice& choice);

struct PitHostContext {
    PitChoice* choice = nullptr;
    // The HUD's word of a key ("Tire_03", "DoFeed", ...).
    std::function<std::string(const std::string&)> word;
    std::function<void()> exit;
    std::function<void(const std::string&)> play_sound;
};
// The names, compared in upper case: "ITEM", "NITEM", "RETURNVAL", "DEFAULTVAL", "EXIT",
// "PLAY_SOUND"; anything else answers undefined.
StrobePlayer::Host pit_host(PitHostContext context);

} // namespace kelv::race
