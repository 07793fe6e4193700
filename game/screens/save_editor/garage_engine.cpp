/*
 * Lets the Career, Garage, car, Parts and Settings pages work on the full edition's
 * `menu::SaveEditor` through the `GarageEngine` interface. `EditorEngine::garage()` makes the
 * adapter on first use and hands out the same object afterwards. Calls pass their arguments and
 * results through unchanged, so limits and slot checks are left to the editor behind it. Nothing
 * is cached here: a value read after a change is what the editor reports at that moment.
 */
#include "game/screens/save_editor/editor_sheet.h"
#include "game/screens/save_editor/garage_tabs.h"

namespace kelv {

namespace {

// Its only member is a reference to the editor, so making or destroying an adapter leaves the open
// game as it is.
class ScriptGarage final : public GarageEngine {
public:
    // Binds to the editor without copying it; the editor has to outlive this object.
    explicit ScriptGarage(menu::SaveEditor& e) : e_(e) {}

    std::int32_t completion() override { return e_.completion(); }
    std::int32_t avex_points() override { return e_.avex_points(); }
    Editor::BVexFigures bvex() override { return e_.bvex(); }
    std::int32_t bvex_class_level(std::int32_t c) override { return e_.bvex_class_level(c); }
    void set_bvex_class_level(std::int32_t c, std::int32_t level) override { e_.set_bvex_class_level(c, level); }
    std::int32_t bvex_course_level() override { return e_.bvex_course_level(); }
    void set_bvex_course_level(std::int32_t level) override { e_.set_bvex_course_level(level); }
    void set_name(const std::string& name) override { e_.set_name(name); }
    void set_days(std::int32_t days) override { e_.set_days(days); }
    void set_finishes(std::int32_t index, std::uint32_t count) override { e_.set_finishes(index, count); }
    void set_ending_seen(bool seen) override { e_.set_ending_seen(seen); }
    std::string championship_under_way() override { return e_.championship_under_way(); }
    std::int32_t used_sold() override { return e_.used_sold(); }
    std::string distance_unit() override { return e_.distance_unit(); }

    // Hands out the editor's own list, not a copy. `pick_car` keeps pointers into it while it
    // sorts, so the list must not be rebuilt during such a call.
    const std::vector<Editor::CarKind>& car_kinds() override { return e_.car_kinds; }
    std::string car_name(const std::string& code) override { return e_.car_name(code); }
    std::vector<Editor::Paint> paints(const std::string& code) override { return e_.paints(code); }
    // The result goes back as it is; the Garage page takes a negative one to mean that no car was
    // added and opens no car page.
    std::int32_t add_car(const std::string& code, std::int32_t paint) override { return e_.add_car(code, paint); }
    void remove_car(std::int32_t slot) override { e_.remove_car(slot); }
    void set_active(std::int32_t slot) override { e_.set_active(slot); }
    Editor::Figures figures(std::int32_t slot) override { return e_.figures(slot); }

    std::int32_t car_paint(std::int32_t slot) override { return e_.car_paint(slot); }
    void set_car_paint(std::int32_t slot, std::int32_t paint) override { e_.set_car_paint(slot, paint); }
    std::uint32_t max_odometer() override { return e_.max_odometer(); }
    std::uint32_t odometer(std::int32_t slot) override { return e_.odometer(slot); }
    void set_odometer(std::int32_t slot, std::uint32_t value) override { e_.set_odometer(slot, value); }
    void set_got_on_day(std::int32_t slot, std::int32_t day) override { e_.set_got_on_day(slot, day); }
    bool no_wear(std::int32_t slot) override { return e_.no_wear(slot); }
    Editor::Engine engine(std::int32_t slot) override { return e_.engine(slot); }
    void set_engine(std::int32_t slot, Editor::Engine engine) override { e_.set_engine(slot, engine); }
    std::int32_t oil_used(std::int32_t slot) override { return e_.oil_used(slot); }
    void set_oil_used(std::int32_t slot, std::int32_t percent) override { e_.set_oil_used(slot, percent); }
    std::int32_t body_worn(std::int32_t slot) override { return e_.body_worn(slot); }
    void set_body_worn(std::int32_t slot, std::int32_t percent) override { e_.set_body_worn(slot, percent); }
    std::int32_t dirt(std::int32_t slot) override { return e_.dirt(slot); }
    void set_dirt(std::int32_t slot, std::int32_t percent) override { e_.set_dirt(slot, percent); }
    std::int32_t sheet(std::int32_t slot) override { return e_.sheet(slot); }
    void set_sheet(std::int32_t slot, std::int32_t sheet) override { e_.set_sheet(slot, sheet); }

    // Like `car_kinds()`, this and `wings()` refer to the editor's own lists, while `parts()` and
    // `settings()` below return fresh vectors that a page may keep.
    const std::vector<Editor::Extra>& wheels() override { return e_.wheels; }
    const std::vector<Editor::Extra>& wings() override { return e_.wings; }
    bool wheels_allowed(std::int32_t slot) override { return e_.wheels_allowed(slot); }
    bool wing_allowed(std::int32_t slot) override { return e_.wing_allowed(slot); }
    std::string wheel(std::int32_t slot, std::int32_t family) override { return e_.wheel(slot, family); }
    void set_wheel(std::int32_t slot, std::int32_t family, const std::string& code) override {
        e_.set_wheel(slot, family, code);
    }
    std::string wing(std::int32_t slot) override { return e_.wing(slot); }
    void set_wing(std::int32_t slot, const std::string& code) override { e_.set_wing(slot, code); }

    std::vector<Editor::PartKind> parts(std::int32_t slot) override { return e_.parts(slot); }
    void fit_part(std::int32_t slot, std::int32_t kind, std::int32_t option) override {
        e_.fit_part(slot, kind, option);
    }
    void own_part(std::int32_t slot, std::int32_t kind, std::int32_t option, bool owned) override {
        e_.own_part(slot, kind, option, owned);
    }
    void own_all_parts(std::int32_t slot) override { e_.own_all_parts(slot); }
    std::vector<Editor::Setting> settings(std::int32_t slot) override { return e_.settings(slot); }
    // `s` is the setting as it was when the page was built, and `value` is the stored number,
    // without the offset that the Settings page adds for display.
    void set_setting(std::int32_t slot, const Editor::Setting& s, std::int32_t value) override {
        e_.set_setting(slot, s, value);
    }

private:
    // Not owned.
    menu::SaveEditor& e_;
};

} // namespace

// The caller owns the adapter but not `editor`, which must stay alive as long as the adapter is
// used.
std::unique_ptr<GarageEngine> garage_engine(menu::SaveEditor& editor) { return std::make_unique<ScriptGarage>(editor); }

// Gives null when there is no full edition's editor, so callers have to test the result before
// using it.
GarageEngine* EditorEngine::garage() {
    menu::SaveEditor* editor = full();
    if (!editor) return nullptr;
    // Made once and kept in `garage_`. The Parts and Settings rows capture the adapter by
    // reference, so replacing it while such rows exist would leave them with a dangling one. It
    // stays bound to the editor of the first call.
    if (!garage_) garage_ = garage_engine(*editor);
    return garage_.get();
}

} // namespace kelv
