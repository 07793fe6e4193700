#pragma once

// What the photo-shoot screen asks of the menus that asked for the shoot. The menu viewer
// implements it over its Runtime; the screen knows no menu type beyond the shared photo
// state. Main thread.

#include "game/race/photo/photo_shoot.h"

#include <SDL3/SDL_rect.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torv {
class Ui;
struct MenuInput;
struct PadState;
}

namespace kelv::menu {
class GameState;
}

namespace kelv {

// A widget the screen draws for the menus' pages.
enum class PhotoFace { map_window, view_face };

// A widget's rectangle in page units.
struct PhotoPageRect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
};

// Draws a face: which one, its page rectangle, its window rectangle and its opacity.
using PhotoFaceDraw = std::function<void(PhotoFace face, const PhotoPageRect& page, const SDL_FRect& pixels,
                                         float opacity)>;

class PhotoMenus {
public:
    virtual ~PhotoMenus() = default;

    virtual menu::GameState& state() = 0;
    // The menus' photo-shoot and picture slots; none clears them.
    virtual void set_shoot(std::shared_ptr<menu::PhotoShoot> shoot) = 0;
    virtual void set_picture(std::shared_ptr<menu::PhotoPicture> picture) = 0;
    virtual std::shared_ptr<menu::PhotoPicture> picture() const = 0;
    virtual void start_project(const std::string& name) = 0;

    // The frame's direction buttons (their held state always, key presses only with
    // `direction_keys`), then the pressed buttons as keys.
    virtual void send_input(const torv::MenuInput& input, bool direction_keys) = 0;
    // One step: the pad, then the photo map's step over the shoot.
    virtual void step_pad(const torv::PadState& pad, menu::PhotoShoot& shoot) = 0;
    // The rest of the step: the menus' update and the cursor's.
    virtual void step_menus() = 0;
    // Whether a "PhotoRenderFace" is open on the pages.
    virtual bool render_face_open() = 0;
    // Draws the open pages, the cursor and the fade cover at window x0 and `scale` with the
    // transition's opacity; the map window and the live view go to `faces`.
    virtual void draw(torv::Ui& ui, float x0, float scale, const PhotoFaceDraw& faces) = 0;

    virtual bool finished() const = 0;
    // Ends the running project.
    virtual void leave() = 0;
    virtual void photo_day(const std::string& course) = 0;
    virtual std::vector<float> apertures() = 0;
    virtual std::string option_text(const std::string& name) = 0;
    virtual void note(const std::string& text) = 0;
    // Measures texts with the menus' page drawer while on, the measure in force before after.
    virtual void use_text_measure(bool on) = 0;
};

} // namespace kelv
