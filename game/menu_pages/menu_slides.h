#pragma once

// Slide shows and photo faces. A "SlideShowFace" shows the player's album slides or the
// disc's demonstration photos ("photo/%03d.JPG") over the whole page, decoded from JPEG on a
// thread of their own, cross-faded, and panned and zoomed between the photo's subject and
// the whole picture. A "PhotoRenderFace" shows the photo of the photo screens fitted into
// its face.
//
// Decode errors are logged as "Slide show %s: %s"; album pictures larger than 4,096 pixels
// a side are not decoded ("Slide show %s: picture too large").
//
// Threads: the main thread; each decode runs on a thread started for it, whose future the
// show polls without blocking and waits for before it goes.

#include "game/menu/jpeg.h"
#include "game/menu/layout.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torv {
class Vfs;
} // namespace torv

namespace kelv {

class App;

namespace menu {
class LiveWidget;
struct PhotoPicture;
} // namespace menu

inline constexpr std::int32_t kSlideMaxSide = 4096;

// The play frames of "album_slide_play_time" seconds: 180 below 3, else min(seconds, 60) × 60.
std::int32_t slide_play_frames(double seconds);
// The cross-fade frames of "album_slide_transition_time" seconds (negative gives 0).
std::int32_t slide_transition_frames(double seconds);

class MenuSlides {
public:
    struct Focus {
        float x = 0, y = 0;
        float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    };

    struct Layer {
        std::int32_t state = 5; // 0 fading in, 1 shown, 2 due, 3 fading out, 4 faded out, 5 empty
        SDL_Texture* texture = nullptr;
        std::int32_t width = 0, height = 0;
        std::optional<Focus> focus;
        std::int32_t frames_shown = 0;
        std::int32_t frames_in_state = 0;
        std::int32_t pan_frames = 0;
        float zoom_draw = 0;
        float zoom_jitter = 0;
        bool reversed = false;
    };

    struct Show {
        std::array<Layer, 2> layers;
        int front = 0;
        std::vector<std::int32_t> order;
        std::size_t cursor = 0;
        bool shuffle = false;
        std::vector<std::string> names;
        bool seen = false;
        std::uint64_t last_step = 0;
        std::future<std::optional<menu::JpegPicture>> pending;
        std::optional<menu::JpegPicture> waiting;
        std::int32_t failures = 0;
        std::weak_ptr<const void> widget;
    };

    // What the slide shows take of the App; tests hand these in directly.
    struct Services {
        SDL_Renderer* renderer = nullptr;
        torv::Vfs* vfs = nullptr;
    };

    explicit MenuSlides(App& app);
    explicit MenuSlides(Services services);
    ~MenuSlides();
    MenuSlides(const MenuSlides&) = delete;
    MenuSlides& operator=(const MenuSlides&) = delete;

    // Clears every show's seen mark; the owner calls it before the pages are drawn.
    void begin_frame(std::uint64_t frame_counter);
    void draw(const menu::LiveWidget& widget, const menu::Rect& rect, const SDL_FRect& screen, float alpha);
    void end_frame();
    void step(Show& show);
    void ask(Show& show);
    void draw_layer(const Layer& layer, const SDL_FRect& page, float scale, float alpha);
    // The scale and centre (picture pixels) a layer is drawn with.
    std::pair<float, SDL_FPoint> placement(const Layer& layer) const;
    // Waits for every pending decode (tests).
    void settle();

    Show* show_of(const menu::LiveWidget& widget);
    // One uniform number in 0..1 from the generator.
    float random();

    std::function<std::vector<std::string>()> list;
    std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)> reader;
    std::uint64_t frame = 0;
    std::int32_t disc_photos = 0;
    std::int32_t play_frames = 480;
    std::int32_t transition_frames = 240;
    bool effect = true;

private:
    void drop(Show& show);

    Services services_;
    std::map<const menu::LiveWidget*, std::unique_ptr<Show>> shows_;
    std::mt19937 random_{0x4B454C56u};
};

class PhotoFaces {
public:
    // What the face reads of the photo screens' picture.
    struct Picture {
        const void* identity = nullptr;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::span<const std::uint32_t> pixels; // RGBA, row after row from the top
        std::uint64_t changes = 0;
        float offset_x = 0, offset_y = 0; // page units
        float magnification = 1;
    };

    PhotoFaces() = default;
    explicit PhotoFaces(App& app);
    explicit PhotoFaces(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~PhotoFaces();
    PhotoFaces(const PhotoFaces&) = delete;
    PhotoFaces& operator=(const PhotoFaces&) = delete;

    void draw(const menu::Rect& rect, const SDL_FRect& screen, float alpha);

    std::function<std::optional<Picture>()> picture;
    std::int32_t uploads = 0;

private:
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    const void* filled_from_ = nullptr;
    std::uint64_t filled_changes_ = 0;
};

// The photo face's view of the Runtime's photo picture: its JPEG decoded once per picture
// (and again when its bytes change). A picture that does not decode gives nothing, logged once
// as "Photo face: %s".
class PhotoFaceSource {
public:
    std::optional<PhotoFaces::Picture> picture(const std::shared_ptr<menu::PhotoPicture>& photo);

private:
    std::shared_ptr<menu::PhotoPicture> seen_;
    std::vector<std::uint8_t> seen_bytes_;
    std::optional<menu::JpegPicture> decoded_;
    std::uint64_t changes_ = 0;
};

} // namespace kelv
