#pragma once

// Counts and amounts as the native screens show them.

#include <string>

namespace kelv {

// "-1,234,567"; the magnitude is taken unsigned, so the smallest value has one too.
std::string with_commas(long long v);
// with_commas and " Cr.".
std::string credits(long long v);
// "1 car", "0 cars", "1,200 cars".
std::string times(int n, const char* one, const char* many);

} // namespace kelv
