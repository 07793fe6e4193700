#pragma once

// The state machine of the flow menus over one menu set: a base page and at most one popup,
// the focus moved by the pad's button word with auto-repeat, choice lists, confirm, cancel,
// links, feedback, fades and input locks. It plays nothing itself: sound names and events
// collect in `sounds` and `events` for the owner to drain each frame. One tick is one 60 Hz
// frame. The set outlives the controller. `draw_list` gives the frame's element requests in
// drawing order; they point into the set's scenes and are meant for the frame they were made.
// Single-threaded: const calls share scratch buffers.

#include "engine/gs/mbl.h"
#include "engine/third_game_menus/menu_set.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace torv::menu::flow {

struct MenuEvent {
    enum class Kind : std::int32_t {
        Command = 0,
        Choice = 1,
        Opened = 2,
        CancelCommand = 3,
        Finish = 4,
        Exit = 5,
        EmptyConfirm = 6,
        EmptyCancel = 7,
    };
    Kind kind = Kind::Command;
    std::string command;
    std::string page;
    std::string item;
    std::int32_t index = -1;
};

class MenuController {
public:
    enum class Op : std::uint8_t { None = 0, Open = 1, Popup = 2, Finish = 3, Back = 4 };

    struct ItemState {
        const MblItem* item = nullptr;
        const Element* element = nullptr;
        std::vector<const Element*> parts;
        bool choice_list = false;
        bool horizontal = false;
        bool wrap = false;
    };

    // One shown layer of a level: slot 0 the focused item's fixed layer, 1 its sliding layer.
    struct LayerInst {
        std::int32_t layer = -1;
        std::uint32_t born = 0;
        std::uint32_t died = 0;
        bool dying = false;
        std::uint8_t slot = 0;
        std::array<float, 2> pos{};
        std::array<float, 2> vel{};
        std::array<float, 2> target{};
        std::int32_t frames = 0;
    };

    struct Level {
        std::string name;
        MenuSet::PageRef page;
        MenuSet::PageRef background;
        std::uint16_t flags = 0;
        std::vector<ItemState> items;
        std::int32_t focus = 0;
        std::uint32_t opened_at = 0;
        float blink = 0.25f;
        float scroll = 0;
        bool pinned = false;
        float row_scroll = 0;
        bool row_scroll_set = false;
        std::vector<LayerInst> layers;
        std::map<std::string, std::int32_t> layer_overrides;
    };

    explicit MenuController(const MenuSet& menu_set);

    std::function<std::int32_t(const std::string&)> focus_hook;
    std::function<std::string(const std::string&)> focus_name_hook;
    std::function<bool(const std::string&, const MblItem&)> enabled_hook;
    std::function<bool(const std::string&, const MblItem&)> filter_hook;
    std::function<std::string(const std::string&, const MblItem&)> popup_hook;

    const MenuSet* set = nullptr;
    std::vector<Level> levels;
    std::string previous_page;
    std::map<std::string, std::int32_t> choices;
    std::vector<MenuEvent> events;
    std::vector<std::string> sounds;
    bool finished = false;
    std::uint16_t held = 0;
    std::int32_t repeat_count = 0;
    bool repeating = false;
    std::uint8_t phase = 0;
    std::int32_t phase_ticks = 0;
    Op pending_op = Op::None;
    std::string pending_target;
    std::string pending_from;
    std::uint16_t feedback_style = 0;
    std::int32_t action_item = -1;
    std::uint32_t intro_start = 0;
    bool intro = false;
    std::int32_t close_count = -1;
    std::uint32_t ticks = 0;
    bool free_moved = false;
    bool ignore_control = false;

    bool open(std::string_view name, std::string_view from);
    bool popup(std::string_view name);
    void tick(std::uint16_t buttons);

    void set_focus(std::int32_t index);
    bool set_focus(std::string_view name);
    void confirm();
    void cancel(bool silent);
    bool move_focus(std::int32_t delta, std::int32_t transition);
    void perform(Op op, const std::string& target);

    std::int32_t choice(std::string_view item_name) const;
    void set_choice(std::string_view item_name, std::int32_t value);
    static std::string choice_key(std::string_view page_name, std::string_view item_name);

    bool item_enabled(std::int32_t index) const;
    // Page units, y upward. `box`: the item as placed; `clip`: its window, or the whole page.
    bool item_box(std::int32_t index, MenuRect& box, MenuRect* clip = nullptr) const;
    std::int32_t hit_test(float x, float y) const;
    bool tap(float x, float y);
    bool hover(float x, float y);

    // transition: 0 none, 1 up, 2 down, 3 left, 4 right.
    void refresh_layers(Level& level, std::int32_t transition);
    void step_layers(Level& level);
    // Throws std::out_of_range for an index outside the top page's layers.
    bool layer_visible(std::size_t index) const;
    void set_layer(const std::string& name, std::int32_t value);
    float fade_alpha(const Element& element, std::uint32_t since) const;
    float layer_fade_alpha(std::int32_t layer, const Element& element) const;
    float dying_alpha(const Element& element, const LayerInst& instance) const;
    static const Element* scroller_window(const Page& page);
    static const Element* find_widget(const Page& page, std::string_view name);
    bool horizontal_row(const Level& level, const Element*& window, std::vector<float>& offsets, float& total,
                        float& shift) const;
    // Appends one level's requests; depths start at the level's stack index times 1000.
    void add_level_draws(std::vector<ElementDraw>& out, const Level& level, bool top) const;
    // Every level from the bottom, the leaving and intro covers, sorted stably by depth.
    std::vector<ElementDraw> draw_list() const;

    const std::string& page_name() const;
    MenuSet::PageRef page() const;
    const std::string& page_name_at(std::size_t i) const;
    MenuSet::PageRef page_at(std::size_t i) const;
    const std::vector<ItemState>& items() const;
    std::int32_t focus() const;
    const ItemState* focused() const;

    void sound(std::string name);
    void emit(MenuEvent::Kind kind, std::string command, std::string item, std::int32_t index);

    // One level built from `name`; an undrawable page gives an empty level.
    void build(const std::string& name, const std::string& from, bool as_popup);
    void run_item(const MblItem& item, std::int32_t index);
    void start_feedback(Op op, const std::string& target);

private:
    // Where a level's items go: its scroller window, and the row or column it forms.
    struct Layout {
        const Page* page = nullptr;
        const Element* window = nullptr;
        bool row = false;
        float total = 0;
        float shift = 0;
        float pitch = 32;
    };
    struct Placed {
        MenuRect box;
        MenuRect clip;
        float fade = 1; // by distance from the centre of a "menu_top" window
    };
    // The row's offsets land in `row_offsets_`, valid until the next call.
    Layout layout_of(const Level& level) const;
    bool place_item(const Level& level, const Layout& layout, std::size_t index, Placed& out) const;

    void handle_input(std::uint16_t pressed, std::uint16_t d);
    void leave_page();
    void place_focus(Level& level, std::int32_t index);

    mutable std::vector<float> row_sizes_;
    mutable std::vector<float> row_offsets_;
};

} // namespace torv::menu::flow
