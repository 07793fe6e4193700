// The forelap command's vector-movie dump: a race movie's tables, its texture sets (decoded
// and written as pictures on request), a headless run under a stub host, its shapes and the
// words its actions carry.

#include "tool/cmd_forelap.h"

#include "tool/disc_access.h"
#include "tool/strobe_host.h"

#include "engine/base/bytes.h"
#include "engine/base/file.h"
#include "engine/base/png.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "game/race/movie/strobe_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

namespace kelvtool {

using namespace kelv;

namespace {

using race::StrobeMovie;
using race::StrobePlayer;

constexpr std::size_t kMinMovieBytes = 192;
constexpr std::size_t kSamples = 16;
// Pictures with fewer pixels than this are printed whole, which keeps the sampling step in
// print_texture above zero.
constexpr std::size_t kAllSamplesBelow = 32;
constexpr std::size_t kMinWordRun = 3;
// 1/30 in single precision.
constexpr float kRunStep = 0.033333335f;

// Being set is what counts, so a value of 0 also turns a switch on.
bool switched(const char* name) { return std::getenv(name) != nullptr; }

// The defaults hold for whatever part of the switch's text cannot be read.
struct RunSwitch {
    int prize = 0;
    float seconds = 1;
};

// "N,S": what does not read keeps its default; NaN runs the default second, and the run is
// held to kMaxStrobeRun.
RunSwitch run_switch(const char* text) {
    RunSwitch run;
    // Reading stops at the first part that fails: "3" sets the prize and keeps 1 second, while
    // ",5" keeps both defaults.
    std::sscanf(text, "%d,%f", &run.prize, &run.seconds);
    // This has to come before the limit: std::min would hand a NaN first argument back, and
    // run_movie's loop would then make no step.
    if (std::isnan(run.seconds)) run.seconds = 1;
    // Without the limit an infinite S would keep run_movie's loop from ending. A negative S passes
    // through and gives a run of no steps.
    run.seconds = std::min(run.seconds, kMaxStrobeRun);
    return run;
}

// Writes texture i's picture below the folder; false after a message when it cannot.
bool write_picture(const char* folder, std::size_t i, const torv::Tex1::Image& image) {
    const std::string path = std::string(folder) + "/texture" + std::to_string(i) + ".png";
    // Checked before encoding, so an overlong path costs no work and gets its own message.
    if (path.size() > kMaxDumpPath) {
        std::fprintf(stderr, "error: cannot write %s: the path is longer than %zu characters\n", path.c_str(),
                     kMaxDumpPath);
        return false;
    }
    torv::HostWriteError error;
    if (torv::write_host_file(path, torv::encode_png(image.width, image.height, image.pixels), &error)) return true;
    std::fprintf(stderr, "error: cannot write %s: %s\n", path.c_str(), error.reason.c_str());
    return false;
}

// One texture line's tail; false when a picture could not be written.
bool print_texture(std::span<const std::uint8_t> set, std::size_t i) {
    // A set of another format is no failure: its first 16 bytes are shown in hex, or nothing when
    // it is shorter.
    if (!torv::Tex1::is_tex1(set)) {
        if (set.size() >= 16) {
            std::printf(" (");
            for (std::size_t k = 0; k < 16; ++k) std::printf("%02X", unsigned{set[k]});
            std::printf(")");
        }
        return true;
    }
    const torv::Tex1 tex1 = torv::Tex1::parse(set);
    // The sizes are stored as powers of two, so a tw of 8 prints as 256.
    for (const torv::Tex1::Texture& t : tex1.textures)
        std::printf(" [%u x %u psm %u]", 1u << t.tex0.tw, 1u << t.tex0.th, t.tex0.psm);
    // Decoding is on request. KELV_STROBE_DUMP is looked at further down, so it has no effect
    // unless KELV_STROBE_PIXELS is set as well.
    if (!switched("KELV_STROBE_PIXELS") || tex1.textures.empty()) return true;
    // Each set gets a memory of its own, so nothing from an earlier texture can show through. The
    // upload must come before the decode, which reads from that memory; texture 0 of the set is
    // the one decoded.
    auto memory = std::make_unique<torv::GsMemory>();
    tex1.upload(set, *memory);
    const torv::Tex1::Image image = tex1.decode(*memory, 0);
    std::printf(" decoded %u x %u:", image.width, image.height);
    bool written = true;
    // A failed write is remembered while the samples are still printed, so the line stays
    // complete.
    if (const char* folder = std::getenv("KELV_STROBE_DUMP")) written = write_picture(folder, i, image);
    const std::size_t n = image.pixels.size();
    // 320 pixels give a step of 20 and 16 samples; 100 give a step of 6 and 17 samples, since the
    // division rounds down. Below 16 pixels that division would give 0 and the loop would not end.
    const std::size_t step = n < kAllSamplesBelow ? 1 : n / kSamples;
    for (std::size_t k = 0; k < n; k += step) std::printf(" %08X", image.pixels[k]);
    return written;
}

// Plays the movie without a screen, then prints the state it ends in: the root frame, the tree and
// the text fields drawn. Calls to the host are printed as they happen, so they come before that
// state in the output.
void run_movie(const StrobeMovie& movie, const RunSwitch& run) {
    // The player takes a shared movie, so it gets a copy and the caller's stays its own.
    const auto shared = std::make_shared<const StrobeMovie>(movie);
    // The stub host prints each call with its values and then answers it. It captures run by
    // reference, which holds because the player ends with this function.
    StrobePlayer player(shared, [&run](const std::string& name, const std::vector<StrobePlayer::Value>& values) {
        std::printf("(host %s", name.c_str());
        for (const StrobePlayer::Value& value : values) std::printf(" %s", value.to_string().c_str());
        std::printf(")\n");
        // Names are matched whatever their case, so getTime and GetTime both get the fixed time.
        // The line above prints the name as the movie spelled it.
        const std::string called = host_capitals(name);
        if (called == "GETTIME") return StrobePlayer::Value::of(std::string("0'07.867"));
        if (called == "GETRANK") return StrobePlayer::Value::of(0.0);
        if (called == "GETDEFAULTNAME") return StrobePlayer::Value::of(std::string("AAA"));
        if (called == "PRIZELEVEL") return StrobePlayer::Value::of(double(run.prize));
        // A name without an answer here gets a default Value, and the run goes on.
        return StrobePlayer::Value{};
    });
    player.restart();
    // The run is made of whole steps, so a time between two steps is rounded up: 0.05 seconds take
    // 2 steps.
    for (float sum = 0; sum < run.seconds; sum += kRunStep) player.advance(kRunStep);
    std::printf("root frame %d\n", player.frame());
    for (const std::string& line : player.tree()) std::printf("%s\n", line.c_str());
    for (const StrobePlayer::Draw& item : player.draw_list()) {
        // Leaves the text fields that are neither groups nor tied to an external name.
        if (!item.field || item.group || !item.external.empty()) continue;
        std::printf("text \"%s\" at %.0f,%.0f clipped %d mul %.2f %.2f %.2f %.2f\n", item.text.c_str(),
                    double(item.matrix[4]), double(item.matrix[5]), item.clipped ? 1 : 0, double(item.multiply[0]),
                    double(item.multiply[1]), double(item.multiply[2]), double(item.multiply[3]));
    }
}

// Prints fills, shapes and sprites by index, in that order, so that a group's fill number in a
// shape line can be looked up among the fill lines above it.
void print_shapes(const StrobeMovie& movie) {
    for (std::size_t i = 0; i < movie.fills.size(); ++i) {
        const StrobeMovie::Fill& f = movie.fills[i];
        std::printf("fill %zu: kind %u index %u value %08X", i, unsigned{f.kind}, unsigned{f.ref}, f.value);
        // For kind 4 the value is an index into the fill matrices. One past their end is printed
        // without a matrix, not read.
        if (f.kind == 4 && f.value < movie.fill_matrices.size()) {
            const StrobeMovie::FillMatrix& m = movie.fill_matrices[f.value];
            std::printf(" matrix [%g %g %g %g / %g %g %g %g / %g %g %g %g / %g %g %g %g]", m[0], m[1], m[2], m[3],
                        m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
        }
        std::printf("\n");
    }
    for (std::size_t i = 0; i < movie.shapes.size(); ++i) {
        const StrobeMovie::Shape& s = movie.shapes[i];
        std::printf("shape %zu: %g %g .. %g %g", i, s.bounds[0], s.bounds[1], s.bounds[2], s.bounds[3]);
        for (const StrobeMovie::Shape::Group& g : s.groups) {
            // The box starts inside out, so the first point sets all four limits. A group without
            // points prints it as it stands, 1e+09 to -1e+09.
            float lo_x = 1e9f, lo_y = 1e9f, hi_x = -1e9f, hi_y = -1e9f;
            for (const StrobeMovie::Point& p : g.triangles) {
                lo_x = std::min(lo_x, p.x);
                lo_y = std::min(lo_y, p.y);
                hi_x = std::max(hi_x, p.x);
                hi_y = std::max(hi_y, p.y);
            }
            // The points are a flat list with three to a triangle, so 12 points print as 4
            // triangles.
            std::printf(" group fill %u flags %X tris %zu (%g %g .. %g %g)", unsigned{g.fill}, unsigned{g.extra},
                        g.triangles.size() / 3, lo_x, lo_y, hi_x, hi_y);
        }
        std::printf("\n");
    }
    for (std::size_t i = 0; i < movie.sprites.size(); ++i) {
        std::printf("sprite %zu:", i);
        for (const StrobeMovie::Track& t : movie.sprites[i].tracks)
            std::printf(" [kind %u index %u depth %u%s%s]", unsigned{t.kind}, unsigned{t.index}, t.depth,
                        t.name.empty() ? "" : " ", t.name.c_str());
        std::printf("\n");
    }
}

} // namespace

// Finds readable text in the raw action bytes without decoding the actions, so stray bytes that
// happen to be printable can show up too. The set drops repeats and sorts the words, which makes
// the output independent of the order of the actions.
std::set<std::string> action_words(const std::vector<std::vector<std::uint8_t>>& actions) {
    std::set<std::string> words;
    for (const std::vector<std::uint8_t>& action : actions) {
        // A fresh run for each action keeps text from joining across two of them.
        std::string run;
        for (const std::uint8_t c : action) {
            // The space counts as printable, so a phrase such as "new game" stays one word.
            if (c >= 32 && c <= 126) {
                run += static_cast<char>(c);
                continue;
            }
            if (run.size() >= kMinWordRun) words.insert(run);
            run.clear();
        }
    }
    return words;
}

// Prints the movie's tables in a fixed order, with the optional run and shapes between the
// textures and the texts. It returns 1 for a missing file, for a file that is no movie, or when a
// requested picture could not be written.
int strobe(Disc& disc, const std::string& path) {
    const std::optional<std::vector<std::uint8_t>> bytes = disc_reader(disc)(path);
    if (!bytes) {
        std::fprintf(stderr, "error: no file %s\n", path.c_str());
        return 1;
    }
    // The size and the magic are checked before parse is given the bytes.
    if (bytes->size() < kMinMovieBytes || !torv::has_magic(*bytes, "STRB")) {
        std::fprintf(stderr, "error: %s is not a race movie\n", path.c_str());
        return 1;
    }
    const StrobeMovie movie = StrobeMovie::parse(*bytes);
    std::printf("%zu sprites, %zu shapes, %zu texts, %zu buttons, %zu actions, %zu textures\n", movie.sprites.size(),
                movie.shapes.size(), movie.text_fields.size(), movie.buttons.size(), movie.actions.size(),
                movie.textures.size());

    bool written = true;
    for (std::size_t i = 0; i < movie.textures.size(); ++i) {
        const StrobeMovie::Texture& entry = movie.textures[i];
        const std::span<const std::uint8_t> set = movie.texture_set(i);
        std::printf("texture %zu: %u x %u, %u bytes at 0x%X, %s", i, unsigned{entry.width}, unsigned{entry.height},
                    entry.length, entry.offset, torv::Tex1::is_tex1(set) ? "Tex1" : "not Tex1");
        // One failed picture does not stop the dump; it shows in the return value at the end.
        if (!print_texture(set, i)) written = false;
        std::printf("\n");
    }

    // The variable's own text carries the prize and the seconds, so it is read here and not
    // through switched.
    if (const char* run = std::getenv("KELV_STROBE_RUN")) run_movie(movie, run_switch(run));
    if (switched("KELV_STROBE_SHAPES")) print_shapes(movie);

    for (std::size_t i = 0; i < movie.text_fields.size(); ++i) {
        const StrobeMovie::TextField& t = movie.text_fields[i];
        // The sign is tested before the cast, which would turn -1 into a huge index. A font number
        // outside the table prints as "?".
        const bool named = t.font >= 0 && static_cast<std::size_t>(t.font) < movie.fonts.size();
        std::printf("text %zu: \"%s\" font %d (%s) color %08X box %g %g .. %g %g height %g align %u\n", i,
                    t.text.c_str(), t.font, named ? movie.fonts[static_cast<std::size_t>(t.font)].c_str() : "?",
                    t.colour, t.box[0], t.box[1], t.box[2], t.box[3], t.height, unsigned{t.align});
    }
    for (std::size_t i = 0; i < movie.sprites.size(); ++i)
        for (const StrobeMovie::Track& t : movie.sprites[i].tracks)
            if (!t.name.empty()) std::printf("sprite %zu track \"%s\"\n", i, t.name.c_str());
    std::printf("words:");
    for (const std::string& word : action_words(movie.actions)) std::printf(" %s", word.c_str());
    std::printf("\n");
    return written ? 0 : 1;
}

} // namespace kelvtool
