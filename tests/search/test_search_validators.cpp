// The checksums that keep look-alike numbers out of the pattern matches.
#include "search/validators.h"

#include <gtest/gtest.h>

#include <QString>

namespace korvane::search {
namespace {

struct ValidityCase {
    const char* text;
    bool valid;
};

void check_all(bool (*check)(QStringView), std::initializer_list<ValidityCase> cases) {
    for (const ValidityCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(check(QString::fromUtf8(c.text)), c.valid);
    }
}

TEST(SearchValidators, IbanOfSeveralCountries) {
    check_all(valid_iban, {
        {"FR7630006000011234567890189", true},
        {"FR76 3000 6000 0112 3456 7890 189", true},
        {"fr76 3000 6000 0112 3456 7890 189", true},
        {"FR14 2004 1010 0505 0001 3M02 606", true},  // letters inside the account
        {"DE89 3704 0044 0532 0130 00", true},
        {"GB29 NWBK 6016 1331 9268 19", true},
        {"BE68 5390 0754 7034", true},
        {"NL91ABNA0417164300", true},
        {"ES91 2100 0418 4502 0005 1332", true},
        {"IT60 X054 2811 1010 0000 0123 456", true},
        {"CH93 0076 2011 6238 5295 7", true},
        {"NO93 8601 1117 947", true},
        {"MT84 MALT 0110 0001 2345 MTLC AST0 01S", true},
        {"PL61-1090-1014-0000-0712-1981-2874", true},
        // One digit changed, two digits swapped, the check digits wrong.
        {"FR76 3000 6000 0112 3456 7890 188", false},
        {"FR76 3000 6000 0112 3456 7809 189", false},
        {"FR77 3000 6000 0112 3456 7890 189", false},
        {"DE89 3704 0044 0532 0130 01", false},
        // Valid modulo 97 but not the country's length: the Belgian number
        // with a French prefix would be 16 characters, France wants 27.
        {"FR76 3000 6000 0112 3456 7890 1890 0", false},
        {"BE96 5390 0754 7034 00", false},
        // Not shaped like an IBAN at all.
        {"F176 3000 6000 0112 3456 7890 189", false},
        {"FRA6 3000 6000 0112 3456 7890 189", false},
        {"FR76 3000", false},
        {"FR76 3000 6000 0112 3456 7890 189!", false},
        {"", false},
    });
}

TEST(SearchValidators, CardNumbersByLuhn) {
    check_all(valid_luhn, {
        {"4111111111111111", true},
        {"4111 1111 1111 1111", true},
        {"4111-1111-1111-1111", true},
        {"5500 0000 0000 0004", true},
        {"3782 822463 10005", true},      // 15 digits
        {"6011 1111 1111 1117", true},
        {"4222222222222", true},          // 13 digits
        {"4111 1111 1111 1112", false},   // last digit off
        {"4111 1111 1111 1121", false},   // two digits swapped
        {"0000 0000 0000 0000", false},   // passes the sum, is no card
        {"411111111111", false},          // 12 digits
        {"41111111111111111111", false},  // 20 digits
        {"4111 1111 1111 111A", false},
        {"4111/1111/1111/1111", false},
    });
}

TEST(SearchValidators, FrenchSocialSecurityNumbers) {
    check_all(valid_nir, {
        {"1 84 12 76 451 089 46", true},
        {"184127645108946", true},
        {"2 69 05 49 588 157 80", true},
        {"2 93 05 75 056 011 49", true},
        // Corsica: 2A counts as 19 and 2B as 18 in the key.
        {"2 69 05 2A 004 012 28", true},
        {"2 69 05 2a 004 012 28", true},
        {"1 78 01 2B 123 456 48", true},
        // The key those would have if 2A and 2B were read as 20.
        {"2 69 05 2A 004 012 01", false},
        {"1 78 01 2B 123 456 91", false},
        {"1 84 12 76 451 089 47", false},  // wrong key
        {"5 84 12 76 451 089 46", false},  // no such first digit
        {"1 84 12 76 451 089 4", false},   // 14 characters
        {"1 84 12 2C 451 089 46", false},
        {"1 84 1A 76 451 089 46", false},  // a letter outside the department
    });
}

TEST(SearchValidators, FoundByTheNamesThePatternListUses) {
    EXPECT_EQ(find_validator(u"iban"), &valid_iban);
    EXPECT_EQ(find_validator(u"luhn"), &valid_luhn);
    EXPECT_EQ(find_validator(u"nir"), &valid_nir);
    EXPECT_EQ(find_validator(u"IBAN"), nullptr);
    EXPECT_EQ(find_validator(u""), nullptr);
}

}  // namespace
}  // namespace korvane::search
