// The car catalogue over outside bytes: names from the input through the name cleaning,
// the line tidying, the font check and the maker fallback; then a catalogue over part rows
// from the input (table, id, length, bytes) and its spec sheet and curve. A cleaned name is
// one tidy line, never empty and never longer than its source or label; a maker from the
// fallback is a prefix of the first name; heading rows have no value. Then script texts
// through the event names from race codes, the shop names, the caption filling and the
// label tidying. On the full edition the private editor's event list and the career
// scripts' answers (values of every kind) come from the input too, through `upgrades` and
// `events`: every value and licence is one tidy line, every kept part and rule comes from
// a listed stage or a requirement.

#include "fuzz/support/fuzz_input.h"
#include "game/db/parts.h"
#include "game/menu/object.h"
#include "game/menu_catalogue/car_database.h"
#include "game/script/module.h"
#include "game/script/vm.h"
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

void check_line(const std::string& text);

using kelv::script::Value;
using Args = std::span<const Value>;

// A script value of any kind from the input; lists hold plain values.
Value value_of(Take& in, bool nested = false) {
    switch (in.u8() % (nested ? 4 : 5)) {
    case 0: return {};
    case 1: return Value::of_int(static_cast<std::int32_t>(in.u8() | in.u8() << 8 | in.u8() << 16 | in.u8() << 24));
    case 2: return Value::of_float(static_cast<std::uint32_t>(in.u8() | in.u8() << 8 | in.u8() << 16 | in.u8() << 24));
    case 3: return Value::string(in.text());
    default: {
        std::vector<Value> items(in.u8() % 8);
        for (Value& v : items) v = value_of(in, true);
        return Value::array(std::move(items));
    }
    }
}

std::shared_ptr<kelv::script::Module> module_at(kelv::script::Vm& vm, const std::vector<std::string>& path) {
    std::shared_ptr<kelv::script::Module> m = vm.root;
    for (const std::string& part : path) {
        const auto found = m->find(part);
        auto* existing = found ? kelv::script::heap_as<kelv::script::Module>(found->value) : nullptr;
        m = existing ? existing->shared() : vm.make_module(m, part);
    }
    return m;
}

// The career functions over answers taken from the input in turn (the last repeats).
void script_answers(CarDatabase& catalogue, Take& in) {
    kelv::menu::SaveEditor& editor = *catalogue.editor;
    kelv::script::Vm& vm = editor.vm();
    auto answers = std::make_shared<std::vector<Value>>();
    for (int n = in.u8() % 24; n >= 0; --n) answers->push_back(value_of(in));
    auto next = std::make_shared<std::size_t>(0);
    const auto answer = [answers, next]() {
        const Value v = (*answers)[std::min(*next, answers->size() - 1)];
        ++*next;
        return v;
    };
    const auto object = [answer](const char* name, std::vector<const char*> members, bool methods) {
        auto o = std::make_shared<kelv::menu::Object>(name);
        for (const char* member : members)
            if (methods) o->method(member, [answer](kelv::script::Vm&, const Value&, Args) { return answer(); });
            else o->set(member, answer());
        return o->as_value();
    };
    const auto define = [&](std::vector<std::string> path, const std::string& name, kelv::script::NativeFunction f) {
        module_at(vm, path)->define(name, vm.native(name, std::move(f)));
    };
    define({"VXmodeProject", "TuningApplyRoot"}, "getPartsCondition", [answer](kelv::script::Vm&, const Value&, Args) { return answer(); });
    define({"VXmodeProject"}, "getPartsShopName", [answer](kelv::script::Vm&, const Value&, Args) { return answer(); });
    define({"VXmodeProject"}, "getViolatedRegulatoin", [object](kelv::script::Vm&, const Value&, Args) {
        return object("Regulation", {"violated", "cartype", "drivetrain", "need_ps", "weight", "year", "carlist"}, false);
    });
    define({"menu"}, "MRaceData", [object](kelv::script::Vm&, const Value&, Args) {
        return object("MRaceData",
                      {"getNeedCarType", "getNeedDrivetrain", "getNeedAspiration", "getNeedTire", "getNeedPs",
                       "getNeedPrice", "getLimitedWeight", "getLimitedLength", "getNeedCountryID", "getNeedYearRange",
                       "getAllowedCarList", "getNeedLicense"},
                      true);
    });
    kelv::menu::SaveEditor::EventList halls(in.u8() % 3);
    for (auto& hall : halls) {
        hall.name = in.text();
        hall.events.resize(in.u8() % 3);
        for (auto& event : hall.events) {
            event.code = in.text();
            event.name = in.text();
            event.level = in.text();
            event.races.resize(in.u8() % 2);
            for (auto& race : event.races) race.code = in.text();
        }
    }
    editor.events = halls;

    for (const CarDatabase::PartKind& kind : catalogue.upgrades("car")) {
        if (kind.parts.empty() || kind.name.empty()) __builtin_trap();
        for (const CarDatabase::Part& part : kind.parts) check_line(part.name);
    }
    for (const CarDatabase::Event& event : catalogue.events("car")) {
        check_line(event.license);
        for (const CarDatabase::Row& row : event.rules)
            if (row.heading) __builtin_trap();
            else check_line(row.value);
    }
}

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
        if (catalogue.editor) script_answers(catalogue, in);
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
