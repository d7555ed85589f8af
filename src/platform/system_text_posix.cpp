// POSIX text tables: iconv for character sets, the C.UTF-8 locale's towlower_l for lower case.
#include "platform/system_text.h"

#include <cerrno>
#include <cwctype>
#include <iconv.h>
#include <locale.h>
#include <vector>

namespace vx::platform {

// Turns bytes of a named character set into UTF-8 through an iconv descriptor opened for the call,
// and lowers single characters through one C.UTF-8 locale that all calls share.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string &charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    std::vector<char> in(bytes.begin(), bytes.end());
    char *in_ptr = in.data();
    std::size_t in_left = in.size();
    char buffer[4096];
    while (in_left > 0) {
        char *out_ptr = buffer;
        std::size_t out_left = sizeof buffer;
        std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
        out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
        if (rc == static_cast<std::size_t>(-1)) {
            // A full output buffer is no error: iconv has moved in_ptr and in_left past what it
            // converted, so the next round goes on from there.
            if (errno == E2BIG)
                continue;
            // Other failures, a bad sequence or one cut short, cost one input byte, so the loop
            // must end: 61 FF 62 read as UTF-8 gives a, U+FFFD, b.
            out.append("\xEF\xBF\xBD");
            ++in_ptr;
            --in_left;
            // Puts a stateful character set back in its initial state before the next byte.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

namespace {

locale_t unicode_locale() {
    // Made on first use and kept; a null result is kept too, and unicode_lower then returns its
    // input.
    static locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

char32_t unicode_lower(char32_t c) {
    locale_t loc = unicode_locale();
    if (loc == static_cast<locale_t>(nullptr))
        return c;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc));
}

} // namespace vx::platform
