#include "editor/save_message.h"

#include <QStringList>

namespace korvane {

namespace {

// "<n> things" with the singular text for one.
QString counted(const i18n::Catalogue& cat, const std::string& key, int n, const QString& one,
                const QString& many) {
    if (n == 1)
        return i18n::tr_or(cat, key + "_one", one);
    return i18n::tr_or(cat, key, many).arg(n);
}

// "a, b et c"
QString listed(const i18n::Catalogue& cat, const QStringList& parts) {
    if (parts.size() < 2)
        return parts.join(QString());
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + ' ' +
           i18n::tr_or(cat, "word_and", QStringLiteral("et")) + ' ' + parts.back();
}

QString censor_summary(const i18n::Catalogue& cat, const SaveReport& report) {
    QString out = counted(cat, "save_censor_checked", report.areas_checked,
                          QStringLiteral("1 zone censurée et vérifiée"),
                          QStringLiteral("%1 zones censurées et vérifiées"));
    const pdf::ScrubReport& c = report.cleaned;
    QStringList parts;
    if (c.title)
        parts << i18n::tr_or(cat, "cleaned_title", QStringLiteral("titre"));
    if (c.metadata)
        parts << i18n::tr_or(cat, "cleaned_metadata", QStringLiteral("métadonnées"));
    struct Place {
        int count;
        const char* key;
        const char* one;
        const char* many;
    };
    const Place places[] = {
        {c.bookmarks, "cleaned_bookmarks", "1 signet", "%1 signets"},
        {c.labels, "cleaned_labels", "1 étiquette de page", "%1 étiquettes de page"},
        {c.annotations, "cleaned_annotations", "1 annotation", "%1 annotations"},
        {c.fields, "cleaned_fields", "1 champ de formulaire", "%1 champs de formulaire"},
        {c.files, "cleaned_files", "1 fichier joint", "%1 fichiers joints"},
        {c.structure, "cleaned_structure", "1 élément de structure", "%1 éléments de structure"},
    };
    for (const Place& p : places)
        if (p.count)
            parts << counted(cat, p.key, p.count, QString::fromUtf8(p.one), QString::fromUtf8(p.many));
    if (parts.isEmpty())
        return out + '.';
    return out + i18n::tr_or(cat, "save_cleaned", QStringLiteral(" ; %1 nettoyés.")).arg(listed(cat, parts));
}

}  // namespace

QString save_success_message(const i18n::Catalogue& cat, const SaveReport& report) {
    QString message = i18n::tr_or(cat, "save_success", QStringLiteral("Fichier sauvegardé !"));
    if (report.areas_checked > 0)
        message += "\n\n" + censor_summary(cat, report);
    if (!report.words_left.empty()) {
        QStringList words;
        for (const std::string& w : report.words_left)
            words << QString::fromStdString(w);
        message += "\n\n" + i18n::tr_or(cat, "save_words_left",
                                         QStringLiteral("Mots censurés laissés hors des pages (moins de trois "
                                                        "caractères, ou encore visibles ailleurs) : %1"))
                                .arg(words.join(QStringLiteral(", ")));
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
        for (char32_t c : report.characters_replaced.toUcs4())
            shown << QString::fromUcs4(&c, 1);
        message += "\n" + shown.join(' ');
    }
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
