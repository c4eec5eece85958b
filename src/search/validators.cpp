/*
 * Checks number-like text in two stages: the match is reduced to upper-case ASCII letters and
 * digits, then its length, layout and checksum are tested. A character that is neither kept nor
 * skipped empties the reduced string, so each check refuses it through its own length test, with
 * no separate error path. The checks share no state, and find_validator hands them out as function
 * pointers.
 */
#include "search/validators.h"

#include <QChar>

#include <cstdint>
#include <string>

namespace korvane::search {

namespace {

// Lengths of the IBANs of the countries of the registry most often met.
// A country not listed is held to the general bounds only.
struct IbanLength {
    // Two letters and the closing NUL, which compare needs to read it as a C string.
    char country[3];
    int length;
};

constexpr IbanLength IBAN_LENGTHS[] = {
    {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22},
    {"BH", 22}, {"BR", 29}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24}, {"DE", 22}, {"DK", 18},
    {"DO", 28}, {"EE", 20}, {"ES", 24}, {"FI", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22}, {"GE", 22},
    {"GI", 23}, {"GL", 18}, {"GR", 27}, {"GT", 28}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IL", 23},
    {"IS", 26}, {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LI", 21}, {"LT", 20},
    {"LU", 20}, {"LV", 21}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MR", 27}, {"MT", 31},
    {"MU", 30}, {"NL", 18}, {"NO", 15}, {"PK", 24}, {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29},
    {"RO", 24}, {"RS", 22}, {"SA", 24}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"TN", 24},
    {"TR", 26}, {"UA", 29}, {"VG", 24}, {"XK", 20},
};

// The text's letters (upper case) and digits, or empty when it holds
// anything but those and the given separators. Non-ASCII digits count as
// digits; letters must be ASCII.
std::string alphanumerics(QStringView text, QStringView separators) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar q : text) {
        const int d = q.digitValue();
        // Digits of other scripts become ASCII here, so the checks can subtract '0' from them.
        if (d >= 0) {
            out += static_cast<char>('0' + d);
        } else if (q.unicode() < 0x80 && q.isLetter()) {
            out += static_cast<char>(q.toUpper().unicode());
        } else if (!separators.contains(q) && !q.isSpace()) {
            return {};
        }
    }
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

bool valid_iban(QStringView text) {
    const std::string s = alphanumerics(text, u"-");
    // The length is tested first so that the four indexed reads never run on a short or empty
    // string.
    if (s.size() < 15 || s.size() > 34 || !is_upper(s[0]) || !is_upper(s[1]) || !is_digit(s[2]) ||
        !is_digit(s[3]))
        return false;
    // Only a listed country with another length is refused: FR with 26 characters fails, an
    // unlisted code goes on to the checksum.
    for (const IbanLength& c : IBAN_LENGTHS)
        if (s.compare(0, 2, c.country) == 0 && static_cast<int>(s.size()) != c.length)
            return false;
    // The first four characters go to the end; letters count as 10 to 35.
    const std::string moved = s.substr(4) + s.substr(0, 4);
    // The whole number would overflow an integer, so only its remainder is carried. A digit shifts
    // it by 10, a letter, worth two digits, by 100: from 5, an A gives (500 + 10) % 97 = 25.
    int remainder = 0;
    for (const char c : moved) {
        if (is_digit(c))
            remainder = (remainder * 10 + (c - '0')) % 97;
        else
            remainder = (remainder * 100 + (c - 'A' + 10)) % 97;
    }
    return remainder == 1;
}

bool valid_luhn(QStringView text) {
    const std::string s = alphanumerics(text, u"-");
    if (s.size() < 13 || s.size() > 19)
        return false;
    int sum = 0;
    bool doubled = false;
    // Zeros alone sum to 0, a multiple of 10, so they need a test of their own.
    bool all_zero = true;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        if (!is_digit(*it))
            return false;
        int d = *it - '0';
        all_zero = all_zero && d == 0;
        if (doubled) {
            d *= 2;
            // Taking off 9 equals adding the two digits: 7 doubles to 14, which counts as 5.
            if (d > 9)
                d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return !all_zero && sum % 10 == 0;
}

bool valid_nir(QStringView text) {
    std::string s = alphanumerics(text, u".");
    if (s.size() != 15)
        return false;
    const char sex = s[0];
    if (sex != '1' && sex != '2' && sex != '3' && sex != '4' && sex != '7' && sex != '8')
        return false;
    // Corsica: department 2A counts as 19, 2B as 18.
    if (s[5] == '2' && s[6] == 'A')
        s.replace(5, 2, "19");
    else if (s[5] == '2' && s[6] == 'B')
        s.replace(5, 2, "18");
    // Thirteen digits do not fit in 32 bits. Corsica's letters are already replaced, so a letter
    // still present is refused.
    std::int64_t number = 0;
    for (std::size_t i = 0; i < 15; ++i) {
        if (!is_digit(s[i]))
            return false;
        if (i < 13)
            number = number * 10 + (s[i] - '0');
    }
    const int key = (s[13] - '0') * 10 + (s[14] - '0');
    // The key runs from 1 to 97: a remainder of 40 needs 57, a remainder of 0 needs 97.
    return key == 97 - static_cast<int>(number % 97);
}

Validator find_validator(QStringView name) {
    if (name == u"iban")
        return valid_iban;
    if (name == u"luhn")
        return valid_luhn;
    if (name == u"nir")
        return valid_nir;
    return nullptr;
}

}  // namespace korvane::search
