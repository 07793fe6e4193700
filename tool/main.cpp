#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/png.h"
#include "engine/base/program_image.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "engine/scene/scene.h"
#include "game/course/course_file.h"
#include "game/course/runway.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"
#include "game/menu/layout.h"
#include "game/menu/project.h"
#include "game/formats/read_fonts.h"
#include "game/script/adch.h"
#include "game/script/module.h"
#include "game/script/value.h"
#include "game/script/vm.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/output_folder.h"
#include "tool/script_tally.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kelvtool::Args;
using kelvtool::ScriptTally;
using Handler = int (*)(kelv::Disc&, const Args&);

struct Command {
    const char* name;
    const char* usage;
    std::size_t min_args;
    Handler handler;
};

kelvtool::FileReader file_reader(kelv::Disc& disc) { return kelvtool::disc_reader(disc); }
kelvtool::FolderLister folder_lister(kelv::Disc& disc) { return kelvtool::disc_lister(disc); }

bool save(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    if (torv::write_host_file(path, bytes)) return true;
    std::fprintf(stderr, "error: cannot write %s\n", path.c_str());
    return false;
}

int cmd_info(kelv::Disc& disc, const Args&) {
    const kelv::DiscInfo& info = disc.disc_info;
    std::printf("%s\n", info.title.c_str());
    std::printf("  serial   %s  version %s  video %s\n", info.serial.c_str(), info.version.c_str(),
                info.video_mode.c_str());
    std::printf("  game     %s\n", kelv::game_name(info.game).c_str());
    const char* status = info.verified ? " (verified release)"
                         : info.modified ? " (modified copy)"
                                         : " (not in the tested list)";
    std::printf("  files    %s%s\n", info.files_digest.c_str(), status);
    if (!info.problem.empty()) std::printf("  problem  %s\n", info.problem.c_str());
    for (const kelv::VolumeInfo& volume : disc.volumes) {
        std::printf("  %-10s %zu files, %.2f GB, %s", volume.name.c_str(), static_cast<std::size_t>(volume.files),
                    static_cast<double>(volume.size) / 1e9, volume.paged ? "paged index" : "front table");
        if (volume.front_entries != 0)
            std::printf(" (front table: %zu entries the game does not read)",
                        static_cast<std::size_t>(volume.front_entries));
        std::printf("\n");
    }
    std::size_t packed = 0;
    std::uint64_t stored = 0;
    std::uint64_t unpacked = 0;
    for (const kelv::ImageFile& file : disc.archive->files()) {
        packed += file.packed ? 1 : 0;
        stored += file.stored_size;
        unpacked += file.size;
    }
    std::printf("  total    %zu files (%zu packed), %.2f GB on the disc, %.2f GB unpacked\n",
                disc.archive->files().size(), packed, static_cast<double>(stored) / 1e9,
                static_cast<double>(unpacked) / 1e9);
    const torv::CoreImage program = torv::CoreImage::decode(disc.read_program());
    std::printf("  program  CORE.VX4: load 0x%08X, entry 0x%08X, %u bytes\n", program.load, program.entry,
                program.size);
    return 0;
}

int cmd_ls(kelv::Disc& disc, const Args& args) {
    const std::string folder = args.empty() ? std::string() : args[0];
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    for (const std::string& child : disc.volume->list_dir(folder)) {
        if (!child.empty() && child.back() == '/') {
            std::printf("%12s  %s\n", "", child.c_str());
            continue;
        }
        const torv::Volume::Entry* entry = disc.volume->find(prefix + child);
        std::printf("%12u  %s\n", entry ? entry->size : 0u, child.c_str());
    }
    return 0;
}

std::string survey_key(const std::string& path, const std::vector<std::uint8_t>& head) {
    const std::size_t slash = path.find('/');
    const std::string top = slash == std::string::npos ? "(root)" : path.substr(0, slash);
    const std::size_t last_slash = path.rfind('/');
    const std::string leaf = last_slash == std::string::npos ? path : path.substr(last_slash + 1);
    const std::size_t dot = leaf.rfind('.');
    const std::string extension = dot == std::string::npos ? "-" : leaf.substr(dot + 1);
    std::string lead;
    if (head.size() < 4) {
        lead = "(short)";
    } else if (std::all_of(head.begin(), head.begin() + 4, [](std::uint8_t c) { return c >= 32 && c <= 126; })) {
        lead.assign(head.begin(), head.begin() + 4);
    } else {
        lead = "(binary)";
    }
    char key[160];
    std::snprintf(key, sizeof key, "%-13s .%-9s %-9s", top.c_str(), extension.c_str(), lead.c_str());
    return key;
}

int cmd_survey(kelv::Disc& disc, const Args&) {
    struct Group {
        std::size_t files = 0;
        unsigned long long bytes = 0;
        std::string first;
    };
    std::map<std::string, Group> groups;
    for (const kelv::ImageFile& file : disc.archive->files()) {
        std::vector<std::uint8_t> head;
        try {
            if (file.packed) {
                const torv::Volume::Entry* entry = disc.volume->find(file.name);
                if (!entry) throw std::runtime_error("not in the game volume");
                head = disc.volume->read(*entry);
            } else {
                head = disc.image->read_at(file.offset, std::min<std::size_t>(file.size, 16));
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s: %s\n", file.name.c_str(), error.what());
            return 1;
        }
        Group& group = groups[survey_key(file.name, head)];
        if (group.files++ == 0) group.first = file.name;
        group.bytes += file.size;
    }
    for (const auto& [key, group] : groups)
        std::printf("%s %6zu files %12llu bytes  %s\n", key.c_str(), group.files, group.bytes, group.first.c_str());
    return 0;
}

int cmd_extract(kelv::Disc& disc, const Args& args) {
    const std::string& prefix = args[0];
    const std::string& out = args[1];
    std::size_t written = 0;
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        if (entry.path.compare(0, prefix.size(), prefix) != 0) continue;
        if (kelvtool::leaves_folder(entry.path)) {
            std::fprintf(stderr, "error: refusing a path that leaves the output folder: %s\n", entry.path.c_str());
            return 1;
        }
        if (!save(out + "/" + entry.path, disc.volume->read(entry))) return 1;
        ++written;
    }
    std::printf("%zu files written to %s\n", written, out.c_str());
    return written == 0 ? 1 : 0;
}

int cmd_tex(kelv::Disc& disc, const Args& args) {
    const std::string& path = args[0];
    const std::string& out = args[1];
    const torv::Volume::Entry* entry = disc.volume->find(path);
    if (!entry) {
        std::fprintf(stderr, "error: no such file: %s\n", path.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes = disc.volume->read(*entry);
    const std::vector<std::size_t> sets = torv::find_tex1_sets(bytes);
    std::printf("%zu texture set(s)\n", sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const std::span<const std::uint8_t> set = std::span(bytes).subspan(sets[i]);
        const torv::Tex1 tex1 = torv::Tex1::parse(set);
        auto memory = std::make_unique<torv::GsMemory>();
        tex1.upload(set, *memory);
        for (std::size_t j = 0; j < tex1.textures.size(); ++j) {
            const torv::Tex1::Image image = tex1.decode(*memory, j);
            std::printf("  set %zu @0x%zx tex %zu: %ux%u %s\n", i, sets[i], j, image.width, image.height,
                        torv::psm_name(tex1.textures[j].tex0.psm));
            char name[64];
            std::snprintf(name, sizeof name, "/set%02zu_tex%02zu.png", i, j);
            if (!save(out + name, torv::encode_png(image.width, image.height, image.pixels))) return 1;
        }
    }
    return 0;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

int cmd_adc(kelv::Disc& disc, const Args& args) {
    if (!args.empty()) {
        const torv::Volume::Entry* entry = disc.volume->find(args[0]);
        if (!entry) {
            std::fprintf(stderr, "error: no such file: %s\n", args[0].c_str());
            return 1;
        }
        const std::vector<std::uint8_t> bytes = disc.volume->read(*entry);
        const kelv::script::Script script = kelv::script::Script::parse(bytes);
        std::fputs(kelv::script::disassemble(*script.code, 0).c_str(), stdout);
        return 0;
    }
    ScriptTally tally;
    std::size_t read = 0;
    std::map<int, std::size_t> other_versions;
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        if (!ends_with(entry.path, ".adc")) continue;
        const std::vector<std::uint8_t> bytes = disc.volume->read(entry);
        const int version = kelv::script::Script::version_of(bytes);
        if (version != 5) {
            ++other_versions[version];
            continue;
        }
        ScriptTally one;
        try {
            const kelv::script::Script script = kelv::script::Script::parse(bytes);
            one.visit(*script.code);
        } catch (const std::exception& error) {
            std::printf("%s: %s\n", entry.path.c_str(), error.what());
            continue;
        }
        ++read;
        tally.instructions += one.instructions;
        tally.functions += one.functions;
        for (const auto& [name, count] : one.ops) tally.ops[name] += count;
    }
    std::printf("%zu scripts read: %zu instructions, %zu functions\n", read, tally.instructions, tally.functions);
    for (const auto& [version, count] : other_versions) std::printf("  %zu of version %d (not read)\n", count, version);
    for (const auto& [name, count] : tally.ops) std::printf("  %-24s %zu\n", name.c_str(), count);
    return 0;
}

// One layout widget line and, below the maximum depth, its children.
void print_widget(const kelv::menu::Widget& widget, int depth, int max_depth) {
    std::string extra;
    if (const std::optional<kelv::menu::Rect> box = widget.rect("geometry")) {
        char text[128];
        std::snprintf(text, sizeof text, "  %g,%g %gx%g", box->x, box->y, box->width, box->height);
        extra += text;
    }
    for (const char* name : {"image_path", "key", "text", "font"})
        if (widget.find(name)) extra += std::string("  ") + name + "=" + widget.text(name);
    std::printf("%*s%s %s%s\n", depth * 2, "", widget.class_name.c_str(), widget.text("name").c_str(), extra.c_str());
    if (depth < max_depth)
        for (const kelv::menu::Widget& child : widget.children()) print_widget(child, depth + 1, max_depth);
}

// What the menu command counts over the pages of one project.
struct ProjectTally {
    std::size_t pages = 0;
    std::size_t widgets = 0;
    std::size_t pictures = 0;
    std::size_t missing_pictures = 0;
    std::size_t keys = 0;
    std::size_t missing_texts = 0;
    std::map<std::string, std::size_t> classes;
};

void visit_widget(kelv::menu::Project& project, const kelv::menu::Widget& widget, const std::string& page,
                  const std::string& text_page, bool show_misses, ProjectTally& tally) {
    ++tally.widgets;
    ++tally.classes[widget.class_name];
    for (const kelv::menu::Property& property : widget.properties) {
        const bool has_value = !property.values.empty() && !property.values.front().empty();
        if (has_value && ends_with(property.name, "image_path")) {
            ++tally.pictures;
            if (!project.image(page, property.values.front())) {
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

int cmd_menu(kelv::Disc& disc, const Args& args) {
    const kelvtool::FolderLister list = folder_lister(disc);
    const kelvtool::FileReader read = file_reader(disc);
    std::vector<std::string> fonts;
    for (const std::string& name : list("font/")) {
        if (!ends_with(name, ".fnt")) continue;
        try {
            const std::optional<std::vector<std::uint8_t>> bytes = read("font/" + name);
            if (!bytes) throw std::runtime_error("no such file");
            if (bytes->size() < 4 || std::memcmp(bytes->data(), "FT01", 4) != 0) continue;
            for (const torv::text::LatinFont& font : kelv::menu::read_fonts(*bytes, nullptr).fonts)
                fonts.push_back(font_line(name, font));
        } catch (const std::exception& error) {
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
        const std::string language = languages.empty() ? std::string("US") : languages.front();
        std::optional<kelv::menu::Project> project;
        try {
            project.emplace(read, name, language);
        } catch (const std::exception& error) {
            std::printf("%s: %s\n", name.c_str(), error.what());
            continue;
        }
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
// The module loader of the script machine: a module name to its compiled script's bytes.
kelv::script::Vm::Loader script_loader(kelv::Disc& disc) {
    return [&disc](const std::string& name) -> std::optional<std::string> {
        const std::size_t start = name.find_first_not_of('/');
        const std::string path = (start == std::string::npos ? std::string() : name.substr(start)) + ".adc";
        const torv::Volume::Entry* entry = disc.volume->find(path);
        if (!entry) return std::nullopt;
        const std::vector<std::uint8_t> bytes = disc.volume->read(*entry);
        return std::string(bytes.begin(), bytes.end());
    };
}

constexpr std::uint64_t kRunStepLimit = 5'000'000;

std::unique_ptr<kelv::script::Vm> script_machine(kelv::Disc& disc) {
    auto vm = std::make_unique<kelv::script::Vm>(script_loader(disc));
    vm->stub_everything = 1;
    vm->step_limit = kRunStepLimit;
    return vm;
}

// One module line and, above depth 2, its own sub-modules.
void print_module(const kelv::script::Module& module, int depth) {
    std::size_t functions = 0;
    std::size_t values = 0;
    std::vector<const kelv::script::Module*> own;
    for (const auto& [name, variable] : module.members) {
        const kelv::script::Value value = variable ? variable->value : kelv::script::Value{};
        if (value.kind == kelv::script::Kind::module) {
            const auto* inner = kelv::script::heap_as<kelv::script::Module>(value);
            if (inner && inner->parent.lock().get() == &module) own.push_back(inner);
            continue;
        }
        if (value.kind == kelv::script::Kind::function) {
            ++functions;
        } else {
            ++values;
        }
    }
    std::printf("%*s%s %s: %zu functions, %zu values, %zu modules\n", depth * 2, "",
                module.is_class ? "class" : "module", module.name.c_str(), functions, values, own.size());
    if (depth < 2)
        for (const kelv::script::Module* inner : own) print_module(*inner, depth + 1);
}

int cmd_run(kelv::Disc& disc, const Args& args) {
    if (!args.empty()) {
        std::string path = args[0];
        if (path.size() > 4 && ends_with(path, ".adc")) path.resize(path.size() - 4);
        const std::unique_ptr<kelv::script::Vm> vm = script_machine(disc);
        vm->require("/" + path);
        std::printf("%llu instructions run\n", static_cast<unsigned long long>(vm->steps));
        print_module(*vm->root, 0);
        for (const std::string& text : vm->printed) std::printf("print: %s", text.c_str());
        std::printf("asked of the program:\n");
        for (const auto& [name, count] : vm->stub_counts) std::printf("  %5u  %s\n", count, name.c_str());
        return 0;
    }
    std::size_t ran = 0;
    std::size_t stopped = 0;
    std::map<std::string, std::size_t> messages;
    std::map<std::string, std::uint64_t> stubs;
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        if (!ends_with(entry.path, ".adc")) continue;
        if (kelv::script::Script::version_of(disc.volume->read(entry)) != 5) continue;
        const std::unique_ptr<kelv::script::Vm> vm = script_machine(disc);
        try {
            vm->require("/" + entry.path.substr(0, entry.path.size() - 4));
            ++ran;
        } catch (const std::exception& error) {
            ++stopped;
            if (messages[error.what()]++ == 0) std::printf("%s: %s\n", entry.path.c_str(), error.what());
        }
        for (const auto& [name, count] : vm->stub_counts) stubs[name] += count;
    }
    std::printf("%zu scripts ran their top level, %zu stopped\n", ran, stopped);
    std::printf("asked of the program (%zu names):\n", stubs.size());
    std::vector<std::pair<std::string, std::uint64_t>> order(stubs.begin(), stubs.end());
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first > b.first;
    });
    if (order.size() > 60) order.resize(60);
    for (const auto& [name, count] : order)
        std::printf("  %6u  %s\n", static_cast<unsigned>(count), name.c_str());
    return 0;
}

// The car and race database over the disc's game volume.
std::unique_ptr<kelv::db::SpecDb> open_db(kelv::Disc& disc, const std::string& language) {
    kelv::Disc* opened = &disc;
    return std::make_unique<kelv::db::SpecDb>(
        kelvtool::disc_reader(disc),
        [opened](const std::string& folder) { return opened->volume->list_dir(folder); }, language,
        kelv::db::ModBuilders{});
}

int cmd_db(kelv::Disc& disc, const Args& args) {
    const std::unique_ptr<kelv::db::SpecDb> db = open_db(disc, "american");
    if (args.empty()) {
        std::size_t rows = 0;
        for (const std::string& name : db->table_names()) {
            const kelv::db::Table* table = db->table(name);
            if (!table) continue;
            const kelv::db::Labels* labels = db->labels(name);
            std::printf("%-28s %5zu rows x %3zu bytes  flags %x  %zu labels\n", name.c_str(), table->size(),
                        static_cast<std::size_t>(table->row_size), table->flags, labels ? labels->entries.size() : 0);
            rows += table->size();
        }
        std::printf("%zu tables, %zu rows in %s\n", db->table_names().size(), rows, db->folder().c_str());
        return 0;
    }
    const std::string& what = args[0];
    if (what == "courses") {
        for (const kelv::db::CourseEntry& course : db->courses())
            std::printf("%5u  %-24s %s\n", course.id, course.label.c_str(), course.name.c_str());
        return 0;
    }
    if (what == "wheels") {
        for (const kelv::db::CarEntry& car : db->cars()) {
            kelv::db::SpecDb::WheelLayout layout;
            const bool found = db->car_wheels(car.label, layout);
            std::printf("%-32s %s wheelbase %.3f  width %.3f %.3f  tire diameter %.3f %.3f  tire width %.3f %.3f\n",
                        car.label.c_str(), found ? "  " : "no", layout.wheelbase, layout.front_track,
                        layout.rear_track, layout.front_diameter, layout.rear_diameter, layout.front_width,
                        layout.rear_width);
        }
        return 0;
    }
    if (what == "cars") {
        for (const kelv::db::CarEntry& car : db->cars())
            std::printf("%5u  %-32s %-10s %2u paints  %s\n", car.id, car.label.c_str(), car.model.c_str(),
                        static_cast<unsigned>(car.variations), car.name.c_str());
        return 0;
    }
    const kelv::db::Table* table = db->table(what);
    if (!table) {
        std::fprintf(stderr, "error: no table named %s\n", what.c_str());
        return 1;
    }
    const kelv::db::Labels* labels = db->labels(what);
    std::size_t shown = table->size();
    if (args.size() > 1) shown = std::min(shown, static_cast<std::size_t>(std::max(0, std::atoi(args[1].c_str()))));
    for (std::size_t i = 0; i < shown; ++i) {
        const std::uint32_t id = table->ids[i];
        const std::string* label = labels ? labels->label(id) : nullptr;
        std::printf("%5u %-28s", id, label ? label->c_str() : "");
        // A row size past the data (unset, all ones) shows the rest of the table's data.
        const std::uint64_t data = table->bytes.size();
        const std::uint64_t start = i != 0 && table->row_size > data / i ? data : i * table->row_size;
        const std::uint64_t end = table->row_size > data - start ? data : start + table->row_size;
        for (std::uint64_t at = start; at < end; ++at) std::printf(" %02x", table->bytes[at]);
        std::printf("\n");
    }
    return 0;
}

int cmd_model(kelv::Disc& disc, const Args& args) {
    const std::string& path = args[0];
    const torv::Volume::Entry* entry = disc.volume->find(path);
    if (!entry) {
        std::fprintf(stderr, "error: no such file: %s\n", path.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes = disc.volume->read(*entry);
    kelv::mdls::Options options;
    options.textures = true;
    // The wheel files' setting the game's model browser also uses.
    if (path.rfind("wheel/", 0) == 0) options.scene.lists[2] = 3;
    for (const std::uint64_t at : kelv::mdls::find_model_sets(bytes)) {
        const std::span<const std::uint8_t> set = std::span(bytes).subspan(static_cast<std::size_t>(at));
        const kelv::mdls::Header header = kelv::mdls::read_header(set);
        std::printf("model set @0x%zx: %u models, %u shapes, %u materials, %u texture sets x %u lists, %u variations%s\n",
                    static_cast<std::size_t>(at), header.models, header.shapes, header.materials, header.texture_sets,
                    header.lists, header.variations, header.has_script ? ", script" : "");
        torv::scene::Model model;
        try {
            model = kelv::mdls::build_model(set, options, path);
        } catch (const std::exception& error) {
            std::printf("  could not build: %s\n", error.what());
            continue;
        }
        for (const torv::scene::Mesh& mesh : model.meshes) {
            std::printf("  mesh node %d lod %d: %zu vertices, %zu triangles\n", mesh.node, mesh.lod,
                        mesh.vertices.size(), mesh.indices.size() / 3);
            for (const torv::scene::Primitive& batch : mesh.primitives)
                std::printf("    %5u tris  texture %2d  flags %05x  alpha ref %.3f  env %d  diffuse %.2f %.2f %.2f\n",
                            batch.index_count / 3, batch.texture, batch.flags, batch.alpha_ref,
                            static_cast<int>(batch.reflection_mode), batch.material.diffuse[0],
                            batch.material.diffuse[1], batch.material.diffuse[2]);
        }
        for (std::size_t i = 0; i < model.textures.size(); ++i)
            std::printf("  texture %zu: %ux%u\n", i, model.textures[i].width, model.textures[i].height);
    }
    return 0;
}

constexpr std::uint64_t kMaxSurveyFile = 64ull * 1024 * 1024;

int cmd_model_survey(kelv::Disc& disc, const Args& args) {
    const std::string prefix = args.empty() ? std::string() : args[0];
    kelv::mdls::Options options;
    options.textures = args.size() > 1 && args[1] == "textures";
    kelv::mdls::ConvertStats stats;
    std::size_t files = 0;
    std::size_t sets = 0;
    std::size_t decoded = 0;
    std::size_t meshes = 0;
    std::size_t triangles = 0;
    std::size_t textures = 0;
    struct Failure {
        std::size_t count = 0;
        std::string first;
    };
    std::map<std::string, Failure> failures;
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        if (entry.path.compare(0, prefix.size(), prefix) != 0 || entry.size > kMaxSurveyFile) continue;
        const std::vector<std::uint8_t> bytes = disc.volume->read(entry);
        const std::vector<std::uint64_t> found = kelv::mdls::find_model_sets(bytes);
        if (found.empty()) continue;
        ++files;
        for (const std::uint64_t at : found) {
            ++sets;
            const std::span<const std::uint8_t> set = std::span(bytes).subspan(static_cast<std::size_t>(at));
            try {
                (void)kelv::mdls::to_vxm1(set, &stats, kelv::mdls::Scene{});
                const torv::scene::Model model = kelv::mdls::build_model(set, options, entry.path);
                ++decoded;
                meshes += model.meshes.size();
                for (const torv::scene::Mesh& mesh : model.meshes) triangles += mesh.indices.size() / 3;
                textures += model.textures.size();
            } catch (const std::exception& error) {
                Failure& failure = failures[error.what()];
                if (failure.count++ == 0) failure.first = entry.path;
            }
        }
    }
    std::printf("%zu files, %zu model sets, %zu decoded: %zu meshes, %zu triangles, %zu textures\n", files, sets, decoded,
                meshes, triangles, textures);
    std::printf("  %zu shapes, %zu packets (%zu packed), %zu vertex arrays left out, %zu commands (%zu replaced)\n",
                static_cast<std::size_t>(stats.shapes), static_cast<std::size_t>(stats.packets),
                static_cast<std::size_t>(stats.packed), static_cast<std::size_t>(stats.left_out),
                static_cast<std::size_t>(stats.commands), static_cast<std::size_t>(stats.replaced));
    for (const auto& [reason, count] : stats.left_out_names)
        std::printf("  left out: %zu x %s\n", static_cast<std::size_t>(count), reason.c_str());
    for (const auto& [message, failure] : failures)
        std::printf("  %zu x %s (first: %s)\n", failure.count, message.c_str(), failure.first.c_str());
    return failures.empty() ? 0 : 1;
}
// The figures of one road: how many grid places lie on it and how many sampled triangles
// the cluster tree finds again.
struct RoadChecks {
    std::size_t grid_on_road = 0;
    std::size_t tree_hits = 0;
    std::size_t sampled = 0;
};

RoadChecks check_road(const kelv::course::Runway& road) {
    RoadChecks checks;
    for (const kelv::course::Runway::Place& place : road.places) {
        float height = 0;
        if (road.height_at(place.x, place.z, place.y + 2.0f, height) && std::abs(height - place.y) <= 1.0f)
            ++checks.grid_on_road;
    }
    const std::size_t count = road.vertices.size();
    for (std::size_t t = 0; t < road.triangles.size(); t += 7) {
        ++checks.sampled;
        const kelv::course::Runway::Triangle& triangle = road.triangles[t];
        if (triangle.a >= count || triangle.b >= count || triangle.c >= count)
            throw std::runtime_error("a triangle names a vertex past the end");
        const auto& a = road.vertices[triangle.a];
        const auto& b = road.vertices[triangle.b];
        const auto& c = road.vertices[triangle.c];
        const int cluster = road.cluster_at((a.x + b.x + c.x) / 3.0f, (a.z + b.z + c.z) / 3.0f);
        if (cluster < 0 || static_cast<std::size_t>(cluster) >= road.clusters.size()) continue;
        const std::vector<std::uint16_t>& listed = road.clusters[static_cast<std::size_t>(cluster)].triangles;
        if (std::find(listed.begin(), listed.end(), t) != listed.end()) ++checks.tree_hits;
    }
    return checks;
}

int cmd_runway_survey(kelv::Disc& disc, const Args& args) {
    const std::string prefix = args.empty() ? std::string("crs/") : args[0];
    std::size_t read = 0;
    std::size_t failed = 0;
    std::map<unsigned, std::size_t> kinds;
    std::map<unsigned, std::size_t> bits;
    std::set<unsigned> tags;
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        if (entry.path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::vector<std::uint8_t> bytes = disc.volume->read(entry);
        if (!kelv::course::CourseFile::looks_like_course(bytes)) continue;
        const kelv::course::CourseFile file = kelv::course::CourseFile::parse(bytes);
        kelv::course::Runway road;
        RoadChecks checks;
        try {
            road = kelv::course::Runway::parse(file.section(bytes, kelv::course::kSectionRunway));
            checks = check_road(road);
        } catch (const std::exception& error) {
            std::printf("%-28s %s\n", entry.path.c_str(), error.what());
            ++failed;
            continue;
        }
        ++read;
        for (const kelv::course::Runway::Triangle& triangle : road.triangles) {
            ++kinds[triangle.surface];
            for (unsigned bit = 0; bit < 32; ++bit)
                if ((static_cast<std::uint32_t>(triangle.flags) >> bit) & 1u) ++bits[bit];
        }
        for (const kelv::course::Runway::WallVertex& wall : road.walls) {
            tags.insert(wall.kept[0]);
            tags.insert(wall.kept[1]);
        }
        std::printf("%-28s v%u %8.1f m  %5zu verts %5zu tris %4zu clusters depth %u  %4zu checkpoints  grid %zu (%zu on "
                    "road)  pits %zu  walls %zu  tree %zu/%zu\n",
                    entry.path.c_str(), 4u, static_cast<double>(kelv::course::course_length(road)), road.vertices.size(),
                    road.triangles.size(), road.clusters.size(), road.depth, road.checkpoints.size(), road.places.size(),
                    checks.grid_on_road, road.second_places.size(), road.walls.size(), checks.tree_hits, checks.sampled);
    }
    std::printf("%zu roads read, %zu failed\n  triangle kinds:", read, failed);
    for (const auto& [kind, count] : kinds) std::printf(" %u:%zu", kind, count);
    std::printf("\n  triangle flag bits:");
    for (const auto& [bit, count] : bits) std::printf(" %u:%zu", bit, count);
    std::printf("\n  wall tags: %zu distinct\n", tags.size());
    return failed == 0 ? 0 : 1;
}

constexpr Command kCommands[] = {
    {"info", "<disc>", 0, cmd_info},
    {"ls", "<disc> [folder]", 0, cmd_ls},
    {"survey", "<disc>", 0, cmd_survey},
    {"extract", "<disc> <prefix> <outdir>", 2, cmd_extract},
    {"tex", "<disc> <path> <outdir>", 2, cmd_tex},
    {"adc", "<disc> [path]", 0, cmd_adc},
    {"menu", "<disc> [project] [all]", 0, cmd_menu},
    {"menu-run", "<disc> <project> [steps...]", 1, kelvtool::cmd_menu_run},
    {"menu-names", "<disc>", 0, kelvtool::cmd_menu_names},
    {"save", "<disc> show <card folder> | payload <card folder> <out> | new <out> | card <card folder> [name]", 1,
     kelvtool::cmd_save},
    {"xfer", "<disc> texts <project> [page] | read <file> | find <TORV folder> [card folder] (cmd_xfer)", 1,
     kelvtool::cmd_xfer},
    {"db-strings", "<disc> <pool> [index...]", 1, kelvtool::cmd_db_strings},
    {"run", "<disc> [path]", 0, cmd_run},
    {"db", "<disc> [cars | wheels | courses | <table> [rows]]", 0, cmd_db},
    {"model", "<disc> <path>", 1, cmd_model},
    {"runway-survey", "<disc> [prefix]", 0, cmd_runway_survey},
    {"model-survey", "<disc> [prefix] [textures]", 0, cmd_model_survey},
    {"sound", "<disc> survey | bank <path> | effects | music | seq... | se-wav... | car... (see cmd_sound)", 1,
     kelvtool::cmd_sound},
    {"race",
     "<disc> car <model> | driver <model or path> | rail <course> [seconds] | sections <course> | models <course> [section] | replay-script <course> | script <course> [section] [time] | license-rules <prefix> | starts | demos | replays | recording | motion | strobe-tree",
     2, kelvtool::cmd_race},
    {"forelap", "<disc> program | survey | drivers | hud (cmd_forelap)", 1, kelvtool::cmd_forelap},
    {"ai", "<disc> <course> [cars] [laps] | lines <course> [line] | survey (cmd_ai)", 1, kelvtool::cmd_ai},
    {"sweep",
     "<disc> courses [filter] [cars=4] [laps=1] | cars [filter] [course=tsukuba] [seconds=40] (cmd_sweep)", 1,
     kelvtool::cmd_sweep},
    {"textures", "<disc> <outdir | -> [prefix] (cmd_textures)", 1, kelvtool::cmd_textures},
    {"car-scripts", "<disc> [folder...] (cmd_carscripts)", 0, kelvtool::cmd_carscripts},
    {"looks", "<disc> materials [prefix] (cmd_looks)", 1, kelvtool::cmd_looks},
    {"photo",
     "<disc> locations | location <course> | card <card folder> [outdir] | check <card folder> (cmd_photo)", 1,
     kelvtool::cmd_photo},
    {"state-hash", "<disc> <course> [cars] [seconds=60] [every=10] (cmd_platform)", 1, kelvtool::cmd_state_hash},
    {"car-digests", "<disc> [all] (cmd_platform)", 0, kelvtool::cmd_car_digests},
    {"car-lods", "<disc> [folder] [model...] (cmd_carlods)", 0, kelvtool::cmd_carlods},
    {"tables", "<disc> [survey <sites.tsv>] (cmd_tables)", 0, kelvtool::cmd_tables},
    {"regions", "<disc> map <reference image> <functions.tsv> <out prefix> (cmd_regions)", 1,
     kelvtool::cmd_regions},
    {"modcar", "<disc> <mods folder | a mod's folder> [disc:<label> ...] (cmd_modcar)", 1, kelvtool::cmd_modcar},
    {"cardb", "<disc> list | <car label> [specs | curve | parts | events] (cmd_cardb)", 1, kelvtool::cmd_cardb},
    {"script-ops",
     "<disc> [sweep [cars=N]]: the scripts' operators and float formats; the Car database's script calls on every "
     "car (cmd_script_ops)",
     0, kelvtool::cmd_script_ops},
};
static_assert(std::size(kCommands) == 34);

int usage() {
    std::fprintf(stderr, "usage: kelvtool <command> <disc.iso|disc.chd> [args]\n\n");
    for (const Command& command : kCommands) std::fprintf(stderr, "  %-13s %s\n", command.name, command.usage);
    kelvtool::sim_usage();
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kelvtool %s\n", KELV_VERSION);
        return 0;
    }
    for (auto sub : {kelvtool::sim_main, kelvtool::sound_main, kelvtool::menudraw_main}) {
        const int status = sub(argc, argv);
        if (status >= 0) return status;
    }
    if (argc < 3) return usage();
    const Command* command = nullptr;
    for (const Command& row : kCommands) {
        if (std::strcmp(row.name, argv[1]) == 0) {
            command = &row;
            break;
        }
    }
    if (!command) return usage();
    const Args args(argv + 3, argv + argc);
    if (args.size() < command->min_args) return usage();
    torv::log_set_level(torv::LogLevel::Warn);
    try {
        std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(argv[2]);
        return command->handler(*disc, args);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}
