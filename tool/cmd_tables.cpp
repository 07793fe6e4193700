#include "tool/cmd_tables.h"

#include "engine/base/file.h"
#include "game/sim/program_code.h"
#include "tool/commands.h"
#include "tool/program_files.h"

#include <cstdio>

namespace kelv::tool {
namespace {

int tables_survey(Disc& disc, const std::string& sites) {
    const torv::CoreImage image = torv::CoreImage::decode(disc.read_program());
    const sim::ProgramCode code(image.memory, image.load);
    for (std::vector<std::string> tokens : read_token_lines(sites)) {
        if (tokens.size() < 4) continue;
        if (tokens[3] == "NONE") {
            std::printf("%s\t%s\tNONE\n", tokens[0].c_str(), tokens[1].c_str());
            continue;
        }
        tokens.resize(std::max<std::size_t>(tokens.size(), 8));
        const std::uint32_t table = parse_hex(tokens[1]);
        const std::uint32_t start = parse_hex(tokens[3]);
        const std::uint32_t length = parse_decimal(tokens[4]);
        const std::uint32_t index = parse_decimal(tokens[6]);
        const std::uint32_t formed = parse_hex(tokens[7]);
        const std::uint32_t offset = formed - table;
        const std::uint64_t hash = code.hash(start, length);
        const std::size_t places = hash != 0 ? code.find(hash, length).size() : 0;
        const std::uint32_t computed = code.address_in(start, index, offset);
        std::printf("%s\t%06X\t%06X\t%u\t%u\t0x%X\t0x%016llxull\t%zu\t%s\n", tokens[0].c_str(), table, start, length,
                    index, offset, static_cast<unsigned long long>(hash), places,
                    computed == table ? "decodes" : "DOES NOT DECODE");
    }
    return 0;
}

int tables_image(Disc& disc, const std::string& path) {
    const torv::CoreImage image = torv::CoreImage::decode(disc.read_program());
    if (!torv::write_host_file(path, image.memory)) return 1;
    std::printf("load 0x%08X, %zu bytes\n", image.load, image.memory.size());
    return 0;
}

} // namespace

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
        if (program.image) return tables_report(program, *program.image);
        return tables_report(program, torv::CoreImage::decode(disc.read_program()));
    }
    if (args.size() == 2 && args[0] == "survey") return tables_survey(disc, args[1]);
    if (args.size() == 2 && args[0] == "image") return tables_image(disc, args[1]);
    std::fprintf(stderr, "usage: kelvtool tables <disc> [survey <sites.tsv>]\n");
    return 2;
}

} // namespace kelv::tool
