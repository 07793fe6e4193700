// Logger pictures of any float bits: the input as 28-byte pictures (distance, speed,
// accelerator, brake, state, x, z) dealt to Track A and Track B by a bit of each picture's
// state, analysed with a course length and face size from the head of the input, then view
// input from the tail and lookups. Nothing crashes and the samples stay within their cap.

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "game/menu_race/logger.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

float float_at(const std::uint8_t* p) { return torv::ByteView(p, 4).f32(0); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelv::menu;
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Warn), true);
    (void)quiet;
    if (size < 16) return 0;
    const float length = float_at(data);
    const float width = float_at(data + 4);
    const std::uint32_t announced = static_cast<std::uint32_t>(data[8]) << 24 | data[9] << 16;
    const std::uint8_t which = data[10];
    const float push = float_at(data + 12);
    data += 16;
    size -= 16;

    std::vector<LoggerPicture> tracks[2];
    for (std::size_t at = 0; at + 28 <= size; at += 28) {
        LoggerPicture p;
        p.distance = float_at(data + at);
        p.speed = float_at(data + at + 4);
        p.accelerator = float_at(data + at + 8);
        p.brake = float_at(data + at + 12);
        std::memcpy(&p.gear, data + at + 16, 4);
        p.x = float_at(data + at + 20);
        p.z = float_at(data + at + 24);
        tracks[(p.gear >> 8) & 1].push_back(p);
    }

    auto source = std::make_shared<LoggerSource>();
    source->track_a = (which & 1) != 0;
    source->track_b = (which & 2) != 0;
    source->lap_length = length;
    source->lap = [&tracks, announced](int track) -> std::optional<LoggerLap> {
        auto next = std::make_shared<std::size_t>(0);
        const auto* run = &tracks[track & 1];
        return LoggerLap{announced, [run, next](LoggerPicture& out) {
                             if (*next >= run->size()) return false;
                             out = (*run)[(*next)++];
                             return true;
                         }};
    };
    Logger logger;
    logger.source = source;
    logger.face_width = width;
    logger.analyze_start();
    for (int i = 0; i < 1000 && logger.analysing; ++i) logger.analyze_step(0.006);
    for (const auto& run : logger.runs)
        if (run.samples.size() > kLoggerMaxSamples || run.samples.size() != run.places.size()) std::abort();

    const std::size_t tail = size % 28;
    const std::uint8_t* rest = data + size - tail;
    for (std::size_t at = 0; at + 16 <= tail; at += 16)
        logger.input(float_at(rest + at), float_at(rest + at + 4), float_at(rest + at + 8), float_at(rest + at + 12));
    logger.input(push, 0.5f, -0.25f, 1);
    float x = 0, z = 0;
    for (const float d : {logger.view_centre, length, width, -1.0f, 1e30f})
        for (int t = -1; t < 3; ++t) {
            (void)logger.speed_at(t, d);
            (void)logger.place_at(t, d, x, z);
        }
    (void)logger.graph_height();
    (void)logger_time_text(static_cast<std::int64_t>(announced) * 1000 - 5);
    return 0;
}
