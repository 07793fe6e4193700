/*
 * Groups digits in one place, with_commas, which the credit and noun forms share.
 */
#include "game/screens/number_text.h"

#include "engine/base/text.h"

namespace kelv {

std::string with_commas(long long v) { return torv::grouped_digits(v); }

std::string credits(long long v) { return with_commas(v) + " Cr."; }

std::string times(int n, const char* one, const char* many) {
    // Only exactly 1 takes the singular; 0 and negative counts use `many`.
    return with_commas(n) + " " + (n == 1 ? one : many);
}

} // namespace kelv
