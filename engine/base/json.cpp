/*
 * Turns JSON text into a tree of Value objects and back. The parser walks the text once with a
 * single cursor: value() picks the construct from its first character, and array() and object()
 * call value() again for what they hold, so nesting in the text is recursion here. Failure leaves
 * by a FormatError exception, so no half-built tree reaches the caller. Writing recurses over the
 * same tree, and the Value methods read and edit it, treating a wrong kind as a missing entry when
 * reading and replacing it when adding.
 */
#include "engine/base/json.h"

#include "engine/base/error.h"
#include "engine/base/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace torv::json {
namespace {

// Bounds the parser's recursion, and so its stack. Scalars count as a level too: 256 nested empty
// arrays pass, but a number inside the innermost is the 257th value and fails.
constexpr int kMaxDepth = 256;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Each construct's method leaves pos_ just past what it read, which the callers rely on to look
// for a comma or closing bracket. One parser serves one text: depth_ is not wound back after a
// throw.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Value document() {
        Value v = value();
        skip_space();
        if (pos_ < text_.size()) fail("trailing data");
        return v;
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw FormatError("JSON: " + std::string(what) + " at byte " + std::to_string(pos_));
    }

    void skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    }
    bool at_end() const { return pos_ >= text_.size(); }
    std::size_t left() const { return text_.size() - pos_; }

    Value value() {
        if (depth_ > kMaxDepth - 1) fail("nested too deeply");
        ++depth_;
        skip_space();
        if (at_end()) fail("unexpected end");
        Value v;
        const char c = text_[pos_];
        if (c == '"') {
            v.kind = Value::Kind::String;
            v.string = string();
        } else if (c == '[') {
            array(v);
        } else if (c == '{') {
            object(v);
        } else if (left() >= 4 && text_.compare(pos_, 4, "true") == 0) {
            // Matching ends with the word: in "truex" the x is left to the caller, which fails on
            // it.
            v.kind = Value::Kind::Boolean;
            v.boolean = true;
            pos_ += 4;
        } else if (left() >= 5 && text_.compare(pos_, 5, "false") == 0) {
            v.kind = Value::Kind::Boolean;
            pos_ += 5;
        } else if (left() >= 4 && text_.compare(pos_, 4, "null") == 0) {
            pos_ += 4;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = Value::Kind::Number;
            v.number = number();
        } else {
            fail("unexpected character");
        }
        --depth_;
        return v;
    }

    void array(Value& v) {
        v.kind = Value::Kind::Array;
        ++pos_;
        skip_space();
        // The empty array is settled before the loop, which demands an item each time; so "[1,]"
        // fails at its ']' inside value().
        if (!at_end() && text_[pos_] == ']') {
            ++pos_;
            return;
        }
        for (;;) {
            v.items.push_back(value());
            skip_space();
            if (!at_end() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (at_end() || text_[pos_] != ']') fail("unexpected character");
            ++pos_;
            return;
        }
    }

    void object(Value& v) {
        v.kind = Value::Kind::Object;
        ++pos_;
        skip_space();
        if (!at_end() && text_[pos_] == '}') {
            ++pos_;
            return;
        }
        for (;;) {
            // string() skips white space and demands the opening quote itself, so a bare key or a
            // comma before '}' fails there.
            std::string key = string();
            skip_space();
            if (at_end() || text_[pos_] != ':') fail("unexpected character");
            ++pos_;
            Value item = value();
            // A repeated key keeps its last value: {"a":1,"a":2} gives 2.
            v.members.insert_or_assign(std::move(key), std::move(item));
            skip_space();
            if (at_end()) fail("unexpected character");
            if (text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (text_[pos_] != '}') fail("unexpected character");
            ++pos_;
            return;
        }
    }

    double number() {
        // The zero byte belongs to the run so that an embedded NUL ends in "bad number".
        static constexpr char kNumberBytes[] = "+-0123456789.eE";
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::memchr(kNumberBytes, text_[pos_], sizeof kNumberBytes) != nullptr) ++pos_;
        // strtod needs a terminating zero, which a view into the text does not promise.
        const std::string run(text_.substr(start, pos_ - start));
        char* end = nullptr;
        const double d = std::strtod(run.c_str(), &end);
        // The whole run must be used: for "1-2" strtod stops after the 1, and the text is refused.
        if (end != run.c_str() + run.size()) fail("bad number");
        return d;
    }

    std::uint32_t hex4() {
        if (left() < 4) fail("bad \\u escape");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hex_digit(text_[pos_ + i]);
            if (d < 0) fail("bad \\u escape");
            v = (v << 4) | static_cast<std::uint32_t>(d);
        }
        pos_ += 4;
        return v;
    }


    std::string string() {
        skip_space();
        if (at_end() || text_[pos_] != '"') fail("unexpected character");
        ++pos_;
        std::string out;
        for (;;) {
            if (at_end()) fail("unterminated string");
            const char c = text_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end()) fail("unterminated string");
            const char e = text_[pos_++];
            switch (e) {
            case '"': case '/': case '\\': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t cp = hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF && left() >= 2 && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
                    pos_ += 2;
                    const std::uint32_t low = hex4();
                    // The second value is taken as it comes, low surrogate or not.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default:
                fail("bad escape");
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

void dump_number(std::string& out, double d) {
    // JSON has no form for infinity or NaN; 0 keeps the text readable, at the cost of the value.
    if (!std::isfinite(d)) {
        out += '0';
        return;
    }
    char buf[64];
    // Takes the fewest digits that read back as the same double: 0.1 gives "0.1", and 100 gives
    // "1e+02", since one digit already suffices. 17 digits are enough for any 64-bit IEEE double,
    // so the last form needs no test.
    for (int precision = 1; precision <= 16; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d) {
            out += buf;
            return;
        }
    }
    std::snprintf(buf, sizeof buf, "%.17g", d);
    out += buf;
}

void dump_string(std::string& out, const std::string& s) {
    out += '"';
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
}

void dump_value(std::string& out, const Value& v) {
    switch (v.kind) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Boolean: out += v.boolean ? "true" : "false"; break;
    case Value::Kind::Number: dump_number(out, v.number); break;
    case Value::Kind::String: dump_string(out, v.string); break;
    case Value::Kind::Array: {
        out += '[';
        bool first = true;
        for (const Value& item : v.items) {
            if (!first) out += ',';
            first = false;
            dump_value(out, item);
        }
        out += ']';
        break;
    }
    case Value::Kind::Object: {
        out += '{';
        bool first = true;
        // The map's order decides the output, so the same members give the same text whatever
        // order they were set in.
        for (const auto& [key, member] : v.members) {
            if (!first) out += ',';
            first = false;
            dump_string(out, key);
            out += ':';
            dump_value(out, member);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

Value Value::parse(std::string_view text) { return Parser(text).document(); }

Value Value::of_number(double value) {
    Value v;
    v.kind = Kind::Number;
    v.number = value;
    return v;
}

Value Value::of_string(std::string value) {
    Value v;
    v.kind = Kind::String;
    v.string = std::move(value);
    return v;
}

Value Value::empty_object() {
    Value v;
    v.kind = Kind::Object;
    return v;
}

const Value& Value::operator[](std::size_t index) const {
    // The shared null lives until the program ends, so lookups chain through absent entries:
    // v["a"]["b"] is null when "a" is missing.
    static const Value null_item;
    const Value* v = item(index);
    return v ? *v : null_item;
}

const Value& Value::operator[](std::string_view key) const {
    static const Value null_member;
    const Value* v = member(key);
    return v ? *v : null_member;
}

bool Value::has(std::string_view key) const {
    return member(key) != nullptr;
}

std::size_t Value::size() const {
    if (kind == Kind::Array) return items.size();
    if (kind == Kind::Object) return members.size();
    return 0;
}

const Value* Value::member(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    // std::less<> lets the map compare with the view directly, without building a std::string.
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

Value* Value::member(std::string_view key) {
    return const_cast<Value*>(static_cast<const Value&>(*this).member(key));
}

const Value* Value::item(std::size_t index) const {
    if (kind != Kind::Array || index >= items.size()) return nullptr;
    return &items[index];
}

Value* Value::item(std::size_t index) {
    return const_cast<Value*>(static_cast<const Value&>(*this).item(index));
}

void Value::set(std::string key, Value value) {
    // What the value held before is discarded. The new member arrives by copy or move beforehand,
    // so it may come from this value's own content.
    if (kind != Kind::Object) *this = empty_object();
    members.insert_or_assign(std::move(key), std::move(value));
}

void Value::erase(std::string_view key) {
    if (kind != Kind::Object) return;
    // Erasing by iterator avoids building a std::string for the key.
    auto it = members.find(key);
    if (it != members.end()) members.erase(it);
}

Value* Value::push(Value value) {
    if (kind != Kind::Array) {
        Value array;
        array.kind = Kind::Array;
        *this = std::move(array);
    }
    items.push_back(std::move(value));
    // The pointer holds until items changes again, as a later push may move the storage.
    return &items.back();
}

std::string Value::dump() const {
    std::string out;
    dump_value(out, *this);
    return out;
}

} // namespace torv::json
