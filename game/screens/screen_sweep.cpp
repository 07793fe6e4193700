/*
 * Runs a list of races one after another and records the timings, warnings and pictures of each in
 * an output folder. update() builds the next race and drives it; render() draws it, takes its
 * pictures and ends it, and both add to work_, the cost of one frame. A race's name goes to
 * progress.txt before it is built and to results.tsv when it ends, so a restarted run can skip
 * finished races and mark the one that broke off. Meanwhile tap_log counts warnings in a shared,
 * locked Tap and passes every message on.
 */
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "game/app/app.h"
#include "game/screens/screens.h"
#include "game/screens/sweep_list.h"
#include "game/screens/sweep_tap.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

namespace {

// Shared with tap_log, which runs on whichever thread logs; never logs while held.
struct Tap {
    std::mutex mutex;
    bool active = false;
    int warnings = 0;
    std::string texts;
    // The log function that was installed before, to which tap_log forwards and which the
    // destructor puts back.
    SDL_LogOutputFunction saved = nullptr;
    void* saved_data = nullptr;
};

Tap& tap() {
    // Made at the first call; C++ guarantees a single initialisation even if several threads get
    // here together.
    static Tap t;
    return t;
}

double ms_since(std::uint64_t start_ns) { return static_cast<double>(SDL_GetTicksNS() - start_ns) / 1e6; }

// A tab or line break inside a message would split a row of results.tsv.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// The file is closed after each text, so the line has left the program's own buffer before a race
// that may crash begins.
void append_text(const std::string& path, const std::string& text) {
    if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

std::string host_text(const std::string& path, bool& read) {
    const std::optional<std::vector<std::uint8_t>> bytes = torv::read_host_file(path);
    read = bytes.has_value();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class SweepScreen final : public Screen {
public:
    SweepScreen(const std::string& list, std::string folder) : folder_(std::move(folder)) {
        // File names are appended directly to folder_, so it needs its separator.
        if (!folder_.empty() && folder_.back() != '/' && folder_.back() != '\\') folder_ += '/';
        if (!folder_.empty()) SDL_CreateDirectory(folder_.c_str());
        bool read = false;
        const std::string text = host_text(list, read);
        if (!read)
            torv::log_message(torv::LogLevel::Error, "--sweep: cannot read %s", list.c_str());
        else
            races_ = parse_sweep_list(text);
        bool has = false;
        // The flag is not looked at for these two files: a missing one reads as empty, which means
        // that nothing has run yet.
        std::vector<std::string> finished = finished_races(host_text(folder_ + "results.tsv", has));
        const std::string started = last_started_race(host_text(folder_ + "progress.txt", has));
        if (!started.empty() && std::find(finished.begin(), finished.end(), started) == finished.end()) {
            // Recorded as a result, so that neither this run nor a later one starts the same race
            // again.
            write_result(started, "crash", 0, 0, 0, 0, 0, 0, "the run ended inside this race");
            finished.push_back(started);
        }
        // binary_search below needs the names in order.
        std::sort(finished.begin(), finished.end());
        std::erase_if(races_, [&](const SweepRace& r) { return std::binary_search(finished.begin(), finished.end(), r.name); });
        torv::log_message(torv::LogLevel::Info, "--sweep: %zu races to run", races_.size());
        SDL_LogOutputFunction saved = nullptr;
        void* saved_data = nullptr;
        SDL_GetLogOutputFunction(&saved, &saved_data);
        {
            Tap& t = tap();
            const std::lock_guard lock(t.mutex);
            t.saved = saved;
            t.saved_data = saved_data;
            t.active = true;
            t.warnings = 0;
            t.texts.clear();
        }
        // Installed only after the earlier function is stored in the Tap, because tap_log forwards
        // to it from its first message on.
        SDL_SetLogOutputFunction(&tap_log, nullptr);
    }

    ~SweepScreen() override {
        // The race goes first, while tap_log is still installed and active.
        race_.reset();
        SDL_LogOutputFunction saved = nullptr;
        void* saved_data = nullptr;
        {
            Tap& t = tap();
            const std::lock_guard lock(t.mutex);
            t.active = false;
            saved = t.saved;
            saved_data = t.saved_data;
        }
        if (saved) SDL_SetLogOutputFunction(saved, saved_data);
    }

    void update(App& app, double dt) override {
        if (race_) {
            const std::uint64_t start = SDL_GetTicksNS();
            race_->update(app, dt);
            work_ = ms_since(start);
            // The race asked to be popped. The request is taken here, so it does not reach the
            // sweep screen, and render() ends the race as "left".
            if (app.pending_pops() > 0) {
                app.take_pop();
                left_ = true;
            }
            return;
        }
        // Repeats only past races that could not be built, so at most one race is started in an
        // update.
        while (!race_ && next_ < races_.size()) {
            const SweepRace& r = races_[next_];
            append_text(folder_ + "progress.txt", "start " + r.name + "\n");
            {
                Tap& t = tap();
                const std::lock_guard lock(t.mutex);
                t.warnings = 0;
                t.texts.clear();
            }
            frames_ = timed_ = 0;
            pictures_ = 0;
            left_ = false;
            first_ = total_ = longest_ = work_ = 0;
            // The settings travel through the environment, so they must be set before make_screen;
            // true replaces the previous race's value.
            SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "KELV_RACE", r.settings.c_str(), true);
            const std::uint64_t start = SDL_GetTicksNS();
            std::string failure;
            try {
                race_ = app.make_screen("race", {.flag = true});
            } catch (const std::exception& e) {
                failure = e.what();
                race_.reset();
            }
            build_ = ms_since(start);
            if (!failure.empty()) torv::log_message(torv::LogLevel::Warn, "--sweep: %s: %s", r.name.c_str(), failure.c_str());
            // A missing screen counts as an error just like an exception, and the sweep goes on
            // with the next race.
            if (!race_) {
                finish(r.name, "error");
                ++next_;
            }
        }
        if (!race_ && next_ >= races_.size()) app.request_quit();
    }

    void render(App& app, torv::Ui& ui) override {
        if (!race_) return;
        const std::uint64_t start = SDL_GetTicksNS();
        race_->render(app, ui);
        work_ += ms_since(start);
        ++frames_;
        if (frames_ == 1) first_ = work_;
        // The first 29 frames are left out of the mean and the longest time. A race that ends at
        // frame 100 has 71 timed frames; one that ends before frame 30 reports 0 for both.
        if (frames_ >= 30) {
            total_ += work_;
            longest_ = std::max(longest_, work_);
            ++timed_;
        }
        work_ = 0;
        if (app.pending_pops() > 0) {
            app.take_pop();
            left_ = true;
        }
        const SweepRace& r = races_[next_];
        // At most one picture is taken per drawing. With frames 60 and 120, pictures_ moves to 1
        // at frame 60 and to 2 at frame 120, which ends the race; a race without picture frames
        // ends at its first drawing.
        if (!left_ && pictures_ < r.frames.size() && frames_ >= r.frames[pictures_]) {
            app.save_picture(folder_ + picture_stem(r.name) + "_" + std::to_string(r.frames[pictures_]) + ".png");
            ++pictures_;
        }
        if (pictures_ >= r.frames.size() || left_) {
            // Released before finish(), so warnings from the teardown still count for this race
            // and the memory figure is read without it.
            race_.reset();
            finish(r.name, left_ ? "left" : "ok");
            ++next_;
        }
    }

    void write_result(const std::string& name, const char* outcome, double build, double first, double mean,
                      double longest, double memory, int warnings, const std::string& texts) const {
        std::FILE* f = std::fopen((folder_ + "results.tsv").c_str(), "ab");
        if (!f) return;
        std::fprintf(f, "%s\t%s\t%.0f\t%.1f\t%.2f\t%.1f\t%.0f\t%d\t%s\n", name.c_str(), outcome, build, first, mean, longest,
                     memory, warnings, one_line(texts).c_str());
        std::fclose(f);
    }

private:
    void finish(const std::string& name, const char* outcome) {
        int warnings = 0;
        std::string texts;
        {
            Tap& t = tap();
            const std::lock_guard lock(t.mutex);
            warnings = t.warnings;
            texts = t.texts;
        }
        // A race with no timed frame would otherwise divide by zero.
        const double mean = timed_ > 0 ? total_ / timed_ : 0.0;
        write_result(name, outcome, build_, std::string_view(outcome) == "error" ? 0.0 : first_, mean, longest_,
                     App::resident_mb(), warnings, texts);
    }

    std::string folder_;
    std::vector<SweepRace> races_;
    std::size_t next_ = 0;
    ScreenPtr race_;
    int frames_ = 0;
    int timed_ = 0;
    std::size_t pictures_ = 0;
    bool left_ = false;
    double build_ = 0, first_ = 0, total_ = 0, longest_ = 0, work_ = 0;
};

} // namespace

void tap_log(void*, int category, SDL_LogPriority priority, const char* message) {
    SDL_LogOutputFunction saved = nullptr;
    void* saved_data = nullptr;
    {
        Tap& t = tap();
        const std::lock_guard lock(t.mutex);
        if (t.active && priority >= SDL_LOG_PRIORITY_WARN) {
            ++t.warnings;
            // The length is checked before adding, so the last message is kept whole and may take
            // the text past 599 characters. Later warnings are still counted.
            if (t.texts.size() <= 599) {
                if (!t.texts.empty()) t.texts += " | ";
                t.texts += message ? message : "";
            }
        }
        saved = t.saved;
        saved_data = t.saved_data;
    }
    // Called after the lock is released: if the forwarded function logs again, tap_log must be
    // able to take the mutex.
    if (saved) saved(saved_data, category, priority, message);
}

ScreenPtr make_sweep_screen(const std::string& list, const std::string& out) {
    return std::make_unique<SweepScreen>(list, out);
}

} // namespace kelv
