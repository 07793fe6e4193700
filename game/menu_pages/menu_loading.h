#pragma once

// The two full-page pictures of the menu viewer that are not menu pages: the loading page
// between projects (a black cover, one of the disc's two loading pictures and the program's
// turning mark) and the pictures before the menus at power-on. Both draw into the menu area,
// the 640 × 480 page at a scale from a left edge x.
//
// Failures only leave pictures out; they are logged as "Loading page: %s" and "Pictures
// before the menus: %s".
//
// Threads: the main thread only; each owns the textures it makes.

#include "engine/gs/tex1.h"

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv {
struct CoreImage;
} // namespace torv

namespace kelv {

class App;

// What the full-page pictures take of the App; tests hand these in directly.
struct PageServices {
    SDL_Renderer* renderer = nullptr;
    // Reads a file of the virtual file system; empty without one.
    std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)> read;
    // The disc's program image; empty without a disc.
    std::function<std::shared_ptr<const torv::CoreImage>()> program;
};

PageServices page_services(App& app);

// Where the loading mark's texture set lies in the program's memory.
constexpr std::uint32_t kJapaneseMarkAddress = 0x682A00;
constexpr std::uint32_t kMarkAddress = 0x68C080;

class MenuLoading {
public:
    explicit MenuLoading(App& app);
    explicit MenuLoading(PageServices services);
    ~MenuLoading();
    MenuLoading(const MenuLoading&) = delete;
    MenuLoading& operator=(const MenuLoading&) = delete;

    // Loads the two loading pictures and the program mark, once per run.
    void load();
    // Picture `index` of a Tex1 texture set as RGBA, or nothing.
    static std::optional<torv::Tex1::Image> decode(std::span<const unsigned char> bytes, std::size_t index);
    // Copies a menu frame into the kept frame.
    void keep(SDL_Texture* frame);
    void draw(float x, float scale);
    void draw_capture(float x, float scale);
    // Destroys the kept frame once a capture is over.
    void drop_kept();
    bool has_kept() const { return kept_ != nullptr; }

    bool has_mark() const { return mark_ != nullptr; }
    bool has_picture(int index) const { return pictures_[index & 1] != nullptr; }

    bool capture = false;
    bool quick = true;
    std::int32_t frames = 0;
    bool loaded = false;
    bool shown = false;
    std::int32_t choice = 1;
    double time = 0;
    double end_time = -1;
    double angle = 0;

private:
    void draw_mark(float x, float scale, float strength);

    PageServices services_;
    SDL_Texture* kept_ = nullptr;
    SDL_Texture* pictures_[2] = {nullptr, nullptr};
    SDL_Texture* mark_ = nullptr;
};

// Whether the menus may go on behind the page: after the cover (0.25 s quick, 1 s normal);
// in capture mode after one captured frame (quick) or 1.2 s.
bool loading_page_ready(const MenuLoading& loading);

class MenuAdvertise {
public:
    struct Picture {
        SDL_Texture* texture = nullptr;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        double duration = 0;
    };

    explicit MenuAdvertise(App& app);
    explicit MenuAdvertise(PageServices services);
    ~MenuAdvertise();
    MenuAdvertise(const MenuAdvertise&) = delete;
    MenuAdvertise& operator=(const MenuAdvertise&) = delete;

    bool has_picture() const { return current < pictures.size(); }
    // Adds the elapsed seconds (at most 4/60 at a time) and moves to the next picture once
    // the current one has had its duration and a second of fades.
    void advance(double seconds);
    // The colour modulation of the current picture, 0 to 255.
    int brightness() const;
    void draw(float x, float scale);

    std::vector<Picture> pictures;
    std::size_t current = 0;
    double time = 0;

private:
    PageServices services_;
};

} // namespace kelv
