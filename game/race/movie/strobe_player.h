#pragma once

// The player of one parsed STRB movie: a tree of live clips, the main timeline and every
// playing sprite clip advanced at the movie's frame rate, clips made and retired as tracks
// enter and leave their frames, and the movie's action lists (frame actions, clip events,
// button conditions) queued and run first in first out by a stack machine over dynamic values.
// At most one button holds the focus, and one does while any is shown: keys and the pointer
// move and press it. The player does not draw; `draw_list` hands out what is to be painted.
//
// Limits: a queue pass takes at most 10000 entries, `advance` plays at most 600 frames, a run
// performs at most 200,000 actions. Beyond these: clips deeper than 64 levels, or beyond
// kStrobeMaxClips alive at once, are not made (like an index outside the movie); calls nest at
// most 64 levels (deeper gives undefined); each public call that runs code (`restart`,
// `advance`, `go_to`, `key`, `point`, `set`, `call`) has kStrobeEntryBudget units of work shared by all
// its runs and the clips it plays (an action is one unit, a long operand or a pushed text one
// more per 64 bytes, each part of a path read and each argument taken one more), after which runs end with undefined and queued lists wait for the next call.
// The budget keeps one call within a few milliseconds of a race frame, so a run never reaches
// its own 200,000 actions; the first call that spends it logs a warning. Texts made by Add2 above
// 1 MiB are undefined; stacks and arrays stop at 65,536 entries; the queue holds at most
// kStrobeMaxQueue entries; public calls that a host makes from its callback nest at most 64
// deep (deeper ones do nothing). Every array the player makes is kept and emptied at restart and
// destruction, so arrays holding themselves cannot leak. The values a movie keeps (clip variables,
// texts of text clips, the elements of arrays still in use) are weighed after each public call;
// past kStrobeMaxHeld bytes its scripts stop, with one logged warning, until `restart` frees them,
// so a movie that stores more every frame neither fills memory nor stalls the call that frees it.
//
// Clip values carry the clip's serial and read as undefined once the clip is gone; a restart
// asked while a run is going (from the host callback) waits until the outermost call returns;
// retired clips are freed once no queued entry names them.
//
// The host callback receives the names the movie calls exactly as the movie spelled them,
// with their arguments; a host dispatches on fixed names and never turns a name or an
// argument into a path or a command.
//
// Threads: a player belongs to one thread; the movie it shares is read-only.

#include "game/race/movie/strobe_movie.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::race {

inline constexpr std::size_t kStrobeMaxClips = 4096;
inline constexpr int kStrobeMaxDepth = 64;
inline constexpr std::uint64_t kStrobeEntryBudget = 50'000;
inline constexpr std::size_t kStrobeMaxQueue = 100'000;
inline constexpr std::size_t kStrobeMaxHeld = std::size_t{16} << 20;

class StrobePlayer {
public:
    struct Clip;
    struct Function;
    struct Impl;

    struct Value {
        enum class Kind : std::uint8_t { Undefined, Null, Boolean, Number, String, Clip, Function, Array };
        Kind kind = Kind::Undefined;
        double number = 0;
        std::string text;
        // Not owning; the player reads it only while the clip of `serial` is alive.
        StrobePlayer::Clip* clip = nullptr;
        std::uint64_t serial = 0;
        std::shared_ptr<StrobePlayer::Function> function;
        std::shared_ptr<std::vector<Value>> array;

        // Copies and moves carry only the payload of their kind (text, function or array);
        // nothing reads the others.
        Value() = default;
        Value(const Value& o);
        Value(Value&& o) noexcept;
        Value& operator=(const Value& o);
        Value& operator=(Value&& o) noexcept;
        ~Value() = default;

        static Value null();
        static Value boolean(bool b);
        static Value of(double n);
        static Value of(std::string s);
        static Value of(StrobePlayer::Clip* c);

        double to_number() const;
        bool truthy() const;
        std::string to_string() const;
    };

    struct Function {
        const std::vector<std::uint8_t>* code = nullptr;
        std::size_t start = 0, end = 0;
        std::vector<std::string> params;
        std::shared_ptr<const std::vector<std::string>> pool;
        StrobePlayer::Clip* clip = nullptr;
        std::uint64_t serial = 0;
        // Keeps `code` alive for a function handed outside the player.
        std::shared_ptr<const StrobeMovie> movie;
    };

    struct Clip {
        enum class Kind : std::uint32_t { Sprite, Button, Text };
        Kind kind = Kind::Sprite;
        std::uint32_t index = 0;
        std::string name;
        Clip* parent = nullptr;
        std::uint64_t slot = 0;
        std::int32_t frame = 0;
        bool playing = true;
        bool visible = true;
        bool inactive = false;
        std::int32_t frozen = 0;
        std::optional<float> x, y;
        std::map<std::string, Value> variables;
        std::map<std::uint64_t, std::unique_ptr<Clip>> children;
        std::array<std::unique_ptr<Clip>, 3> states;
        std::string text;
        std::uint64_t serial = 0;
        int level = 0; // 0 for the root

        Clip(Impl& owner);
        ~Clip();
        Clip(const Clip&) = delete;
        Clip& operator=(const Clip&) = delete;

    private:
        Impl& owner_;
    };

    using Host = std::function<Value(const std::string&, const std::vector<Value>&)>;

    StrobePlayer(std::shared_ptr<const StrobeMovie> movie, Host host);
    ~StrobePlayer();
    StrobePlayer(const StrobePlayer&) = delete;
    StrobePlayer& operator=(const StrobePlayer&) = delete;

    void restart();
    void advance(float seconds);
    void go_to(int frame);
    int frame() const;
    std::string state() const;
    // One line a clip: path, two spaces, kind word, index, " frame " and the frame, " hidden"
    // when hidden, and a text clip's text in double quotes.
    std::vector<std::string> tree() const;
    // Stores the key code and runs the key-down events of every clip; then 32 presses the
    // focused button, 37 and 39 move the focus sideways while `horizontal` is set, 38 and 40
    // up and down while `vertical` is set.
    void key(int code);
    // The pointer in stage units: focuses the button under it, and presses it when `pressed`
    // and it already had the focus. True when a button lies under the pointer.
    bool point(float x, float y, bool pressed);

    // One record a triangle group of a visible shape, a text field or an external place, in
    // painting order. The pointers lead into the movie.
    struct Draw {
        const StrobeMovie::Shape::Group* group = nullptr;
        const StrobeMovie::TextField* field = nullptr;
        std::string text;
        std::string external;
        // A point (u, v) maps to (a·u + c·v + tx, b·u + d·v + ty): [a, b, c, d, tx, ty].
        std::array<float, 6> matrix{1, 0, 0, 1, 0, 0};
        // A colour c (0 to 1 a channel, R, G, B, A) shows as c·multiply + offset.
        std::array<float, 4> multiply{1, 1, 1, 1};
        std::array<float, 4> offset{0, 0, 0, 0};
        // The mask rectangle (x min, y min, x max, y max) in stage units; it may be empty (a
        // minimum above its maximum) where masks do not overlap.
        bool clipped = false;
        std::array<float, 4> clip{0, 0, 0, 0};
    };
    // Changes nothing: the same list until a frame, input or a host call changes the player.
    std::vector<Draw> draw_list() const;

    Value variable(const std::string& name) const;
    bool set(const std::string& path, const std::string& name, const Value& value);
    Value call(const std::string& path, const std::string& name, const std::vector<Value>& args);

    bool vertical = true;
    bool horizontal = true;

private:
    std::unique_ptr<Impl> impl;
};

inline StrobePlayer::Value::Value(const Value& o) : kind(o.kind), number(o.number), clip(o.clip), serial(o.serial) {
    if (kind == Kind::String) text = o.text;
    else if (kind == Kind::Function) function = o.function;
    else if (kind == Kind::Array) array = o.array;
}

inline StrobePlayer::Value::Value(Value&& o) noexcept : kind(o.kind), number(o.number), clip(o.clip), serial(o.serial) {
    if (kind == Kind::String) text = std::move(o.text);
    else if (kind == Kind::Function) function = std::move(o.function);
    else if (kind == Kind::Array) array = std::move(o.array);
}

// The old array is released last, after every read of `o`, which may lie inside it.
inline StrobePlayer::Value& StrobePlayer::Value::operator=(const Value& o) {
    if (this == &o) return *this;
    const Kind k = o.kind;
    const double n = o.number;
    Clip* const c = o.clip;
    const std::uint64_t s = o.serial;
    std::shared_ptr<std::vector<Value>> a = k == Kind::Array ? o.array : nullptr;
    if (k == Kind::String) text = o.text;
    else if (kind == Kind::String) text.clear();
    function = k == Kind::Function ? o.function : nullptr;
    kind = k;
    number = n;
    clip = c;
    serial = s;
    array = std::move(a);
    return *this;
}

inline StrobePlayer::Value& StrobePlayer::Value::operator=(Value&& o) noexcept {
    if (this == &o) return *this;
    const Kind k = o.kind;
    const double n = o.number;
    Clip* const c = o.clip;
    const std::uint64_t s = o.serial;
    std::shared_ptr<std::vector<Value>> a = k == Kind::Array ? std::move(o.array) : nullptr;
    if (k == Kind::String) text = std::move(o.text);
    else if (kind == Kind::String) text.clear();
    if (k == Kind::Function) function = std::move(o.function);
    else function.reset();
    kind = k;
    number = n;
    clip = c;
    serial = s;
    array = std::move(a);
    return *this;
}

} // namespace kelv::race
