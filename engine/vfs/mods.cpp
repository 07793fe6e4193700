/*
 * Finds the mods on the host and turns them into a snapshot for file lookups. A scan walks each
 * mod folder into a ModInfo, sorts the mods into load order and passes them to build, which merges
 * the file lists, loads and cross-checks the wheels and writes the generated lists. Enabling a mod
 * or rebuilding the index runs build again on a copy of the last mods, without a new walk. These
 * three entry points hold writer_mutex_ throughout, so their rebuilds cannot overlap. Where two
 * mods supply the same path or label, the later one in load order wins.
 */
#include "engine/vfs/mods.h"

#include "engine/base/file.h"
#include "engine/base/ini.h"
#include "engine/base/log.h"
#include "engine/base/region.h"
#include "engine/base/text.h"
#include "engine/vfs/host_tree.h"
#include "engine/vfs/vfs.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

namespace torv {
namespace {

namespace fs = std::filesystem;

bool ends_with_ini(std::string_view name) {
    // At least five bytes are asked for, so a file named just ".ini" is not taken.
    return name.size() >= 5 && to_lower(name.substr(name.size() - 4)) == ".ini";
}

// Reads a small regular file; pipes, folders and oversized files count as unreadable.
std::optional<std::vector<std::uint8_t>> read_small_file(const std::string& path, std::uint64_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > limit) return std::nullopt;
    return read_host_file(path);
}

// The scan of one mod folder. Links are followed only to places inside the mod's own
// folder, never into a folder that holds the link, and each link target at most once, so
// loops end and a few links cannot multiply the walk.
class ModScanner {
public:
    // The scanner fills mod in place through a reference, so mod must outlive it. The real path of
    // the mod folder is found once, and the tests for leaving the mod measure against it.
    ModScanner(ModInfo& mod, Vfs::PictureLister pictures)
        : mod_(mod), pictures_(pictures), root_real_(host_real_path(mod.folder)) {}

    // The real path behind an entry of `real_folder`, or empty (with a warning) when it
    // leads outside the mod. Plain entries are below their folder already.
    std::string entry_real(const std::string& real_folder, const HostTreeEntry& entry, const std::string& shown) {
        // Only links cost a lookup. Joining the name gives a real path only if real_folder is one
        // itself, so callers pass root_real_ or an earlier result of this method, not the shown
        // path.
        if (!entry.link) return real_folder + '/' + entry.name;
        std::string real = host_real_path(shown);
        if (real.empty() || !real_path_below(root_real_, real)) {
            log_message(LogLevel::Warn, "Mod '%s': %s leads outside the mod folder, skipped", mod_.id.c_str(),
                        shown.c_str());
            return {};
        }
        return real;
    }

    // Whether a linked folder may be walked from inside `real_folder`: not one of its own
    // folders (a loop) and not reached through a link before.
    bool may_follow(const std::string& real_folder, const std::string& target, const std::string& shown) {
        // A link inside a/b that points to a/b or to a would be walked without end. The outer
        // folder is the first argument, so this asks whether the current folder lies below the
        // target.
        if (target == real_folder || real_path_below(target, real_folder)) {
            log_message(LogLevel::Warn, "Mod '%s': %s leads back into its own folder, skipped", mod_.id.c_str(),
                        shown.c_str());
            return false;
        }
        // Plain folders are not recorded, so a folder found both directly and through one link is
        // listed under both paths; a second link to it is refused.
        if (linked_.insert(target).second) return true;
        log_message(LogLevel::Warn, "Mod '%s': %s leads to a folder walked already, skipped", mod_.id.c_str(),
                    shown.c_str());
        return false;
    }

    void scan(const IniDocument* settings, const std::string& section, std::string_view key, std::string_view serial) {
        // Without a real path no link could be judged, so nothing is read and the mod stays as the
        // caller set it up.
        if (root_real_.empty()) return;
        // This has to come first, since it fills the discs that mod_for_disc tests next.
        read_mod_ini();
        mod_.for_this_disc = mod_for_disc(mod_.discs, key, serial);
        if (settings) {
            // The key is the mod's folder name, not its display name. The given section goes
            // before the general "mods" one, so "on" there beats "off" in "mods". Values other
            // than off and 0 leave enabled as it was.
            std::optional<std::string> value = settings->get(section, mod_.id);
            if (!value) value = settings->get("mods", mod_.id);
            if (value && (to_lower(*value) == "off" || *value == "0")) mod_.enabled = false;
        }

        for (const HostTreeEntry& entry : host_tree_entries(mod_.folder)) {
            if (!entry.directory) continue;
            const std::string shown = mod_.folder + '/' + entry.name;
            if (entry.name == "files") {
                // The files folder may itself be a link, so it passes the same two tests as linked
                // folders further down.
                const std::string real = entry_real(root_real_, entry, shown);
                if (!real.empty() && (!entry.link || may_follow(root_real_, real, shown)))
                    collect_files(real, shown, std::string(), 0);
            } else if (entry.name == "cars") {
                definitions(entry, shown, mod_.cars);
            } else if (entry.name == "makers") {
                definitions(entry, shown, mod_.makers);
            } else if (entry.name == "events") {
                definitions(entry, shown, mod_.events);
            } else if (entry.name == "wheels") {
                definitions(entry, shown, mod_.wheels);
            } else if (entry.name == "liveries") {
                liveries(entry, shown);
            } else if (entry.name == "textures") {
                if (!entry_real(root_real_, entry, shown).empty() && pictures_) mod_.textures = pictures_(shown);
            }
        }
        // Host names hold no '/', so only a '\\' can make a path differ from its normal form.
        for (std::string& file : mod_.files)
            if (file.find('\\') != std::string::npos) file = normalize_vfs_path(file);
    }

private:
    void read_mod_ini() {
        const std::string path = mod_.folder + "/mod.ini";
        std::optional<std::vector<std::uint8_t>> bytes = read_small_file(path, kMaxModIniBytes);
        // Reading follows a link, so the real path of mod.ini is tested as well. When it lies
        // outside, the bytes are dropped and the mod keeps its defaults, as if it had no ini.
        if (bytes && !real_path_below(root_real_, host_real_path(path))) {
            log_message(LogLevel::Warn, "Mod '%s': %s leads outside the mod folder, skipped", mod_.id.c_str(), path.c_str());
            bytes.reset();
        }
        if (!bytes) return;
        const IniDocument doc =
            parse_mod_ini(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        // A missing key leaves its field alone, which is how a mod without a name keeps the folder
        // name set by scan_mods.
        if (auto v = doc.get("mod", "name")) mod_.name = *v;
        if (auto v = doc.get("mod", "version")) mod_.version = *v;
        if (auto v = doc.get("mod", "author")) mod_.author = *v;
        if (auto v = doc.get("mod", "description")) mod_.description = *v;
        if (auto v = doc.get("mod", "priority")) mod_.priority = mod_priority(*v);
        if (auto v = doc.get("mod", "discs")) {
            for (std::string_view piece : split(*v, ',')) {
                piece = trim(piece);
                // "a,,b" gives two entries. An empty one would count as a plain entry in
                // mod_for_disc and could shut a mod that lists only exclusions out of discs it
                // allows.
                if (!piece.empty()) mod_.discs.emplace_back(piece);
            }
        }
    }

    // Relative paths below files/, depth first, each folder's entries in byte order.
    void collect_files(const std::string& real, const std::string& shown, const std::string& relative, int depth) {
        // The files folder is depth 0. Deeper folders than the limit are left out without a
        // warning, which bounds the recursion.
        if (depth > kMaxModFileDepth) return;
        for (HostTreeEntry& entry : host_tree_entries(shown)) {
            if (!entry.link && !entry.directory) {
                mod_.files.push_back(relative.empty() ? std::move(entry.name) : relative + '/' + entry.name);
                continue;
            }
            const std::string child_shown = shown + '/' + entry.name;
            const std::string child_real = entry_real(real, entry, child_shown);
            if (child_real.empty()) continue;
            // The listed path is built from the names as shown, so content behind a link appears
            // under the link's name. Real paths serve only for the tests.
            const std::string child_relative = relative.empty() ? entry.name : relative + '/' + entry.name;
            if (!entry.directory) mod_.files.push_back(child_relative);
            else if (!entry.link || may_follow(real, child_real, child_shown))
                collect_files(child_real, child_shown, child_relative, depth + 1);
        }
    }

    // The direct "*.ini" entries of a definition folder, as host paths.
    void definitions(const HostTreeEntry& folder, const std::string& shown, std::vector<std::string>& out) {
        const std::string real = entry_real(root_real_, folder, shown);
        if (real.empty()) return;
        for (const HostTreeEntry& entry : host_tree_entries(shown)) {
            if (!ends_with_ini(entry.name)) continue;
            const std::string path = shown + '/' + entry.name;
            // These paths go into the lists of build_lists, where a tab separates fields and a
            // newline ends a row; either one in a name would break the row apart.
            if (has_control_byte(entry.name)) {
                log_message(LogLevel::Warn, "Mod '%s': a file name in %s holds a control character, skipped",
                            mod_.id.c_str(), shown.c_str());
                continue;
            }
            if (entry_real(real, entry, path).empty()) continue;
            out.push_back(path);
        }
    }

    void liveries(const HostTreeEntry& folder, const std::string& shown) {
        const std::string real = entry_real(root_real_, folder, shown);
        if (real.empty()) return;
        for (const HostTreeEntry& entry : host_tree_entries(shown)) {
            const std::string path = shown + '/' + entry.name;
            if (has_control_byte(entry.name)) continue;
            // A livery is either an ini file directly in this folder or a subfolder that holds a
            // livery.ini.
            if (ends_with_ini(entry.name)) {
                if (!entry_real(real, entry, path).empty()) mod_.liveries.push_back(path);
            } else if (entry.directory && host_path_exists(path + "/livery.ini")) {
                // The subfolder and the livery.ini in it can each be a link, and a good subfolder
                // says nothing about the file, so both are tested.
                const std::string real_sub = entry_real(real, entry, path);
                if (!real_sub.empty() && real_path_below(root_real_, host_real_path(path + "/livery.ini")))
                    mod_.liveries.push_back(path + "/livery.ini");
            }
        }
        // Adding "/livery.ini" can upset the order of the entries: a folder "a" comes before
        // "a.ini", but "a/livery.ini" sorts after it, since '.' is less than '/'.
        std::sort(mod_.liveries.begin(), mod_.liveries.end());
    }

    ModInfo& mod_;
    Vfs::PictureLister pictures_;
    std::string root_real_;
    std::set<std::string> linked_; // link targets walked already
};

// Writes one line a definition, with mods in load order. Wheel lines carry four fields, and
// definitions with an error are listed too, so that mod_wheels can pass the reason on.
void build_lists(Vfs::Snapshot& state) {
    for (const ModInfo& mod : state.mods) {
        if (!mod.active()) continue;
        for (const auto* list : {&mod.makers, &mod.cars, &mod.events})
            for (const std::string& path : *list) state.cars_list += mod.id + '\t' + path + '\n';
    }
    for (const ModWheelDef& def : state.wheel_defs) {
        // A definition keeps only its mod's id, so the folder is looked up again. No active test
        // is needed, because build loads wheels from active mods alone.
        std::string folder;
        for (const ModInfo& mod : state.mods)
            if (mod.id == def.mod) {
                folder = mod.folder;
                break;
            }
        state.wheels_list += def.mod + '\t' + def.path + '\t' + folder + '\t' + def.error + '\n';
    }
}

} // namespace

IniDocument parse_mod_ini(std::string_view text) {
    // Drops a UTF-8 byte order mark, which would otherwise stick to the first line and could hide
    // its section header.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    IniDocument parsed = IniDocument::parse(text);
    IniDocument doc;
    doc.sections.clear();
    // An index is kept rather than a reference, because later push_back calls may move the
    // sections. With [MOD], [x] and [Mod] in the text, the result is one "mod" section holding the
    // entries of both, followed by "x".
    std::size_t mod_section = std::string::npos;
    for (IniDocument::Section& section : parsed.sections) {
        if (to_lower(section.name) != "mod") {
            doc.sections.push_back(std::move(section));
        } else if (mod_section == std::string::npos) {
            mod_section = doc.sections.size();
            section.name = "mod";
            doc.sections.push_back(std::move(section));
        } else {
            auto& entries = doc.sections[mod_section].entries;
            entries.insert(entries.end(), std::make_move_iterator(section.entries.begin()),
                           std::make_move_iterator(section.entries.end()));
        }
    }
    return doc;
}

// Reads a leading whole number and ignores what follows it: " +12abc" gives 12, while "abc" and
// "-" give 0. No input is an error.
std::int32_t mod_priority(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap keeps the next multiplication within 64 bits however many digits follow. It lies
        // beyond the 32-bit range, so 99999999999 ends as 2147483647 after the clamp, and its
        // negative as -2147483648.
        if (value > std::int64_t{1} << 32) value = std::int64_t{1} << 32; // saturates below
    }
    if (negative) value = -value;
    value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(value);
}

bool mod_for_disc(const std::vector<std::string>& discs, std::string_view key, std::string_view serial) {
    if (discs.empty()) return true;
    const std::string lkey = to_lower(key);
    const std::string lserial = to_lower(serial);
    const std::string lshort = to_lower(short_serial(serial));
    bool has_plain = false;
    bool matched = false;
    for (const std::string& raw : discs) {
        std::string entry = to_lower(trim(raw));
        bool exclusion = false;
        if (!entry.empty() && entry.front() == '!') {
            exclusion = true;
            entry = to_lower(trim(std::string_view(entry).substr(1)));
        }
        // A disc can be named by its key, its full serial or the short form. Without a serial
        // those two compares are left out, or an empty entry would match.
        const bool match = entry == lkey || (!serial.empty() && (entry == lserial || entry == lshort));
        if (exclusion) {
            // An exclusion settles the matter wherever it stands, so "a, !a" is refused for disc
            // a.
            if (match) return false;
        } else {
            has_plain = true;
            matched = matched || match;
        }
    }
    // A list of exclusions alone means all other discs: "!b" accepts disc c, but "a, !b" does not,
    // since its plain entry asks for a match.
    return matched || !has_plain;
}

std::vector<std::string> list_host_dir(const std::string& path) {
    std::vector<std::string> names;
    for (HostTreeEntry& entry : host_tree_entries(path)) names.push_back(std::move(entry.name));
    return names;
}

// A lower priority loads first and so loses to a higher one. Ties go by id, which is the folder
// name, so the order does not depend on how the host lists folders.
bool mod_loads_before(const ModInfo& a, const ModInfo& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.id < b.id;
}

void Vfs::scan_mods(const std::string& mods_folder, const IniDocument* settings) {
    std::lock_guard lock(writer_mutex_);
    const std::string key = disc_key();
    const std::string serial = volume_ ? volume_->serial() : std::string();
    const std::string section = mods_section();
    std::vector<ModInfo> mods;
    for (const HostTreeEntry& entry : host_tree_entries(mods_folder)) {
        if (!entry.directory) continue;
        if (has_control_byte(entry.name)) {
            log_message(LogLevel::Warn, "Mods: a folder name holds a control character, skipped");
            continue;
        }
        ModInfo mod;
        mod.id = entry.name;
        mod.name = entry.name;
        mod.folder = mods_folder + '/' + entry.name;
        // An exception while one mod is scanned drops that mod alone; the loop goes on with the
        // rest.
        try {
            ModScanner(mod, picture_lister_).scan(settings, section, key, serial);
        } catch (const std::exception& e) {
            log_message(LogLevel::Warn, "Mod '%s': %s, skipped", mod.id.c_str(), e.what());
            continue;
        }
        log_message(LogLevel::Info, "Mod '%s' (%s): %zu files, %zu cars, %zu events, %zu wheels, %zu textures, priority %d, %s",
                    mod.name.c_str(), mod.id.c_str(), mod.files.size(), mod.cars.size(), mod.events.size(),
                    mod.wheels.size(), mod.textures.size(), mod.priority,
                    !mod.for_this_disc ? "for other discs" : mod.enabled ? "enabled" : "disabled");
        mods.push_back(std::move(mod));
    }
    // build takes the order of this vector as the load order, so the sort has to come before it.
    std::sort(mods.begin(), mods.end(), mod_loads_before);
    publish(build(std::move(mods)));
}

void Vfs::rebuild_index() {
    std::lock_guard lock(writer_mutex_);
    // Files added to a mod since the last scan stay unknown here, but the wheel definitions listed
    // then are read from the host again.
    publish(build(snapshot()->mods));
}

void Vfs::set_mod_enabled(std::string_view id, bool on) {
    std::lock_guard lock(writer_mutex_);
    // The change is made on a copy, as the current snapshot may still be in use. It is not written
    // to the settings, so a later scan_mods decides enabled afresh.
    std::vector<ModInfo> mods = snapshot()->mods;
    for (ModInfo& mod : mods)
        if (mod.id == id) mod.enabled = on;
    publish(build(std::move(mods)));
}

std::shared_ptr<const Vfs::Snapshot> Vfs::build(std::vector<ModInfo> mods) const {
    auto state = std::make_shared<Snapshot>();
    state->mods = std::move(mods);
    state->rim_wrapper = rim_wrapper_;

    // Files: sorted by path with load order kept among equal paths, then the last of each.
    // Each mod's list comes nearly sorted from the walk, so sort the lists one by one and
    // merge them pairwise (a stable merge keeps the load order).
    std::vector<FileEntry>& files = state->files;
    const auto by_path = [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; };
    std::size_t total = 0;
    for (const ModInfo& mod : state->mods)
        if (mod.active()) total += mod.files.size();
    files.reserve(total);
    // Holds the borders between the sorted runs, one run for each active mod. Lists of 5, 2 and 4
    // files give 0, 5, 7, 11.
    std::vector<std::size_t> runs = {0};
    for (std::uint32_t m = 0; m < state->mods.size(); ++m) {
        if (!state->mods[m].active()) continue;
        // The index counts inactive mods too, so it stays valid for state->mods.
        for (const std::string& path : state->mods[m].files) files.push_back(FileEntry{path, m});
        const auto run = files.begin() + static_cast<std::ptrdiff_t>(runs.back());
        if (!std::is_sorted(run, files.end(), by_path)) std::sort(run, files.end(), by_path);
        runs.push_back(files.size());
    }
    // Each pass merges neighbouring runs and carries an odd last one over unchanged: 0, 5, 7, 11
    // becomes 0, 7, 11 and then 0, 11. Two borders mean a single run, and with no active mod there
    // is just one border and nothing to do.
    while (runs.size() > 2) {
        std::vector<std::size_t> merged = {0};
        for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
            const std::size_t end = r + 2 < runs.size() ? runs[r + 2] : runs[r + 1];
            const auto at = [&](std::size_t i) { return files.begin() + static_cast<std::ptrdiff_t>(i); };
            if (r + 2 < runs.size()) std::inplace_merge(at(runs[r]), at(runs[r + 1]), at(end), by_path);
            merged.push_back(end);
        }
        runs = std::move(merged);
    }
    // Equal paths now stand together in load order, so an entry is skipped when the next has the
    // same path. kept never passes i, which makes the compaction in place sound.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i + 1 < files.size() && files[i + 1].path == files[i].path) continue;
        files[kept++] = files[i];
    }
    files.resize(kept);

    // Wheels: load and check against the disc, then against each other, then register.
    for (const ModInfo& mod : state->mods) {
        if (!mod.active()) continue;
        for (const std::string& path : mod.wheels) {
            ModWheelDef def = load_mod_wheel(path, mod.id, mod.folder);
            // A mod can add a wheel but not take over the label of one on the disc. This and the
            // next test run only while the definition has no error, so the first problem stays.
            if (def.error.empty() && volume_ && volume_->find("wheel/" + def.label))
                def.error = "label " + def.label + " is a wheel of the disc";
            for (const std::string* text : {&def.model, &def.menu, &def.race}) {
                if (!def.error.empty()) break;
                const std::string r = disc_rim(*text);
                // No mod wheel is registered in the state yet at this point; that happens in the
                // last loop, after the label clashes are settled.
                if (!r.empty() && !exists_in(volume_, *state, "wheel/" + r)) def.error = "the disc has no wheel " + r;
            }
            state->wheel_defs.push_back(std::move(def));
        }
    }
    // Of several usable definitions with one label the last wins; each loser names the
    // nearest later one. Walking backwards keeps this linear in the number of definitions.
    std::vector<ModWheelDef>& defs = state->wheel_defs;
    // The keys are views of the labels inside defs, so defs must not grow and labels must not
    // change while the map is in use. The loop below writes only errors.
    std::map<std::string_view, std::size_t> nearest_later;
    for (std::size_t i = defs.size(); i-- > 0;) {
        if (!defs[i].error.empty()) continue;
        auto [it, fresh] = nearest_later.try_emplace(defs[i].label, i);
        if (fresh) continue;
        // The reference is bound to the later definition before the entry moves on to i. With one
        // label in mods A, B and C, C stays usable, B names C and A names B.
        const std::string& winner = defs[it->second].mod;
        it->second = i;
        defs[i].error = "label " + defs[i].label + " is also " + winner + "'s, which wins";
    }
    for (const ModWheelDef& def : defs) {
        if (!def.error.empty()) continue;
        for (const char* prefix : {"wheel/", "menu/wheel/"}) {
            // Each wheel is registered under two paths. The one starting with 'w' is for races and
            // the other for the menus.
            const bool race = prefix[0] == 'w';
            const std::string key = prefix + def.label;
            const std::string& first = race ? def.race : def.menu;
            const std::string& last = race ? def.menu : def.race;
            // The path's own model goes first, then the general one, then the other path's. A
            // definition with only menu set thus uses it for races too. One of the three is
            // filled, as definitions without a model carry an error and were skipped.
            const std::string& text = !first.empty() ? first : !def.model.empty() ? def.model : last;
            state->wheel_sources.insert_or_assign(key, def.mod);
            const std::string r = disc_rim(text);
            if (r.empty()) {
                // A mod file in the neutral shape is served as it is. Other shapes go to the rims
                // along with the shape.
                if (is_identity(def.shape)) state->wheel_files.insert_or_assign(key, text);
                else state->rims.insert_or_assign(key, ModRim{text, std::string(), def.shape});
            } else {
                std::string redirect = prefix + r;
                // The disc may have no menu version of the wheel, and then the race path is used,
                // which was found to exist when the definition was checked.
                if (!exists_in(volume_, *state, redirect)) redirect = "wheel/" + r;
                state->rims.insert_or_assign(key, ModRim{std::string(), std::move(redirect), def.shape});
            }
        }
    }

    // This comes last because the wheel list includes the errors set above.
    build_lists(*state);
    return state;
}

} // namespace torv
