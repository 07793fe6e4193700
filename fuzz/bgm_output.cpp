// The menus' background music played through the audio engine's own output over the game's
// files: the input is a little-endian u16 length and that many bytes of "bgm/ads.inf", then
// the steps' bytes, then after the first 32 steps' bytes the stream every "bgm/" piece serves.
// Each step byte asks for a selection (a sequence, a stream group, or neither) and a piece
// (bit 7 the intro form), played, asked about and played again if different, on an engine
// without a playback device, and the disc's music is forgotten once. Whatever the bytes: nothing escapes; a stream that plays is named
// "bgm/" or "bgm/i_" and the file of a piece of its group, the main form's its track's.

#include "engine/audio/audio_engine.h"
#include "engine/audio/audio_files.h"
#include "engine/audio/bgm_output.h"
#include "engine/base/log.h"
#include "engine/third_game_menus/bgm_player.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/no_audio_devices.h"

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using kelv::fuzz::check;

namespace {

// The index at "bgm/ads.inf" and one stream under every other "bgm/" name.
class Files final : public torv::AudioFiles {
public:
    std::vector<std::uint8_t> index;
    std::shared_ptr<const std::vector<std::uint8_t>> stream;

    std::optional<std::vector<std::uint8_t>> read(const std::string& path) override {
        if (path == "bgm/ads.inf") return index;
        if (path.starts_with("bgm/")) return *stream;
        return std::nullopt;
    }
    std::string source_of(const std::string& path) override { return path.starts_with("bgm/") ? "disc" : ""; }
    std::optional<Stream> open_stream(const std::string& path) override {
        if (!path.starts_with("bgm/") || path == "bgm/ads.inf") return std::nullopt;
        auto bytes = stream;
        return Stream{bytes->size(), [bytes](std::uint64_t offset, void* out, std::size_t n) {
                          if (offset > bytes->size() || n > bytes->size() - offset) throw std::runtime_error("past the end");
                          std::memcpy(out, bytes->data() + offset, n);
                      }};
    }
    std::vector<std::string> list_dir(const std::string&) override { return {}; }
    std::shared_ptr<const torv::Volume> volume() override { return nullptr; }
};

// Stream selections start at 18, the first group's.
bool names_a_piece(const torv::bgm::Player& player, const std::string& identity) {
    if (!torv::bgm::is_stream(player.selection)) return false;
    const auto& group = player.index.groups[static_cast<std::size_t>(player.selection - 18)];
    for (const torv::sound::MadsTrack& t : group)
        if (identity == "bgm/" + t.file || identity == "bgm/i_" + t.file) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    static torv::AudioEngine engine("", std::make_unique<kelv::test::NoDevices>());
    kelv::fuzz::FieldInput in{data, size};
    Files files;
    files.index = in.bytes(in.un(2));
    const std::vector<std::uint8_t> steps = in.bytes(32);
    files.stream = std::make_shared<const std::vector<std::uint8_t>>(in.bytes(size));

    engine.stop_music();
    engine.forget_disc_music();
    torv::BgmOutput out(engine, files);
    torv::bgm::Player& player = engine.bgm();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::uint8_t step = steps[i];
        const int selection = static_cast<int>(step & 0x3F) - 4; // -4 to 59: neither, sequences, streams
        const int argument = (step & 0x80) ? torv::bgm::kIntroBit | (i & 3) : static_cast<int>(i % 5) - 1;
        (void)player.identity(out, selection, argument);
        (void)player.files(out, selection);
        const bool played = (step & 0x40) ? player.play_if_different(out, selection, argument, true, 0.5f)
                                          : player.play(out, selection, argument, i & 1, 1.0f, true);
        if (torv::bgm::is_stream(selection) && played) {
            check(names_a_piece(player, player.identity()));
            check(!player.track || player.identity() == "bgm/" + player.track->file);
        }
        (void)player.playing(out);
        (void)engine.play_sequence(files, "bgm:" + std::to_string(selection), 0.75f);
        if (i == 16) engine.forget_disc_music();
    }
    (void)out.music_index();
    player.stop(out);
    check(player.identity().empty() && player.selection == -1);
    return 0;
}
