/*
 * Lists, checks and imports photos and films, and shows the photo locations of the disc's courses.
 * cmd_photo picks the subcommand from its first word. The card subcommands open a host folder as a
 * PhotoCard, with the disc as a source of data and the product code from folder_code. The checks
 * share one method: decode a stored file, make it again with the program's own encoder and compare
 * the bytes. Host writes go through write_below, which vets the name and the target before it
 * writes.
 */
#include "tool/cmd_photo.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/saves/memory_card.h"
#include "game/course/course_file.h"
#include "game/menu/jpeg.h"
#include "game/race/photo/film.h"
#include "game/race/photo/jpeg_writer.h"
#include "game/race/photo/photo_course.h"
#include "game/save/photo_card.h"
#include "game/save/photo_info.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"
#include "game/save/scrambler.h"
#include "tool/cmd_save.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/disc_access.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kelvtool {

using namespace kelv;

namespace {

// The course file section that locations() parses; a course in which it is empty is no photo
// location.
constexpr int kPhotoCourseSection = 51;
constexpr save::FileKind kPhotoKind = 2;
constexpr save::FileKind kFilmKind = 3;
constexpr save::FileKind kThumbnailKind = 4;
// Refuses a target that is a symbolic link; false (said through fail) when refused.
bool not_a_link(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the path itself and does not follow it, so a link is seen even when
    // its target is gone. A path that does not exist yet passes, as a new file must.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return true;
    fail(path + ": a symbolic link, not written");
    return false;
}

// Writes the file below the folder under a plain name; false (said through fail) on any
// refusal or failure.
bool write_below(const std::string& folder, const std::string& name, std::span<const std::uint8_t> bytes) {
    // The name is checked before it is joined to the folder, since on an import it comes from the
    // card image and a separator in it could lead elsewhere.
    if (!save::is_plain_name(name)) {
        fail(name + ": not a plain file name, not written");
        return false;
    }
    const std::string path = folder + "/" + name;
    if (!not_a_link(path)) return false;
    torv::HostWriteError error;
    if (torv::write_host_file(path, bytes, &error)) return true;
    fail("cannot write " + path + ": " + error.reason);
    return false;
}

// The folder a request reads, or false (said through fail) when there is none.
bool card_folder(const std::string& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    fail("there is no folder " + folder);
    return false;
}

// A file that cannot be read gives the same empty vector as an empty file, so callers test the
// contents and need no separate error path.
std::vector<std::uint8_t> host_bytes(const std::string& path) {
    return torv::read_host_file(path).value_or(std::vector<std::uint8_t>{});
}

// The place where the scrambler keeps the salt word of a file of n bytes.
std::size_t salt_place(std::size_t n, save::FileKind kind) {
    // Keeps n - 4 below from wrapping round. The last four bytes are left out of the range because
    // the salt word itself takes four.
    if (n < 4) return 0;
    const save::ScramblerValues values = save::console_scrambler_values();
    // Kinds 1 to 4 have their own row of fractions; any other value uses row 0 and so stays inside
    // the table.
    const auto& f = values.fractions[kind >= 1 && kind <= 4 ? kind : 0];
    return save::times(static_cast<std::uint32_t>(n - 4), f[1], save::Product::console_float);
}

} // namespace

// The salt is not handed over by unscramble, so it is looked for: each word near the computed
// place is tried as the salt, and the file passes as soon as one of them gives back exactly its
// bytes. False also when the file does not unscramble.
bool scrambles_again(std::span<const std::uint8_t> file, save::FileKind kind) {
    const auto plain = save::unscramble(file, 0, kind);
    if (!plain || file.size() < 4) return false;
    // The unscrambled bytes with their padding fill the same length again.
    const std::span<const std::uint8_t> body(*plain);
    const std::size_t place = salt_place(file.size(), kind);
    // Up to five places are tried, two on either side. The lower end stops at 0, as the type is
    // unsigned, and the upper end leaves room for a four-byte read: in a file of 100 bytes with
    // place 50 the tries are 48 to 52, with place 1 they are 0 to 3.
    const std::size_t from = place > 2 ? place - 2 : 0;
    const std::size_t to = std::min(place + 2, file.size() - 4);
    for (std::size_t p = from; p <= to; ++p) {
        const std::uint32_t salt = torv::ByteView(file).u32(p);
        const std::vector<std::uint8_t> again = save::scramble(body, 0, salt, kind);
        if (again.size() == file.size() && std::equal(again.begin(), again.end(), file.begin())) return true;
    }
    return false;
}

namespace {

// Encodes the entry's decoded info again and sets it against the unscrambled thumbnail file,
// printing the offset and both values of each byte that differs.
void print_record(const std::string& path, const save::PhotoEntry& entry) {
    const auto plain = save::unscramble(host_bytes(path + "/thumbnail"), 0, kThumbnailKind);
    std::printf("  record: %s", plain ? "reads" : "does not read");
    if (plain && entry.info) {
        const std::vector<std::uint8_t> made = entry.info->encode();
        // Counts over the length of the new encoding; bytes the card's record has beyond that are
        // not compared.
        int differ = 0;
        for (std::size_t i = 0; i < made.size(); ++i) {
            // Bytes a short record lacks count as differing.
            if (i >= plain->size()) {
                ++differ;
                continue;
            }
            if ((*plain)[i] == made[i]) continue;
            std::printf(" [+0x%02zX %02X, made %02X]", i, (*plain)[i], made[i]);
            ++differ;
        }
        std::printf(", %d bytes differ made again", differ);
    }
    std::printf("\n");
}

// Rebuilds the icon from the picture inside the card's own icon file, which shows whether
// make_icon gives the same file for the same pixels. Prints nothing when there is no picture to
// start from or no icon is made.
void print_icon(const save::PhotoCard& card, const std::string& path, const save::PhotoEntry& entry) {
    const std::vector<std::uint8_t> icon = host_bytes(path + "/icon0.ico");
    const auto picture = save::icon_picture(icon);
    if (!picture) return;
    std::vector<std::uint16_t> texels;
    texels.reserve(picture->size());
    for (std::uint32_t p : *picture) {
        // Keeps the top five bits of each colour byte, the lowest byte in the lowest bits, and
        // drops the fourth byte. 0xFF8040 gives 8, 16 and 31, packed as 0x7E08; bit 15 stays
        // clear.
        texels.push_back(static_cast<std::uint16_t>((p & 0xFF) >> 3 | ((p >> 8 & 0xFF) >> 3) << 5 |
                                                    ((p >> 16 & 0xFF) >> 3) << 10));
    }
    const std::vector<std::uint8_t> made = card.make_icon(texels, entry.portrait, entry.kind == 'F');
    if (made.empty()) return;
    std::printf("  icon made again: %zu bytes, the card's %zu", made.size(), icon.size());
    // The form with four iterators stops at the shorter of the two. The files are the same only if
    // both ends were reached; if one is the start of the other, the difference is reported at the
    // shorter length.
    const auto [a, b] = std::mismatch(made.begin(), made.end(), icon.begin(), icon.end());
    if (a == made.end() && b == icon.end())
        std::printf(", the same\n");
    else
        std::printf(", first difference at %zu\n", static_cast<std::size_t>(a - made.begin()));
}

// Decodes the card's JPEG, codes its pixels again and compares both the bytes and the decoded
// result. JPEG loses detail, so the second coding may differ in bytes; the red error tells how far
// the pixels moved.
void print_picture(const save::PhotoCard& card, const save::PhotoEntry& entry) {
    const auto jpeg = card.picture(entry.name);
    if (!jpeg) return;
    const menu::JpegPicture first = menu::decode_jpeg(*jpeg);
    const std::size_t pixels = first.pixels.size();
    // Three bytes a pixel for the encoder, taken from the packed pixel with the lowest byte first;
    // the top byte is not used.
    std::vector<std::uint8_t> rgb(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(first.pixels[i]);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(first.pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(first.pixels[i] >> 16);
    }
    // Zeros at the end are taken off first. A JPEG stream ends with the marker FF D9, so they are
    // padding and would spoil the sizes compared below.
    std::size_t trimmed = jpeg->size();
    while (trimmed > 0 && (*jpeg)[trimmed - 1] == 0) --trimmed;
    const std::vector<std::uint8_t> again = photo::encode_jpeg(rgb, first.width, first.height, 50, first.focus);
    const std::size_t common = std::min(trimmed, again.size());
    // Ends at the first unlike byte, or at the shorter length when there is none: a difference
    // equal to both sizes printed means identical files.
    std::size_t difference = 0;
    while (difference < common && (*jpeg)[difference] == again[difference]) ++difference;
    // Stays 0 when nothing was coded again or the picture has no pixels, which also avoids a
    // division by zero.
    double red = 0;
    if (!again.empty() && pixels > 0) {
        const menu::JpegPicture second = menu::decode_jpeg(again);
        double sum = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            // The low byte is the red one. Pixels missing from the second decode count as 0, so a
            // short result raises the error. Two pixels that are off by 3 and 4 give the root of
            // 25 / 2, about 3.54.
            const double d = double(first.pixels[i] & 0xFF) -
                             double(i < second.pixels.size() ? second.pixels[i] & 0xFF : 0);
            sum += d * d;
        }
        red = std::sqrt(sum / double(pixels));
    }
    std::printf("  picture %d x %d, JPEG %zu bytes; coded again %zu, first difference at %zu, red off by %.2f (rms)\n",
                first.width, first.height, trimmed, again.size(), difference, red);
    if (first.focus) {
        // The stored words are the bit patterns of floats, so they are copied as bytes; a cast
        // would convert their integer value instead.
        float f[6];
        for (int i = 0; i < 6; ++i) std::memcpy(&f[i], &first.focus->values[i], 4);
        std::printf("  focus %.4f %.4f in %.4f %.4f %.4f %.4f\n", f[0], f[1], f[2], f[3], f[4], f[5]);
    }
    // The size estimate takes the icon from the decoded picture and the JPEG without its padding,
    // to be set beside the size the card lists.
    const std::vector<std::uint16_t> icon = photo::icon_pixels(rgb, first.width, first.height);
    std::printf("  needs %d KB (on the card %d)\n",
                card.needed_kb(std::span(jpeg->data(), trimmed), icon, entry.portrait), entry.kb);
}

save::PhotoCard card_of(Disc& disc, const std::string& folder, const std::string& product) {
    return save::PhotoCard(folder, disc_reader(disc), product);
}

// Prints one line for each photo, then for each film. With an output folder named, the photos'
// JPEGs are also written there under the entry's name.
int list_card(Disc& disc, const std::string& folder, const std::string& out) {
    if (!card_folder(folder)) return 1;
    const std::string product = folder_code(disc);
    if (product.empty()) return 1;
    const save::PhotoCard card = card_of(disc, folder, product);
    // Remembers a failed write while the listing goes on, so the remaining entries are still shown
    // and tried; the return value is then 1.
    bool failed = false;
    for (char kind : {'P', 'F'}) {
        for (const save::PhotoEntry& e : card.list(kind)) {
            std::printf("%c %s number %d%s %d KB", e.kind, e.name.c_str(), e.number, e.portrait ? " portrait" : "", e.kb);
            if (e.info) {
                std::printf("  %s  car %s  course %s (%llx %llx)", e.info->title.c_str(), e.info->car_name.c_str(),
                            e.info->course_label.c_str(), static_cast<unsigned long long>(e.info->car_code),
                            static_cast<unsigned long long>(e.info->course_code));
            }
            std::optional<std::vector<std::uint8_t>> jpeg;
            // Asked for photos alone, so jpeg stays empty for a film and nothing is written for
            // it.
            if (kind == 'P') jpeg = card.picture(e.name);
            if (jpeg) std::printf("  JPEG %zu bytes", jpeg->size());
            std::printf("\n");
            if (jpeg && !out.empty() && !write_below(out, e.name + ".jpg", *jpeg)) failed = true;
        }
    }
    return failed ? 1 : 0;
}

// Runs the remake checks over each photo and film. What differs shows in the printed text alone:
// the return value is 0 once the folder and the product code are found.
int check_card(Disc& disc, const std::string& folder) {
    if (!card_folder(folder)) return 1;
    const std::string product = folder_code(disc);
    if (product.empty()) return 1;
    const save::PhotoCard card = card_of(disc, folder, product);
    std::vector<save::PhotoEntry> entries = card.list('P');
    for (save::PhotoEntry& e : card.list('F')) entries.push_back(std::move(e));
    for (const save::PhotoEntry& e : entries) {
        const std::string path = folder + "/" + e.name;
        std::printf("%s:\n", path.c_str());
        print_record(path, e);
        // Two files are tested in each folder: the thumbnail, and the main file, which has the
        // folder's own name and a kind that depends on photo or film.
        const std::pair<std::string, save::FileKind> files[] = {
            {"thumbnail", kThumbnailKind}, {e.name, e.kind == 'P' ? kPhotoKind : kFilmKind}};
        for (const auto& [name, kind] : files) {
            std::printf("  %s scrambled again: %s\n", name.c_str(),
                        scrambles_again(host_bytes(path + "/" + name), kind) ? "the same bytes" : "differs");
        }
        print_icon(card, path, e);
        if (e.kind == 'P') print_picture(card, e);
    }
    return 0;
}

void print_film(const photo::film::Film& f) {
    std::printf("photo: %ux%u x %ux%u, aspect %.4f, upright %d, %u pictures, shutter %.3f frames, filter %d, "
                "saturation %.2f, %+.1f EV, %.0f K, +0x12C %g, +0x13C %g\n",
                unsigned{f.width}, unsigned{f.height}, unsigned{f.scale_x}, unsigned{f.scale_y}, f.aspect,
                f.portrait ? 1 : 0, unsigned{f.samples}, f.motion_blur, f.filter, f.saturation, f.exposure,
                f.white_balance, f.spare_level, double(f.spare_word));
    std::printf("race: %s (%s), %zu cars, %zu frames\n", f.course.c_str(), f.sequence.c_str(), f.cars.size(),
                f.frames.size());
    for (const photo::film::FilmCar& c : f.cars) {
        std::printf("  car %s paint %s; %s %s %s %s\n", c.label.c_str(), c.variation.c_str(), c.details[0].c_str(),
                    c.details[1].c_str(), c.details[2].c_str(), c.details[3].c_str());
    }
    for (const photo::film::Frame& frame : f.frames) {
        const photo::film::Camera& k = frame.camera;
        // The shutter time is printed as a fraction of a second: 0.004 comes out as 1/250.
        std::printf("  camera eye (%.3f %.3f %.3f) target (%.3f %.3f %.3f) up (%.4f %.4f %.4f) fov %.3f aspect %.3f "
                    "near %.3f far %.1f F%.1f 1/%.0f %+.1f EV %.0f K\n",
                    k.position.x, k.position.y, k.position.z, k.target.x, k.target.y, k.target.z, k.up.x, k.up.y,
                    k.up.z, k.fov, k.aspect, k.focal_length, k.focus_distance, k.f_number, 1.0f / k.shutter,
                    k.exposure, k.white_balance);
        for (const photo::film::CarFrame& car : frame.cars) {
            const photo::film::Params& p = car.params;
            std::printf("    car at (%.3f %.3f %.3f) turn (%.3f %.3f %.3f) v (%.3f %.3f %.3f) rpm %.0f v18 %d v19 %g\n",
                        p.position[0], p.position[1], p.position[2], p.angles[0], p.angles[1], p.angles[2],
                        p.velocity[0], p.velocity[1], p.velocity[2], p.engine, int{p.state_flag}, p.spare_b);
            for (const photo::film::WheelParams& h : p.wheels)
                std::printf("      wheel turn (%.2f %.2f %.2f) at (%.3f %.3f %.3f) %g %g %g %g spun %g %g %g\n", h.spin,
                            h.steer, h.spare_turn, h.offset[0], h.offset[1], h.offset[2], h.spare[0], h.spare[1],
                            h.spare[2], h.spin_back, h.spin_step, h.spare_spin[0], h.spare_spin[1]);
        }
    }
}

// Unscrambles, decodes and encodes a film again, and returns 0 only if the result matches. It
// works on a host file and needs no disc.
int film_command(const std::string& path) {
    const std::optional<std::vector<std::uint8_t>> file = torv::read_host_file(path);
    if (!file) return fail("cannot read " + path);
    const auto plain = save::unscramble(*file, 0, kFilmKind);
    if (!plain) return fail(path + " is not a photo film file: it does not unscramble");
    std::printf("%zu bytes\n", plain->size());
    // Comes before the decode, so the chunk tree is there to look at even when the film does not
    // read.
    dump_chunks(*plain, 0, plain->size(), 0);
    const auto film = photo::film::Film::decode(*plain);
    if (!film) return fail(path + " does not read as a film");
    print_film(*film);
    const std::vector<std::uint8_t> again = film->encode();
    // The new encoding may be shorter, as long as the rest of the file is zero: 990 bytes against
    // 1000 match if the first 990 agree and the last 10 are 0. The size test must stay first, as
    // it keeps the comparison and the start of the tail inside the file.
    const bool same = again.size() <= plain->size() && std::equal(again.begin(), again.end(), plain->begin()) &&
                      std::all_of(plain->begin() + static_cast<std::ptrdiff_t>(again.size()), plain->end(),
                                  [](std::uint8_t b) { return b == 0; });
    std::printf("written again: %zu bytes, %s\n", again.size(), same ? "the same" : "DIFFERENT");
    return same ? 0 : fail("the film written again differs from " + path);
}

void print_shape_lines(const photo::PhotoCourse& pc) {
    for (std::size_t i = 0; i < pc.cells.size(); ++i) {
        const photo::Cell& c = pc.cells[i];
        std::printf("  cell %zu%s shape %d, look at %.2f %.2f, eye %.2f .. %.2f m, %zu targets, car in", i,
                    c.is_spot() ? " (spot)" : "", c.shape, c.look.x, c.look.y, c.eye_min, c.eye_max, c.targets.size());
        for (std::int32_t s : c.car_shapes) std::printf(" %u", static_cast<unsigned>(s));
        std::printf(", +0x20 %.2f\n", c.extra_value);
    }
    for (std::size_t i = 0; i < pc.shapes.size(); ++i) {
        std::printf("  shape %zu:", i);
        for (const auto& ring : pc.shapes[i].rings) std::printf(" %zu points", ring.size());
        std::printf("\n");
    }
}

} // namespace

int locations(Disc& disc, const std::string& filter) {
    const FileReader read = disc_reader(disc);
    std::size_t found = 0;
    // A disc without a volume gives an empty list and ends in the nothing-found answers below.
    for (const std::string& name : disc.volume ? disc_lister(disc)("crs/") : std::vector<std::string>{}) {
        if (!filter.empty() && name != filter) continue;
        const auto bytes = read("crs/" + name);
        // Entries that cannot be read or do not look like a course are passed over in silence,
        // before the parser sees them.
        if (!bytes || !course::CourseFile::looks_like_course(*bytes)) continue;
        const course::CourseFile file = course::CourseFile::parse(*bytes);
        const std::span<const std::uint8_t> block = file.section(*bytes, kPhotoCourseSection);
        if (block.empty()) continue;
        ++found;
        const photo::PhotoCourse pc = photo::PhotoCourse::parse(block);
        int spots = 0;
        for (const photo::Cell& c : pc.cells) spots += c.is_spot() ? 1 : 0;
        std::printf("%-16s %2zu cells (%d spots) %2zu shapes  camera %.2f %.2f in cell ", name.c_str(), pc.cells.size(),
                    spots, pc.shapes.size(), pc.camera_start.x, pc.camera_start.y);
        // A copy is handed to cell_at, so pc keeps the start position that was parsed.
        photo::Vec2 camera = pc.camera_start;
        // The cell has to be found first, since the search for the car's shape takes it as an
        // argument.
        const std::int32_t cell = pc.cell_at(camera, 0);
        const std::int32_t shape = pc.car_shape_at(pc.car_pos, cell);
        std::printf("%d  car %.2f %.2f heading %.2f in shape %d  map at 0x%X\n", cell, pc.car_pos.x, pc.car_pos.y,
                    pc.car_heading, shape, pc.map_offset);
        if (!filter.empty()) print_shape_lines(pc);
    }
    // Finding nothing is an error only when a course was asked for by name; a disc with no
    // locations at all is a valid answer and returns 0.
    if (found != 0) return 0;
    if (!filter.empty())
        return fail("crs/" + filter + " is no photo location (no course of that name with a photo section)");
    std::printf("no photo locations: no course under crs/ has a photo section\n");
    return 0;
}

int import_photos(const std::string& image_path, const std::string& out_folder, const std::string& product) {
    const std::optional<std::vector<std::uint8_t>> read = torv::read_host_file(image_path);
    if (!read) return fail("cannot read " + image_path);
    const std::vector<std::uint8_t>& image = *read;
    if (!torv::ps2::is_card_image(image)) return fail(image_path + " is not a memory card image");
    const std::vector<torv::ps2::McDir> folders = torv::ps2::read_card(image);
    bool failed = false;
    int copied = 0;
    for (const torv::ps2::McDir& dir : folders) {
        const std::string& name = dir.name;
        // A folder is taken when its name is the product code, then P or F, then seven more
        // characters: with a code of nine, 17 in all with the letter in tenth place. The length is
        // tested first, which keeps the index in range, and an empty code matches nothing.
        if (product.empty() || name.size() != product.size() + 8 || name.compare(0, product.size(), product) != 0 ||
            (name[product.size()] != 'P' && name[product.size()] != 'F'))
            continue;
        if (!save::is_plain_name(name)) {
            fail(name + ": not a plain folder name, not copied");
            failed = true;
            continue;
        }
        const std::string folder = out_folder + "/" + name;
        // Checked here as well as in write_below, which looks at the file's own path and would not
        // notice that the folder above it is a link.
        if (!not_a_link(folder)) {
            failed = true;
            continue;
        }
        if (!torv::host_make_dir(folder)) {
            fail("cannot make the folder " + folder);
            failed = true;
            continue;
        }
        // The write stands before the "or", so it runs for each file even after an earlier one
        // failed; the other way round, one failure would skip the rest.
        for (const torv::ps2::McFile& f : dir.files) failed = !write_below(folder, f.name, f.bytes) || failed;
        std::printf("%s: %zu files\n", name.c_str(), dir.files.size());
        // Counts folders that were made, including one in which a file could not be written.
        ++copied;
    }
    std::printf("%d folders\n", copied);
    return failed ? 1 : 0;
}

// The shape of the arguments is checked before args[0] is read. A word that matches no branch, or
// has too few arguments for it, ends in the usage error.
int cmd_photo(Disc& disc, const Args& args) {
    if (!fits("photo", args)) return usage_error("photo", args);
    const std::string& word = args[0];
    if (word == "locations" && args.size() == 1) return locations(disc, "");
    if (word == "location" && args.size() >= 2) return locations(disc, args[1]);
    if (word == "card" && args.size() >= 2) return list_card(disc, args[1], args.size() >= 3 ? args[2] : "");
    if (word == "check" && args.size() >= 2) return check_card(disc, args[1]);
    if (word == "film" && args.size() >= 2) return film_command(args[1]);
    if (word == "import" && args.size() >= 3) {
        // The import needs the disc just for this code, which tells the game's own folders from
        // others in the image.
        const std::string product = folder_code(disc);
        if (product.empty()) return 1;
        return import_photos(args[1], args[2], product);
    }
    return usage_error("photo", args);
}

} // namespace kelvtool
