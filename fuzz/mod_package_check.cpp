// Mod car packages received from other players, checked over a database whose one disc car is
// "donor". The input is split into files: the bytes before the first "\n--- " line are the
// definition "cars/abc.ini"; each "--- <path>" line starts a file of that path holding the
// bytes up to the next such line. The package is asked for as "abc" and as "abd", and its
// contents are checked alone. The checks never throw: anything escaping is a finding, and so
// is a refusal without a sentence.

#include "engine/third_game_data/car_database.h"
#include "engine/third_game_saves/mod_package_check.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

const torv::data::CarDatabase& database() {
    static const torv::data::CarDatabase db = [] {
        torv::data::CarDatabase::Contents contents;
        contents.cars.push_back({"donor", "Donor", {}});
        return torv::data::CarDatabase(std::move(contents));
    }();
    return db;
}

torv::game::ModPackage split(std::string_view input) {
    constexpr std::string_view kMark = "\n--- ";
    torv::game::ModPackage package;
    package.name = "abc";
    std::string path = "cars/abc.ini";
    std::size_t at = 0;
    if (input.starts_with(kMark.substr(1))) {
        input = input.substr(kMark.size() - 1);
        const std::size_t end = input.find('\n');
        path = std::string(input.substr(0, end));
        at = end == std::string_view::npos ? input.size() : end + 1;
    }
    while (true) {
        const std::size_t next = input.find(kMark, at);
        const std::string_view body = input.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        package.files.push_back({path, {body.begin(), body.end()}});
        if (next == std::string_view::npos) break;
        const std::size_t start = next + kMark.size();
        const std::size_t end = input.find('\n', start);
        path = std::string(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        at = end == std::string_view::npos ? input.size() : end + 1;
    }
    return package;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const torv::game::ModPackage package = split({reinterpret_cast<const char*>(data), size});
    std::string error;
    const bool ok = torv::game::validate_mod_package(package, database(), "abc", &error);
    if (!ok && error.empty()) __builtin_trap();
    torv::game::validate_mod_package(package, database(), "abd", nullptr);
    torv::game::check_package_contents(package, &error);
    return 0;
}
