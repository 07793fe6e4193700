#include "tool/output_folder.h"

namespace kelvtool {

bool leaves_folder(std::string_view path) {
    if (path.empty() || path.front() == '/') return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

} // namespace kelvtool
