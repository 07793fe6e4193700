/*
 * Runs and lists the small scripts in the model sets of car files. Without --show, survey() walks
 * the folders, finds the model sets in each file, and survey_set() drives each script through a
 * made-up drive to see which registers change. With --show, show_set() prints one set's variables,
 * disassembles its model programs with list_program(), and traces its registers over time. Both
 * ways use one ScriptState per set: the setup entries run once, then for each step the host values
 * are written before the tick and draw entries run, since the scripts read them.
 */
#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/mdls/model_set.h"
#include "game/mdls/script.h"
#include "tool/car_scripts.h"
#include "tool/commands.h"
#include "tool/number_words.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

// The survey passes over a larger file silently, while show() refuses it with an error; both test
// the size before reading.
constexpr std::uint64_t kMaxScriptFile = 64ull * 1024 * 1024;
// Steps 0 to 180, so that s / 180 reaches exactly 1 at the last one.
constexpr int kDriveSteps = 181;
// Steps of 16 ms from 0, so a trace ends at 12 * 16 = 192 ms.
constexpr int kTraceSteps = 13;

// Runs either the setup entries or one frame's tick and draw entries, on one state shared by all
// models. A negative entry means the model has no such script. The order matters: a model's tick
// comes before its draw, and a later model sees what earlier ones left in the state.
void run_entries(const mdls::Script& script, mdls::ScriptState& state, bool setup) {
    for (const mdls::Script::Entries& e : script.entries) {
        if (setup) {
            if (e.setup >= 0) (void)mdls::run_script(script, e.setup, state);
            continue;
        }
        if (e.tick >= 0) (void)mdls::run_script(script, e.tick, state);
        if (e.draw >= 0) (void)mdls::run_script(script, e.draw, state);
    }
}

// Drops the trailing digits so that numbered registers are tallied together: "lamp12" gives
// "lamp". A name of digits alone gives the empty string.
std::string base_name(const std::string& name) {
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    return name.substr(0, end);
}

// The host values of one drive step s of 0..180; "time" and "timezone" take integer bits.
void drive_values(const mdls::Script& script, mdls::ScriptState& state, int s) {
    const float x = static_cast<float>(s) / 180.0f;
    // Switches every ten steps: off for s 0 to 9, on for 10 to 19, off again for 20 to 29.
    const bool odd_tenth = (s / 10) % 2 == 1;
    for (const mdls::Script::Variable& value : script.host_values) {
        const std::string& name = value.name;
        const std::uint32_t cell = script.host_cell(name);
        // A value whose cell lies outside the state has nowhere to go and is skipped.
        if (cell >= state.host.size()) continue;
        if (name == "time") {
            // Stored as an integer, not as float bits: 16 per step, so 0 to 2880 over the drive.
            state.host[cell] = static_cast<std::uint32_t>(16 * s);
        } else if (name == "timezone") {
            state.host[cell] = static_cast<std::uint32_t>(s % 3);
        } else {
            // A value without a pattern of its own ramps from 0 to 1. The pedals and tail lamp
            // blink, steering makes one full sine swing, and engineRPM climbs from 1000 to 8000.
            float f = x;
            if (name == "brake" || name == "taillamp" || name == "pedalLeft") f = odd_tenth ? 1.0f : 0.0f;
            else if (name == "steering" || name == "steering_rot") f = std::sin(6.283f * x);
            else if (name == "engineRPM") f = 1000.0f + 7000.0f * x;
            state.set_host_f(cell, f);
        }
    }
}

// The running totals of a survey. The two maps count scripts, not registers or reads: a script
// with four registers of one base name adds 1 to that name.
struct Survey {
    int files = 0;
    int sets = 0;
    int scripted = 0;
    std::set<std::string> car_models;
    std::map<std::string, int> values_read;
    std::map<std::string, int> registers;
};

void survey_set(Survey& survey, const std::string& folder, const std::string& file, std::size_t index,
                const mdls::Script& script) {
    ++survey.scripted;
    // The name goes in without its folder, so a car found in several folders counts as one model.
    survey.car_models.insert(file);
    std::string reads;
    for (const mdls::Script::Variable& value : script.host_values) {
        if (!reads.empty()) reads += ',';
        reads += value.name;
        ++survey.values_read[value.name];
    }

    // The state lives through the whole drive, so a script that builds on its earlier register
    // values does so here as well.
    mdls::ScriptState state(script);
    run_entries(script, state, true);
    // The distinct bit patterns each register held after a drive step. The setup's own result is
    // not recorded, so a register that setup alone writes shows one value and does not count as
    // moving.
    std::vector<std::set<std::uint32_t>> seen(script.register_count);
    for (int s = 0; s < kDriveSteps; ++s) {
        drive_values(script, state, s);
        run_entries(script, state, false);
        for (std::size_t r = 0; r < seen.size() && r < state.registers.size(); ++r) seen[r].insert(state.registers[r]);
    }

    struct Tally {
        int count = 0;
        int moving = 0;
    };
    // Registers are grouped by base name: lamp1 to lamp4, of which two change, print as "lamp x4
    // (2 moving)".
    std::map<std::string, Tally> writes;
    for (const mdls::Script::Variable& reg : script.registers) {
        Tally& tally = writes[base_name(reg.name)];
        ++tally.count;
        // A register variable is judged by its first cell; a cell outside the recorded range
        // counts as not moving.
        if (reg.cell < seen.size() && seen[reg.cell].size() > 1) ++tally.moving;
    }
    std::string text;
    for (const auto& [name, tally] : writes) {
        char entry[96];
        // An entry too long for the buffer is cut short by snprintf, which keeps the terminating
        // zero.
        std::snprintf(entry, sizeof entry, "%s%s x%d (%d moving)", text.empty() ? "" : ", ", name.c_str(), tally.count,
                      tally.moving);
        text += entry;
        ++survey.registers[name];
    }
    std::printf("%-10s %-24s set %zu  reads [%s]  writes %s\n", folder.c_str(), file.c_str(), index, reads.c_str(),
                text.c_str());
}

int survey(Disc& disc, const Args& args) {
    const std::vector<std::string> folders = args.empty() ? std::vector<std::string>{"car/lod", "car/menu", "car/open"} : args;
    Survey survey;
    for (const std::string& folder : folders) {
        for (const std::string& name : disc.volume->list_dir(folder)) {
            // Leaves out names with a dot and subfolders, which are listed with a slash at the
            // end.
            if (name.empty() || name.find('.') != std::string::npos || name.back() == '/') continue;
            const torv::Volume::Entry* entry = disc.volume->find(folder + "/" + name);
            if (!entry || entry->size > kMaxScriptFile) continue;
            const std::vector<std::uint8_t> bytes = disc.volume->read(*entry);
            ++survey.files;
            const std::vector<std::uint64_t> sets = mdls::find_model_sets(bytes);
            survey.sets += static_cast<int>(sets.size());
            // The index counts all the sets found, including those skipped below, so the number
            // printed is the one --show takes.
            for (std::size_t i = 0; i < sets.size(); ++i) {
                mdls::Script script;
                try {
                    // The set's length is not known yet, so the parser gets everything from its
                    // start to the end of the file.
                    script = mdls::Script::parse(std::span(bytes).subspan(static_cast<std::size_t>(sets[i])));
                } catch (const torv::FormatError&) {
                    // Data that was taken for a model set but does not parse stays in the set
                    // total and is otherwise passed over.
                    continue;
                }
                if (script.code.empty()) continue;
                survey_set(survey, folder, name, i, script);
            }
        }
    }
    std::printf("\n%d files, %d model sets, %d with a script (%zu car models)\n", survey.files, survey.sets,
                survey.scripted, survey.car_models.size());
    std::printf("values read:");
    for (const auto& [name, count] : survey.values_read) std::printf(" %s %d,", name.c_str(), count);
    std::printf("\nregisters:");
    for (const auto& [name, count] : survey.registers) std::printf(" %s %d,", name.c_str(), count);
    std::printf("\n");
    return 0;
}

// Prints one model set of one file. args[1] is the path, and an optional third argument picks the
// set, the first by default.
int show(Disc& disc, const Args& args) {
    const std::string& path = args[1];
    const std::int64_t index = whole_word(args, 2, "set", 0);
    const torv::Volume::Entry* entry = disc.volume->find(path);
    if (!entry) return fail("no file " + path);
    if (entry->size > kMaxScriptFile) throw torv::FormatError("car-scripts: file over 64 MiB: " + path);
    const std::vector<std::uint8_t> bytes = disc.volume->read(*entry);
    const std::vector<std::uint64_t> sets = mdls::find_model_sets(bytes);
    if (index < 0 || static_cast<std::uint64_t>(index) >= sets.size())
        return fail(path + " has " + std::to_string(sets.size()) + " model sets, numbered from 0; there is no set " +
                    std::to_string(index));
    show_set(stdout, std::span(bytes).subspan(static_cast<std::size_t>(sets[static_cast<std::size_t>(index)])));
    return 0;
}

// One listed command's targets, each the field's offset plus its signed value.
struct Listing {
    std::FILE* out;
    torv::ByteView v;
    // The highest target offset listed so far. list_program() needs it to tell the program's last
    // end from one that a jump passes over.
    std::int64_t furthest;

    // The delta counts from the field that holds it, not from the next command: a field at 0x20
    // with delta 0x10 points to 0x30.
    void target(std::uint64_t field, std::int64_t delta) {
        const std::int64_t at = static_cast<std::int64_t>(field) + delta;
        std::fprintf(out, " %zx", static_cast<std::size_t>(at));
        furthest = std::max(furthest, at);
    }
    // Each two-byte entry is relative to its own place, so equal deltas give different targets:
    // with the table at 0x10, a delta of 4 means 0x14 in entry 0 and 0x16 in entry 1.
    void targets(std::uint64_t first, std::uint32_t count) {
        for (std::uint32_t k = 0; k < count; ++k) target(first + 2 * k, v.i16(first + 2 * k));
    }
};

} // namespace

// Turns a register number into a name. A variable covers tag cells from its cell on: with cell 4
// and tag 3, number 4 gives the bare name, 6 gives the name with "+2", and 7, if no other variable
// covers it, "r7".
std::string register_name(const mdls::Script& script, std::uint32_t number) {
    for (const mdls::Script::Variable& reg : script.registers) {
        // The first test keeps the unsigned subtraction in the second from wrapping.
        if (number >= reg.cell && number - reg.cell < reg.tag) {
            const std::uint32_t distance = number - reg.cell;
            return distance == 0 ? reg.name : reg.name + "+" + std::to_string(distance);
        }
    }
    return "r" + std::to_string(number);
}

// Disassembles a program straight through, byte after byte, one line per command. Jumps are
// printed but not followed, so all their branches appear in file order. The offsets printed and
// the targets both count from the start of the set. The walk needs each command's exact length:
// one wrong length would misread everything after it.
void list_program(std::FILE* out, std::span<const std::uint8_t> set, std::uint64_t start, const mdls::Script& script) {
    const std::uint64_t size = set.size();
    // The furthest target begins at the start itself, so a program without jumps stops at its
    // first end command.
    Listing listing{out, torv::ByteView(set), static_cast<std::int64_t>(start)};
    const torv::ByteView& v = listing.v;
    std::uint64_t at = start;
    int depth = 0;
    auto reg = [&](std::uint64_t field) { return register_name(script, v.u16(field)); };
    while (at < size) {
        const std::uint32_t op = set[static_cast<std::size_t>(at)];
        std::fprintf(out, "  %06zx %*s%02X", static_cast<std::size_t>(at), depth * 2, "", op);
        const std::uint64_t p = at + 1;
        std::uint64_t next = p;
        // Applied after the line is printed: a push stands at the outer indent with its contents
        // deeper, and the matching pop still stands with the contents.
        int depth_after = depth;
        bool stop = false;
        switch (op) {
        case 0:
            std::fprintf(out, " end");
            // An end command closes one branch. The listing stops when no target seen so far lies
            // beyond it: with a target at 0x40, an end at 0x30 is passed, and one at 0x40 or later
            // stops.
            stop = listing.furthest <= static_cast<std::int64_t>(at);
            break;
        case 4:
            std::fprintf(out, " shape %u", unsigned{v.u8(p)});
            next = p + 1;
            break;
        case 5:
            std::fprintf(out, " shape %u", unsigned{v.u16(p)});
            next = p + 2;
            break;
        case 6: {
            // A two-byte callback number, a one-byte count, then two bytes per target: 4 targets
            // take 3 + 8 = 11 bytes after the command byte.
            const std::uint32_t callback = v.u16(p);
            const std::uint32_t n = v.u8(p + 2);
            std::fprintf(out, " switch callback %u %u:", callback, n);
            listing.targets(p + 3, n);
            next = p + 3 + 2ull * n;
            break;
        }
        case 7: {
            // The count follows 16 bytes that are not printed here, hence 17 from the command
            // byte; with 3 targets the next command is at 18 + 6 = 24.
            const std::uint32_t n = v.u8(at + 17);
            std::fprintf(out, " lod %u:", n);
            listing.targets(at + 18, n);
            next = at + 18 + 2ull * n;
            break;
        }
        case 8:
            std::fprintf(out, " jump");
            listing.target(p, v.i8(p));
            next = p + 1;
            break;
        case 9:
            std::fprintf(out, " jump");
            listing.target(p, v.i16(p));
            next = p + 2;
            break;
        case 10: {
            // A count byte and 12 bytes per point come before the jump field: 8 points put it at p
            // + 97.
            const std::uint64_t field = p + 1 + 12ull * v.u8(p);
            const std::int16_t delta = v.i16(field);
            std::fprintf(out, " box cull ->");
            listing.target(field, delta);
            next = field + 2;
            break;
        }
        case 15:
        case 16:
            v.need(p, 64);
            std::fprintf(out, " %s", op == 15 ? "load" : "multiply");
            for (int k = 0; k < 16; ++k) std::fprintf(out, " %.3f", v.f32(p + 4 * k));
            next = p + 64;
            break;
        case 17:
        case 18:
            std::fprintf(out, " %s %.4f %.4f %.4f", op == 17 ? "translate" : "scale", v.f32(p), v.f32(p + 4), v.f32(p + 8));
            next = p + 12;
            break;
        case 19:
            std::fprintf(out, " rotate %.4f %.4f %.4f %.4f", v.f32(p), v.f32(p + 4), v.f32(p + 8), v.f32(p + 12));
            next = p + 16;
            break;
        case 20:
        case 21:
        case 22:
            // The codes run in axis order, so 20 gives X, 21 gives Y and 22 gives Z.
            std::fprintf(out, " rotate %c %.4f", static_cast<char>('X' + (op - 20)), v.f32(p));
            next = p + 4;
            break;
        case 53:
            std::fprintf(out, " shapes %u+%u", unsigned{v.u16(p)}, unsigned{v.u16(p + 2)});
            next = p + 4;
            break;
        case 68:
        case 69:
        case 70:
        case 72:
        case 73:
        case 74:
        case 75:
        case 76:
            std::fprintf(out, " by %s", reg(p).c_str());
            next = p + 2;
            break;
        case 77: {
            const std::string name = reg(p);
            const std::uint32_t n = v.u8(p + 2);
            std::fprintf(out, " switch %s %u:", name.c_str(), n);
            listing.targets(p + 3, n);
            next = p + 3 + 2ull * n;
            break;
        }
        case 84: {
            const std::string a = reg(p), b = reg(p + 2), c = reg(p + 4), d = reg(p + 6);
            std::fprintf(out, " colour scale by %s %s %s %s", a.c_str(), b.c_str(), c.c_str(), d.c_str());
            next = p + 8;
            break;
        }
        default: {
            // Codes above 90 are ruled out before the length lookup. Without a length the next
            // command cannot be found, so the listing ends at this one.
            const std::int32_t length = op > 90 ? -1 : mdls::command_operand_bytes(op);
            if (length < 0) {
                std::fprintf(out, " ?");
                stop = true;
                break;
            }
            v.need(p, static_cast<std::uint64_t>(length));
            if (op == 12) std::fprintf(out, " push"), depth_after = depth + 1;
            else if (op == 13) std::fprintf(out, " pop"), depth_after = std::max(0, depth - 1);
            else if (op == 67) std::fprintf(out, " script");
            next = p + static_cast<std::uint64_t>(length);
            break;
        }
        }
        std::fprintf(out, "\n");
        if (stop) return;
        depth = depth_after;
        at = next;
    }
}

// Prints the set's variables, the model programs, then a trace of the registers for each mix of
// two engine speeds and three pedal positions.
void show_set(std::FILE* out, std::span<const std::uint8_t> bytes) {
    const mdls::Header header = mdls::read_header(bytes);
    const mdls::Script script = mdls::Script::parse(bytes);
    std::fprintf(out, "%u models, %u shapes; values:", header.models, header.shapes);
    for (const mdls::Script::Variable& value : script.host_values) std::fprintf(out, " %s", value.name.c_str());
    std::fprintf(out, "\nregisters:");
    for (const mdls::Script::Variable& reg : script.registers) std::fprintf(out, " %s@%u", reg.name.c_str(), unsigned{reg.cell});
    std::fprintf(out, "\n");

    const torv::ByteView v(bytes);
    // Cuts the set at the size in its header, or at the bytes there are if fewer, so that a
    // listing does not run into what follows.
    const std::span<const std::uint8_t> set = bytes.first(std::min<std::size_t>(header.size, bytes.size()));
    for (std::uint32_t m = 0; m < header.models; ++m) {
        // A model's record is 40 bytes with the program's offset at 24, so model 2's is 104 bytes
        // into the table.
        const std::uint32_t program = v.u32(std::uint64_t{header.model_table} + 40ull * m + 24);
        // Zero or an offset past the set's size means there is no program to list.
        const bool placed = program != 0 && program < header.size;
        if (m < script.entries.size()) {
            const mdls::Script::Entries& e = script.entries[m];
            std::fprintf(out, "model %u: setup %d tick %d draw %d, program %x\n", m, e.setup, e.tick, e.draw, program);
            // A program is listed in full when its model has a tick or draw script; the others get
            // the summary line alone.
            if (placed && (e.draw >= 0 || e.tick >= 0)) list_program(out, set, program, script);
        } else {
            std::fprintf(out, "model %u: program %x\n", m, program);
            // Models without script entries are represented by the first one's program.
            if (m == 0 && placed) list_program(out, set, program, script);
        }
    }

    mdls::ScriptState state(script);
    // Setup runs once for all six runs below. The registers are not reset between them, so a run
    // starts from what the one before left.
    run_entries(script, state, true);
    static constexpr const char* kPedals[] = {"no pedal", "left pedal", "right pedal"};
    for (const float rpm : {600.0f, 3000.0f}) {
        for (int pedal = 0; pedal < 3; ++pedal) {
            for (int k = 0; k < kTraceSteps; ++k) {
                for (const mdls::Script::Variable& value : script.host_values) {
                    const std::uint32_t cell = script.host_cell(value.name);
                    if (cell >= state.host.size()) continue;
                    // Time is an integer and restarts at 0 in each run. Values not named here get
                    // 0.0f, whose bits are all zero, so one read as an integer is 0 too.
                    if (value.name == "time") state.host[cell] = static_cast<std::uint32_t>(16 * k);
                    else if (value.name == "engineRPM") state.set_host_f(cell, rpm);
                    else if (value.name == "pedalLeft") state.set_host_f(cell, pedal == 1 ? 1.0f : 0.0f);
                    else if (value.name == "pedalRight") state.set_host_f(cell, pedal == 2 ? 1.0f : 0.0f);
                    else state.set_host_f(cell, 0.0f);
                }
                run_entries(script, state, false);
                std::fprintf(out, "%4.0f rpm, %s, %4d ms:", static_cast<double>(rpm), kPedals[pedal], 16 * k);
                for (const mdls::Script::Variable& reg : script.registers)
                    std::fprintf(out, " %s %.4g", reg.name.c_str(), static_cast<double>(state.register_f(reg.cell)));
                std::fprintf(out, "\n");
            }
        }
    }
}

int cmd_carscripts(Disc& disc, const Args& args) {
    // --show needs a path behind it; anything else is taken as a list of folders to survey.
    if (args.size() >= 2 && args[0] == "--show") return show(disc, args);
    return survey(disc, args);
}

} // namespace kelvtool
