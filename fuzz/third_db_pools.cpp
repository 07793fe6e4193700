// The small files beside the third game's database archive from a disc or a mod: the STDB
// string pool, the IDDB id index, the VXAR archive and the label pair. The first byte picks
// the reader. Whatever a reader accepts stays inside the input (archive views, string
// lengths, counts), a refusal is a FormatError, and the label pair answers every id it holds.

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/third_game_data/db_containers.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/third_db_input.h"

#include <string>

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void run(kelv::fuzz::Take& in) {
    const std::uint8_t pick = in.u8();
    const auto rest = in.bytes.subspan(std::min(in.at, in.bytes.size()));
    switch (pick % 4) {
    case 0: {
        torv::db::StringTable table = torv::db::StringTable::parse(rest);
        // Strings may share their bytes (offsets repeat), so each one alone fits the input and
        // all together fit the text budget.
        check(table.size() <= rest.size() / 4);
        std::uint64_t text = 0;
        for (std::size_t i = 0; i < table.size(); ++i) {
            check(table.at(i).size() + 2 <= rest.size());
            text += table.at(i).size();
        }
        check(text <= torv::db::kStdbMaxText);
        check(table.at(table.size()).empty());
        const std::uint32_t added = table.add("added text");
        check(table.at(added) == "added text" && table.add("added text") == added);
        break;
    }
    case 1: {
        const torv::db::IdIndex index = torv::db::IdIndex::parse(rest);
        check(index.size() * 16 + 8 <= rest.size());
        const torv::ByteView view(rest);
        for (std::size_t i = 0; i < index.size() && view.has(8 + 16 * i, 8); ++i)
            check(index.find(view.u64(8 + 16 * i)).has_value());
        break;
    }
    case 2: {
        const auto tables = torv::db::parse_archive(rest);
        check(tables.size() <= torv::db::kArchiveMaxTables);
        for (auto t : tables)
            check(t.empty() || (t.data() >= rest.data() && t.data() + t.size() <= rest.data() + rest.size()));
        break;
    }
    default: {
        // The first byte says where the index ends and the strings begin.
        if (rest.empty()) return;
        const std::size_t cut = std::min<std::size_t>(rest.size(), 1 + std::size_t{rest[0]} * 8);
        torv::db::IdNames names;
        names.add("kept");
        kelv::fuzz::guarded([&] { names.load(rest.subspan(1, cut - 1), rest.subspan(cut)); });
        check(names.name(torv::db::id_hash("kept")) == "kept" || names.index.find(torv::db::id_hash("kept")));
        for (std::size_t i = 0; i < 64; ++i) (void)names.name(kelv::fuzz::third_id(i));
        return;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::Take in{kelv::fuzz::bytes(data, size)};
    return kelv::fuzz::guarded([&] { run(in); });
}
