/*
 * Reports on the game program's tables in three ways: how the loaded program is served and
 * checked, a survey of listed routine sites, or the decoded image written to a host file.
 * cmd_tables picks the way from the argument words; the survey and image ways decode the disc's
 * program themselves. tables_report and survey_sites work on data already in memory, so they need
 * no disc.
 */
#include "tool/cmd_tables.h"

#include "engine/base/file.h"
#include "game/program/program_code.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/program_files.h"

#include <cstdio>

namespace kelvtool {

using namespace kelv;
namespace {

int tables_survey(Disc& disc, const std::string& sites) {
    const std::string text = read_text_file(sites);
    const torv::CoreImage image = torv::CoreImage::decode(disc.read_program());
    const sim::ProgramCode code(image.memory, image.load);
    std::fputs(survey_sites(code, text).c_str(), stdout);
    return 0;
}

int tables_image(Disc& disc, const std::string& path) {
    const torv::CoreImage image = torv::CoreImage::decode(disc.read_program());
    if (!torv::write_host_file(path, image.memory)) return fail("cannot write " + path);
    std::printf("load 0x%08X, %zu bytes\n", image.load, image.memory.size());
    return 0;
}

} // namespace

// A line needs four fields or is dropped. Field 3 is compared with NONE before it is read as hex,
// and such a line keeps its table field as text.
std::string survey_sites(const sim::ProgramCode& code, std::string_view sites) {
    std::string out;
    each_token_line(sites, [&](const TokenLine& line) {
        if (line.size() < 4) return;
        const std::string name(line[0]);
        char text[300];
        if (line[3] == "NONE") {
            out += name + "\t" + std::string(line[1]) + "\tNONE\n";
            return;
        }
        // Fields 4, 6 and 7 may be absent when a line has only four, so they read as empty views
        // instead of past the end.
        const auto token = [&](std::size_t i) { return i < line.size() ? line[i] : std::string_view(); };
        const std::uint32_t table = parse_hex(token(1));
        const std::uint32_t start = parse_hex(token(3));
        const std::uint32_t length = parse_decimal(token(4));
        const std::uint32_t index = parse_decimal(token(6));
        const std::uint32_t formed = parse_hex(token(7));
        // Unsigned subtraction: table 200000 and formed 200010 (hex) give 0x10, while a formed
        // address 0x10 below the table wraps to 0xFFFFFFF0.
        const std::uint32_t offset = formed - table;
        const std::uint64_t hash = code.hash(start, length);
        // A zero hash counts as no hash: the search is skipped and the line shows 0 places.
        const std::size_t places = hash != 0 ? code.find(hash, length).size() : 0;
        const std::uint32_t computed = code.address_in(start, index, offset);
        std::snprintf(text, sizeof text, "\t%06X\t%06X\t%u\t%u\t0x%X\t0x%016llxull\t%zu\t%s\n", table, start, length,
                      index, offset, static_cast<unsigned long long>(hash), places,
                      computed == table ? "decodes" : "DOES NOT DECODE");
        out += name + text;
    });
    return out;
}

int tables_report(const sim::Program& program, const torv::CoreImage& image) {
    std::printf("program: %s\n", program.full_game ? "Pistaro 4's tables served (ours)" : program.note.c_str());
    if (program.full_game)
        for (const std::string& line : program.check().lines(true)) std::printf("  %s\n", line.c_str());
    std::printf("by their routines:\n");
    for (const std::string& line : sim::check_tables(image.memory, image.load, true).lines(true))
        std::printf("  %s\n", line.c_str());
    return 0;
}

int cmd_tables(Disc& disc, const Args& args) {
    if (args.empty()) {
        const sim::Program program = sim::Program::load(disc);
        // The image kept by the loaded program is reused; without one the disc's program is
        // decoded for the report.
        if (program.image) return tables_report(program, *program.image);
        return tables_report(program, torv::CoreImage::decode(disc.read_program()));
    }
    if (args.size() == 2 && args[0] == "survey") return tables_survey(disc, args[1]);
    if (args.size() == 2 && args[0] == "image") return tables_image(disc, args[1]);
    return usage_error("tables", args);
}

} // namespace kelvtool
