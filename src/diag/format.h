// A small type-safe printf: the product's log and error texts keep their printf formats
// (%lu, %S for UTF-16, %I64u, %02X, %s, %d, %x, %c, %p, %%), rendered the same on every build.
// Arguments travel as tagged values, so a format can never read a wrong type from the stack;
// a conversion whose argument is missing or of the wrong kind renders as "(?)".
// Output stops at the buffer's size and is always terminated (when size > 0).
//
// Integers render as the 32-bit Windows build sees them: int and long are 32 bits, so %d, %u,
// %x, %ld, %lu and %lx show the argument cut to 32 bits; %lld, %llu, %I64d and %I64u show all
// 64 bits; %hd / %hhd cut to 16 / 8 bits; %zu and %Iu use the width of size_t.
// %s and %S take 8-bit and UTF-16 text alike (the argument says which it is); UTF-16 is
// narrowed unit by unit, a unit above 0xFF becoming '?'. A null text renders "(null)".
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace dvx::diag {

struct FormatArg {
    enum class Kind : std::uint8_t { signed_int, unsigned_int, floating, text, wide_text, pointer };
    Kind kind;
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
        const char* s;
        const char16_t* w;
        const void* p;
    };
    std::size_t text_length = static_cast<std::size_t>(-1);  // for text from a string_view

    template <class T>
        requires std::is_integral_v<T>
    FormatArg(T v) {
        if constexpr (std::is_signed_v<T>) {
            kind = Kind::signed_int;
            i = v;
        } else {
            kind = Kind::unsigned_int;
            u = v;
        }
    }
    template <class T>
        requires std::is_enum_v<T>
    FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    FormatArg(double v) : kind(Kind::floating), d(v) {}
    FormatArg(const char* v) : kind(Kind::text), s(v) {}
    FormatArg(char* v) : kind(Kind::text), s(v) {}
    FormatArg(const std::string& v) : kind(Kind::text), s(v.c_str()) {}
    FormatArg(std::string_view v) : kind(Kind::text), s(v.data()), text_length(v.size()) {}
    FormatArg(const char16_t* v) : kind(Kind::wide_text), w(v) {}
    FormatArg(char16_t* v) : kind(Kind::wide_text), w(v) {}
    FormatArg(const std::u16string& v) : kind(Kind::wide_text), w(v.c_str()) {}
    FormatArg(std::u16string_view v) : kind(Kind::wide_text), w(v.data()), text_length(v.size()) {}
    FormatArg(std::nullptr_t) : kind(Kind::text), s(nullptr) {}  // "(null)" for %s, zeros for %p
    FormatArg(const void* v) : kind(Kind::pointer), p(v) {}
};

// Renders into buffer (size bytes including the terminator); returns the length written.
std::size_t vformat(char* buffer, std::size_t size, const char* format, std::span<const FormatArg> args);

template <class... Args>
std::size_t format_to(char* buffer, std::size_t size, const char* format, const Args&... args) {
    const FormatArg packed[] = {FormatArg(args)..., FormatArg(0)};
    return vformat(buffer, size, format, std::span<const FormatArg>(packed, sizeof...(Args)));
}

// Convenience for code that wants a std::string (limit: max_length bytes of output).
std::string vformat_string(std::size_t max_length, const char* format, std::span<const FormatArg> args);
template <class... Args>
std::string format_string(std::size_t max_length, const char* format, const Args&... args) {
    const FormatArg packed[] = {FormatArg(args)..., FormatArg(0)};
    return vformat_string(max_length, format, std::span<const FormatArg>(packed, sizeof...(Args)));
}

}  // namespace dvx::diag
