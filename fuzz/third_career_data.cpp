// The third game's career data: the input replaces, removes or keeps each of the
// configuration file, the program image (as memory with its base and entry), the colour file,
// the colour names, text/realtime.dat and the career menu flow beside a fixed synthetic
// database; then the program-image scans run on the memory, `VxData::load` runs, and every
// query runs on what it loaded. Nothing may escape the load or a query, and a scan keeps to
// its limits; the maker countries load from the same flow and stay as they were when it fails.

#include "engine/base/program_image.h"
#include "engine/third_game_career/program_texts.h"
#include "engine/third_game_career/vx_data.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/third_career_disc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

const kelv::test::ThirdFiles& base_files() {
    static const kelv::test::ThirdFiles files = kelv::test::third_career_disc(2).files();
    return files;
}

void run(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    kelv::test::ThirdFiles files = base_files();
    for (const char* path : {"gameconf/product.gcf", "disc/.core.vx3", "database/carcolor.db", "database/carcolor.sdb",
                             "text/realtime.dat", "menu/vx_mode.mbl"}) {
        const std::uint8_t mode = in.u8() % 3;
        if (mode == 0) continue;
        if (mode == 1) {
            files.erase(path);
            continue;
        }
        std::vector<std::uint8_t> part = in.bytes(in.un(2));
        if (std::string(path) == "disc/.core.vx3" && part.size() >= 8) {
            torv::CoreImage image;
            image.load = static_cast<std::uint32_t>(part[0] | part[1] << 8 | part[2] << 16 | std::uint32_t(part[3]) << 24);
            image.entry = static_cast<std::uint32_t>(part[4] | part[5] << 8 | part[6] << 16 | std::uint32_t(part[7]) << 24);
            image.memory.assign(part.begin() + 8, part.end());
            image.size = static_cast<std::uint32_t>(image.memory.size());
            const auto names = torv::game::find_record_names(image);
            check(names.empty() || names.size() == torv::game::kRecordNameCount);
            for (const char* group : {"PRIZE_RT_MSG", "DATABASEPARTS", "SETTING"}) {
                const auto pairs = torv::game::find_realtime_group(image, group);
                check(pairs.size() <= 256);
                for (const auto& [key, text] : pairs) check(key.size() <= 256 && text.size() <= 256);
            }
            (void)torv::game::find_realtime_default(image, "PRIZE_RT_MSG", "BONUS_PREFIX");
            if (image.load % 4 == 0 && !image.memory.empty()) {
                kelv::test::ProgramTextImage packed(image.load, image.memory.size());
                packed.memory() = image.memory;
                part = packed.file(image.entry);
            }
        }
        files[path] = std::move(part);
    }

    torv::game::VxData vx;
    if (!vx.load(kelv::test::third_files_reader(files))) {
        check(!vx.error.empty());
        return;
    }
    check(vx.record_names.empty() || vx.record_names.size() == torv::game::kRecordNameCount);
    std::vector<std::string> labels = {"car1", "car2", "nothing", ""};
    for (const auto& set : vx.prize_sets) {
        check(vx.prize_set(set.name) != nullptr);
        for (const auto& car : set.cars) {
            const auto candidate = vx.prize_candidate(car);
            check(candidate.number == car.number && candidate.param == car.param);
            labels.push_back(car.label);
        }
    }
    for (const auto& [cls, cars] : vx.arcade_cars)
        for (const auto& car : cars) (void)car.image();
    for (const std::string& label : labels) {
        const std::uint32_t count = vx.color_count(label);
        for (std::int32_t i = -1; i <= static_cast<std::int32_t>(count); ++i) {
            const std::uint32_t id = vx.color_id(label, i);
            (void)vx.color_index(label, static_cast<std::int32_t>(id));
            (void)vx.color_rgb(id);
            (void)vx.color_name(id);
            (void)vx.color_name_latin(id);
        }
        (void)vx.model(label);
        (void)vx.result_code(label);
    }
    for (const auto& [id, names] : vx.color_names)
        check(id >= torv::race::kModPaintBase || vx.color_name(id) == names.first);
    for (const char* code : {"US", "JP", "KR", ""}) (void)vx.name_entry_chars(code);
    torv::data::CarDatabase db = vx.db;
    const auto before = db.maker_countries();
    if (!torv::game::load_maker_countries(kelv::test::third_files_reader(files), db)) check(db.maker_countries() == before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] { run(data, size); });
}
