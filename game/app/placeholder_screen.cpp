/*
 * Draws a title bar with a note below it, one row of text for each piece between newlines, and
 * pops the screen off the stack when Triangle is pressed.
 */
#include "game/app/placeholder_screen.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"

namespace kelv {

namespace {

class PlaceholderScreen final : public Screen {
public:
    PlaceholderScreen(std::string title, std::string note) : title_(std::move(title)), note_(std::move(note)) {}

    void update(App& app, double) override {
        if (app.menu_input().pressed & torv::pad_bit(torv::PadButton::Triangle)) app.pop();
    }

    void render(App& app, torv::Ui& ui) override {
        const float w = ui.screen_width();
        ui.fill_round(0, 0, w, 22, 0, torv::colors::kPanel);
        ui.text(8, 5, title_, torv::colors::kText);
        float y = 48;
        std::size_t start = 0;
        // With <= an empty note, or one ending in a newline, still gets its last empty row. For
        // "a\nb" start goes 0, 2, 4: the second piece ends at the size, 3, and start then lies one
        // past it, which ends the loop.
        while (start <= note_.size()) {
            std::size_t end = note_.find('\n', start);
            if (end == std::string::npos) end = note_.size();
            ui.text(16, y, std::string_view(note_).substr(start, end - start), torv::colors::kDim);
            y += 12;
            start = end + 1;
        }
    }

private:
    std::string title_;
    std::string note_;
};

} // namespace

ScreenPtr make_placeholder_screen(std::string title, std::string note) {
    return std::make_unique<PlaceholderScreen>(std::move(title), std::move(note));
}

} // namespace kelv
