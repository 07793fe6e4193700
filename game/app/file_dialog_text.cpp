/*
 * Recognises SDL's missing-service error by its wording and swaps it for a readable sentence; text
 * that does not match comes back unchanged.
 */
#include "game/app/file_dialog_text.h"

namespace kelv {

bool no_file_dialog_service(std::string_view system_error) {
    // Either mark is enough: the opening words, or the hint's name anywhere in the text.
    return system_error.starts_with("File dialog driver unsupported") ||
           system_error.find("SDL_HINT_FILE_DIALOG_DRIVER") != std::string_view::npos;
}

std::string file_dialog_failure(std::string_view system_error, std::string_view droppable) {
    if (!no_file_dialog_service(system_error)) return std::string(system_error);
    std::string text = "No file dialog is available on this system, which needs zenity or the desktop portal";
    // With an empty droppable the sentence simply ends after the first part, so no drop is offered
    // where the window would not take one.
    if (!droppable.empty()) text += "; " + std::string(droppable) + " can still be dropped on the window";
    return text + ".";
}

} // namespace kelv
