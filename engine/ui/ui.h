#pragma once

// The 2D drawing and layout kit of the native screens, on a canvas 360 units high.

#include <SDL3/SDL_render.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace torv {

using Color = std::uint32_t; // alpha in the top byte, then red, green, blue

// The button-prompt texts the footers of the screens use.
struct PromptTable {
    std::array<std::string, 19> texts;
};

class Ui {
public:
    explicit Ui(SDL_Renderer* renderer);

    SDL_Renderer* renderer() const { return renderer_; }
    // The logical screen the native screens lay out in (the picture width and 360).
    void set_screen(float width, float height);
    float screen_width() const { return width_; }
    float screen_height() const { return height_; }

    // Starts a frame's drawing state.
    void clear();
    void set_prompts(const PromptTable& prompts) { prompts_ = prompts; }
    const PromptTable& prompts() const { return prompts_; }

    static float text_width(std::string_view text, int size);
    void fill_round(float x, float y, float w, float h, float radius, Color color);
    void text(float x, float y, std::string_view text, Color color);

private:
    SDL_Renderer* renderer_;
    float width_ = 640, height_ = 360;
    PromptTable prompts_;
};

} // namespace torv
