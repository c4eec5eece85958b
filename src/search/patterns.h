#pragma once
// The ready-made patterns (e-mail addresses, phone numbers, bank and card
// numbers...). The list is data: src/resources/search_patterns.json, built
// into the program; adding a pattern is adding one entry there.
//
// An entry: "id" (stable, for the save report and the preferences),
// "label" (catalogue key of its name in the interface), "regex" (matched
// ignoring case, over text read with accents ignored: write "fevrier", not
// "février"), and optionally "validator" (a check from validators.h, by name;
// a candidate the check refuses is tried again cut at each separator, longest
// first, so a number followed by another still counts).

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace korvane::search {

struct Pattern {
    QString id;
    std::string label_key;
    QString regex;
    QString validator;  // empty: none
};

// The entries of a pattern list in JSON; entries without an id or a regex
// are left out. Empty for anything that is not such a list.
std::vector<Pattern> parse_patterns(const QByteArray& json);

// The built-in list, read from the program's resources.
const std::vector<Pattern>& builtin_patterns();

}  // namespace korvane::search
