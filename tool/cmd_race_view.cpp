// The race command's presentation requests: a course's camera motion clips at their two ends,
// and one vector movie of the in-race menus played headless, with its host calls answered
// from KELV_STROBE_ANSWERS.

#include "tool/cmd_race.h"

#include "tool/disc_access.h"
#include "tool/number_words.h"
#include "tool/strobe_host.h"

#include "engine/base/error.h"
#include "game/course/course_file.h"
#include "game/race/flow/camera_motion.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kelvtool {

using namespace kelv;

namespace {

using race::StrobeMovie;
using race::StrobePlayer;

constexpr std::int32_t kMotionSection = 52;
// Read in place of the other section when the word after the course is exactly "replay"; any other
// word is ignored.
constexpr std::int32_t kReplayMotionSection = 53;

} // namespace

// Reads "name=number" pairs parted by commas: "speed=12.5,lap=3" gives two answers. Null text
// gives none. Names are kept as typed, without trimming, and text that isn't a number becomes 0,
// as atof has it.
std::vector<StrobeAnswer> strobe_answers(const char* text) {
    std::vector<StrobeAnswer> answers;
    if (!text) return answers;
    const std::string list = text;
    std::size_t from = 0;
    // from may equal the size after a trailing comma; the search then finds no equals sign and the
    // loop ends without an empty answer.
    while (from <= list.size()) {
        const std::size_t equals = list.find('=', from);
        if (equals == std::string::npos) break;
        // atof gets the rest of the whole list and stops by itself at the comma, so the number
        // needn't be cut out first.
        answers.push_back({list.substr(from, equals - from), std::atof(list.c_str() + equals + 1)});
        const std::size_t comma = list.find(',', equals);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return answers;
}

void print_draw_list(const StrobeMovie& movie, const std::vector<StrobePlayer::Draw>& items, std::FILE* out) {
    for (const StrobePlayer::Draw& item : items) {
        if (item.group) {
            const unsigned fill = item.group->fill;
            // A fill index outside the movie's table is printed as kind -1 with value 0, so the
            // item still gets its line.
            const StrobeMovie::Fill* f = fill < movie.fills.size() ? &movie.fills[fill] : nullptr;
            std::fprintf(out, "shape fill %u kind %d value %08x", fill, f ? int{f->kind} : -1, f ? f->value : 0u);
            // Only kind 1 uses ref as an index into the gradients, and it is checked against the
            // table before use.
            if (f && f->kind == 1 && f->ref < movie.gradients.size())
                for (const StrobeMovie::Stop& stop : movie.gradients[f->ref].stops)
                    std::fprintf(out, " [%.3f %08x]", double(stop.position), stop.colour);
        } else if (!item.external.empty()) {
            // The scale is the length of the first two matrix numbers, so turning the item doesn't
            // change it: 0.6 and 0.8 give 1.00.
            std::fprintf(out, "external %s scale %.2f", item.external.c_str(),
                         std::hypot(double(item.matrix[0]), double(item.matrix[1])));
        } else {
            std::fprintf(out, "text \"%s\"", item.text.c_str());
        }
        // The three sorts of item share this ending, which also closes the line begun above.
        std::fprintf(out, " at %.0f,%.0f mul %.2f %.2f %.2f %.2f add %.2f %.2f %.2f %.2f\n", double(item.matrix[4]),
                     double(item.matrix[5]), double(item.multiply[0]), double(item.multiply[1]),
                     double(item.multiply[2]), double(item.multiply[3]), double(item.offset[0]),
                     double(item.offset[1]), double(item.offset[2]), double(item.offset[3]));
    }
}

int race_motion(Disc& disc, const Args& args) {
    const std::vector<std::uint8_t> bytes = read_course(disc, args[1]);
    const course::CourseFile file = course::CourseFile::parse(bytes);
    const bool replay = args.size() > 2 && args[2] == "replay";
    const race::CameraMotion motion =
        race::CameraMotion::parse(file.section(bytes, replay ? kReplayMotionSection : kMotionSection));
    for (const race::MotionClip& clip : motion.clips) {
        // The pose is worked out at the start and at the clip's own length. A clip of length 0
        // prints the same moment twice.
        for (const float t : {0.0f, clip.length}) {
            const race::MotionPose p = race::motion_pose(clip, t);
            std::printf("%-22s t %5.2f  eye (%7.2f %6.2f %7.2f) look (%7.2f %6.2f %7.2f) up (%5.2f %5.2f %5.2f) fov "
                        "%.3f\n",
                        clip.name.c_str(), double(t), double(p.eye_x), double(p.eye_y), double(p.eye_z),
                        double(p.target_x), double(p.target_y), double(p.target_z), double(p.up_x), double(p.up_y),
                        double(p.up_z), double(p.fov));
        }
    }
    return 0;
}

int race_strobe_tree(Disc& disc, const Args& args) {
    const std::string& path = args[1];
    const auto seconds = static_cast<float>(number_word(args, 2, "seconds", 0.0));
    const std::string jump = args.size() > 3 ? args[3] : std::string();
    const std::size_t colon = jump.find(':');
    // The jump is "target:frame": "menu:12" has its colon at 4, giving the target "menu" and frame
    // 12. Without a colon no jump is made and the draw list is printed as it stands.
    const double frame = colon == std::string::npos ? 0.0 : number_of(std::string_view(jump).substr(colon + 1), "frame");
    const std::optional<std::vector<std::uint8_t>> bytes = disc_reader(disc)(path);
    if (!bytes) throw torv::FormatError("no file " + path);
    const auto movie = std::make_shared<const StrobeMovie>(StrobeMovie::parse(*bytes));

    // Declared before the player, whose callback holds it by reference, so it is destroyed after
    // the player.
    const std::vector<StrobeAnswer> answers = strobe_answers(std::getenv("KELV_STROBE_ANSWERS"));
    StrobePlayer player(movie, [&answers](const std::string& name, const std::vector<StrobePlayer::Value>& values) {
        const std::string called = host_capitals(name);
        // The called name goes through host_capitals but the answers' names don't, so they must
        // already be typed in that form. If a name is given twice, the first answer wins. A call
        // without an answer is printed with its arguments and gets a default value.
        for (const StrobeAnswer& answer : answers) {
            if (answer.name != called) continue;
            std::printf("(host: %s = %g)\n", name.c_str(), answer.number);
            return StrobePlayer::Value::of(answer.number);
        }
        std::printf("(host: %s", name.c_str());
        for (const StrobePlayer::Value& value : values) std::printf(" %s", value.to_string().c_str());
        std::printf(")\n");
        return StrobePlayer::Value{};
    });
    player.restart();
    player.advance(seconds);
    std::printf("root frame %d, state %s\n", player.frame(), player.state().c_str());

    // Without a fourth word the output is the tree and each sprite's labelled frames, which supply
    // names and frame numbers for choosing a jump.
    if (args.size() < 4) {
        for (const std::string& line : player.tree()) std::printf("%s\n", line.c_str());
        for (std::size_t i = 0; i < movie->sprites.size(); ++i) {
            const StrobeMovie::Sprite& sprite = movie->sprites[i];
            std::printf("sprite %zu: %d frames", i, sprite.frames);
            for (const StrobeMovie::Label& label : sprite.labels)
                std::printf(" [%s @%d]", label.name.c_str(), label.frame);
            std::printf("\n");
        }
        return 0;
    }
    // The jump comes after the advance and the list is drawn with no further advance, so it shows
    // the target on the chosen frame.
    if (colon != std::string::npos) player.call(jump.substr(0, colon), "gotoAndStop", {StrobePlayer::Value::of(frame)});
    print_draw_list(*movie, player.draw_list(), stdout);
    return 0;
}

} // namespace kelvtool
