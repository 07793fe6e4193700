/*
 * Runs one movie as a tree of clips grown from sprite 0, together with the small stack machine
 * that executes the movie's action lists. `advance` plays whole frames: `tick` moves the playing
 * clips, `enter` makes or retires children to match the new frame, and both put actions into one
 * queue that `run_queue` then executes. Scripts reach clips, arrays and the host by name, and may
 * call back into the public methods. Public calls that change the player hold an `Entry`; the
 * outermost one refills the work budget and, on its way out, does deferred restarts, frees retired
 * clips and weighs the kept values. Queue entries and the focus are raw clip pointers, so a
 * removed clip is parked in `retired` and not deleted on the spot. Drawing changes no clip and
 * yields a flat list in track order.
 */
#include "game/race/movie/strobe_player.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/base/saturate.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <locale.h>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kelv::race {

using namespace std::string_view_literals;
using Value = StrobePlayer::Value;
using Kind = StrobePlayer::Value::Kind;
using Clip = StrobePlayer::Clip;
using ClipKind = StrobePlayer::Clip::Kind;
using Function = StrobePlayer::Function;
using Pool = std::shared_ptr<const std::vector<std::string>>;

namespace {

// Serials are unique in the process, so a clip value handed from one player to another
// never names the other's clip.
std::atomic<std::uint64_t> next_serial{1};

// Instructions one `run` may execute; a called function is a run of its own with its own count,
// while the work budget is shared by them all.
constexpr int kRunSteps = 200'000;
// A call with a larger count takes 64 arguments and leaves the others on the operand stack.
constexpr std::size_t kMaxArgs = 64;
// Pushes onto a full operand stack are dropped without ending the run.
constexpr std::size_t kMaxStack = 65'536;
// Length at which the script method `push` stops adding; the arguments beyond it are ignored.
constexpr std::size_t kMaxArray = 65'536;
// Stores by index take 0 to 999 only, so one assignment can stretch an array to at most 1000
// elements.
constexpr std::size_t kMaxAssigned = 1000;
// Longest string the add instruction builds; a longer result becomes undefined. Without it,
// doubling a string in a loop would outgrow memory in a few dozen steps.
constexpr std::size_t kMaxText = std::size_t{1} << 20;
// Queue entries one `run_queue` takes. Actions may queue further actions, so a pair that keeps
// requeueing itself would otherwise hold the pass until the budget ran out.
constexpr std::size_t kQueuePass = 10'000;
// Frames one `advance` may play, 20 seconds' worth at 30 frames a second.
constexpr int kMaxFrames = 600;

// What the script name `Key` evaluates to: a string marked by a leading 0x01 byte, so that
// ordinary text "Key" is not mistaken for it. The explicit length 4 counts that byte and the three
// letters.
const std::string kKeyObject("\x01Key", 4);

// Folds A to Z only, whatever the process locale; other bytes, including those of UTF-8 sequences,
// must match exactly.
bool same_lowered(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The same folding as `same_lowered`, used to make map keys. Variables, locals and parameters are
// stored under lowered names, so a lookup that skipped this would not find a name containing
// capitals.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Created at first use and kept for the life of the process. Number reading goes through it so
// that a host which sets a locale with a decimal comma does not change what "1.5" means to a
// script.
locale_t c_locale() {
    static const locale_t l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return l;
}

// The longest prefix strtod reads in the POSIX locale; false when it reads nothing.
bool read_number(const std::string& s, double& out) {
    // As with strtod, leading blanks are skipped and trailing text is ignored: "12px" reads as 12,
    // while "px" and the empty string read nothing.
    const char* begin = s.c_str();
    char* end = nullptr;
    out = strtod_l(begin, &end, c_locale());
    return end != begin;
}

// NaN stands for text that holds no number, which makes index and position checks fail further on.
double number_of(const std::string& s) {
    double d = 0;
    return read_number(s, d) ? d : NAN;
}

// Limits to the 32-bit range but returns 64 bits, so that callers can subtract 1 from the smallest
// value without overflow.
std::int64_t truncated(double d) { return torv::saturate_cast<std::int32_t>(d); }

// Names are in lower case because `get_member` looks them up with a lowered key. The arrow codes
// 37 to 40 and the space code 32 are the ones `press_key` acts on.
const std::map<std::string, int>& key_codes() {
    static const std::map<std::string, int> codes{{"left", 37},  {"up", 38},     {"right", 39},  {"down", 40},
                                                  {"space", 32}, {"enter", 13}, {"escape", 27}, {"shift", 16}};
    return codes;
}

// Add2's and the position setters' reading: Null 0, Boolean and Number their number.
double plain_number(const Value& v) {
    // Unlike `Value::to_number`, this does not parse strings: they give NaN, as do undefined
    // values and objects.
    if (v.kind == Kind::Null) return 0;
    if (v.kind == Kind::Boolean || v.kind == Kind::Number) return v.number;
    return NAN;
}

} // namespace

Value Value::null() {
    Value v;
    v.kind = Kind::Null;
    return v;
}

// The number is set along with the kind, because arithmetic and `loose_equal` read a boolean's
// `number` directly as 1 or 0.
Value Value::boolean(bool b) {
    Value v;
    v.kind = Kind::Boolean;
    v.number = b ? 1.0 : 0.0;
    return v;
}

Value Value::of(double n) {
    Value v;
    v.kind = Kind::Number;
    v.number = n;
    return v;
}

Value Value::of(std::string s) {
    Value v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
}

// A null pointer becomes undefined, so lookups can wrap their result without a test. The serial is
// copied beside the pointer so that `alive` can later check the clip without touching its memory.
Value Value::of(StrobePlayer::Clip* c) {
    Value v;
    if (!c) return v;
    v.kind = Kind::Clip;
    v.clip = c;
    v.serial = c->serial;
    return v;
}

// Strings are parsed by their longest numeric prefix. Kinds with no numeric reading, such as
// undefined, clips, arrays and functions, give NaN.
double Value::to_number() const {
    switch (kind) {
    case Kind::Null: return 0;
    case Kind::Boolean:
    case Kind::Number: return number;
    case Kind::String: return number_of(text);
    default: return NAN;
    }
}

// A string that starts with a number is judged by that number, so "0" and "0.0" are false; other
// text is true unless empty. Undefined, null and arrays end in the default and are false.
bool Value::truthy() const {
    switch (kind) {
    case Kind::Boolean: return number != 0;
    case Kind::Number: return number != 0 && !std::isnan(number);
    case Kind::String: {
        if (text.empty()) return false;
        double d = 0;
        return read_number(text, d) ? d != 0 : true;
    }
    case Kind::Clip:
    case Kind::Function: return true;
    default: return false;
    }
}

// Undefined, clips, arrays and functions become the empty string, which callers treat as "no
// name".
std::string Value::to_string() const {
    switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return number != 0 ? "true" : "false";
    case Kind::String: return text;
    case Kind::Number: {
        if (std::isnan(number)) return "NaN";
        // Whole numbers print without a point or exponent: 3.0 gives "3". The bound keeps the
        // conversion to 64 bits in range and sends infinities to the general format below.
        if (number == std::floor(number) && std::fabs(number) < 1e15)
            return std::to_string(static_cast<std::int64_t>(number));
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3. Sign, digits,
        // point and exponent fit well within 32 bytes.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.15g", number);
        return buffer;
    }
    default: return "";
    }
}

// The whole mutable state of a player, apart from the navigation flags that are read through
// `owner`.
struct StrobePlayer::Impl {
    // What one run can see: its clip, its named locals, its registers and its constants. Locals
    // and registers vanish with the run; clip variables outlast it.
    struct Frame {
        Clip* clip = nullptr;
        std::map<std::string, Value> locals;
        // Made by the first register store; registers read as undefined before.
        std::unique_ptr<std::array<Value, 4>> registers;
        // The constant pool in force: the caller's, which outlives the run, or `own`.
        const Pool* pool = nullptr;
        // Filled by the constant pool instruction, after which `pool` points at this member. The
        // frame must therefore stay where it is while it is in use.
        Pool own;
    };

    // Declared first so that it outlives every clip.
    std::unordered_map<std::uint64_t, Clip*> live;
    // Shared ownership: script functions hold it too, since their code pointer leads into the
    // movie's action lists.
    std::shared_ptr<const StrobeMovie> movie;
    // Receives calls whose name no script function or built-in method answers. It may be empty,
    // and it may call back into the player.
    Host host;
    std::unique_ptr<Clip> root;
    // Clips taken out of the tree but not yet deleted, because a running script or a queue entry
    // may still point at them. `collect` frees them once the outermost public call ends.
    std::vector<std::unique_ptr<Clip>> retired;
    // Actions waiting to run, each with the clip it runs in, oldest first. The pointers are raw;
    // `retired` keeps their clips in memory.
    std::deque<std::pair<Clip*, std::int32_t>> queue;
    // The clips made by enter, on a stack every tick shares (a nested tick works above its
    // parent's entries and pops back to its own base); `tick` empties it between frames.
    std::vector<Clip*> born;
    // Depth of `tick` calls. `enter` records new clips in `born` only while this is above zero, so
    // jumps made by scripts leave no entries behind.
    int ticking = 0;
    // The length of the last display list, reserved for the next one.
    std::size_t last_records = 0;
    // The button with the focus, or null. `forget` clears it when the button leaves the tree, and
    // `check_focus` replaces it when the button can no longer take part.
    Clip* focused = nullptr;
    // Frames for which the focused button still shows its pressed look; `advance` counts it down
    // once per frame played.
    std::int32_t press_frames = 0;
    // The code that `Key.getCode` returns. `do_restart` leaves it as it is.
    std::int32_t last_key = 0;
    // Time owed to the movie, in frames rather than seconds; the fraction left after playing
    // carries over to the next call.
    float clock = 0;
    StrobePlayer* owner = nullptr;

    // Holds a reference to each array made by `new_array`. Arrays can contain themselves, so
    // reference counting alone would not free them; through this list they can be emptied. A use
    // count of 1 means that nothing but the list holds the array.
    std::vector<std::shared_ptr<std::vector<Value>>> arrays;
    // Length of the list at which the next sweep happens.
    std::size_t prune_at = 64;
    // Depth of public calls now in progress: above 1, the host has called back in.
    int entries = 0;
    // Depth of script runs now in progress, which bounds script recursion in `call`.
    int runs = 0;
    // Work left to the outermost public call, shared by the ticks, scripts and nested calls inside
    // it.
    std::uint64_t budget = kStrobeEntryBudget;
    // Set when a restart is asked for during another public call; loops stop early on it and
    // `settle` carries it out.
    bool restart_pending = false;
    // Lasts for the player's whole life, restarts included, so the log gets the message once.
    bool warned = false;
    // Set once the kept values pass kStrobeMaxHeld: no script runs until a restart.
    bool stopped = false;
    // Set by every store into a clip or an array: only then can the kept values have grown.
    bool grown = false;
    bool warned_held = false;
    Pool empty_pool = std::make_shared<const std::vector<std::string>>();

    // Clips go before arrays. While the list still holds its references, destroying a clip's
    // variables frees no listed array, and `clear_arrays` can then take the arrays apart one by
    // one. The queue goes first because it points at clips.
    ~Impl() {
        queue.clear();
        retired.clear();
        root.reset();
        clear_arrays();
    }

    // --- bookkeeping ---

    struct Entry {
        Impl& i;
        // Only the outermost call refills the budget. A host that calls back in works on what is
        // left and so cannot extend a script's allowance.
        explicit Entry(Impl& impl) : i(impl) {
            if (i.entries++ == 0) i.budget = kStrobeEntryBudget;
        }
        // Runs on each way out of a public method. Cleanup waits for the count to reach zero,
        // because until then an outer call may have a script running in a clip that cleanup would
        // free.
        ~Entry() {
            if (--i.entries == 0) {
                if (i.spent()) i.warn_spent();
                i.settle();
            }
        }
    };
    struct Depth {
        int& n;
        // Scoped counter for `ticking` and `runs`; the destructor lowers it again on early returns
        // too.
        explicit Depth(int& d) : n(d) { ++n; }
        ~Depth() { --n; }
    };

    // A host that calls back into the player from its callback nests public calls; past the
    // call depth they do nothing, so such a host cannot exhaust the native stack.
    bool nested_too_deep() const { return entries >= kStrobeMaxDepth; }
    // Stops at zero instead of wrapping, as the budget is unsigned: charging 5 with 3 left gives
    // 0.
    void charge(std::uint64_t n) { budget = n > budget ? 0 : budget - n; }
    bool spent() const { return budget == 0; }
    void warn_spent() {
        if (warned) return;
        warned = true;
        torv::log_message(torv::LogLevel::Warn,
                          "Vector movie: a call spent its %llu units of work; its script was cut short and queued "
                          "scripts wait for the next frame",
                          static_cast<unsigned long long>(kStrobeEntryBudget));
    }

    // End of the outermost public call. The restart comes first, so that the collecting and
    // weighing below see the new tree.
    void settle() {
        if (restart_pending) {
            restart_pending = false;
            // Counts the restart as a public call. Its scripts may reach the host, and a restart
            // asked for there is then deferred again instead of recursing into this function.
            ++entries;
            budget = kStrobeEntryBudget;
            do_restart();
            --entries;
        }
        // No script is running here, so retired clips can be deleted unless a leftover queue entry
        // still names them.
        collect();
        prune_arrays();
        // Weighing walks the live clips and arrays, so it is skipped when nothing was stored since
        // the last time. The flag is cleared first, whatever the outcome.
        const bool weigh = grown;
        grown = false;
        // From here `run` returns at once. The timeline, focus and drawing carry on, and
        // `do_restart` lifts the stop.
        if (weigh && !stopped && held_bytes() > kStrobeMaxHeld) {
            stopped = true;
            if (!warned_held) {
                warned_held = true;
                torv::log_message(torv::LogLevel::Warn,
                                  "Vector movie: it keeps more than %zu bytes of values; its scripts stop until it "
                                  "restarts",
                                  kStrobeMaxHeld);
            }
        }
    }

    // An array value counts only its own size here. The elements are counted through `arrays`, so
    // an array shared by several variables is not counted repeatedly.
    static std::size_t weight(const Value& v) { return sizeof(Value) + (v.kind == Kind::String ? v.text.size() : 0); }
    // The bytes of what the movie keeps between calls, counted up to just past kStrobeMaxHeld.
    // An array only the player's list still holds is garbage and weighs nothing.
    std::size_t held_bytes() const {
        // The total is compared after each clip and each array, so a movie far above the limit
        // does not cost a full walk. Retired clips count until deleted, since they stay in `live`.
        std::size_t total = 0;
        for (const auto& [serial, clip] : live) {
            total += clip->text.size();
            for (const auto& [name, value] : clip->variables) total += name.size() + weight(value);
            if (total > kStrobeMaxHeld) return total;
        }
        for (const auto& a : arrays) {
            if (a.use_count() == 1) continue;
            for (const Value& v : *a) total += weight(v);
            if (total > kStrobeMaxHeld) return total;
        }
        return total;
    }

    void clear_arrays() {
        // Emptying every array first breaks cycles, and no array is then freed inside another's
        // destruction, however deeply they nest.
        for (auto& a : arrays) a->clear();
        arrays.clear();
        prune_at = 64;
    }
    // The threshold follows the survivors, which keeps sweeps rare: with 100 arrays left the next
    // sweep is at 200, with 20 left at 64. Arrays that hold each other in a cycle have higher use
    // counts and stay until `clear_arrays`.
    void prune_arrays() {
        if (arrays.size() < prune_at) return;
        std::erase_if(arrays, [](const auto& a) { return a.use_count() == 1; });
        prune_at = std::max<std::size_t>(64, arrays.size() * 2);
    }
    // The only place that makes array values. An array made elsewhere would escape both the
    // weighing and the breaking of cycles.
    Value new_array(std::vector<Value> elements) {
        prune_arrays();
        grown = true;
        Value v;
        v.kind = Kind::Array;
        v.array = std::make_shared<std::vector<Value>>(std::move(elements));
        arrays.push_back(v.array);
        return v;
    }

    // Finds the clip by serial and merely compares the address, so a stale pointer is not
    // dereferenced. A new clip at a reused address has another serial and does not match.
    Clip* alive(std::uint64_t serial, Clip* expected) const {
        const auto it = live.find(serial);
        return it != live.end() && it->second == expected ? it->second : nullptr;
    }
    Clip* clip_of(const Value& v) const { return v.kind == Kind::Clip ? alive(v.serial, v.clip) : nullptr; }
    // A clip value whose clip is gone reads as undefined.
    Value resolve(const Value& v) const {
        if (v.kind == Kind::Clip && !clip_of(v)) return {};
        return v;
    }

    // Frees the retired clips that no queued entry names.
    void collect() {
        // Gathers the clips named by the queue once, then tests each retired tree against that
        // set.
        if (retired.empty()) return;
        std::unordered_set<const Clip*> named;
        for (const auto& e : queue) named.insert(e.first);
        std::erase_if(retired, [&](const std::unique_ptr<Clip>& c) { return !names_any(*c, named); });
    }
    // A queue entry may name a clip deep inside a retired one, so children and button states are
    // searched as well; freeing the outer clip would free them all.
    static bool names_any(const Clip& c, const std::unordered_set<const Clip*>& named) {
        if (named.count(&c)) return true;
        for (const auto& [slot, child] : c.children)
            if (names_any(*child, named)) return true;
        for (const auto& s : c.states)
            if (s && names_any(*s, named)) return true;
        return false;
    }

    // Entries beyond the limit are dropped. The action index is not checked here; `run_queue`
    // skips bad ones.
    void enqueue(Clip* clip, std::int32_t action) {
        if (queue.size() < kStrobeMaxQueue) queue.emplace_back(clip, action);
    }

    // Null for the root and for button states, whose parent is no sprite. Otherwise the slot is
    // the track's index in the parent's sprite.
    const StrobeMovie::Track* track_of(const Clip& c) const {
        if (!c.parent || c.parent->kind != ClipKind::Sprite) return nullptr;
        const auto& tracks = movie->sprites[c.parent->index].tracks;
        return c.slot < tracks.size() ? &tracks[c.slot] : nullptr;
    }

    // --- timeline ---

    void do_restart() {
        // The queue and focus are dropped before the clips they point at. The old root is
        // destroyed before the new one is made, and arrays are emptied once no clip refers to
        // them.
        stopped = false;
        queue.clear();
        focused = nullptr;
        retired.clear();
        root.reset();
        clear_arrays();
        root = std::make_unique<Clip>(*this);
        press_frames = 0;
        clock = 0;
        // Builds the first frame and queues its actions; they run before a button is chosen, so
        // they can still hide or inactivate buttons.
        enter(*root);
        run_queue();
        check_focus();
    }

    // Brings a sprite's children in line with its current frame, then queues that frame's actions.
    // Children that stay keep their state. Calling it twice on one frame makes no second child but
    // does queue the frame's actions again.
    void enter(Clip& clip) {
        if (clip.kind != ClipKind::Sprite) return;
        const StrobeMovie::Sprite& sprite = movie->sprites[clip.index];
        const std::int32_t f = clip.frame;
        // Sprites with fewer than 64 tracks add nothing here; larger ones pay for the length of
        // the walk.
        charge(sprite.tracks.size() / 64);
        // Children are keyed by track index, so one pass walks both in step.
        auto it = clip.children.begin();
        for (std::size_t i = 0; i < sprite.tracks.size(); ++i) {
            const StrobeMovie::Track& t = sprite.tracks[i];
            // The range is half open: a track with first 2 and end 5 is present on frames 2, 3 and
            // 4.
            const bool present = t.first <= f && f < t.end;
            while (it != clip.children.end() && it->first < i) ++it;
            const bool has = it != clip.children.end() && it->first == i;
            if (present && !has &&
                (t.kind == StrobeMovie::kSpriteTrack || t.kind == StrobeMovie::kTextTrack ||
                 t.kind == StrobeMovie::kButtonTrack)) {
                // Null when an index is bad or a clip limit is reached. The track then has no
                // child, and the next `enter` on a frame that has the track tries again.
                if (auto c = make(t, i, &clip)) {
                    if (ticking) born.push_back(c.get());
                    clip.children.emplace_hint(it, i, std::move(c));
                }
            } else if (!present && has) {
                // The focus has to be dropped before the clip leaves the tree, and the clip is
                // parked rather than deleted because a script may be running in it.
                forget(*it->second);
                retired.push_back(std::move(it->second));
                it = clip.children.erase(it);
            }
        }
        // Comes after the children are made, so whatever a new child queued runs before this
        // timeline's own actions.
        for (const auto& fa : sprite.frame_actions)
            if (fa.frame == f) enqueue(&clip, fa.action);
    }

    // Null at the depth or count limit. The depth limit also ends sprites that contain themselves,
    // which would otherwise build children without end. Retired clips still count towards the
    // total.
    std::unique_ptr<Clip> new_clip(Clip* parent) {
        if (parent->level >= kStrobeMaxDepth || live.size() >= kStrobeMaxClips) return nullptr;
        auto c = std::make_unique<Clip>(*this);
        c->parent = parent;
        c->level = parent->level + 1;
        return c;
    }

    // Makes the clip for one track, with everything below it. A bad button or sprite index gives
    // no clip, while a text clip with a bad field index is still made, without text.
    std::unique_ptr<Clip> make(const StrobeMovie::Track& t, std::size_t slot, Clip* parent) {
        const StrobeMovie& m = *movie;
        if (t.kind == StrobeMovie::kButtonTrack && t.index >= m.buttons.size()) return nullptr;
        if (t.kind == StrobeMovie::kSpriteTrack && t.index >= m.sprites.size()) return nullptr;
        auto c = new_clip(parent);
        if (!c) return nullptr;
        c->slot = slot;
        c->name = t.name;
        c->index = t.index;
        if (t.kind == StrobeMovie::kButtonTrack) {
            c->kind = ClipKind::Button;
            const StrobeMovie::Button& b = m.buttons[t.index];
            const std::uint16_t shown[3] = {b.up, b.over, b.down};
            // States 0, 1 and 2 are the up, over and down looks, each a sprite clip of its own
            // parented to the button. An index outside the sprites leaves its slot null, and
            // `draw` falls back to the up look.
            for (std::size_t k = 0; k < 3; ++k) {
                if (shown[k] >= m.sprites.size()) continue;
                auto s = new_clip(c.get());
                if (!s) continue;
                s->index = shown[k];
                // The index must be set before this, as `enter` takes the tracks and actions from
                // it.
                enter(*s);
                c->states[k] = std::move(s);
            }
        } else if (t.kind == StrobeMovie::kSpriteTrack) {
            // Entering first puts the actions of the clip's own first frame, and those of its
            // children, ahead of its load events.
            enter(*c);
            for (const auto& e : t.events)
                if ((e.flags & StrobeMovie::kLoad) && e.action >= 0) enqueue(c.get(), e.action);
        } else {
            c->kind = ClipKind::Text;
            if (t.index < m.text_fields.size()) c->text = m.text_fields[t.index].text;
        }
        return c;
    }

    // Clears the focus if it lies anywhere below the clip. Button states need no visit, because
    // `buttons` does not look inside a button and so nothing there can be focused.
    void forget(Clip& clip) {
        if (focused == &clip) focused = nullptr;
        for (auto& [slot, child] : clip.children) forget(*child);
    }

    // One frame for a clip and all below it: the clip itself, then its older children, then the
    // queueing of their frame events, then its button states. No script runs here; `run_queue`
    // does that afterwards.
    void tick(Clip& clip) {
        charge(1);
        // Clips made by this frame's enter are not ticked; removed ones have left `children`.
        // Ticking a child changes only what lies below it, never this clip's children.
        const std::size_t born_base = born.size();
        // Raised before `enter`, so that children made by it are recorded in `born`.
        const Depth in_tick(ticking);
        if (clip.kind == ClipKind::Sprite && clip.playing) {
            const std::int32_t frames = movie->sprites[clip.index].frames;
            // A sprite of one frame is not entered again, so its frame actions run when it appears
            // and not on every tick.
            if (frames >= 2) {
                // Wraps to the start: with 3 frames the sequence is 0, 1, 2, 0.
                clip.frame = (clip.frame + 1) % frames;
                enter(clip);
            }
        }
        // Taken before the children tick, since their own births go above this point. The entries
        // from `born_base` to here are the clips this frame just made.
        const std::size_t born_end = born.size();
        for (auto& [slot, child] : clip.children) {
            Clip* const c = child.get();
            // Most frames make no clip, and then no search is done. A clip made in this frame must
            // show its first frame, so it is not advanced yet.
            if (born_end > born_base &&
                std::find(born.begin() + static_cast<std::ptrdiff_t>(born_base),
                          born.begin() + static_cast<std::ptrdiff_t>(born_end), c) !=
                    born.begin() + static_cast<std::ptrdiff_t>(born_end))
                continue;
            tick(*c);
        }
        // Pops this clip's births, leaving the parent's entries untouched below.
        born.resize(born_base);
        if (clip.kind == ClipKind::Sprite) {
            // Newly made children get their frame event too, although they were not advanced.
            for (auto& [slot, child] : clip.children) {
                const StrobeMovie::Track* t = track_of(*child);
                if (!t) continue;
                for (const auto& e : t->events)
                    if ((e.flags & StrobeMovie::kEnterFrame) && e.action >= 0) enqueue(child.get(), e.action);
            }
        }
        // The states of a button advance together, whether shown or not.
        for (auto& s : clip.states)
            if (s) tick(*s);
    }

    // Actions queued by a running action join the same pass. What the limits leave over stays
    // queued for a later pass.
    void run_queue() {
        std::size_t taken = 0;
        // A pending restart stops the pass because the restart throws the queue away.
        while (!queue.empty() && taken < kQueuePass && !spent() && !restart_pending) {
            // Copied and popped before running: the script may add entries or, through the host,
            // start another pass on this same queue.
            const auto [clip, action] = queue.front();
            queue.pop_front();
            ++taken;
            // Negative and out-of-range actions are skipped but still count against the pass.
            if (action < 0 || static_cast<std::size_t>(action) >= movie->actions.size()) continue;
            const auto& code = movie->actions[static_cast<std::size_t>(action)];
            // The clip may be removed by its own script; it stays in memory because nothing is
            // collected before the outermost call ends.
            run(code, 0, code.size(), clip, nullptr, empty_pool);
        }
    }

    // --- buttons, focus and keys ---

    using Matrix = std::array<float, 6>;
    // Six numbers: x' = m0·x + m2·y + m4 and y' = m1·x + m3·y + m5.
    static constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};
    // Condition bits that `conditions` tests, for gaining the focus and for being pressed.
    static constexpr std::uint16_t kFocusBits = 0x0001, kPressBits = 0x0004;
    // The key code that presses the focused button, the one scripts know as `Key.SPACE`.
    static constexpr std::int32_t kPressCode = 32;

    // m · l: a point maps through l first, then m.
    static Matrix times(const Matrix& m, const Matrix& l) {
        // Example: {2,0,0,2,10,0} times a move by (3, 4) places the origin at (2·3 + 10, 2·4) =
        // (16, 8). The outer scale acts on the inner move, so the order of the arguments matters.
        return {m[0] * l[0] + m[2] * l[1], m[1] * l[0] + m[3] * l[1], m[0] * l[2] + m[2] * l[3],
                m[1] * l[2] + m[3] * l[3], m[0] * l[4] + m[2] * l[5] + m[4], m[1] * l[4] + m[3] * l[5] + m[5]};
    }
    // Scales first, then turns by `rotation` in radians, then moves. The position is passed apart
    // from the key because a script may have replaced it.
    static Matrix local(const StrobeMovie::Key& k, float x, float y) {
        // cos 0 and sin 0 are exactly 1 and 0: most keys turn nothing.
        const float c = k.rotation == 0 ? 1.0f : std::cos(k.rotation);
        const float s = k.rotation == 0 ? 0.0f : std::sin(k.rotation);
        return {c * k.scale_x, s * k.scale_x, -s * k.scale_y, c * k.scale_y, x, y};
    }
    // The placement of a clip's track key in its parent's frame, with the clip's overrides.
    Matrix local_of(const Clip& c) const {
        const StrobeMovie::Track* t = track_of(c);
        if (!t) return kIdentity;
        // The parent's frame picks the key, not the clip's own frame: a child is moved by the
        // timeline it sits on.
        const StrobeMovie::Key& k = t->key_at(c.parent->frame);
        // An override replaces that coordinate of the key on every frame; the other coordinate,
        // the scale and the rotation keep following the track.
        return local(k, c.x ? *c.x : k.x, c.y ? *c.y : k.y);
    }

    // The buttons that may take the focus, in tree order.
    void buttons(Clip& clip, std::vector<Clip*>& list) {
        // A hidden clip hides everything below it. Buttons are not searched for further buttons,
        // and inactive ones are left out.
        for (auto& [slot, child] : clip.children) {
            if (!child->visible) continue;
            if (child->kind == ClipKind::Sprite) buttons(*child, list);
            else if (child->kind == ClipKind::Button && !child->inactive) list.push_back(child.get());
        }
    }
    std::vector<Clip*> all_buttons() {
        std::vector<Clip*> list;
        buttons(*root, list);
        return list;
    }

    // True if the clip or one of its ancestors is named "default", in any case.
    static bool under_default(const Clip* c) {
        static const std::string kDefault = "default";
        for (; c; c = c->parent)
            if (same_lowered(c->name, kDefault)) return true;
        return false;
    }

    // Button state clips have no track of their own (their parent is the button), so they
    // stand where their button stands.
    Matrix world(const Clip& clip) const {
        // Multiplies from the clip outward, each ancestor's placement on the left, and ends at the
        // root, which has none.
        Matrix m = kIdentity;
        for (const Clip* c = &clip; c && c->parent; c = c->parent) m = times(local_of(*c), m);
        return m;
    }

    using Box = std::array<float, 4>;
    // Starts inside out, so the first point replaces all four limits. A box that is still inside
    // out has met no contents.
    static constexpr Box kEmptyBox{1e30f, 1e30f, -1e30f, -1e30f};
    // All four corners are mapped, because under rotation any of them can become the extreme one.
    static void grow(Box& box, const Matrix& m, const std::array<float, 4>& bounds) {
        for (const float u : {bounds[0], bounds[2]})
            for (const float v : {bounds[1], bounds[3]}) {
                const float x = m[0] * u + m[2] * v + m[4], y = m[1] * u + m[3] * v + m[5];
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x);
                box[3] = std::max(box[3], y);
            }
    }

    // Grows a box by a sprite's frame-0 contents, four levels deep at most.
    void sprite_box(std::size_t sprite, const Matrix& matrix, Box& box, int depth) const {
        // The depth test also ends sprites that contain themselves.
        if (depth > 4 || sprite >= movie->sprites.size()) return;
        for (const StrobeMovie::Track& t : movie->sprites[sprite].tracks) {
            // Only tracks present on frame 0 count, and masks are no content.
            if (t.first > 0 || t.end < 1 || t.mask_depth != 0) continue;
            const StrobeMovie::Key& k = t.key_at(0);
            // Reads the movie's sprites, not live clips, so positions set by scripts inside the
            // hit sprite have no effect.
            const Matrix m = times(matrix, local(k, k.x, k.y));
            if (t.kind == StrobeMovie::kSpriteTrack) sprite_box(t.index, m, box, depth + 1);
            else if (t.kind == StrobeMovie::kShapeTrack && t.index < movie->shapes.size())
                grow(box, m, movie->shapes[t.index].bounds);
        }
    }

    // Searches backwards because later buttons are drawn over earlier ones, so the topmost hit
    // wins. The button's `hit` sprite sets the area, not the look it shows.
    Clip* button_at(float x, float y) {
        const std::vector<Clip*> list = all_buttons();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            Clip* b = *it;
            if (b->index >= movie->buttons.size()) continue;
            Box box = kEmptyBox;
            sprite_box(movie->buttons[b->index].hit, world(*b), box, 0);
            // The first two tests reject a box that nothing grew, so a button without a usable hit
            // sprite cannot be hit. Edges belong to the box.
            if (box[0] <= box[2] && box[1] <= box[3] && box[0] <= x && x <= box[2] && box[1] <= y && y <= box[3])
                return b;
        }
        return nullptr;
    }

    // Queues the button's conditions that share a bit with `bits`, in its parent's timeline,
    // and runs them.
    void conditions(Clip& button, std::uint16_t bits) {
        // The actions run in the timeline that holds the button, so plain names in them refer to
        // the button's siblings and its parent's variables.
        if (button.index < movie->buttons.size())
            for (const auto& c : movie->buttons[button.index].conditions)
                if ((c.bits & bits) && c.action < movie->actions.size())
                    enqueue(button.parent, static_cast<std::int32_t>(c.action));
        // Runs the whole queue, earlier entries included. Scripts may remove the button or move
        // the focus, so callers must not assume that either is unchanged.
        run_queue();
    }

    // Keeps the focus on a button that can take it. A focus that is still valid is left alone and
    // no action runs, so this can be called often.
    void check_focus() {
        const std::vector<Clip*> list = all_buttons();
        if (focused && std::find(list.begin(), list.end(), focused) != list.end()) return;
        focused = nullptr;
        if (list.empty()) return;
        // With several candidates the last in tree order wins, since the loop does not stop at the
        // first.
        for (Clip* b : list)
            if (under_default(b)) focused = b;
        if (!focused) {
            // Without a default, the button with the smallest y is chosen; equal heights go to the
            // earlier one.
            float best = 1e30f;
            for (Clip* b : list) {
                const float ty = world(*b)[5];
                if (ty < best) {
                    best = ty;
                    focused = b;
                }
            }
        }
        if (focused) conditions(*focused, kFocusBits);
    }

    // Steps the focus in one direction, where one of `dx` and `dy` is 0 and the other 1 or -1. If
    // no button lies that way, it wraps to the far side.
    void move_focus(int dx, int dy) {
        if (!focused) return;
        const std::vector<Clip*> list = all_buttons();
        if (list.size() < 2) return;
        const Matrix from = world(*focused);
        const float cx = from[4], cy = from[5];
        Clip* ahead = nullptr;
        Clip* wrap = nullptr;
        float ahead_score = 1e30f, wrap_score = -1e30f;
        for (Clip* b : list) {
            if (b == focused) continue;
            const Matrix to = world(*b);
            const float bx = to[4], by = to[5];
            const float along = dx != 0 ? (bx - cx) * static_cast<float>(dx) : (by - cy) * static_cast<float>(dy);
            // Distance sideways to the direction of travel, counted double in the scores so that a
            // button in line beats a nearer one off to the side. Moving down from (100, 100), a
            // button at (100, 140) scores 40 and one at (160, 110) scores 10 + 120 = 130.
            const float across = dx != 0 ? std::fabs(by - cy) : std::fabs(bx - cx);
            // Buttons less than half a unit ahead count as level, so rounding does not make a
            // neighbour in the same row look like the next row.
            if (along > 0.5f) {
                const float score = along + 2 * across;
                if (score < ahead_score) {
                    ahead_score = score;
                    ahead = b;
                }
            } else {
                // Favours the button furthest back and most nearly in line. In a column at y 0, 40
                // and 80, moving down from 80 scores the first 80 and the second 40, so the focus
                // goes to the top.
                const float score = -along - 2 * across;
                if (score > wrap_score) {
                    wrap_score = score;
                    wrap = b;
                }
            }
        }
        Clip* next = ahead ? ahead : wrap;
        if (next && next != focused) {
            focused = next;
            conditions(*next, kFocusBits);
        }
    }

    // Scripts hear the key first; then it acts on the focused button or moves the focus.
    void press_key(int code) {
        // Stored before the scripts run, as they ask for it through `Key.getCode`.
        last_key = code;
        key_events(*root);
        run_queue();
        // An inactivated button takes part in no press, even before the check drops its focus.
        if (code == kPressCode && focused && !focused->inactive) {
            // Set before the actions run, so the pressed look is already on for anything they draw
            // or freeze.
            press_frames = 4;
            conditions(*focused, kPressBits);
        } else if (code == 37 && owner->horizontal) {
            move_focus(-1, 0);
        } else if (code == 39 && owner->horizontal) {
            move_focus(1, 0);
        } else if (code == 38 && owner->vertical) {
            move_focus(0, -1);
        } else if (code == 40 && owner->vertical) {
            move_focus(0, 1);
        }
        // The scripts above may have hidden, inactivated or removed the focused button.
        check_focus();
    }

    // Returns whether a button lies under the point. Pointing at an unfocused button only gives it
    // the focus, even when `pressed` is set; a press counts on a button that already had it.
    bool point(float x, float y, bool pressed) {
        check_focus();
        Clip* b = button_at(x, y);
        if (!b) return false;
        if (b != focused) {
            focused = b;
            conditions(*b, kFocusBits);
            check_focus();
        } else if (pressed) {
            // A pointer press takes the path of the press key, so scripts that listen for keys see
            // code 32.
            press_key(kPressCode);
        } else {
            check_focus();
        }
        return true;
    }

    // --- display list ---

    struct ClipBox {
        // While this is false nothing is clipped and the coordinates are ignored.
        bool on = false;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    using Colour = std::array<float, 4>;
    // Channel 0 is the lowest byte of the word: in 0x80808080 each channel is 128.
    static float channel(std::uint32_t word, int i) { return static_cast<float>((word >> (8 * i)) & 0xFF); }

    // Appends the clip's contents in track order, later entries lying on top. `m`, `mul` and `add`
    // are what the ancestors add up to, and `box` is the clip rectangle inherited from them.
    void draw(const Clip& clip, const Matrix& m, const Colour& mul, const Colour& add, std::vector<Draw>& list,
              const ClipBox& box) const {
        if (!clip.visible) return;
        if (clip.kind == ClipKind::Button) {
            // An inactive button shows the look it was frozen with. Otherwise it is up without the
            // focus, over with it, and down while `press_frames` lasts.
            std::size_t shown = 0;
            if (clip.inactive) shown = static_cast<std::size_t>(std::clamp(clip.frozen, 0, 2));
            else if (focused == &clip) shown = press_frames >= 1 ? 2 : 1;
            // A look with no clip falls back to up; if that is absent too, the button draws
            // nothing.
            const Clip* state = clip.states[shown] ? clip.states[shown].get() : clip.states[0].get();
            if (state) draw(*state, m, mul, add, list, box);
            return;
        }
        if (clip.kind != ClipKind::Sprite) return;
        const StrobeMovie& mv = *movie;
        const auto& tracks = mv.sprites[clip.index].tracks;
        // The rectangle in force for the following tracks, and the highest depth it applies to.
        // They are kept apart from `box` so that the end of a mask restores the inherited
        // rectangle.
        ClipBox local_box = box;
        std::uint32_t mask_depth = 0;
        auto next_child = clip.children.begin();
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const StrobeMovie::Track& t = tracks[i];
            if (!(t.first <= clip.frame && clip.frame < t.end)) continue;
            // Relies on tracks being sorted by depth. A mask with mask depth 5 clips the tracks
            // that follow up to depth 5; the first one at depth 6 ends it.
            if (t.depth > mask_depth) {
                mask_depth = 0;
                local_box = box;
            }
            // Children are keyed by track index: one pass walks both.
            while (next_child != clip.children.end() && next_child->first < i) ++next_child;
            const Clip* child =
                next_child != clip.children.end() && next_child->first == i ? next_child->second.get() : nullptr;
            const StrobeMovie::Key& k = t.key_at(clip.frame);
            const Matrix placed =
                times(m, local(k, child && child->x ? *child->x : k.x, child && child->y ? *child->y : k.y));
            Colour mul2, add2;
            for (int c = 0; c < 4; ++c) {
                // 128 stands for 1 in the multiplier, so 0x80 leaves a channel alone and 0xFF
                // nearly doubles it. The key's offset is itself multiplied by the inherited
                // factor, because the ancestors' colour change applies after the key's own.
                mul2[c] = mul[c] * (channel(k.multiply, c) / 128);
                add2[c] = add[c] + mul[c] * (channel(k.offset, c) / 255);
            }
            // A mask draws nothing: its bounding box becomes the rectangle for the tracks above
            // it, so a turned or curved mask clips by its upright box.
            if (t.mask_depth != 0) {
                // A mask that is not a valid shape leaves an empty rectangle at the origin.
                Box r{0, 0, 0, 0};
                if (t.kind == StrobeMovie::kShapeTrack && t.index < mv.shapes.size()) {
                    r = {1e9f, 1e9f, -1e9f, -1e9f};
                    grow(r, placed, mv.shapes[t.index].bounds);
                }
                // Cut with the inherited rectangle and not with `local_box`, so a new mask
                // replaces the previous one of this sprite but cannot reach beyond an outer mask.
                if (box.on) r = {std::max(r[0], box.x0), std::max(r[1], box.y0), std::min(r[2], box.x1),
                                 std::min(r[3], box.y1)};
                local_box = {true, r[0], r[1], r[2], r[3]};
                mask_depth = t.mask_depth;
                continue;
            }
            // Starts an entry with the placement, colours and clip rectangle shared by the
            // drawable kinds. The reference holds until the next entry is appended, as the list
            // may move.
            const auto record = [&]() -> Draw& {
                Draw& d = list.emplace_back();
                d.matrix = placed;
                d.multiply = mul2;
                d.offset = add2;
                if (local_box.on) {
                    d.clipped = true;
                    d.clip = {local_box.x0, local_box.y0, local_box.x1, local_box.y1};
                }
                return d;
            };
            switch (t.kind) {
            case StrobeMovie::kShapeTrack:
                if (t.index < mv.shapes.size())
                    for (const auto& g : mv.shapes[t.index].groups) record().group = &g;
                break;
            case StrobeMovie::kSpriteTrack:
            case StrobeMovie::kButtonTrack:
                // No child means that the clip could not be made, and nothing is drawn for the
                // track.
                if (child) draw(*child, placed, mul2, add2, list, local_box);
                break;
            case StrobeMovie::kTextTrack:
                if (t.index < mv.text_fields.size()) {
                    Draw& d = record();
                    d.field = &mv.text_fields[t.index];
                    // A script's change to the text lives in the clip; the movie's own text serves
                    // when the clip could not be made.
                    d.text = child ? child->text : d.field->text;
                }
                break;
            case StrobeMovie::kExternalTrack: {
                Draw& d = record();
                // The track's name wins, then the name of the clip that holds the track, then the
                // movie's table; "_EXT" is the last resort, so the name is not empty.
                if (!t.name.empty()) d.external = t.name;
                else if (!clip.name.empty()) d.external = clip.name;
                else if (t.index < mv.externals.size()) d.external = mv.externals[t.index].name;
                if (d.external.empty()) d.external = "_EXT";
                break;
            }
            default: break;
            }
        }
    }

    // Freezes the buttons at and below a clip in the look they have now: up, over or down. One
    // that is already inactive keeps its look. The focus is not cleared here; `check_focus` moves
    // it on.
    void inactivate(Clip& clip) {
        if (clip.kind == ClipKind::Button && !clip.inactive) {
            clip.frozen = focused == &clip ? (press_frames < 1 ? 1 : 2) : 0;
            clip.inactive = true;
        }
        for (auto& [slot, child] : clip.children) inactivate(*child);
    }

    // Looks at direct children only; among equal names the lowest track index wins.
    Clip* child_named(Clip& clip, const std::string& name) {
        for (auto& [slot, child] : clip.children)
            if (same_lowered(child->name, name)) return child.get();
        return nullptr;
    }

    // Queues key actions through the tree, a clip's own before those of its children. The caller
    // runs the queue.
    void key_events(Clip& clip) {
        for (auto& [slot, child] : clip.children) {
            if (const StrobeMovie::Track* t = track_of(*child))
                for (const auto& e : t->events)
                    if ((e.flags & StrobeMovie::kKeyDown) && e.action >= 0) enqueue(child.get(), e.action);
            if (child->kind == ClipKind::Sprite) key_events(*child);
        }
    }

    // --- names ---

    Value get_variable(Frame& frame, const std::string& name) {
        // Names without a separator end the recursion here.
        if (name.find_first_of("./") == std::string::npos) return get_plain(frame, name);
        std::string n = name;
        std::replace(n.begin(), n.end(), '/', '.');
        const std::size_t dot = n.find('.');
        // A leading separator starts at the root. "/menu/title" becomes ".menu.title", so the base
        // is the root, then its member "menu", then that one's "title". Otherwise the first part
        // is looked up as a plain name.
        Value base = dot == 0 ? Value::of(root.get()) : get_variable(frame, n.substr(0, dot));
        std::size_t at = dot + 1;
        while (at <= n.size()) {
            std::size_t next = n.find('.', at);
            if (next == std::string::npos) next = n.size();
            // Empty parts are skipped: "a..b" reads like "a.b".
            if (next > at) {
                charge(1);
                // An undefined base stays undefined through the remaining parts, so a broken path
                // is no error.
                base = get_member(base, n.substr(at, next - at));
            }
            at = next + 1;
        }
        return base;
    }

    // Search order: the fixed names, the run's locals, the clip's variables, then its children. A
    // variable thus hides a child of the same name, and nothing can hide the fixed names.
    Value get_plain(Frame& frame, const std::string& n) {
        const std::string key = lower(n);
        if (key == "key"sv) return Value::of(kKeyObject);
        if (key == "this"sv) return Value::of(frame.clip);
        if (key == "_root"sv) return Value::of(root.get());
        if (key == "_parent"sv) return frame.clip ? Value::of(frame.clip->parent) : Value{};
        // Locals can outlive the clips they name, for instance after a jump, so stored values are
        // resolved when read.
        if (const auto it = frame.locals.find(key); it != frame.locals.end()) return resolve(it->second);
        if (!frame.clip) return {};
        if (const auto it = frame.clip->variables.find(key); it != frame.clip->variables.end())
            return resolve(it->second);
        return Value::of(child_named(*frame.clip, n));
    }

    // An existing local is written first, then a dotted path to its owner's member, else a
    // variable of the clip. New locals are not made here; those a run has are the parameters given
    // to it.
    void set_variable(Frame& frame, const std::string& name, Value value) {
        const std::string key = lower(name);
        if (const auto it = frame.locals.find(key); it != frame.locals.end()) {
            it->second = std::move(value);
            return;
        }
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            // Splits at the last dot: "menu.title.text" sets the member "text" on whatever
            // "menu.title" names.
            set_member(get_variable(frame, name.substr(0, dot)), name.substr(dot + 1), std::move(value));
            return;
        }
        if (!frame.clip) return;
        grown = true;
        frame.clip->variables[key] = std::move(value);
    }

    // A clip that is gone matches none of the cases and gives undefined, as do unknown members.
    Value get_member(const Value& object, const std::string& name) {
        const std::string key = lower(name);
        if (Clip* c = clip_of(object)) {
            if (key == "_parent"sv) return Value::of(c->parent);
            if (key == "_name"sv) return Value::of(c->name);
            if (key == "_x"sv || key == "_y"sv) {
                // A position set by a script wins; otherwise the track key for the parent's frame
                // is read, as in `local_of`, so scripts see the place where the clip is drawn.
                const std::optional<float>& o = key == "_x"sv ? c->x : c->y;
                if (o) return Value::of(static_cast<double>(*o));
                if (const StrobeMovie::Track* t = track_of(*c)) {
                    const StrobeMovie::Key& k = t->key_at(c->parent->frame);
                    return Value::of(static_cast<double>(key == "_x"sv ? k.x : k.y));
                }
                return Value::of(0.0);
            }
            if (key == "_root"sv) return Value::of(root.get());
            if (key == "text"sv && c->kind == ClipKind::Text) return Value::of(c->text);
            // Scripts count frames from 1, the player from 0.
            if (key == "_currentframe"sv) return Value::of(static_cast<double>(c->frame) + 1);
            if (key == "_visible"sv) return Value::boolean(c->visible);
            // Built-in names were tested first, so a variable stored under one of them is not seen
            // here.
            if (const auto it = c->variables.find(key); it != c->variables.end()) return resolve(it->second);
            return Value::of(child_named(*c, name));
        }
        if (object.kind == Kind::Array && object.array) {
            const auto& a = *object.array;
            if (key == "length"sv) return Value::of(static_cast<double>(a.size()));
            const double n = number_of(name);
            // The name is read as a number and its fraction cut, so "1.7" reads element 1. NaN
            // fails the first comparison, so a name that is no number gives undefined.
            if (n >= 0 && n < static_cast<double>(a.size())) return resolve(a[static_cast<std::size_t>(n)]);
            return {};
        }
        if (object.kind == Kind::String && object.text == kKeyObject) {
            const auto& codes = key_codes();
            if (const auto it = codes.find(key); it != codes.end()) return Value::of(static_cast<double>(it->second));
        }
        return {};
    }

    // Writes to anything but a live clip or an array are ignored.
    void set_member(const Value& object, const std::string& name, Value value) {
        const std::string key = lower(name);
        if (Clip* c = clip_of(object)) {
            grown = true;
            // On clips of other kinds "text" is an ordinary variable.
            if (key == "text"sv && c->kind == ClipKind::Text) {
                c->text = value.to_string();
            } else if (key == "_visible"sv) {
                c->visible = value.truthy();
            } else if (key == "_x"sv || key == "_y"sv) {
                // Null sets 0 and strings are parsed. NaN, as from undefined or "abc", leaves the
                // position as it was.
                const double n = value.kind == Kind::String ? value.to_number() : plain_number(value);
                if (!std::isnan(n)) (key == "_x"sv ? c->x : c->y) = static_cast<float>(n);
            } else {
                c->variables[key] = std::move(value);
            }
            return;
        }
        if (object.kind == Kind::Array && object.array) {
            const double n = number_of(name);
            // Written as a negation so that NaN is refused too.
            if (!(n >= 0 && n < static_cast<double>(kMaxAssigned))) return;
            auto& a = *object.array;
            grown = true;
            const auto i = static_cast<std::size_t>(n);
            // The gap is filled with undefined values: storing at index 5 of an empty array makes
            // its length 6.
            if (i >= a.size()) a.resize(i + 1);
            a[i] = std::move(value);
        }
    }

    // Undefined without a host. The result is resolved because a host may hand back a clip it kept
    // from before the clip was freed.
    Value host_call(const std::string& name, const std::vector<Value>& args) {
        if (!host) return {};
        return resolve(host(name, args));
    }

    // Turns a script's frame argument into a frame counted from 0, not yet limited to the sprite;
    // the caller clamps it.
    std::int64_t frame_of(Clip& clip, const Value& v) {
        if (clip.kind != ClipKind::Sprite) return 0;
        switch (v.kind) {
        case Kind::Null: return -1;
        case Kind::Boolean:
        case Kind::Number: return truncated(v.number) - 1;
        case Kind::String: {
            // A label wins over a number: "12" goes to a label of that name if there is one, else
            // to frame 11. Text that is neither keeps the current frame.
            const int label = movie->sprites[clip.index].label(v.text);
            if (label >= 0) return label;
            double d = 0;
            if (read_number(v.text, d)) return truncated(d) - 1;
            return clip.frame;
        }
        default: return -1;
        }
    }

    // Dispatches by the kind of object. Built-in methods come first, then functions stored on the
    // clip, and what is left goes to the host under its original spelling.
    Value call_method(Frame& frame, const Value& object, const std::string& name, const std::vector<Value>& args) {
        const std::string key = lower(name);
        if (object.kind == Kind::Array && object.array) {
            auto& a = *object.array;
            if (key == "push"sv) {
                grown = true;
                // Arguments beyond the array's limit are dropped; the returned length tells how
                // many fit.
                for (const Value& v : args)
                    if (a.size() < kMaxArray) a.push_back(v);
                return Value::of(static_cast<double>(a.size()));
            }
            if (key == "pop"sv) {
                // An empty array gives 0, not undefined.
                if (a.empty()) return Value::of(0.0);
                Value v = resolve(a.back());
                a.pop_back();
                return v;
            }
            // Other method names on an array give its length and do not reach the host.
            return Value::of(static_cast<double>(a.size()));
        }
        if (Clip* c = clip_of(object)) {
            if (key == "inactivatebutton"sv) {
                inactivate(*c);
                return {};
            }
            if (key == "gotoandplay"sv || key == "gotoandstop"sv) {
                const std::int64_t f = frame_of(*c, args.empty() ? Value{} : args[0]);
                if (c->kind == ClipKind::Sprite) {
                    const std::int64_t last = movie->sprites[c->index].frames - 1;
                    // Requests outside the sprite land on its first or last frame.
                    c->frame = static_cast<std::int32_t>(std::clamp<std::int64_t>(f, 0, last));
                    c->playing = key == "gotoandplay"sv;
                    // Changes the children at once but only queues the frame's actions, which run
                    // after the current script returns. Children that leave are retired, so the
                    // running clip may safely be one of them.
                    enter(*c);
                }
                return {};
            }
            if (key == "play"sv || key == "stop"sv) {
                c->playing = key == "play"sv;
                return {};
            }
            if (const auto it = c->variables.find(key); it != c->variables.end() && it->second.kind == Kind::Function) {
                // A copy, because the function may overwrite or remove the very variable it was
                // found in.
                const Value f = it->second;
                return call(f, c, args);
            }
            return host_call(name, args);
        }
        if (object.kind == Kind::String) {
            if (object.text == kKeyObject) return key == "getcode"sv ? Value::of(static_cast<double>(last_key)) : Value{};
            // A negative start counts from the end: for "monitor", start -3 and length 2 give
            // index 4 and "to". Without a length the rest of the string is taken.
            if (key == "substr"sv) {
                const double length = static_cast<double>(object.text.size());
                double s = args.empty() ? 0 : args[0].to_number();
                const double l = args.size() >= 2 ? args[1].to_number() : length;
                if (s < 0) s += length;
                const double p = std::isnan(s) ? 0 : std::clamp(s, 0.0, length);
                double n = std::isnan(l) ? 0 : std::max(l, 0.0);
                // Limits the count to what lies after the start. As the start is clamped as well,
                // the call below cannot go out of range.
                n = std::min(n, length - std::floor(p));
                const auto from = static_cast<std::size_t>(p);
                return Value::of(object.text.substr(from, static_cast<std::size_t>(n)));
            }
        }
        return host_call(name, args);
    }

    // Runs a script function with its parameters as locals. A value that is not callable, or a
    // call nested too deep, gives undefined.
    Value call(const Value& f, Clip* clip, const std::vector<Value>& args) {
        if (f.kind != Kind::Function || !f.function || !f.function->code) return {};
        if (runs >= kStrobeMaxDepth) return {};
        const Function& fn = *f.function;
        charge(fn.params.size() / 64);
        std::map<std::string, Value> locals;
        // Absent arguments become undefined and surplus ones are dropped. If two parameters share
        // a name, the later one wins.
        for (std::size_t i = 0; i < fn.params.size(); ++i)
            locals[lower(fn.params[i])] = i < args.size() ? args[i] : Value{};
        // The calling clip serves as `this`; without one, the clip where the function was defined,
        // provided it still exists.
        Clip* self = clip ? clip : alive(fn.serial, fn.clip);
        // Keep the function (and through it the code) alive while it runs.
        const std::shared_ptr<Function> keep = f.function;
        // The function brings the constant pool that was in force where it was defined, as its
        // push instructions index into that one.
        return run(*keep->code, keep->start, keep->end, self, &locals, keep->pool ? keep->pool : empty_pool);
    }

    // The first two kinds equal each other and nothing else, which depends on the order of the
    // enumerators. Arrays and functions come out unequal even to themselves.
    bool loose_equal(const Value& a, const Value& b) const {
        if (static_cast<int>(a.kind) < 2 || static_cast<int>(b.kind) < 2)
            return static_cast<int>(a.kind) < 2 && static_cast<int>(b.kind) < 2;
        // Compares serials, not addresses, so a value for a freed clip does not equal a new clip
        // at the same address.
        if (a.kind == Kind::Clip || b.kind == Kind::Clip)
            return a.kind == Kind::Clip && b.kind == Kind::Clip && a.serial == b.serial;
        // Two strings are compared as text, so "1" and "1.0" differ, although the number 1 equals
        // either of them.
        if (a.kind == Kind::String && b.kind == Kind::String) return a.text == b.text;
        double x = NAN;
        if (a.kind == Kind::Boolean || a.kind == Kind::Number) x = a.number;
        else if (a.kind == Kind::String) x = a.to_number();
        if (b.kind == Kind::Boolean || b.kind == Kind::Number) return x == b.number;
        if (b.kind == Kind::String) {
            double y = 0;
            // Text without a number is unequal to any number; NaN is unequal to everything.
            return read_number(b.text, y) && x == y;
        }
        return false;
    }

    // --- the machine ---

    // Operand stacks kept between runs, so a run does not allocate one.
    std::vector<std::vector<Value>> spare_stacks;
    // Each run has its own operand stack, nested runs included; the spare ones are reused as empty
    // vectors with their memory kept.
    std::vector<Value> take_stack() {
        if (spare_stacks.empty()) return {};
        std::vector<Value> s = std::move(spare_stacks.back());
        spare_stacks.pop_back();
        return s;
    }
    // Cleared at once, so that a spare stack does not keep arrays alive. Only small stacks are
    // kept, and at most 8, which bounds the idle memory.
    void give_stack(std::vector<Value> s) {
        s.clear();
        if (spare_stacks.size() < 8 && s.capacity() <= 256) spare_stacks.push_back(std::move(s));
    }

    Value run(const std::vector<std::uint8_t>& code, std::size_t start, std::size_t end, Clip* clip,
              std::map<std::string, Value>* locals, const Pool& pool);
};

namespace {

// Operands of one run. Popping an empty stack yields undefined and a full one ignores pushes, so
// unbalanced code goes on with odd values instead of stopping.
struct Stack {
    std::vector<Value> values;
    StrobePlayer::Impl& impl;

    Value pop() {
        if (values.empty()) return {};
        Value v = std::move(values.back());
        values.pop_back();
        return v;
    }
    // pop().to_number() and pop().to_string() without moving the value out.
    double pop_number() {
        // What undefined converts to, in keeping with `pop`.
        if (values.empty()) return NAN;
        const double d = values.back().to_number();
        values.pop_back();
        return d;
    }
    std::string pop_text() {
        if (values.empty()) return {};
        Value& v = values.back();
        std::string s = v.kind == Kind::String ? std::move(v.text) : v.to_string();
        values.pop_back();
        return s;
    }
    void push(Value v) {
        // Long strings are charged by length, so copying a large one over and over uses up the
        // budget. The charge falls due even if the push is then dropped.
        if (v.kind == Kind::String) impl.charge(v.text.size() / 64);
        if (values.size() < kMaxStack) values.push_back(std::move(v));
    }
    // The same pushes made in place, moving no value.
    void push_plain(Kind kind, double number = 0) {
        if (values.size() >= kMaxStack) return;
        Value& v = values.emplace_back();
        v.kind = kind;
        v.number = number;
    }
    void push_number(double d) { push_plain(Kind::Number, d); }
    void push_bool(bool b) { push_plain(Kind::Boolean, b ? 1.0 : 0.0); }
    void push_text(std::string s) {
        impl.charge(s.size() / 64);
        if (values.size() >= kMaxStack) return;
        Value& v = values.emplace_back();
        v.kind = Kind::String;
        v.text = std::move(s);
    }
    // The count is on top and the first argument right below it, so popping yields the arguments
    // in their written order.
    std::vector<Value> args() {
        const std::int64_t count = truncated(pop().to_number());
        std::vector<Value> out;
        if (count < 1) return out;
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, kMaxArgs));
        impl.charge(n);
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(pop());
        return out;
    }
};

std::uint16_t u16_at(const std::vector<std::uint8_t>& c, std::size_t at) {
    return torv::ByteView(c).u16(at);
}
std::uint32_t u32_at(const std::vector<std::uint8_t>& c, std::size_t at) {
    return torv::ByteView(c).u32(at);
}

// The bytes from `at` up to a NUL or `end`, and the position after the NUL (or `end`).
std::string c_text(const std::vector<std::uint8_t>& c, std::size_t& at, std::size_t end) {
    // A string without a terminator runs to `end` and leaves `at` there, so the reading loops
    // still come to a stop.
    std::size_t e = at;
    while (e < end && c[e] != 0) ++e;
    std::string s(reinterpret_cast<const char*>(c.data() + at), e - at);
    at = e < end ? e + 1 : end;
    return s;
}

} // namespace

// Executes the bytes from `start` to `end` in the given clip and returns the value of the return
// instruction, or undefined. Truncated operands end the run quietly. The locals are moved out of
// the caller's map.
Value StrobePlayer::Impl::run(const std::vector<std::uint8_t>& code, std::size_t start, std::size_t end, Clip* clip,
                              std::map<std::string, Value>* locals, const Pool& pool) {
    if (stopped) return {};
    Depth depth(runs);
    Frame frame;
    frame.clip = clip;
    if (locals) frame.locals = std::move(*locals);
    frame.pool = &pool;
    Stack stack{take_stack(), *this};
    // Hands the operand stack back on each way out. It is declared after the stack and so is
    // destroyed before it.
    struct Give {
        Impl& i;
        Stack& s;
        ~Give() { i.give_stack(std::move(s.values)); }
    } give{*this, stack};
    end = std::min(end, code.size());
    std::size_t position = start;
    int steps = 0;
    while (position < end) {
        // Tested before each instruction, so scripts nested in one another unwind promptly once
        // the budget is gone.
        if (spent()) return {};
        const std::uint8_t c = code[position];
        std::size_t op = position + 1, next = position + 1, length = 0;
        // Instructions from 0x80 up carry a 16-bit operand length. For one at position 10 with
        // length 2, the length sits at 11 and 12, the operands at 13 and 14, and the next
        // instruction at 15.
        if (c >= 0x80) {
            if (position + 3 > end) return {};
            length = u16_at(code, position + 1);
            op = position + 3;
            next = std::min<std::size_t>(op + length, end);
        }
        const std::size_t op_end = next;
        // Tests operands against the end of this instruction, so a short one cannot read into its
        // successor.
        const auto fits = [&](std::size_t at, std::size_t n) { return at + n <= op_end; };
        // Long instructions cost more, in step with the operand bytes they may read.
        charge(1 + length / 64);
        switch (c) {
        case 0x00: return {};
        case 0x06:
            if (frame.clip) frame.clip->playing = true;
            break;
        case 0x07:
            if (frame.clip) frame.clip->playing = false;
            break;
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D: {
            // The right operand is on top: 7, then 2, then subtract gives 5. Division by zero
            // follows IEEE rules and yields an infinity or NaN.
            const double b = stack.pop_number(), a = stack.pop_number();
            const double r = c == 0x0A ? a + b : c == 0x0B ? a - b : c == 0x0C ? a * b : a / b;
            stack.push_number(r);
            break;
        }
        case 0x12: stack.push_bool(!stack.pop().truthy()); break;
        case 0x17: stack.pop(); break;
        case 0x1C: {
            std::string name = stack.pop_text();
            stack.push(get_variable(frame, name));
            break;
        }
        case 0x1D: {
            Value value = stack.pop();
            std::string name = stack.pop_text();
            set_variable(frame, name, std::move(value));
            break;
        }
        case 0x22:
        case 0x23: {
            // 0x22 reads a clip's property by number, 0x23 writes it, with the value on top of the
            // number and the target.
            Value value;
            if (c == 0x23) value = stack.pop();
            const Value index = stack.pop(), target = stack.pop();
            Clip* t = clip_of(target);
            // A target that is not a clip value is taken as a path, and the empty path means the
            // current clip. A clip value whose clip is gone is not tried as a path; it yields no
            // target.
            if (!t && target.kind != Kind::Clip) {
                const std::string s = target.to_string();
                t = s.empty() ? frame.clip : clip_of(get_variable(frame, s));
            }
            const double d = index.to_number();
            const std::int64_t i = std::isnan(d) ? 0 : truncated(d);
            // The supported property numbers; others read as undefined and are ignored on writing.
            const char* name = i == 0 ? "_x" : i == 1 ? "_y" : i == 7 ? "_visible" : i == 13 ? "_name" : nullptr;
            if (c == 0x22) {
                stack.push(t && name ? get_member(Value::of(t), name) : Value{});
            } else if (t && name) {
                set_member(Value::of(t), name, std::move(value));
            }
            break;
        }
        case 0x3D: {
            // Calls by name: a script function found through the usual lookup wins, otherwise the
            // host gets the call.
            std::string name = stack.pop_text();
            const std::vector<Value> args = stack.args();
            const Value f = get_variable(frame, name);
            if (f.kind == Kind::Function) stack.push(call(f, frame.clip, args));
            else stack.push(host_call(name, args));
            break;
        }
        case 0x3E: return stack.pop();
        case 0x40:
            // Takes the constructor's name and arguments off the stack and makes an empty array,
            // whatever the name was.
            stack.pop();
            stack.args();
            stack.push(new_array({}));
            break;
        // The first value popped becomes element 0.
        case 0x42: stack.push(new_array(stack.args())); break;
        case 0x47: {
            const Value b = stack.pop(), a = stack.pop();
            // One string is enough to make this a joining of text: "1" + 2 gives "12". Otherwise
            // null counts as 0, and undefined makes the sum NaN.
            if (a.kind == Kind::String || b.kind == Kind::String) {
                std::string s = a.to_string();
                const std::string t = b.to_string();
                if (s.size() + t.size() > kMaxText) {
                    stack.push_plain(Kind::Undefined);
                } else {
                    s += t;
                    stack.push_text(std::move(s));
                }
            } else {
                stack.push_number(plain_number(a) + plain_number(b));
            }
            break;
        }
        case 0x48:
        case 0x67: {
            // Both sides are converted to numbers, so strings compare by value and not by letter;
            // with a NaN on either side both tests are false.
            const double b = stack.pop_number(), a = stack.pop_number();
            stack.push_bool(c == 0x48 ? a < b : a > b);
            break;
        }
        case 0x49:
        case 0x66: {
            const Value b = stack.pop(), a = stack.pop();
            // 0x66 also demands equal kinds, so 1 and "1" pass 0x49 but not this one.
            stack.push_bool((c == 0x49 || a.kind == b.kind) && loose_equal(a, b));
            break;
        }
        case 0x4C: stack.push(stack.values.empty() ? Value{} : stack.values.back()); break;
        case 0x4E: {
            std::string name = stack.pop_text();
            const Value object = stack.pop();
            stack.push(get_member(object, name));
            break;
        }
        case 0x4F: {
            Value value = stack.pop();
            std::string name = stack.pop_text();
            const Value object = stack.pop();
            set_member(object, name, std::move(value));
            break;
        }
        case 0x50:
        case 0x51: {
            const double v = stack.pop_number();
            stack.push_number(c == 0x50 ? v + 1 : v - 1);
            break;
        }
        case 0x52: {
            const Value m = stack.pop(), o = stack.pop();
            const std::vector<Value> args = stack.args();
            // An undefined or empty method name means that the object itself is the function to
            // call.
            const std::string name = m.kind == Kind::Undefined ? std::string() : m.to_string();
            if (!name.empty()) stack.push(call_method(frame, o, name, args));
            else stack.push(call(o, frame.clip, args));
            break;
        }
        case 0x81:
            if (length >= 2) {
                if (!fits(op, 2)) return {};
                if (frame.clip && frame.clip->kind == ClipKind::Sprite) {
                    const std::int32_t last = movie->sprites[frame.clip->index].frames - 1;
                    // The frame in the code counts from 0, unlike the script methods, and is
                    // limited to the last one. The clip stops there.
                    frame.clip->frame = std::min<std::int32_t>(u16_at(code, op), last);
                    frame.clip->playing = false;
                    enter(*frame.clip);
                }
            }
            break;
        case 0x87:
            if (length >= 1) {
                if (!fits(op, 1)) return {};
                const std::uint8_t r = code[op];
                // There are four registers; stores to others are ignored. The value stays on the
                // stack as well.
                if (r < 4) {
                    if (!frame.registers) frame.registers = std::make_unique<std::array<Value, 4>>();
                    (*frame.registers)[r] = stack.values.empty() ? Value{} : stack.values.back();
                }
            }
            break;
        case 0x88: {
            if (!fits(op, 2)) return {};
            const std::uint16_t count = u16_at(code, op);
            auto strings = std::make_shared<std::vector<std::string>>();
            std::size_t at = op + 2;
            while (strings->size() < count && at < op_end) strings->push_back(c_text(code, at, op_end));
            // Replaces the pool for the rest of this run. Functions defined earlier hold their own
            // reference to the previous one, so it lives on for them.
            frame.own = std::move(strings);
            frame.pool = &frame.own;
            break;
        }
        case 0x96: {
            // One instruction can push several constants, each a type byte followed by its data.
            std::size_t at = op;
            while (at < op_end) {
                const std::uint8_t type = code[at++];
                const auto need = [&](std::size_t n) { return fits(at, n); };
                bool ok = true;
                switch (type) {
                case 0: stack.push_text(c_text(code, at, op_end)); break;
                case 1:
                    if ((ok = need(4))) {
                        stack.push_number(static_cast<double>(std::bit_cast<float>(u32_at(code, at))));
                        at += 4;
                    }
                    break;
                case 2: stack.push_plain(Kind::Null); break;
                case 3: stack.push_plain(Kind::Undefined); break;
                case 4:
                    if ((ok = need(1))) {
                        const std::uint8_t r = code[at++];
                        // A register that was not stored to, or has a number above 3, reads as
                        // undefined.
                        stack.push(r < 4 && frame.registers ? (*frame.registers)[r] : Value{});
                    }
                    break;
                case 5:
                    if ((ok = need(1))) stack.push_bool(code[at++] != 0);
                    break;
                case 6:
                    if ((ok = need(8))) {
                        // The two halves are each little-endian but the high one comes first: 1.0
                        // is stored as 00 00 F0 3F 00 00 00 00.
                        const std::uint64_t bits = (std::uint64_t{u32_at(code, at)} << 32) | u32_at(code, at + 4);
                        stack.push_number(std::bit_cast<double>(bits));
                        at += 8;
                    }
                    break;
                case 7:
                    if ((ok = need(4))) {
                        stack.push_number(static_cast<double>(static_cast<std::int32_t>(u32_at(code, at))));
                        at += 4;
                    }
                    break;
                case 8:
                case 9: {
                    const std::size_t n = type == 8 ? 1 : 2;
                    if ((ok = need(n))) {
                        const std::size_t i = n == 1 ? code[at] : u16_at(code, at);
                        at += n;
                        // Constants by index, 8 bits wide for type 8 and 16 for type 9. An index
                        // past the pool pushes undefined, so the operand count stays right.
                        const auto& p = **frame.pool;
                        if (i < p.size()) stack.push_text(p[i]);
                        else stack.push_plain(Kind::Undefined);
                    }
                    break;
                }
                default:
                    // The size of an unknown constant cannot be told, so the rest of the
                    // instruction is skipped after one undefined stands in for it.
                    stack.push_plain(Kind::Undefined);
                    at = op_end;
                    break;
                }
                if (!ok) return {};
            }
            break;
        }
        case 0x99:
        case 0x9D: {
            if (!fits(op, 2)) return {};
            // Signed, counted from the instruction that follows: a jump at position 10 has its
            // successor at 15, so -15 leads to 0. A target before byte 0 wraps to a huge position,
            // which ends the loop.
            const auto offset = static_cast<std::int16_t>(u16_at(code, op));
            // The condition is popped for 0x9D only; 0x99 jumps without touching the stack.
            if (c == 0x99 || stack.pop().truthy()) next += static_cast<std::uint64_t>(static_cast<std::int64_t>(offset));
            break;
        }
        case 0x9B: {
            // Defines a function: name, parameter count, parameter names, then the length of the
            // body. The body itself follows the instruction.
            std::size_t at = op;
            const std::string name = c_text(code, at, op_end);
            if (!fits(at, 2)) return {};
            const std::uint16_t count = u16_at(code, at);
            at += 2;
            auto fn = std::make_shared<Function>();
            fn->params.reserve(count);
            for (std::uint16_t i = 0; i < count; ++i) {
                if (at >= op_end) return {};
                fn->params.push_back(c_text(code, at, op_end));
            }
            if (!fits(at, 2)) return {};
            const std::uint16_t body = u16_at(code, at);
            // Points at the action list in the movie, which the `movie` reference set below keeps
            // in memory.
            fn->code = &code;
            fn->start = next;
            // A body longer than the enclosing code is cut at its end.
            fn->end = std::min<std::size_t>(next + body, end);
            fn->pool = *frame.pool;
            fn->clip = frame.clip;
            // The serial lets `call` find out later whether the defining clip still exists; 0 is
            // used by no clip, as serials start at 1.
            fn->serial = frame.clip ? frame.clip->serial : 0;
            fn->movie = movie;
            Value v;
            v.kind = Kind::Function;
            v.function = std::move(fn);
            // Skips the body, which runs only when the function is called.
            next = v.function->end;
            // A named function becomes a variable of the clip; an unnamed one is left on the stack
            // for the code that follows to store or call.
            if (!name.empty()) {
                if (frame.clip) {
                    grown = true;
                    frame.clip->variables[lower(name)] = v;
                }
            } else {
                stack.push(std::move(v));
            }
            break;
        }
        // Unknown instructions do nothing; the length field of the long ones lets them be stepped
        // over.
        default: break;
        }
        position = next;
        // Bounds loops even while budget remains: the run ends after its 200,000th instruction.
        if (position >= end || steps >= kRunSteps - 1) break;
        ++steps;
    }
    return {};
}

// Registers the clip, which makes values that name it resolve. Relaxed ordering is enough, since
// serials need only be unique.
StrobePlayer::Clip::Clip(Impl& owner) : serial(next_serial.fetch_add(1, std::memory_order_relaxed)), owner_(owner) {
    owner_.live[serial] = this;
}

// From here on, script values that still hold this clip's serial read as undefined.
StrobePlayer::Clip::~Clip() { owner_.live.erase(serial); }

StrobePlayer::StrobePlayer(std::shared_ptr<const StrobeMovie> movie, Host host) : impl(std::make_unique<Impl>()) {
    // A null movie or one without sprites is replaced by a single blank sprite, so the other
    // methods can use sprite 0 without a test.
    if (!movie || movie->sprites.empty()) {
        auto empty = std::make_shared<StrobeMovie>();
        empty->sprites.resize(1);
        movie = std::move(empty);
    }
    impl->movie = std::move(movie);
    impl->host = std::move(host);
    impl->owner = this;
    // Comes last because it already runs scripts, which need the movie and may call the host from
    // inside this constructor.
    restart();
}

StrobePlayer::~StrobePlayer() = default;

void StrobePlayer::restart() {
    // Rebuilding the tree now would delete clips that a script further up the call stack is
    // running in, so the request waits for `settle`.
    if (impl->entries > 0) {
        impl->restart_pending = true;
        return;
    }
    Impl::Entry entry(*impl);
    impl->do_restart();
}

void StrobePlayer::advance(float seconds) {
    if (impl->nested_too_deep()) return;
    Impl::Entry entry(*impl);
    Impl& i = *impl;
    // Converts seconds to frames and adds what was left over: 0.05 s at 30 frames a second from
    // zero gives 1.5, so one frame plays and 0.5 remains.
    i.clock = std::fma(seconds, i.movie->fps, i.clock);
    // A NaN or minus infinity would stop the movie for good.
    if (std::isnan(i.clock) || i.clock == -INFINITY) i.clock = 0;
    for (int played = 0; i.clock >= 1 && played < kMaxFrames && !i.spent() && !i.restart_pending; ++played) {
        i.clock -= 1;
        // Order within a frame: move the clips, run what they queued, count down the press, then
        // repair the focus, as the scripts may have changed which buttons exist.
        i.tick(*i.root);
        i.run_queue();
        if (i.press_frames > 0) --i.press_frames;
        i.check_focus();
    }
    // Time that the limits left unplayed is dropped, so a long stall does not make the movie race
    // through the following calls.
    if (i.clock > 1) i.clock = 0;
}

void StrobePlayer::go_to(int frame) {
    if (impl->nested_too_deep()) return;
    Impl::Entry entry(*impl);
    Clip& root = *impl->root;
    // Counts from 0 and stops the root there; the frame's actions still run, and deeper clips keep
    // their own playing state.
    root.frame = std::clamp(frame, 0, impl->movie->sprites[0].frames - 1);
    root.playing = false;
    impl->enter(root);
    impl->run_queue();
    impl->check_focus();
}

int StrobePlayer::frame() const { return impl->root->frame; }

// The name of the latest label at or before the root's frame, or empty if there is none. Of
// several labels on one frame the first in the list wins.
std::string StrobePlayer::state() const {
    const auto& labels = impl->movie->sprites[0].labels;
    const StrobeMovie::Label* best = nullptr;
    for (const auto& l : labels)
        if (l.frame <= impl->root->frame && (!best || l.frame > best->frame)) best = &l;
    return best ? best->name : std::string();
}

// One line per clip for inspection, parents before children. An unnamed button in track 3 of
// "menu" reads "menu.#3  button 2 frame 0". The clips that form button states are not listed.
std::vector<std::string> StrobePlayer::tree() const {
    std::vector<std::string> lines;
    const std::function<void(const Clip&, const std::string&)> walk = [&](const Clip& clip, const std::string& path) {
        for (const auto& [slot, child] : clip.children) {
            const std::string own = child->name.empty() ? "#" + std::to_string(slot) : child->name;
            const std::string p = path.empty() ? own : path + "." + own;
            // Indexed by the clip's kind, so the words must follow the order of that enumeration.
            static const char* const words[] = {"sprite", "button", "text"};
            std::string line = p + "  " + words[static_cast<int>(child->kind)] + " " + std::to_string(child->index) +
                               " frame " + std::to_string(child->frame);
            if (!child->visible) line += " hidden";
            if (child->kind == ClipKind::Text) line += " \"" + child->text + "\"";
            lines.push_back(std::move(line));
            walk(*child, p);
        }
    };
    walk(*impl->root, "");
    return lines;
}

void StrobePlayer::key(int code) {
    if (impl->nested_too_deep()) return;
    Impl::Entry entry(*impl);
    impl->press_key(code);
}

bool StrobePlayer::point(float x, float y, bool pressed) {
    if (impl->nested_too_deep()) return false;
    Impl::Entry entry(*impl);
    return impl->point(x, y, pressed);
}

std::vector<StrobePlayer::Draw> StrobePlayer::draw_list() const {
    std::vector<Draw> list;
    // The previous length is a good guess for this one and saves regrowing the list as it fills.
    // It is remembered even though this method is const.
    list.reserve(impl->last_records);
    impl->draw(*impl->root, Impl::kIdentity, {1, 1, 1, 1}, {0, 0, 0, 0}, list, {});
    impl->last_records = list.size();
    return list;
}

// Reads a name or path as a script in the root would. It takes no `Entry`, so it runs no script,
// refills no budget and does no cleanup.
Value StrobePlayer::variable(const std::string& name) const {
    Impl::Frame frame;
    frame.clip = impl->root.get();
    frame.pool = &impl->empty_pool;
    return impl->resolve(impl->get_variable(frame, name));
}

// False if the path names no live clip. The value is resolved first, because a clip the caller
// kept may be gone.
bool StrobePlayer::set(const std::string& path, const std::string& name, const Value& value) {
    if (impl->nested_too_deep()) return false;
    Impl::Entry entry(*impl);
    Impl::Frame frame;
    frame.clip = impl->root.get();
    frame.pool = &impl->empty_pool;
    const Value target = path.empty() ? Value::of(impl->root.get()) : impl->get_variable(frame, path);
    if (!impl->clip_of(target)) return false;
    impl->set_member(target, name, impl->resolve(value));
    return true;
}

// Takes the same route as a method call in a script: built-in methods, then the clip's functions,
// then the host. Actions this queues, as by a jump, wait for the next call that runs the queue.
Value StrobePlayer::call(const std::string& path, const std::string& name, const std::vector<Value>& args) {
    if (impl->nested_too_deep()) return {};
    Impl::Entry entry(*impl);
    Impl::Frame frame;
    frame.clip = impl->root.get();
    frame.pool = &impl->empty_pool;
    const Value target = path.empty() ? Value::of(impl->root.get()) : impl->get_variable(frame, path);
    if (!impl->clip_of(target)) return {};
    std::vector<Value> checked;
    checked.reserve(args.size());
    for (const Value& a : args) checked.push_back(impl->resolve(a));
    return impl->resolve(impl->call_method(frame, target, name, checked));
}

} // namespace kelv::race
