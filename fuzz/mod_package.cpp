// Received mod-car packages checked before installation: the input is a serialised package,
// read by the test-side reader and handed to validate_package over a database whose disc cars
// are g1 and g2 and whose one mod car is m1.

#include "game/db/spec_db.h"
#include "game/net/mod_package.h"
#include "tests/support/mod_package_reader.h"
#include "tests/support/spec_files.h"

namespace {

kelv::db::SpecDb& database() {
    static kelv::test::FileTree tree = [] {
        kelv::test::FileTree t;
        t.add("specdb/DB/GENERIC_CAR.idi", kelv::test::label_list({{"g1", 1}, {"g2", 2}}));
        t.add("mods/.cars", std::string("m\tx\n"));
        return t;
    }();
    kelv::db::ModBuilders builders;
    builders.build = [](kelv::db::SpecDb&, std::string_view, const std::map<int, std::string>&) {
        kelv::db::ModCars set;
        set.defs["m1"].label = "m1";
        return set;
    };
    static kelv::db::SpecDb db(tree.reader(), tree.lister(), "american", builders);
    return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto package = kelv::test::read_mod_package({data, size});
    if (!package) return 0;
    std::string err;
    kelv::net::validate_package(*package, database(), package->name, &err);
    kelv::net::validate_package(*package, database(), "g1", &err);
    return 0;
}
