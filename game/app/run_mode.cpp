/*
 * Turns the command line and the KELV_ variables into the flags of a run. It gathers two answers
 * apart from each other, whether the run is scripted and whether a window was expressly chosen or
 * refused, and derives windowless, unattended and pace from them at the end, in that order. The
 * environment is read through the getenv passed in, so the result depends on the arguments alone.
 */
#include "game/app/run_mode.h"

#include <cmath>
#include <cstdlib>

namespace kelv::settings {

// The text has no newline at its end, so whoever prints it has to add one. The default pace of 60
// named here is set in RunMode::of; the two have to change together.
const char* const kUsage =
    "usage: kelv [disc.iso|disc.chd] [options]\n"
    "\n"
    "With a disc and no other choice the game starts from power on; Select (Tab on\n"
    "the keyboard) on the title, or its KELV menu button, leaves it for the home\n"
    "screen ([game] start = hub in config.ini: the home screen first).\n"
    "\n"
    "  --browse <path>     open the asset browser on a file of the disc\n"
    "  --screen <name>     open game, hub, settings, controls, cars, courses, menus or race at start\n"
    "  --shot <out.png>    save a picture of one frame, then quit\n"
    "  --shot-frame <n>    which frame --shot saves (default 30); with --shot a frame\n"
    "                      is a 60th of a second, held to that pace (--fast: not held;\n"
    "                      the menus' movies then run behind)\n"
    "  --keys <list>       scripted presses, e.g. \"down,down,cross,wait60,right\"\n"
    "                      (\"select+start\": two together;\n"
    "                      \"shot:<name>\": a picture <name>.png beside --shot's;\n"
    "                      \"gas=1\", \"brake=0.5\", \"steer=-0.3\", \"reverse=1\",\n"
    "                      \"handbrake=1\" hold a race control until changed,\n"
    "                      \"release\" lets all go; \"quit\" ends the run;\n"
    "                      \"click:<x>:<y>\", \"move:\", \"back:\" (the right button),\n"
    "                      \"wheel:<turns>:<x>:<y>\", \"drag:<x>:<y>:<x>:<y>\": the mouse,\n"
    "                      in the page's 640 x 360 units; \"drop:<file>\"; \"f12\";\n"
    "                      \"type:<text>\": text typed on a keyboard (\"typefile:<file>\":\n"
    "                      the file's text, read when the key comes);\n"
    "                      \"enter\": the Enter key;\n"
    "                      \"@<file>\": the keys from a file, '#' comments)\n"
    "  --record <out.mkv>  a video of the run through ffmpeg, a 60th of a second a\n"
    "                      frame, the sound effects in <out>.sfx.wav, no music\n"
    "                      (--record-frames <n>: so many frames, then quit)\n"
    "  --stats <file>      a line a second: frame, seconds, mean and longest\n"
    "                      frame work (ms), resident memory (MB)\n"
    "  --sweep <list>      run the races of a list one after another, pictures of\n"
    "                      each; --sweep-out <dir>: the folder they go to\n"
    "  --visible           a scripted run (--shot, --keys, --sweep, --stats, KELV_RACE,\n"
    "                      KELV_MENU, KELV_VIEWER) with its window; without it nothing\n"
    "                      is shown or heard and no real input read (KELV_VISIBLE=1)\n"
    "  --headless          any run without a window (KELV_HEADLESS=1)\n"
    "  --pace <n>          frames a second of a run without a window that goes by\n"
    "                      the clock (default 60; display: its rate; off: not held)\n"
    "  --no-gpu            2D screens only\n"
    "  --version           the version, then quit";

// Only the exact text "0" is turned down: "00" and "off" both count as set.
bool env_set(const std::optional<std::string>& value) {
    return value && !value->empty() && *value != "0";
}

RunMode RunMode::of(const CommandLine& cl, const Getenv& getenv) {
    RunMode mode;
    bool scripted = env_set(getenv("KELV_MENU")) || env_set(getenv("KELV_RACE")) || env_set(getenv("KELV_VIEWER"));
    bool headless = false;
    bool decided = false;
    // The first source that speaks wins: the option, then KELV_VISIBLE, then KELV_HEADLESS. With
    // both variables set the run has a window, as headless stays false. decided tells a window
    // that was asked for from nothing having been said.
    if (cl.headless) {
        headless = *cl.headless;
        decided = true;
    } else if (env_set(getenv("KELV_VISIBLE"))) {
        decided = true;
    } else if (env_set(getenv("KELV_HEADLESS"))) {
        headless = decided = true;
    }
    if (cl.shot || cl.sweep) {
        mode.fixed_step = true;
        scripted = true;
    }
    if (cl.record) {
        mode.record = true;
        mode.fixed_step = true;
        scripted = true;
    }
    if (!cl.keys.empty() || cl.stats) scripted = true;
    double pace = 60;
    if (cl.pace) {
        const std::string& value = *cl.pace;
        if (value == "off") {
            pace = 0;
        } else if (value == "display") {
            pace = -1;
        } else {
            // atof gives 0 for text that is no number, so a misspelt value runs unheld. Infinity,
            // NaN and negative numbers become 0 as well, except -1, which is let through and
            // equals "display".
            pace = std::atof(value.c_str());
            if (!std::isfinite(pace) || (pace < 0 && pace != -1)) pace = 0;
        }
    }
    // An express choice beats what the script options suggest. --shot alone runs without a window;
    // with KELV_VISIBLE=1 it gets one, yet stays unattended because its step is fixed.
    mode.windowless = decided ? headless : scripted;
    mode.unattended = mode.fixed_step || mode.windowless;
    // A pace applies only to a run without a window that goes by the clock. --keys with --pace 30
    // gives 30; adding --shot fixes the step and the pace becomes 0.
    mode.pace = mode.windowless && !mode.fixed_step ? pace : 0;
    return mode;
}

RunMode RunMode::of(const std::vector<std::string>& args, const Getenv& getenv) {
    return of(CommandLine::parse(args), getenv);
}

} // namespace kelv::settings
