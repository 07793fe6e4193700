#pragma once

// The tool's command handlers and its sub-programs. A handler takes the opened disc and the
// arguments after the disc path; its result is the exit status. A sub-program returns -1 for
// a command line that is not its own.

#include "game/disc/disc.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kelvtool {

using Args = std::vector<std::string>;

// The tool's one error path: `out` flushed, then "error: <message>" on `err`; returns 1.
inline int fail(std::FILE* out, std::FILE* err, const std::string& message) {
    std::fflush(out);
    std::fprintf(err, "error: %s\n", message.c_str());
    return 1;
}
// fail on standard output and standard error.
int fail(const std::string& message);
// fail with "no car <label> in the disc's car database".
int no_car(const std::string& label);
// fail with "no event <label> in the disc's car database".
int no_event(const std::string& label);

int cmd_info(kelv::Disc& disc, const Args& args);
int cmd_ls(kelv::Disc& disc, const Args& args);
int cmd_survey(kelv::Disc& disc, const Args& args);
int cmd_extract(kelv::Disc& disc, const Args& args);
int cmd_tex(kelv::Disc& disc, const Args& args);
int cmd_adc(kelv::Disc& disc, const Args& args);
int cmd_menu(kelv::Disc& disc, const Args& args);
int cmd_run(kelv::Disc& disc, const Args& args);
int cmd_db(kelv::Disc& disc, const Args& args);
int cmd_model(kelv::Disc& disc, const Args& args);
int cmd_runway_survey(kelv::Disc& disc, const Args& args);
int cmd_model_survey(kelv::Disc& disc, const Args& args);

int cmd_menu_run(kelv::Disc& disc, const Args& args);
int cmd_menu_names(kelv::Disc& disc, const Args& args);
int cmd_save(kelv::Disc& disc, const Args& args);
int cmd_xfer(kelv::Disc& disc, const Args& args);
int cmd_db_strings(kelv::Disc& disc, const Args& args);

int cmd_sound(kelv::Disc& disc, const Args& args);
// The sound command's session-wav: one car driven through the simulation session into the
// race sound by a script of pedal phases, rendered into a WAV file.
int sound_session_wav(kelv::Disc& disc, const Args& args);
int cmd_forelap(kelv::Disc& disc, const Args& args);

// The car, road and drive commands.
int sim_main(int argc, char** argv);
// sound compare and sound players.
int sound_main(int argc, char** argv);
// gpb.
int menudraw_main(int argc, char** argv);

int cmd_ai(kelv::Disc& disc, const Args& args);
int cmd_race(kelv::Disc& disc, const Args& args);
int cmd_sweep(kelv::Disc& disc, const Args& args);
int cmd_textures(kelv::Disc& disc, const Args& args);
int cmd_carscripts(kelv::Disc& disc, const Args& args);
int cmd_looks(kelv::Disc& disc, const Args& args);
int cmd_photo(kelv::Disc& disc, const Args& args);
int cmd_state_hash(kelv::Disc& disc, const Args& args);
int cmd_car_digests(kelv::Disc& disc, const Args& args);
int cmd_carlods(kelv::Disc& disc, const Args& args);
int cmd_tables(kelv::Disc& disc, const Args& args);
int cmd_regions(kelv::Disc& disc, const Args& args);
int cmd_modcar(kelv::Disc& disc, const Args& args);
int cmd_cardb(kelv::Disc& disc, const Args& args);
int cmd_script_ops(kelv::Disc& disc, const Args& args);

} // namespace kelvtool
