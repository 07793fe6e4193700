/*
 * Joins the sound driver, stream voices and library to the audio engine for the life of one
 * object, and plays items from bank files on request. The constructor takes over the mixer's
 * settings and tick hook, and the destructor hands them back. A preview call chooses between a
 * sequence bank and an instrument bank, then uses a counter kept for the current path to step to
 * the next item each time the same file is asked for. A separate helper opens a disc track from
 * bytes held in memory.
 */
#include "game/sound/app_sound.h"

#include "engine/audio/ads_stream.h"
#include "engine/base/error.h"
#include "game/sound/music_recordings.h"
#include "game/sound/sqt_bank.h"
#include "game/sound/stream_player.h"
#include "game/sound/vx4_bank.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kelv::audio {

namespace {

constexpr std::size_t kPreviewTextMax = 159;

std::string format(const char* pattern, ...) {
    // Longer text is cut to 159 characters, since vsnprintf keeps the last place for the closing
    // zero.
    char text[kPreviewTextMax + 1];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// The sequencer-only hook the engine has without an application sound.
void install_sequencer_hook(torv::AudioEngine& engine) {
    torv::VoiceMixer& mixer = *engine.mixer();
    torv::Sequencer& sequencer = engine.sequencer();
    // The hook's period is in output samples: an output rate of 48,000 with 60 updates a second
    // gives 800. A rate of zero or less passes 0 and avoids the division.
    const int rate = sequencer.update_rate();
    mixer.set_tick_hook([&mixer, &sequencer] { sequencer.update(mixer); },
                        rate > 0 ? static_cast<std::uint32_t>(torv::VoiceMixer::kOutputRate / rate) : 0);
}

bool ends_with(const std::string& text, const char* end) {
    const std::string_view e(end);
    return text.size() >= e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
}

} // namespace

AppSound::AppSound(torv::AudioEngine& engine, torv::Vfs& vfs)
    : engine_(engine), vfs_(vfs), driver_(std::make_shared<SoundDriver>(*engine.mixer())),
      stream_(std::make_shared<StreamVoices>(*engine.mixer(), vfs)),
      library_(std::make_shared<SoundLibrary>(vfs, "")) {
    // Built last, in the body, because the menu sound takes the library, the driver, the stream
    // voices and the shared flag, which must all exist by then.
    menu_ = std::make_unique<MenuSound>(library_, *driver_, stream_player(engine, vfs, stream_.get(), stream_flag_, true));
    menu_->set_recordings(music_recordings(engine, vfs, library_->region(), stream_flag_));
    torv::VoiceMixer& mixer = *engine.mixer();
    mixer.set_master_volume(1.0f);
    mixer.smooth_volume = false;
    saved_rear_cue_ = mixer.rear_cue.exchange(true);
    torv::Sequencer& sequencer = engine.sequencer();
    // The hook holds its own share of the driver, so a tick cannot reach a destroyed one; the
    // mixer and the sequencer are held by reference and must outlive the hook.
    mixer.set_tick_hook(
        [&mixer, &sequencer, driver = driver_] {
            sequencer.update(mixer);
            driver->update();
        },
        kTickPeriod);
}

AppSound::~AppSound() {
    stream_->stop();
    torv::VoiceMixer& mixer = *engine_.mixer();
    mixer.set_master_volume(0.5f);
    mixer.rear_cue = saved_rear_cue_;
    mixer.smooth_volume = true;
    // Replaced before stop_all, so later ticks advance the sequencer alone and no longer call the
    // driver's update.
    install_sequencer_hook(engine_);
    driver_->stop_all();
}

void AppSound::stop() {
    stream_->stop();
    driver_->stop_all();
    // Cleared because stop_all has ended the note; a later bank preview would otherwise send
    // note_off for an old handle.
    preview_note_ = 0;
}

std::string AppSound::preview(const std::string& path) {
    if (path.size() <= 3 || !(ends_with(path, ".sqt") || ends_with(path, ".ins"))) return {};
    if (path != preview_path_) {
        preview_path_ = path;
        preview_count_ = 0;
    }
    // Both endings have four characters. A ".ins" file with a ".sqt" file beside it is previewed
    // through its sequences, and only a lone one through its own sounds.
    const std::string bank_path = path.substr(0, path.size() - 4);
    if (ends_with(path, ".sqt") || vfs_.exists(bank_path + ".sqt")) return preview_music(bank_path);
    return preview_bank(path);
}

std::string AppSound::preview_music(const std::string& bank_path) {
    const char* const failed = ", could not read this sequence bank";
    const SoundLibrary::Banks banks = library_->music_bank(bank_path);
    if (!banks.first || !banks.second || banks.second->sequences.empty()) return failed;
    const auto n = static_cast<std::int32_t>(banks.second->sequences.size());
    const std::int32_t k = preview_count_ % n;
    // Counted before the summary is attempted, so a sequence that cannot be summarized is passed
    // over by the next call. The summary itself comes before anything is stopped, so a failure
    // leaves the current sound playing.
    ++preview_count_;
    sound::SequenceSummary summary;
    try {
        summary = sound::summarize_sequence(*banks.second, static_cast<std::size_t>(k));
    } catch (const torv::FormatError&) {
        return failed;
    }
    engine_.stop_music();
    stream_->stop();
    driver_->stop_all();
    preview_note_ = 0;
    driver_->set_volume(SoundDriver::Kind::music, library_->levels().level(1, 1));
    driver_->play_music(banks.first, banks.second, k);
    return format(", sequence %d of %d: %u notes, loop of %.1f s after %.1f s, playing", k + 1, n, summary.notes,
                  summary.loop_seconds, summary.loop_start_seconds);
}

std::string AppSound::preview_bank(const std::string& path) {
    const char* const failed = ", could not read this bank";
    std::shared_ptr<const sound::InstBank> bank;
    try {
        // Read in parts, so the sample data lands in the bank at once instead of being copied
        // out of a whole-file buffer; paths without a stream (generated names) read whole.
        if (const std::optional<torv::Vfs::Stream> stream = vfs_.open_stream(path)) {
            bank = std::make_shared<const sound::InstBank>(sound::InstBank::read(stream->size, stream->read));
        } else {
            const auto bytes = vfs_.read(path);
            if (!bytes) return failed;
            bank = std::make_shared<const sound::InstBank>(sound::InstBank::parse(*bytes));
        }
    } catch (const std::runtime_error&) { // a parse error or a file that fails while read
        return failed;
    }
    std::vector<std::pair<int, int>> pairs;
    for (std::size_t e = 0; e < bank->effects.size(); ++e)
        for (std::size_t s = 0; s < bank->effects[e].size(); ++s) pairs.emplace_back(static_cast<int>(e), static_cast<int>(s));
    std::vector<int> programs;
    for (std::size_t p = 0; p < bank->programs.size(); ++p) {
        const std::optional<sound::Program>& program = bank->programs[p];
        // Programs that are absent, have no tones, or whose first tone has a sample of -1 are left
        // out of the count and the cycle.
        if (program && !program->tones.empty() && program->tones.front().sample != -1) programs.push_back(static_cast<int>(p));
    }
    const std::size_t items = pairs.size() + programs.size();
    if (items == 0) return ", a bank without sounds";
    // Effect sequences come first, then programs. With 3 pairs and 2 programs, counts 0 to 2 play
    // the pairs, 3 and 4 the programs, and 5 starts over.
    const auto k = static_cast<std::size_t>(preview_count_) % items;
    ++preview_count_;
    if (preview_note_) {
        driver_->note_off(preview_note_);
        preview_note_ = 0;
    }
    SoundParams params;
    params.left = params.right = library_->levels().level(1, 3);
    if (k < pairs.size()) {
        driver_->play_effect(bank, pairs[k].first, pairs[k].second, params);
        return format(", effect sequence %d of %zu (%zu programs), playing", static_cast<int>(k + 1), pairs.size(),
                      programs.size());
    }
    const int program = programs[k - pairs.size()];
    preview_note_ = driver_->note_on(bank, program, params);
    return format(", program %d (%zu programs, %zu effect sequences), playing", program, programs.size(), pairs.size());
}

bool sound_log() {
    static const bool on = std::getenv("KELV_SOUND_LOG") != nullptr;
    return on;
}

torv::race::MusicLibrary::Opener disc_piece_opener(torv::Vfs& vfs, std::string path) {
    return [&vfs, path = std::move(path)]() -> std::unique_ptr<torv::MusicStream> {
        auto read = vfs.read(path);
        if (!read) return nullptr;
        // Shared so that the bytes live as long as the reader given to the stream, which can be
        // called after this function has returned.
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
        return torv::open_ads_music([bytes](std::uint64_t offset, void* out, std::size_t count) {
            // Testing the offset first keeps the subtraction from wrapping. For a piece of 100
            // bytes, offset 90 with count 20 throws, since only 10 remain; offset 100 with count 0
            // passes.
            if (offset > bytes->size() || count > bytes->size() - offset)
                throw torv::FormatError("read past the end of the piece");
            std::copy_n(bytes->data() + offset, count, static_cast<std::uint8_t*>(out));
        });
    };
}

} // namespace kelv::audio
