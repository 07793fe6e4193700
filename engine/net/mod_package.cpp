/*
 * Packs a mod car's files into one run of bytes, reads such bytes back, and installs a read
 * package as a mod folder. Reading checks sizes, paths, file types and the single definition
 * before it hands out a package. Installing tests the paths again, since it joins them to a folder
 * on disk, then works in a staging folder and moves the result into place with renames. Both
 * report a refusal by returning no value and filling the error text when the caller gave one.
 */
#include "engine/net/mod_package.h"

#include "engine/base/file.h"
#include "engine/base/png.h"
#include "engine/car_visuals/glb.h"
#include "engine/net/message.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace torv::game {

std::string package_extension(std::string_view path) {
    // The whole path is searched, so a dot in a folder name counts: "a.b/c" gives "b/c", which
    // matches none of the allowed types.
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(path.substr(dot + 1));
    // The cast matters: tolower is undefined for the negative values a plain char may hold.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

namespace {

bool car_file_first(const std::string& path) { return path.starts_with("cars/") && package_extension(path) == "ini"; }

} // namespace

std::vector<std::uint8_t> serialize_mod_package(const ModPackage& package) {
    // Pointers are sorted instead of files, so no file contents are copied and the package stays
    // as it was. With distinct paths the output does not depend on the order of package.files.
    std::vector<const ModPackage::File*> order;
    order.reserve(package.files.size());
    // An upper bound, so the writer allocates once: magic, longest name with its length byte, and
    // the count make 265; each file adds 260 and its data. One file of 1000 bytes reserves 1525.
    std::size_t size = 8 + 1 + 255 + 1;
    for (const auto& f : package.files) {
        order.push_back(&f);
        size += 1 + 255 + 4 + f.data.size();
    }
    // std::string compares as unsigned bytes, a prefix before what it begins.
    std::stable_sort(order.begin(), order.end(), [](const ModPackage::File* a, const ModPackage::File* b) {
        // Plain byte order would put "cars/a.glb" before "cars/a.ini"; this puts the ini first.
        const bool ia = car_file_first(a->path), ib = car_file_first(b->path);
        if (ia != ib) return ia;
        return a->path < b->path;
    });
    net::Writer w;
    w.data.reserve(size);
    w.data.insert(w.data.end(), std::begin(kModPackageMagic), std::end(kModPackageMagic));
    w.str(package.name);
    w.u8_(static_cast<std::uint8_t>(package.files.size()));
    for (const auto* f : order) {
        w.str(f->path);
        w.u32_(static_cast<std::uint32_t>(f->data.size()));
        w.data.insert(w.data.end(), f->data.begin(), f->data.end());
    }
    // A member is not moved by a plain return, so without std::move all the bytes would be copied.
    return std::move(w.data);
}

bool safe_package_path(const std::string& path) {
    if (path.empty() || path.size() > 96) return false;
    std::size_t components = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string_view part(path.data() + start, end - start);
        // An empty part covers a leading, trailing or doubled '/', and the test for '.' covers "."
        // and "..", so a path cannot climb out of the folder it is joined to.
        if (part.empty() || part.size() > 48 || part[0] == '.') return false;
        for (const char c : part) {
            const auto u = static_cast<unsigned char>(c);
            // isalnum follows the locale and may accept bytes above 0x7F; the second test holds it
            // to ASCII.
            if (!(std::isalnum(u) && u < 0x80) && c != '.' && c != '-' && c != '_') return false;
        }
        if (++components > 3) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A received path as a refusal may show it: one line of printable ASCII.
std::string shown(std::string text) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) c = '?';
    }
    return text;
}

// A file's own copy of its bytes, written once. Fresh memory costs a page fault every 4 KB it
// is first written, most of a 16 MB copy's time: large copies ask the kernel for huge pages
// (only a hint; without them the copy is the same).
std::vector<std::uint8_t> own_copy(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> copy;
    // Reserving leaves the memory unwritten, so the hint below comes before the first write to it.
    copy.reserve(data.size());
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (data.size() >= 2 * kHugePage) {
        const auto at = reinterpret_cast<std::uintptr_t>(copy.data());
        // The start is rounded up and the end down, so the hint covers only whole 2 MB pages
        // inside the buffer. A 4 MB copy at address 3 MB spans 3 to 7 MB and hints 4 to 6 MB.
        const std::uintptr_t first = (at + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t end = (at + data.size()) & ~(kHugePage - 1);
        if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#endif
    copy.insert(copy.end(), data.begin(), data.end());
    return copy;
}

std::optional<ModPackage> refuse(std::string* error, const std::string& message) {
    if (error) *error = "package: " + message;
    return std::nullopt;
}

} // namespace

std::optional<ModPackage> parse_mod_package(std::span<const std::uint8_t> bytes, std::string* error) {
    if (bytes.size() > kModPackageMax) return refuse(error, "too large");
    // The size is tested first, because memcmp would read past the end of a shorter input.
    if (bytes.size() < kModPackageMin || std::memcmp(bytes.data(), kModPackageMagic, sizeof kModPackageMagic) != 0)
        return refuse(error, "not a car package");
    net::Reader r(bytes);
    r.pos = sizeof kModPackageMagic;
    ModPackage package;
    package.name = r.str();
    const std::size_t count = r.u8_();
    if (!r.ok || count < 1 || count > kModPackageFilesMax) return refuse(error, "bad file count");
    // Compared exactly, case included: for the name "kart", "cars/kart.INI" counts as an ini but
    // is refused.
    const std::string definition_path = "cars/" + package.name + ".ini";
    std::set<std::string> seen;
    std::size_t definitions = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::string path = r.str();
        const std::uint32_t size = r.u32_();
        // pos never passes size, so the subtraction cannot wrap. Testing the claimed size here
        // means that no memory is reserved for bytes that did not arrive.
        if (!r.ok || r.size - r.pos < size) return refuse(error, "truncated");
        if (!safe_package_path(path)) return refuse(error, "unsafe path '" + shown(path) + "'");
        // "cars/A.png" and "cars/a.png" would be one file on a file system that ignores case. From
        // here on the path is known to be plain ASCII and goes into messages without shown(); the
        // package name in definition_path is not.
        if (!seen.insert(lower(path)).second) return refuse(error, "duplicate path '" + path + "'");
        const std::string ext = package_extension(path);
        if (ext == "ini") {
            if (path != definition_path) return refuse(error, "the definition must be " + shown(definition_path));
            if (size > kPackageDefinitionMax) return refuse(error, "definition too large");
            ++definitions;
        } else if (ext == "glb") {
            if (size > kPackageModelMax) return refuse(error, path + " is larger than 16 MB");
        } else if (ext == "png") {
            if (size > kPackagePictureMax) return refuse(error, path + " is larger than 4 MB");
        } else {
            return refuse(error, "file type not allowed: " + path);
        }
        package.files.push_back({std::move(path), own_copy(r.bytes(size))});
    }
    if (r.pos != r.size) return refuse(error, "trailing data");
    // A second definition would have the same path and be refused as a duplicate, so this catches
    // a package with none.
    if (definitions != 1) return refuse(error, "exactly one car definition expected");
    return package;
}

namespace {

namespace fs = std::filesystem;

// Accepts only digits and a to f, so the name can go into a folder name and mod.ini as it stands.
bool package_hash(const std::string& name) {
    return name.size() == kPackageHashDigits &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string blanked(std::string text) {
    // Keeps a name on its own line of mod.ini, where it could otherwise begin a new key or
    // section: "A]", a line break and "[b" become "A", three spaces and "b".
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '=' || c == '[' || c == ']') c = ' ';
    return text;
}

// The bytes a file is installed with: pictures decoded and encoded again, so that only
// pixels reach the disk.
std::vector<std::uint8_t> installed_bytes(const ModPackage::File& file) {
    const std::string ext = package_extension(file.path);
    if (ext == "png") {
        const PngImage image = decode_png(file.data, kPackagePictureSideMax);
        return encode_png(image.width, image.height, image.pixels);
    }
    if (ext == "glb") {
        std::vector<std::uint8_t> out = reencode_glb_images(file.data, kPackagePictureSideMax);
        if (!out.empty()) return out;
    }
    return file.data;
}

// Removes the staging folder unless the install kept it.
struct Staging {
    fs::path path;
    ~Staging() {
        if (path.empty()) return;
        std::error_code ec;
        // After a successful install the folder has been renamed away and this finds nothing; the
        // parent is then still removed if empty. Errors go to ec, so the destructor does not
        // throw.
        fs::remove_all(path, ec);
        fs::remove(path.parent_path(), ec); // only when empty
    }
};

std::optional<std::string> fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return std::nullopt;
}

} // namespace

std::optional<std::string> install_mod_package(const ModPackage& package, const std::string& package_name,
                                               const std::string& mods_folder, const std::string& mod_name,
                                               const std::string& author, std::string* error) {
    if (!package_hash(package_name)) return fail(error, "bad package hash");
    const std::string base = mods_folder.ends_with('/') ? mods_folder : mods_folder + "/";
    const std::string id = "dl-" + package_name.substr(0, kPackageFolderDigits);
    const std::string folder = base + id;
    const std::string text = "[mod]\nname = " + blanked(mod_name) + " (downloaded)\nauthor = " + blanked(author) +
                             "\ndescription = Downloaded from an online battle. Package " + package_name +
                             "\npriority = -100\n";

    // Beside the mods folder, where the mod scan does not look.
    const std::string downloads = base.substr(0, base.size() - 1) + "-downloads";
    // For "data/mods" this is "data/mods-downloads/dl-" and the 12 digits. The installing renames
    // need both folders on one file system, which a sibling normally shares.
    const std::string stage = downloads + "/" + id;
    std::error_code ec;
    // Old files left here would be moved into the mod along with the new ones.
    fs::remove_all(fs::path(stage), ec); // what an interrupted install left
    if (!host_make_dir(stage) || !host_make_dir(base)) return fail(error, "cannot create " + folder);
    // From here on, every return removes the staging folder.
    Staging cleanup{fs::path(stage)};

    for (const ModPackage::File& file : package.files) {
        // A ModPackage is a plain struct that can be filled without parse_mod_package, so its
        // paths are tested here too.
        if (!safe_package_path(file.path)) return fail(error, "unsafe path");
        const std::string target = stage + "/" + file.path;
        // There is always a '/' to find, as the stage prefix ends with one.
        const std::size_t slash = target.rfind('/');
        std::vector<std::uint8_t> bytes;
        try {
            bytes = installed_bytes(file);
        } catch (const std::exception& e) {
            return fail(error, file.path + ": " + e.what());
        }
        if (!host_make_dir(target.substr(0, slash)) || !write_host_file(target, bytes))
            return fail(error, "cannot write " + folder + "/" + file.path);
    }
    if (!write_host_file(stage + "/mod.ini", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        return fail(error, "cannot write mod.ini");

    // A folder of the same name holds the same package, or what is left of one: it goes
    // aside until the new one is in place.
    const fs::path destination(folder);
    const fs::path aside(downloads + "/.old-" + id);
    // Renaming a folder onto one that holds files fails, so an older leftover has to go first.
    fs::remove_all(aside, ec);
    const bool replacing = host_path_exists(folder);
    if (replacing) {
        ec.clear();
        fs::rename(destination, aside, ec);
        if (ec) return fail(error, "cannot install " + folder + ": " + ec.message());
    }
    ec.clear();
    fs::rename(fs::path(stage), destination, ec);
    if (ec) {
        if (replacing) {
            // A separate code, so that ec keeps the reason for the message below while the old
            // folder is put back.
            std::error_code ignored;
            fs::rename(aside, destination, ignored);
        }
        return fail(error, "cannot install " + folder + ": " + ec.message());
    }
    // The old copy goes only once the new one is in place; failing to delete it does not undo the
    // install.
    if (replacing) fs::remove_all(aside, ec);
    return folder;
}

} // namespace torv::game
