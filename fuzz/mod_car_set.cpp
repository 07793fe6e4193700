// A mod car set built over the builder tests' fixed database from a car list, three car
// files and a records file cut from the input at each "\n--\n" (the list's "@" stands for
// the harness's folder); then half its files are removed, the rest listed again, and a
// VARIATION table, a label list and a string pool are extended with it. Nothing throws,
// and what the set holds stays consistent.

#include "fuzz/support/scratch_folder.h"
#include "fuzz/support/spec_db_input.h"
#include "game/mod_cars/mod_cars.h"
#include "tests/game/mod_cars/builder_disc.h"

#include <cstdlib>
#include <fstream>
#include <set>

namespace {

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& root = kelv::fuzz::scratch_folder();
    std::error_code ignored;
    std::filesystem::remove_all(root / "mods", ignored);
    const auto parts = kelv::fuzz::cut_files({reinterpret_cast<const char*>(data), size}, "",
                                             {"list", "mods/m1/cars/a.ini", "mods/m1/cars/b.ini", "mods/m2/cars/c.ini",
                                              "mods/m1/cars/r.records"});
    std::string list;
    for (const auto& [name, bytes] : parts) {
        if (name == "list") {
            for (std::uint8_t c : bytes) list += c == '@' ? root.string() : std::string(1, static_cast<char>(c));
        } else {
            write(root / name, bytes);
        }
    }

    kelv::db::builder_disc::Disc disc;
    disc.open();
    kelv::db::SpecDb& db = *disc.db;
    const std::map<int, std::string> makers = {{5, "Apex Motor"}};
    kelv::db::ModCars set = kelv::db::build_mod_cars(db, list, makers);

    std::set<std::string> built;
    for (const kelv::db::ModCarStatus& s : set.statuses)
        if (s.error.empty()) check(built.insert(s.label).second && set.def(s.label) && set.owned.count(s.label));
    check(built.size() == set.defs.size() && set.defs.size() == set.owned.size());
    for (const auto& [table, rows] : set.added_rows)
        for (const auto& [id, bytes] : rows) check((id & 0xC0000000u) == 0x40000000u);

    // The same list again builds nothing.
    const kelv::db::ModCars again = kelv::db::build_more_mod_cars(db, list, makers, set);
    check(again.statuses.empty() && again.added_rows.empty());

    std::set<std::string> half;
    for (std::size_t i = 0; i < set.statuses.size(); i += 2) half.insert(set.statuses[i].path);
    const kelv::db::ModCars::Removed removed = set.remove(half);
    for (const std::string& car : removed.cars) check(!set.def(car) && !set.owned.count(car));
    for (const kelv::db::ModCarStatus& s : set.statuses) check(!half.count(s.path));

    if (const kelv::db::Table* table = db.table("VARIATIONamerican")) {
        kelv::db::Table copy = *table;
        set.extend("VARIATIONamerican", copy);
        check(copy.size() >= table->size());
        for (std::size_t i = 1; i < copy.size(); ++i) check(copy.ids[i - 1] <= copy.ids[i]);
    }
    if (const kelv::db::Labels* labels = db.labels("GENERIC_CAR")) {
        kelv::db::Labels copy = *labels;
        set.extend("GENERIC_CAR", copy);
    }
    if (const kelv::db::Strings* pool = db.strings("american_StrDB")) {
        kelv::db::Strings copy = *pool;
        set.extend("american_StrDB", copy);
        const std::size_t once = copy.texts.size();
        set.extend("american_StrDB", copy);
        check(copy.texts.size() == once);
    }
    return 0;
}
