#include "module_texts.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "log_text.h"

namespace dvxcheck {
namespace {

constexpr const char* module_literals[] = {
#include "module_texts.inc"
};

enum class Piece : std::uint8_t { literal, decimal, hex, text, character, real };

struct Token {
    Piece piece;
    std::string literal;  // Piece::literal only
};

struct Pattern {
    std::vector<Token> tokens;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One printf conversion of the module's formatter at `format[i]` ('%'): its piece and the index
// after it; false when it is none (the '%' is then a literal character).
bool conversion(std::string_view format, std::size_t& i, Piece& piece) {
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) ++j;
    while (j < format.size() && (is_digit(format[j]) || format[j] == '.' || format[j] == '*')) ++j;
    if (format.substr(j, 3) == "I64") j += 3;
    while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'z')) ++j;
    if (j >= format.size()) return false;
    switch (format[j]) {
        case 'd': case 'i': case 'u': piece = Piece::decimal; break;
        case 'x': case 'X': case 'p': piece = Piece::hex; break;
        case 's': case 'S': piece = Piece::text; break;
        case 'c': case 'C': piece = Piece::character; break;
        case 'f': case 'e': case 'g': piece = Piece::real; break;
        default: return false;
    }
    i = j + 1;
    return true;
}

// The tokens of one line of a format; false when the format is not worth taking (see the header).
bool compile(std::string_view format, Pattern& out) {
    std::string literal;
    std::size_t letters = 0;
    const auto flush = [&] {
        if (!literal.empty()) out.tokens.push_back({Piece::literal, std::move(literal)});
        literal.clear();
    };
    for (std::size_t i = 0; i < format.size();) {
        Piece piece{};
        if (format[i] == '%' && format.substr(i, 2) == "%%") {
            literal += '%';
            i += 2;
        } else if (format[i] == '%' && conversion(format, i, piece)) {
            flush();
            out.tokens.push_back({piece, {}});
        } else {
            if (is_letter(format[i])) ++letters;
            literal += format[i++];
        }
    }
    flush();
    if (out.tokens.empty()) return false;
    if (out.tokens.size() == 1 && out.tokens[0].piece == Piece::literal) return true;
    const bool wraps = out.tokens.front().piece == Piece::text && out.tokens.back().piece == Piece::text;
    return letters >= 4 && !wraps;
}

// Whether `s` is what the tokens from `t` on describe. A text conversion takes any run of
// characters, so the match tries each length; `budget` bounds the work a crafted line can cause.
bool matches(const Token* t, const Token* end, std::string_view s, long& budget) {
    if (--budget < 0) return false;
    if (t == end) return s.empty();
    const Token& token = *t;
    switch (token.piece) {
        case Piece::literal:
            return s.substr(0, token.literal.size()) == token.literal &&
                   matches(t + 1, end, s.substr(token.literal.size()), budget);
        case Piece::text:
            if (t + 1 == end) return true;
            if (t[1].piece == Piece::literal) {
                // Only where the literal that follows stands can the text end.
                for (std::size_t n = s.find(t[1].literal); n != std::string_view::npos; n = s.find(t[1].literal, n + 1)) {
                    if (matches(t + 1, end, s.substr(n), budget)) return true;
                    if (--budget < 0) return false;
                }
                return false;
            }
            for (std::size_t n = 0; n <= s.size(); ++n) {
                if (matches(t + 1, end, s.substr(n), budget)) return true;
                if (budget < 0) return false;
            }
            return false;
        case Piece::character:
            return !s.empty() && matches(t + 1, end, s.substr(1), budget);
        default: break;
    }
    std::size_t n = 0;
    while (n < s.size() && s[n] == ' ') ++n;  // a field width
    if (token.piece == Piece::decimal && n < s.size() && s[n] == '-') ++n;
    const std::size_t digits = n;
    while (n < s.size() && (token.piece == Piece::hex ? is_hex(s[n])
                            : token.piece == Piece::real ? (is_digit(s[n]) || s[n] == '.' || s[n] == 'e' || s[n] == '-' || s[n] == '+')
                                                         : is_digit(s[n])))
        ++n;
    for (; n > digits; --n) {
        if (matches(t + 1, end, s.substr(n), budget)) return true;
        if (budget < 0) return false;
    }
    return false;
}

// The patterns, found by the start of their leading literal: a line is tried against those whose
// leading literal's first `key_length` characters (or the whole of a shorter one) begin it.
class ModuleTexts {
public:
    static constexpr std::size_t key_length = 8;

    ModuleTexts() {
        std::unordered_set<std::string> seen;
        for (const char* literal : module_literals) {
            const std::string text = utf8_from_log_bytes(literal);
            std::size_t start = 0;
            while (start <= text.size()) {
                std::size_t end = text.find_first_of("\r\n", start);
                if (end == std::string::npos) end = text.size();
                const std::string line = text.substr(start, end - start);
                start = end + 1;
                if (line.empty() || !seen.insert(line).second) continue;
                Pattern p;
                if (!compile(line, p)) continue;
                const std::string& lead = p.tokens.front().piece == Piece::literal ? p.tokens.front().literal : empty_;
                index_[lead.substr(0, key_length)].push_back(patterns_.size());
                patterns_.push_back(std::move(p));
            }
        }
    }

    bool holds(std::string_view text) const {
        for (std::size_t n = 0; n <= key_length && n <= text.size(); ++n) {
            const auto found = index_.find(std::string(text.substr(0, n)));
            if (found == index_.end()) continue;
            for (const std::size_t i : found->second) {
                const Pattern& p = patterns_[i];
                long budget = 20000;
                if (matches(p.tokens.data(), p.tokens.data() + p.tokens.size(), text, budget)) return true;
            }
        }
        return false;
    }

private:
    std::string empty_;
    std::vector<Pattern> patterns_;
    std::unordered_map<std::string, std::vector<std::size_t>> index_;
};

const ModuleTexts& module_texts() {
    static const ModuleTexts texts;
    return texts;
}

// An error line: the caller's text, " Error code: 0x%X (%lu). " and the system's text for the
// code (which is Windows' own, in the system's language). `caller` is the part before it.
bool error_line(std::string_view text, std::string_view& caller) {
    constexpr std::string_view marker = " Error code: 0x";
    const std::size_t at = text.rfind(marker);
    if (at == std::string_view::npos) return false;
    std::string_view rest = text.substr(at + marker.size());
    std::size_t n = 0;
    while (n < rest.size() && is_hex(rest[n])) ++n;
    if (n == 0 || rest.substr(n, 2) != " (") return false;
    rest.remove_prefix(n + 2);
    n = 0;
    while (n < rest.size() && is_digit(rest[n])) ++n;
    if (n == 0 || rest.substr(n, 2) != ")." || (rest.size() > n + 2 && rest[n + 2] != ' ')) return false;
    caller = text.substr(0, at);
    return true;
}

// A last-error text the module composed of its own texts: "A. B", where A is one of its texts
// (with or without the period) and B is one or is composed again (set_error_text_with_code,
// add_error_text_front, set_ntstatus_error_text join their parts so).
bool composed(const ModuleTexts& texts, std::string_view text, int depth) {
    if (texts.holds(text)) return true;
    if (depth == 0) return false;
    for (std::size_t at = text.find(". "); at != std::string_view::npos; at = text.find(". ", at + 1)) {
        const std::string_view rest = text.substr(at + 2);
        if ((texts.holds(text.substr(0, at + 1)) || texts.holds(text.substr(0, at))) && composed(texts, rest, depth - 1))
            return true;
    }
    return false;
}

bool module_text(std::string_view text) {
    const ModuleTexts& texts = module_texts();
    if (composed(texts, text, 3)) return true;
    std::string_view caller;
    return error_line(text, caller) && composed(texts, caller, 3);
}

}  // namespace

bool is_module_text(std::string_view text) {
    // The same texts come back line after line: the answers for short ones are kept, a bounded
    // number of them (a crafted log of ever new texts only empties the store now and then).
    constexpr std::size_t kept_length = 256;
    constexpr std::size_t kept_count = 8192;
    static std::unordered_map<std::string, bool> known;
    if (text.size() > kept_length) return module_text(text);
    const auto found = known.find(std::string(text));
    if (found != known.end()) return found->second;
    if (known.size() >= kept_count) known.clear();
    const bool answer = module_text(text);
    known.emplace(text, answer);
    return answer;
}

}  // namespace dvxcheck
