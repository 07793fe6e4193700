// xfer: the transfer of earlier games' saves checked without a window: a menu project's
// texts, one earlier save file read, and the earlier saves found in Torvane's data folder
// and in a card folder.

#include "engine/base/file.h"
#include "game/menu/project.h"
#include "game/save/earlier_finders.h"
#include "game/save/earlier_game.h"
#include "game/save/earlier_save.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/script_survey.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

namespace save = kelv::save;

void print_game(const save::EarlierGame& game) {
    std::string medals;
    // One character per license: a negative count shows as "-", 0 to 8 as the digit and anything
    // above as "9", so 3, -1, 12 reads "3-9".
    for (const std::int8_t count : game.licenses)
        medals += count < 0 ? '-' : count > 8 ? '9' : static_cast<char>('0' + count);
    // An empty optional is printed in words, which keeps "no credits" apart from an amount of 0.
    const std::optional<std::uint64_t> credits = save::transferred_credits(game, "us");
    const std::string handed = credits ? "Cr " + std::to_string(*credits) : std::string("no credits");
    const std::int32_t licenses = save::transferred_licenses(game, "us");
    const char* licensed = licenses == 2 ? "B and A" : licenses == 1 ? "B" : "no licenses";
    std::printf("%-28s %-24s Cr %-12lld medals %s -> %s, %s%s\n  %s\n", game.name.c_str(), game.source.c_str(),
                static_cast<long long>(game.credits), medals.c_str(), handed.c_str(), licensed,
                game.current ? "  (being played)" : "", game.path.c_str());
}

int texts(Disc& disc, const Args& args) {
    // The filter is a substring of the page name, so an empty one keeps every page. A language can
    // be given only after a page word, since the two are read by position.
    const std::string filter = args.size() > 2 ? args[2] : std::string();
    const std::string language = args.size() > 3 ? args[3] : std::string("US");
    const kelv::menu::Project project(disc_reader(disc), args[1], language);
    for (const std::string& name : project.texts.pages()) {
        if (name.find(filter) == std::string::npos) continue;
        const kelv::menu::TextTable::Page* page = project.texts.page(name);
        if (!page) continue;
        // Line feeds are escaped so that each text stays on one output line.
        for (const auto& [key, text] : *page)
            std::printf("%s | %s | %s\n", name.c_str(), key.c_str(), escaped_line_feeds(text).c_str());
    }
    return 0;
}

int read(const Args& args) {
    const std::optional<std::vector<std::uint8_t>> bytes = torv::read_host_file(args[1]);
    if (!bytes) return fail("cannot read " + args[1]);
    const std::string region = args.size() > 2 ? args[2] : std::string("us");
    // Handed to read_earlier_file by pointer and used only when no game comes back, to say why in
    // the failure message.
    std::string why;
    const std::optional<save::EarlierGame> game = save::read_earlier_file(*bytes, args[1], region, &why, true);
    if (!game) return fail(args[1] + " is not taken: " + why);
    print_game(*game);
    return 0;
}

int find(const Args& args) {
    std::string searched;
    for (const save::EarlierGame& game : save::find_torv_games(args[1], "us", &searched)) print_game(game);
    // Printed even when no game was found, so the user still learns where the search looked.
    std::printf("(Torvane's saves looked for in %s)\n", searched.c_str());
    if (args.size() > 2)
        for (const save::EarlierGame& game : save::find_card_games(args[2], "us", true)) print_game(game);
    return 0;
}

} // namespace

// args[0] is read unchecked, so at least one word must be given. The counts include the request
// word: the lower bound of 2 is what lets texts, read and find use args[1] without a test of their
// own. Any other request or count ends in usage_error.
int cmd_xfer(Disc& disc, const Args& args) {
    const std::string& sub = args[0];
    const std::size_t n = args.size();
    if (sub == "texts" && n >= 2 && n <= 4) return texts(disc, args);
    if (sub == "read" && (n == 2 || n == 3)) return read(args);
    if (sub == "find" && (n == 2 || n == 3)) return find(args);
    return usage_error("xfer", args);
}

} // namespace kelvtool
