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
    if (c.bookmarks)
        parts << counted(cat, "cleaned_bookmarks", c.bookmarks, QStringLiteral("1 signet"),
                         QStringLiteral("%1 signets"));
    if (c.labels)
        parts << counted(cat, "cleaned_labels", c.labels, QStringLiteral("1 étiquette de page"),
                         QStringLiteral("%1 étiquettes de page"));
    if (c.annotations)
        parts << counted(cat, "cleaned_annotations", c.annotations, QStringLiteral("1 annotation"),
                         QStringLiteral("%1 annotations"));
    if (c.fields)
        parts << counted(cat, "cleaned_fields", c.fields, QStringLiteral("1 champ de formulaire"),
                         QStringLiteral("%1 champs de formulaire"));
    if (c.files)
        parts << counted(cat, "cleaned_files", c.files, QStringLiteral("1 fichier joint"),
                         QStringLiteral("%1 fichiers joints"));
    if (c.structure)
        parts << counted(cat, "cleaned_structure", c.structure, QStringLiteral("1 élément de structure"),
                         QStringLiteral("%1 éléments de structure"));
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
    return message;
}

}  // namespace korvane
