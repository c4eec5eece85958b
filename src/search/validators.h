#pragma once
// Checksums that tell a real account, card or social security number from
// a look-alike. Each takes the text a pattern matched (separators included,
// any case) and says whether it is valid. Patterns name them ("iban",
// "luhn", "nir"); find_validator turns the name into the check.

#include <QStringView>

namespace korvane::search {

// International bank account number: two letters, two check digits, then
// the account; spaces and dashes ignored. The length must be the country's
// where it is known (15 to 34 otherwise), and the number modulo 97 must be 1.
bool valid_iban(QStringView text);

// Payment card number: 13 to 19 digits (spaces and dashes ignored, nothing
// else allowed), the Luhn sum a multiple of 10, not all zeros.
bool valid_luhn(QStringView text);

// French social security number (NIR): 15 characters (spaces and dots
// ignored): sex (1, 2, 3, 4, 7 or 8), year, month, department (2A and 2B
// for Corsica), commune, order, then a key equal to 97 minus the first 13
// digits modulo 97, Corsica's 2A and 2B counted as 19 and 18.
bool valid_nir(QStringView text);

using Validator = bool (*)(QStringView);

// The check for a name used in the pattern list; nullptr for an unknown one.
Validator find_validator(QStringView name);

}  // namespace korvane::search
