// The race's vector-movie player over a parsed movie: restarted, advanced, keyed, pointed at,
// read, set and called with names the input chooses, by a host that calls back into the player
// (restarts, calls and pointer input from inside its callback). After each step the display
// list is read whole and a key and a pointer position chosen by the input are passed. Every
// call ends; the tree stays within its bounds and every record points into the movie.
// Every call the movie makes, and every call the operations make, also goes through the
// split-screen battle's pause and result hosts (over a two-row result board), and each step's
// key byte reaches the player as those menus pass keys.
//
// Input: a 16-bit length n, n bytes of operations, then the movie.

#include "engine/base/error.h"
#include "game/race/flow/split_menu_calls.h"
#include "game/race/movie/strobe_player.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

namespace {

using kelv::race::StrobePlayer;
using Value = StrobePlayer::Value;

struct Ops {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool more() const { return at < bytes.size(); }
    std::uint8_t byte() { return at < bytes.size() ? bytes[at++] : 0; }
    std::string name() {
        const std::size_t n = byte() % 24;
        std::string s;
        for (std::size_t i = 0; i < n && more(); ++i) s.push_back(static_cast<char>(byte()));
        return s;
    }
    Value value() {
        switch (byte() % 6) {
        case 0: return {};
        case 1: return Value::null();
        case 2: return Value::boolean(byte() & 1);
        case 3: return Value::of(static_cast<double>(static_cast<std::int8_t>(byte())));
        case 4: return Value::of(name());
        default: return Value::of(1e300);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t n = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    Ops ops{std::span(data + 2, n)};
    std::shared_ptr<const kelv::race::StrobeMovie> movie;
    try {
        movie = std::make_shared<const kelv::race::StrobeMovie>(
            kelv::race::StrobeMovie::parse(std::span(data + 2 + n, size - 2 - n)));
    } catch (const torv::FormatError&) {
        return 0;
    }
    StrobePlayer* self = nullptr;
    int calls = 0;
    std::string choice;
    bool exit_requested = false;
    kelv::race::ResultBoard board;
    board.begin(2, 0, "Lap", "Laps", false);
    board.rows[1].car = 1;
    board.rows[1].text = "1'02.345";
    const std::vector<std::string> names{"Alpha"};
    kelv::race::SplitPauseHost pause;
    pause.choice = &choice;
    pause.player = [&] { return self; };
    pause.play_sound = [](const std::string&) {};
    kelv::race::SplitResultHost result;
    result.board = &board;
    result.car_names = &names;
    result.exit_requested = &exit_requested;
    result.player = [&] { return self; };
    const auto split_hosts = [&](const std::string& name, const std::vector<Value>& args) {
        (void)kelv::race::split_pause_call(pause, name, args);
        (void)kelv::race::split_result_call(result, name, args);
        (void)kelv::race::car_icon_row(name, board.rows.size());
    };
    StrobePlayer player(movie, [&](const std::string& name, const std::vector<Value>& args) -> Value {
        ++calls;
        split_hosts(name, args);
        if (self && !name.empty()) {
            switch (static_cast<unsigned char>(name[0]) % 6) {
            case 0: self->restart(); break;
            case 1: return self->call(name.substr(1), name, args);
            case 2: self->advance(1.0f / 30); break;
            case 3: self->set("", name, args.empty() ? Value{} : args[0]); break;
            case 4: (void)self->point(static_cast<float>(name.size() * 10), 10, true); break;
            default: break;
            }
        }
        return args.empty() ? Value::of(name) : args.back();
    });
    self = &player;
    // Few steps of few frames: each call may spend the player's whole budget of work.
    for (int step = 0; step < 8 && ops.more(); ++step) {
        switch (ops.byte() % 9) {
        case 0: player.advance(static_cast<float>(ops.byte() % 5) / movie->fps); break;
        case 1: player.key(ops.byte()); break;
        case 2: player.go_to(static_cast<std::int8_t>(ops.byte()) * 3); break;
        case 3: player.restart(); break;
        case 4: {
            const std::string path = ops.name(), name = ops.name();
            std::vector<Value> args;
            for (int i = ops.byte() % 4; i > 0; --i) args.push_back(ops.value());
            (void)player.call(path, name, args);
            split_hosts(name, args);
            break;
        }
        case 5: {
            const std::string path = ops.name(), name = ops.name();
            (void)player.set(path, name, ops.value());
            break;
        }
        case 6: (void)player.variable(ops.name()); break;
        case 7:
            player.vertical = !player.vertical;
            if (ops.byte() & 1) player.horizontal = !player.horizontal;
            break;
        default: {
            const auto lines = player.tree();
            if (lines.size() > kelv::race::kStrobeMaxClips) std::abort();
            if (player.frame() < 0 || player.frame() >= movie->sprites[0].frames) std::abort();
            (void)player.state();
            break;
        }
        }
        std::size_t touched = 0;
        for (const auto& d : player.draw_list()) {
            if (d.group) touched += d.group->triangles.size();
            if (d.field) touched += d.field->text.size();
        }
        (void)touched;
        static constexpr int kKeys[] = {32, 37, 38, 39, 40};
        const std::uint8_t k = ops.byte();
        kelv::race::split_menu_keys(player, static_cast<std::uint16_t>(k << 4 | k << 12), k & 1);
        player.key(k < 160 ? kKeys[k % 5] : k);
        const std::uint8_t x = ops.byte(), y = ops.byte();
        (void)player.point(x == 255 ? NAN : static_cast<float>(x) * 3 - 20, static_cast<float>(y) * 2 - 20, ops.byte() & 1);
    }
    return 0;
}
