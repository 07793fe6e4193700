#pragma once

// A small JSON document model: a strict reader that reports the byte offset of the first
// error, and a compact writer. Values are plain data and are not shared between threads.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace torv::json {

class Value {
public:
    enum class Kind : std::uint8_t { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    // Only the field of the current kind is meaningful; the others stay empty.
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<Value> items;
    std::map<std::string, Value, std::less<>> members; // byte-wise key order, unique keys

    // The value of the whole text; throws FormatError("JSON: <what> at byte <offset>").
    static Value parse(std::string_view text);

    static Value of_number(double value);
    static Value of_string(std::string value);
    static Value empty_object();

    // The item or member, or a shared null value when there is none.
    const Value& operator[](std::size_t index) const;
    const Value& operator[](std::string_view key) const;

    // The member or item, or nullptr.
    const Value* member(std::string_view key) const;
    Value* member(std::string_view key);
    const Value* item(std::size_t index) const;
    Value* item(std::size_t index);
    // True only for an object holding the key.
    bool has(std::string_view key) const;
    // Items of an array or members of an object; 0 for the other kinds.
    std::size_t size() const;

    // A value that is not an object becomes an empty object first; the member is inserted
    // or replaced.
    void set(std::string key, Value value);
    void erase(std::string_view key);
    // A value that is not an array becomes an empty array first; returns the new item.
    Value* push(Value value);

    // The compact text, without white space.
    std::string dump() const;
};

} // namespace torv::json
