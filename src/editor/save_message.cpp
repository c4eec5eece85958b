/*
 * Builds the text shown after a successful save from the save's report and, optionally, the number
 * of boxes each search made. The success line comes first, and further paragraphs follow only when
 * the report has something to say. The paragraph on censor boxes is put together from smaller
 * pieces: a count, the searches in brackets, then a French-agreeing sentence on what was cleaned.
 * Wording is looked up in the catalogue by key, with a French text passed along for each key.
 * Nothing is kept between calls.
 */
#include "editor/save_message.h"

#include "search/patterns.h"

#include <QStringList>

#include <vector>

namespace korvane {

namespace {

// "<n> things" with the singular text for one.
QString counted(const i18n::Catalogue& cat, const std::string& key, int n, const QString& one,
                const QString& many) {
    // Only exactly 1 takes the singular, whose text already contains its number; 0 would go
    // through the plural text and its %1.
    if (n == 1)
        return i18n::tr_or(cat, key + "_one", one);
    return i18n::tr_or(cat, key, many).arg(n);
}

// "a, b et c"
QString listed(const i18n::Catalogue& cat, const QStringList& parts) {
    // Also keeps an empty list away from back() below.
    if (parts.size() < 2)
        return parts.join(QString());
    // "titre", "2 signets" and "1 annotation" give "titre, 2 signets et 1 annotation".
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + ' ' +
           i18n::tr_or(cat, "word_and", QStringLiteral("et")) + ' ' + parts.back();
}

// How the past participle after the list agrees: French "nettoyé" takes
// the gender and number of what was cleaned ("1 signet nettoyé", "1
// annotation nettoyée", "titre et 2 signets nettoyés", "métadonnées
// nettoyées"); English texts are the same in every form.
struct Cleaned {
    // The noun with its count already in it, such as "2 signets".
    QString text;
    bool plural = false;
    bool feminine = false;  // of the French noun
};

// Needs at least one part, since front() is read below; censor_summary returns earlier when there
// is none. The result brings its own leading separator and final full stop, so it is appended as
// it is.
QString cleaned_sentence(const i18n::Catalogue& cat, const std::vector<Cleaned>& parts) {
    QStringList texts;
    // One masculine part is enough to make the whole list masculine: "métadonnées et 1 signet"
    // takes "nettoyés".
    bool all_feminine = true;
    for (const Cleaned& p : parts) {
        texts << p.text;
        all_feminine = all_feminine && p.feminine;
    }
    // Two singular parts are plural together; a lone part counts as plural only by its own flag.
    const bool plural = parts.size() > 1 || parts.front().plural;
    const QString list = listed(cat, texts);
    if (!plural && all_feminine)
        return i18n::tr_or(cat, "save_cleaned_one_f", QStringLiteral(" ; %1 nettoyée.")).arg(list);
    if (!plural)
        return i18n::tr_or(cat, "save_cleaned_one", QStringLiteral(" ; %1 nettoyé.")).arg(list);
    if (all_feminine)
        return i18n::tr_or(cat, "save_cleaned_f", QStringLiteral(" ; %1 nettoyées.")).arg(list);
    return i18n::tr_or(cat, "save_cleaned", QStringLiteral(" ; %1 nettoyés.")).arg(list);
}

// " (recherche « Dupont » : 9 ; IBAN : 3)"; nothing without searches.
QString searched_summary(const i18n::Catalogue& cat, const std::vector<std::pair<CensorOrigin, int>>& searched) {
    QStringList parts;
    for (const auto& [origin, areas] : searched) {
        // A search that made no box is not named; when that drops them all, the brackets go too.
        if (areas > 0)
            parts << i18n::tr_or(cat, "save_search_count", QStringLiteral("%1 : %2"))
                         .arg(censor_origin_label(cat, origin))
                         .arg(areas);
    }
    if (parts.isEmpty())
        return QString();
    return QStringLiteral(" (") + parts.join(i18n::tr_or(cat, "save_search_separator", QStringLiteral(" ; "))) + ')';
}

QString censor_summary(const i18n::Catalogue& cat, const SaveReport& report,
                       const std::vector<std::pair<CensorOrigin, int>>& searched) {
    QString out = counted(cat, "save_censor_checked", report.areas_checked,
                          QStringLiteral("1 zone censurée et vérifiée"),
                          QStringLiteral("%1 zones censurées et vérifiées"));
    out += searched_summary(cat, searched);
    const pdf::ScrubReport& c = report.cleaned;
    std::vector<Cleaned> parts;
    if (c.title)
        parts.push_back({i18n::tr_or(cat, "cleaned_title", QStringLiteral("titre")), false, false});
    // The flags follow the French noun, which is plural and feminine whatever was removed.
    if (c.metadata)
        parts.push_back({i18n::tr_or(cat, "cleaned_metadata", QStringLiteral("métadonnées")), true, true});
    struct Place {
        int count;
        const char* key;
        const char* one;
        const char* many;
        bool feminine;
    };
    // The order here is the order in the sentence, after the title and metadata. Each key needs a
    // second catalogue entry ending in "_one" for the singular, which counted() looks up.
    const Place places[] = {
        {c.bookmarks, "cleaned_bookmarks", "1 signet", "%1 signets", false},
        {c.labels, "cleaned_labels", "1 étiquette de page", "%1 étiquettes de page", true},
        {c.annotations, "cleaned_annotations", "1 annotation", "%1 annotations", true},
        {c.fields, "cleaned_fields", "1 champ de formulaire", "%1 champs de formulaire", false},
        {c.files, "cleaned_files", "1 fichier joint", "%1 fichiers joints", false},
        {c.structure, "cleaned_structure", "1 élément de structure", "%1 éléments de structure", false},
    };
    // The plural flag uses the same test as counted(), so noun and participle agree: 1 label gives
    // "1 étiquette de page nettoyée", 4 give "4 étiquettes de page nettoyées".
    for (const Place& p : places)
        if (p.count)
            parts.push_back({counted(cat, p.key, p.count, QString::fromUtf8(p.one), QString::fromUtf8(p.many)),
                             p.count != 1, p.feminine});
    // With nothing cleaned, the count still needs its full stop.
    if (parts.empty())
        return out + '.';
    return out + cleaned_sentence(cat, parts);
}

// The save never looks for words shorter than this outside the pages (they
// would match inside other words); longer ones are left there only when
// the text still shows them elsewhere.
constexpr int SHORTEST_WORD_SCRUBBED = 3;

}  // namespace

// An empty pattern_id marks a typed search, labelled with its query. A pattern id that no built-in
// pattern has is shown as it stands.
QString censor_origin_label(const i18n::Catalogue& cat, const CensorOrigin& origin) {
    if (origin.pattern_id.isEmpty())
        return i18n::tr_or(cat, "save_search_query", QStringLiteral("recherche « %1 »")).arg(origin.query);
    for (const search::Pattern& p : search::builtin_patterns())
        if (p.id == origin.pattern_id)
            return i18n::tr_or(cat, p.label_key, origin.pattern_id);
    return origin.pattern_id;
}

QString save_success_message(const i18n::Catalogue& cat, const SaveReport& report,
                             const std::vector<std::pair<CensorOrigin, int>>& searched) {
    QString message = i18n::tr_or(cat, "save_success", QStringLiteral("Fichier sauvegardé !"));
    // build_saved_pdf reports 0 areas when its check is turned off, so this paragraph, cleaned
    // items included, appears only for verified boxes.
    if (report.areas_checked > 0)
        message += "\n\n" + censor_summary(cat, report, searched);
    if (!report.words_left.empty()) {
        QStringList elsewhere, short_words;
        // The report mixes two kinds of words in one list: those too short to look for and those
        // still visible in the text. They are told apart again by length, so the limit must stay
        // equal to the 3 used in build_saved_pdf.
        for (const std::string& w : report.words_left) {
            // Measured as a QString, as the save does: "né" has size 2 here but 3 bytes in UTF-8,
            // which would put it in the wrong list.
            const QString word = QString::fromStdString(w);
            (word.size() < SHORTEST_WORD_SCRUBBED ? short_words : elsewhere) << word;
        }
        if (!elsewhere.isEmpty())
            message += "\n\n" + i18n::tr_or(cat, "save_words_left",
                                             QStringLiteral("Ces mots censurés se trouvent encore ailleurs dans le "
                                                            "texte et ont été laissés dans les métadonnées : %1"))
                                    .arg(elsewhere.join(QStringLiteral(", ")));
        if (!short_words.isEmpty())
            message += "\n\n" + i18n::tr_or(cat, "save_words_short",
                                             QStringLiteral("Ces mots censurés ont moins de trois caractères et "
                                                            "n'ont pas été retirés des métadonnées : %1"))
                                    .arg(short_words.join(QStringLiteral(", ")));
    }
    if (!report.pictures_left_out.empty()) {
        message += "\n\n" + i18n::tr_or(cat, "save_pictures_left_out",
                                         QStringLiteral("Ces images sont introuvables et n'ont "
                                                        "pas été enregistrées :"));
        for (const QString& path : report.pictures_left_out)
            message += "\n" + path;
    }
    if (!report.characters_replaced.isEmpty()) {
        message += "\n\n" + i18n::tr_or(cat, "save_characters_replaced",
                                         QStringLiteral("Aucune police installée ne peut dessiner ces "
                                                        "caractères ; ils ont été remplacés par « ? » :"));
        QStringList shown;
        // Going by whole code points keeps a character outside the basic plane, such as an emoji,
        // in one piece; its two UTF-16 halves would be split otherwise.
        for (char32_t c : report.characters_replaced.toUcs4())
            shown << QString::fromUcs4(&c, 1);
        message += "\n" + shown.join(' ');
    }
    // run_save sets this to the destination's link count less one, taken before the write: a file
    // with 3 names gives 2 here.
    if (report.other_names > 0)
        message += "\n\n" + counted(cat, "save_other_names", report.other_names,
                                     QStringLiteral("Ce fichier porte aussi un autre nom sur le disque (lien "
                                                    "physique) : cet autre nom garde l'ancien contenu, sans les "
                                                    "modifications ni la censure."),
                                     QStringLiteral("Ce fichier porte aussi %1 autres noms sur le disque (liens "
                                                    "physiques) : ils gardent l'ancien contenu, sans les "
                                                    "modifications ni la censure."));
    return message;
}

}  // namespace korvane
