// The type-safe printf behind every log and error text. See format.h for what it renders.
#include "diag/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dvx::diag {

namespace {

constexpr const char* bad_argument = "(?)";
constexpr int max_field = 1 << 20;  // widths and precisions beyond this are clamped

// Output that stops at its capacity; size 0 means nothing may be written at all.
class Out {
public:
    // Output that writes at most size - 1 bytes and keeps the last byte for the terminator. A null
    // buffer or a size of 0 makes every call a no-op, and finish then returns 0 without touching
    // memory. For example, size 4 with "hello" put gives "hel" and a length of 3.
    Out(char* buffer, std::size_t size) : buf_(buffer), cap_(size ? size - 1 : 0), usable_(buffer && size) {}
    void put(char c) {
        if (usable_ && len_ < cap_) buf_[len_++] = c;
    }
    void put(const char* s, std::size_t n) {
        if (!usable_) return;
        // len_ never exceeds cap_, so cap_ - len_ cannot wrap, and text past the capacity is
        // dropped silently.
        n = std::min(n, cap_ - len_);
        std::memcpy(buf_ + len_, s, n);
        len_ += n;
    }
    void fill(char c, std::size_t n) {
        if (!usable_) return;
        n = std::min(n, cap_ - len_);
        std::memset(buf_ + len_, c, n);
        len_ += n;
    }
    // Returns the length actually written, not the length the full text would need; vformat_string
    // relies on this when it compares the result with its room.
    std::size_t finish() {
        if (usable_) buf_[len_] = '\0';
        return len_;
    }

private:
    char* buf_;
    std::size_t cap_;
    bool usable_;
    std::size_t len_ = 0;
};

// none, l and i32 all fall to the 32-bit default in bits_of.
enum class Length { none, hh, h, l, ll, i64, i32, size };

struct Conversion {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    int width = 0;
    int precision = -1;
    Length length = Length::none;
    bool wide = false;   // l or w on %c: the argument is a UTF-16 unit
    bool faulty = false;  // a '*' whose argument was missing or not a number
    char conv = 0;
};

// Pulls the arguments in order; a missing one comes back null.
class Args {
public:
    explicit Args(std::span<const FormatArg> a) : a_(a) {}
    const FormatArg* next() { return i_ < a_.size() ? &a_[i_++] : nullptr; }

private:
    std::span<const FormatArg> a_;
    std::size_t i_ = 0;
};

bool is_integer(const FormatArg* a) {
    return a && (a->kind == FormatArg::Kind::signed_int || a->kind == FormatArg::Kind::unsigned_int ||
                 a->kind == FormatArg::Kind::pointer);
}

// A pointer becomes its address as an integer; signed and unsigned values are read as the 64 bits
// held in the union.
std::uint64_t integer_bits(const FormatArg& a) {
    return a.kind == FormatArg::Kind::pointer ? static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(a.p))
                                              : a.u;
}

// Gives the width an integer is cut to: %hd gives 16, %lld and %I64d give 64, and %zu follows the
// build's size_t.
unsigned bits_of(Length l) {
    switch (l) {
        case Length::hh: return 8;
        case Length::h: return 16;
        case Length::ll:
        case Length::i64: return 64;
        case Length::size: return sizeof(std::size_t) * 8;
        default: return 32;  // int and long on Windows
    }
}

// Pads with blanks only; the zero flag is handled by render_integer alone.
void pad_and_put(Out& out, const Conversion& conv, const char* text, std::size_t n) {
    const std::size_t width = static_cast<std::size_t>(conv.width);
    const std::size_t pad = width > n ? width - n : 0;
    if (!conv.left) out.fill(' ', pad);
    out.put(text, n);
    if (conv.left) out.fill(' ', pad);
}

void render_integer(Out& out, const Conversion& conv, std::uint64_t raw, bool is_signed, unsigned base, bool upper) {
    const unsigned bits = bits_of(conv.length);
    // Masking is skipped at 64 bits because shifting 1 by 64 would be undefined.
    const std::uint64_t value = bits == 64 ? raw : raw & ((std::uint64_t{1} << bits) - 1);
    bool negative = false;
    std::uint64_t magnitude = value;
    if (is_signed) {
        // Sign-extends from the cut width by shifting the sign bit to bit 63 and back. For %hd of
        // 0xFFFF: bits 16, the value shifted left by 48 is 0xFFFF000000000000, and the arithmetic
        // shift right by 48 gives -1, so the output is "-1".
        const auto s = static_cast<std::int64_t>(value << (64 - bits)) >> (64 - bits);
        negative = s < 0;
        // Negating through unsigned arithmetic keeps INT64_MIN from overflowing.
        magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(s) : static_cast<std::uint64_t>(s);
    }
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // 32 bytes holds the longest case, 22 octal digits of a 64-bit value.
    char body[32];
    std::size_t n = 0;
    // Digits come out least significant first and are emitted in reverse below. A zero value
    // yields no digits, so the default minimum of 1 prints "0", while a precision of 0 prints
    // nothing.
    for (std::uint64_t v = magnitude; v != 0; v /= base) body[n++] = digits[v % base];
    const std::size_t min_digits = conv.precision >= 0 ? static_cast<std::size_t>(conv.precision) : 1;
    std::size_t zeros = min_digits > n ? min_digits - n : 0;
    // With # on octal one leading zero is forced unless the precision already adds zeros, so %#o
    // of 8 gives "010".
    if (base == 8 && conv.alt && zeros == 0 && (n == 0 || body[n - 1] != '0')) zeros = 1;

    char prefix[2];
    std::size_t prefix_len = 0;
    if (is_signed && negative) prefix[prefix_len++] = '-';
    else if (is_signed && conv.plus) prefix[prefix_len++] = '+';
    else if (is_signed && conv.space) prefix[prefix_len++] = ' ';
    // As with printf, 0x is only added for a nonzero value.
    if (base == 16 && conv.alt && magnitude != 0) {
        prefix[prefix_len++] = '0';
        prefix[prefix_len++] = upper ? 'X' : 'x';
    }
    const std::size_t total = prefix_len + zeros + n;
    const std::size_t width = static_cast<std::size_t>(conv.width);
    std::size_t pad = width > total ? width - total : 0;
    // The zero flag turns the padding into zeros placed after the sign and prefix, but only when
    // there is no left justification and no precision. For %05d of -42: 2 digits plus a 1-byte
    // sign is 3, so 2 zeros fill the rest and the output is "-0042".
    if (conv.zero && !conv.left && conv.precision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!conv.left) out.fill(' ', pad);
    out.put(prefix, prefix_len);
    out.fill('0', zeros);
    while (n) out.put(body[--n]);
    if (conv.left) out.fill(' ', pad);
}

// UTF-16 units up to 0xFF keep their low byte; any higher unit becomes '?'.
char narrow_unit(char16_t c) { return c <= 0xFF ? static_cast<char>(c) : '?'; }

void render_text(Out& out, const Conversion& conv, const FormatArg& a) {
    const std::size_t limit = conv.precision >= 0 ? static_cast<std::size_t>(conv.precision) : SIZE_MAX;
    // text_length is all ones unless the text came from a string_view, so for terminated text
    // known equals the precision limit.
    const std::size_t known = std::min(limit, a.text_length);
    if (a.kind == FormatArg::Kind::text) {
        const char* s = a.s ? a.s : "(null)";
        // Never look further than the precision or the known length allow.
        const std::size_t n = a.s ? strnlen(s, known) : std::min<std::size_t>(6, limit);
        pad_and_put(out, conv, s, n);
        return;
    }
    if (!a.w) {
        // A null UTF-16 text renders like a null 8-bit one, cut by the precision, so %.3S gives
        // "(nu".
        pad_and_put(out, conv, "(null)", std::min<std::size_t>(6, limit));
        return;
    }
    std::size_t n = 0;
    while (n < known && a.w[n] != 0) ++n;
    const std::size_t width = static_cast<std::size_t>(conv.width);
    const std::size_t pad = width > n ? width - n : 0;
    if (!conv.left) out.fill(' ', pad);
    for (std::size_t i = 0; i < n; ++i) out.put(narrow_unit(a.w[i]));
    if (conv.left) out.fill(' ', pad);
}

// Floats go through the C library's snprintf with the flags rebuilt and the width and precision
// passed as * arguments; the length modifier plays no part. At most 11 bytes of format are built,
// well inside fmt.
void render_float(Out& out, const Conversion& conv, double d) {
    char fmt[32];
    std::size_t f = 0;
    fmt[f++] = '%';
    if (conv.left) fmt[f++] = '-';
    if (conv.zero) fmt[f++] = '0';
    if (conv.plus) fmt[f++] = '+';
    if (conv.space) fmt[f++] = ' ';
    if (conv.alt) fmt[f++] = '#';
    std::snprintf(fmt + f, sizeof fmt - f, "*.*%c", conv.conv);
    char text[512];
    const int n = std::snprintf(text, sizeof text, fmt, std::min(conv.width, 256),
                                conv.precision < 0 ? 6 : std::min(conv.precision, 256), d);
    // snprintf returns the length it would have needed, which can exceed text, for example %f of a
    // huge value with a long precision. The copy is therefore limited to the 511 bytes really
    // present, and a negative result writes nothing.
    if (n > 0) out.put(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

// Reads a number of digits, clamped so that no width can overflow.
int read_number(const char*& p) {
    int v = 0;
    while (*p >= '0' && *p <= '9') {
        // Clamping at each step keeps v * 10 + 9 within int: at most 10485769.
        v = std::min(v * 10 + (*p - '0'), max_field);
        ++p;
    }
    return v;
}

// A '*' takes an int argument; a missing or non-numeric one marks the conversion faulty.
int star_value(Args& args, Conversion& conv) {
    const FormatArg* a = args.next();
    if (!a || (a->kind != FormatArg::Kind::signed_int && a->kind != FormatArg::Kind::unsigned_int)) {
        conv.faulty = true;
        return 0;
    }
    // The argument is cut to 32 bits and read as a signed int, so an unsigned 0xFFFFFFFF becomes
    // -1.
    const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(a->u));
    return std::clamp(v, -max_field, max_field);
}

// Parses flags, width, precision and length after a '%'; p ends on the conversion letter.
void parse_spec(const char*& p, Args& args, Conversion& conv) {
    for (;; ++p) {
        if (*p == '-') conv.left = true;
        else if (*p == '0') conv.zero = true;
        else if (*p == '+') conv.plus = true;
        else if (*p == ' ') conv.space = true;
        else if (*p == '#') conv.alt = true;
        else break;
    }
    if (*p == '*') {
        ++p;
        conv.width = star_value(args, conv);
        // As in printf, a negative * width means left justification with the absolute width. A
        // faulty * yields 0 here.
        if (conv.width < 0) {
            conv.left = true;
            conv.width = -conv.width;
        }
    } else {
        conv.width = read_number(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            ++p;
            conv.precision = star_value(args, conv);
            // A negative * precision counts as no precision.
            if (conv.precision < 0) conv.precision = -1;
        } else {
            conv.precision = read_number(p);
        }
    }
    // Only the modifier is consumed here. 'l' sets wide whatever the letter, but only %c reads it,
    // since %s and %S go by the argument's kind. A bare 'I' means size_t width.
    switch (*p) {
        case 'h':
            // The comma expression steps over the first 'h' of "hh"; the ++p below then steps over
            // the last letter of the modifier.
            conv.length = p[1] == 'h' ? (++p, Length::hh) : Length::h;
            ++p;
            break;
        case 'l':
            conv.length = p[1] == 'l' ? (++p, Length::ll) : Length::l;
            conv.wide = conv.length == Length::l;
            ++p;
            break;
        case 'w': conv.wide = true; ++p; break;
        case 'L': case 'q': case 'j': conv.length = Length::ll; ++p; break;
        case 'z': case 't': conv.length = Length::size; ++p; break;
        case 'I':
            if (p[1] == '6' && p[2] == '4') conv.length = Length::i64, p += 3;
            else if (p[1] == '3' && p[2] == '2') conv.length = Length::i32, p += 3;
            else conv.length = Length::size, ++p;
            break;
        default: break;
    }
    // This is '\0' when the format ends inside the specification; vformat checks for that before
    // rendering.
    conv.conv = *p;
}

// Renders one conversion; false when the letter is not one this formatter knows.
bool render(Out& out, Conversion& conv, Args& args) {
    const char c = conv.conv;
    // %% consumes no argument.
    if (c == '%') {
        out.put('%');
        return true;
    }
    // An unknown letter consumes no argument of its own, though any * arguments were already
    // taken. vformat then echoes the specification as written.
    if (!std::strchr("diuoxXcCsSpeEfFgGaAn", c)) return false;
    const FormatArg* a = args.next();
    // The conversion's argument is consumed even when the result is "(?)". %n never writes
    // anything back and always renders "(?)".
    if (conv.faulty || !a || c == 'n') {
        out.put(bad_argument, 3);
        return true;
    }
    switch (c) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
            // Each break leaves the switch for the "(?)" output after it.
            if (!is_integer(a)) break;
            render_integer(out, conv, integer_bits(*a), c == 'd' || c == 'i',
                           c == 'o' ? 8 : (c == 'x' || c == 'X') ? 16 : 10, c == 'X');
            return true;
        case 'c': case 'C': {
            if (a->kind != FormatArg::Kind::signed_int && a->kind != FormatArg::Kind::unsigned_int) break;
            const char ch = (conv.wide || c == 'C') ? narrow_unit(static_cast<char16_t>(a->u & 0xFFFF))
                                                      : static_cast<char>(a->u & 0xFF);
            pad_and_put(out, conv, &ch, 1);
            return true;
        }
        case 's': case 'S':
            if (a->kind != FormatArg::Kind::text && a->kind != FormatArg::Kind::wide_text) break;
            render_text(out, conv, *a);
            return true;
        // %p prints uppercase hex, zero-filled to two digits per pointer byte and with no 0x
        // prefix, while the caller's width and flags are kept. On a 64-bit build, 0x1A gives
        // 000000000000001A, and a nullptr argument prints all zeros.
        case 'p': {
            std::uint64_t v = 0;
            if (a->kind == FormatArg::Kind::text) v = reinterpret_cast<std::uintptr_t>(a->s);
            else if (a->kind == FormatArg::Kind::wide_text) v = reinterpret_cast<std::uintptr_t>(a->w);
            else if (is_integer(a)) v = integer_bits(*a);
            else break;
            Conversion p = conv;
            p.length = Length::size;
            p.precision = static_cast<int>(sizeof(void*) * 2);
            p.alt = false;
            render_integer(out, p, v, false, 16, true);
            return true;
        }
        default:  // floating conversions
            if (a->kind != FormatArg::Kind::floating) break;
            render_float(out, conv, a->d);
            return true;
    }
    out.put(bad_argument, 3);
    return true;
}

}  // namespace

// Literal characters are copied as they are, and each % starts one parsed conversion. A null
// format yields an empty, terminated text. The return value excludes the terminator.
std::size_t vformat(char* buffer, std::size_t size, const char* format, std::span<const FormatArg> args) {
    Out out(buffer, size);
    if (!format) return out.finish();
    Args in(args);
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out.put(*p++);
            continue;
        }
        const char* start = p++;
        Conversion conv;
        parse_spec(p, in, conv);
        // For example, "abc%5" ends inside a conversion, so "%5" is copied as written.
        if (!*p) {  // the format ends inside a conversion: show it as written
            out.put(start, static_cast<std::size_t>(p - start));
            break;
        }
        // For example, "%5k" is not a conversion this formatter knows, so it is echoed from the %
        // through the letter.
        if (!render(out, conv, in)) out.put(start, static_cast<std::size_t>(p + 1 - start));
        ++p;
    }
    return out.finish();
}

std::string vformat_string(std::size_t max_length, const char* format, std::span<const FormatArg> args) {
    // Start small and grow only while the text fills the room, up to max_length.
    max_length = std::min<std::size_t>(max_length, std::string().max_size() - 1);
    std::size_t room = std::min<std::size_t>(max_length, 1024);
    std::string s;
    for (;;) {
        s.assign(room + 1, '\0');
        const std::size_t n = vformat(s.data(), s.size(), format, args);
        // A length below room proves the text fitted. A length equal to room may be a cut, so the
        // text is rendered again in more room, unless the room is already max_length.
        if (n < room || room == max_length) {
            s.resize(n);
            return s;
        }
        // The room grows fourfold, or jumps to max_length once the next step would reach it. With
        // max 5000, 1024 becomes 4096, then 5000. Each retry renders the whole format again from
        // its first argument.
        room = max_length - room < room * 3 ? max_length : room * 4;
    }
}

}  // namespace dvx::diag
