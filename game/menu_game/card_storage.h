#pragma once

// The desktop's answers around the disc's memory-card pages, filled into the menu services
// for the forwards of game/menu/card.h:
//
// - the card dialogs: 53 questions of the disc (page and key of the project's text table)
//   answered as the player would, some with the program's own message in their place
//   (no saved game, a save that failed, a save that could not be read); none with the
//   console's card flow;
// - the card texts of the English text tables ("US", "GB", "UK") reworded for folders;
// - autosave once the menus rest after a page opened and the game's print changed, save now
//   from the viewer's button, and the Forelap edition's load when its "memcard" project
//   starts; none of these run with the console's card flow or without a saves folder.
//
// The print follows everything a save would write and every stored car, but not where the
// player stands in the menus: walking the menus saves nothing. A failed autosave keeps the
// print of the last good save, so the next page opening tries again; the failure is told
// once per run of failures.
//
// Nothing here throws: an error inside is noted on the Runtime and answered as a failure.
//
// Threads: the Runtime's thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace kelv::menu {

class GameNatives;
class Project;
class Runtime;

// One card question of the disc: the text page and key of the project's text table, the
// answer given back to the script, the message shown in its place and the project it is
// limited to (empty: any).
struct CardQuestion {
    enum class Message : std::uint8_t { none, no_save, no_other_save, save_failed, read_failed };
    const char* page;
    const char* key;
    std::int32_t answer;
    Message message;
    const char* project;
};

// The 53 questions in the order they are tried.
std::span<const CardQuestion> card_questions();

// The template cut at each "%d" and "%s" into literal pieces, each placeholder standing for
// any run of characters, the empty one too; a middle piece is taken at its first place after
// the previous one (no backtracking). Without placeholders only the equal text matches.
bool matches_template(const std::string& text, const std::string& pattern);
// The path broken into lines of at most 44 characters before its slashes and backslashes;
// a folder name is never split and a longer one stands alone on its line.
std::string folded(const std::string& path);
// Queues the current project root's `openConfirmDialog` with the render context, 2 and the
// message; nothing where the root has no such function.
void tell(Runtime& runtime, const std::string& message);
// CRC-32, lowest bit set, of the payload a save would write (menu place and menu stack set
// aside), the stored car records in garage order and the 8 bytes of the credits.
std::uint32_t print_of(GameNatives& natives);

namespace storage {

std::optional<std::pair<std::int32_t, std::string>> card_answer(Runtime& runtime, const std::string& message);
void reword_card_texts(Project& project, const std::string& language);
bool load_saved_game(Runtime& runtime);
std::string autosave(Runtime& runtime);
std::string save_game_now(Runtime& runtime);

} // namespace storage

} // namespace kelv::menu
