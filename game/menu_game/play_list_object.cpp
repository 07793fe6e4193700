/*
 * Implements the ordered list of replays or photos that scripts edit and the photo manager reads.
 * `make_play_list` attaches members that lock the list weakly and work directly on its entries,
 * with shared helpers checking indices and object types first. Bad arguments leave the entries
 * alone. Edits such as append, remove and order raise a changed flag, which `isChanged` reports
 * and clears.
 */
#include "game/menu/script_args.h"
#include "game/menu_game/replay_natives.h"

#include <algorithm>
#include <optional>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;
using Weak = std::weak_ptr<PlayListObject>;

// An integer or a float truncated toward zero; nothing for other kinds.
std::optional<std::int64_t> number(const Value& v) {
    if (v.kind != Kind::integer && v.kind != Kind::floating) return std::nullopt;
    return args::integer64_of(v);
}

// The entry index of the first argument, when there is one.
std::optional<std::size_t> index_of(const PlayListObject& list, Args a) {
    if (a.empty()) return std::nullopt;
    const auto i = number(a[0]);
    if (!i || *i < 0 || static_cast<std::uint64_t>(*i) >= list.entries.size()) return std::nullopt;
    return static_cast<std::size_t>(*i);
}

// Null for anything but a replay entry object, which includes the photo files derived from it.
std::shared_ptr<ReplayEntry> listed_of(const Value& v) {
    if (v.kind != Kind::object) return nullptr;
    return std::dynamic_pointer_cast<ReplayEntry>(v.heap);
}

// The members live in the list object itself, so holding it strongly would keep it alive forever.
template <typename F> script::NativeFunction over(const Weak& weak, F f) {
    return [weak, f](script::Vm&, const Value&, Args a) -> Value {
        const auto list = weak.lock();
        return list ? f(*list, a) : Value{};
    };
}

// Takes an array with one old index per new place: entries A, B, C with [2, 0, 1] become C, A, B.
// The array must be as long as the list.
void order(PlayListObject& list, Args a) {
    if (a.empty()) return;
    const std::vector<Value>* items = a[0].items();
    if (!items || items->size() != list.entries.size()) return;
    // Built aside, so that a bad index halfway through leaves the old order intact.
    std::vector<std::shared_ptr<ReplayEntry>> next;
    next.reserve(items->size());
    for (const Value& item : *items) {
        const auto i = number(item);
        if (!i || *i < 0 || static_cast<std::uint64_t>(*i) >= list.entries.size()) return;
        next.push_back(list.entries[static_cast<std::size_t>(*i)]);
    }
    list.entries = std::move(next);
    list.changed = true;
}

void rotate(PlayListObject& list, Args a) {
    const auto n = static_cast<std::int64_t>(list.entries.size());
    // An empty list would make the remainders below divide by zero.
    if (n == 0) return;
    const std::int64_t k = a.empty() ? 0 : number(a[0]).value_or(0);
    // Brings any count into 0 to n - 1, negative ones too. With four entries, -1 gives (-1 + 4) %
    // 4 = 3, so A, B, C, D becomes D, A, B, C; a count of 1 gives B, C, D, A.
    const std::int64_t r = ((k % n) + n) % n;
    if (r != 0) std::rotate(list.entries.begin(), list.entries.begin() + r, list.entries.end());
}

} // namespace

std::shared_ptr<PlayListObject> play_list_of(const Value& value) {
    if (value.kind != Kind::object) return nullptr;
    return std::dynamic_pointer_cast<PlayListObject>(value.heap);
}

// Removes null slots as well as entries marked missing; the changed flag is not touched.
void drop_missing(PlayListObject& list) {
    std::erase_if(list.entries, [](const std::shared_ptr<ReplayEntry>& e) { return !e || e->missing; });
}

std::shared_ptr<PlayListObject> make_play_list() {
    auto list = std::make_shared<PlayListObject>();
    const Weak weak = list;
    list->property("size", [weak] {
        const auto held = weak.lock();
        return Value::of_int(held ? static_cast<std::int32_t>(held->entries.size()) : 0);
    });
    // Once the list holds `kMostEntries`, further entries are ignored without a sign to the
    // script.
    list->method("append", over(weak, [](PlayListObject& l, Args a) {
        auto entry = a.empty() ? nullptr : listed_of(a[0]);
        if (entry && l.entries.size() < PlayListObject::kMostEntries) {
            l.entries.push_back(std::move(entry));
            l.changed = true;
        }
        return Value{};
    }));
    list->method("remove", over(weak, [](PlayListObject& l, Args a) {
        if (const auto i = index_of(l, a)) {
            l.entries.erase(l.entries.begin() + static_cast<std::ptrdiff_t>(*i));
            l.changed = true;
        }
        return Value{};
    }));
    // Compares ids and not objects, so another object made for the same folder is found too. Gives
    // the first match, or -1.
    list->method("search", over(weak, [](PlayListObject& l, Args a) {
        const auto wanted = a.empty() ? nullptr : listed_of(a[0]);
        if (!wanted) return Value::of_int(-1);
        for (std::size_t i = 0; i < l.entries.size() && i < PlayListObject::kMostEntries; ++i)
            if (l.entries[i] && l.entries[i]->entry_id == wanted->entry_id) return Value::of_int(static_cast<std::int32_t>(i));
        return Value::of_int(-1);
    }));
    // Reading resets the flag: after one edit, two calls in a row answer 1 and then 0.
    list->method("isChanged", over(weak, [](PlayListObject& l, Args) {
        const bool was = l.changed;
        l.changed = false;
        return Value::of_int(was ? 1 : 0);
    }));
    list->method("clear", over(weak, [](PlayListObject& l, Args) {
        l.entries.clear();
        l.changed = true;
        return Value{};
    }));
    list->method("order", over(weak, [](PlayListObject& l, Args a) {
        order(l, a);
        return Value{};
    }));
    list->method("rotate", over(weak, [](PlayListObject& l, Args a) {
        rotate(l, a);
        return Value{};
    }));
    // A null slot answers nil, just as a bad index does.
    list->method("getFile", over(weak, [](PlayListObject& l, Args a) {
        const auto i = index_of(l, a);
        return i && l.entries[*i] ? l.entries[*i]->as_value() : Value{};
    }));
    return list;
}

} // namespace kelv::menu
