// The asset browser: walks the virtual file namespace (disc volume and enabled mods) and
// previews the opened file by kind (hex dump, textures, stream, sound bank, movie); from a
// file with model sets or a course it opens the model viewer. With no file open its panel
// shows the disc.

#include "engine/audio/audio_engine.h"
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/ui/ui.h"
#include "engine/video/movie_player.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/app/row_pointer.h"
#include "game/course/course_model.h"
#include "game/disc/disc.h"
#include "game/mdls/convert.h"
#include "game/screens/browser_screen_preview.h"
#include "game/screens/model_viewer.h"
#include "game/screens/page_header.h"
#include "game/screens/screens.h"
#include "game/sound/app_sound.h"
#include "game/sound/movie/open_movie.h"
#include "game/sound/stream_player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

namespace {

using torv::PadButton;
using torv::pad_bit;
namespace colors = torv::colors;

// Both the rows drawn and the step of L1 and R1, so a page turn moves the cursor by exactly one
// screenful.
constexpr int kRows = 25;
constexpr std::uint64_t kLargestPreview = 100663296; // 96 MiB
constexpr std::size_t kHeadBytes = 128;
constexpr torv::Color kCheckerA = 0xFF423C3C;
constexpr torv::Color kCheckerB = 0xFF322C2C;

// One row of the course view list. parts is read by position in course_options, so its order and
// the assignments there must change together.
struct CourseView {
    const char* name;
    std::array<bool, 7> parts; // world, after, far, sky, course line, environment, road
};

// A row's position is the index the viewer hands back to the loader: view_models passes the names
// in this order and course_options looks the parts up by the same number.
constexpr std::array<CourseView, 7> kCourseViews = {{
    {"Scenery", {true, true, false, false, false, false, false}},
    {"Scenery, backdrop and sky", {true, true, true, true, false, false, false}},
    {"Reflection scenery", {false, false, false, false, false, true, false}},
    {"Backdrop", {false, false, true, false, false, false, false}},
    {"Sky", {false, false, false, true, false, false, false}},
    {"Road, walls and start grid", {false, false, false, false, false, false, true}},
    {"Scenery with the road over it", {true, true, false, false, false, false, true}},
}};

// The loaders keep only a path, so the file is read anew each time a model is built. With no file
// system or an unreadable file this throws, and the error reaches the code that called the loader.
std::vector<std::uint8_t> read_again(App& app, const std::string& path) {
    std::optional<std::vector<std::uint8_t>> bytes = app.vfs() ? app.vfs()->read(path) : std::nullopt;
    if (!bytes) throw torv::FormatError("Could not read " + path);
    return std::move(*bytes);
}

course::ModelOptions course_options(unsigned long index) {
    const std::array<bool, 7> road_only = {false, false, false, false, false, false, true};
    // An index past the table gives the road alone instead of reading beyond the array.
    const std::array<bool, 7>& p = index < kCourseViews.size() ? kCourseViews[index].parts : road_only;
    course::ModelOptions o;
    o.world = p[0];
    o.after = p[1];
    o.far = p[2];
    o.sky = p[3];
    o.course_line = p[4];
    o.environment = p[5];
    o.road = p[6];
    o.build_byte = 1;
    o.build_word = 0;
    return o;
}

// Keeps one folder listing and one opened file, which are independent: moving through folders
// leaves the preview up. update reads the input and changes the state, through refresh for the
// listing and open for the preview; render draws that state and records the row areas that the
// next update's pick works with. Folder names end in '/', in entries_ as in dir_, and this is how
// the code tells them from files.
class BrowserScreen final : public Screen {
public:
    explicit BrowserScreen(std::string path) : start_path_(std::move(path)) {}
    ~BrowserScreen() override { player_.stop(); }

    void update(App& app, double) override;
    void render(App& app, torv::Ui& ui) override;

private:
    void refresh(App& app);
    void open(App& app, const std::string& path);
    std::string where(App& app, const std::string& path, std::uint64_t size) const;
    void view_models(App& app);
    void stop_movie();
    void drop_preview();
    void go_up(App& app);
    void render_textures(torv::Ui& ui);
    void render_dump(torv::Ui& ui) const;
    void render_disc(App& app, torv::Ui& ui) const;

    RowPointer rows_;
    std::string start_path_;
    // Empty for the root, otherwise ending in '/', so a full path is simply dir_ + name.
    std::string dir_;
    std::vector<std::string> entries_;
    bool dirty_ = true;
    int cursor_ = 0;
    // Full path of the last file opened, set even when reading it failed; nothing clears it, so
    // the disc panel shows only until the first file is opened.
    std::string file_;
    std::string info_;
    BrowserPreview preview_; // textures, labels, model sets and the course test
    std::vector<std::uint8_t> head_;
    int texture_index_ = 0;
    torv::video::MoviePlayer player_;
    bool playing_ = false; // the movie started and has not been stopped
    std::string dialog_failure_; // why the disc dialog of Select did not open
};

void BrowserScreen::refresh(App& app) {
    entries_ = app.vfs() ? app.vfs()->list_dir(dir_) : std::vector<std::string>{};
    dirty_ = false;
    // The new listing may be shorter: with 3 entries a cursor of 10 becomes 2, and with none it
    // becomes 0, not -1.
    if (cursor_ < 0)
        cursor_ = 0;
    else
        cursor_ = std::min(cursor_, std::max(static_cast<int>(entries_.size()) - 1, 0));
}

std::string BrowserScreen::where(App& app, const std::string& path, std::uint64_t size) const {
    std::string text = size_text(size);
    const std::string source = app.vfs() ? app.vfs()->source_of(path) : std::string();
    if (source == "disc") {
        const Disc* disc = app.disc();
        if (const ImageFile* entry = disc ? disc->file(path) : nullptr) {
            if (entry->packed) text += ", packed (" + size_text(entry->stored_size) + " on the disc)";
            if (entry->volume < disc->volumes.size()) text += ", " + disc->volumes[entry->volume].name;
        }
    } else {
        text += ", from the mod " + source;
    }
    return text;
}

void BrowserScreen::stop_movie() {
    player_.stop();
    playing_ = false;
}

// Clears what open fills in, except file_, which open sets itself. The texture index goes back to
// 0 because the next file may have fewer textures and render_textures indexes unchecked.
void BrowserScreen::drop_preview() {
    stop_movie();
    preview_ = BrowserPreview{};
    head_.clear();
    info_.clear();
    texture_index_ = 0;
}

// The old preview goes first, so a failure on the way cannot leave the last file's picture under
// the new file's name. Sounds and movies are handed to their players by extension without being
// read whole here; other files are read into memory and examined by preview_bytes.
void BrowserScreen::open(App& app, const std::string& path) {
    drop_preview();
    file_ = path;
    torv::Vfs* vfs = app.vfs();
    torv::AudioEngine* audio = app.audio();
    // The last four characters, dot included and case kept. The length test stops size() - 4 from
    // wrapping on shorter paths.
    const std::string kind = path.size() > 3 ? path.substr(path.size() - 4) : std::string();
    auto stream_size = [&]() -> std::uint64_t {
        std::optional<torv::Vfs::Stream> stream = vfs ? vfs->open_stream(path) : std::nullopt;
        return stream ? stream->size : 0;
    };

    if (kind == ".ads") {
        const std::uint64_t size = stream_size();
        const bool played = vfs && audio && audio->play_music(*audio::audio_files(*vfs), path, false, 1.0f, true);
        info_ = where(app, path, size) + (played ? ", playing" : ", could not play this stream");
        return;
    }
    if (kind == ".sqt" || kind == ".ins") {
        info_ = where(app, path, stream_size());
        if (audio::AppSound* sound = app.sound()) info_ += sound->preview(path);
        return;
    }
    if (kind == ".pss") {
        info_ = where(app, path, stream_size());
        try {
            if (!vfs) throw torv::FormatError("movie not found: " + path);
            // Music is silenced first, or it would sound along with the movie.
            if (audio) audio->stop_music();
            player_.device = audio && audio->device() ? audio->device() : torv::kDefaultDevice;
            player_.start(open_movie(*vfs, path), audio ? audio->music_volume() : player_.volume, 0.0);
            // Reached only when start did not throw, so a movie that failed to open is never
            // updated or drawn.
            playing_ = true;
            const torv::video::MovieInfo& m = player_.info();
            char text[96];
            std::snprintf(text, sizeof text, ", movie %dx%d %.2f fps", m.width, m.height, m.frame_rate);
            info_ += text;
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Movie %s: %s", path.c_str(), e.what());
            info_ += ", could not play this movie";
        }
        return;
    }

    std::optional<torv::Vfs::Stream> stream = vfs ? vfs->open_stream(path) : std::nullopt;
    // The size comes from the opened stream, so a huge file is turned away before it is loaded
    // into memory.
    if (stream && stream->size > kLargestPreview) {
        info_ = where(app, path, stream->size) + ", too large to preview";
        return;
    }
    stream.reset();
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        if (vfs) bytes = vfs->read(path);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "%s: %s", path.c_str(), e.what());
        bytes.reset();
    }
    if (!bytes) {
        info_ = "Could not read this file";
        return;
    }
    head_.assign(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(std::min(bytes->size(), kHeadBytes)));
    preview_ = preview_bytes(*bytes, app.renderer(), path);
    info_ = where(app, path, bytes->size()) + preview_text(preview_);
}

void BrowserScreen::view_models(App& app) {
    stop_movie();
    // Copied, like the offsets below, because the loader lives on in the viewer and must not
    // depend on this screen's members.
    const std::string path = file_;
    std::vector<std::string> names;
    ModelLoader loader;
    if (preview_.is_course) {
        for (const CourseView& view : kCourseViews) names.emplace_back(view.name);
        loader = [path](App& app, unsigned long index) {
            const std::vector<std::uint8_t> bytes = read_again(app, path);
            return course::build_course_model(bytes, viewer_course_options(app, course_options(index)), path);
        };
    } else {
        std::vector<std::uint64_t> offsets;
        for (const BrowserModelSet& set : preview_.model_sets) {
            char name[96];
            std::snprintf(name, sizeof name, "@%zx  %u models, %u shapes", static_cast<std::size_t>(set.offset),
                          set.header.models, set.header.shapes);
            names.emplace_back(name);
            offsets.push_back(set.offset);
        }
        loader = [path, offsets](App& app, unsigned long index) {
            const std::vector<std::uint8_t> bytes = read_again(app, path);
            // at throws for an index outside the list. The offset is tested again because the file
            // was read afresh and may be shorter than the one previewed; subspan requires a start
            // within the bytes.
            const std::uint64_t offset = offsets.at(index);
            if (offset >= bytes.size()) throw torv::FormatError("Could not read " + path);
            mdls::Options options;
            options.texture_pack = app.texture_pack();
            if (path.starts_with("wheel/")) options.scene.lists[2] = 3;
            return mdls::build_model(std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(offset)),
                                     options, path);
        };
    }
    app.push(make_model_viewer(path, std::move(names), std::move(loader)));
}

void BrowserScreen::go_up(App& app) {
    if (dir_.empty()) {
        if (torv::AudioEngine* audio = app.audio()) audio->stop_music();
        // Nothing of the screen is used after pop, here or in update, which returns at once.
        app.pop();
        return;
    }
    // For "a/b/" this gives left = "b/" and dir_ = "a/"; for "a/" there is no other slash, so left
    // is "a/" and dir_ becomes the empty root.
    const std::string without = dir_.substr(0, dir_.size() - 1);
    const std::size_t slash = without.rfind('/');
    const std::string left = without.substr(slash == std::string::npos ? 0 : slash + 1) + "/";
    dir_ = slash == std::string::npos ? std::string() : without.substr(0, slash + 1);
    refresh(app);
    // Puts the cursor on the folder just left, or at the top if it is no longer listed.
    const auto it = std::find(entries_.begin(), entries_.end(), left);
    cursor_ = it == entries_.end() ? 0 : static_cast<int>(it - entries_.begin());
}

void BrowserScreen::update(App& app, double) {
    if (dirty_) refresh(app);
    if (std::string failure = app.take_dialog_failure(*this); !failure.empty()) dialog_failure_ = std::move(failure);
    if (!start_path_.empty()) {
        const std::string path = torv::normalize_vfs_path(start_path_);
        // Cleared before the work, so it runs once even if opening the file throws.
        start_path_.clear();
        const std::size_t slash = path.rfind('/');
        dir_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        refresh(app);
        // A folder the file system does not have (a path out of it among them) lists the root.
        if (entries_.empty() && !dir_.empty()) {
            dir_.clear();
            refresh(app);
        } else {
            const std::string rest = slash == std::string::npos ? path : path.substr(slash + 1);
            const auto it = std::find(entries_.begin(), entries_.end(), rest);
            if (it != entries_.end()) {
                cursor_ = static_cast<int>(it - entries_.begin());
                if (rest.back() != '/') open(app, dir_ + rest);
            }
        }
    }
    if (playing_) {
        player_.update(app.renderer());
        if (player_.finished()) stop_movie();
    }

    const torv::MenuInput& input = app.menu_input();
    const std::uint16_t pressed = input.pressed;
    const int count = static_cast<int>(entries_.size());
    // An empty list must skip this, since clamp with an upper bound of -1 is undefined.
    if (count > 0) {
        cursor_ += input.vertical();
        if (pressed & pad_bit(PadButton::L1))
            cursor_ -= kRows;
        else if (pressed & pad_bit(PadButton::R1))
            cursor_ += kRows;
        // Paging stops at the ends: of 30 entries, R1 at 20 goes to 45 and back to 29.
        cursor_ = std::clamp(cursor_, 0, count - 1);
    }
    const bool picked = count > 0 && rows_.pick(app, 0, cursor_, count);
    const int made = static_cast<int>(preview_.textures.size());
    // made is added so that a step left from 0 stays positive: with 3 textures (0 - 1 + 3) % 3 =
    // 2.
    if (made > 0 && input.horizontal() != 0) texture_index_ = (texture_index_ + input.horizontal() + made) % made;

    // Handled before the other buttons, and alone: it may pop this screen or replace the listing.
    if (pressed & pad_bit(PadButton::Triangle)) {
        go_up(app);
        return;
    }
    if (((pressed & pad_bit(PadButton::Cross)) || picked) && count > 0) {
        const std::string& name = entries_[static_cast<std::size_t>(cursor_)];
        if (name.back() == '/') {
            // name refers into entries_, which refresh replaces, so it must be used up before that
            // call.
            dir_ += name;
            cursor_ = 0;
            refresh(app);
        } else {
            open(app, dir_ + name);
        }
    }
    if (pressed & pad_bit(PadButton::Circle)) {
        // Silences all three sources a preview can start; the file and its textures stay on the
        // panel.
        if (torv::AudioEngine* audio = app.audio()) audio->stop_music();
        if (audio::AppSound* sound = app.sound()) sound->stop();
        stop_movie();
    }
    if (pressed & pad_bit(PadButton::Select)) {
        dialog_failure_.clear();
        app.show_open_dialog();
    }
    if ((pressed & pad_bit(PadButton::Square)) && !preview_.model_sets.empty()) view_models(app);
}

void BrowserScreen::render_textures(torv::Ui& ui) {
    SDL_Texture* texture = preview_.textures[static_cast<std::size_t>(texture_index_)].get();
    float w = 0, h = 0;
    SDL_GetTextureSize(texture, &w, &h);
    // The largest scale that fits 360 by 232, but at most 2. A 64 by 64 texture is drawn at 128 by
    // 128 from (384, 110); a 512 by 512 one shrinks to 232 by 232.
    const float s = std::min({232.0f / h, 360.0f / w, 2.0f});
    const float dw = w * s, dh = h * s;
    const float x = 268 + (360 - dw) / 2, y = 58 + (232 - dh) / 2;
    for (float cy = 0; cy < dh; cy += 8)
        for (float cx = 0; cx < dw; cx += 8) {
            const bool odd = (static_cast<int>(cx / 8) % 2) != (static_cast<int>(cy / 8) % 2);
            ui.fill(x + cx, y + cy, std::min(8.0f, dw - cx), std::min(8.0f, dh - cy), odd ? kCheckerA : kCheckerB);
        }
    if (ui.renderer) {
        const SDL_FRect dst{x, y, dw, dh};
        SDL_RenderTexture(ui.renderer, texture, nullptr, &dst);
    }
    ui.text(268, 296, preview_.labels[static_cast<std::size_t>(texture_index_)], colors::kText);
}

void BrowserScreen::render_dump(torv::Ui& ui) const {
    for (std::size_t line = 0; line * 8 < head_.size() && line < 16; ++line) {
        char text[96];
        // n counts the characters so far, and each print starts over the previous terminator. A
        // full line takes 5 + 8 × 3 + 8 = 37 characters, well within the 96.
        int n = std::snprintf(text, sizeof text, "%04zx ", line * 8);
        const std::size_t end = std::min(head_.size(), line * 8 + 8);
        for (std::size_t i = line * 8; i < end; ++i) n += std::snprintf(text + n, sizeof text - n, "%02x ", head_[i]);
        for (std::size_t i = line * 8; i < end; ++i) {
            const std::uint8_t c = head_[i];
            text[n++] = c >= 32 && c <= 126 ? static_cast<char>(c) : '.';
        }
        ui.text_mono(268, 62 + 11.0f * static_cast<float>(line), std::string(text, static_cast<std::size_t>(n)),
                     colors::kText);
    }
}

void BrowserScreen::render_disc(App& app, torv::Ui& ui) const {
    const Disc* disc = app.disc();
    if (!disc) return;
    const DiscInfo& d = disc->disc_info;
    ui.text(268, 32, d.title, colors::kAccent);
    ui.text(268, 44, d.serial + "  version " + d.version + "  " + d.video_mode, colors::kDim);
    float y = 62;
    for (const VolumeInfo& v : disc->volumes) {
        ui.text(268, y, v.name + ": " + std::to_string(v.files) + " files, " + size_text(v.size), colors::kText);
        y += 12;
    }
    y += 6;
    // y has followed the volume lines: with two volumes it stands at 92 here. A verified disc gets
    // no remark.
    if (!d.verified)
        ui.text(268, y, d.modified ? "A modified copy of this release." : "This release has not been tested.",
                colors::kBad);
}

void BrowserScreen::render(App& app, torv::Ui& ui) {
    const std::string title = app.disc() ? app.disc()->disc_info.title : std::string();
    page_header(app, ui, "ASSET BROWSER", title + "   /" + dir_, "< Back");

    const int count = static_cast<int>(entries_.size());
    const int first = torv::Ui::list_window(count, cursor_, kRows);
    const int shown = std::min(count - first, kRows);
    rows_.clear();
    // The same geometry as the rows drawn below, top at 24 and 12 high; if one changes, the other
    // must, or the pointer hits the wrong row.
    rows_.rows(0, first, shown, 4, 24, 250, 12);
    const int over = rows_.over(app, 0);
    torv::Vfs* vfs = app.vfs();
    for (int k = 0; k < shown; ++k) {
        const int i = first + k;
        const float y = 26 + 12.0f * static_cast<float>(k);
        if (i == cursor_)
            ui.fill(4, y - 2, 250, 12, colors::kHighlight);
        else if (i == over)
            ui.fill(4, y - 2, 250, 12, colors::kPanel);
        const std::string& name = entries_[static_cast<std::size_t>(i)];
        torv::Color colour = colors::kAccent;
        if (name.back() != '/') {
            // Files that a mod supplies stand out; those from the disc or of unknown source share
            // the plain colour.
            const std::string source = vfs ? vfs->source_of(dir_ + name) : std::string();
            colour = source.empty() || source == "disc" ? colors::kText : colors::kGood;
        }
        ui.text(8, y, torv::Ui::elide(name, 236), colour);
    }
    if (count > kRows) ui.text_right(250, 330, std::to_string(cursor_ + 1) + "/" + std::to_string(count), colors::kDim);

    ui.fill(262, 26, 372, 284, colors::kPanel);
    if (!file_.empty()) {
        ui.text(268, 32, torv::Ui::elide(file_, 360), colors::kAccent);
        ui.text(268, 44, torv::Ui::elide(info_, 360), colors::kDim);
        // Until the first frame exists this falls through to the dump, which is empty for a movie
        // because open cleared it.
        if (playing_ && player_.texture()) {
            if (ui.renderer) player_.draw(ui.renderer, player_.fit_4_3(268, 58, 360, 232));
        } else if (!preview_.textures.empty()) {
            render_textures(ui);
        } else {
            render_dump(ui);
        }
    } else {
        render_disc(app, ui);
    }

    // Under the panel, beside the list.
    float said_y = 314;
    for (const std::string& line : torv::Ui::wrap(dialog_failure_, 360)) {
        ui.text(268, said_y, line, colors::kBad);
        said_y += 12;
    }

    if (torv::AudioEngine* audio = app.audio(); audio && audio->music_playing()) {
        const double length = audio->music_length();
        // A length of 0 would divide by zero, so the bar is given 0 instead.
        const double fraction = length > 0 ? audio->music_position() / length : 0.0;
        ui.bar(268, 320, 360, 6, static_cast<float>(fraction), colors::kAccent);
    }

    // Offers Square only under the condition that update tests for it.
    if (preview_.model_sets.empty())
        ui.footer("{Cross}: open  {Triangle}: up  {L1}/{R1}: page  {Left/Right}: texture  {Circle}: stop  "
                  "{Select}: another disc");
    else
        ui.footer("{Cross}: open  {Square}: view models  {Triangle}: up  {L1}/{R1}: page  {Left/Right}: texture  "
                  "{Circle}: stop");
}

} // namespace

// An empty path starts at the root; a path to a listed file opens it on the first update.
ScreenPtr make_browser_screen(const std::string& path) { return std::make_unique<BrowserScreen>(path); }

} // namespace kelv
