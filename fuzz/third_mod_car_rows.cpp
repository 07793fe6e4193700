// A third-game mod car as a player wrote it, added over a synthetic disc car: the input is a
// definition text, then after a zero byte the bytes of a car records file it may name. The
// text is also read as a mod maker file, which gives one maker or one error. The
// definition goes through the reader, then into the database's rows (the donor road, or the
// records road when the text names a records file and the input holds one), then the
// database decodes. A refusal comes with a message; only "read past end of buffer" escapes the
// rows; nothing reads outside a record (the sanitizers watch).

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/mod_content.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/third_mod_discs.h"
#include "tests/support/third_car_database.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using kelv::fuzz::check;

namespace {

std::string temp_folder() {
    char name[] = "/tmp/third_mod_car_rows_XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    return name;
}

const std::string& maker_path() {
    static const std::string path = [] {
        const std::string folder = temp_folder() + "/makers";
        if (mkdir(folder.c_str(), 0700) != 0) std::abort();
        return folder + "/acme.ini";
    }();
    return path;
}

// A plain write: the host writer's flush to the disk would slow every run.
void write_temp(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    check(std::fwrite(data, 1, size, f) == size || size == 0);
    check(std::fclose(f) == 0);
}

void load_maker(std::string_view text) {
    write_temp(maker_path(), text.data(), text.size());
    torv::data::CarDatabase db;
    torv::data::load_mod_maker_file(db, maker_path(), "mod", nullptr);
    check(db.mod_makers().size() + db.mod_car_errors().size() == 1);
    for (const auto& maker : db.mod_makers()) check(maker.label == "acme" && !maker.name.empty());
}

const std::string& records_path() {
    static const std::string path = [] {
        char name[] = "/tmp/third_mod_car_rows_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = kelv::fuzz::text(data, size);
    const std::size_t split = input.find('\0');
    const std::string_view text = input.substr(0, split);
    load_maker(text);
    std::string error;
    auto def = torv::data::parse_mod_car(text, &error, nullptr);
    if (!def) return 0;
    def->path = "/nonexistent/mod/cars/car.ini";
    if (split != std::string_view::npos && !def->records.empty()) {
        write_temp(records_path(), data + split + 1, size - split - 1);
        def->records = records_path();
    } else {
        def->records.clear();
    }
    if (def->donor.rfind("car", 0) != 0) def->donor = "car5";

    torv::data::CarDatabase db = kelv::fuzz::donor_database();
    error.clear();
    bool added = false;
    try {
        added = torv::data::add_mod_car(db, *def, &error, nullptr);
    } catch (const torv::FormatError& e) {
        check(std::string(e.what()) == torv::kReadPastEnd);
        return 0;
    }
    check(added == error.empty());
    if (!added) {
        check(db.mod_car(def->label) == nullptr);
        return 0;
    }
    check(db.mod_car(def->label) != nullptr);
    return kelv::fuzz::guarded([&] {
        db.decode();
        check(db.car(def->label) != nullptr);
        (void)db.summarize(*db.car(def->label));
    });
}
