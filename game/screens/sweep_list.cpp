/*
 * Turns the sweep's text files into values, one line at a time, and skips lines that lack the
 * needed fields instead of reporting them. The race list is cut at "#", split at tabs and trimmed,
 * while the results and progress texts are only searched for names. Nothing is kept between calls.
 */
#include "game/screens/sweep_list.h"

#include "engine/base/text.h"

#include <algorithm>
#include <limits>

namespace kelv {

namespace {

// The leading decimal integer, 0 when none, saturated to int.
int leading_int(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Held at 2147483648, one past the largest int, so further digits cannot overflow the long
        // long; negated, it is exactly the smallest int.
        if (v > std::numeric_limits<int>::max()) v = std::numeric_limits<int>::max() + 1LL;
    }
    if (negative) v = -v;
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

std::vector<SweepRace> parse_sweep_list(std::string_view text) {
    std::vector<SweepRace> races;
    for (std::string_view line : torv::split(text, '\n')) {
        // Cut before the split at tabs, so a line that is only a comment has a single field and is
        // skipped below.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const std::vector<std::string_view> fields = torv::split(line, '\t');
        if (fields.size() < 2) continue;
        SweepRace race;
        race.name = std::string(torv::trim(fields[0]));
        if (race.name.empty()) continue;
        race.settings = std::string(torv::trim(fields[1]));
        if (fields.size() > 2)
            for (std::string_view part : torv::split(fields[2], ';')) {
                part = torv::trim(part);
                // Text without a number reads as 0 and so becomes frame 1, as negative numbers do.
                if (!part.empty()) race.frames.push_back(std::max(1, leading_int(part)));
            }
        if (race.frames.empty()) race.frames.push_back(240);
        std::sort(race.frames.begin(), race.frames.end());
        races.push_back(std::move(race));
    }
    return races;
}

std::vector<std::string> finished_races(std::string_view results) {
    std::vector<std::string> names;
    // Names are taken untrimmed, and a line without a tab, such as one cut short, does not count
    // as finished.
    for (std::string_view line : torv::split(results, '\n'))
        if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos)
            names.emplace_back(line.substr(0, tab));
    return names;
}

std::string last_started_race(std::string_view progress) {
    std::string name;
    for (std::string_view line : torv::split(progress, '\n'))
        if (line.starts_with("start ")) name = std::string(torv::trim(line.substr(6)));
    return name;
}

std::string picture_stem(std::string_view name) {
    std::string out;
    for (char c : name) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        out += kept ? c : '_';
    }
    // Each pass turns the first dot of a pair into "_", so "a...b" goes to "a_..b" and then
    // "a__.b". One dot fewer each time means the loop ends.
    for (std::size_t at; (at = out.find("..")) != std::string::npos;) out[at] = '_';
    return out;
}

} // namespace kelv
