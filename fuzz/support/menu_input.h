#pragma once

// Set-up the menu harnesses share: a Runtime's folder listing over the files cut from the
// input (Files and reader_of come from spec_db_input.h), label samples from the menu
// database, and live widget trees of layout text.

#include "engine/base/error.h"
#include "fuzz/support/spec_db_input.h"
#include "game/db/spec_files.h"
#include "game/menu/layout.h"
#include "game/menu/runtime.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::fuzz {

// The entries of a folder of `files` (sub-folders end with '/'), which must outlive it.
inline menu::ListFolder list_files(const Files& files) {
    return [&files](const std::string& path) {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : files)
            if (name.starts_with(path)) {
                const std::string rest = name.substr(path.size());
                const std::size_t slash = rest.find('/');
                const std::string entry = slash == std::string::npos ? rest : rest.substr(0, slash + 1);
                if (names.empty() || names.back() != entry) names.push_back(entry);
            }
        return names;
    };
}

// Up to four labels of a list, or none.
inline std::vector<std::string> some_labels(const db::Labels* labels) {
    std::vector<std::string> out;
    if (!labels) return out;
    for (std::size_t i = 0; i < labels->entries.size() && out.size() < 4; ++i) out.push_back(labels->entries[i].first);
    return out;
}

// A layout's live tree in a Runtime without files, with every widget and the pages.
struct LiveTree {
    std::unique_ptr<menu::Runtime> rt;
    std::vector<std::shared_ptr<menu::LiveWidget>> all, pages;
};

inline void collect(menu::LiveWidget& w, LiveTree& tree) {
    tree.all.push_back(w.self());
    if (w.is("RootWindow")) tree.pages.push_back(w.self());
    for (const auto& c : w.children) collect(*c, tree);
}

// Nothing when the text does not parse or the tree holds more than `most` widgets (the
// Runtime's destructor clears the tree either way).
inline std::optional<LiveTree> live_tree(std::string_view text, std::size_t most) {
    menu::Widget layout;
    try {
        layout = menu::parse_layout(text);
    } catch (const torv::FormatError&) {
        return std::nullopt;
    }
    LiveTree tree;
    kelv::menu::install_menu_libraries();
    tree.rt = std::make_unique<menu::Runtime>(
        [](const std::string&) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; },
        menu::RuntimeConfig{});
    tree.rt->set_root(menu::LiveWidget::build(layout, tree.rt->vm().root, tree.rt.get()));
    collect(*tree.rt->root(), tree);
    if (tree.all.size() > most) return std::nullopt;
    tree.rt->set_pages(tree.pages);
    return tree;
}

} // namespace kelv::fuzz
