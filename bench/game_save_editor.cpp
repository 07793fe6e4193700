// The save editor: a type-ahead key over a choice list of 1,000 cars, and a rebuild of a
// 200-row page through the row makers.

#include "game/screens/save_editor/editor_popups.h"
#include "game/screens/save_editor/save_editor_screen.h"

#include "bench/headless_app.h"
#include "game/app/app.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Makes labels such as "Maker Sport Coupe 0012 '92", with the last digit of i repeated as the
// year's. Entry 999 alone begins with "Quattro".
std::vector<kelv::ChoicePopup::Item> cars() {
    std::vector<kelv::ChoicePopup::Item> out;
    for (int i = 0; i < 1000; ++i) {
        char label[64];
        // Only the last label holds a "q", so the search reads every label.
        std::snprintf(label, sizeof label, "%s Sport Coupe %04d '9%d", i == 999 ? "Quattro" : "Maker", i, i % 10);
        out.push_back({label, "123,456 Cr.", false, false, {}, ""});
    }
    return out;
}

SDL_KeyboardEvent letter(char c) {
    SDL_KeyboardEvent e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.down = true;
    // SDL numbers the letter scancodes without gaps from A to Z, so 'q' is SDL_SCANCODE_A + 16.
    // Its letter keycodes equal the lower-case ASCII codes. Both hold only for 'a' to 'z'.
    e.scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a'));
    e.key = static_cast<SDL_Keycode>(c);
    return e;
}

void BM_TypeAhead(benchmark::State& state) {
    kelv::ChoicePopup popup;
    popup.open("Car", cars(), 0, [](int) {});
    const SDL_KeyboardEvent q = letter('q');
    popup.key(q);
    // One key press must both set the filter and move the selection to the last of the 1,000
    // entries, index 999.
    if (popup.selected != 999 || popup.filter != "q") {
        state.SkipWithError("the type-ahead did not find the last car");
        return;
    }
    for (auto _ : state) {
        // Empties the filter so that each pass searches for "q" alone and not for a text that
        // grows with every press.
        popup.filter.clear();
        popup.key(q);
        benchmark::DoNotOptimize(popup.selected);
    }
}
BENCHMARK(BM_TypeAhead)->Unit(benchmark::kMicrosecond);

using kelv::bench::HeadlessApp;

const std::vector<std::string> kPaints = {"Red", "Silver", "Black", "Deep Blue", "White"};

// 200 rows: a heading every 20, then information, choice, number and link rows in turn.
void build(kelv::SaveEditorScreen& s, const std::vector<std::string>& labels, long long& credits, int& paint) {
    // The choice and number rows keep references to paint and credits in their callbacks, so both
    // variables must outlive the rows. `labels` needs at least 200 entries.
    for (int i = 0; i < 200; ++i) {
        const std::string& label = labels[static_cast<std::size_t>(i)];
        // Multiples of 20 go to the default case as headings, 10 in all. They are also multiples
        // of 4, so information rows number 50 - 10 = 40, against 50 each of the other three kinds.
        // Row 20 is a heading, 21 a choice, 24 information.
        switch (i % 20 == 0 ? 4 : i % 4) {
        case 0: s.info(label, kelv::credits(credits), "What the game holds."); break;
        case 1: s.choice(label, kPaints, paint, [&paint](int p) { paint = p; }, "The car's paint."); break;
        case 2:
            s.number(label, credits, 0, 999'999'999, 1000, [&credits](long long v) { credits = v; },
                     "The player's credits.", kelv::credits);
            break;
        case 3: s.link(label, "3 cars", "Open the page.", [] {}); break;
        default: s.heading(label); break;
        }
    }
}

void BM_Rebuild200(benchmark::State& state) {
    HeadlessApp headless;
    if (!headless.up) {
        state.SkipWithError("init failed");
        return;
    }
    std::vector<std::string> labels;
    for (int i = 0; i < 200; ++i) labels.push_back("Setting number " + std::to_string(i));
    long long credits = 1'234'567;
    int paint = 2;
    kelv::SaveEditorSetup setup;
    setup.product_code = "BASLUS-20001";
    // Captures the locals by reference. They are declared before `screen` and so are destroyed
    // after it, which keeps the references valid for as long as the screen can build.
    setup.build_tab = [&](kelv::SaveEditorScreen& s, int) { build(s, labels, credits, paint); };
    kelv::SaveEditorScreen screen(headless.app, std::move(setup));
    screen.open_tab();
    screen.rebuild();
    // Row 0 is a heading, so the cursor has to stand on row 1, the first one that can be chosen.
    if (screen.rows.size() != 200 || screen.pages.back().cursor != 1) {
        state.SkipWithError("the page did not build its rows");
        return;
    }
    for (auto _ : state) {
        screen.needs_rebuild = true;
        screen.rebuild();
        benchmark::DoNotOptimize(screen.rows.data());
    }
}
BENCHMARK(BM_Rebuild200)->Unit(benchmark::kMicrosecond);

} // namespace
