// The car catalogue over outside bytes: names from the input through the name cleaning,
// the line tidying, the font check and the maker fallback; then a catalogue over part rows
// from the input (table, id, length, bytes) and its spec sheet and curve. A cleaned name is
// one tidy line, never empty and never longer than its source or label; a maker from the
// fallback is a prefix of the first name; heading rows have no value. Then script texts
// through the event names from race codes, the shop names, the caption filling and the
// label tidying.

#include "fuzz/support/fuzz_input.h"
#include "game/db/parts.h"
#include "game/menu_catalogue/car_database.h"
#include "tests/support/spec_fixtures.h"

#include <string>
#include <vector>

namespace {

using kelv::db::PartTable;
using kelv::menu::CarDatabase;

struct Take {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool done() const { return at >= bytes.size(); }
    std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
    std::string text() {
        std::string out(u8() % 48, '\0');
        for (char& c : out) c = static_cast<char>(u8());
        return out;
    }
};

constexpr unsigned kKinds[] = {PartTable::GenericCar, PartTable::Chassis,   PartTable::RacingModify,
                               PartTable::Gear,       PartTable::Engine,    PartTable::FrontTire,
                               PartTable::RearTire,   PartTable::TireSize,  PartTable::Drivetrain};

void check_line(const std::string& text) {
    if (text.find("  ") != std::string::npos || text.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Take in{{data, size}};
    std::vector<std::string> names;
    for (int n = in.u8() % 4; n >= 0; --n) {
        const std::string raw = in.text();
        const std::string clean = CarDatabase::clean_name(raw, "label");
        check_line(clean);
        if (clean.empty() || clean.find('`') != std::string::npos) __builtin_trap();
        if (clean.size() > raw.size() && clean != "label") __builtin_trap();
        check_line(CarDatabase::one_line(raw));
        (void)CarDatabase::drawable(raw);
        names.push_back(clean);
    }
    const std::string maker = CarDatabase::common_maker(names);
    if (maker.size() > names[0].size() || names[0].compare(0, maker.size(), maker) != 0) __builtin_trap();

    kelv::test::PartDb db;
    const int rows = in.u8() % 24;
    for (int r = 0; r < rows && !in.done(); ++r) {
        const unsigned kind = kKinds[in.u8() % std::size(kKinds)];
        const std::uint32_t id = in.u8() % 4;
        std::vector<std::uint8_t> row(in.u8() % 128);
        for (auto& b : row) b = in.u8();
        if (kind == PartTable::GenericCar) db.car_parts("car", id, row, in.u8() % 4, {});
        else db.row(kind, id, row);
    }
    std::vector<std::pair<unsigned, std::uint32_t>> parts;
    for (const unsigned kind : kKinds)
        if (kind != PartTable::GenericCar && in.u8() & 1) parts.emplace_back(kind, in.u8() % 4);
    db.car_parts("car", 1, {}, 9, parts);
    const int result = kelv::fuzz::guarded([&] {
        (void)db.db();
        db.tree().add(std::string(kelv::test::kPartDbFolder) + "UnistrDB.sdb",
                      kelv::test::string_pool({"", in.text(), in.text(), in.text(), in.text(), in.text(), in.text()}));
        kelv::menu::RuntimeConfig config;
        config.list_folder = db.tree().lister();
        CarDatabase catalogue(db.tree().reader(), config);
        for (const CarDatabase::Car& car : catalogue.cars) check_line(car.name);
        for (const CarDatabase::Row& row : catalogue.specs("car"))
            if (row.heading && !row.value.empty()) __builtin_trap();
        if (const auto curve = catalogue.curve("car"))
            if (curve->rpm.size() != curve->power.size() || curve->rpm.size() > 24) __builtin_trap();
    });

    // Script texts: race codes, shop names, captions and labels.
    const std::string code = in.text();
    if (CarDatabase::code_name(code).size() > code.size()) __builtin_trap();
    const std::string shop = in.text();
    const std::string readable = CarDatabase::shop_readable(shop, in.u8());
    if (!shop.empty() && readable.size() != shop.size()) __builtin_trap();
    check_line(CarDatabase::one_line(readable));
    const std::string caption = in.text(), value = in.text();
    const std::string placed = CarDatabase::place(caption, value);
    if (caption.find('%') == std::string::npos && placed != caption) __builtin_trap();
    if (placed != caption && placed.size() + 2 != caption.size() + value.size()) __builtin_trap();
    if (CarDatabase::tidy_label(caption).size() > caption.size()) __builtin_trap();
    return result;
}
