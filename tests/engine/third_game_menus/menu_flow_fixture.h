#pragma once

// Flow menus for the controller's tests and benchmark: a flow file "menu/m.mbl" written with
// the shared mbl writer and one page file "menu/us/m1.pmb" holding every page, each item (and
// choice entry) with a page element of its name, over a map-backed reader.

#include "engine/third_game_menus/menu_controller.h"

#include "tests/engine/third_game_menus/menu_page_fixture.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::test {

using torv::menu::flow::MenuController;
using torv::menu::flow::MenuEvent;
using torv::menu::flow::MenuSet;
using Strings = std::vector<std::string>;

constexpr std::uint16_t kUp = 0x01, kDown = 0x02, kLeft = 0x04, kRight = 0x08, kOk = 0x10, kBack = 0x20;

struct ItemSpec {
    std::string name;
    std::uint16_t flags = 0;
    std::string command;
    std::string link;
    std::vector<ItemSpec> children;
    std::string sliding_layer;
};

struct PageSpec {
    std::string name;
    std::uint16_t flags = 0;
    std::string back;
    std::string cancel_command;
    std::vector<ItemSpec> items;
    bool ignore_control = false;
    std::vector<FixLayer> layers;
    std::optional<float> stack_at; // every item element at this x and y instead of a column
    std::string background;
    // Changes the page's elements after they are made (items first, each followed by its entries).
    std::function<void(std::vector<FixElement>&)> edit;
};

inline std::uint32_t write_item(MblWriter& w, const ItemSpec& i) {
    std::vector<std::uint32_t> children;
    for (const ItemSpec& c : i.children) children.push_back(write_item(w, c));
    return w.item(i.name, {i.sliding_layer, "", i.command, i.link}, i.flags, 0, children);
}

// A flow file "menu/m.mbl" whose pages all live in "menu/us/m1.pmb", each item (and entry)
// with an element of its name, stacked downward from y 400.
struct Menu {
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::unique_ptr<MenuSet> set;
    std::unique_ptr<MenuController> ctl;

    explicit Menu(const std::vector<PageSpec>& pages) {
        MblWriter w(kMblFull, static_cast<std::uint32_t>(pages.size()));
        std::vector<FixPage> scene;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            std::vector<std::uint32_t> items;
            FixPage fp{pages[p].name, {}, {}};
            float y = 400;
            for (const ItemSpec& i : pages[p].items) {
                items.push_back(write_item(w, i));
                fp.elements.push_back(FixElement{i.name, pages[p].stack_at.value_or(100),
                                                 pages[p].stack_at.value_or(y), 200, 24, 1});
                for (const ItemSpec& c : i.children) fp.elements.push_back(FixElement{c.name, 320, y, 80, 24, 2});
                y -= 32;
            }
            if (pages[p].ignore_control) {
                FixElement label{"quiet"};
                label.label = "ignore_control";
                fp.layers.push_back(FixLayer{"defaultLayer", {}, {label}});
            }
            for (const FixLayer& l : pages[p].layers) fp.layers.push_back(l);
            if (pages[p].edit) pages[p].edit(fp.elements);
            scene.push_back(fp);
            w.page(static_cast<std::uint32_t>(p), pages[p].name, 0,
                   {pages[p].background, pages[p].back, pages[p].cancel_command}, items);
        }
        std::vector<std::uint8_t> flow = w.finish();
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const std::size_t at = flow[8 + 4 * p] | flow[9 + 4 * p] << 8 | flow[10 + 4 * p] << 16 |
                                   static_cast<std::size_t>(flow[11 + 4 * p]) << 24;
            poke_u16(flow, at + 66, pages[p].flags);
        }
        files["menu/m.mbl"] = flow;
        files["menu/us/m1.pmb"] = pmb_file(scene);
        set = std::make_unique<MenuSet>(
            [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                auto it = files.find(path);
                if (it == files.end()) return std::nullopt;
                return it->second;
            },
            "m", "us");
        ctl = std::make_unique<MenuController>(*set);
    }

    // Opens a page and lets its input lock pass.
    // Opens a page and lets its input lock pass; false when it did not open and settle.
    bool start(const std::string& page, const std::string& from = "") {
        if (!ctl->open(page, from) || ctl->page_name() != page) return false;
        run(0, 10);
        drain();
        return ctl->phase == 0;
    }
    void run(std::uint16_t buttons, int n = 1) {
        for (int i = 0; i < n; ++i) ctl->tick(buttons);
    }
    // A press and its release.
    void press(std::uint16_t buttons) {
        run(buttons);
        run(0);
    }
    void drain() {
        ctl->events.clear();
        ctl->sounds.clear();
    }
    std::vector<MenuEvent::Kind> kinds() const {
        std::vector<MenuEvent::Kind> k;
        for (const MenuEvent& e : ctl->events) k.push_back(e.kind);
        return k;
    }
};

inline std::vector<ItemSpec> plain_items(int n) {
    std::vector<ItemSpec> items;
    for (int i = 0; i < n; ++i) items.push_back({"item" + std::to_string(i)});
    return items;
}

inline std::vector<ItemSpec> entries(const std::string& base, int n) {
    std::vector<ItemSpec> out;
    for (int i = 0; i < n; ++i) out.push_back({base + std::to_string(i), 7, "pick_" + base + std::to_string(i)});
    return out;
}

} // namespace kelv::test
