#pragma once

// A small car database whose disc cars are g1 and g2, with mod cars whose files lie in
// <dir>/m/ (their car files in m/cars/). The database is made on the first db() call, from
// the cars added before it.

#include "game/db/spec_db.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

struct ModCarDb {
    FileTree tree;
    std::map<std::string, db::ModCarDef> defs;
    std::unique_ptr<db::SpecDb> database;
    TempDir dir;

    ModCarDb();
    // A car file "[car] label, name A, donor g1" unless `ini` is given; the def names donor g1.
    db::ModCarDef& car(const std::string& label, const std::string& ini = {});
    void file(const std::string& name, const std::vector<std::uint8_t>& bytes);
    db::SpecDb& db();
};

} // namespace kelv::test
