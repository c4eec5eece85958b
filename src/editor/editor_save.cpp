// Saving the annotations into a PDF file.
//
// The output is built from a fresh copy of the document's original bytes and
// the current annotation list (build_saved_pdf); the open document is never
// drawn into. A later save, or a retry after a failure, therefore writes each
// object exactly once. The file is written atomically, so a failure leaves
// the destination as it was, and saving over the file the document came from
// is safe (the document holds its bytes in memory).
#include "editor/editor.h"

#include "editor/save_message.h"
#include "editor/save_pipeline.h"
#include "platform/file_write.h"
#include "platform/pdf_engine.h"
#include "resources/preferences.h"
#include "resources/translations.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace korvane {

namespace {

// A save of at least this many steps (pages changed, pages checked) shows
// its progress on the overlay, updated about this many times.
constexpr int SAVE_PROGRESS_MIN_STEPS = 10;
constexpr int SAVE_PROGRESS_UPDATES = 50;

}  // namespace

bool Editor::may_discard_changes() {
    if (!document_modified_)
        return true;
    switch (ui_.ask_save_changes()) {
    case EditorUi::SaveAnswer::Yes:
        return save_pdf_edit(false);
    case EditorUi::SaveAnswer::No:
        return true;
    case EditorUi::SaveAnswer::Cancel:
        break;
    }
    return false;
}

bool Editor::save_pdf_edit(bool force_save_as) {
    if (!has_document())
        return false;

    QString destination;
    if (!force_save_as && current_file_path_ && !current_file_path_->isEmpty()) {
        destination = *current_file_path_;
        // Another program may have changed the file since it was read or
        // written here: its changes are not overwritten without a word.
        if (file_identity_ && must_ask_before_overwriting(*file_identity_, destination)) {
            switch (ui_.ask_overwrite_changed_file(QFileInfo(destination).fileName())) {
            case EditorUi::ChangedFileAnswer::Overwrite:
                break;
            case EditorUi::ChangedFileAnswer::SaveAs:
                destination = ui_.ask_save_pdf(prefs::get_initial_dir());
                if (destination.isEmpty())
                    return false;
                break;
            case EditorUi::ChangedFileAnswer::Cancel:
                return false;
            }
        }
    } else {
        destination = ui_.ask_save_pdf(prefs::get_initial_dir());
        if (destination.isEmpty())
            return false;
    }

    const QString saving = i18n::tr_or(ui_.catalogue(), "save", "Enregistrement...");
    ui_.show_loading(saving);
    ui_.flush_display();

    QString failure;
    SaveReport report;
    try {
        SaveSettings settings;
        settings.compress_images = prefs::get_bool(prefs::load_preferences(), "compress_on_save");
        // A long save counts its pages on the overlay, at most about
        // SAVE_PROGRESS_UPDATES times.
        settings.progress = [&](int done, int total) {
            if (total < SAVE_PROGRESS_MIN_STEPS)
                return;
            const int every = std::max(1, (total + SAVE_PROGRESS_UPDATES - 1) / SAVE_PROGRESS_UPDATES);
            if (done % every != 0 && done != total)
                return;
            ui_.show_loading(QStringLiteral("%1 %2/%3").arg(saving).arg(done).arg(total));
            ui_.flush_display();
        };
        const QByteArray bytes =
            build_saved_pdf(doc_.original_bytes(), annotations_, settings, &report);
        report.other_names = std::max(0, pdf::link_count(destination) - 1);
        pdf::write_file_atomically(destination, bytes);
        doc_.adopt_saved(bytes);
        file_identity_ = identity_of_read_file(destination, bytes);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("?");
    } catch (...) {
        failure = QStringLiteral("?");
    }
    if (!failure.isEmpty()) {
        ui_.hide_loading();
        // Named after the destination; only the system's causes are told
        // (read-only, full, refused): an engine failure is not the file's.
        ui_.show_file_error("err_save_failed", QStringLiteral("Échec de l'enregistrement."), failure,
                            destination, errors::FileKind::Other);
        return false;
    }

    current_file_path_ = destination;
    document_modified_ = false;
    ui_.update_title();
    ui_.hide_loading();
    prefs::save_preferences({{"last_directory", QFileInfo(destination).absolutePath().toStdString()}});
    const i18n::Catalogue cat = ui_.catalogue();
    const QString message = save_success_message(cat, report, censored_by_search());
    ui_.show_info(i18n::tr_or(cat, "success", QStringLiteral("Succès")), message);
    emit document_changed();
    return true;
}

}  // namespace korvane
