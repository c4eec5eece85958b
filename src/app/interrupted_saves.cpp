/*
 * Goes through the interrupted writes that need an answer, one modal question at a time. Yes puts
 * the old content back and moves on to the next file; a refusal or a failed restore ends with the
 * record forgotten and a message naming the kept copy. The French texts are fallbacks for keys the
 * catalogue lacks.
 */
#include "app/interrupted_saves.h"

#include "widgets/plain_text.h"
#include "platform/file_write.h"
#include "platform/pdf_engine.h"

#include <QFileInfo>
#include <QLocale>

namespace korvane {

void offer_interrupted_saves(QWidget* parent, const i18n::Catalogue& cat, const QString& kept_folder) {
    for (const pdf::InterruptedWrite& w : pdf::settle_interrupted_writes(kept_folder)) {
        const QString when = QLocale().toString(w.when.toLocalTime(), QLocale::ShortFormat);
        // The three values go in with one arg() call, so a file name containing "%2" is shown as
        // it is.
        const QString question =
            i18n::tr_or(cat, "interrupted_save_question",
                        QStringLiteral("L'enregistrement de « %1 » a été interrompu (%2) et le fichier est "
                                       "peut-être abîmé.\nSon contenu d'avant a été conservé dans « %3 ».\n\n"
                                       "Remettre ce contenu en place ?"))
                .arg(w.destination, when, w.kept_copy);
        const QString title = i18n::tr_or(cat, "interrupted_save_title", QStringLiteral("Enregistrement interrompu"));
        // No is the default button, so pressing Enter by habit does not overwrite the file.
        const QMessageBox::StandardButton answer =
            exec_plain_message(parent, QMessageBox::Warning, title, question,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            try {
                pdf::restore_kept_copy(w);
                // Skips the forget call and the message below, which are for copies that stay
                // aside.
                continue;
            } catch (const std::exception& e) {
                // A failed restore does not end the loop: after this box the flow falls through to
                // the same steps as a No, so the user still learns where the copy is.
                exec_plain_message(parent, QMessageBox::Critical, i18n::tr_or(cat, "error", QStringLiteral("Erreur")),
                                   i18n::tr_or(cat, "err_restore_failed",
                                               QStringLiteral("Impossible de remettre le contenu en place.")) +
                                       "\n" + QString::fromUtf8(e.what()));
            }
        }
        // The copy stays where it is; the record goes, so the question is
        // not asked again.
        pdf::forget_interrupted_write(w, true);
        exec_plain_message(parent, QMessageBox::Information, title,
                           i18n::tr_or(cat, "interrupted_save_kept",
                                       QStringLiteral("Le contenu d'avant reste conservé dans « %1 »."))
                               .arg(w.kept_copy));
    }
}

}  // namespace korvane
