#pragma once

// STRB vector movies of the in-race menus (pause, pit, results, race monitor, race photo),
// read whole in one call: the stage, the sprites with their tracks, keys, labels and frame
// actions, the shapes already cut into triangles, fills, gradients, fill matrices, fonts, text
// fields, buttons, action lists, embedded texture sets and named external places.
//
// Layout: little-endian; every table is an 8-byte List (u32 offset, u32 count) in the 192-byte
// header: sprites at 0x30 (36-byte entries, at most 4096), shapes 0x38 (24), fonts 0x50 (24),
// text fields 0x60 (52), fills 0x68 (8), gradients 0x78 (12), fill matrices 0x98 (64), buttons
// 0xA0 (20), action lists 0xA8 (8), textures 0xB0 (16), externals 0xB8 (24). Every other table
// and nested list holds at most 65536 entries, gradient stops at most 64. The stage size is at
// 0x10 and 0x14, the frame rate at 0x1C (30 unless above 0 and below 1000).
//
// Limits beyond the tables': what a file decodes to (records, strings, action bytes, flattened
// points and triangles) may take at most 64 times the file's size, since Lists may alias one
// another; cutting shapes into triangles may take at most kStrobeWorkPerByte point tests per
// byte of the file beyond a floor of kStrobeWorkFloor, since ear clipping a huge polygon is
// quadratic or worse.
//
// Errors (torv::FormatError): "not an STRB movie" (shorter than 192 bytes or another magic),
// "STRB: no timeline" (no sprite), "STRB: a table is too long" (a count above its limit, or the
// decode or triangle budget spent), "STRB: a table is outside the file" (a table, list, string
// or blob past the end), "read past end of buffer" (a List or field past the end). Indices that
// point nowhere are kept; their users check them.
//
// Threads: parse touches no shared state; a parsed movie is read-only and may be read from
// several threads at once. Players and draw lists point into it: it must outlive them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::race {

inline constexpr std::uint64_t kStrobeWorkPerByte = 64;
inline constexpr std::uint64_t kStrobeWorkFloor = 4'000'000;

struct StrobeMovie {
    struct Point {
        float x = 0, y = 0;
    };
    struct Key {
        float rotation = 0;
        std::uint32_t unused = 0;
        float scale_x = 1, scale_y = 1;
        float x = 0, y = 0;
        std::uint32_t multiply = 0x80808080u;
        std::uint32_t offset = 0;
    };
    struct Event {
        std::uint32_t flags = 0;
        std::int32_t action = -1;
    };
    // Event flags.
    static constexpr std::uint32_t kLoad = 0x0001, kEnterFrame = 0x0002, kKeyDown = 0x0040;
    // Track kinds that have clips.
    static constexpr std::uint16_t kShapeTrack = 0, kSpriteTrack = 2, kTextTrack = 5, kButtonTrack = 6,
                                   kExternalTrack = 7;
    struct Track {
        std::uint16_t kind = 0;
        std::int32_t first = 0, end = 0;
        std::uint16_t index = 0;
        std::uint32_t depth = 0;
        std::uint16_t mask_depth = 0;
        std::vector<Event> events;
        std::vector<Key> keys;
        std::string name;

        static const Key none;
        // Key clamp(frame - first, 0, count - 1); `none` without keys.
        const Key& key_at(int frame) const;
    };
    struct FrameAction {
        std::int32_t frame = 0, action = 0;
    };
    struct Label {
        std::int32_t frame = 0;
        std::string name;
    };
    struct Sprite {
        std::vector<Track> tracks; // by depth, stable
        std::vector<FrameAction> frame_actions;
        std::vector<Label> labels;
        std::int32_t frames = 1;
        // The frame of the first label equal to `name` without ASCII case, or -1.
        int label(const std::string& name) const;
    };
    struct Shape {
        struct Group {
            std::uint16_t fill = 0, extra = 0;
            std::vector<Point> triangles; // three points a triangle
        };
        std::array<float, 4> bounds{};
        std::vector<Group> groups;
    };
    struct Fill {
        std::uint16_t kind = 0, ref = 0;
        std::uint32_t value = 0;
    };
    using FillMatrix = std::array<float, 16>;
    struct Stop {
        float position = 0;
        std::uint32_t colour = 0;
    };
    struct Gradient {
        std::vector<Stop> stops;
    };
    struct TextField {
        std::array<float, 4> box{};
        std::uint32_t colour = 0;
        std::int32_t font = 0;
        float height = 0;
        std::uint8_t align = 0;
        std::string text;
    };
    struct Condition {
        std::uint32_t bits = 0, action = 0;
    };
    struct Button {
        std::uint16_t up = 0, over = 0, down = 0, hit = 0;
        std::vector<Condition> conditions;
    };
    struct Texture {
        std::uint32_t offset = 0, length = 0;
        std::uint16_t width = 0, height = 0;
    };
    struct External {
        std::array<float, 4> box{};
        std::string name;
    };

    float width = 640, height = 480, fps = 30;
    std::vector<Sprite> sprites;
    std::vector<Shape> shapes;
    std::vector<Fill> fills;
    std::vector<Gradient> gradients;
    std::vector<FillMatrix> fill_matrices;
    std::vector<std::string> fonts;
    std::vector<TextField> text_fields;
    std::vector<Button> buttons;
    std::vector<std::vector<std::uint8_t>> actions;
    std::vector<Texture> textures;
    std::vector<External> externals;
    std::vector<std::uint8_t> data;

    static StrobeMovie parse(std::span<const std::uint8_t> bytes);
    // The bytes of texture set i inside `data`; empty for a bad index or a set past the end.
    std::span<const std::uint8_t> texture_set(std::size_t i) const;
};

// Ear clipping of one polygon: three points a triangle appended to `out`. `work` is the
// point tests left; false when it ran out (nothing more is appended then).
bool strobe_triangulate(std::vector<StrobeMovie::Point> polygon, std::vector<StrobeMovie::Point>& out,
                        std::uint64_t& work);

// One filled region (its polygons by the even-odd rule, holes joined into their outlines) cut
// into triangles appended to `out`; false when `work` ran out.
bool strobe_fill_region(std::vector<std::vector<StrobeMovie::Point>> polygons,
                        std::vector<StrobeMovie::Point>& out, std::uint64_t& work);

} // namespace kelv::race
