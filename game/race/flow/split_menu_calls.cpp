/*
 * Answers the calls that the split-screen pause and result movies make by name, and turns pad
 * presses into key codes for their player. Each call handler upper-cases the name, matches it
 * against a fixed list and acts through the pointers and functions in its host struct, which are
 * checked before use because each may be empty. The result handler first resolves the row its
 * first value names, and its row queries then work from that one optional. Nothing is stored here:
 * the choice, the exit request and the board's changed marks live with the host.
 */
#include "game/race/flow/split_menu_calls.h"

#include "game/race/flow/race_frame.h"

namespace kelv::race {

namespace {

using Value = StrobePlayer::Value;

constexpr std::string_view kCarIcon = "_EXT_CARICON";
constexpr int kKeyConfirm = 32, kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40;

std::string upper(std::string text) {
    // Plain ASCII arithmetic, so the current locale cannot change which names match.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string first_text(const std::vector<Value>& args) { return args.empty() ? std::string() : args[0].to_string(); }

void play(const std::function<void(const std::string&)>& play_sound, const std::vector<Value>& args) {
    if (play_sound) play_sound(first_text(args));
}

StrobePlayer* player_of(const std::function<StrobePlayer*()>& player) { return player ? player() : nullptr; }

// The row a value names; the range is checked before the number is truncated.
std::optional<std::size_t> row_of(const std::vector<Value>& args, std::size_t rows) {
    if (args.empty()) return std::nullopt;
    const double n = args[0].to_number();
    // Negated comparisons refuse NaN, which fails both, before a cast that would be undefined for
    // it. With 3 rows, 2.9 gives row 2 and 3.0 gives none.
    if (!(n >= 0) || !(n < static_cast<double>(rows))) return std::nullopt;
    return static_cast<std::size_t>(n);
}

} // namespace

Value split_pause_call(const SplitPauseHost& host, const std::string& called, const std::vector<Value>& args) {
    const std::string name = upper(called);
    if (name == "EXIT_MENU") {
        if (host.choice) *host.choice = first_text(args);
    } else if (name == "PLAY_SOUND") {
        play(host.play_sound, args);
    } else if (name == "RETRYENABLE") {
        return Value::of(1.0);
    } else if (name == "CONFIRMEXIT" || name == "SCREENSETTINGENABLE") {
        return Value::of(0.0);
    } else if (name == "NAVIGATEALL" || name == "NAVIGATEVERTICAL") {
        if (StrobePlayer* p = player_of(host.player)) {
            p->vertical = true;
            // NAVIGATEVERTICAL also clears sideways movement left on by an earlier NAVIGATEALL.
            p->horizontal = name == "NAVIGATEALL";
        }
    }
    return Value();
}

Value split_result_call(const SplitResultHost& host, const std::string& called, const std::vector<Value>& args) {
    const std::string name = upper(called);
    ResultBoard* board = host.board;
    std::optional<std::size_t> row;
    if (board) row = row_of(args, board->rows.size());
    // A row is set only when there is a board, so testing the row also guards the pointer. Asking
    // goes through take_changed, not a plain read of the row.
    if (name == "CB_STABLE") return Value::boolean(row && board->take_changed(*row));
    if (name == "CB_ISVISIBLE") return Value::boolean(row.has_value());
    if (name == "CB_GETNAME") {
        const std::int32_t car = row ? board->rows[*row].car : -1;
        // The sign is tested before the cast, since -1 as an unsigned index would be huge. A
        // missing row takes the same path and answers an empty name.
        if (car < 0 || !host.car_names || static_cast<std::size_t>(car) >= host.car_names->size())
            return Value::of(std::string());
        return Value::of((*host.car_names)[static_cast<std::size_t>(car)]);
    }
    if (name == "CB_GETTIME") return Value::of(row ? board->rows[*row].text : std::string());
    if (name == "CB_PLAYERRANK") return Value::of(board ? static_cast<double>(board->player_row) : 0.0);
    if (name == "CB_ENABLEEXIT") return Value::of(1.0);
    if (name == "CB_RACEEXIT") {
        if (host.exit_requested) *host.exit_requested = true;
    } else if (name == "NAVIGATEALL") {
        if (StrobePlayer* p = player_of(host.player)) p->vertical = p->horizontal = true;
    } else if (name == "PLAY_SOUND") {
        play(host.play_sound, args);
    }
    return Value::of(0.0);
}

std::optional<std::size_t> car_icon_row(std::string_view place, std::size_t rows) {
    if (!place.starts_with(kCarIcon)) return std::nullopt;
    const std::string_view digits = place.substr(kCarIcon.size());
    // Nine digits give at most 999999999, so the sum below cannot overflow. Leading zeros count as
    // digits: "007" is n 7, row 6.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n < 1 || n > rows) return std::nullopt;
    return static_cast<std::size_t>(n - 1);
}

void split_menu_keys(StrobePlayer& player, std::uint16_t pressed, bool sideways) {
    const bool up = pressed & pad::kUp, down = pressed & pad::kDown;
    // Opposite directions pressed in the same frame cancel out and neither key is sent.
    if (up && !down) player.key(kKeyUp);
    if (down && !up) player.key(kKeyDown);
    if (sideways) {
        const bool left = pressed & pad::kLeft, right = pressed & pad::kRight;
        if (left && !right) player.key(kKeyLeft);
        if (right && !left) player.key(kKeyRight);
    }
    if (pressed & pad::kCross) player.key(kKeyConfirm);
}

} // namespace kelv::race
