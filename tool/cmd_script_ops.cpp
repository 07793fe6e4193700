// script-ops: how the disc's compiled menu scripts use the script machine: the operators and
// float formats of every script, or the car catalogue's script calls swept over the cars
// with the script errors and mixed-kind notes they give.

#include "engine/base/volume.h"
#include "game/menu_catalogue/car_database.h"
#include "game/script/adch.h"
#include "game/script/vm.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/menu_config.h"
#include "tool/script_survey.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

using kelv::menu::CarDatabase;

// Gathers the findings of the version 5 scripts into one ScriptSurvey and prints it at the end. A
// script that fails to read or parse is named and passed over, and the exit status stays 0.
// Without a volume the report is simply empty.
int survey(Disc& disc) {
    ScriptSurvey found;
    if (disc.volume) {
        for (const torv::Volume::Entry& entry : disc.volume->entries()) {
            if (!entry.path.ends_with(".adc")) continue;
            try {
                const std::vector<std::uint8_t> bytes = disc.volume->read(entry);
                if (kelv::script::Script::version_of(bytes) != 5) continue;
                const kelv::script::Script script = kelv::script::Script::parse(bytes);
                survey_code(*script.code, entry.path, found);
            } catch (const std::exception& error) {
                std::printf("%s: %s\n", entry.path.c_str(), error.what());
            }
        }
    }
    for (const auto& [key, count] : found.operators) std::printf("  %-34s %zu\n", key.c_str(), count);
    std::printf("texts with a float's conversion: %zu\n", found.float_texts.size());
    for (const auto& [text, paths] : found.float_texts)
        std::printf("  \"%s\" in %zu: %s%s\n", escaped_line_feeds(text).c_str(), paths.size(), paths.begin()->c_str(),
                    paths.size() > 1 ? ", ..." : "");
    return 0;
}

// The last "cars=" argument's number; -1 (every car) without one, 0 for text that is none.
long long car_limit(const Args& args) {
    long long limit = -1;
    // The loop runs to the end, so of "cars=5 cars=9" the 9 counts. strtoll stops at the first
    // character that is no digit, so "cars=12x" gives 12; a negative number acts like no limit in
    // sweep.
    for (const std::string& arg : args)
        if (arg.starts_with("cars=")) limit = std::strtoll(arg.c_str() + 5, nullptr, 10);
    return limit;
}

// One entry per call name and message: the same error on forty cars is a single kind with a count
// of 40 and the first car's label.
struct ErrorKind {
    std::size_t count = 0;
    std::string first_car;
};

// Clears the notes pointer however the sweep ends.
struct NotesOn {
    explicit NotesOn(std::map<std::string, std::uint64_t>& notes) { kelv::script::mixed_notes = &notes; }
    ~NotesOn() { kelv::script::mixed_notes = nullptr; }
    NotesOn(const NotesOn&) = delete;
    NotesOn& operator=(const NotesOn&) = delete;
};

int sweep(Disc& disc, const Args& args) {
    const long long limit = car_limit(args);
    std::map<std::string, std::uint64_t> notes;
    std::size_t cars = 0, calls = 0, checks = 0, allowed = 0;
    std::map<std::string, ErrorKind> errors;
    {
        // Declared before the catalogue, so the notes are on while the catalogue is built and stay
        // on until it is destroyed. The block ends before notes is read below, and notes itself
        // lives longer than the pointer to it.
        const NotesOn notes_on(notes);
        CarDatabase catalogue(disc_reader(disc), catalogue_config(disc));
        if (!catalogue.error.empty()) std::printf("%s\n", catalogue.error.c_str());
        // Counts the call before running it, so failed calls are in the total too. An exception
        // ends that one call and the sweep goes on with the next.
        const auto call = [&](const char* name, const std::string& code, auto&& run) {
            ++calls;
            try {
                run();
            } catch (const std::exception& error) {
                ErrorKind& kind = errors[std::string(name) + ": " + error.what()];
                if (kind.count++ == 0) kind.first_car = code;
            }
        };
        for (const CarDatabase::Car& car : catalogue.cars) {
            // Tested before the count goes up: a limit of 0 sweeps no car, and a limit of 3 stops
            // when the fourth is reached.
            if (limit >= 0 && cars >= static_cast<unsigned long long>(limit)) break;
            ++cars;
            const std::string& code = car.label;
            call("specs", code, [&] { (void)catalogue.specs(code); });
            call("parts", code, [&] { (void)catalogue.upgrades(code); });
            call("events", code, [&] {
                const std::vector<CarDatabase::Event> events = catalogue.events(code);
                // Reached only when events returned, so a car whose call threw adds nothing to
                // either figure.
                checks += events.size();
                for (const CarDatabase::Event& event : events) allowed += event.eligible ? 1 : 0;
            });
        }
    }
    std::printf("%zu cars, %zu calls, %zu event checks (%zu allowed); %zu kinds of script error\n", cars, calls, checks,
                allowed, errors.size());
    for (const auto& [key, kind] : errors)
        std::printf("  ERROR %zux (first %s) %s\n", kind.count, kind.first_car.c_str(), key.c_str());
    std::vector<std::pair<std::string, std::uint64_t>> ordered(notes.begin(), notes.end());
    // Highest count first, equal counts by text in descending order: a with 3, b with 3 and c with
    // 1 print as b, a, c.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first > b.first;
    });
    std::printf("%zu places with mixed kinds\n", ordered.size());
    for (const auto& [text, count] : ordered)
        std::printf("  %8zu  %s\n", static_cast<std::size_t>(count), text.c_str());
    return errors.empty() ? 0 : fail("the catalogue's script calls end in errors on some cars (each kind is listed above)");
}

} // namespace

// Any first word other than "sweep" is ignored and gives the survey.
int cmd_script_ops(Disc& disc, const Args& args) {
    if (!args.empty() && args[0] == "sweep") return sweep(disc, args);
    return survey(disc);
}

} // namespace kelvtool
