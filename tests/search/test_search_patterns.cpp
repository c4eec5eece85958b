// The ready-made patterns on realistic text: what each finds, what it
// leaves, and the list itself as data.
#include "search/search.h"
#include "search_test_pages.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace korvane::search {
namespace {

using testing::page_of;

// Looks up a built-in pattern by id and gives null if there is none. The pointer is into the list
// from builtin_patterns(), so it is good only while that list stays in place.
const Pattern* pattern(const char* id) {
    for (const Pattern& p : builtin_patterns())
        if (p.id == QLatin1String(id))
            return &p;
    return nullptr;
}

Matcher pattern_matcher(const char* id) {
    const Pattern* p = pattern(id);
    if (!p) {
        ADD_FAILURE() << "no pattern " << id;
        // A matcher must be returned whatever happens, so after the failure is recorded a harmless
        // plain query stands in and the test can go on.
        return std::get<Matcher>(Matcher::from_query(QStringLiteral("never"), {}));
    }
    return std::get<Matcher>(Matcher::from_pattern(*p));
}

// Gives the texts a built-in pattern finds on a page, in order. Completeness is checked as well,
// because an empty list is often the expected result and must not come from a search that gave up.
QStringList found(const char* id, const PageText& page) {
    const Matcher m = pattern_matcher(id);
    const PageResult r = search_page(page, 0, std::span<const Matcher>(&m, 1));
    EXPECT_TRUE(r.complete);
    QStringList out;
    for (const Match& match : r.matches)
        out << match.text;
    return out;
}

TEST(SearchPatterns, TheBuiltInListLoadsAndEveryEntryCompiles) {
    const std::vector<Pattern>& list = builtin_patterns();
    QStringList ids;
    for (const Pattern& p : list) {
        SCOPED_TRACE(p.id.toStdString());
        ids << p.id;
        // rfind with start 0 can only match at the very beginning, so this is a test for the
        // prefix.
        EXPECT_EQ(p.label_key.rfind("search_pattern_", 0), 0u);
        const auto compiled = Matcher::from_pattern(p);
        // An ASSERT, so the std::get calls below can't throw. The message after it is evaluated
        // only on failure, when the result does hold an error.
        ASSERT_TRUE(std::holds_alternative<Matcher>(compiled))
            << std::get<QueryError>(compiled).detail.toStdString();
        EXPECT_EQ(std::get<Matcher>(compiled).pattern_id(), p.id);
        EXPECT_EQ(std::get<Matcher>(compiled).folding(), Folding::IgnoreAccents);
    }
    // Order counts too: adding, removing or moving a built-in pattern means changing this list.
    EXPECT_EQ(ids, (QStringList{"email", "phone", "iban", "card", "nir", "date", "web"}));
}

// Of the five entries, the one without an id and the one without a regex are left out. The one
// with a misspelt validator is kept by the parser and is refused only when it is compiled, so the
// error can be told to the user of that pattern.
TEST(SearchPatterns, AnEntryIsData) {
    const QByteArray json = R"({"patterns": [
        {"id": "ref", "label": "search_pattern_ref", "regex": "REF-[0-9]{4}"},
        {"id": "acct", "label": "search_pattern_acct", "regex": "[A-Z]{2}[0-9 ]+", "validator": "iban"},
        {"label": "no id", "regex": "x"},
        {"id": "no regex"},
        {"id": "typo", "label": "search_pattern_typo", "regex": "x", "validator": "ibna"}
    ]})";
    const std::vector<Pattern> list = parse_patterns(json);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "ref");
    EXPECT_EQ(list[0].label_key, "search_pattern_ref");
    EXPECT_EQ(list[1].validator, "iban");

    const Matcher ref = std::get<Matcher>(Matcher::from_pattern(list[0]));
    // The expression is in capitals but "ref-1234" is found, since patterns ignore case unless
    // told otherwise. "REF-98" has two digits where four are needed.
    const PageResult r = search_page(page_of({"Dossier ref-1234 et REF-98"}), 0, std::span<const Matcher>(&ref, 1));
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.matches[0].text, "ref-1234");

    const auto typo = Matcher::from_pattern(list[2]);
    ASSERT_TRUE(std::holds_alternative<QueryError>(typo));
    EXPECT_EQ(std::get<QueryError>(typo).kind, QueryError::Kind::UnknownValidator);

    // Text that is not JSON, or JSON that is not an object at its top, gives an empty list instead
    // of an exception.
    EXPECT_TRUE(parse_patterns("not json").empty());
    EXPECT_TRUE(parse_patterns("[1, 2]").empty());
}

// Shape alone can't tell these apart; the check digits do. For BE68 5390 0754 7034, move BE68 to
// the end and write B as 11 and E as 14: 539007547034111468 leaves 1 when divided by 97, as a
// valid number must. The look-alike ending in 188 differs from a valid one by its last digit
// alone. The Belgian number is also followed by "Test", four letters that could pass for one more
// group and must stay out of the match.
TEST(SearchPatterns, SixValidIbansAmongFourLookAlikes) {
    const PageText page = page_of({
        "Relevé de compte - virements du mois",
        "Virement reçu de M. Jean Dupont, IBAN FR76 3000 6000 0112 3456 7890 189, le 3 mars.",
        "Compte allemand : DE89370400440532013000 (Berlin).",
        "Fournisseur belge BE68 5390 0754 7034 Test de virement.",
        "Prélèvement GB29 NWBK 6016 1331 9268 19 ; compte suisse CH93-0076-2011-6238-5295-7.",
        "Ancien compte (clos) : FR76 3000 6000 0112 3456 7890 188, à ne pas utiliser.",
        "Référence interne DE89 3704 0044 0532 0130 01, fausse clé.",
        "Numéro de dossier FR12 3456 7890 1234 5678 9012 345 sans rapport.",
        "Compte italien IT60 X054 2811 1010 0000 0123 456.",
        "Erreur de saisie : GB29 NWBK 6016 1331 9268 91 corrigée ensuite.",
    });
    EXPECT_EQ(found("iban", page), (QStringList{
        "FR76 3000 6000 0112 3456 7890 189",
        "DE89370400440532013000",
        "BE68 5390 0754 7034",
        "GB29 NWBK 6016 1331 9268 19",
        "CH93-0076-2011-6238-5295-7",
        "IT60 X054 2811 1010 0000 0123 456",
    }));
}

// Rows with an empty list hold text that comes close to the pattern and must give nothing. The
// others also fix where a match ends, such as before the full stop or bracket that follows a web
// address.
TEST(SearchPatterns, EachPatternOnRealisticText) {
    struct Case {
        const char* id;
        QString text;
        QStringList expected;
    };
    // Card numbers follow the Luhn rule, where the sum must be a multiple of 10: 4111 1111 1111
    // 1111 gives 30, the one ending in 1112 gives 31 and the one ending in 1121 gives 32. A nir
    // ends in 97 minus the rest of its first 13 digits divided by 97: 1841276451089 leaves 51, so
    // the key is 46 and 47 is refused. For that sum 2A counts as 19 and 2B as 18.
    const Case cases[] = {
        {"email",
         "Écrire à jean.dupont@exemple.fr ou à J.Martin+note@sub.example.co.uk. Pas jean@localhost ni @korvane.",
         {"jean.dupont@exemple.fr", "J.Martin+note@sub.example.co.uk"}},
        {"phone",
         "Tél. 01 23 45 67 89, 06.12.34.56.78, 0612345678 ou 07-12-34-56-78 ; +33 1 23 45 67 89, "
         "+33 (0)6 12 34 56 78, +44 20 7946 0958 et +1 415-555-0132.",
         {"01 23 45 67 89", "06.12.34.56.78", "0612345678", "07-12-34-56-78", "+33 1 23 45 67 89",
          "+33 (0)6 12 34 56 78", "+44 20 7946 0958", "+1 415-555-0132"}},
        {"phone", "Dossier 00 12 34 56 78, compte 01234567890123, code 1 23 45 67 89.", {}},
        // Digits inside a longer code (an IBAN's groups) are not a phone
        // number, however they group.
        {"phone", "Compte FR09 3000 6000 0112 3456 7890 189 ou 4000 02 30 00 60 00.", {}},
        {"card",
         "Carte 4111 1111 1111 1111 expirant 2027, Amex 3782 822463 10005, MC 5500-0000-0000-0004.",
         {"4111 1111 1111 1111", "3782 822463 10005", "5500-0000-0000-0004"}},
        {"card", "Carte 4111 1111 1111 1112, commande 4111111111111121, montant 1 234 567,89 EUR.", {}},
        // A card number followed by a year: the year is not part of it.
        {"card", "Carte 4111 1111 1111 1111 2024", {"4111 1111 1111 1111"}},
        {"nir",
         "NIR 1 84 12 76 451 089 46, conjointe 269052A00401228 et 1 78 01 2B 123 456 48.",
         {"1 84 12 76 451 089 46", "269052A00401228", "1 78 01 2B 123 456 48"}},
        {"nir", "Faux : 1 84 12 76 451 089 47 et 2 69 05 2A 004 012 01.", {}},
        {"date",
         "Signé le 12/03/2024, reçu le 1er janvier 2024, payé le 3 février 2023, "
         "due 15 August 2022, sent 1st March 2021, March 5, 2024 and 02.11.2020.",
         {"12/03/2024", "1er janvier 2024", "3 février 2023", "15 August 2022", "1st March 2021",
          "March 5, 2024", "02.11.2020"}},
        {"date", "Pas des dates : 12/13/2024, 32/01/2024, 12/03-2024, 5 marsupiaux 2024.", {}},
        {"web",
         "Voir https://example.com/path?q=1. Ou www.korvane.fr, (voir http://a.b/c) et HTTP://EXEMPLE.FR/X!",
         {"https://example.com/path?q=1", "www.korvane.fr", "http://a.b/c", "HTTP://EXEMPLE.FR/X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // For dates, the refused row has a month 13, a day 32, two different separators in one
        // date, and "mars" as the start of a longer word.
        EXPECT_EQ(found(c.id, page_of({c.text})), c.expected);
    }
}

TEST(SearchPatterns, EveryPatternCompletesOnADensePage) {
    // 100 lines with one of each, then long runs of digits, letters and
    // dots: no pattern may give up at its match limit on such a page.
    PageText page;
    // Holds exactly one match for each built-in pattern, which the count of 100 below relies on. A
    // new pattern needs its own sample here.
    const QString line = QStringLiteral(
        "Contact jean.dupont@example.fr, 01 23 45 67 89, IBAN FR76 3000 6000 0112 3456 7890 189, "
        "carte 4111 1111 1111 1111, NIR 1 84 12 76 451 089 46, le 12/03/2024, voir https://example.com/a");
    for (int i = 0; i < 100; ++i)
        page.lines.push_back(page_of({line}).lines[0]);
    QString digits, dots;
    // Gives two runs of 4000 characters without a space, one of digits and one of the characters
    // found in e-mail addresses but with no @, so a pattern can start at many places and must fail
    // at each.
    for (int i = 0; i < 400; ++i) {
        digits += QStringLiteral("0123456789");
        dots += QStringLiteral("a.b-c_d%e+");
    }
    for (const QString& run : {digits, dots, QString(4000, QLatin1Char('x'))})
        page.lines.push_back(page_of({run}).lines[0]);
    for (const Pattern& p : builtin_patterns()) {
        SCOPED_TRACE(p.id.toStdString());
        const Matcher m = std::get<Matcher>(Matcher::from_pattern(p));
        const PageResult r = search_page(page, 0, std::span<const Matcher>(&m, 1));
        EXPECT_TRUE(r.complete);
        // One match per ordinary line and none from the three long runs.
        EXPECT_EQ(r.matches.size(), 100u);
    }
}

// The break falls between two groups and reads as the space that would be there on one line, so
// the validator sees the whole number. The match keeps one area per line.
TEST(SearchPatterns, ANumberBrokenOverTwoLinesIsOneMatch) {
    const PageText page = page_of({"Coordonnées bancaires : FR76 3000 6000", "0112 3456 7890 189 (agence)"});
    const Matcher m = pattern_matcher("iban");
    const PageResult r = search_page(page, 0, std::span<const Matcher>(&m, 1));
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.matches[0].text, "FR76 3000 6000 0112 3456 7890 189");
    EXPECT_EQ(r.matches[0].areas.size(), 2u);
}

}  // namespace
}  // namespace korvane::search
