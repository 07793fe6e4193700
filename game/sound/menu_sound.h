#pragma once

// The menus' sounds: effects, the music and the streamed sound the scripts ask for. This
// form keeps what it was asked (the loaded bank, the music, the stream and the options)
// and sounds nothing; the effects asked are listed in order.

#include <string>
#include <vector>

namespace kelv::audio {

class MenuSound {
public:
    void play(const std::string& name) { played_.push_back(name); }
    void load(const std::string& bank) { bank_ = bank; }
    void unload() { bank_.clear(); }
    void keep_music(const std::string&) {}
    void stop_music() { music_.clear(); }
    void start_music(const std::string& name) { music_ = name; }
    void stop_stream() { stream_ = false; }
    void fade_in_music(const std::string& name, float) { music_ = name; }
    void fade_out_music(float) { music_.clear(); }
    void start_stream(const std::string&, const std::string&, int, bool, float) { stream_ = true; }
    void pause_stream(bool) {}
    bool is_playing_stream() const { return stream_; }
    void set_music_option(float level) { music_option_ = level; }
    void set_effect_option(float level) { effect_option_ = level; }

    const std::string& bank() const { return bank_; }
    const std::vector<std::string>& played() const { return played_; }
    const std::string& music() const { return music_; }
    float music_option() const { return music_option_; }
    float effect_option() const { return effect_option_; }

private:
    std::string bank_;
    std::vector<std::string> played_;
    std::string music_;
    bool stream_ = false;
    float music_option_ = 1.0f;
    float effect_option_ = 1.0f;
};

} // namespace kelv::audio
