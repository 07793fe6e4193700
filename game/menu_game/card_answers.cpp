/*
 * Answers the disc's memory-card dialogs in the player's place and rewords card texts for saves
 * kept in a folder. card_answer takes a script's message, looks up each question's text in the
 * open project's table and lets matches_template compare the two; the first question that fits
 * gives the answer and, through message_of, any text to show instead. Some of that text depends on
 * told flags in GameNatives, which the saving code also sets and clears, so a failure already told
 * is not repeated. reword_card_texts edits the same kind of table that card_answer searches.
 */
#include "game/menu_game/card_storage.h"

#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/save/game_save.h"

#include <array>
#include <exception>
#include <string_view>

namespace kelv::menu {

namespace {

using Message = CardQuestion::Message;

// card_answer walks this from the top and stops at the first fit, so the order decides between
// questions whose texts could both match. A row holds page, key, answer, message and project:
// "no_memory_card" answers 0 with the no_save text in any project, while "save_done" answers 1
// only while the open project is "boot".
constexpr std::array<CardQuestion, 53> kQuestions{{
    {"BootProject::CheckRoot", "no_vx4_data_create_data_now?", 1, Message::none, ""},
    {"BootProject::CheckRoot", "no_card_need_n_byte_continue?", 1, Message::none, ""},
    {"BootProject::CheckRoot", "no_free_space_need_n_byte_continue?", 1, Message::none, ""},
    {"BootProject::CheckRoot", "please_insert_n_byte_free_card", 1, Message::none, ""},
    {"BootProject::CheckRoot", "cant_play_vxmode_ok?", 1, Message::none, ""},
    {"BootProject::CheckRoot", "invalid_file_create?", 0, Message::none, ""},
    {"BootProject::EntryRoot", "then create save data", 1, Message::none, ""},
    {"BootProject::ExplainRoot", "vx4 use autosave", 1, Message::none, ""},
    {"BootProject::ExplainRoot", "kounaru", 1, Message::none, ""},
    {"BootProject::ExplainRoot", "dont unplug", 1, Message::none, ""},
    {"BootProject::ExplainRoot", "VX savedate is available", 0, Message::none, ""},
    {"VXmodeProject::StatusRoot", "vx3 data not found in slot n", 0, Message::none, ""},
    {"VXmodeProject::StatusRoot", "vx4p data not found in slot n", 0, Message::none, ""},
    {"ArcadeProject::TopRoot", "load ok?", 1, Message::none, ""},
    {"ArcadeProject::TopRoot", "broken create new?", 1, Message::none, ""},
    {"ArcadeProject::TopRoot", "create new?", 0, Message::none, ""},
    {"ArcadeProject::TopRoot", "create new?2", 1, Message::none, ""},
    {"ArcadeProject::TopRoot", "no card", 1, Message::none, ""},
    {"ArcadeProject::TopRoot", "no vx4 game data create?", 1, Message::none, ""},
    {"MemoryCard", "create_game_data_need_n_byte_confirm", 1, Message::none, ""},
    {"MemoryCard", "create_best_replay_need_n_byte_confirm", 1, Message::none, ""},
    {"MemoryCard", "create_full_replay_need_n_byte_confirm", 1, Message::none, ""},
    {"MemoryCard", "create_replaylist_need_n_byte_confirm", 1, Message::none, ""},
    {"MemoryCard", "create_slideshow_need_n_byte_confirm", 1, Message::none, ""},
    {"MemoryCard", "format_slot_n_cofirm", 1, Message::none, ""},
    {"MemoryCard", "slot1 card changed try save?", 1, Message::none, ""},
    {"MemoryCard", "no_vx4_data_retry?", 0, Message::no_save, ""},
    {"MemoryCard", "create? delete garage", 0, Message::none, ""},
    {"MemoryCard", "akiramete create? delete garage", 0, Message::none, ""},
    {"MemoryCard", "hontoni? delete garage dayo?", 0, Message::none, ""},
    {"MemoryCard", "Do you load trade data?", 1, Message::none, ""},
    {"MemoryCard", "save_done", 1, Message::none, "boot"},
    {"MemoryCard", "no_memory_card_on_slot_2", 0, Message::no_other_save, ""},
    {"MemoryCard", "no_memorycard_slot_n", 0, Message::no_other_save, ""},
    {"MemoryCard", "save_error", 0, Message::save_failed, ""},
    {"MemoryCard", "save_error_retry?", 0, Message::save_failed, ""},
    {"MemoryCard", "save_error_retry_confirm", 0, Message::save_failed, ""},
    {"MemoryCard", "different_card", 0, Message::save_failed, ""},
    {"MemoryCard", "different_card_retry?", 0, Message::save_failed, ""},
    {"MemoryCard", "different_card_retry?_2", 0, Message::save_failed, ""},
    {"MemoryCard", "different_card_retry_confirm", 0, Message::save_failed, ""},
    {"MemoryCard", "no_vx4_data", 0, Message::no_save, ""},
    {"MemoryCard", "no_vx4_data_retry_confirm", 0, Message::no_save, ""},
    {"MemoryCard", "no_memory_card", 0, Message::no_save, ""},
    {"MemoryCard", "no_memory_card_retry?", 0, Message::no_save, ""},
    {"MemoryCard", "no_memory_card_retry_confirm", 0, Message::no_save, ""},
    {"MemoryCard", "access_error", 0, Message::read_failed, ""},
    {"MemoryCard", "load_error", 0, Message::read_failed, ""},
    {"MemoryCard", "load_error_retry?", 0, Message::read_failed, ""},
    {"MemoryCard", "load_error_retry_confirm", 0, Message::read_failed, ""},
    {"MemoryCard", "broken_file", 0, Message::read_failed, ""},
    {"MemoryCard", "broken_file_retry?", 0, Message::read_failed, ""},
    {"MemoryCard", "broken_file_retry_confirm", 0, Message::read_failed, ""},
}};

struct Rewording {
    const char* page;
    const char* key;
    const char* text;
};

// None of these page and key pairs is also in kQuestions. card_answer compares a message with the
// text the table holds at that moment, so rewording a question here would also change which
// messages it fits.
constexpr std::array<Rewording, 30> kRewordings{{
    {"MemoryCard", "now_saving", "Saving data..."},
    {"MemoryCard", "You can turn off the power", "The game has been saved."},
    {"VXmodeProject::HomeRoot", "You can turn off the power", "The game has been saved."},
    {"VXmodeProject::TopRoot", "now saving", "Saving data..."},
    {"ArcadeProject::MakerRoot", "TOOLTIP|Slot1", "Load the garage of the game being played."},
    {"ArcadeProject::MakerRoot", "TOOLTIP|Slot2", "Load the garage of another saved game."},
    {"OptionProject::ReplayRoot", "LabelMcSlot", "Save slot"},
    {"OptionProject::ReplayRoot", "TOOLTIP|McSlot", "Select the slot for saving replay data"},
    {"OptionProject::AlbumRoot", "LabelMcSlot", "Save slot"},
    {"OptionProject::AlbumRoot", "LabelQuality", "Saved images"},
    {"OptionProject::AlbumRoot", "TOOLTIP|McSlot", "Set the slot from which you would like to load Film data, Photo data and Slideshow data"},
    {"OptionProject::AlbumRoot", "TOOLTIP|Quality", "Set image quality when saving files. Higher quality means larger file size."},
    {"LaboModeProject::OptionAlbumDialog", "LabelMcSlot", "Save slot"},
    {"LaboModeProject::OptionAlbumDialog", "LabelQuality_image", "Image Quality: saved files"},
    {"LaboModeProject::OptionAlbumDialog", "TOOLTIP|Quality_image", "Set image quality when saving. Higher quality means larger file size."},
    {"LaboModeProject::OptionReplayDialog", "LabelMcSlot", "Save slot"},
    {"LaboModeProject::OptionReplayDialog", "TOOLTIP|McSlot", "Select the slot for saving replay data"},
    {"LaboModeProject::ReplaySlotDialog", "LabelMcSlot", "Save slot"},
    {"LaboModeProject::ReplaySlotDialog", "TOOLTIP|McSlot", "Select the slot for saving replay data"},
    {"LaboModeProject::Template", "n_kbfree_slot_n", " "},
    {"LaboModeProject::Template", "unformat_slot_n", " "},
    {"LaboModeProject::Template", "no_card", " "},
    {"LaboModeProject::Template", "no_card_slot_n", " "},
    {"PhotoSaveProject::DestinationDialog", "Slot1", "Slot 1"},
    {"PhotoSaveProject::DestinationDialog", "Slot2", "Slot 2"},
    {"PhotoSaveProject::SaveDialog", "Slot1", "Slot 1"},
    {"PhotoSaveProject::SaveDialog", "Slot2", "Slot 2"},
    {"PhotoShootProject::SaveDialog", "Slot1", "Slot 1"},
    {"PhotoShootProject::SaveDialog", "Slot2", "Slot 2"},
    {"PhotoShootProject::ModeDialog", "TOOLTIP|Quality", "Set image quality when saving. Higher quality means larger file size."},
}};

// Counted in chars of the std::string, so a letter stored as several bytes takes up several
// places. The newline is not counted.
constexpr std::size_t kLineWidth = 44;

// The card's save folder, folded; empty without natives.
std::string card_folder_folded(GameNatives* natives) {
    return natives ? folded(natives->card()->folder()) : std::string();
}

// Has a side effect: the two failure kinds set their told flag when they give a text. Call it only
// for a question that will really be answered, or the one telling is used up unseen. An empty
// result means there is nothing to show; the answer still counts.
std::string message_of(CardQuestion::Message kind, GameNatives* natives) {
    switch (kind) {
    case CardQuestion::Message::none: return {};
    case CardQuestion::Message::no_save: return "There is no saved game yet.";
    case CardQuestion::Message::no_other_save: return "There is no other saved game.";
    case CardQuestion::Message::save_failed:
        // autosave sets the same flag when it tells of a failure itself, and a good save clears
        // it, so the next failure after that is told again.
        if (!natives || natives->save_failure_told) return {};
        natives->save_failure_told = true;
        return "The game could not be saved in\n" + card_folder_folded(natives) +
               "\nCheck that the folder can be written in.";
    case CardQuestion::Message::read_failed:
        // load_saved_game sets this flag too, so a read failure it has already reported gives no
        // second text here.
        if (!natives || natives->load_failure_told) return {};
        natives->load_failure_told = true;
        return "The saved game could not be read:\n" + card_folder_folded(natives);
    }
    return {};
}

} // namespace

std::span<const CardQuestion> card_questions() { return kQuestions; }

// Matches from left to right: the first piece must start the text, middle pieces are searched in
// order, the last must end it. With "slot %d has %d KB" and "slot 1 has 20 KB", "slot " leaves
// `at` at 5, " has " is found at 6 and moves it to 11, and " KB" fits in the 5 characters left, so
// the text matches.
bool matches_template(const std::string& text, const std::string& pattern) {
    const std::string_view p(pattern);
    const std::string_view t(text);
    // The next "%d" or "%s" at or after `from`.
    const auto placeholder = [p](std::size_t from) {
        // Testing i + 1 keeps the look at the second character inside the pattern, and for an
        // empty pattern the loop does not run at all.
        for (std::size_t i = from; i + 1 < p.size(); ++i)
            if (p[i] == '%' && (p[i + 1] == 'd' || p[i + 1] == 's')) return i;
        return std::string_view::npos;
    };
    std::size_t cut = placeholder(0);
    if (cut == std::string_view::npos) return text == pattern;
    if (!t.starts_with(p.substr(0, cut))) return false;
    std::size_t at = cut;
    std::size_t start = cut + 2;
    // `start` lies just past the previous placeholder and `at` just past the text already used.
    // Two placeholders side by side, as in "%d%s", give an empty middle piece, which is found at
    // `at` itself and uses up nothing.
    for (cut = placeholder(start); cut != std::string_view::npos; start = cut + 2, cut = placeholder(start)) {
        const std::string_view middle = p.substr(start, cut - start);
        const std::size_t found = t.find(middle, at);
        if (found == std::string_view::npos) return false;
        at = found + middle.size();
    }
    // A pattern that ends in a placeholder has start equal to its size, which substr allows; the
    // empty piece then fits any ending.
    const std::string_view last = p.substr(start);
    // The length test stops the last piece from reusing characters already matched: "a%da" must
    // not match "a", where `at` is 1 and nothing is left. `at` never passes the end of the text,
    // so the subtraction cannot wrap.
    return t.size() - at >= last.size() && t.ends_with(last);
}

// Cuts the path into pieces that each begin with their own separator and fills lines greedily.
// Pieces of 30, 10 and 20 characters give a line of 40, because adding 20 would make 60, and then
// a line of 20. Joining the lines without the newlines gives the path back unchanged.
std::string folded(const std::string& path) {
    std::string result;
    std::string line;
    std::size_t start = 0;
    const auto add = [&](std::string_view piece) {
        // The test for an empty line keeps a piece that is too long by itself from putting a blank
        // line before it.
        if (!line.empty() && line.size() + piece.size() > kLineWidth) {
            result += line;
            result += '\n';
            line.clear();
        }
        line += piece;
    };
    // Starts at 1 so that a leading separator stays with the first name instead of making an empty
    // piece.
    for (std::size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/' || path[i] == '\\') {
            add(std::string_view(path).substr(start, i - start));
            start = i;
        }
    // The piece after the last separator has none behind it to trigger the loop, so it is added
    // here. An empty path adds nothing and gives an empty result.
    if (start < path.size()) add(std::string_view(path).substr(start));
    return result + line;
}

namespace storage {

// No value means that no question fitted, that the console's card flow is on, that no project is
// open, or that an error was noted. A value with an empty string is different: the question is
// answered, with no text to show.
std::optional<std::pair<std::int32_t, std::string>> card_answer(Runtime& runtime, const std::string& message) {
    try {
        if (runtime.config().console_card_flow) return std::nullopt;
        const Project* project = runtime.project().get();
        if (!project) return std::nullopt;
        const std::string& open = runtime.project_name();
        for (const CardQuestion& q : kQuestions) {
            // An empty project name in the table lets the question count everywhere.
            if (*q.project && open != q.project) continue;
            const std::string* found = project->texts.find(q.page, q.key);
            // Empty table text has to be skipped: without placeholders the match is plain
            // equality, so it would fit an empty message.
            if (!found || found->empty() || !matches_template(message, *found)) continue;
            const auto natives = natives_of(runtime);
            // Comes after the match because message_of may set a told flag.
            std::string shown = message_of(q.message, natives.get());
            runtime.note(std::string("answered: ") + q.key);
            return std::pair{q.answer, std::move(shown)};
        }
    } catch (const std::exception& e) {
        runtime.note(std::string("card dialog: ") + e.what());
    }
    return std::nullopt;
}

// Tables of other languages stay as they are, since the replacement texts are English.
void reword_card_texts(Project& project, const std::string& language) {
    if (language != "US" && language != "GB" && language != "UK") return;
    for (const Rewording& r : kRewordings) project.texts.reword(r.page, r.key, r.text);
    constexpr const char* kStatus = "VXmodeProject::StatusRoot";
    constexpr const char* kWithdrawn = "already withdrawn vx4p";
    // Replaced only where the present text speaks of VX3. The new text does so too, so a second
    // call writes the same words again.
    if (const std::string* text = project.texts.find(kStatus, kWithdrawn); text && text->find("VX3") != std::string::npos)
        project.texts.reword(kStatus, kWithdrawn,
                             "You have already transferred licenses from a VX3 or VX4 Forelap game save.");
}

} // namespace storage

} // namespace kelv::menu
