#include "game/screens/model_viewer.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/app/row_pointer.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace kelv {

namespace {

using torv::PadButton;
using torv::pad_bit;
namespace colors = torv::colors;

constexpr int kRows = 25;

class ModelViewerScreen final : public Screen {
public:
    ModelViewerScreen(std::string title, std::vector<std::string> names, ModelLoader loader)
        : title_(std::move(title)), names_(std::move(names)), loader_(std::move(loader)) {}

    void update(App& app, double) override {
        const int count = static_cast<int>(names_.size());
        const std::uint16_t pressed = app.menu_input().pressed;
        if (pressed & pad_bit(PadButton::Triangle)) {
            app.pop();
            return;
        }
        if (count == 0) return;
        cursor_ = std::clamp(cursor_ + app.menu_input().vertical(), 0, count - 1);
        const bool picked = rows_.pick(app, 0, cursor_, count);
        if ((pressed & pad_bit(PadButton::Cross)) || picked) load(app);
    }

    void render(App& app, torv::Ui& ui) override {
        ui.header("3D VIEWER: " + title_, "");
        const int count = static_cast<int>(names_.size());
        const int first = torv::Ui::list_window(count, cursor_, kRows);
        const int shown = std::min(count - first, kRows);
        rows_.clear();
        rows_.rows(0, first, shown, 4, 24, 250, 12);
        for (int k = 0; k < shown; ++k) {
            const float y = 26 + 12.0f * static_cast<float>(k);
            if (first + k == cursor_) ui.fill(4, y - 2, 250, 12, colors::kHighlight);
            ui.text(8, y, torv::Ui::elide(names_[static_cast<std::size_t>(first + k)], 236), colors::kText);
        }
        ui.fill(262, 26, 372, 284, colors::kPanel);
        if (!shown_.empty()) ui.text(268, 32, torv::Ui::elide(shown_, 360), failed_ ? colors::kBad : colors::kText);
        ui.footer("{Cross}: load  {Triangle}: back");
    }

private:
    void load(App& app) {
        try {
            const torv::scene::Model model = loader_(app, static_cast<unsigned long>(cursor_));
            shown_ = std::to_string(model.meshes.size()) + " mesh(es)";
            failed_ = false;
        } catch (const std::exception& e) {
            shown_ = e.what();
            failed_ = true;
        }
    }

    std::string title_;
    std::vector<std::string> names_;
    ModelLoader loader_;
    RowPointer rows_;
    int cursor_ = 0;
    std::string shown_;
    bool failed_ = false;
};

} // namespace

ScreenPtr make_model_viewer(std::string title, std::vector<std::string> names, ModelLoader loader) {
    return std::make_unique<ModelViewerScreen>(std::move(title), std::move(names), std::move(loader));
}

} // namespace kelv
