#pragma once

// The C locale for the machine's number texts: scripts read and write "1.5" whatever locale
// the process runs in. Internal to the script machine.
//
// Threads: any thread; the locale is made once and never freed.

#include <clocale>
#include <locale.h>

namespace kelv::script::detail {

inline locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Switches the calling thread to the C locale while it lives.
class CLocaleScope {
public:
    CLocaleScope() : saved_(uselocale(c_locale())) {}
    ~CLocaleScope() { uselocale(saved_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t saved_;
};

} // namespace kelv::script::detail
