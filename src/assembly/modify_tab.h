#pragma once
// The Modify tab: a list of source PDFs, a grid of thumbnails of the pages
// kept of each, dropping, moving and turning pages (page_order), undo and
// redo of every step, merging into a new file, and the hand-off of
// documents to and from the Editor (the main window's tab-change rule calls
// get_filtered_document and load_document_from_edit).
//
// The tab owns its sources (plain records, see source_list.h) and the
// widgets it builds inside its parent frame. The grid is laid out from page
// sizes measured once per source identity; thumbnails are drawn lazily,
// those in view first, by a ThumbnailRenderer, and kept in a bounded cache,
// so dropping a page re-lays the grid without drawing again. GUI thread
// only. Methods are implemented by concern: modify_tab.cpp (building, list
// commands, language, boxes), modify_tab_grid.cpp (the thumbnail area),
// modify_tab_merge.cpp (merging and hand-off), modify_tab_steps.cpp (steps on
// the page order, undo and redo).

#include "assembly/grid_layout.h"
#include "assembly/list_history.h"
#include "assembly/page_assembly.h"
#include "assembly/source_list.h"
#include "assembly/thumbnail_cache.h"
#include "assembly/thumbnail_renderer.h"
#include "resources/error_text.h"
#include "resources/translations.h"

#include <QImage>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace korvane {

class ThumbnailGrid;

// Bytes of thumbnails kept between rebuilds (about 300 letter pages).
inline constexpr std::size_t THUMBNAIL_CACHE_BYTES = 48u << 20;

class ModifyTab : public QObject {
    Q_OBJECT
public:
    // Builds the tab inside parent; the list starts empty.
    ModifyTab(QWidget* parent, std::function<i18n::Catalogue()> get_translations,
              ThumbnailRenderer::Mode mode = ThumbnailRenderer::Mode::GuiSlices);
    ~ModifyTab() override;

    QWidget* parent_widget() const { return parent_; }

    // ---- State ------------------------------------------------------------
    std::vector<SourceEntry> sources;
    // The kept pages in the order shown and merged, with their turns; kept
    // in line with sources (settle_order) at every rebuild, merge and hand-off.
    PageOrder page_order;
    QListWidget* listbox = nullptr;
    ThumbnailGrid* content_frame = nullptr;
    QLabel* lbl_title = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_remove = nullptr;
    QPushButton* btn_clear = nullptr;
    QPushButton* btn_merge = nullptr;

    // ---- List commands (modify_tab.cpp) --------------------------------------
    void _add_files();
    // The add step for paths already chosen, in order; no rebuild.
    void _add_paths(const QStringList& paths);
    void _remove();
    void _clear();
    void _remove_page(int src_idx, int page_idx);
    void update_language();

    // ---- Steps on the page order, undo and redo (modify_tab_steps.cpp) -------
    // Each is one step of the history; one that would change nothing is no
    // step. Places are indices in page_order.
    void drop_places(const std::vector<int>& places);
    // Moves the pages at these places to just before the page now at place
    // `before` (page_order.size(): to the end).
    void move_places_before(const std::vector<int>& places, int before);
    void turn_places_by(const std::vector<int>& places, int degrees);
    // True when a step was undone (or redone).
    bool undo();
    bool redo();
    const ListHistory& history() const { return history_; }
    QString _get_initial_dir() const;

    // ---- Thumbnail area (modify_tab_grid.cpp) ---------------------------------
    void _show_placeholder();
    void _refresh_display();
    // Thumbnails not drawn yet for the cards in and near view, asked for.
    void _request_thumbnails();
    const ThumbnailCache& thumbnails() const { return thumbnails_; }
    ThumbnailRenderer& renderer() { return *renderer_; }
    // The screen's device pixel ratio: thumbnails are rendered with that many
    // pixels per grid pixel (the grid's places do not change).
    void set_device_pixel_ratio(double ratio);
    double device_pixel_ratio() const { return pixel_ratio_; }
    // Thumbnail pixels per page point.
    double render_scale() const { return THUMBNAIL_SCALE * pixel_ratio_; }
    // The thumbnail of card `card` of the grid on screen; null when not drawn yet.
    QImage card_thumbnail(int card);
    // Renders drawn since the tab was made (cache misses that reached the engine).
    int thumbnails_rendered() const { return rendered_count_; }

    // ---- Merging and hand-off (modify_tab_merge.cpp) --------------------------
    void _run_merge();
    // The kept pages assembled in memory; absent when there is nothing to
    // assemble or the assembly failed (nothing is shown).
    std::optional<AssembledDocument> get_filtered_document();
    // Replaces the whole list by the Editor's document: the bytes of its
    // content (after its last save, if any). Empty: nothing happens.
    void load_document_from_edit(const pdf::Source& content);

    // Test hooks: dialogs and boxes answer from these when set instead of
    // opening a modal window.
    struct DialogScript {
        std::function<QStringList()> open_pdfs;
        std::function<QString()> save_pdf;
        std::function<void(const QString& title, const QString& message)> on_error;
        // The raw text an error box keeps under its details.
        std::function<void(const QString& details)> on_error_details;
        std::function<void(const QString& title, const QString& message)> on_warning;
        std::function<void(const QString& title, const QString& message)> on_info;
    };
    DialogScript dialog_script;

private:
    // What a source looks like, measured once per identity.
    struct SourceInfo {
        bool readable = false;
        int page_count = 0;
        std::vector<pdf::Size> sizes;
    };

    void _build_ui();
    // The list as it stands, for the history; and putting one back.
    ListState _list_state() const;
    void _restore_list_state(ListState state);
    // Records the state before a step.
    void _record_step(ListState before);
    // Runs change on the settled order; one step when it changed something.
    template <typename Change>
    void _change_order(Change&& change);
    // The catalogue's texts the grid shows and speaks.
    void _set_grid_texts();
    // A box, or the test script's hook for its kind when one is set.
    void _show_box(QMessageBox::Icon icon, const QString& title, const QString& message);
    // Error box: catalogue text of key (or fallback), what happened to the
    // file at path (named) in the interface language, and the raw text
    // under the box's details.
    void _show_error(const std::string& key, const QString& fallback, const QString& raw,
                     const QString& path = QString(), errors::FileKind kind = errors::FileKind::Pdf);
    void _show_warning(const std::string& key, const QString& fallback);
    void _show_info(const std::string& key, const QString& fallback);
    QStringList _ask_open_pdfs();
    QString _ask_save_pdf();

    // Measures an opened source and keeps the document for the renderer.
    const SourceInfo& _remember_source(const QString& identity, pdf::Document document);
    // The measures of an entry, measuring it when its identity is new.
    const SourceInfo* _source_info(const SourceEntry& entry, const QString& identity);
    void _on_thumbnail(const QString& source, int page, double scale, const QImage& image);
    void _on_thumbnail_failed(const QString& source, int page, const QString& reason, bool source_unreadable);
    QImage _thumbnail_for(const struct GridCard& card);

    QWidget* parent_;
    QPointer<ThumbnailGrid> grid_alive_;  // content_frame, cleared if destroyed first
    std::function<i18n::Catalogue()> get_t_;
    ThumbnailCache thumbnails_{THUMBNAIL_CACHE_BYTES};
    std::unique_ptr<ThumbnailRenderer> renderer_;
    std::map<QString, SourceInfo> source_info_;  // by identity; only live sources
    // Per group of the grid on screen: the identity it was laid out from.
    std::vector<QString> group_identity_;
    std::set<QString> live_identities_;
    std::set<ThumbnailKey> failed_thumbnails_;  // pages the engine could not draw
    ListHistory history_;
    bool refresh_pending_ = false;
    double pixel_ratio_ = 1.0;
    int rendered_count_ = 0;
};

}  // namespace korvane
