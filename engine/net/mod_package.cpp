#include "engine/net/mod_package.h"

#include "engine/net/message.h"

#include <algorithm>
#include <cctype>

namespace torv::game {

std::string package_extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

namespace {

bool car_file_first(const std::string& path) { return path.starts_with("cars/") && package_extension(path) == "ini"; }

} // namespace

std::vector<std::uint8_t> serialize_mod_package(const ModPackage& package) {
    std::vector<const ModPackage::File*> order;
    order.reserve(package.files.size());
    std::size_t size = 8 + 1 + 255 + 1;
    for (const auto& f : package.files) {
        order.push_back(&f);
        size += 1 + 255 + 4 + f.data.size();
    }
    // std::string compares as unsigned bytes, a prefix before what it begins.
    std::stable_sort(order.begin(), order.end(), [](const ModPackage::File* a, const ModPackage::File* b) {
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
        if (part.empty() || part.size() > 48 || part[0] == '.') return false;
        for (const char c : part) {
            const auto u = static_cast<unsigned char>(c);
            if (!(std::isalnum(u) && u < 0x80) && c != '.' && c != '-' && c != '_') return false;
        }
        if (++components > 3) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

} // namespace torv::game
