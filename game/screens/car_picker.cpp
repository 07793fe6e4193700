/*
 * Leads the player from makers to cars to paints in one list, whose rows are laid out from the
 * picker's state before each use. A row's action just stores a closure in pending_; update runs it
 * once the rows have finished their own update, then lays them out again for the level it led to.
 * The constructor groups the offered cars by maker and can start inside a maker's list, on the car
 * the caller named. A pick calls the callback first and sets closing_, after which update pops the
 * screen.
 */
#include "game/screens/car_picker.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/screens/page_header.h"
#include "game/screens/page_rows.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace kelv {

namespace {

namespace colors = torv::colors;
using Car = CarCatalog::Car;

constexpr const char* kEveryCar = "Every car (A to Z)";
constexpr const char* kOther = "Other";
// How many rows stay visible above a preselected car when its list first opens.
constexpr int kRowsAbove = 8;
constexpr torv::UiRect kRowsArea{20, 28, 410, 307};
constexpr float kPanelX = 446;

// The comparison is by bytes, so "Zeta" sorts before "alpha". The sort is stable: cars of one name
// stay in the order in which open collected them.
void sort_by_name(std::vector<const Car*>& list) {
    std::stable_sort(list.begin(), list.end(), [](const Car* a, const Car* b) { return a->name < b->name; });
}

// Returns a reference, so the fallback has to be a static string; a temporary would be gone before
// the caller read it.
const std::string& maker_of(const Car& car) {
    static const std::string other = kOther;
    return car.maker.empty() ? other : car.maker;
}

// The level follows from two fields: chosen_ set means paints, otherwise a non-empty maker_ means
// cars, otherwise makers. build, render and the Triangle handling test them in that order, so a
// new level has to be fitted into all three.
class CarPickerScreen final : public Screen {
public:
    CarPickerScreen(std::shared_ptr<CarCatalog> catalog, CarPickerOptions options,
                    std::function<void(const PickedCar&)> picked);

    void update(App& app, double) override;
    void render(App& app, torv::Ui& ui) override;

private:
    void build();
    void open(const std::string& name);
    void choose_car(const Car& car);
    void close(App& app);

    std::shared_ptr<CarCatalog> catalog_;
    CarPickerOptions options_;
    std::function<void(const PickedCar&)> picked_;
    // Filled in the constructor and unchanged afterwards, which keeps the row numbers of the
    // makers steady. The pointers lead into the catalogue's own car list, which catalog_ keeps
    // alive.
    std::map<std::string, std::vector<const Car*>> makers_;
    std::string maker_;
    std::vector<const Car*> list_;
    const Car* chosen_ = nullptr;
    int car_row_ = 0;
    int maker_row_ = 0;
    // Row to focus when the car list is first laid out, or -1. build uses it up, be it called from
    // update or from render.
    int first_focus_ = -1;
    PageRows rows_;
    std::function<void()> pending_;
    bool closing_ = false;
};

CarPickerScreen::CarPickerScreen(std::shared_ptr<CarCatalog> catalog, CarPickerOptions options,
                                 std::function<void(const PickedCar&)> picked)
    : catalog_(std::move(catalog)), options_(std::move(options)), picked_(std::move(picked)) {
    for (const Car& car : catalog_->cars())
        if (!options_.offer || options_.offer(car)) makers_[maker_of(car)].push_back(&car);
    if (options_.car.empty()) return;
    const Car* preselected = catalog_->find(options_.car);
    if (!preselected) return;
    open(maker_of(*preselected));
    // The search compares addresses, so it relies on find returning a pointer into the same
    // storage that cars() walks. A car that offer refused is not in the list and sets no focus.
    const auto at = std::find(list_.begin(), list_.end(), preselected);
    if (at != list_.end()) first_focus_ = static_cast<int>(at - list_.begin());
}

// kEveryCar joins the lists of all makers; another name copies that maker's list, and an unknown
// one leaves the list empty. Sorting comes last because the joined list is in order of maker, not
// of name.
void CarPickerScreen::open(const std::string& name) {
    maker_ = name;
    list_.clear();
    if (name == kEveryCar) {
        for (const auto& [maker, cars] : makers_) list_.insert(list_.end(), cars.begin(), cars.end());
    } else if (const auto found = makers_.find(name); found != makers_.end()) {
        list_ = found->second;
    }
    sort_by_name(list_);
}

// Without choose_paint this is the final answer: the preselected car keeps the caller's paint,
// another car gets 0. Otherwise it moves on to the paints, with the focus held within them: paint
// 9 of a car with 4 paints focuses row 3, and a negative paint focuses row 0.
void CarPickerScreen::choose_car(const Car& car) {
    const bool preselected = car.label == options_.car;
    if (!options_.choose_paint) {
        picked_(PickedCar{car.label, preselected ? options_.paint : 0});
        closing_ = true;
        return;
    }
    // Must be saved before the focus is reused for the paints; Triangle puts it back.
    car_row_ = rows_.focus;
    chosen_ = &car;
    const int count = static_cast<int>(catalog_->paints(car.label).size());
    rows_.focus = preselected && options_.paint >= 0 ? std::min(options_.paint, count - 1) : 0;
    rows_.top = 0;
}

// Clears and refills the rows for the current level. The closures go through pending_ because
// running them directly would change the level and focus while rows_ is still inside its own
// update.
void CarPickerScreen::build() {
    rows_.rows.clear();
    if (chosen_) {
        const std::vector<CarCatalog::Paint>& paints = catalog_->paints(chosen_->label);
        for (std::size_t j = 0; j < paints.size(); ++j)
            rows_.action(paints[j].name, "", "race in this color", [this, j] {
                pending_ = [this, j] {
                    picked_(PickedCar{chosen_->label, static_cast<std::int32_t>(j)});
                    closing_ = true;
                };
            });
        return;
    }
    if (!maker_.empty()) {
        const char* hint = options_.choose_paint ? "choose its color" : "choose it";
        const std::size_t n = list_.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Car& car = *list_[i];
            // The list is sorted by name, so equal names are neighbours and a look at both sides
            // finds them. Such cars show their label as well, to tell them apart.
            const bool twin = (i > 0 && list_[i - 1]->name == car.name) || (i + 1 < n && list_[i + 1]->name == car.name);
            rows_.action(car.name, twin ? car.label : std::string(), hint,
                         [this, &car] { pending_ = [this, &car] { choose_car(car); }; });
        }
        if (first_focus_ >= 0) {
            rows_.focus = first_focus_;
            // Row 20 gives top 12, leaving 8 rows above it; row 5 gives max(5, 8) - 8 = 0, so top
            // does not go below zero.
            rows_.top = std::max(first_focus_, kRowsAbove) - kRowsAbove;
            first_focus_ = -1;
        }
        return;
    }
    // Both closures hold their own copy of the name, so it outlives the rows that are cleared at
    // the next build. The row is noted for the way back with Triangle.
    const auto opener = [this](std::string name, int row) {
        return [this, name = std::move(name), row] {
            pending_ = [this, name, row] {
                maker_row_ = row;
                open(name);
                rows_.focus = 0;
            };
        };
    };
    rows_.action(kEveryCar, std::to_string(catalog_->cars().size()), "list them", opener(kEveryCar, 0));
    int row = 1;
    for (const auto& [maker, cars] : makers_) {
        rows_.action(maker, std::to_string(cars.size()), "list its cars", opener(maker, row));
        ++row;
    }
}

void CarPickerScreen::close(App& app) {
    closing_ = true;
    app.pop();
}

void CarPickerScreen::update(App& app, double) {
    if (closing_) return;
    if (options_.keep_open && !options_.keep_open(app)) {
        close(app);
        return;
    }
    build();
    (void)rows_.update(app);
    if (pending_) {
        // Emptied before the call, so the stored action runs once and a later frame does not
        // repeat it.
        const std::function<void()> run = std::exchange(pending_, nullptr);
        run();
        if (closing_) {
            app.pop();
            return;
        }
        build();
    }
    // Steps back one level per press. list_ is still filled when leaving the paints, so car_row_
    // still points at the same car.
    if ((app.menu_input().pressed & torv::pad_bit(torv::PadButton::Triangle)) == 0) return;
    if (chosen_) {
        chosen_ = nullptr;
        rows_.focus = car_row_;
    } else if (!maker_.empty()) {
        maker_.clear();
        list_.clear();
        rows_.focus = maker_row_;
        rows_.top = 0;
    } else {
        close(app);
    }
}

void CarPickerScreen::render(App& app, torv::Ui& ui) {
    // update may have changed the level after its last build, as Triangle does, so the rows are
    // laid out again before drawing.
    build();
    const std::string& subtitle = chosen_ ? chosen_->name : !maker_.empty() ? maker_ : std::string("Makers");
    page_header(app, ui, options_.title, subtitle, "< Back");
    rows_.render(ui, kRowsArea, true);

    const Car* shown = chosen_;
    if (!shown && !maker_.empty() && rows_.focus >= 0 && static_cast<std::size_t>(rows_.focus) < list_.size())
        shown = list_[static_cast<std::size_t>(rows_.focus)];
    if (shown) {
        // y moves down with what is drawn: a name of two lines takes it from 34 to 58, the maker
        // to 72, the number to 86, and the swatch then starts at 96.
        float y = 34;
        for (const std::string& line : torv::Ui::wrap(shown->name, 180)) {
            ui.text(kPanelX, y, line, colors::kText);
            y += 12;
        }
        if (!shown->maker.empty()) {
            ui.text(kPanelX, y + 2, shown->maker, colors::kDim);
            y += 14;
        }
        // Zero is not shown, nor is a value that turns negative as a signed 32-bit number:
        // 4294967295 becomes -1.
        if (const auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(shown->number)); number > 0) {
            ui.text(kPanelX, y + 2, std::to_string(number), colors::kDim);
            y += 14;
        }
        if (chosen_ && rows_.focus >= 0) {
            const std::vector<CarCatalog::Paint>& paints = catalog_->paints(chosen_->label);
            if (static_cast<std::size_t>(rows_.focus) < paints.size()) {
                const CarCatalog::Paint& paint = paints[static_cast<std::size_t>(rows_.focus)];
                // Black is left without a swatch when the paint's name starts with "Color "; black
                // under another name is drawn.
                const bool black = paint.red == 0 && paint.green == 0 && paint.blue == 0;
                if (!(black && paint.name.starts_with("Color ")))
                    ui.fill_round(kPanelX, y + 10, 120, 40, 4, torv::rgba(paint.red, paint.green, paint.blue));
            }
        }
    }

    const std::string hint = rows_.hint();
    ui.footer(hint + (hint.empty() ? "" : "  ") + "{Triangle}: back");
}

} // namespace

ScreenPtr make_car_picker(App&, std::shared_ptr<CarCatalog> catalog, CarPickerOptions options,
                          std::function<void(const PickedCar&)> picked) {
    return std::make_unique<CarPickerScreen>(std::move(catalog), std::move(options), std::move(picked));
}

} // namespace kelv
