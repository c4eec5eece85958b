// Merging the kept pages into a file, and the hand-off of documents between
// the Modify tab and the Editor.
#include "assembly/modify_tab.h"

#include "resources/preferences.h"
#include "resources/recent_files.h"

#include <QApplication>
#include <QFileInfo>
#include <QListWidget>

#include <exception>

namespace korvane {

namespace {

QString reason_of(const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QStringLiteral("?") : text;
}

}  // namespace

void ModifyTab::_run_merge() {
    if (sources.empty())
        return;
    settle_order(sources, page_order);
    if (parts_to_merge(sources, page_order).empty()) {
        _show_warning("err_no_pages_merge", QStringLiteral("Aucune page à fusionner."));
        return;
    }
    const QString destination = _ask_save_pdf();
    if (destination.isEmpty())
        return;
    // Remembered before anything is read or written, so also after a failure.
    prefs::save_preferences({{"last_directory", QFileInfo(destination).absolutePath().toStdString()}});

    QString failure;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        merge_to_file(sources, page_order, destination);
    } catch (const std::exception& e) {
        failure = reason_of(e);
    } catch (...) {
        failure = QStringLiteral("?");
    }
    QApplication::restoreOverrideCursor();
    if (!failure.isEmpty()) {
        // The box names the file that failed: a source the engine's text
        // names, else the destination, of which only the system's causes
        // are told.
        QString failed = destination;
        errors::FileKind kind = errors::FileKind::Other;
        for (const SourceEntry& entry : sources) {
            if (entry.path && !entry.path->isEmpty() && failure.contains(*entry.path)) {
                failed = *entry.path;
                kind = errors::FileKind::Pdf;
                break;
            }
        }
        _show_error("err_merge_failed", QStringLiteral("Échec de la fusion."), failure, failed, kind);
        return;
    }
    // A written PDF goes first in the recent files, as the Editor's saves do.
    prefs::add_recent_file(destination);
    // The destination may be one of the sources: the grid shows the file as
    // it now is.
    _refresh_display();
    _show_info("merge_success", QStringLiteral("Fusion réussie !"));
}

std::optional<AssembledDocument> ModifyTab::get_filtered_document() {
    settle_order(sources, page_order);
    try {
        return assemble_in_memory(sources, page_order);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ModifyTab::load_document_from_edit(const pdf::Source& content) {
    if (content.isEmpty())
        return;
    try {
        const QByteArray bytes =
            pdf::Document::open_source(content).save_and_close(assembly_save_options());
        pdf::Document copy = pdf::Document::open_bytes(bytes);
        SourceEntry entry = SourceEntry::from_editor(bytes, copy.page_count());
        const QString identity = source_identity(entry).value_or(QString());
        _remember_source(identity, std::move(copy));
        // Nothing failed: the list is replaced whole.
        listbox->clear();
        sources.clear();
        sources.push_back(std::move(entry));
        page_order = natural_order(sources);
        // A new list: what was done to the old one cannot be undone on it.
        history_.clear();
        listbox->addItem(i18n::tr_or(get_t_(), "doc_from_editor", QStringLiteral("Document éditeur")));
    } catch (const std::exception& e) {
        _show_error("err_pdf_corrupt", QStringLiteral("Fichier PDF corrompu ou invalide."), reason_of(e));
        return;
    }
    _refresh_display();
}

}  // namespace korvane
