/*
 * Edits the priority line of a mod.ini text and works out which priorities change when a mod moves
 * one place in the list. A move sorts the places, swaps two neighbours and then raises numbers
 * from the bottom up until the order holds again; a caller writes each returned number with the
 * text function. A separate path test, by folder and file ending, picks the disc files that can
 * hold replaceable textures.
 */
#include "game/mods/mod_order.h"

#include "engine/base/text.h"

#include <algorithm>
#include <limits>

namespace kelv::settings {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Higher priority first, then the greater id. Places that compare equal have the same id and
// number, so the unstable sort cannot show a difference.
bool list_before(const ModPlace& a, const ModPlace& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.id > b.id;
}

} // namespace

// Finds the spot in one pass and writes in a second. There are three cases: a priority line in
// [mod] is replaced, a [mod] section without one gets the line after its last entry, and a text
// without the section gets both lines on top.
std::string with_priority(std::string_view text, std::int32_t priority) {
    const std::string new_line = "priority = " + std::to_string(priority);
    // One "\r\n" anywhere decides for the whole text; lines that end otherwise are rewritten with
    // it.
    const std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";

    // Views into the text: a large mod.ini costs no copy of each line. A line that already
    // ends with the chosen line end is copied with its neighbours in one piece.
    struct Line {
        std::string_view text;
        std::size_t begin = 0, end = 0; // in the text, line end included
        bool verbatim = false;
    };
    std::vector<Line> lines;
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        const bool terminated = end != std::string_view::npos;
        if (!terminated) end = text.size();
        Line line{text.substr(start, end - start), start, terminated ? end + 1 : end, false};
        const bool had_cr = !line.text.empty() && line.text.back() == '\r';
        if (had_cr) line.text.remove_suffix(1);
        // An unterminated last line is not verbatim, so it goes through put and gains a line end.
        // Without that, a priority line added after it would run into it.
        line.verbatim = terminated && had_cr == (eol.size() == 2);
        lines.push_back(line);
        start = end + 1;
    }
    // A text that ends in a line end splits into one empty line too many: "a\n" gives "a" and "".
    // Dropping it keeps the output from growing by a blank line, and leaves no lines at all for an
    // empty text.
    if (!lines.empty() && lines.back().text.empty()) lines.pop_back();
    bool in_mod = false;
    std::size_t replaced = std::string::npos;
    std::size_t first_header = std::string::npos;
    std::size_t last_content = std::string::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view t = torv::trim(lines[i].text);
        // A byte order mark would hide a '[' on the first line, and the section would be taken as
        // missing.
        if (i == 0 && t.starts_with(kByteOrderMark)) t = torv::trim(t.substr(kByteOrderMark.size()));
        if (t.empty()) continue;
        if (t.front() == '[') {
            const std::size_t close = t.find(']');
            in_mod = close != std::string_view::npos && torv::to_lower(torv::trim(t.substr(1, close - 1))) == "mod";
            // The header counts as content, so a section without entries gets its line directly
            // below the header.
            if (in_mod && first_header == std::string::npos) first_header = last_content = i;
            continue;
        }
        // Comments do not move last_content, so a new line lands above the blank lines and
        // comments that trail the section, which often belong to the next one.
        if (!in_mod || t.front() == '#' || t.front() == ';') continue;
        last_content = i;
        const std::size_t eq = t.find('=');
        if (eq != std::string_view::npos && torv::trim(t.substr(0, eq)) == "priority") {
            // The first priority line of the section is the one replaced; the search ends there
            // and later ones are copied as they are.
            replaced = i;
            break;
        }
    }

    std::string out;
    out.reserve(text.size() + new_line.size() + 16 + lines.size());
    std::size_t run_begin = 0, run_end = 0; // verbatim bytes not yet copied
    auto flush = [&] {
        out.append(text.substr(run_begin, run_end - run_begin));
        run_begin = run_end = 0;
    };
    // Flushes first, so that the untouched bytes before this line reach the output ahead of it.
    auto put = [&](std::string_view line) {
        flush();
        out += line;
        out += eol;
    };
    if (replaced == std::string::npos && first_header == std::string::npos) {
        put("[mod]");
        put(new_line);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == replaced) {
            put(new_line);
        } else if (lines[i].verbatim) {
            // A line that does not start where the run ends begins a new one. After a flush both
            // ends are 0, which is how the next line sees that it has to set run_begin.
            if (run_end != lines[i].begin) flush();
            if (run_end == run_begin) run_begin = lines[i].begin;
            run_end = lines[i].end;
        } else {
            put(lines[i].text);
        }
        if (replaced == std::string::npos && first_header != std::string::npos && i == last_content) put(new_line);
    }
    flush();
    return out;
}

void sort_places(std::vector<ModPlace>& places) { std::sort(places.begin(), places.end(), list_before); }

// Example: c 5, b 5, a 0 with a moved up. The swap gives c, a, b; a has to pass b 5 and its id is
// lower, so it becomes 6; c then stands above a 6 with the greater id, so 6 is enough for it. The
// result is c 6 and a 6, and b is left alone.
std::vector<ModPlace> move_mod(std::vector<ModPlace> places, std::size_t index, int step) {
    sort_places(places);
    if (index >= places.size() || (step != -1 && step != 1)) return {};
    if ((step < 0 && index == 0) || (step > 0 && index + 1 >= places.size())) return {};
    // For a step of -1 the unsigned sum wraps round to index - 1; the checks above keep it inside
    // the list.
    const std::size_t other = index + step;
    std::vector<std::int32_t> before(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) before[i] = places[i].priority;
    std::swap(places[index], places[other]);
    // Without this swap the comparison at the end would set a place against its neighbour's old
    // number and report mods that did not change.
    std::swap(before[index], before[other]); // each old number follows its place
    // From the bottom up, because only the upper place of a pair is changed: pairs already done
    // stay in order, and a raise carries on upwards as far as it is needed.
    for (std::size_t i = places.size() - 1; i >= 1; --i) {
        ModPlace& above = places[i - 1];
        const ModPlace& here = places[i];
        if (above.priority > here.priority) continue;
        if (above.priority == here.priority && above.id > here.id) continue;
        // 64-bit so the step past the 32-bit limit saturates instead of wrapping.
        const std::int64_t raised = std::min<std::int64_t>(std::int64_t{here.priority} + 1, std::numeric_limits<std::int32_t>::max());
        above.priority = above.id > here.id ? here.priority : static_cast<std::int32_t>(raised);
    }
    std::vector<ModPlace> changed;
    for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i].priority != before[i]) changed.push_back(std::move(places[i]));
    return changed;
}

// The folder has to start the path and the tests are exact in case: "car/x" passes, "car/x.pat"
// does not. The texture walk reads a car's ".pat" itself, together with the car file.
bool has_pack_textures(std::string_view path) {
    static constexpr std::string_view kFolders[] = {"car/",  "crs/",  "wheel/", "tire/",      "wing/",     "pit/",
                                                    "piece/", "race/", "menu/",  "character/", "projects/", "photo/"};
    static constexpr std::string_view kSkipped[] = {".pat", ".gpb", ".adc", ".pss", ".mproject"};
    if (std::none_of(std::begin(kFolders), std::end(kFolders), [&](std::string_view f) { return path.starts_with(f); }))
        return false;
    return std::none_of(std::begin(kSkipped), std::end(kSkipped), [&](std::string_view s) { return path.ends_with(s); });
}

} // namespace kelv::settings
