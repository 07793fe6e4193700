/*
 * Builds the Forelap edition's Career and Licenses tabs as rows on the sheet, and wraps its save
 * editor as the engine those rows read and write. `build_forelap_tab` picks a builder by tab name,
 * and the builder reads the current values into the rows. The callbacks keep the sheet pointer and
 * fetch the engine again through `forelap_of` when they run, so they do not hold on to an engine
 * that may have been replaced. Changes end in `edited`, which asks for the rows to be built again.
 */
#include "game/screens/save_editor/forelap_pages.h"

#include "game/screens/save_editor/editor_sheet.h"
#include "game/screens/save_editor/save_editor_pages.h"

#include <stdexcept>
#include <utility>

namespace kelv {

namespace {

using Test = menu::ForelapSaveEditor::Test;

constexpr std::size_t kMaxName = 3;
constexpr const char* kMedals[] = {"No medal", "Bronze", "Silver", "Gold"};

// Holds only a reference, so the editor must outlive it; `tests` likewise returns the editor's own
// list, not a copy.
class RealForelap final : public ForelapEngine {
public:
    explicit RealForelap(menu::ForelapSaveEditor& editor) : editor_(editor) {}
    std::string name() override { return editor_.state.username; }
    const std::vector<Test>& tests() override { return editor_.tests; }
    void set_name(const std::string& name) override { editor_.set_name(name); }
    void set_medal(std::size_t test, std::int32_t medal) override { editor_.set_medal(test, medal); }

private:
    menu::ForelapSaveEditor& editor_;
};

// Throws instead of returning null, both when the sheet has no engine and when that engine has no
// Forelap pages.
ForelapEngine& forelap_of(EditorSheet& screen) {
    EditorEngine* engine = screen.engine();
    ForelapEngine* forelap = engine ? engine->forelap_pages() : nullptr;
    if (!forelap) throw std::runtime_error("This page needs the Forelap edition's engine.");
    return *forelap;
}

std::string limits_hint(const Test& test) {
    std::string hint;
    // Goes from gold down to bronze; ending at 1 leaves out "No medal" and keeps the unsigned m
    // from wrapping below 0. A limit of 0 is not listed.
    for (std::size_t m = 3; m >= 1; --m) {
        const std::uint32_t t = test.medal_times[m];
        if (t == 0) continue;
        if (!hint.empty()) hint += ", ";
        hint += std::string(kMedals[m]) + " " + editor_time(t);
    }
    return hint;
}

void build_forelap_career(EditorSheet& sheet) {
    EditorSheet* s = &sheet;
    ForelapEngine& e = forelap_of(sheet);
    sheet.link("Name", e.name(), "The letters your results are entered under.", [s] {
        s->text_popup.open("Name", forelap_of(*s).name(), kMaxName, [s](const std::string& text) {
            forelap_of(*s).set_name(text);
            s->edited();
        });
    });
    // Indexed by medal number. A medal outside 0 to 3 is not counted, though its test is still in
    // the total.
    int count[4] = {};
    for (const Test& test : e.tests())
        if (test.medal >= 0 && test.medal <= 3) ++count[test.medal];
    sheet.info("License tests",
               std::to_string(count[3]) + " gold, " + std::to_string(count[2]) + " silver, " +
                   std::to_string(count[1]) + " bronze of " + std::to_string(e.tests().size()),
               "");
    sheet.info("Forelap keeps no money, garage or calendar", "", "");
}

void build_forelap_licenses(EditorSheet& sheet) {
    EditorSheet* s = &sheet;
    ForelapEngine& e = forelap_of(sheet);
    sheet.link("Every test", "", "One medal for all tests.", [s] {
        std::vector<ChoicePopup::Item> items;
        for (const char* name : {"Gold", "Silver", "Bronze", "No medal"})
            items.push_back({name, "", false, false, {}, ""});
        s->choice_popup.open("Every test", std::move(items), 0, [s](int k) {
            if (k < 0 || k > 3) return;
            ForelapEngine& f = forelap_of(*s);
            // The list runs from gold down while medal numbers go up, so row 0 gives 3 and row 3
            // gives 0.
            for (std::size_t i = 0; i < f.tests().size(); ++i) f.set_medal(i, 3 - k);
            s->edited();
        });
    });
    const std::vector<Test>& tests = e.tests();
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const Test& test = tests[i];
        std::vector<std::string> options;
        // The options stand in medal order, so the chosen index is the medal number itself.
        for (const char* name : kMedals)
            options.push_back(test.best_time == menu::kNoTime ? std::string(name)
                                                               : std::string(name) + ", " + editor_time(test.best_time));
        // `choice` calls `edited` after the setter, so this setter does not, unlike the popup
        // callbacks.
        Row& row = sheet.choice(test.name, options, test.medal,
                                [s, i](int k) { forelap_of(*s).set_medal(i, k); }, limits_hint(test));
        row.marked = test.medal == 3;
    }
}

} // namespace

std::unique_ptr<ForelapEngine> forelap_engine(menu::ForelapSaveEditor& editor) {
    return std::make_unique<RealForelap>(editor);
}

// False means that nothing was built. Names are compared because numbers differ by edition:
// "Licenses" is tab 1 here but tab 2 in the full list.
bool build_forelap_tab(EditorSheet& screen, int tab) {
    const std::vector<std::string>& names = screen.tabs();
    if (!screen.is_forelap() || tab < 0 || tab >= static_cast<int>(names.size())) return false;
    if (names[static_cast<std::size_t>(tab)] == "Career") {
        build_forelap_career(screen);
        return true;
    }
    if (names[static_cast<std::size_t>(tab)] == "Licenses") {
        build_forelap_licenses(screen);
        return true;
    }
    return false;
}

} // namespace kelv
