#pragma once

// STRB vector movies built in code for the menus' reader and the race's: the header, images,
// shapes with fill lists (and their paths), fill styles and texture matrices, one timeline
// with animators (tracks), keys and frames, laid out after the 192-byte header in that order;
// then further sprites, gradients, fonts, text fields, buttons, action lists and externals.
// StrbCode assembles action bytecode.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

struct StrbKey {
    float scale_x = 1, scale_y = 1, move_x = 0, move_y = 0;
    std::array<std::uint8_t, 4> color{128, 128, 128, 128};
    float rotation = 0;
    std::array<std::uint8_t, 4> offset{0, 0, 0, 0};
};

struct StrbEvent {
    std::uint32_t flags = 0;
    std::int16_t action = -1;
};

struct StrbAnimator {
    std::int16_t kind = 0, start = 0, third = 0, shape = 0;
    std::vector<StrbKey> keys;
    std::uint16_t depth = 0, mask_depth = 0;
    std::vector<StrbEvent> events;
    std::string name;
};

// An animator of `kind` showing shape `index` at `depth` from frame 0, its third time 1000,
// with one key and a name.
inline StrbAnimator strb_placed(std::int16_t kind, std::int16_t index, std::uint16_t depth, StrbKey key = {},
                                std::string name = "") {
    StrbAnimator t;
    t.kind = kind;
    t.shape = index;
    t.start = 0;
    t.third = 1000;
    t.depth = depth;
    t.keys = {key};
    t.name = std::move(name);
    return t;
}

// The same, moved to (x, y) at scale 1.
inline StrbAnimator strb_placed_at(std::int16_t kind, std::int16_t index, std::uint16_t depth, float x, float y,
                                   std::string name = "") {
    return strb_placed(kind, index, depth, StrbKey{1, 1, x, y}, std::move(name));
}

// A segment of a path: a quadratic curve through the control point; a straight line when the
// control point is the midpoint.
struct StrbSegment {
    float control_x = 0, control_y = 0, end_x = 0, end_y = 0;
};

struct StrbPath {
    float start_x = 0, start_y = 0;
    std::vector<StrbSegment> segments;
};
// A closed polygon of straight segments through the points, back to the first.
StrbPath strb_polygon(const std::vector<std::array<float, 2>>& points);

struct StrbStyle {
    std::uint16_t kind = 3;
    std::uint16_t image = 0;
    std::uint32_t matrix = 0;
};

struct StrbShape {
    std::array<float, 4> bounds{0, 0, 1, 1};
    // Fill style indices of the shape's fill list; no list (flag 0) when empty.
    std::vector<std::int16_t> fills;
    // The paths of each group (group g has fill fills[g], 0 past the fills).
    std::vector<std::vector<StrbPath>> paths;
};

struct StrbFrameAction {
    std::uint16_t frame = 0, action = 0;
};

struct StrbLabel {
    std::uint32_t frame = 0;
    std::string name;
};

struct StrbSprite {
    std::vector<StrbAnimator> tracks;
    std::vector<StrbFrameAction> actions;
    std::vector<StrbLabel> labels;
    std::int32_t frames = 1;
};

struct StrbTextField {
    std::array<float, 4> box{0, 0, 100, 20};
    std::uint32_t colour = 0x80FFFFFFu;
    std::int16_t font = 0;
    std::uint16_t height = 240; // twentieths
    std::uint8_t align = 0;
    std::string text;
};

struct StrbButton {
    std::uint16_t up = 0, over = 0, down = 0, hit = 0;
    std::vector<std::array<std::uint16_t, 2>> conditions; // bits, action
};

struct StrbExternal {
    std::array<float, 4> box{};
    std::string name;
};

struct StrbImage {
    std::vector<std::uint8_t> set; // an embedded Tex1 set
    std::uint16_t first = 0, second = 0;
};

struct StrbMovie {
    float width = 100, height = 50, frame_rate = 30;
    std::int16_t length = 0;
    std::int32_t loop_frames = 1;
    std::vector<StrbImage> images;
    std::vector<StrbStyle> styles;
    std::vector<std::array<float, 16>> matrices;
    std::vector<StrbShape> shapes;
    std::vector<StrbAnimator> animators;
    std::vector<std::vector<std::int16_t>> frames;
    // Sprite 0's frame actions and labels; sprites 1 and on.
    std::vector<StrbFrameAction> frame_actions;
    std::vector<StrbLabel> labels;
    std::vector<StrbSprite> sprites;
    std::vector<std::vector<std::pair<float, std::uint32_t>>> gradients;
    std::vector<std::string> fonts;
    std::vector<StrbTextField> text_fields;
    std::vector<StrbButton> buttons;
    std::vector<std::vector<std::uint8_t>> actions;
    std::vector<StrbExternal> externals;
};

// Where build put the tables (file offsets), for tests that damage them.
struct StrbLayout {
    std::uint32_t images = 0, styles = 0, matrices = 0, shapes = 0, timeline = 0, animators = 0, frames = 0;
};

std::vector<std::uint8_t> strb_file(const StrbMovie& movie, StrbLayout* layout = nullptr);
// The identity texture matrix scaled by (su, sv).
std::array<float, 16> strb_matrix(float su = 1, float sv = 1);

// A small assembler of action bytecode. Branches name labels, resolved by bytes().
class StrbCode {
public:
    // Codes of the actions.
    enum : std::uint8_t {
        End = 0x00, Play = 0x06, Stop = 0x07, Add = 0x0A, Subtract = 0x0B, Multiply = 0x0C, Divide = 0x0D,
        Not = 0x12, Pop = 0x17, GetVariable = 0x1C, SetVariable = 0x1D, GetProperty = 0x22, SetProperty = 0x23,
        CallFunction = 0x3D, Return = 0x3E, NewObject = 0x40, InitArray = 0x42, Add2 = 0x47, Less2 = 0x48,
        Equals2 = 0x49, PushDuplicate = 0x4C, GetMember = 0x4E, SetMember = 0x4F, Increment = 0x50,
        Decrement = 0x51, CallMethod = 0x52, StrictEquals = 0x66, Greater = 0x67
    };

    StrbCode& op(std::uint8_t code);
    // A long action with the operand as given (length from its size, or `length` when set).
    StrbCode& action(std::uint8_t code, const std::vector<std::uint8_t>& operand, int length = -1);
    StrbCode& push(const std::string& text);
    StrbCode& push(const char* text) { return push(std::string(text)); }
    StrbCode& push(double number);  // a double entry
    StrbCode& push_float(float number);
    StrbCode& push_int(std::int32_t number);
    StrbCode& push_bool(bool value);
    StrbCode& push_null();
    StrbCode& push_undefined();
    StrbCode& push_register(std::uint8_t r);
    StrbCode& push_pool(std::uint16_t index); // a one-byte index below 256
    StrbCode& pool(const std::vector<std::string>& strings);
    StrbCode& goto_frame(std::uint16_t frame);
    StrbCode& store_register(std::uint8_t r);
    StrbCode& label(const std::string& name);
    StrbCode& jump(const std::string& target);
    StrbCode& if_true(const std::string& target);
    StrbCode& function(const std::string& name, const std::vector<std::string>& params, const StrbCode& body);
    // name = value, for a text or a number.
    StrbCode& set(const std::string& name, const std::string& value);
    StrbCode& set(const std::string& name, double value);
    // obj.method(args...) (obj empty: a plain call), its result assigned to `into` or dropped.
    StrbCode& call(const std::string& object, const std::string& method, const std::vector<double>& args,
                   const std::string& into = "");

    std::vector<std::uint8_t> bytes() const;
    std::size_t size() const { return code_.size(); }

private:
    std::vector<std::uint8_t> code_;
    std::map<std::string, std::size_t> labels_;
    std::vector<std::pair<std::size_t, std::string>> branches_; // operand position, label
};

// A movie of `frames` frames whose main timeline runs `code` on its first frame.
StrbMovie strb_running_movie(const StrbCode& code, std::int32_t frames = 1);

// A movie of `frames` frames at 30 a second whose every frame runs action list 0: `body`, then
// `Push true` and an If back to the list's first byte, so the list never ends by itself.
StrbMovie strb_endless_loop_movie(const StrbCode& body, std::int32_t frames = 2);

} // namespace kelv::test
