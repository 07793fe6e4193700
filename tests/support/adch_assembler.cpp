/*
 * Turns a text listing into the bytes of an ADCH file for tests. A parser reads the listing line
 * by line into a tree of code bodies, a function's body hanging from the instruction that defines
 * it, and fills in labels and slot counts when a body ends. Only then does the writer walk the
 * tree, since each body starts with counts that are known only after parsing. One table of opcodes
 * steers both halves: it says how an operand is read and how it is stored. A line that cannot be
 * read ends in a std::runtime_error with its number.
 */
#include "tests/support/adch_assembler.h"

#include <bit>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace kelv::test {

namespace {

// The operand layouts. Parser::instruction() and write_code() each switch over them, so a new form
// needs a case in both, and the two must agree on which fields it uses.
enum class Form { none, u32, name, class_def, float_bits, function, import, local, list, u8, variable };

// A row of the table below. The row's index is the opcode byte in the output, so inserting or
// moving a row renumbers the ones after it; the bare numbers 17, 29 and 36 further down
// (LOCAL_DEFINE, STRING_CONST, VARIABLE_PUSH) depend on it too.
struct OpInfo {
    const char* name;
    Form form;
};

// The 37 opcodes in their numbering order.
constexpr OpInfo kOps[] = {
    {"ARRAY_PUSH", Form::u32},       {"ASSIGN", Form::none},
    {"ATTRIBUTE_DEFINE", Form::name}, {"ATTRIBUTE_PUSH", Form::name},
    {"BINARY_ASSIGN_OPERATOR", Form::name}, {"BINARY_OPERATOR", Form::name},
    {"CALL", Form::u32},             {"CLASS_DEFINE", Form::class_def},
    {"EVAL", Form::none},            {"FLOAT_CONST", Form::float_bits},
    {"FUNCTION_DEFINE", Form::function}, {"IMPORT", Form::import},
    {"INT_CONST", Form::u32},        {"JUMP", Form::u32},
    {"JUMP_NOT_ZERO", Form::u32},    {"JUMP_ZERO", Form::u32},
    {"LIST_ASSIGN", Form::u32},      {"LOCAL_DEFINE", Form::local},
    {"LOGICAL_AND", Form::u32},      {"LOGICAL_OR", Form::u32},
    {"METHOD_DEFINE", Form::function}, {"MODULE_DEFINE", Form::list},
    {"NIL_CONST", Form::none},       {"NOP", Form::none},
    {"POP", Form::none},             {"PRINT", Form::u32},
    {"REQUIRE", Form::none},         {"SET_STATE", Form::u8},
    {"STATIC_DEFINE", Form::name},   {"STRING_CONST", Form::name},
    {"STRING_PUSH", Form::u32},      {"THROW", Form::none},
    {"TRY_CATCH", Form::u32},        {"UNARY_ASSIGN_OPERATOR", Form::name},
    {"UNARY_OPERATOR", Form::name},  {"UNDEF", Form::list},
    {"VARIABLE_PUSH", Form::variable},
};

// Declared ahead because bodies and instructions contain each other: an instruction can own a
// nested body, which holds instructions again.
struct AsmCode;

struct AsmInstruction {
    // Where the instruction stands in the listing, counted from 1. It is kept apart from line,
    // which goes into the output and can be changed with "@", so that messages about labels still
    // point into the listing.
    std::size_t listing_line = 0;
    std::uint32_t line = 0;
    std::uint8_t opcode = 0;
    std::uint32_t operand = 0;
    std::string label; // an operand still to be resolved
    std::vector<std::string> names;
    std::string name;
    // Set only for FUNCTION_DEFINE and METHOD_DEFINE; null for the other opcodes.
    std::unique_ptr<AsmCode> code;
};

struct AsmCode {
    std::string name;
    std::vector<std::string> params;
    // -1 means that the listing gave no .variables, and resolve() then works the number out. The
    // stack size is not worked out: it stays 16 unless .stack sets it.
    long long variables = -1;
    std::uint32_t stack = 16;
    std::vector<AsmInstruction> instructions;
    // Label to instruction index within this body, not to a byte offset.
    std::map<std::string, std::uint32_t> labels;
};

[[noreturn]] void refuse(std::size_t line, const std::string& why) {
    throw std::runtime_error("ADCH listing line " + std::to_string(line) + ": " + why);
}

// Also takes off "\r", so listings with CR LF line ends work. A line of blanks gives an empty
// text.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// The line without its comment; quotes protect a "#".
std::string strip_comment(const std::string& s) {
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Inside quotes a backslash takes the next character with it, so \" does not end the
        // string and a "#" after it is still text.
        if (s[i] == '\\' && quoted) ++i;
        else if (s[i] == '"') quoted = !quoted;
        else if (s[i] == '#' && !quoted) return s.substr(0, i);
    }
    return s;
}

// Reads a whole word as a decimal or 0x number; anything left over makes it fail with out
// unchanged, which is how callers tell a label from a number. The value is cut to 32 bits, so -1
// becomes 0xFFFFFFFF.
bool parse_number(const std::string& word, std::uint32_t& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const long long v = hex ? std::strtoll(word.c_str() + 2, &end, 16) : std::strtoll(word.c_str(), &end, 10);
    if (*end != '\0') return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

std::string unquote(const std::string& text, std::size_t line) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') refuse(line, "a string in double quotes is expected");
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // After the step i must still lie before the closing quote. In "ab\" with its quotes, 5
        // characters, the backslash is at 3 and i becomes 4, the quote itself: 5 > 4, refused.
        if (++i + 1 > text.size() - 1) refuse(line, "a lone backslash");
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x': {
            // i is at the x, and both digits must come before the closing quote: "\x41" has 6
            // characters and i = 2, so 5 > 5 is false and it gives one byte, 0x41. "\x4" has 5 and
            // is refused.
            if (i + 3 > text.size() - 1) refuse(line, "a short \\x escape");
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
            break;
        }
        default: out += text[i]; break;
        }
    }
    return out;
}

// The words before and after a lone ":".
void split_colon(const std::vector<std::string>& words, std::vector<std::string>& before, std::vector<std::string>& after) {
    bool seen = false;
    for (const auto& w : words) {
        // Only the first ":" separates; a later one counts as an ordinary word of the second part.
        if (w == ":" && !seen) seen = true;
        else (seen ? after : before).push_back(w);
    }
}

class Parser {
public:
    explicit Parser(const std::string& listing) {
        std::istringstream in(listing);
        for (std::string line; std::getline(in, line);) lines_.push_back(line);
    }

    // Reads one body from the current line on, up to its "end" if it is nested or up to the end of
    // the listing if it is not. Nested bodies are read through instruction(), which calls this
    // again; both share next_, so the outer body goes on right behind the inner "end".
    std::unique_ptr<AsmCode> code(std::string name, std::vector<std::string> params, bool nested) {
        auto code = std::make_unique<AsmCode>();
        code->name = std::move(name);
        code->params = std::move(params);
        while (next_ < lines_.size()) {
            // The cursor moves on before the line is handled, so a function's body starts at the
            // line after its head. The new value is also the line number counted from 1.
            const std::size_t number = ++next_;
            std::string text = trim(strip_comment(lines_[number - 1]));
            if (text.empty()) continue;
            if (text == "end") {
                if (!nested) refuse(number, "\"end\" outside a function");
                // Labels are filled in for each body by itself, so a jump can only name a label of
                // its own body.
                resolve(*code);
                return code;
            }
            // A label is one word ending in ":". It stands for the next instruction to come: after
            // three instructions its value is 3, and at the end of a body it equals the
            // instruction count. A name given twice keeps its last place.
            if (text.back() == ':' && text.find(' ') == std::string::npos) {
                code->labels[text.substr(0, text.size() - 1)] = static_cast<std::uint32_t>(code->instructions.size());
                continue;
            }
            if (text[0] == '.') {
                directive(*code, text, number);
                continue;
            }
            code->instructions.push_back(instruction(text, number));
        }
        if (nested) refuse(lines_.size(), "a function without \"end\"");
        resolve(*code);
        return code;
    }

private:
    void directive(AsmCode& code, const std::string& text, std::size_t number) {
        const auto words = split(text);
        std::uint32_t value = 0;
        // Changes the name in the body's own head only. The instruction that defines the function
        // keeps the name from its line.
        if (words.size() == 2 && words[0] == ".name") code.name = words[1];
        else if (words.size() == 2 && words[0] == ".variables" && parse_number(words[1], value)) code.variables = value;
        else if (words.size() == 2 && words[0] == ".stack" && parse_number(words[1], value)) code.stack = value;
        else refuse(number, "unknown directive " + text);
    }

    AsmInstruction instruction(std::string text, std::size_t number) {
        AsmInstruction in;
        in.listing_line = number;
        in.line = static_cast<std::uint32_t>(number);
        if (text[0] == '@') {
            const auto space = text.find_first_of(" \t");
            if (space == std::string::npos || !parse_number(text.substr(1, space - 1), in.line)) refuse(number, "a bad @line");
            text = trim(text.substr(space));
        }
        const auto space = text.find_first_of(" \t");
        const std::string opname = text.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : trim(text.substr(space));
        const OpInfo* info = nullptr;
        for (std::size_t i = 0; i < std::size(kOps); ++i)
            if (opname == kOps[i].name) {
                info = &kOps[i];
                in.opcode = static_cast<std::uint8_t>(i);
            }
        if (!info) refuse(number, "unknown opcode " + opname);
        const auto words = split(rest);
        switch (info->form) {
        case Form::none:
            if (!words.empty()) refuse(number, opname + " takes no operand");
            break;
        case Form::u32:
        case Form::u8:
            if (words.size() != 1) refuse(number, opname + " takes one number or label");
            // A word that is no number is kept as a label for resolve(), because a forward jump
            // names a label that has not been read yet.
            if (!parse_number(words[0], in.operand)) {
                if (info->form == Form::u8) refuse(number, "SET_STATE takes a number");
                in.label = words[0];
            }
            break;
        // Only STRING_CONST takes a quoted string with escapes. The other names are the rest of
        // the line as it stands, inner blanks included.
        case Form::name: in.name = in.opcode == 29 ? unquote(rest, number) : rest; break;
        case Form::class_def: {
            std::vector<std::string> before, after;
            // "CLASS_DEFINE A B : C" defines C with the bases A and B; "CLASS_DEFINE C" has no
            // bases and needs no colon.
            split_colon(words, before, after);
            if (after.empty()) {
                if (before.size() != 1) refuse(number, "CLASS_DEFINE takes bases : name, or a name");
                in.name = before[0];
            } else {
                if (after.size() != 1) refuse(number, "CLASS_DEFINE takes one class name");
                in.names = before;
                in.name = after[0];
            }
            break;
        }
        case Form::float_bits: {
            if (words.size() != 1) refuse(number, "FLOAT_CONST takes one number");
            // With 0x the number is the bit pattern itself, which can also express a particular
            // NaN. Otherwise the value is converted: 1.0 is stored as 0x3F800000.
            if (words[0].rfind("0x", 0) == 0) parse_number(words[0], in.operand);
            else in.operand = std::bit_cast<std::uint32_t>(std::strtof(words[0].c_str(), nullptr));
            break;
        }
        case Form::function: {
            std::string head = rest;
            // Brackets and commas count as blanks, so "add(a, b)" and "add a b" both give the name
            // add and the parameters a and b.
            for (char& c : head)
                if (c == '(' || c == ')' || c == ',') c = ' ';
            auto parts = split(head);
            if (parts.empty()) refuse(number, opname + " needs a name");
            in.name = parts[0];
            parts.erase(parts.begin());
            in.code = code(in.name, parts, true);
            break;
        }
        case Form::import: {
            std::vector<std::string> after;
            split_colon(words, in.names, after);
            if (after.size() != 1) refuse(number, "IMPORT takes names : name");
            in.name = after[0];
            break;
        }
        case Form::local:
            if (words.size() != 2 || !parse_number(words[1], in.operand)) refuse(number, "LOCAL_DEFINE takes a name and a slot");
            in.name = words[0];
            break;
        case Form::list: in.names = words; break;
        case Form::variable:
            // The last word is the slot and the words before it are names: "a b 3" gives the names
            // a and b and slot 3.
            if (words.empty() || !parse_number(words.back(), in.operand)) refuse(number, "VARIABLE_PUSH ends in its slot");
            in.names.assign(words.begin(), words.end() - 1);
            break;
        }
        return in;
    }

    // Runs once a body is complete, when its labels are known. Slots are counted from 0 and the
    // parameters come first: with 2 parameters and 4 as the highest slot used, the body gets 5
    // variables. A number given with .variables wins, 0 included.
    static void resolve(AsmCode& code) {
        long long slots = static_cast<long long>(code.params.size());
        for (auto& in : code.instructions) {
            if (!in.label.empty()) {
                const auto it = code.labels.find(in.label);
                if (it == code.labels.end()) refuse(in.listing_line, "unknown label " + in.label);
                in.operand = it->second;
            }
            if (in.opcode == 17 || in.opcode == 36) slots = std::max<long long>(slots, static_cast<long long>(in.operand) + 1);
        }
        if (code.variables < 0) code.variables = slots;
    }

    std::vector<std::string> lines_;
    std::size_t next_ = 0;
};

// The head has to hold exactly the number of instructions that follow. Each one is its line, the
// opcode byte and then the operand, which has no length of its own: its layout follows from the
// opcode alone.
void write_code(std::string& out, const AsmCode& code) {
    adch_code_head(out, code.name, code.params, static_cast<std::uint32_t>(code.variables), code.stack,
                   static_cast<std::uint32_t>(code.instructions.size()));
    for (const auto& in : code.instructions) {
        adch_u32(out, in.line);
        out += static_cast<char>(in.opcode);
        switch (kOps[in.opcode].form) {
        case Form::none: break;
        case Form::u32:
        case Form::float_bits: adch_u32(out, in.operand); break;
        case Form::u8: out += static_cast<char>(in.operand); break;
        case Form::name: adch_name(out, in.name); break;
        case Form::class_def:
            // The class name goes first here, although the listing puts the bases in front. IMPORT
            // below keeps the listing's order.
            adch_name(out, in.name);
            adch_names(out, in.names);
            break;
        case Form::function:
            adch_name(out, in.name);
            // The nested body is written in place, with a full head of its own, so the function's
            // name appears twice in a row unless .name changed the second.
            write_code(out, *in.code);
            break;
        case Form::import:
            adch_names(out, in.names);
            adch_name(out, in.name);
            break;
        case Form::local:
            adch_name(out, in.name);
            adch_u32(out, in.operand);
            break;
        case Form::list: adch_names(out, in.names); break;
        case Form::variable:
            adch_names(out, in.names);
            adch_u32(out, in.operand);
            break;
        }
    }
}

} // namespace

// The zero byte is added as a character of its own, because the zero that ends a literal does not
// get into a std::string.
std::string adch_header(const std::string& version_digits) { return "ADCH" + version_digits + '\0'; }

// Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
void adch_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

void adch_name(std::string& out, const std::string& name) {
    // The length is stored in 16 bits, so a longer name could not be read back. "abc" becomes 03
    // 00 61 62 63.
    if (name.size() > 0xFFFF) throw std::runtime_error("ADCH name longer than 65535 bytes");
    out += static_cast<char>(name.size() & 0xFF);
    out += static_cast<char>(name.size() >> 8);
    out += name;
}

// An empty list is still written, as a count of zero in four bytes.
void adch_names(std::string& out, const std::vector<std::string>& names) {
    adch_u32(out, static_cast<std::uint32_t>(names.size()));
    for (const auto& n : names) adch_name(out, n);
}

void adch_code_head(std::string& out, const std::string& name, const std::vector<std::string>& params,
                    std::uint32_t variables, std::uint32_t stack, std::uint32_t count) {
    adch_name(out, name);
    adch_names(out, params);
    adch_u32(out, variables);
    adch_u32(out, stack);
    adch_u32(out, count);
}

// The outermost body has no parameters and ends with the listing. A .name line in the listing
// replaces the name passed in.
std::string assemble_adch(const std::string& listing, const std::string& name, const std::string& version_digits) {
    Parser parser(listing);
    const auto code = parser.code(name, {}, false);
    std::string out = adch_header(version_digits);
    write_code(out, *code);
    return out;
}

} // namespace kelv::test
