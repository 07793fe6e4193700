/*
 * Reports on the disc's menu fonts and menu projects. Fonts are read first; then each project is
 * loaded in one language and its pages are walked recursively, counting widgets, pictures and text
 * keys into a tally that is added to the overall sums. Without an argument the font lines, a line
 * per project and the totals are printed; with a project name only that project is reported,
 * followed by its widget tree. A project that fails to load or to be walked gets a message and the
 * run goes on, still returning 0.
 */
#include "game/disc/disc.h"
#include "game/formats/read_fonts.h"
#include "game/menu/layout.h"
#include "game/menu/project.h"
#include "tool/commands.h"
#include "tool/disc_access.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvtool {

namespace {

// One layout widget line and, below the maximum depth, its children.
void print_widget(const kelv::menu::Widget& widget, int depth, int max_depth) {
    std::string extra;
    if (const std::optional<kelv::menu::Rect> box = widget.rect("geometry")) {
        char text[128];
        // The %g format drops trailing zeros: a box at 10, 20.5 of 64 by 32 shows as "10,20.5
        // 64x32".
        std::snprintf(text, sizeof text, "  %g,%g %gx%g", box->x, box->y, box->width, box->height);
        extra += text;
    }
    for (const char* name : {"image_path", "key", "text", "font"})
        if (widget.find(name)) extra += std::string("  ") + name + "=" + widget.text(name);
    // An empty string padded to depth * 2 makes the indent, so depth 2 gives four spaces.
    std::printf("%*s%s %s%s\n", depth * 2, "", widget.class_name.c_str(), widget.text("name").c_str(), extra.c_str());
    if (depth < max_depth)
        for (const kelv::menu::Widget& child : widget.children()) print_widget(child, depth + 1, max_depth);
}

// What the menu command counts over the pages of one project.
struct ProjectTally {
    // Raised after a page has been walked to its end, so a page that throws midway is not in it.
    std::size_t pages = 0;
    std::size_t widgets = 0;
    std::size_t pictures = 0;
    std::size_t missing_pictures = 0;
    std::size_t keys = 0;
    std::size_t missing_texts = 0;
    std::map<std::string, std::size_t> classes;
};

// Descends through the widgets held by each property rather than through children(), so a widget
// nested under any property is counted. Pictures are looked up by the page's own name, while keys
// use text_page, the root and page names joined by "::".
void visit_widget(kelv::menu::Project& project, const kelv::menu::Widget& widget, const std::string& page,
                  const std::string& text_page, bool show_misses, ProjectTally& tally) {
    ++tally.widgets;
    ++tally.classes[widget.class_name];
    for (const kelv::menu::Property& property : widget.properties) {
        const bool has_value = !property.values.empty() && !property.values.front().empty();
        // Matching the ending also takes longer property names that finish in image_path; "key"
        // below must match whole.
        if (has_value && property.name.ends_with("image_path")) {
            ++tally.pictures;
            if (!project.image(page, property.values.front())) {
                // At most three misses are shown per project, since each project has its own
                // tally; the count itself goes on.
                if (show_misses && tally.missing_pictures < 3)
                    std::printf("  no picture %s in %s\n", property.values.front().c_str(), page.c_str());
                ++tally.missing_pictures;
            }
        }
        if (has_value && property.name == "key") {
            ++tally.keys;
            if (!project.texts.find(text_page, property.values.front())) ++tally.missing_texts;
        }
        for (const kelv::menu::Widget& inner : property.widgets)
            visit_widget(project, inner, page, text_page, show_misses, tally);
    }
}

std::string font_line(const std::string& file, const torv::text::LatinFont& font) {
    std::size_t glyphs = 0;
    for (const torv::text::FontGlyph& glyph : font.glyphs)
        glyphs += glyph.x_offset != 0 || glyph.width != 0 || glyph.advance != 0 ? 1 : 0;
    char line[160];
    std::snprintf(line, sizeof line, "%s: %s, %zu glyphs (%x..%x), line %u, picture %ux%u", file.c_str(),
                  font.name.c_str(), glyphs, static_cast<unsigned>(font.first), static_cast<unsigned>(font.last),
                  static_cast<unsigned>(font.line_height), font.pictures[0].width, font.pictures[0].height);
    return line;
}

} // namespace

int cmd_menu(kelv::Disc& disc, const Args& args) {
    const FolderLister list = disc_lister(disc);
    const FileReader read = disc_reader(disc);
    std::vector<std::string> fonts;
    for (const std::string& name : list("font/")) {
        if (!name.ends_with(".fnt")) continue;
        try {
            const std::optional<std::vector<std::uint8_t>> bytes = read("font/" + name);
            // Thrown so that the handler below reports a missing file in the same way as one that
            // cannot be read.
            if (!bytes) throw std::runtime_error("no such file");
            // The size test must come first because memcmp reads four bytes. Files with another
            // mark are passed over without a message.
            if (bytes->size() < 4 || std::memcmp(bytes->data(), "FT01", 4) != 0) continue;
            for (const torv::text::LatinFont& font : kelv::menu::read_fonts(*bytes, nullptr).fonts)
                fonts.push_back(font_line(name, font));
        } catch (const std::exception& error) {
            // Printed at once, while good lines wait in fonts, so failures come before the font
            // lines and also appear when a project is named.
            std::printf("font/%s: %s\n", name.c_str(), error.what());
        }
    }
    if (args.empty())
        for (const std::string& line : fonts) std::printf("%s\n", line.c_str());

    const bool one = !args.empty();
    std::size_t projects = 0;
    ProjectTally sums;
    for (const std::string& name : kelv::menu::list_projects(list)) {
        if (one && name != args[0]) continue;
        const std::vector<std::string> languages = kelv::menu::project_languages(list, name);
        // The first listed language is used, and "US" when none is listed.
        const std::string language = languages.empty() ? std::string("US") : languages.front();
        // The optional lets the project be constructed inside the try block and still be alive
        // after it.
        std::optional<kelv::menu::Project> project;
        try {
            project.emplace(read, name, language);
        } catch (const std::exception& error) {
            std::printf("%s: %s\n", name.c_str(), error.what());
            continue;
        }
        // Counted as soon as it loads, so a project whose walk fails below is still in the total.
        ++projects;
        const kelv::menu::Widget& root = project->layout;
        const std::string root_name = root.text("name");
        ProjectTally tally;
        try {
            for (const kelv::menu::Widget& page : root.children()) {
                const std::string page_name = page.text("name");
                visit_widget(*project, page, page_name, root_name + "::" + page_name, one, tally);
                ++tally.pages;
            }
        } catch (const std::exception& error) {
            std::printf("%s: %s\n", name.c_str(), error.what());
            // Only the pages finished before the failure reach the sums; this project's widgets,
            // pictures, keys and classes are left out.
            sums.pages += tally.pages;
            continue;
        }
        std::printf("%-20s %-3s %-22s %3zu pages %5zu widgets, pictures %4zu (%zu not found), keys %4zu (%zu without "
                    "text)\n",
                    name.c_str(), language.c_str(), root_name.c_str(), tally.pages, tally.widgets, tally.pictures,
                    tally.missing_pictures, tally.keys, tally.missing_texts);
        sums.pages += tally.pages;
        sums.widgets += tally.widgets;
        sums.pictures += tally.pictures;
        sums.missing_pictures += tally.missing_pictures;
        sums.keys += tally.keys;
        sums.missing_texts += tally.missing_texts;
        for (const auto& [class_name, count] : tally.classes) sums.classes[class_name] += count;
        if (one) {
            try {
                // Pages start at depth 1, so a limit of 2 prints each page with its direct
                // children, and 9 goes eight levels below the page. The mere presence of a second
                // argument selects 9; its text is not looked at.
                for (const kelv::menu::Widget& page : root.children()) print_widget(page, 1, args.size() > 1 ? 9 : 2);
            } catch (const std::exception& error) {
                std::printf("%s: %s\n", name.c_str(), error.what());
            }
        }
    }
    if (!one) {
        std::printf("%zu projects, %zu pages, %zu widgets; pictures %zu (%zu not found); keys %zu (%zu without text)\n",
                    projects, sums.pages, sums.widgets, sums.pictures, sums.missing_pictures, sums.keys,
                    sums.missing_texts);
        for (const auto& [class_name, count] : sums.classes) std::printf("  %-18s %zu\n", class_name.c_str(), count);
    }
    return 0;
}

} // namespace kelvtool
