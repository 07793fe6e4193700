// Events, dropped files and disc requests.

#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/vfs/zip_archive.h"
#include "game/app/app.h"
#include "game/app/file_dialog_text.h"

#include <SDL3/SDL.h>

#include <utility>

namespace kelv {

namespace {

// SDL reads this list after the call returns, until the dialog has answered, so it must have
// static lifetime. The count passed in show_open_dialog() has to match its number of entries.
const SDL_DialogFileFilter kDiscFilters[] = {
    {"PS2 disc images", "iso;chd"},
    {"All files", "*"},
};

// SDL may run this on another thread, so it only hands text over through the App's locked setters.
// A null `files` means the dialog failed, while a list whose first entry is null means the user
// chose nothing.
void SDLCALL on_dialog(void* userdata, const char* const* files, int) {
    App* app = static_cast<App*>(userdata);
    if (files && files[0]) app->request_disc(files[0]);
    // A cancelled dialog ends here and reports no failure.
    if (files) return;
    // Failed: the dialog never showed, and the page that asked for it says why.
    const char* error = SDL_GetError();
    if (error && *error) app->report_dialog_failure(file_dialog_failure(error, "a disc image"));
}

} // namespace

SDL_AppResult App::event(const SDL_Event& e) {
    // Both the press and the release of the Back key end here, so no screen sees them. Auto-repeat
    // is ignored, so holding the key asks to go back once.
    if ((e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP) && e.key.scancode == SDL_SCANCODE_AC_BACK) {
        if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat) back_requested_ = true;
        return SDL_APP_CONTINUE;
    }
    if (e.type == SDL_EVENT_QUIT) return SDL_APP_SUCCESS;

    if (input_) {
        input_->handle_event(e);
        if (e.type == SDL_EVENT_WINDOW_FOCUS_GAINED) input_->window_focus_gained();
    }
    if ((e.type == SDL_EVENT_AUDIO_DEVICE_ADDED || e.type == SDL_EVENT_AUDIO_DEVICE_REMOVED) && audio_)
        audio_->device_event(e);
    mouse_event(e);

    if (e.type == SDL_EVENT_DROP_FILE && e.drop.data) {
        const std::string path = e.drop.data;
        Screen* t = top();
        // The top screen has the first say about a dropped file. Otherwise a zip name counts as a
        // mod, and every other path as a disc request, whatever its extension.
        if (t && t->takes_dropped_file(path)) {
            // The screen gets the event below.
        } else if (torv::is_zip_name(path)) {
            // A dropped zip is ignored without an open disc, and also while the top screen follows
            // the aspect.
            if (disc() && !(t && t->follows_aspect())) push_dropped_mod(path);
        } else {
            request_disc(path);
        }
    }

    bool skip_display = false;
    if (e.type == SDL_EVENT_KEY_DOWN && (e.key.scancode == SDL_SCANCODE_F12 || e.key.scancode == SDL_SCANCODE_F11)) {
        // A held key sends repeats. Only the first press takes a picture or toggles the window.
        if (e.key.repeat) {
            skip_display = true;
        } else if (e.key.scancode == SDL_SCANCODE_F12) {
            driver_.picture_wanted();
        } else if (window_) {
            // A stored flag the window no longer shows would make the toggle change nothing.
            video_.fullscreen = fullscreen();
            // With a stored flag of true and a window that is not fullscreen, the flag is first
            // set to false, so `next` asks for true and the toggle is a real change.
            settings::Video next = video_;
            next.fullscreen = !video_.fullscreen;
            set_video(next);
        }
    }
    if (!skip_display) {
        if (e.type == SDL_EVENT_WINDOW_DISPLAY_CHANGED) apply_frame_limit();
        if ((e.type == SDL_EVENT_WINDOW_ENTER_FULLSCREEN || e.type == SDL_EVENT_WINDOW_LEAVE_FULLSCREEN) && !unattended_) {
            bool now = e.type == SDL_EVENT_WINDOW_ENTER_FULLSCREEN;
            // The window can change mode without F11, so the setting follows it here. When the two
            // already agree, set_video() is not called.
            if (video_.fullscreen != now) {
                settings::Video next = video_;
                next.fullscreen = now;
                set_video(next);
            }
        }
        if (e.type == SDL_EVENT_DID_ENTER_FOREGROUND || e.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED ||
            e.type == SDL_EVENT_WINDOW_SAFE_AREA_CHANGED) {
            // The files in the music folder may have changed while the program was in the
            // background, hence the rescan even when the folder is the same.
            if (e.type == SDL_EVENT_DID_ENTER_FOREGROUND) follow_music_folder(true);
        }
    }

    // The event is const, so the conversion works on a copy. Touch, pointer and screen get render
    // coordinates, while the code above used the event as SDL sent it.
    SDL_Event copy = e;
    if (renderer_) SDL_ConvertEventToRenderCoordinates(renderer_, &copy);
    // Touch comes first, and an event it takes reaches neither the pointer nor the screen.
    if (touch_on_ && touch_.event(copy)) return SDL_APP_CONTINUE;
    if (!unattended_) pointer_.event(copy);
    if (Screen* t = top()) t->on_event(*this, copy);
    return SDL_APP_CONTINUE;
}

void App::mouse_event(const SDL_Event& e) {
    SDL_MouseID which = 0;
    switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION: which = e.motion.which; break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: which = e.button.which; break;
    case SDL_EVENT_MOUSE_WHEEL: which = e.wheel.which; break;
    default: return;
    }
    // SDL also makes mouse events out of touches. They must not bring the cursor back or count as
    // mouse use.
    if (which == SDL_TOUCH_MOUSEID) return;
    pointer_tick_ = SDL_GetTicksNS();
    if (cursor_hidden_) {
        SDL_ShowCursor();
        cursor_hidden_ = false;
    }
}

void App::request_disc(const std::string& path) {
    // The dialog callback may come from another thread, hence the lock. There is one slot, so a
    // newer request replaces one not yet taken.
    std::lock_guard lock(requests_mutex_);
    pending_disc_ = path;
}

void App::report_dialog_failure(const std::string& text) {
    std::lock_guard lock(requests_mutex_);
    dialog_failure_ = text;
}

std::string App::pending_disc() const {
    std::lock_guard lock(requests_mutex_);
    return pending_disc_;
}

std::string App::take_dialog_failure(const Screen& asker) {
    // Only the screen that was on top when the dialog was opened gets the text, and the exchange
    // empties it, so it is handed out once.
    if (&asker != dialog_asker_) return {};
    return std::exchange(dialog_error_, std::string());
}

void App::show_open_dialog() {
    dialog_asker_ = top();
    dialog_error_.clear();
    // An unattended run shows no dialog. The environment variable gives the answer, and unset,
    // empty or "0" acts like a cancelled dialog.
    if (unattended_) {
        const char* chosen = SDL_getenv("KELV_DIALOG");
        if (chosen && *chosen && std::string(chosen) != "0") request_disc(chosen);
        return;
    }
    // The call returns at once and the choice arrives later in on_dialog(), which gets `this`
    // back, so the App must still exist then.
    SDL_ShowOpenFileDialog(on_dialog, this, window_, kDiscFilters, 2, nullptr, false);
}

} // namespace kelv
