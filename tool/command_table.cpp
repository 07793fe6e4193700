/*
 * Holds the tool's command table and checks argument words against the forms written in it, so the
 * usage texts are also the grammar. words_of splits a form into words, form_problem compares one
 * form with the arguments, and argument_problem goes through a command's forms and words the
 * complaint. usage_error prints that complaint with the forms that suit the request, and
 * run_on_disc opens the disc, calls a handler and turns its exceptions into messages and a result.
 * Changing a form string therefore changes what is accepted as well as what is printed.
 */
#include "tool/command_table.h"

#include "engine/base/log.h"
#include "game/menu/project.h"
#include "tool/number_words.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>

namespace kelvtool {

namespace {

// N has to equal the number of strings. One string too many does not compile; one too few leaves a
// null pointer at the end, which the loops over the forms would turn into a string_view, and that
// is undefined.
template <std::size_t N> using Forms = std::array<const char*, N>;

constexpr Forms<1> kInfo = {"<disc>"};
constexpr Forms<1> kLs = {"<disc> [folder]"};
constexpr Forms<1> kSurvey = {"<disc>"};
constexpr Forms<1> kExtract = {"<disc> <prefix> <outdir>"};
constexpr Forms<1> kTex = {"<disc> <path> <outdir>"};
constexpr Forms<1> kAdc = {"<disc> [path]"};
constexpr Forms<1> kMenu = {"<disc> [project] [all]"};
constexpr Forms<1> kMenuRun = {"<disc> <project> [option...] [step...]"};
constexpr Forms<1> kMenuNames = {"<disc>"};
constexpr Forms<7> kSave = {
    "<disc> show <card folder>",
    "<disc> payload <card folder> [out]",
    "<disc> new <out>",
    "<disc> card <card folder> [name]",
    "<disc> import <card image> <card folder>",
    "<disc> export <card folder> <out image> [base image]",
    "<disc> progress <data folder> [name] [credits]",
};
constexpr Forms<3> kXfer = {
    "<disc> texts <project> [page] [language]",
    "<disc> read <file> [region]",
    "<disc> find <Torvane folder> [card folder]",
};
constexpr Forms<1> kDbStrings = {"<disc> <pool> [index...]"};
constexpr Forms<1> kRun = {"<disc> [path]"};
constexpr Forms<2> kDb = {"<disc> [cars | wheels | courses]", "<disc> <table> [rows]"};
constexpr Forms<1> kModel = {"<disc> <path>"};
constexpr Forms<1> kRunwaySurvey = {"<disc> [prefix]"};
constexpr Forms<1> kModelSurvey = {"<disc> [prefix] [textures]"};
// The compare form is two adjacent literals with no comma between them, which join into one entry.
// compare and players carry no "<disc>", so their request word is already first and words_of
// removes nothing.
constexpr Forms<17> kSound = {
    "<disc> survey",
    "<disc> bank <path.ins>",
    "<disc> effects",
    "<disc> music",
    "<disc> pages",
    "<disc> crss",
    "<disc> seq <bank> [n]",
    "<disc> seq-wav <bank> <n> <out.wav> [loops] [volume]",
    "<disc> se-wav <name> <out.wav>",
    "<disc> car <car label> [out.wav]",
    "<disc> race-tables",
    "<disc> pass-wav <car label> <out.wav> [km/h]",
    "<disc> drive-wav <car label> <out.wav> <rpm[:rpm]> <seconds> [incar | chase | other] [rpm per m/s]",
    "<disc> session-wav <car label> <out.wav> <script> [incar | chase | other] [course] [only=cars | only=course]",
    "<disc> stream-wav <path.ads> <out.wav> [seconds] [level]",
    "compare <ours.wav> <reference.wav | video> [--ours A:B] [--ref A:B] [--find] [--fit] [--at T[:S]] "
    "[--band LO:HI] [--pitch LO:HI] [--onsets LO:HI] [--rise DB] [--peaks N] [--track LO:HI[:STEP]] [--seconds]",
    "players <memory dump...>",
};
constexpr Forms<14> kRace = {
    "<disc> car <model> [paint] [detail level]",
    "<disc> driver <model | path>",
    "<disc> rail <course> [seconds]",
    "<disc> sections <course>",
    "<disc> models <course> [section] [most models]",
    "<disc> replay-script <course> [section]",
    "<disc> script <course> [section] [time]",
    "<disc> license-rules <prefix>",
    "<disc> starts",
    "<disc> demos [prefix] [trace every n steps]",
    "<disc> replays [filter] [dump] [pad records]",
    "<disc> recording <path> [out]",
    "<disc> motion <course> [replay]",
    "<disc> strobe-tree <path> [seconds] [sprite:frame]",
};
constexpr Forms<7> kForelap = {
    "<disc> program [issues]",
    "<disc> survey",
    "<disc> drivers",
    "<disc> hud",
    "<disc> strobe <path>",
    "<disc> peek <hex address> [words]",
    "<disc> peeks <hex address>",
};
// The first form begins with a placeholder, so a first word that is none of the requests below is
// taken as a course and never reported as an unknown request.
constexpr Forms<11> kAi = {
    "<disc> <course> [count | car,car...] [laps] [rolling=km/h] [tires=n] [trace=car] [player] [bvex=car]",
    "<disc> event <event label> [seed]",
    "<disc> race <event label> [laps] [seed] [stock] [rules] [rolling=km/h] [bvex=car]",
    "<disc> demo <demonstration | all> [frames]",
    "<disc> demo-run <demonstration> [hold=steps]",
    "<disc> lines <course> [line]",
    "<disc> equipment <car label>",
    "<disc> entrant <entrant label>",
    "<disc> survey",
    "<disc> events",
    "<disc> entrants",
};
constexpr Forms<6> kSweep = {
    "<disc> courses [filter] [cars=4] [laps=1] [from=n] [count=n]",
    "<disc> cars [filter] [course=<course>] [seconds=40] [from=n] [count=n]",
    "<disc> pad [filter] [car=<car label>] [cars=4] [laps=2] [kind=2]",
    "<disc> stop [car=<car label>] [course=<course>] [hold=1] [manual=0] [aids=1]",
    "<disc> grid [filter] [car=<car label>] [cars=6]",
    "<disc> wall [car=<car label>] [course=<course>] [event=<event label>] [steer=1]",
};
constexpr Forms<1> kTextures = {"<disc> <outdir | -> [prefix]"};
// The first form takes any number of words, so argument_problem finds nothing wrong with a
// car-scripts call; "--show" starts with a dash and does not count as a request.
constexpr Forms<2> kCarScripts = {"<disc> [folder...]", "<disc> --show <path> [set]"};
constexpr Forms<1> kLooks = {"<disc> materials [prefix]"};
constexpr Forms<6> kPhoto = {
    "<disc> locations",
    "<disc> location <course>",
    "<disc> card <card folder> [outdir]",
    "<disc> check <card folder>",
    "<disc> film <film file>",
    "<disc> import <card image> <outdir>",
};
constexpr Forms<1> kStateHash = {"<disc> <course> [count | car,car...] [seconds] [every]"};
constexpr Forms<1> kCarDigests = {"<disc> [all]"};
constexpr Forms<1> kCarLods = {"<disc> [folder/] [model...]"};
constexpr Forms<3> kTables = {"<disc>", "<disc> survey <sites.tsv>", "<disc> image <out>"};
constexpr Forms<1> kRegions = {"<disc> map <reference image> <functions.tsv> <out prefix>"};
constexpr Forms<1> kModcar = {"<disc> <mods folder | a mod's folder> [disc:<car label>...]"};
constexpr Forms<2> kCardb = {"<disc> list", "<disc> <car label> [specs | curve | parts | events]"};
constexpr Forms<2> kScriptOps = {"<disc>", "<disc> sweep [cars=n]"};
constexpr Forms<1> kCar = {"<disc> [car label]"};
constexpr Forms<1> kRoad = {"<disc> [course]"};
constexpr Forms<1> kDrive = {"<disc> <car label> <course> [seconds] [straight | careful]"};
constexpr Forms<1> kGpb = {"<image pack> <text table> [outdir]"};

// Help and the short usage print the rows in this order, and find_command returns the first row
// whose name matches, so names must be unique. The number agrees with what handlers read
// unchecked, such as args[0] in cmd_xfer and args[0] and args[1] in cmd_tex. Rows with nullptr
// still appear in help and usage but have no handler to pass to run_on_disc, so code that takes
// the handler from a row must test it.
constexpr Command kCommands[] = {
    {"info", kInfo, 0, cmd_info, "what the disc is: edition, release check, volumes, program"},
    {"ls", kLs, 0, cmd_ls, "the files and folders of a folder of the game volume"},
    {"survey", kSurvey, 0, cmd_survey, "the disc's files grouped by folder, extension and first bytes"},
    {"extract", kExtract, 2, cmd_extract, "copies the files whose paths begin with the prefix"},
    {"tex", kTex, 2, cmd_tex, "a file's texture sets as PNG pictures"},
    {"adc", kAdc, 0, cmd_adc, "the compiled menu scripts counted, or one disassembled"},
    {"menu", kMenu, 0, cmd_menu, "the menu projects and fonts, or one project's pages"},
    {"menu-run", kMenuRun, 1, cmd_menu_run, "a menu project run headless through keys and steps"},
    {"menu-names", kMenuNames, 0, cmd_menu_names, "the names the menu scripts ask of the program"},
    {"save", kSave, 1, cmd_save, "saves and memory cards: show, write, convert"},
    {"xfer", kXfer, 1, cmd_xfer, "transfers from the earlier game's saves"},
    {"db-strings", kDbStrings, 1, cmd_db_strings, "the texts of one string pool of the car database"},
    {"run", kRun, 0, cmd_run, "the menu scripts' top levels run with every native stubbed"},
    {"db", kDb, 0, cmd_db, "the car and race database's tables, cars, wheels and courses"},
    {"model", kModel, 1, cmd_model, "the model sets of one file"},
    {"runway-survey", kRunwaySurvey, 0, cmd_runway_survey, "every course road read and checked"},
    {"model-survey", kModelSurvey, 0, cmd_model_survey, "every model set of the disc converted"},
    {"sound", kSound, 1, cmd_sound, "the game's sound listed, rendered to WAV and compared"},
    {"race", kRace, 1, cmd_race, "race data without a field: cars, courses, starts, demonstrations"},
    {"forelap", kForelap, 1, cmd_forelap, "the Forelap edition's program, drivers and HUD"},
    {"ai", kAi, 1, cmd_ai, "computer drivers raced headless on a course or an event's grid"},
    {"sweep", kSweep, 1, cmd_sweep, "many headless races over courses, cars and pads, with checks"},
    {"textures", kTextures, 1, cmd_textures, "the disc's textures counted or dumped as a texture pack"},
    {"car-scripts", kCarScripts, 0, cmd_carscripts, "the car files' model scripts"},
    {"looks", kLooks, 1, cmd_looks, "the car models' materials"},
    {"photo", kPhoto, 1, cmd_photo, "photo locations and the photos and films on a card"},
    {"state-hash", kStateHash, 1, cmd_state_hash, "digests of the race state along a headless race"},
    {"car-digests", kCarDigests, 0, cmd_car_digests, "digests of the online cars"},
    {"car-lods", kCarLods, 0, cmd_carlods, "the car models' levels of detail"},
    {"tables", kTables, 0, cmd_tables, "the game program's tables"},
    {"regions", kRegions, 1, cmd_regions, "the program's routines found against a reference image"},
    {"modcar", kModcar, 1, cmd_modcar, "mod car files checked and built against the disc"},
    {"cardb", kCardb, 1, cmd_cardb, "the car catalogue: a car's spec sheet, curves, parts and events"},
    {"script-ops", kScriptOps, 0, cmd_script_ops, "the scripts' operators; the catalogue's script calls on every car"},
    {"car", kCar, 0, nullptr, "a car's exact state at rest"},
    {"road", kRoad, 0, nullptr, "a course's road"},
    {"drive", kDrive, 2, nullptr, "one car driven along a course"},
    {"gpb", kGpb, 2, nullptr, "a menu image pack listed and its pictures written"},
};

// text keeps its brackets, since messages print it as it stands, as in "missing <outdir>".
// optional comes from a leading "[" alone; repeats comes from "..." anywhere in the word, so
// "[count | car,car...]" lifts the upper limit of its whole form.
struct Word {
    std::string text;
    bool optional = false;
    bool repeats = false;
};

// The top-level words of a form: "<...>" and "[...]" are one word each.
std::vector<Word> words_of(std::string_view form) {
    std::vector<Word> words;
    std::size_t at = 0;
    while (at < form.size()) {
        if (form[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t start = at;
        int depth = 0;
        // A space ends the word only at depth 0, so "<card folder>" stays whole, and in
        // "[course=<course>]" the inner ">" only brings the depth from 2 to 1. Both kinds of
        // bracket share one count.
        while (at < form.size() && (depth > 0 || form[at] != ' ')) {
            if (form[at] == '[' || form[at] == '<') ++depth;
            if (form[at] == ']' || form[at] == '>') --depth;
            ++at;
        }
        Word word;
        word.text = std::string(form.substr(start, at - start));
        word.optional = word.text.front() == '[';
        word.repeats = word.text.find("...") != std::string::npos;
        words.push_back(std::move(word));
    }
    // The disc path is not among the arguments, so its placeholder is dropped before words are
    // counted; a form of just "<disc>" leaves none.
    if (!words.empty() && words.front().text == "<disc>") words.erase(words.begin());
    return words;
}

// A request is a literal word such as "survey"; placeholders, optional words and flags are not.
bool is_request(const Word& word) {
    return !word.optional && !word.text.empty() && word.text.front() != '<' && word.text.front() != '-';
}

// Returns an empty string when the arguments fit. "<disc> <prefix> <outdir>" requires two words:
// given only "a", the loop passes <prefix> at 0 and stops at 1 with "missing <outdir>"; given "a",
// "b" and "c", the third is past the two words and yields "unexpected 'c'".
std::string form_problem(std::string_view form, const Args& args) {
    const std::vector<Word> words = words_of(form);
    std::size_t required = 0;
    bool open = false;
    for (const Word& word : words) {
        required += word.optional ? 0 : 1;
        open = open || word.repeats;
    }
    // Options (name=value) and flags may stand anywhere after the required words.
    std::size_t given = 0;
    // An argument with "=" in it is not counted, so it can neither fill a required word nor be
    // reported as unexpected.
    for (const std::string& arg : args) given += arg.find('=') == std::string::npos ? 1 : 0;
    if (given < required) {
        std::size_t seen = 0;
        for (const Word& word : words) {
            if (word.optional) continue;
            if (seen++ == given) return "missing " + word.text;
        }
    }
    if (!open && given > words.size()) {
        std::size_t kept = 0;
        for (const std::string& arg : args)
            if (arg.find('=') == std::string::npos && ++kept > words.size()) return "unexpected '" + arg + "'";
    }
    return {};
}

bool has_requests(const Command& command) {
    for (const char* form : command.forms) {
        const std::vector<Word> words = words_of(form);
        if (!words.empty() && is_request(words.front())) return true;
    }
    return false;
}

std::string request_names(const Command& command) {
    std::string names;
    for (const char* form : command.forms) {
        const std::vector<Word> words = words_of(form);
        if (words.empty() || !is_request(words.front())) continue;
        // The search text includes the space before and the comma after, so "location" is not
        // taken for the "locations" already in the list.
        if (names.find(" " + words.front().text + ",") != std::string::npos) continue;
        names += " " + words.front().text + ",";
    }
    // Drops the last comma but leaves the leading space, which argument_problem relies on to part
    // the list from its own text.
    if (!names.empty()) names.pop_back();
    return names;
}

} // namespace

std::span<const Command> commands() { return kCommands; }

// The match is exact and case-sensitive. The pointer leads into the static table and stays valid
// for the whole run; an unknown name gives nullptr.
const Command* find_command(std::string_view name) {
    for (const Command& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

// Narrows to the forms whose request is args[0]: "xfer read" gives one form, "xfer foo" all three.
// The views point at string literals, so they outlive the call.
std::vector<std::string_view> forms_for(const Command& command, const Args& args) {
    std::vector<std::string_view> chosen;
    if (!args.empty())
        for (const char* form : command.forms) {
            const std::vector<Word> words = words_of(form);
            if (!words.empty() && is_request(words.front()) && words.front().text == args[0]) chosen.push_back(form);
        }
    if (chosen.empty())
        for (const char* form : command.forms) chosen.push_back(form);
    return chosen;
}

// One form that fits is enough and gives an empty string; otherwise the first complaint is kept.
// Forms with another request are skipped, so "xfer" alone collects no complaint and becomes
// "missing the request: texts, read, find", while "xfer texts" keeps "missing <project>".
std::string argument_problem(const Command& command, const Args& args) {
    const std::vector<std::string_view> forms = forms_for(command, args);
    std::string first;
    bool named = false;
    for (std::string_view form : forms) {
        const std::vector<Word> words = words_of(form);
        const bool request = !words.empty() && is_request(words.front());
        // With a request named, only its forms count; without one, only the forms that take none.
        if (request && (args.empty() || args[0] != words.front().text)) continue;
        named = named || request;
        const std::string problem = form_problem(form, args);
        if (problem.empty()) return {};
        if (first.empty()) first = problem;
    }
    // A first word that no form takes is an unknown request rather than one word too many.
    const bool stray = !args.empty() && first == "unexpected '" + args[0] + "'";
    // "tables foo" is tried against the form without words and gives "unexpected 'foo'"; as no
    // request was named and the command has some, it becomes "unknown request 'foo'; the requests
    // are survey, image". For "info foo" the plain complaint stays, since info has no requests.
    if (!first.empty() && !(stray && !named && has_requests(command))) return first;
    if (has_requests(command)) {
        if (args.empty()) return "missing the request:" + request_names(command);
        return "unknown request '" + args[0] + "'; the requests are" + request_names(command);
    }
    return {};
}

bool fits(std::string_view name, const Args& args) {
    const Command* command = find_command(name);
    if (!command) return false;
    // Words past a form are the command's own to refuse or to ignore.
    const std::string problem = argument_problem(*command, args);
    // Depends on the exact start of the text built in form_problem; "missing" and "unknown
    // request" complaints make it false.
    return problem.empty() || problem.starts_with("unexpected ");
}

void print_forms(std::FILE* out, const Command& command, const std::vector<std::string_view>& forms) {
    bool first = true;
    for (std::string_view form : forms) {
        // The indent of the later forms is as wide as "usage:". The precision is needed because a
        // string_view promises no terminator, and printf wants it as an int.
        std::fprintf(out, "%s kelvtool %s %.*s\n", first ? "usage:" : "      ", command.name,
                     static_cast<int>(form.size()), form.data());
        first = false;
    }
}

// Standard output is flushed first so that text already printed comes before the complaint when
// both streams go to one place. An empty problem prints the forms alone. An unknown command also
// gives 2, through short_usage.
int usage_error(std::string_view name, const Args& args, const std::string& problem) {
    std::fflush(stdout);
    const Command* command = find_command(name);
    if (!command) return short_usage(stderr);
    if (!problem.empty()) std::fprintf(stderr, "kelvtool %s: %s\n", command->name, problem.c_str());
    print_forms(stderr, *command, forms_for(*command, args));
    return 2;
}

int usage_error(std::string_view name, const Args& args) {
    const Command* command = find_command(name);
    if (!command) return short_usage(stderr);
    return usage_error(name, args, argument_problem(*command, args));
}

int fail(const std::string& message) { return fail(stdout, stderr, message); }

int no_car(const std::string& label) { return fail("no car " + label + " in the disc's car database"); }

int no_event(const std::string& label) { return fail("no event " + label + " in the disc's car database"); }

// The handler is called without a null test. WordError and MissingProject stand before
// std::exception because the first matching catch wins; a bad word prints the usage and gives 2,
// the others end in fail. The disc is owned by the try block, so it is gone before a message is
// printed, and a handler must not keep a reference to it.
int run_on_disc(std::string_view command, const char* disc_path, Handler handler, const Args& args) {
    torv::log_set_level(torv::LogLevel::Warn);
    try {
        const std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(disc_path);
        return handler(*disc, args);
    } catch (const WordError& error) {
        return usage_error(command, args, error.what());
    } catch (const kelv::menu::MissingProject& error) {
        return fail("this disc lacks " + error.menus());
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

int short_usage(std::FILE* out) {
    std::fprintf(out, "usage: kelvtool <command> <disc.iso|disc.chd> [args]\n");
    std::string line = "commands:";
    for (const Command& command : kCommands) {
        // A name that would take the line past 96 characters starts a new one, indented by the
        // width of "commands:". The last line is still unprinted when the loop ends, hence the
        // print after it.
        if (line.size() + 1 + std::strlen(command.name) > 96) {
            std::fprintf(out, "%s\n", line.c_str());
            line = "         ";
        }
        line += " ";
        line += command.name;
    }
    std::fprintf(out, "%s\n", line.c_str());
    std::fprintf(out, "'kelvtool <command>' shows one command's forms, 'kelvtool --help' every command's.\n");
    return 2;
}

int full_help(std::FILE* out) {
    std::fprintf(out, "usage: kelvtool <command> <disc.iso|disc.chd> [args]\n\n");
    for (const Command& command : kCommands) {
        // The column fits the longest name, "runway-survey" with 13 characters; a longer one would
        // push its description out of line.
        std::fprintf(out, "  %-13s %s\n", command.name, command.about);
        for (const char* form : command.forms) std::fprintf(out, "  %-13s   %s\n", "", form);
    }
    std::fprintf(out, "\n  %-13s %s\n  %-13s %s\n", "--version", "the tool's version", "--help", "this text");
    return 0;
}

} // namespace kelvtool
