/*
 * Feeds typed characters to the on-screen keyboard of the top page. `type` filters them into a
 * queue, and `step`, called once a frame, finds the keyboard, takes one character and accepts the
 * key widget named after it.
 */
#include "game/menu_actors/keyboard_typing.h"

#include "game/menu/runtime.h"
#include "game/menu_widgets/widgets.h"

namespace kelv::menu {
namespace {

// Children in order, each before its own children; the root is never a result. Hidden or
// insensitive widgets are still searched below when `usable_only` skips them.
LiveWidget* find_named(LiveWidget& root, const std::string& name, bool usable_only, std::int32_t depth = 0) {
    if (depth > kMaxWidgetDepth) return nullptr;
    for (const auto& c : root.children) {
        if (c->name == name && (!usable_only || (c->shown() && !(c->state & kStateInsensitive)))) return c.get();
        if (LiveWidget* below = find_named(*c, name, usable_only, depth + 1)) return below;
    }
    return nullptr;
}

std::string key_name(char c) {
    if (c == '\n') return "key_enter";
    if (c == '\b') return "key_backspace";
    return std::string("key_") + c;
}

} // namespace

void KeyboardTyping::type(const std::string& text) {
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') queue_.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || c == '\b' || c == '\n') queue_.push_back(c);
    }
}

LiveWidget* KeyboardTyping::keyboard_of(LiveWidget* page) {
    if (!page) return nullptr;
    // Searched with hidden keys included, so the keyboard is still recognised while its enter key
    // cannot be pressed.
    LiveWidget* enter = find_named(*page, "key_enter", false);
    if (!enter) return nullptr;
    std::int32_t depth = 0;
    for (LiveWidget* at = enter->parent_widget(); at && depth <= kMaxWidgetDepth; at = at->parent_widget(), ++depth) {
        // Tested before the children are looked at, so a text field placed directly on the page
        // does not make the whole page a keyboard.
        if (at == page) return nullptr;
        for (const auto& c : at->children)
            if (c->is("InputTextFace")) return at;
    }
    return nullptr;
}

bool KeyboardTyping::step(Runtime& runtime) {
    if (queue_.empty() || runtime.pages().empty()) return false;
    // A shared pointer of its own keeps the page alive should the key press remove it from the
    // runtime's pages.
    const std::shared_ptr<LiveWidget> page = runtime.pages().back();
    LiveWidget* keyboard = keyboard_of(page.get());
    if (!keyboard) return false;
    if (runtime.idle()) {
        const char c = queue_.front();
        // Taken off before the look-up, so a character without a usable key is dropped and cannot
        // block the queue.
        queue_.pop_front();
        if (LiveWidget* key = find_named(*keyboard, key_name(c), true)) {
            runtime.set_focus(*page, key->self());
            runtime.key(Key::accept, false);
        }
    }
    return true;
}

} // namespace kelv::menu
