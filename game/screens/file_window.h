#pragma once

// SDL's system dialogs to open a file, open a folder or save a file, without blocking the
// frame loop. The dialog answers on a thread of SDL's choosing through on_answer, which
// writes the answer into a slot under the slot's mutex; the screen polls `take` once a
// frame. The callback holds its own reference to the slot, so a screen may go before the
// answer comes. In unattended runs (scripted or windowless) KELV_DIALOG, when set, is the
// answer and no dialog shows; a windowless run without it counts as cancelled. One dialog at
// a time: asking while one is pending, or before its answer was taken, does nothing. A system
// without a dialog service answers with this program's sentence, not SDL's (file_dialog_text.h).

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_error.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace kelv {

class App;

class FileWindow {
public:
    struct Slot {
        std::mutex mutex;
        bool done = false;
        std::string path;  // empty when the user cancelled
        std::string error; // SDL's message when the dialog failed
    };

    // `droppable` names what the screen takes dropped on its window instead ("a save"), for
    // the sentence of a system without dialogs; empty when it takes nothing.
    explicit FileWindow(std::string droppable = {}) : droppable_(std::move(droppable)) {}

    // The filters stay the caller's and must outlive the call.
    void open_file(App& app, const SDL_DialogFileFilter* filters, int count);
    void open_folder(App& app);
    // `proposed` is where the dialog starts.
    void save_file(App& app, const SDL_DialogFileFilter* filters, int count, const std::string& proposed);

    // True once the answer has come: fills both and frees the window for the next dialog.
    // An empty path with an empty error means the user cancelled; an error is the text a
    // person reads (file_dialog_failure).
    bool take(std::string& path, std::string& error);
    // A dialog was opened and its answer not yet taken.
    bool waiting() const { return slot_ != nullptr; }

    // SDL's callback; `userdata` is a heap-held std::shared_ptr<S>, freed here. Any thread.
    template <class S>
    static void SDLCALL on_answer(void* userdata, const char* const* filelist, int filter);

private:
    // Holds a new slot; true when SDL is to be asked, false when the answer is there already
    // or a dialog is pending.
    bool begin(App& app);
    std::shared_ptr<Slot>* callback_reference() const { return new std::shared_ptr<Slot>(slot_); }

    std::string droppable_;
    std::shared_ptr<Slot> slot_;
};

template <class S>
void SDLCALL FileWindow::on_answer(void* userdata, const char* const* filelist, int) {
    auto* held = static_cast<std::shared_ptr<S>*>(userdata);
    if (!held) return;
    if (S* slot = held->get()) {
        std::lock_guard lock(slot->mutex);
        if (!filelist) {
            const char* error = SDL_GetError();
            slot->error = error ? error : "";
        } else if (filelist[0]) {
            slot->path = filelist[0];
        }
        slot->done = true;
    }
    delete held;
}

} // namespace kelv
