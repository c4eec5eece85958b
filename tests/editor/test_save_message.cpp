// The information box after a save: counts in the singular and the plural,
// the participle agreeing with what was cleaned, and the censored words left
// outside the pages told apart by why they were left.
#include "editor/save_message.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

const i18n::Catalogue& french() { return i18n::TRANSLATIONS().at("fr"); }
const i18n::Catalogue& english() { return i18n::TRANSLATIONS().at("en"); }

// The paragraph about the censor boxes (the second one).
QString censor_paragraph(const i18n::Catalogue& cat, const SaveReport& r) {
    // The message is split on its blank lines, so piece 0 is the "saved" heading and piece 1 the
    // paragraph wanted. value(1) gives an empty string when there is no second paragraph, so a
    // missing one shows up as a failed comparison rather than an out-of-range access.
    return save_success_message(cat, r).split(QStringLiteral("\n\n")).value(1);
}

TEST(SaveMessage, CleanedPlacesAgreeInNumberAndGender) {
    struct Case {
        const char* name;
        pdf::ScrubReport cleaned;
        const char* french;
        const char* english;
    };
    // Each report sets just the fields its case is about and relies on the defaults of the rest
    // meaning "nothing cleaned", as the first case with {} checks.
    pdf::ScrubReport one_bookmark;
    one_bookmark.bookmarks = 1;
    pdf::ScrubReport two_bookmarks;
    two_bookmarks.bookmarks = 2;
    pdf::ScrubReport one_annotation;
    one_annotation.annotations = 1;
    // Two feminine places of one each: the participle turns plural because of the sum,
    // "nettoyées", though neither noun is plural. The message names the label first, whatever
    // order the fields were set in.
    pdf::ScrubReport annotation_and_label;
    annotation_and_label.annotations = 1;
    annotation_and_label.labels = 1;
    // The title is a flag, so it is named without a number.
    pdf::ScrubReport title_only;
    title_only.title = true;
    // The metadata has a count, but the message never shows it: 1 here and 2 in metadata_and_field
    // both read "métadonnées", plural even for one.
    pdf::ScrubReport metadata_only;
    metadata_only.metadata = 1;
    pdf::ScrubReport title_and_bookmarks;
    title_and_bookmarks.title = true;
    title_and_bookmarks.bookmarks = 2;
    // One masculine noun is enough to make the participle masculine: the feminine "métadonnées"
    // with "1 champ" gives "nettoyés".
    pdf::ScrubReport metadata_and_field;
    metadata_and_field.metadata = 2;
    metadata_and_field.fields = 1;
    const Case cases[] = {
        {"nothing cleaned", {}, "1 zone censurée et vérifiée.", "1 area censored and checked."},
        {"one bookmark", one_bookmark, "1 zone censurée et vérifiée ; 1 signet nettoyé.",
         "1 area censored and checked; 1 bookmark cleaned."},
        {"two bookmarks", two_bookmarks, "1 zone censurée et vérifiée ; 2 signets nettoyés.",
         "1 area censored and checked; 2 bookmarks cleaned."},
        {"one annotation", one_annotation, "1 zone censurée et vérifiée ; 1 annotation nettoyée.",
         "1 area censored and checked; 1 annotation cleaned."},
        {"only feminine places", annotation_and_label,
         "1 zone censurée et vérifiée ; 1 étiquette de page et 1 annotation nettoyées.",
         "1 area censored and checked; 1 page label and 1 annotation cleaned."},
        {"the title", title_only, "1 zone censurée et vérifiée ; titre nettoyé.",
         "1 area censored and checked; title cleaned."},
        {"the metadata", metadata_only, "1 zone censurée et vérifiée ; métadonnées nettoyées.",
         "1 area censored and checked; metadata cleaned."},
        {"title and bookmarks", title_and_bookmarks,
         "1 zone censurée et vérifiée ; titre et 2 signets nettoyés.",
         "1 area censored and checked; title and 2 bookmarks cleaned."},
        {"a masculine place among feminine ones", metadata_and_field,
         "1 zone censurée et vérifiée ; métadonnées et 1 champ de formulaire nettoyés.",
         "1 area censored and checked; metadata and 1 form field cleaned."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveReport r;
        // Held at one area, so the opening clause stays singular and the cases differ only in what
        // follows the semicolon.
        r.areas_checked = 1;
        r.cleaned = c.cleaned;
        EXPECT_EQ(censor_paragraph(french(), r), QString::fromUtf8(c.french));
        EXPECT_EQ(censor_paragraph(english(), r), QString::fromUtf8(c.english));
        // The fallbacks (a catalogue without these keys) say the same.
        EXPECT_EQ(censor_paragraph(i18n::Catalogue{}, r), QString::fromUtf8(c.french));
    }
    // With nothing cleaned the sentence ends after the count; here noun and both participles must
    // take the plural together.
    SaveReport three;
    three.areas_checked = 3;
    EXPECT_EQ(censor_paragraph(french(), three), QString::fromUtf8("3 zones censurées et vérifiées."));
}

TEST(SaveMessage, WordsLeftSayWhyTheyWereLeft) {
    SaveReport r;
    // The two-letter word stands between the longer ones, so the test shows that words are sorted
    // by length into two paragraphs while "Dupont" and "Martin" keep their order.
    r.words_left = {"Dupont", "AB", "Martin"};
    // The whole message is compared, which also shows that no paragraph about areas appears when
    // areas_checked is left at its default.
    const QString fr = save_success_message(french(), r);
    EXPECT_EQ(fr, QString::fromUtf8(
                      "Fichier sauvegardé !\n\n"
                      "Ces mots censurés se trouvent encore ailleurs dans le texte et ont été "
                      "laissés dans les métadonnées : Dupont, Martin\n\n"
                      "Ces mots censurés ont moins de trois caractères et n'ont pas été retirés "
                      "des métadonnées : AB"));
    EXPECT_EQ(save_success_message(i18n::Catalogue{}, r), fr);

    // Without a short word, the paragraph about fewer than three characters must be absent, not
    // present with an empty list.
    r.words_left = {"Dupont"};
    EXPECT_EQ(save_success_message(english(), r),
              "File saved!\n\nThese censored words still appear elsewhere in the text and were "
              "left in the metadata: Dupont");
    // Length counts characters, not bytes: "Zoé" is long enough to be looked for.
    r.words_left = {"Zoé", "é"};
    // "Zoé" has exactly three characters and falls on the long side of the limit, "é" on the short
    // side.
    const QString mixed = save_success_message(english(), r);
    // The blank line right after "Zoé" proves that the first list stops there and "é" was not
    // added to it.
    EXPECT_TRUE(mixed.contains(QString::fromUtf8("in the metadata: Zoé\n\n"))) << mixed.toStdString();
    EXPECT_TRUE(mixed.endsWith(QString::fromUtf8("taken out of the metadata: é"))) << mixed.toStdString();
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(SaveMessage, TheSearchesThatMadeBoxesAreNamedWithTheirCounts) {
    struct Case {
        const char* name;
        // Each origin is paired with the number of its boxes; the message names them in this
        // order.
        std::vector<std::pair<CensorOrigin, int>> searched;
        bool title_cleaned;
        const char* french;
        const char* english;
    };
    // A typed text goes in the second string and is quoted in the message; a pattern's key goes in
    // the first, and "iban" is shown as "IBAN".
    const CensorOrigin dupont{QString(), QStringLiteral("Dupont")};
    const CensorOrigin iban{QStringLiteral("iban"), QString()};
    // The total comes from areas_checked and not from adding the searches: 9 + 3 matches 12 in the
    // first case, but the last two still say 12 with no search counted. A search with 0 boxes is
    // left out, and when none remains the parentheses go too.
    const Case cases[] = {
        {"a typed text and a pattern", {{dupont, 9}, {iban, 3}}, false,
         "12 zones censurées et vérifiées (recherche « Dupont » : 9 ; IBAN : 3).",
         "12 areas censored and checked (search “Dupont”: 9; IBAN: 3)."},
        {"one search, then what was cleaned", {{dupont, 12}}, true,
         "12 zones censurées et vérifiées (recherche « Dupont » : 12) ; titre nettoyé.",
         "12 areas censored and checked (search “Dupont”: 12); title cleaned."},
        {"no search", {}, false, "12 zones censurées et vérifiées.", "12 areas censored and checked."},
        {"a search whose boxes are all gone", {{dupont, 0}}, false, "12 zones censurées et vérifiées.",
         "12 areas censored and checked."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveReport r;
        r.areas_checked = 12;
        r.cleaned.title = c.title_cleaned;
        // Split here because censor_paragraph does not pass on the searches.
        EXPECT_EQ(save_success_message(french(), r, c.searched).split(QStringLiteral("\n\n")).value(1),
                  QString::fromUtf8(c.french));
        EXPECT_EQ(save_success_message(english(), r, c.searched).split(QStringLiteral("\n\n")).value(1),
                  QString::fromUtf8(c.english));
    }
}

}  // namespace
}  // namespace korvane
