#pragma once

// The tool's command handlers outside its main file and its sub-programs. A handler takes
// the opened disc and the arguments after the disc path; its result is the exit status.
// A sub-program returns -1 for a command line that is not its own.

#include "game/disc/disc.h"

#include <string>
#include <vector>

namespace kelvtool {

// The tool's code is written over the game's names.
using namespace kelv;

using Args = std::vector<std::string>;

// Prints "<name>: not built yet" on standard error; returns 1.
int not_built(const char* name);

int cmd_menu_run(kelv::Disc& disc, const Args& args);
int cmd_menu_names(kelv::Disc& disc, const Args& args);
int cmd_save(kelv::Disc& disc, const Args& args);
int cmd_xfer(kelv::Disc& disc, const Args& args);
int cmd_db_strings(kelv::Disc& disc, const Args& args);

} // namespace kelvtool

namespace kelvtool {

int cmd_sound(Disc& disc, const Args& args);
// The sound command's session-wav: one car driven through the simulation session into the
// race sound by a script of pedal phases, rendered into a WAV file.
int sound_session_wav(Disc& disc, const Args& args);
int cmd_forelap(Disc& disc, const Args& args);

} // namespace kelvtool

namespace kelvtool {


// The car, road and drive commands.
int sim_main(int argc, char** argv);
void sim_usage();
// sound compare and sound players.
int sound_main(int argc, char** argv);
// gpb.
int menudraw_main(int argc, char** argv);

int cmd_ai(Disc& disc, const Args& args);
int cmd_race(Disc& disc, const Args& args);
int cmd_sweep(Disc& disc, const Args& args);
int cmd_textures(Disc& disc, const Args& args);
int cmd_carscripts(Disc& disc, const Args& args);
int cmd_looks(Disc& disc, const Args& args);
int cmd_photo(Disc& disc, const Args& args);
int cmd_state_hash(Disc& disc, const Args& args);
int cmd_car_digests(Disc& disc, const Args& args);
int cmd_carlods(Disc& disc, const Args& args);
int cmd_tables(Disc& disc, const Args& args);
int cmd_regions(Disc& disc, const Args& args);
int cmd_modcar(Disc& disc, const Args& args);
int cmd_cardb(Disc& disc, const Args& args);
int cmd_script_ops(Disc& disc, const Args& args);

} // namespace kelvtool
