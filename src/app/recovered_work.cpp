/*
 * Scans the recovery folder once, reports the first record that was set aside, then asks about
 * each readable record and acts on the answer before going on to the next. Restoring takes over
 * the record's journal, reads the work from it and hands that to the Editor; the journal goes to
 * the window's recovery keeper last, once the Editor has accepted the work. A restore that stops
 * halfway returns to the loop, so the remaining records are still offered.
 */
#include "app/recovered_work.h"

#include "app/editor_app.h"
#include "editor/recovery.h"
#include "editor/recovery_keeper.h"
#include "widgets/plain_text.h"

#include <memory>

namespace korvane {

namespace {

enum class Choice { Restore, Ignore, Delete };

Choice ask(EditorApp& window, const i18n::Catalogue& cat, const QString& question, bool restorable) {
    int answer = 1;
    if (window.dialog_script.recovery_question) {
        answer = window.dialog_script.recovery_question(question);
    } else if (restorable) {
        answer = exec_plain_choice(&window, QMessageBox::Question, i18n::tr(cat, "recovery_title"), question,
                                   {i18n::tr(cat, "recovery_restore"), i18n::tr(cat, "recovery_ignore"),
                                    i18n::tr(cat, "recovery_discard")},
                                   0, 1);
    } else {
        // Nothing to restore over until the file is back.
        answer = 1 + exec_plain_choice(&window, QMessageBox::Question, i18n::tr(cat, "recovery_title"), question,
                                       {i18n::tr(cat, "recovery_ignore"), i18n::tr(cat, "recovery_discard")}, 0, 0);
    }
    // Both boxes end in one numbering: 0 restore, 1 ignore, 2 delete. The two-button box gives 0
    // or 1, and the 1 added above makes that 1 or 2. A scripted 0 for a record that cannot be
    // restored falls through to Ignore, as does any number other than 2.
    if (answer == 0 && restorable)
        return Choice::Restore;
    return answer == 2 ? Choice::Delete : Choice::Ignore;
}

void restore_record(EditorApp& window, const i18n::Catalogue& cat, const QString& folder,
                    const QString& pictures_folder, const recovery::RecordSummary& record) {
    std::unique_ptr<recovery::Journal> journal = recovery::Journal::take_over(folder, record.session_id);
    if (!journal)
        return;  // another instance took it meanwhile
    // The Editor may hold work already (a record restored just before).
    if (!window.editor().may_discard_changes())
        return;
    window.select_editor_tab();
    recovery::RestoredWork work;
    // Only RecoveryError is handled here; any other exception passes on to the caller. The message
    // names the set-aside file when there is one, and otherwise is the error's own text.
    try {
        work = recovery::restore(*journal, pictures_folder);
    } catch (const recovery::RecoveryError& e) {
        const QString text = e.set_aside_as.isEmpty()
                                 ? QString::fromUtf8(e.what())
                                 : i18n::tr(cat, "recovery_unreadable").arg(e.set_aside_as);
        window.show_error("recovery_title", QStringLiteral("Travail non enregistré"), text);
        return;
    }
    if (!window.editor().restore_work(work))
        return;  // the record stays for a later start
    // The move empties the local pointer, so nothing below may use the journal; the lost pictures
    // are read from work instead.
    window.recovery().adopt(std::move(journal));
    // Lost pictures do not undo the restore: the work is already in the Editor.
    if (!work.pictures_lost.empty()) {
        QString list = i18n::tr(cat, "recovery_pictures_lost");
        for (const std::string& path : work.pictures_lost)
            list += QStringLiteral("\n") + QString::fromStdString(path);
        window.show_info(i18n::tr(cat, "recovery_title"), list);
    }
}

}  // namespace

void offer_recovered_work(EditorApp& window, const QString& folder, const QString& pictures_folder) {
    const recovery::ScanResult scanned = recovery::scan(folder);
    const i18n::Catalogue cat = window.catalogue();
    if (!scanned.set_aside.empty())
        window.show_info(i18n::tr(cat, "recovery_title"),
                         i18n::tr(cat, "recovery_unreadable").arg(scanned.set_aside.front()));
    for (const recovery::RecordSummary& record : scanned.records) {
        const QString question = recovery::restore_question(record, cat, window.language());
        switch (ask(window, cat, question, record.restorable())) {
        case Choice::Restore:
            restore_record(window, cat, folder, pictures_folder, record);
            break;
        case Choice::Delete:
            recovery::discard(record);
            break;
        case Choice::Ignore:
            break;
        }
    }
}

}  // namespace korvane
