#include "tests/support/mod_car_db.h"

#include <filesystem>

namespace kelv::test {

ModCarDb::ModCarDb() {
    tree.add("specdb/DB/GENERIC_CAR.idi", label_list({{"g1", 1}, {"g2", 2}}));
    tree.add("mods/.cars", std::string("m\tx\n"));
}

db::ModCarDef& ModCarDb::car(const std::string& label, const std::string& ini) {
    std::filesystem::create_directories(dir / "m/cars");
    const auto path = dir / ("m/cars/" + label + ".ini");
    write_file(path, ini.empty() ? "[car]\nlabel = " + label + "\nname = A\ndonor = g1\n" : ini);
    db::ModCarDef& d = defs[label];
    d.label = label;
    d.donor = "g1";
    d.path = path.string();
    return d;
}

void ModCarDb::file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories((dir / ("m/" + name)).parent_path());
    write_file(dir / ("m/" + name), std::string(bytes.begin(), bytes.end()));
}

db::SpecDb& ModCarDb::db() {
    if (database) return *database;
    db::ModBuilders b;
    b.build = [this](db::SpecDb&, std::string_view, const std::map<int, std::string>&) {
        db::ModCars set;
        set.defs = defs;
        return set;
    };
    database = std::make_unique<db::SpecDb>(tree.reader(), tree.lister(), "american", b);
    return *database;
}

} // namespace kelv::test
