// The photo-shoot screen's geometry and drawing on SDL's software renderer: scanline fills of
// shapes, vignettes, the car-in-view test, the subject distance, the focus rectangle and the
// map's colours.

#include "game/race/photo_screen/photo_view.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <bit>
#include <memory>

namespace kelv {
namespace {

using photo_view::fill_shape;
using photo_view::shape_rows;

// Tests the photo_view functions without a screen or an App. Fills, vignettes and map marks are
// drawn on small software surfaces and read back pixel by pixel, while the view tests put a car
// box before, beside or behind a camera built by shoot_at_origin. With all its angles at 0 that
// camera looks along negative z, so a centre at z -10 is 10 ahead. A Canvas owns its surface and
// renderer and destroys the renderer first, because it draws into the surface.
struct Canvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    Canvas(int w, int h, std::uint8_t grey = 255) {
        surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
        renderer = SDL_CreateSoftwareRenderer(surface);
        SDL_SetRenderDrawColor(renderer, grey, grey, grey, 255);
        SDL_RenderClear(renderer);
    }
    ~Canvas() {
        SDL_DestroyRenderer(renderer);
        SDL_DestroySurface(surface);
    }
    // Red, green, blue of a pixel after the renderer's work.
    std::array<int, 3> at(int x, int y) {
        // SDL batches its drawing, so without the flush the pixels could still be the old ones.
        SDL_FlushRenderer(renderer);
        // Rows are stepped by the surface's pitch, which may exceed four bytes times the width.
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
        return {row[x * 4], row[x * 4 + 1], row[x * 4 + 2]};
    }
};

// One ring of four corners. The first is not repeated at the end: the fill closes the ring itself.
photo::Shape square(float x0, float y0, float x1, float y1) {
    return {{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}};
}

// Maps shape units straight to pixels, so the expected rows can be read off the corners.
const photo_view::MapPoint kSame = [](const photo::Vec2& p) { return SDL_FPoint{p.x, p.y}; };

TEST(PhotoShapeFill, RowsFollowTheCrossingsOfAllRings) {
    // Runs from y -100 to 300, so it cuts nothing off the shapes below.
    const SDL_Rect wide{0, -100, 100, 400};
    struct Case {
        const char* name;
        photo::Shape shape;
        SDL_Rect clip;
        std::size_t rows;
    };
    photo::Shape nested = square(0, 0, 10, 10);
    // The inner ring acts as a hole. Its four rows split into a left and a right span, so ten rows
    // become 6 + 4 * 2 = 14.
    nested.rings.push_back(square(3, 3, 7, 7).rings[0]);
    // A triangle lying flat at y 5.2 crosses no row. The clip from y 2 with a height of 2 leaves
    // rows 2 and 3 of the square.
    const Case cases[] = {
        {"all on one row", {{{{0, 5.2f}, {10, 5.2f}, {4, 5.2f}}}}, wide, 0},
        {"a square", square(0, 0, 10, 10), wide, 10},
        {"nested rings", nested, wide, 14},
        {"clipped to two rows", square(0, 0, 10, 10), SDL_Rect{0, 2, 100, 2}, 2},
        {"outside the clip", square(0, 0, 10, 10), SDL_Rect{0, 20, 100, 5}, 0},
        {"no rings", {}, wide, 0},
    };
    std::vector<SDL_FRect> rows;
    for (const Case& c : cases) {
        // One vector serves all the cases, so the exact counts also show that shape_rows drops
        // what an earlier call left in it.
        shape_rows(c.shape, kSame, c.clip, rows);
        EXPECT_EQ(rows.size(), c.rows) << c.name;
    }
    shape_rows(square(2, 0, 12, 10), kSame, wide, rows);
    ASSERT_FALSE(rows.empty());
    EXPECT_FLOAT_EQ(rows[0].x, 2);
    EXPECT_FLOAT_EQ(rows[0].w, 10);
    EXPECT_FLOAT_EQ(rows[0].y, 0);
}

TEST(PhotoShapeFill, TwoNestedRingsFillOnlyTheAreaBetweenThem) {
    Canvas canvas(16, 16);
    photo::Shape nested = square(1, 1, 15, 15);
    nested.rings.push_back(square(5, 5, 11, 11).rings[0]);
    EXPECT_GT(fill_shape(canvas.renderer, nested, kSame, SDL_Rect{0, 0, 16, 16}, SDL_FColor{0, 0, 1, 1}), 0u);
    // x 3 lies between the outer edge at 1 and the inner one at 5, x 8 lies in the hole, and the
    // pixel at 0, 0 lies outside both rings.
    EXPECT_EQ(canvas.at(3, 8), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(canvas.at(8, 8), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(canvas.at(0, 0), (std::array<int, 3>{255, 255, 255}));
}

TEST(PhotoShapeFill, APointThatMapsToNoNumberFillsNothing) {
    // Only the square's two right corners become NaN. Good corners on the left must not lead to a
    // partial fill.
    const photo_view::MapPoint broken = [](const photo::Vec2& p) {
        return SDL_FPoint{p.x > 5 ? std::numeric_limits<float>::quiet_NaN() : p.x, p.y};
    };
    std::vector<SDL_FRect> rows;
    shape_rows(square(0, 0, 10, 10), broken, SDL_Rect{0, 0, 20, 20}, rows);
    EXPECT_TRUE(rows.empty());
}

TEST(PhotoVignette, NoStrengthDrawsNothingAndStrengthDarkensTheCorners) {
    Canvas none(32, 24);
    // The first value is the strength. At 0 the corner stays pure white; at 1 the test asks only
    // for a darker corner and a brighter centre, not for exact shades.
    photo_view::draw_vignette(none.renderer, SDL_FRect{0, 0, 32, 24}, photo::Vignette{0, 200, 420});
    EXPECT_EQ(none.at(0, 0), (std::array<int, 3>{255, 255, 255}));
    Canvas some(32, 24);
    photo_view::draw_vignette(some.renderer, SDL_FRect{0, 0, 32, 24}, photo::Vignette{1, 50, 200});
    EXPECT_LT(some.at(0, 0)[0], 250);
    EXPECT_GT(some.at(16, 12)[0], some.at(0, 0)[0]);
}

menu::PhotoShoot shoot_at_origin() {
    menu::PhotoShoot shoot(photo::PhotoCourse{}, nullptr);
    shoot.camera.eye = {0, 0.5f, 0};
    shoot.camera.yaw = shoot.camera.pitch = shoot.camera.roll = 0;
    shoot.camera.fov = 60;
    return shoot;
}

TEST(PhotoCarInView, TheBoxMustLieBeforeTheCameraAndInsideItsSides) {
    menu::PhotoShoot shoot = shoot_at_origin();
    float nearest = 0;
    shoot.camera.car_box.centre = {0, 0, -10};
    EXPECT_TRUE(photo_view::car_in_view(shoot, nearest));
    // The depth of the box's nearest corner: the centre is 10 ahead and the box reaches 2 towards
    // the camera.
    EXPECT_NEAR(nearest, 8, 1e-4);
    // At a depth of 10, half of a 60 degree view reaches about 5.8, so a box 100 to the side is
    // far outside.
    shoot.camera.car_box.centre = {100, 0, -10};
    EXPECT_FALSE(photo_view::car_in_view(shoot, nearest));
    // Wide and tall behind the camera: no side plane holds every corner outside.
    photo::CarBox& box = shoot.camera.car_box;
    box.centre = {0, -50, 3};
    box.width = 200;
    box.height = 100;
    box.front = box.rear = 1;
    EXPECT_FALSE(photo_view::car_in_view(shoot, nearest));
    // The depth is written even when the answer is false: 3 behind the camera and 1 more for the
    // box's end gives -4.
    EXPECT_NEAR(nearest, -4, 1e-4);
}

TEST(PhotoSubjectDistance, TheRayStopsWhereItEntersTheCarBox) {
    menu::PhotoShoot shoot = shoot_at_origin();
    shoot.camera.car_box.centre = {0, 0, -10};
    // The same 10 - 2 as the nearest corner, since the ray runs straight ahead into the box's near
    // face.
    EXPECT_NEAR(photo_view::subject_distance(shoot, nullptr), 8, 1e-4);
    // Parallel to the up slab and above it: the ray misses the box.
    shoot.camera.eye.height = 5;
    // 500 is the answer when the ray hits nothing.
    EXPECT_FLOAT_EQ(photo_view::subject_distance(shoot, nullptr), 500);
    // The eye inside the box: at least 0.1.
    shoot.camera.eye = {0, 0.5f, -10};
    EXPECT_FLOAT_EQ(photo_view::subject_distance(shoot, nullptr), 0.1f);
}

TEST(PhotoFocusRect, TheGrownBoxIsKeptInsideThePictureOrNotAtAll) {
    menu::PhotoShoot shoot = shoot_at_origin();
    shoot.camera.car_box.centre = {0, 0, -10};
    const auto focus = photo_view::focus_rect(shoot);
    ASSERT_TRUE(focus);
    // The values hold the bit patterns of floats, so they are cast back by bits, not converted by
    // value.
    const auto value = [&](int i) { return std::bit_cast<float>(focus->values[static_cast<std::size_t>(i)]); };
    // Values 0 and 2 are the left and right edges on a scale from -1 to 1, equal and opposite for
    // a car straight ahead. Values 4 and 5 are the middle of the rectangle.
    EXPECT_NEAR(value(0), -value(2), 1e-5);
    EXPECT_LT(value(0), 0);
    EXPECT_GE(value(0), -1);
    EXPECT_NEAR(value(4), 0, 1e-5);
    EXPECT_NEAR(value(5), (value(1) + value(3)) / 2, 1e-5);
    // Wholly behind the camera: the corners' signs alone would frame the whole picture.
    shoot.camera.car_box.centre = {0, 0, 30};
    EXPECT_FALSE(photo_view::focus_rect(shoot));
    // Partly behind: the corners behind count by their signs.
    shoot.camera.car_box.centre = {0, 0, -1};
    // With its centre 1 ahead and a reach of 2, the box's near corners lie 1 behind the eye.
    ASSERT_TRUE(photo_view::focus_rect(shoot));
    shoot.camera.car_box.centre = {200, 0, -10};
    EXPECT_FALSE(photo_view::focus_rect(shoot));
}

// Most of these calls have no expected value; they only have to return. The subject distance must
// still be above 0, which a NaN result would fail as well.
TEST(PhotoCarInView, FieldsOfViewAtTheirEndsAndEmptyBoxesAnswerWithoutFault) {
    for (float fov : {0.0f, 180.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        menu::PhotoShoot shoot = shoot_at_origin();
        shoot.camera.fov = fov;
        shoot.camera.car_box.centre = {0, 0, -10};
        float nearest = 0;
        (void)photo_view::car_in_view(shoot, nearest);
        (void)photo_view::focus_rect(shoot);
        EXPECT_GT(photo_view::subject_distance(shoot, nullptr), 0) << fov;
        shoot.camera.car_box.width = shoot.camera.car_box.height = 0;
        shoot.camera.car_box.front = shoot.camera.car_box.rear = 0;
        (void)photo_view::car_in_view(shoot, nearest);
        (void)photo_view::focus_rect(shoot);
        Canvas canvas(8, 8);
        // A window without a size takes away the map's scale, and the last call below also gets a
        // negative width and a NaN height.
        shoot.camera.window = {0, 0};
        photo_view::draw_map_marks(canvas.renderer, shoot, SDL_FRect{0, 0, 8, 8});
        photo_view::draw_box_lines(canvas.renderer, shoot, SDL_FRect{0, 0, 8, 8});
        photo_view::draw_box_lines(canvas.renderer, shoot, SDL_FRect{0, 0, -8, std::numeric_limits<float>::quiet_NaN()});
    }
}

TEST(PhotoMapColours, TheCarShapeFlashesTowardsWhite) {
    struct Case {
        float phase;
        SDL_FColor want;
    };
    // Up to phase 0.5 the colour stays as it is, then it moves to white, but not in a straight
    // line: at 0.75 the share of white is 0.25, not 0.5. Red is then 0.845 + 0.25 * 0.155 =
    // 0.88375.
    const Case cases[] = {
        {0.0f, photo_view::kCarShapeColour},
        {0.5f, photo_view::kCarShapeColour},
        {0.75f, {0.845f + 0.25f * 0.155f, 0.196f + 0.25f * 0.804f, 0.1333f + 0.25f * 0.8667f, 0.43f + 0.25f * 0.57f}},
        {1.0f, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const SDL_FColor got = photo_view::flashing_car_colour(c.phase);
        EXPECT_NEAR(got.r, c.want.r, 1e-5) << c.phase;
        EXPECT_NEAR(got.g, c.want.g, 1e-5) << c.phase;
        EXPECT_NEAR(got.b, c.want.b, 1e-5) << c.phase;
        EXPECT_NEAR(got.a, c.want.a, 1e-5) << c.phase;
        EXPECT_LE(got.r, 1.0f);
    }
}

TEST(PhotoMap, CameraModeOverNoCellShowsNoCone) {
    menu::PhotoShoot shoot = shoot_at_origin();
    // Window and span are both 64, so one unit is one pixel and the eye at the origin falls on
    // pixel 32, 32. The pointer at 1000, 1000 is far outside the extent, hence over no cell.
    shoot.camera.window = {64, 64};
    shoot.camera.map_span = 64;
    shoot.camera.map_centre = {0, 0};
    shoot.camera.extent = {64, 64};
    shoot.camera.pointer = {1000, 1000};
    // Black, so that any mark shows up as a changed pixel.
    Canvas camera(64, 64, 0);
    shoot.mode = photo::Mode::camera;
    photo_view::draw_map_marks(camera.renderer, shoot, SDL_FRect{0, 0, 64, 64});
    Canvas none(64, 64, 0);
    shoot.mode = photo::Mode::none;
    photo_view::draw_map_marks(none.renderer, shoot, SDL_FRect{0, 0, 64, 64});
    int changed_camera = 0, changed_none = 0;
    // Every second pixel each way is enough to find a cone and saves three quarters of the reads,
    // each of which flushes the renderer.
    for (int y = 0; y < 64; y += 2)
        for (int x = 0; x < 64; x += 2) {
            changed_camera += camera.at(x, y) != std::array<int, 3>{0, 0, 0};
            changed_none += none.at(x, y) != std::array<int, 3>{0, 0, 0};
        }
    EXPECT_EQ(changed_camera, 0);
    EXPECT_GT(changed_none, 0);
    // The cone opens upwards from the eye at the window's centre.
    EXPECT_NE(none.at(32, 10), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(none.at(32, 50), (std::array<int, 3>{0, 0, 0}));
}

} // namespace
} // namespace kelv
