/*
 * Each play call first logs its text and then asks started whether it succeeds, so refused plays
 * are in the log too. Only sounding tells whether music plays; no time passes here, and a piece
 * without loop also goes on until it is stopped or ended. File queries are answered from files and
 * are not logged.
 */
#pragma once

// A background-music output that records its calls as texts, over files in memory. Plays
// start unless `refuse` is set; a started piece plays until `stop_music` or `end()`.
// Header-only.

#include "engine/third_game_menus/bgm_player.h"
#include "tests/support/memory_files.h"

#include <string>
#include <vector>

namespace kelv::test {

class FakeMusicOutput final : public torv::bgm::MusicOutput {
public:
    MemoryFiles files;
    std::vector<torv::sound::MusicEntry> entries;
    std::vector<std::string> calls;
    bool refuse = false;
    bool sounding = false;

    bool play_sequence(const std::string& name, float level) override {
        calls.push_back("sequence " + name + " " + std::to_string(level));
        return started();
    }
    bool play_music(const std::string& path, bool loop, float level, bool resume) override {
        // std::to_string writes six decimals, so a level of 0.5 is logged as 0.500000, and
        // expected texts must match that.
        calls.push_back("music " + path + (loop ? " loop " : " once ") + std::to_string(level) +
                        (resume ? " resume" : ""));
        return started();
    }
    bool play_music_file(const std::string& path, bool loop, float level, bool resume, float trim) override {
        calls.push_back("file " + path + (loop ? " loop " : " once ") + std::to_string(level) +
                        (resume ? " resume " : " ") + std::to_string(trim));
        return started();
    }
    void stop_music() override {
        calls.push_back("stop");
        sounding = false;
    }
    bool music_playing() const override { return sounding; }
    const std::vector<torv::sound::MusicEntry>& music_index() override { return entries; }
    std::optional<std::vector<std::uint8_t>> read(const std::string& path) override { return files.read(path); }
    bool exists(const std::string& path) override { return files.files().count(path) > 0; }

    // The piece that plays ends by itself.
    void end() { sounding = false; }
    // Empty before the first call.
    std::string last() const { return calls.empty() ? "" : calls.back(); }
    std::size_t count_starting(const std::string& prefix) const {
        std::size_t n = 0;
        for (const std::string& c : calls) n += c.starts_with(prefix) ? 1 : 0;
        return n;
    }

private:
    // A refusal leaves sounding as it was, so a piece already playing goes on.
    bool started() {
        if (refuse) return false;
        sounding = true;
        return true;
    }
};

} // namespace kelv::test
