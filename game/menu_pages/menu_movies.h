#pragma once

// The movie faces of the menu pages: one movie player per "MovieFace" widget, started,
// paused and dropped as faces come and go, the still of the movie folder's still archive
// while no picture is decoded, the face's hook and end events through the owner's callback,
// and expanded films (picture, mask and reflection side by side in each picture) composed by
// `ExpandedFilm`.
//
// Failures are logged as warnings: "Menu movie %s: %s", "Menu movie %s: not on the disc",
// "Movie stills: %s", "Movie still %s: %s"; a hook that fires as the info line "Menu movie %s:
// the hook of picture %ld at %ld".
//
// Threads: the main thread; the players decode on their own threads.

#include "engine/video/movie_player.h"
#include "game/menu_actors/movie_face.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torv {
class Vfs;
} // namespace torv

namespace kelv {

class App;

namespace menu {
class LiveWidget;
} // namespace menu

// Composes the pieces of an expanded film picture (in field coordinates of 640 × 224: the
// picture at x 0..320, the mask at 320..480, the reflection at 480..608 × 0..128).
class ExpandedFilm {
public:
    explicit ExpandedFilm(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~ExpandedFilm();
    ExpandedFilm(const ExpandedFilm&) = delete;
    ExpandedFilm& operator=(const ExpandedFilm&) = delete;

    void draw_whole(const torv::video::MoviePlayer& player, const SDL_FRect& screen, float brightness);
    // screen × (1 − opacity·mask) + opacity·picture·mask; a renderer without the custom
    // blend modes gets neither of the two last draws.
    void draw_masked(const torv::video::MoviePlayer& player, const SDL_FRect& screen, float opacity);
    void part(const torv::video::MoviePlayer& player, float x, float y, float w, float h, const SDL_FRect& screen,
              SDL_BlendMode blend);
    // Makes a target of that size when the pointer is empty and makes it the render target.
    bool target(SDL_Texture*& texture, int width, int height);
    // The GPU texture behind the reflection target; nothing before the first reflection or
    // on a renderer without one.
    SDL_GPUTexture* reflection() const;

private:
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* mask_ = nullptr;
    SDL_Texture* masked_ = nullptr;
    SDL_Texture* reflection_ = nullptr;
};

class MenuMovies {
public:
    // What the movie faces take of the App; tests hand these in directly.
    struct Services {
        SDL_Renderer* renderer = nullptr;
        torv::Vfs* vfs = nullptr;
        SDL_AudioDeviceID device = SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK;
        float volume = 0.8f;
        // The players' time source in nanoseconds; SDL's ticks when empty.
        std::function<std::uint64_t()> clock;
    };

    struct Playing {
        std::weak_ptr<const void> widget;
        const menu::LiveWidget* key = nullptr;
        std::string name;
        std::unique_ptr<torv::video::MoviePlayer> player;
        long last_picture = -1;
        bool seen = false;
        bool failed = false;
        bool finish_reported = false;
        bool paused = false;
    };

    MenuMovies() = default;
    explicit MenuMovies(App& app);
    explicit MenuMovies(Services services);
    ~MenuMovies();
    MenuMovies(const MenuMovies&) = delete;
    MenuMovies& operator=(const MenuMovies&) = delete;

    void begin_frame();
    void draw(const menu::LiveWidget& widget, const SDL_FRect& screen, float alpha);
    void end_frame();
    void stop_all();
    SDL_Texture* still(const std::string& name);
    void draw_film(Playing& playing, const menu::LiveWidget& widget, const SDL_FRect& screen, float alpha);
    // The hook and end events of one draw with picture number `picture`.
    void report(Playing& playing, const menu::LiveWidget& widget, const menu::MovieFaceSettings& settings,
                long picture, bool finished);

    // The player of a widget, or null.
    Playing* playing(const menu::LiveWidget& widget);
    const ExpandedFilm* film() const { return film_.get(); }

    std::function<void(const menu::LiveWidget&, const std::string&)> on_event;
    std::function<bool()> expanded;
    double film_time = 0;
    bool film_drawn = false;
    // The folder under "mpeg/" of the movies, stills and model streams (the menus' MpegRoot);
    // movies and stills read "preview" while it is empty.
    std::string folder;

private:
    Playing& player_of(const menu::LiveWidget& widget, const menu::MovieFaceSettings& settings);
    void start(Playing& playing, const menu::MovieFaceSettings& settings);

    Services services_;
    std::unique_ptr<ExpandedFilm> film_;
    std::vector<std::unique_ptr<Playing>> players_; // in the order they were made
    bool stills_read_ = false;
    std::vector<std::uint8_t> stills_archive_;
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> stills_index_;
    std::map<std::string, SDL_Texture*> stills_;
};

} // namespace kelv
