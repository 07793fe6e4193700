#include "game/screens/number_text.h"

namespace kelv {

std::string with_commas(long long v) {
    unsigned long long m = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    std::string digits = std::to_string(m);
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return v < 0 ? "-" + out : out;
}

std::string credits(long long v) { return with_commas(v) + " Cr."; }

std::string times(int n, const char* one, const char* many) {
    return with_commas(n) + " " + (n == 1 ? one : many);
}

} // namespace kelv
