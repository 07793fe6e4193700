#pragma once

// The online lobby layer over a running menu system: while in use it takes the pad and the
// end of projects for the lobby. This form is unavailable: it takes nothing and draws
// nothing.

namespace torv {
class Ui;
struct MenuInput;
} // namespace torv

namespace kelv {

class App;

namespace menu {
class Runtime;
}

class OnlineMenus {
public:
    OnlineMenus(App& app, menu::Runtime& runtime);

    bool available() const { return false; }
    // True when it took the pad this frame.
    bool frame(App& app, const torv::MenuInput& input);
    // True when it started a race or a screen of its own because the menus ended.
    bool finished(App& app);
    void render(App& app, torv::Ui& ui, float x0, float scale);

    bool in_use = false;
};

} // namespace kelv
