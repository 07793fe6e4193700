// The class members of pages, select boxes, option menus, bars, list boxes and scroll
// windows over arbitrary layout text, called as a mod's scripts could call them. The input
// is the layout text, a NUL byte, then the calls: each picks a widget, a member and up to
// three arguments of any kind. Comparators handed to "sort" and "insertSortChild" answer
// from the input and may change the box while it is sorted.

#include "fuzz/support/menu_input.h"
#include "game/menu/layout.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kelv::menu::LiveWidget;
using kelv::script::Value;

const std::map<std::string, std::vector<std::string>> kMembers = {
    {"RootWindow", {"setFocusWidget", "setFocus", "getFocusWidget", "getFocusedWidget", "isClosed", "setExtraGpbName",
                    "focus_widget", "fadein"}},
    {"SelectBox", {"moveIndex", "incIndex", "decIndex", "getFocusedWidget", "Count", "getItem", "callFocus", "outFocus",
                   "insertSortChild", "sort", "incLimit"}},
    {"OptionMenu", {"selected_item", "setIndex", "getItem", "Count", "applyAppend", "setInsensitive"}},
    {"SliderBar", {"index", "min", "max", "range", "display_min", "display_max", "step", "is_popuped", "incIndex", "decIndex"}},
    {"ScaleBar", {"value", "current_value", "index", "repeat_start", "min", "max", "range", "display_min", "step", "popup",
                  "cancel", "incValue", "decValue"}},
    {"ListBox", {"setItemTemplate", "setItemCount", "getItemCount", "getItemWidget", "setItemWidget", "postRedraw",
                 "incIndex", "decIndex", "getItemVisible", "setItemVisible", "getItemUpdate", "setItemUpdate",
                 "getItemActive", "setItemActive", "getItemInsensitive", "setItemInsensitive", "focus_index", "justify",
                 "update_callback", "enterDragMode"}},
    {"ScrollWindow", {"updateGeometry", "warp"}},
};

struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool done() const { return at >= bytes.size(); }
    std::uint8_t byte() { return at < bytes.size() ? bytes[at++] : 0; }
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = w << 8 | byte();
        return w;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Larger inputs only repeat what smaller ones reach, more slowly.
    if (size > 16384) return 0;
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t text_size = nul ? static_cast<std::size_t>(nul - data) : size;
    auto tree = kelv::fuzz::live_tree(std::string_view(reinterpret_cast<const char*>(data), text_size), 300);
    if (!tree) return 0;
    kelv::menu::Runtime& rt = *tree->rt;
    const auto& all = tree->all;
    kelv::script::Vm& vm = rt.vm();

    Reader in{nul ? std::span(nul + 1, size - text_size - 1) : std::span(data, size)};
    // Comparators answer from the input and now and then move a child in or out of the box.
    const auto comparator = [&](kelv::script::Vm&, const Value&, std::span<const Value> args) {
        const std::uint8_t b = in.byte();
        if ((b & 0xF0) == 0xF0 && args.size() >= 2) {
            LiveWidget* a = kelv::menu::live_widget_of(args[0]);
            LiveWidget* box = a ? a->parent_widget() : nullptr;
            if (box && (b & 1)) box->remove(a->self());
            else if (box) box->append(all[b % all.size()], nullptr);
        }
        return Value::of_int(b & 1);
    };
    const Value compare = vm.native("compare", comparator);

    const auto argument = [&]() -> Value {
        switch (in.byte() % 9) {
        case 0: return Value{};
        case 1: return Value::of_int(static_cast<std::int8_t>(in.byte()));
        case 2: return Value::of_int(static_cast<std::int32_t>(in.word()));
        case 3: return Value::of_float(in.word());
        case 4: return Value::string(std::string(in.byte() % 4, 'a'));
        case 5: return all[in.byte() % all.size()]->as_value();
        case 6: return Value::array({Value::of_int(static_cast<std::int8_t>(in.byte())), Value::of_float(in.word())});
        case 7: return compare;
        default: return Value::array({});
        }
    };

    for (int step = 0; step < 64 && !in.done(); ++step) {
        const auto& w = all[in.byte() % all.size()];
        std::string cls = w->widget.class_name;
        if (cls == "SelectBar") cls = "SelectBox";
        if (cls == "ScrollBox") cls = "ScrollWindow";
        const auto names = kMembers.find(cls);
        const std::uint8_t pick = in.byte();
        if (names == kMembers.end()) continue;
        const std::string& name = names->second[pick % names->second.size()];
        std::vector<Value> args;
        for (int n = in.byte() % 4; n > 0; --n) args.push_back(argument());
        // Counts beyond a few thousand rows only repeat the capped path, slowly.
        if (name == "setItemCount")
            for (auto& a : args) {
                if (a.kind == kelv::script::Kind::integer) a.integer %= 4096;
                else if (a.kind == kelv::script::Kind::floating) a = Value::of_int(static_cast<std::int32_t>(a.float_bits % 4096));
            }
        const auto ref = w->member(vm, w->as_value(), name);
        if (!ref) __builtin_trap(); // every listed member exists for its class
        const Value got = ref->get(vm);
        if (got.kind == kelv::script::Kind::function) (void)vm.call(got, args);
        else if (!args.empty()) ref->set(vm, args[0]);
        rt.clear_events();
        rt.clear_sound_calls();
    }
    for (const auto& w : all) {
        w->item_template.reset();
        for (auto& row : w->items) row.widget.reset(), row.made.reset();
    }
    rt.set_pages({});
    return 0;
}
