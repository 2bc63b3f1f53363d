#include "dialogs/secret_text.h"

#include <cstring>
#include <string>

#include "diag/text_convert.h"
#include "platform/text.h"
#include "util/wipe.h"

namespace dvx::dialogs {

void secret_to_ansi(const char16_t* text, char* out, std::size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!text) return;
    const std::u16string_view wide(text);
    std::string bytes;
    // Room for every double-byte character, so that the conversion never reallocates and
    // leaves no copy in freed memory.
    bytes.reserve(2 * wide.size() + 16);
    if (platform::wide_to_multibyte(diag::system_code_page(), wide, &bytes)) {
        const std::size_t n = bytes.size() < size ? bytes.size() : size - 1;
        std::memcpy(out, bytes.data(), n);
        out[n] = 0;
    }
    util::secure_wipe(bytes.data(), bytes.capacity());
}

}  // namespace dvx::dialogs
