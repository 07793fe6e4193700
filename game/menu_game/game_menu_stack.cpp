/*
 * Binds a stack of menu names, and a few small menu calls, to the script's game object. The
 * closures work on the Runtime's GameState, so the stack outlasts a single menu script. Push
 * limits the total text so that saving can pack the names into one block of zero-terminated texts,
 * and loading rebuilds the stack from that block in the same order.
 */
#include "engine/base/bytes.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/game_object.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cstring>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

constexpr std::size_t kBlockSize = 256;
// The entries with their zero bytes stay within 255 bytes, so a block always ends in zero.
constexpr std::size_t kMostPushed = 254;

} // namespace

void bind_menu_stack(GameNatives& natives, Object& game) {
    GameState* s = &natives.runtime->state();
    Runtime* rt = natives.runtime;
    game.method("menuPush", [s](script::Vm&, const Value&, Args a) {
        std::string name = a.empty() ? std::string() : a[0].to_string();
        std::size_t total = name.size();
        for (const std::string& entry : s->menu_stack) {
            // Counts one zero byte per earlier entry; the new name's own zero is left out, hence
            // 254 and not 255. With two entries of 100 bytes, a name of 52 gives 52 + 101 + 101 =
            // 254 and is pushed, while one of 53 is dropped silently.
            total += entry.size() + 1;
            if (total > kMostPushed) return Value();
        }
        // Repeats the limit for an empty stack, where the loop never tests the name.
        if (total <= kMostPushed) s->menu_stack.push_back(std::move(name));
        return Value();
    });
    game.method("menuPop", [s](script::Vm&, const Value&, Args) {
        if (s->menu_stack.empty()) return Value();
        Value top = Value::string(std::move(s->menu_stack.back()));
        s->menu_stack.pop_back();
        return top;
    });
    game.method("menuRef", [s](script::Vm&, const Value&, Args a) {
        const std::int32_t depth = args::integer(a, 0, 0);
        // Depth 0 is the top: with three entries, 0 reads index 2 and 2 reads index 0. An empty
        // stack returns here, so the subtraction below cannot wrap.
        if (depth < 0 || static_cast<std::size_t>(depth) >= s->menu_stack.size()) return Value();
        return Value::string(s->menu_stack[s->menu_stack.size() - 1 - static_cast<std::size_t>(depth)]);
    });
    game.method("menuClearStack", [s](script::Vm&, const Value&, Args) {
        s->menu_stack.clear();
        return Value();
    });
    game.method("loadShutterSound", [rt](script::Vm&, const Value&, Args a) {
        rt->sound("sound", "loadShutter", std::vector<Value>(a.begin(), a.end()));
        return Value();
    });
    game.method("setReturnToLastMenuProject", [s, rt](script::Vm&, const Value&, Args) {
        // Swaps the two projects, with the current one standing in for an empty next. From last
        // "A", next "" and current "B" it leaves last "B" and next "A".
        std::string last = std::move(s->last_menu_project);
        s->last_menu_project = !s->next_menu_project.empty() ? s->next_menu_project : rt->project_name();
        s->next_menu_project = std::move(last);
        return Value();
    });
    game.method("dumpAvailable", [](script::Vm&, const Value&, Args) { return Value(); });
    game.method("saveMenuStack", [s](script::Vm&, const Value&, Args) {
        std::vector<std::uint8_t> block(kBlockSize, 0);
        std::size_t at = 0;
        for (const std::string& entry : s->menu_stack) {
            if (at >= kBlockSize) break;
            // A stack rebuilt from a block without a zero byte fills it whole: nothing is
            // copied past the block.
            const std::size_t n = std::min(entry.size(), kBlockSize - at);
            if (n) std::memcpy(block.data() + at, entry.data(), n);
            // Skips a byte that is already zero, which ends the entry: "main" and "race" take 5 +
            // 5 = 10 bytes.
            at += entry.size() + 1;
        }
        s->saved_menu_stack_length = static_cast<std::int32_t>(std::min(at, kBlockSize));
        s->saved_menu_stack = std::move(block);
        return Value();
    });
    game.method("loadMenuStack", [s](script::Vm&, const Value&, Args) {
        // A negative length means no saved stack and leaves the current one alone. Length 0 is a
        // saved empty stack: it clears the current one and answers 1.
        if (s->saved_menu_stack_length < 0) return Value::of_int(0);
        s->menu_stack.clear();
        const std::vector<std::uint8_t>& block = s->saved_menu_stack;
        const std::size_t n = std::min(block.size(), static_cast<std::size_t>(s->saved_menu_stack_length));
        const torv::ByteView view(block.data(), n);
        std::size_t at = 0;
        while (at < n) {
            std::string entry = view.text(at, n - at);
            at += entry.size() + 1;
            s->menu_stack.push_back(std::move(entry));
        }
        return Value::of_int(1);
    });
}

} // namespace kelv::menu
