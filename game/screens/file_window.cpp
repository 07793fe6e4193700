/*
 * Runs one system dialog at a time around a shared slot. The open and save calls go through begin,
 * which makes the slot and decides whether SDL is asked at all. The answer, from SDL's callback or
 * from begin itself, marks the slot done; take then collects it and drops the slot.
 */
#include "game/screens/file_window.h"

#include "game/app/app.h"
#include "game/app/file_dialog_text.h"

#include <SDL3/SDL_stdinc.h>

namespace kelv {

bool FileWindow::begin(App& app) {
    if (slot_) return false;
    slot_ = std::make_shared<Slot>();
    // Only unattended runs take the answer from the environment: a variable left in a
    // player's environment must not answer dialogs the player sees.
    if (app.unattended()) {
        if (const char* chosen = SDL_getenv("KELV_DIALOG")) {
            slot_->path = chosen;
            // Written without the mutex: no callback holds this slot yet, so no other thread can
            // reach it.
            slot_->done = true;
            return false;
        }
    }
    if (app.run_mode().windowless) {
        slot_->done = true;
        return false;
    }
    return true;
}

void FileWindow::open_file(App& app, const SDL_DialogFileFilter* filters, int count) {
    if (!begin(app)) return;
    SDL_ShowOpenFileDialog(on_answer<Slot>, callback_reference(), app.window(), filters, count, nullptr, false);
}

void FileWindow::open_folder(App& app) {
    if (!begin(app)) return;
    SDL_ShowOpenFolderDialog(on_answer<Slot>, callback_reference(), app.window(), nullptr, false);
}

void FileWindow::save_file(App& app, const SDL_DialogFileFilter* filters, int count, const std::string& proposed) {
    if (!begin(app)) return;
    SDL_ShowSaveFileDialog(on_answer<Slot>, callback_reference(), app.window(), filters, count,
                           proposed.empty() ? nullptr : proposed.c_str());
}

bool FileWindow::take(std::string& path, std::string& error) {
    if (!slot_) return false;
    {
        std::lock_guard lock(slot_->mutex);
        if (!slot_->done) return false;
        path = slot_->path;
        error = slot_->error.empty() ? std::string() : file_dialog_failure(slot_->error, droppable_);
    }
    // Outside the block above on purpose: this may destroy the slot, whose mutex must be unlocked
    // by then.
    slot_.reset();
    return true;
}

} // namespace kelv
