// A mod maker file: the first byte gives the length of the file key taken from the bytes
// after it, the rest is the file's text. The reader, then the collection's loose name lookup
// and picture lookup on the record.

#include "game/mod_cars/mod_maker_file.h"
#include "fuzz/support/fuzz_input.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view all = kelv::fuzz::text(data + 1, size - 1);
    const std::size_t key_size = std::min<std::size_t>(data[0] % 40, all.size());
    const std::string key(all.substr(0, key_size));
    const std::string_view text = all.substr(key_size);
    std::string error = "untouched";
    std::vector<std::string> warnings;
    auto def = kelv::db::parse_mod_maker(text, key, &error, &warnings);
    if (!def) {
        if (error.empty() || error == "untouched") __builtin_trap();
        return 0;
    }
    if (error != "untouched" || def->name.empty() || def->country.empty() || def->key.empty() || def->key.size() > 30)
        __builtin_trap();
    if (def->maker_number != -1 || def->second_number != -1 || def->country_number != -1) __builtin_trap();
    def->path = "mods/m/makers/" + def->key + ".ini";
    kelv::db::ModMakers makers;
    makers.defs.push_back(*def);
    const auto* by_name = makers.named(def->name);
    if (!kelv::db::maker_match_key(def->name).empty() && by_name != &makers.defs[0]) __builtin_trap();
    if (!kelv::db::maker_match_key(def->key).empty() && makers.named(def->key) != &makers.defs[0]) __builtin_trap();
    (void)makers.named(text);
    for (const char* kind : {"piece/tuner_logo/", "image/piece/tuner_logo2/", "/piece/tuneshop_logo/"}) {
        const std::string ending = std::string(kind).starts_with("image/") ? ".png" : ".img";
        const auto picture = makers.picture(kind + def->key + ending);
        if (!picture || !picture->first.empty()) __builtin_trap();
        if (!picture->second.empty() && (!picture->second.starts_with("mods/m/") || picture->second.find("..") != std::string::npos))
            __builtin_trap();
    }
    (void)makers.picture(text);
    return 0;
}
