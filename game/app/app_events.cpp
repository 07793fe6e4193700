// Events, dropped files and disc requests.

#include "engine/base/log.h"
#include "engine/base/text.h"
#include "game/app/app.h"

#include <SDL3/SDL.h>

namespace kelv {

namespace {

const SDL_DialogFileFilter kDiscFilters[] = {
    {"PS2 disc images", "iso;chd"},
    {"All files", "*"},
};

bool is_zip(const std::string& path) {
    if (path.size() < 5) return false;
    return torv::to_lower(std::string_view(path).substr(path.size() - 4)) == ".zip";
}

void SDLCALL on_dialog(void* userdata, const char* const* files, int) {
    if (files && files[0]) static_cast<App*>(userdata)->request_disc(files[0]);
}

} // namespace

SDL_AppResult App::event(const SDL_Event& e) {
    if ((e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP) && e.key.scancode == SDL_SCANCODE_AC_BACK) {
        if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat) back_requested = true;
        return SDL_APP_CONTINUE;
    }
    if (e.type == SDL_EVENT_QUIT) return SDL_APP_SUCCESS;

    if (input) {
        input->handle_event(e);
        if (e.type == SDL_EVENT_WINDOW_FOCUS_GAINED) input->window_focus_gained();
    }
    if ((e.type == SDL_EVENT_AUDIO_DEVICE_ADDED || e.type == SDL_EVENT_AUDIO_DEVICE_REMOVED) && audio)
        audio->device_event(e);
    mouse_event(e);

    if (e.type == SDL_EVENT_DROP_FILE && e.drop.data) {
        const std::string path = e.drop.data;
        Screen* t = top();
        if (t && t->takes_dropped_file(path)) {
            // The screen gets the event below.
        } else if (is_zip(path)) {
            if (disc && !(t && t->follows_aspect())) push_dropped_mod(path);
        } else {
            request_disc(path);
        }
    }

    bool skip_display = false;
    if (e.type == SDL_EVENT_KEY_DOWN && (e.key.scancode == SDL_SCANCODE_F12 || e.key.scancode == SDL_SCANCODE_F11)) {
        if (e.key.repeat) {
            skip_display = true;
        } else if (e.key.scancode == SDL_SCANCODE_F12) {
            screenshot_wanted = true;
        } else if (window) {
            video.fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
            video.fullscreen = !video.fullscreen;
            SDL_SetWindowFullscreen(window, video.fullscreen);
            video.save(settings);
            save_config();
        }
    }
    if (!skip_display) {
        if (e.type == SDL_EVENT_WINDOW_DISPLAY_CHANGED) apply_frame_limit();
        if ((e.type == SDL_EVENT_WINDOW_ENTER_FULLSCREEN || e.type == SDL_EVENT_WINDOW_LEAVE_FULLSCREEN) && !unattended) {
            bool now = e.type == SDL_EVENT_WINDOW_ENTER_FULLSCREEN;
            if (video.fullscreen != now) {
                video.fullscreen = now;
                video.save(settings);
                save_config();
            }
        }
        if (e.type == SDL_EVENT_DID_ENTER_FOREGROUND || e.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED ||
            e.type == SDL_EVENT_WINDOW_SAFE_AREA_CHANGED) {
            insets_known = false;
            insets_countdown = 0;
            if (e.type == SDL_EVENT_DID_ENTER_FOREGROUND) follow_music_folder(true);
        }
    }

    SDL_Event copy = e;
    if (renderer) SDL_ConvertEventToRenderCoordinates(renderer, &copy);
    if (touch_on && touch.event(copy)) return SDL_APP_CONTINUE;
    if (!unattended) pointer.event(copy);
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
    if (which == SDL_TOUCH_MOUSEID) return;
    pointer_tick = SDL_GetTicksNS();
    if (cursor_hidden) {
        SDL_ShowCursor();
        cursor_hidden = false;
    }
}

void App::request_disc(const std::string& path) {
    SDL_LockMutex(mutex);
    pending_disc = path;
    SDL_UnlockMutex(mutex);
}

void App::show_open_dialog() {
    if (unattended) {
        const char* chosen = SDL_getenv("KELV_DIALOG");
        if (chosen && *chosen && std::string(chosen) != "0") request_disc(chosen);
        return;
    }
    SDL_ShowOpenFileDialog(on_dialog, this, window, kDiscFilters, 2, nullptr, false);
}

} // namespace kelv
