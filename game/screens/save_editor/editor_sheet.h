#pragma once

// What the save editor's page builders write on: the open page's rows and the page stack, the
// popups a row opens, the status line, the open save's engine and the edition's tabs. The
// save editor screen is a sheet; the builders see only the sheet, so they never include the
// screen. Main thread only.

#include "game/screens/number_text.h"
#include "game/screens/save_editor/editor_popups.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelv::menu {
class GameState;
class SaveEditor;
class ForelapSaveEditor;
} // namespace kelv::menu

namespace kelv {

class GarageEngine;
class CareerEngine;
class ForelapEngine;

// What page builders reach of an edition's engine; a test's fake holds a plain game.
class EditorEngine {
    std::shared_ptr<GarageEngine> garage_;

public:
    virtual ~EditorEngine() = default;
    // Copies the game in; throws a standard exception when the engine cannot run it.
    virtual void start(const menu::GameState& game) = 0;
    // The game being edited, which a save writes back.
    virtual menu::GameState& game() = 0;
    // The Career and Garage tabs' engine: by default one over `full`, made on first use.
    virtual GarageEngine* garage();
    virtual menu::SaveEditor* full() { return nullptr; }
    virtual menu::ForelapSaveEditor* forelap() { return nullptr; }
    // The full edition's licences, events, missions, prizes, records and Arcade sets.
    virtual CareerEngine* career() { return nullptr; }
    // The Forelap edition's name and licence tests.
    virtual ForelapEngine* forelap_pages() { return nullptr; }
};

enum class RowKind : std::uint8_t { heading = 0, info = 1, choice = 2, number = 3, link = 4 };

struct Row {
    RowKind kind = RowKind::heading;
    std::string label;
    std::string value;
    std::string hint;
    bool enabled = true;
    bool marked = false;
    bool has_swatch = false;
    std::array<std::uint8_t, 3> swatch{};
    std::function<void(int)> adjust;
    std::function<void()> open;
    std::function<void()> extra;
    std::string extra_hint;
    const char* verb = "open";
    std::string picture;

    bool selectable() const { return kind >= RowKind::choice; }
};

struct Page {
    std::string title;
    std::function<void()> build;
    std::int32_t cursor = -1;
    std::int32_t scroll = 0;
    std::string picture;
};

class EditorSheet {
public:
    EditorSheet(const EditorSheet&) = delete;
    EditorSheet& operator=(const EditorSheet&) = delete;
    virtual ~EditorSheet() = default;

    // Row makers for page builders: each appends a row and returns it.
    Row& heading(std::string label);
    Row& info(std::string label, std::string value, std::string hint);
    Row& link(std::string label, std::string value, std::string hint, std::function<void()> open);
    Row& choice(std::string label, const std::vector<std::string>& options, int current, std::function<void(int)> set,
                std::string hint);
    Row& number(std::string label, long long current, long long min, long long max, long long step,
                std::function<void(long long)> set, std::string hint,
                std::function<std::string(long long)> format = {});
    void push(std::string title, std::function<void()> build);
    // What every change does: marks the save changed, rebuilds the page, clears the message.
    void edited();

    // The live engine while a save is open, else null.
    virtual EditorEngine* engine() = 0;
    bool is_forelap() const { return forelap_; }
    const std::vector<std::string>& tabs() const;

    ChoicePopup choice_popup;
    NumberPopup number_popup;
    TextPopup text_popup;
    QuestionPopup question_popup;
    std::string status;
    bool status_is_error = false;
    bool changed = false;
    std::vector<Page> pages;
    std::vector<Row> rows;
    bool needs_rebuild = true;

protected:
    explicit EditorSheet(bool forelap) : forelap_(forelap) {}
    void set_status(std::string text, bool error);

    const bool forelap_;
};

} // namespace kelv
