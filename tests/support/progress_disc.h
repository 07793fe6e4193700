#pragma once

// A small full-edition disc that the progress player can play from power on to a saved
// game, as files for a RuntimeKit or a disc image: the main script that installs the game
// natives; the projects "boot" (pages "LanguageRoot", "ConfirmDialog" asking twice,
// "MovieRoot" left with start), "arcade" (the title page "TopRoot" with the buttons "Arcade"
// and "VXmode"), "newgame" (two card questions, a name keyboard whose last key is
// "key_enter", three closing questions, then the game's data saved through the card
// manager) and "vxmode" (the map "TopRoot"; "PresentRoot" and "ConfirmDialog" while any race
// has been won, the present being the car "present_car" and the course "course_a"); and a
// database with the default plan's cars and RACE rows of 124 bytes.
//
// The career module "VXmodeProject" (assembled scripts, no natives): an event's sub-races
// are the event code itself, none for "beg_empty00001", and "pro_champ00301_1" to "_3" for
// the championship "pro_champ00301"; `wonRace` is whether the event's own race unit holds a
// first place; the completion is 20 permille per first place. Event lists, element 0 the
// name: BeginnerHallEvents ("BeginnerHall": beg_a00001, beg_b00001, beg_empty00001),
// ProfessionalHallEvents ("ProfessionalHall": pro_a00001, pro_champ00301, pr_vxworld_1000),
// and in AllEvents also "ExtremeHall" (ext_a00001), "EnduranceHall" (end_a00001),
// "SpecialHall" (sp_a00001 to sp_h00001), a text and an empty array.
//
// Licence tests with RACE rows: l0b, l0a and lib 1 to 16, lia 1 to 8, l0s 1 to 16 of which
// l0s0001 carries no medal times; the others carry kGold, kSilver and kBronze.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelv::test {

struct ProgressDisc {
    static constexpr std::uint32_t kGold = 61'234;
    static constexpr std::uint32_t kSilver = 72'345;
    static constexpr std::uint32_t kBronze = 83'456;

    // Breaks, each making one step of the player stop.
    bool ask_language = true;          // false: the boot project opens on the card question
    bool language_answers = true;      // "English" leads to the card question
    std::string after_movie = "arcade"; // the project the movie page asks for
    std::string title_page = "TopRoot";
    std::string mode_button = "VXmode";
    std::string new_game_project = "newgame"; // empty: the title asks for none
    int closing_questions = 3;
    bool save_new_game = true;
    std::string career_project = "vxmode";
    std::string map_page = "TopRoot";
    bool present_answers = true;
    // Career functions left out of the scripts by name, and event data of wrong kinds.
    std::vector<std::string> missing_functions;
    bool wrong_kinds = false;
    // A script error in `wonRace`.
    bool won_throws = false;
    // The bytes of every RACE row (the medal times end at 124).
    std::uint32_t race_row_size = 124;

    // Path to bytes, for MemoryFiles or a disc volume.
    std::map<std::string, std::vector<std::uint8_t>> files() const;
};

} // namespace kelv::test
