// sound compare and sound players, the sound sub-programs that take no disc: compare renders
// ours beside a recording of the console game, found and fitted in it, with levels, spectra,
// octaves, peaks, pitch, onsets, band tracks and per-second levels; players reads memory dumps.

#include "tool/sound_compare.h"

#include "engine/base/bytes.h"
#include "engine/base/file.h"
#include "tool/command_table.h"
#include "tool/commands.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <optional>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; ffmpeg_output passes it on so the child gets the
// same environment.
extern char** environ;

namespace kelvtool {

using namespace kelv;

namespace {

using kelv::audio::Signal;
namespace audio = kelv::audio;

// ffmpeg's standard output to its end; throws "cannot run ffmpeg" when it cannot be started.
std::vector<std::uint8_t> ffmpeg_output(const std::string& path) {
    // Asks for 16-bit stereo at 48000 Hz, the rate compare works at, written as a WAV to standard
    // output. -nostdin keeps the child from reading the caller's input.
    std::vector<std::string> words = {"ffmpeg", "-nostdin", "-loglevel", "error", "-protocol_whitelist", "file,pipe",
                                      "-i", "file:" + path, "-vn", "-ac", "2", "-ar", "48000", "-c:a", "pcm_s16le",
                                      "-f", "wav", "-"};
    // These pointers refer into `words`, which must stay unchanged until the spawn; the closing
    // null marks the end of the list.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps both pipe ends from leaking into the child, where only the copy made on
    // descriptor 1 survives, since dup2 clears the flag on it.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot run ffmpeg");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t child = -1;
    // Looks ffmpeg up on PATH and returns the error number itself rather than setting errno.
    const int rc = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed right after this, whether or not the spawn worked; if it
    // stayed open, the read loop would never see the end of the data.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot run ffmpeg");
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> piece(65536);
    // Reads until end of file. A read interrupted by a signal is retried; any other error ends the
    // loop with the bytes gathered so far.
    for (;;) {
        const ssize_t n = ::read(fds[0], piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + n);
    }
    ::close(fds[0]);
    int status = 0;
    // Collects the child so it does not linger as a zombie. This must follow the reading: a child
    // blocked on a full pipe would never exit, and both processes would wait for ever.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return bytes;
}

// A WAV written to a pipe carries a placeholder data size: the data chunk gets every byte
// after its header.
void mend_data_size(std::vector<std::uint8_t>& bytes) {
    // 44 bytes is the plain PCM WAV header: 12 for RIFF, 24 for the format chunk and 8 for the
    // data chunk's header. Nothing longer means no samples to size.
    if (bytes.size() <= 44) return;
    // Chunks begin after "RIFF", the file size and "WAVE".
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = torv::ByteView(bytes).u32(at + 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            // For 48044 bytes with the data header at 36, the rest is 48044 - 36 - 8 = 48000. The
            // cap keeps it within the 32-bit field.
            const std::uint32_t rest =
                static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - at - 8, 0xFFFFFFFFu));
            // WAV sizes are little-endian, so the low byte goes first.
            for (int k = 0; k < 4; ++k) bytes[at + 4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(rest >> (8 * k));
            return;
        }
        // Steps over the 8-byte header and the body: a 16-byte format chunk at 12 leads to 36.
        at += 8 + static_cast<std::size_t>(size);
    }
}

// Seconds from the start of a file. Both at 0 means no range was asked for, and compare then keeps
// the whole signal.
struct Range {
    double a = 0, b = 0;
};

// The defaults also act as marks: compare takes an untouched band edge to mean that the fit should
// use its own limit, and a negative `at` to mean that the place must be searched for.
struct Options {
    Range ours, ref;
    bool find = false, fit = false;
    double at = -1, at_span = 0.5;
    bool at_given = false;
    double band_lo = 40, band_hi = 12000;
    bool pitch = false;
    double pitch_lo = 0, pitch_hi = 0;
    double onset_lo = 200, onset_hi = 8000, rise = 9;
    int peaks = 0;
    bool track = false;
    double track_lo = 0, track_hi = 0, track_step = 0.05;
    bool seconds = false;
};

// 0 when the options read, else the exit status.
int read_options(int argc, char** argv, Options& o) {
    // Options start after the two paths in argv[3] and argv[4].
    for (int i = 5; i < argc; ++i) {
        const std::string word = argv[i];
        const bool flag = word == "--find" || word == "--fit" || word == "--seconds";
        const bool valued = word == "--ours" || word == "--ref" || word == "--at" || word == "--band" ||
                            word == "--pitch" || word == "--onsets" || word == "--rise" || word == "--peaks" ||
                            word == "--track";
        if (!flag && !valued) return usage_error("sound", Args(argv + 2, argv + argc), "unknown option " + word);
        if (flag) {
            if (word == "--find") o.find = true;
            if (word == "--fit") o.fit = true;
            if (word == "--seconds") o.seconds = true;
            continue;
        }
        if (i + 1 >= argc) return usage_error("sound", Args(argv + 2, argv + argc), word + " needs a value");
        // The next word is taken as the value whatever it looks like, even if it is itself an
        // option.
        const char* v = argv[++i];
        if (word == "--ours") {
            std::sscanf(v, "%lf:%lf", &o.ours.a, &o.ours.b);
        } else if (word == "--ref") {
            std::sscanf(v, "%lf:%lf", &o.ref.a, &o.ref.b);
        } else if (word == "--at") {
            // The span is optional: "12.5" keeps 0.5 s, "12.5:0.1" narrows it.
            o.at_given = std::sscanf(v, "%lf:%lf", &o.at, &o.at_span) >= 1;
        } else if (word == "--band") {
            // Numbers that sscanf does not reach keep their earlier values: "100" moves the low
            // edge and leaves the high one at 12000.
            std::sscanf(v, "%lf:%lf", &o.band_lo, &o.band_hi);
        } else if (word == "--pitch") {
            // Both bounds are needed; with one alone the pitch section stays off.
            o.pitch = std::sscanf(v, "%lf:%lf", &o.pitch_lo, &o.pitch_hi) == 2;
        } else if (word == "--onsets") {
            std::sscanf(v, "%lf:%lf", &o.onset_lo, &o.onset_hi);
        } else if (word == "--rise") {
            o.rise = std::atof(v);
        } else if (word == "--peaks") {
            o.peaks = std::atoi(v);
        } else {
            // Two bounds switch the track on; the third number, the step, may be left out.
            o.track = std::sscanf(v, "%lf:%lf:%lf", &o.track_lo, &o.track_hi, &o.track_step) >= 2;
        }
    }
    // A given place is only a starting point for the fit, so it switches the fit on.
    if (o.at_given) o.fit = true;
    return 0;
}

// Decibels cannot be summed directly, so levels go back to power first: 20 dB is 100.
double power_of(double db) { return std::pow(10.0, db / 10.0); }

void print_level(const char* name, const Signal& s) {
    const audio::Loudness l = audio::loudness(s);
    std::printf("%-9s %7.2f s  rms %6.1f dB  left %6.1f  right %6.1f  (right - left %+5.1f)  peak %6.1f dB  sides "
                "correlate %+.2f\n",
                name, s.seconds(), l.rms, l.left, l.right, l.balance, l.peak, l.correlation);
}

// Picks the `count` highest local maxima and lists them by frequency. The first and last bands
// cannot be peaks, as they lack a neighbour. The count must not be negative, because it is cast to
// an unsigned size; compare calls this only above 0.
void print_peaks(const char* name, const audio::LogSpectrum& s, int count) {
    struct Peak {
        double level, frequency;
    };
    std::vector<Peak> peaks;
    // Rising strictly on the left but only not rising on the right makes a flat top count once: 5,
    // 7, 7, 4 gives one peak, at the first 7. Adding 3 to l avoids an unsigned wrap with fewer
    // than three bands.
    for (std::size_t l = 0; l + 3 <= s.bands.size(); ++l)
        if (s.bands[l + 1] > s.bands[l] && s.bands[l + 1] >= s.bands[l + 2])
            peaks.push_back({s.bands[l + 1], s.frequency(static_cast<double>(l + 1))});
    // Bands were visited upwards, so the stable sort lets the lower frequency win among equal
    // levels when the list is cut.
    std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.level > b.level; });
    if (peaks.size() > static_cast<std::size_t>(count)) peaks.resize(static_cast<std::size_t>(count));
    std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.frequency < b.frequency; });
    std::printf("peaks, %s:", name);
    for (const Peak& p : peaks) std::printf(" %.0f Hz (%.0f)", p.frequency, p.level);
    std::printf("\n");
}

// The median of the track's non-zero values (the upper of two middles), 0 without any.
double median(std::vector<double> track) {
    // Works on its own copy, so the caller's track keeps the zeros that hold each value's place in
    // time.
    std::erase(track, 0.0);
    if (track.empty()) return 0;
    std::sort(track.begin(), track.end());
    // For 98, 100, 102, 104 the index is 2, giving 102.
    return track[track.size() / 2];
}

// The offset turns times within the slice into times in the file. The count in brackets covers all
// onsets found, though only the first 40 are listed.
void print_onsets(const Options& o, const char* name, const Signal& s, double offset) {
    const std::vector<audio::Onset> found = audio::onsets(s, o.onset_lo, o.onset_hi, o.rise, 0.1);
    std::printf("onsets %.0f..%.0f Hz, %s (%zu):", o.onset_lo, o.onset_hi, name, found.size());
    for (std::size_t i = 0; i < found.size() && i < 40; ++i) std::printf(" %.3f(+%.0f)", offset + found[i].time, found[i].rise);
    std::printf("\n");
}

// Brings both signals to one rate, cuts them to the asked ranges, optionally finds ours in the
// reference and trims the reference to match, then prints every report on the trimmed pair. The
// order matters, since each later section relies on both signals starting at the same moment.
int compare(const std::string& ours_path, const std::string& ref_path, const Options& o) {
    Signal ours = load(ours_path);
    Signal ref = load(ref_path);
    // The spectra use windows counted in samples, so both signals need one rate for those to span
    // equal time and frequency.
    if (ours.rate != 48000) ours = audio::resample(ours, 48000);
    if (ref.rate != 48000) ref = audio::resample(ref, 48000);
    if (o.ours.a > 0 || o.ours.b > 0) ours = audio::slice(ours, o.ours.a, o.ours.b);
    if (o.ref.a > 0 || o.ref.b > 0) ref = audio::slice(ref, o.ref.a, o.ref.b);
    // The file time of the reference's first remaining sample. It must move with each cut: with
    // --ref 60:90 it is 60, and a match 4.2 s into the slice makes it 64.2.
    double t = o.ref.a > 0 || o.ref.b > 0 ? o.ref.a : 0.0;
    const double ours_offset = o.ours.a > 0 || o.ours.b > 0 ? o.ours.a : 0.0;

    if (o.find || o.fit) {
        std::vector<audio::Alignment> candidates;
        if (o.at_given && o.at >= 0)
            candidates.push_back({o.at - t, 0});
        else
            candidates = audio::align(ours, ref, 3);
        std::printf("ours found in the reference at:");
        for (const audio::Alignment& c : candidates) std::printf("  %.2f s (match %.3f)", t + c.time, c.match);
        std::printf("\n");
        if (o.fit && !candidates.empty()) {
            // A place found by align is refined within a narrow 0.06 s; one given by hand gets the
            // wider span that came with it.
            const double search = o.at_given ? o.at_span : 0.06;
            // Edges left at their defaults become 0 and 1000 for the fit, while a narrower band is
            // used as given: --band 100:4000 fits over 100 to 4000.
            const double lo = o.band_lo > 40 ? o.band_lo : 0.0;
            const double hi = o.band_hi < 12000 ? o.band_hi : 1000.0;
            const audio::Fit f = audio::fit(ours, ref, candidates[0].time, search, lo, hi);
            // The tiny addend keeps the logarithm finite, so a gain of 0 prints as -240 dB. The
            // absolute value lets an inverted, negative gain have a level; its sign still shows in
            // the plain figure.
            std::printf("placed at %.4f s (waveforms correlate %.3f): gain left %.4f (%+.2f dB), right %.4f (%+.2f dB); "
                        "explains %.1f%% of the reference's power there\n",
                        t + f.time, f.correlation, f.gain_left, 20 * std::log10(std::fabs(f.gain_left) + 1e-12),
                        f.gain_right, 20 * std::log10(std::fabs(f.gain_right) + 1e-12), f.explained * 100);
            // The refined time replaces the coarse one before the cut below uses it.
            candidates[0].time = f.time;
        }
        if (!candidates.empty()) {
            const double c = candidates[0].time;
            // Keeps only the stretch as long as ours, so levels and spectra do not take in the
            // rest of the recording.
            ref = audio::slice(ref, c, c + ours.seconds());
            t += c;
        }
    }

    print_level("ours", ours);
    print_level("reference", ref);

    // Both calls share the same band layout, 48 to the octave, so equal indices mean equal
    // frequencies in the two spectra.
    const audio::LogSpectrum a = audio::log_spectrum(ours, 48, o.band_lo, o.band_hi, 8192);
    const audio::LogSpectrum b = audio::log_spectrum(ref, 48, o.band_lo, o.band_hi, 8192);
    double match = 0;
    // Kept as its own statement because it also fills `match`; inside the printf the order of
    // evaluation would not be fixed. A ratio of 2 prints as +1200 cents.
    const double ratio = audio::pitch_ratio(a, b, 12, &match);
    std::printf("spectra: centroid %.0f Hz / %.0f Hz; shapes match %.3f as they are; ours sits %+.0f cents from the "
                "reference (match %.3f)\n",
                a.centroid(), b.centroid(), audio::spectrum_match(a, b), 1200 * std::log2(ratio), match);

    std::printf("octaves (Hz: ours / reference dB):");
    // Only full octaves get an entry: 395 bands give eight and leave the top 11 bands out.
    for (std::size_t j = 0; (j + 1) * 48 <= a.bands.size(); ++j) {
        double x = 0, y = 0;
        for (std::size_t k = j * 48; k < (j + 1) * 48; ++k) {
            // Two bands at 60 dB each add up to about 63 dB.
            x += power_of(a.bands[k]);
            if (k < b.bands.size()) y += power_of(b.bands[k]);
        }
        std::printf("  %.0f: %.1f / %.1f", a.frequency(static_cast<double>(j * 48)), audio::decibels(x),
                    audio::decibels(y));
    }
    std::printf("\n");

    if (o.peaks > 0) {
        print_peaks("ours", a, o.peaks);
        print_peaks("reference", b, o.peaks);
    }

    if (o.pitch) {
        const std::vector<double> x = audio::pitch_track(ours, o.pitch_lo, o.pitch_hi, 0.1, 6, 8192);
        const std::vector<double> y = audio::pitch_track(ref, o.pitch_lo, o.pitch_hi, 0.1, 6, 8192);
        const double mx = median(x), my = median(y);
        // Without a pitch on both sides the logarithm has no meaning, so 0 cents is printed.
        const double cents = mx > 0 && my > 0 ? 1200 * std::log2(mx / my) : 0.0;
        std::printf("fundamental %.0f..%.0f Hz: ours %.2f Hz, reference %.2f Hz (median), %+.0f cents\n", o.pitch_lo,
                    o.pitch_hi, mx, my, cents);
        std::printf("  every 0.5 s (ours / reference):");
        // Values are 0.1 s apart, so every fifth one is 0.5 s. The shorter track is filled up with
        // 0.0.
        for (std::size_t i = 0; i < std::max(x.size(), y.size()); i += 5)
            std::printf(" %.1f/%.1f", i < x.size() ? x[i] : 0.0, i < y.size() ? y[i] : 0.0);
        std::printf("\n");
    }

    print_onsets(o, "ours", ours, ours_offset);
    print_onsets(o, "reference", ref, t);

    if (o.track) {
        const std::vector<double> x = audio::band_track(ours, o.track_lo, o.track_hi, o.track_step);
        const std::vector<double> y = audio::band_track(ref, o.track_lo, o.track_hi, o.track_step);
        std::printf("%.0f..%.0f Hz every %.0f ms (ours / reference, dB):\n", o.track_lo, o.track_hi, o.track_step * 1000);
        // Each row shows the same moment in both files' own times; a track that has run out shows
        // -120 dB.
        for (std::size_t l = 0; l < std::max(x.size(), y.size()); ++l)
            std::printf("  %7.3f / %7.3f s  %6.1f / %6.1f\n", ours_offset + o.track_step * static_cast<double>(l),
                        t + o.track_step * static_cast<double>(l), l < x.size() ? x[l] : -120.0,
                        l < y.size() ? y[l] : -120.0);
    }

    if (o.seconds) {
        std::printf("each second (ours / reference, rms dB):\n");
        const double longest = std::max(ours.seconds(), ref.seconds());
        // Counts from the start of the compared stretch, not of either file, and runs to the end
        // of the longer signal.
        for (double s = 0; s < longest; s += 1) {
            const Signal x = audio::slice(ours, s, s + 1), y = audio::slice(ref, s, s + 1);
            std::printf("  %6.1f s  %6.1f / %6.1f\n", s, audio::loudness(x).rms, audio::loudness(y).rms);
        }
    }
    return 0;
}

} // namespace

// Only the ffmpeg route needs its data size mended; a WAV read from disk goes to read_wav as it
// stands. Failures are thrown, and sound_compare turns them into a message and a status.
audio::Signal load(const std::string& path) {
    if (path.size() > 4 && path.ends_with(".wav")) {
        const std::optional<std::vector<std::uint8_t>> bytes = torv::read_host_file(path);
        if (!bytes) throw std::runtime_error("cannot read " + path);
        return audio::read_wav(*bytes);
    }
    std::vector<std::uint8_t> bytes = ffmpeg_output(path);
    // Must come before read_wav, which would otherwise meet the placeholder size.
    mend_data_size(bytes);
    return audio::read_wav(bytes);
}

int sound_compare(int argc, char** argv) {
    if (argc <= 4) return usage_error("sound", Args(argv + 2, argv + argc));
    Options o;
    if (const int status = read_options(argc, argv, o)) return status;
    try {
        return compare(argv[3], argv[4], o);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

int sound_main(int argc, char** argv) {
    // -1 tells the caller that the words are not a sound command handled here, apart from the 0, 1
    // and 2 that the commands themselves return.
    if (argc < 3 || std::strcmp(argv[1], "sound") != 0) return -1;
    if (std::strcmp(argv[2], "compare") == 0) return sound_compare(argc, argv);
    if (std::strcmp(argv[2], "players") == 0) return sound_players(argc, argv);
    return -1;
}

int sound_players(int argc, char** argv) {
    if (argc < 4) return usage_error("sound", Args(argv + 2, argv + argc), "missing <memory dump...>");
    int status = 0;
    for (int i = 3; i < argc; ++i) {
        const std::optional<std::vector<std::uint8_t>> bytes = torv::read_host_file(argv[i]);
        if (!bytes) {
            // An unreadable dump is reported and the rest are still read; a later good one does
            // not clear the status.
            status = fail(std::string("cannot read ") + argv[i]);
            continue;
        }
        report_players(argv[i], *bytes);
    }
    return status;
}

} // namespace kelvtool
