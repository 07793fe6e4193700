#pragma once

// The Forelap edition's Career and Licenses tabs of the save editor screen, built over
// `ForelapEngine`. Pages keep no state: every change goes into the engine's game at once,
// after which the screen marks the save changed and rebuilds the page. Main thread only.

#include "game/menu_editor/forelap_save_editor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv {

class EditorSheet;

// What these pages ask of the Forelap engine; a test's fake answers from a plain list.
class ForelapEngine {
public:
    virtual ~ForelapEngine() = default;
    virtual std::string name() = 0;
    virtual const std::vector<menu::ForelapSaveEditor::Test>& tests() = 0;
    // Keeps only letters, as capitals, at most three; a text without letters changes nothing.
    virtual void set_name(const std::string& name) = 0;
    virtual void set_medal(std::size_t test, std::int32_t medal) = 0;
};

std::unique_ptr<ForelapEngine> forelap_engine(menu::ForelapSaveEditor& editor);

// The root page of a Forelap tab by its index among the screen's tabs; false for a tab these
// pages do not build.
bool build_forelap_tab(EditorSheet& screen, int tab);

} // namespace kelv
