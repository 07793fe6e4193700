#include "game/save/save_codes.h"

#include "game/db/spec_db.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelv::save {
namespace {

using test::FileTree;
using test::label_list;

TEST(SaveCodes, LabelsOfTheKindsWithTables) {
    FileTree tree;
    tree.add("specdb/DB/GENERIC_CAR.idi", label_list({{"CAR_A", 7}, {"CAR_B", 0x12345678}}));
    tree.add("specdb/DB/COURSE.idi", label_list({{"TRACK", 3}}));
    tree.add("specdb/DB/WHEEL.idi", test::DbBytes{1, 2, 3}); // does not read
    auto db = std::make_unique<db::SpecDb>(tree.reader(), tree.lister(), "american", db::ModBuilders{});
    const Codes codes = database_codes(*db);

    EXPECT_EQ(codes.code_of(0, "CAR_B"), 0x12345678u);
    EXPECT_EQ(codes.code_of(34, "TRACK"), (std::uint64_t{34} << 32) | 3);
    EXPECT_EQ(codes.label_of((std::uint64_t{34} << 32) | 3), "TRACK");
    EXPECT_EQ(codes.label_of(7), "CAR_A");
    for (const auto& [kind, label] : std::vector<std::pair<std::uint32_t, std::string>>{
             {0, ""}, {0, "CAR_C"}, {1, "CAR_A"}, {35, "TRACK"}, {29, "ANY"}})
        EXPECT_EQ(codes.code_of(kind, label), kNoCode) << kind << " " << label;
    for (std::uint64_t code : {kNoCode, std::uint64_t{8}, std::uint64_t{1} << 32 | 7, std::uint64_t{29} << 32})
        EXPECT_EQ(codes.label_of(code), "") << code;
}

} // namespace
} // namespace kelv::save
