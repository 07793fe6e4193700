// The audio engine's sequenced music of the earlier game's disc: the music index, the
// sequence bank and the instrument bank under "music/", loaded once on demand; pieces play
// on the sequencer or, when "music/" holds a music file of the same name, from that file.

#include "engine/audio/audio_engine.h"
#include "engine/audio/audio_files.h"
#include "engine/audio/bgm_output.h"
#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/audio/seq_bank_reader.h"

#include <algorithm>
#include <exception>

namespace torv {

// Runs the load once and remembers its outcome, failure included: sequences_loaded_ is set before
// the reads, so after a failed load later calls return false without reading again until
// forget_disc_music asks for a reload. True means a sequence bank is held.
bool AudioEngine::load_sequences(AudioFiles& files) {
    // A requested reload waits while the sequencer is active; until then the old index and banks
    // keep answering.
    if (reload_sequences_ && !sequencer_.active()) {
        reload_sequences_ = false;
        sequences_loaded_ = false;
    }
    if (sequences_loaded_) return sequences_ != nullptr;
    sequences_loaded_ = true;
    sequences_.reset();
    music_entries_.clear();
    sequence_lengths_.clear();

    auto index = files.read("music/music.inf");
    auto seq = files.read("music/music.seq");
    auto ins = files.read("music/music.ins");
    if (!index || !seq || !ins) {
        log_message(LogLevel::Error, "Sequenced music not found (music/music.inf, .seq, .ins)");
        return false;
    }
    try {
        music_entries_ = sound::parse_music_index(*index);
        auto bank = std::make_shared<const sound::SeqBank>(sound::SeqBank::parse(*seq));
        sequences_ = bank;
        sequencer_.set_sequences(bank);
        const std::vector<sound::SequenceSummary> summaries = sound::summarize_sequences(*bank);
        for (std::size_t i = 0; i < bank->sequences.size(); ++i) {
            const sound::SequenceSummary& s = summaries[i];
            // The length runs from the loop point to the end, a negative loop_tick counting as 0.
            // With end_tick 1920, loop_tick 480 and tempo 500000 it is 1440 * 500000 / 480000000 =
            // 1.5; with loop_tick -1 it is 2.0.
            double ticks = static_cast<double>(s.end_tick) - static_cast<double>(std::max<std::int64_t>(s.loop_tick, 0));
            sequence_lengths_.push_back(ticks * bank->sequences[i].tempo / 480000000.0);
        }
        sequencer_.set_instruments(std::make_shared<const sound::InstBank>(sound::InstBank::parse(*ins)));
    } catch (const std::exception& e) {
        log_message(LogLevel::Error, "Cannot load sequenced music: %s", e.what());
        // The instruments are parsed last, so the index and sequences may already be set here;
        // clearing them makes the next call report failure too.
        sequences_.reset();
        music_entries_.clear();
        sequence_lengths_.clear();
        return false;
    }
    return true;
}

// The load result can be ignored because a failed load leaves the list empty. The reference is to
// the engine's own list, which a later reload clears and refills.
const std::vector<sound::MusicEntry>& AudioEngine::music_index(AudioFiles& files) {
    load_sequences(files);
    return music_entries_;
}

// Only marks the data as stale; the next load_sequences that finds the sequencer idle replaces it.
void AudioEngine::forget_disc_music() {
    bgm_.loaded = false;
    reload_sequences_ = true;
}

// Matches base names without regard to case against the recording and name of each entry with this
// number. The folder's order decides between several matches, and the result keeps the listed
// spelling: an entry "Theme" can give "music/THEME.WAV".
std::string AudioEngine::sequence_file(AudioFiles& files, int number) {
    // A negative number must go before the cast below, which would turn -1 into 4294967295.
    if (number < 0 || !load_sequences(files)) return {};
    std::vector<std::string> names;
    for (const auto& e : music_entries_) {
        if (e.number != static_cast<std::uint32_t>(number)) continue;
        if (!e.recording.empty()) names.push_back(to_lower(e.recording));
        names.push_back(to_lower(e.name));
    }
    if (names.empty()) return {};
    for (const std::string& listed : files.list_dir("music/")) {
        if (listed.empty() || listed.back() == '/' || music_file_type(listed) == MusicFileType::none) continue;
        std::size_t dot = listed.rfind('.');
        std::string base = to_lower(dot == std::string::npos ? listed : listed.substr(0, dot));
        if (std::find(names.begin(), names.end(), base) != names.end()) return "music/" + listed;
    }
    return {};
}

bool AudioEngine::play_sequence(AudioFiles& files, int number, float volume) {
    // Stopped first because load_sequences puts a reload off while the sequencer is active.
    if (reload_sequences_) sequencer_.stop(mixer_);
    if (!load_sequences(files)) return false;
    std::string path = sequence_file(files, number);
    // A file that cannot be opened or decoded falls through to the sequencer.
    if (!path.empty() && play_sequence_file(files, path, number, volume)) return true;
    stop_stream();
    sequencer_.set_master_volume(bgm::sequence_volume(volume));
    if (!sequencer_.play(mixer_, number)) return false;
    log_message(LogLevel::Info, "Playing sequence %d", number);
    return true;
}

// Names that bgm_request accepts go to the background-music player before the banks are loaded
// here. Others must match an index name exactly, case included, and the first match supplies the
// number.
bool AudioEngine::play_sequence(AudioFiles& files, const std::string& name, float volume) {
    if (auto request = bgm_request(name)) {
        BgmOutput output(*this, files);
        return bgm_.play_if_different(output, request->number, 0, request->loop, volume);
    }
    if (reload_sequences_) sequencer_.stop(mixer_);
    if (!load_sequences(files)) return false;
    for (const auto& e : music_entries_)
        if (e.name == name) return play_sequence(files, static_cast<int>(e.number), volume);
    log_message(LogLevel::Error, "No sequenced music named %s", name.c_str());
    return false;
}

// False tells play_sequence to use the sequencer instead. A missing file and a decoder exception
// both leave source null, so both end at the warning below.
bool AudioEngine::play_sequence_file(AudioFiles& files, const std::string& path, int number, float volume) {
    if (!music_stream_) return false;
    std::unique_ptr<MusicStream> source;
    try {
        if (auto stream = files.open_stream(path))
            source = open_music_reader(stream->size, std::move(stream->read), music_file_type(path), true);
    } catch (const std::exception& e) {
        log_message(LogLevel::Error, "Cannot play %s: %s", path.c_str(), e.what());
    }
    if (!source) {
        log_message(LogLevel::Warn, "Cannot decode %s; playing sequence %d", path.c_str(), number);
        return false;
    }
    start_stream(std::move(source), nullptr, true, path, volume, 1.0f);
    return true;
}

} // namespace torv
