/*
 * Fits text to a width by breaking it into lines or shortening it with dots. The Ui methods expand
 * prompts first and measure the result, so widths refer to what is drawn; they cut at UTF-8 lead
 * bytes and find the longest fitting piece by a search that needs few measurements. The two free
 * functions work on counts instead, characters for elide_middle and bytes for wrap_text, and
 * expand nothing.
 */
#include "engine/ui/ui.h"

#include <algorithm>

namespace torv {

namespace {

bool is_lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The width `Ui::text` gives a text whose prompts are already expanded.
float measure(std::string_view t) {
    // Without a font every byte counts as 8 units, so layout still works.
    if (!ui_font::available()) return static_cast<float>(t.size()) * 8.0f;
    return ui_font::width(FontFace::body, 11.0f, t);
}

// The byte offsets of the lead bytes, then the end of the text: a prefix of k characters
// ends at element k. Stray continuation bytes at the start go with the first character.
std::vector<std::size_t> char_starts(std::string_view t) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (is_lead(t[i])) starts.push_back(i);
    // The end offset makes the character count one less than the size, and 0 for empty text.
    starts.push_back(t.size());
    return starts;
}

// The largest k in [lo, hi] for which fits(k) holds, fits being monotone; lo - 1 when none.
// The search gallops up from lo first, so that a short fit in a long text stays cheap.
template <typename Fits>
std::size_t largest(std::size_t lo, std::size_t hi, Fits fits) {
    // Callers pass a lo of 1, so 0 means nothing fits; a lo of 0 would wrap around.
    if (lo > hi || !fits(lo)) return lo - 1;
    std::size_t good = lo, step = 1;
    while (good < hi) {
        // From 1 the probes go 2, 4, 8 and so on, capped at hi. If 5 is the answer, 8 fails and
        // the search below is left with 4 to 7.
        const std::size_t next = hi - good > step ? good + step : hi;
        if (!fits(next)) {
            hi = next - 1;
            break;
        }
        good = next;
        step *= 2;
    }
    while (good < hi) {
        // Rounded up, since with hi one above good a mid equal to good would loop forever.
        const std::size_t mid = good + (hi - good + 1) / 2;
        if (fits(mid))
            good = mid;
        else
            hi = mid - 1;
    }
    return good;
}

std::string expanded(std::string_view text) {
    return text.find('{') == std::string_view::npos ? std::string(text) : Ui::expand_prompts(text);
}

} // namespace

// Runs of spaces collapse to one. With 8 units a byte and a width of 40, "abcdefghijkl mn" becomes
// "abcde", "fghij" and "kl mn": the rest of a cut word shares its line with the words after it.
std::vector<std::string> Ui::wrap(std::string_view text, float max_width) {
    const std::string t = expanded(text);
    std::vector<std::string> lines;
    std::string current, candidate;
    std::size_t pos = 0;
    for (;;) {
        while (pos < t.size() && t[pos] == ' ') ++pos;
        if (pos >= t.size()) break;
        const std::size_t end = std::min(t.find(' ', pos), t.size());
        // A view into t, which must stay unchanged while words are taken from it.
        std::string_view word(t.data() + pos, end - pos);
        pos = end;
        if (!current.empty()) {
            candidate.assign(current);
            candidate += ' ';
            candidate += word;
        }
        // The candidate is stale when current is empty, so that is tested first.
        if (!current.empty() && measure(candidate) > max_width) {
            lines.push_back(std::move(current));
            current.clear();
        }
        if (current.empty() && measure(word) > max_width) {
            // Cut lines off the front while the rest does not fit a line of its own.
            const std::vector<std::size_t> starts = char_starts(word);
            const std::size_t count = starts.size() - 1;
            std::size_t first = 0; // characters already cut
            auto piece = [&](std::size_t from, std::size_t to) {
                const std::size_t a = from == 0 ? 0 : starts[from];
                return word.substr(a, starts[to] - a);
            };
            while (first < count) {
                const std::size_t k = largest(
                    1, count - first, [&](std::size_t n) { return measure(piece(first, first + n)) <= max_width; });
                if (first > 0 && k == count - first) break; // the rest fits a line of its own
                // At least one character is taken even if it is too wide; otherwise the loop would
                // never advance.
                const std::size_t cut = std::max<std::size_t>(k, 1);
                lines.emplace_back(piece(first, first + cut));
                first += cut;
            }
            if (count == 0) lines.emplace_back(word); // continuation bytes alone: one piece
            word = first >= count ? std::string_view() : piece(first, count);
        }
        if (word.empty()) continue;
        if (!current.empty()) current += ' ';
        current += word;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

std::string elide_middle(std::string_view text, int n) {
    const std::vector<std::size_t> starts = char_starts(text);
    const std::size_t count = starts.size() - 1;
    if (n >= 0 && count <= static_cast<std::size_t>(n)) return std::string(text);
    // No room for text beside the dots: n of them are returned, or an empty string for zero and
    // below.
    if (n <= 3) return std::string("...", static_cast<std::size_t>(std::max(n, 0)));
    // One third of the remaining room goes to the front, the rest to the end: n = 10 keeps 2 and 5
    // characters, turning "abcdefghijklmno" into "ab...klmno".
    const std::size_t head = static_cast<std::size_t>(n - 3) / 3, tail = static_cast<std::size_t>(n - 3) - head;
    std::string out(text.substr(0, starts[head]));
    out += "...";
    out += text.substr(starts[count - tail]);
    return out;
}

std::string Ui::elide(std::string_view text, float max_width) {
    const std::string t = expanded(text);
    if (measure(t) <= max_width) return t;
    const std::size_t count = char_starts(t).size() - 1;
    // The length searched for includes the dots. If not even one dot fits, n is 0 and the result
    // is empty.
    const std::size_t n = largest(1, count, [&](std::size_t k) {
        return measure(elide_middle(t, static_cast<int>(std::min<std::size_t>(k, 0x7FFFFFFF)))) <= max_width;
    });
    return elide_middle(t, static_cast<int>(std::min<std::size_t>(n, 0x7FFFFFFF)));
}

std::string Ui::clip(std::string_view text, float max_width) {
    const std::string t = expanded(text);
    if (measure(t) <= max_width) return t;
    const std::vector<std::size_t> starts = char_starts(t);
    const std::size_t count = starts.size() - 1;
    // The dots are measured with each prefix. When no prefix fits, the dots are still returned,
    // even if wider than max_width.
    std::size_t k = largest(1, count, [&](std::size_t n) {
        std::string s(t.data(), starts[n]);
        s += "...";
        return measure(s) <= max_width;
    });
    // Trailing spaces go after the search, which can only make the result narrower.
    std::string out(t.data(), starts[k]);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "...";
}

std::vector<std::string> wrap_text(std::string_view text, int n) {
    // A limit below 1 becomes 1, since cutting pieces of zero bytes would never end.
    const std::size_t limit = static_cast<std::size_t>(std::max(n, 1));
    std::vector<std::string> lines;
    std::string current;
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos >= text.size()) break;
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        std::string_view word = text.substr(pos, end - pos);
        pos = end;
        // With a limit of 5, "ab cd efghijkl" gives "ab cd", "efghi" and "jkl". The pending line
        // is pushed before the first piece to keep the order, and a word of exactly the limit is
        // left whole.
        while (word.size() > limit) {
            if (!current.empty()) {
                lines.push_back(std::move(current));
                current.clear();
            }
            lines.emplace_back(word.substr(0, limit));
            word.remove_prefix(limit);
        }
        // The 1 is the joining space.
        if (!current.empty() && current.size() + 1 + word.size() > limit) {
            lines.push_back(std::move(current));
            current.clear();
        }
        if (!current.empty()) current += ' ';
        current += word;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

} // namespace torv
