// The first-run page: choose a disc image, or reopen one remembered, with the reason the last
// opening failed, and why the dialog did not open, above the rows.

#include "engine/base/file.h"
#include "engine/platform/disc_library.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/app/version.h"
#include "game/screens/page_rows.h"
#include "game/screens/screens.h"

#include <string>
#include <utility>
#include <vector>

namespace kelv {

namespace {

namespace colors = torv::colors;

class SetupScreen final : public Screen {
public:
    void update(App& app, double) override {
        if (!listed_) {
            listed_ = true;
            // A document address is offered as it is: only its provider can say whether it is there.
            for (const std::string& path : app.recent_discs())
                if (path.find("://") != std::string::npos || torv::host_path_exists(path)) {
                    const auto record = app.disc_record(path);
                    discs_.push_back({path, torv::platform::disc_file_name(path), record ? record->title : ""});
                }
        }
        if (std::string failure = app.take_dialog_failure(*this); !failure.empty())
            dialog_failure_ = std::move(failure);
        build(app);
        if (app.menu_input().pressed & torv::pad_bit(torv::PadButton::Triangle)) app.request_quit();
        else rows_.update(app);
        build(app);
    }

    void render(App& app, torv::Ui& ui) override {
        ui.header("KELVARA", version());
        ui.text_center(62, "Choose your Pistaro 4 disc image (.iso or .chd).", colors::kText);
        ui.text_center(76, "You can also drop the file on this window.", colors::kDim);
        ui.text_center(96, "Nothing is copied from the disc: the game's files are read from the image as they are needed.",
                       colors::kDim);
        float y = 122;
        std::size_t lines = 0;
        const std::string* said_texts[] = {&app.disc_error(), &dialog_failure_};
        for (const std::string* said : said_texts)
            if (!said->empty())
                for (const std::string& line : torv::Ui::wrap(*said, 400)) {
                    ui.text_center(y, line, colors::kBad);
                    y += 12;
                    ++lines;
                }
        rows_.render(ui, torv::UiRect{120, 132 + 12 * static_cast<float>(lines), 400, 170}, true);
        ui.footer("{Cross}: choose  {Triangle}: quit");
    }

    bool menu_input_any_device() const override { return true; }

private:
    void build(App& app) {
        rows_.rows.clear();
        rows_.action("Choose a disc image", "", "", [this, &app] {
            dialog_failure_.clear();
            app.show_open_dialog();
        });
        for (const Remembered& disc : discs_)
            rows_.action(disc.name, disc.title, "", [&app, path = disc.path] { app.request_disc(path); });
    }

    // The disc library cannot change while this page shows, so a disc's row is read once.
    struct Remembered {
        std::string path, name, title;
    };

    PageRows rows_;
    std::vector<Remembered> discs_;
    bool listed_ = false;
    std::string dialog_failure_; // why the dialog asked for last did not open
};

} // namespace

ScreenPtr make_setup_screen() { return std::make_unique<SetupScreen>(); }

} // namespace kelv
