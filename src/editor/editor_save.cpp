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
#include "editor/save_job.h"
#include "resources/preferences.h"
#include "resources/translations.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <utility>

namespace korvane {

namespace {

// A save of at least this many steps (pages changed, pages checked) shows
// its progress on the overlay, updated about this many times.
constexpr int SAVE_PROGRESS_MIN_STEPS = 10;
constexpr int SAVE_PROGRESS_UPDATES = 50;
constexpr auto SAVE_PROGRESS_INTERVAL = std::chrono::milliseconds(100);

}  // namespace

bool Editor::may_discard_changes(std::function<void()> go_on_after_save) {
    if (is_saving())
        return false;
    if (!document_modified_)
        return true;
    switch (ui_.ask_save_changes()) {
    case EditorUi::SaveAnswer::Yes:
        if (!go_on_after_save)
            return save_pdf_edit(false);
        start_save(false, [go_on = std::move(go_on_after_save)](bool saved) {
            if (saved)
                go_on();
        });
        return false;
    case EditorUi::SaveAnswer::No:
        return true;
    case EditorUi::SaveAnswer::Cancel:
        break;
    }
    return false;
}

std::optional<QString> Editor::choose_save_destination(bool force_save_as) {
    if (!force_save_as && current_file_path_ && !current_file_path_->isEmpty())
        return *current_file_path_;
    const QString destination = ui_.ask_save_pdf(prefs::get_initial_dir());
    if (destination.isEmpty())
        return std::nullopt;
    return destination;
}

bool Editor::writes_over_open_file(const QString& destination) const {
    return file_identity_ && current_file_path_ && destination == *current_file_path_;
}

std::optional<QString> Editor::ask_about_changed_file(const QString& destination) {
    switch (ui_.ask_overwrite_changed_file(QFileInfo(destination).fileName())) {
    case EditorUi::ChangedFileAnswer::Overwrite:
        return destination;
    case EditorUi::ChangedFileAnswer::SaveAs: {
        const QString other = ui_.ask_save_pdf(prefs::get_initial_dir());
        if (other.isEmpty())
            return std::nullopt;
        return other;
    }
    case EditorUi::ChangedFileAnswer::Cancel:
        break;
    }
    return std::nullopt;
}

SaveRequest Editor::make_save_request(const QString& destination) const {
    SaveRequest request;
    request.original = doc_.original();  // shared, not copied
    request.annotations = std::make_shared<const AnnotationList>(annotations_);
    request.destination = destination;
    request.compress_images = prefs::get_bool(prefs::load_preferences(), "compress_on_save");
    return request;
}

void Editor::save_progress(int done, int total) {
    // A long save counts its pages on the overlay, at most about
    // SAVE_PROGRESS_UPDATES times, and not more often than the eye can read:
    // each text is built afresh from the catalogue, a file read.
    if (total < SAVE_PROGRESS_MIN_STEPS)
        return;
    const int every = std::max(1, (total + SAVE_PROGRESS_UPDATES - 1) / SAVE_PROGRESS_UPDATES);
    if (done % every != 0 && done != total)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (done != total && progress_shown_ != std::chrono::steady_clock::time_point{} &&
        now - progress_shown_ < SAVE_PROGRESS_INTERVAL)
        return;
    progress_shown_ = now;
    const QString saving = i18n::tr_or(ui_.catalogue(), "saving", QStringLiteral("Enregistrement…"));
    ui_.show_loading(QStringLiteral("%1 %2/%3").arg(saving).arg(done).arg(total));
}

bool Editor::save_pdf_edit(bool force_save_as) {
    if (!has_document() || is_saving())
        return false;
    std::optional<QString> destination = choose_save_destination(force_save_as);
    // Another program may have changed the file since it was read or
    // written here: its changes are not overwritten without a word.
    if (destination && !force_save_as && writes_over_open_file(*destination) &&
        must_ask_before_overwriting(*file_identity_, *destination))
        destination = ask_about_changed_file(*destination);
    if (!destination)
        return false;
    ui_.show_loading(i18n::tr_or(ui_.catalogue(), "saving", QStringLiteral("Enregistrement…")));
    ui_.flush_display();
    progress_shown_ = {};
    const SaveOutcome outcome = run_save(
        make_save_request(*destination),
        [this](int done, int total) {
            save_progress(done, total);
            ui_.flush_display();
        },
        {});
    return finish_save(outcome, annotations_);
}

bool Editor::start_save(bool force_save_as, std::function<void(bool)> done) {
    if (!has_document() || is_saving())
        return false;
    const std::optional<QString> destination = choose_save_destination(force_save_as);
    if (!destination)
        return false;
    // Whether the open file changed elsewhere is found by the save itself,
    // off this thread (a digest of the whole file); the question comes when
    // it has. A file chosen in "Enregistrer sous…" was asked about there.
    return begin_save(*destination, !force_save_as && writes_over_open_file(*destination), std::move(done));
}

bool Editor::begin_save(const QString& destination, bool unless_changed, std::function<void(bool)> done) {
    if (!save_worker_)
        save_worker_ = std::make_unique<SaveWorker>(
            [this](int d, int total) { save_progress(d, total); },
            [this](SaveOutcome outcome) {
                ui_.set_saving(false);
                view_.keep_to_view(false);
                std::function<void(bool)> then = std::move(save_done_);
                save_done_ = {};
                if (outcome.status == SaveOutcome::Status::ChangedElsewhere) {
                    // Nothing was written: asked now, and saved again where
                    // the answer says, the same objects.
                    ui_.hide_loading();
                    saving_objects_.reset();
                    const std::optional<QString> where = ask_about_changed_file(outcome.destination);
                    if (where && begin_save(*where, false, then))
                        return;
                    if (then)
                        then(false);
                    update_ui_state();
                    return;
                }
                const bool saved = finish_save(outcome, *saving_objects_);
                saving_objects_.reset();
                if (then)
                    then(saved);
                update_ui_state();
            });
    SaveRequest request = make_save_request(destination);
    if (unless_changed)
        request.unchanged_since = file_identity_;
    request.checkpoint = save_checkpoint_;
    saving_objects_ = request.annotations;  // shared, not copied
    // Whatever the pointer was doing stops here: the objects are the save's
    // until it ends.
    gestures_.reset();
    save_done_ = std::move(done);
    progress_shown_ = {};
    save_worker_->start(std::move(request));
    // The save has the cores: the view renders only what it shows meanwhile.
    view_.keep_to_view(true);
    ui_.set_saving(true);
    ui_.show_loading(i18n::tr_or(ui_.catalogue(), "saving", QStringLiteral("Enregistrement…")));
    return true;
}

bool Editor::is_saving() const {
    return save_worker_ && save_worker_->busy();
}

void Editor::cancel_save() {
    if (save_worker_)
        save_worker_->cancel();
}

bool Editor::finish_save(const SaveOutcome& outcome, const AnnotationList& saved_objects) {
    ui_.hide_loading();
    if (outcome.status == SaveOutcome::Status::Cancelled)
        return false;
    if (outcome.status == SaveOutcome::Status::Failed) {
        // Named after the destination; only the system's causes are told
        // (read-only, full, refused): an engine failure is not the file's.
        ui_.show_file_error("err_save_failed", QStringLiteral("Échec de l'enregistrement."), outcome.failure,
                            outcome.destination, errors::FileKind::Other);
        return false;
    }
    doc_.adopt_saved(outcome.saved);
    file_identity_ = outcome.identity;
    current_file_path_ = outcome.destination;
    // An object changed while the save ran (a text committed in the inline
    // editor, say) is not in the file: the work stays unsaved.
    document_modified_ = annotations_ != saved_objects;
    ui_.update_title();
    prefs::save_preferences(
        {{"last_directory", QFileInfo(outcome.destination).absolutePath().toStdString()}});
    const i18n::Catalogue cat = ui_.catalogue();
    const QString message = save_success_message(cat, outcome.report, censored_by_search());
    ui_.show_info(i18n::tr_or(cat, "success", QStringLiteral("Succès")), message);
    emit document_changed();
    return true;
}

}  // namespace korvane
