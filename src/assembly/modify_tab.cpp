// Building the Modify tab, its list commands, relabelling and its boxes.
#include "assembly/modify_tab.h"

#include "widgets/plain_text.h"

#include "widgets/style.h"
#include "assembly/thumbnail_grid.h"
#include "resources/preferences.h"
#include "resources/theme.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace korvane {

namespace {

// Builds the Modify tab's widgets and carries out the commands that change its list of sources.
// Button clicks and grid signals arrive through the connections made in _build_ui. A list command
// snapshots the state, changes sources, page_order and the list box together, records the snapshot
// if the list was changed, and has the display rebuilt. The snapshot must be taken before the
// change, because the changes are made in place. Dialogs and message boxes first look for a hook
// in dialog_script, and open a modal window only when there is none.
constexpr int LEFT_COLUMN_WIDTH = 220;
constexpr int LIST_WIDTH_CHARS = 22;

// Rows no wider than the list: the view then cuts a long name (in the
// middle, as the list asks) instead of drawing it past the edge.
class ListRowDelegate : public QStyledItemDelegate {
public:
    // The list is also the Qt parent, so the delegate is deleted with it and list_ stays valid for
    // as long as rows are measured.
    explicit ListRowDelegate(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        // The hint is capped at the viewport's width and never goes below 1: a 400 px name in a
        // 180 px viewport gives 180, a 90 px name stays at 90, and a viewport not yet laid out
        // (width 0) gives 1.
        hint.setWidth(std::min(hint.width(), std::max(1, list_->viewport()->width())));
        return hint;
    }

private:
    QListWidget* list_;
};

}  // namespace

// get_translations is called while the tab is being built, so it must already work when passed in.
// The renderer's signals are connected before any widget exists that could ask for a thumbnail.
ModifyTab::ModifyTab(QWidget* parent, std::function<i18n::Catalogue()> get_translations,
                     ThumbnailRenderer::Mode mode)
    : QObject(parent), parent_(parent), get_t_(std::move(get_translations)),
      renderer_(ThumbnailRenderer::create(mode)) {
    connect(renderer_.get(), &ThumbnailRenderer::rendered, this, &ModifyTab::_on_thumbnail);
    connect(renderer_.get(), &ThumbnailRenderer::failed, this, &ModifyTab::_on_thumbnail_failed);
    _build_ui();
    _show_placeholder();
}

ModifyTab::~ModifyTab() {
    // The grid outlives us for a moment (it belongs to the parent frame):
    // it must not ask us for images any more. The renderer stops (and joins
    // its thread) as it is destroyed, before anything it reports to.
    if (grid_alive_)
        grid_alive_->set_image_source({});
    // Explicit, because members declared after renderer_, such as source_info_ and
    // failed_thumbnails_, would otherwise be destroyed before it.
    renderer_.reset();
}

void ModifyTab::_build_ui() {
    const i18n::Catalogue t = get_t_();
    auto* grid = new QGridLayout(parent_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The right-hand column takes all spare width; the left one keeps its fixed width.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);

    // Left column: title and the four buttons.
    auto* left = new QWidget(parent_);
    left->setFixedWidth(LEFT_COLUMN_WIDTH);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(10, 0, 10, 0);
    column->setSpacing(0);
    lbl_title = plain_label(i18n::tr(t, "tab_merge"), left);
    lbl_title->setFont(style::arial(12, true));
    lbl_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addSpacing(10);
    column->addWidget(lbl_title);
    column->addSpacing(5);

    // Takes the member pointer by reference, so the call itself fills btn_add and the others. The
    // padding goes above and below each button and adds up between neighbours, as the layout has
    // no spacing of its own: 5 + 5 = 10 px between add and remove, 5 + 15 = 20 px between clear
    // and merge.
    const auto add_button = [&](QPushButton*& button, const char* key, const style::ButtonLook& look,
                                int pad) {
        button = new QPushButton(i18n::tr(t, key), left);
        style::style_button(button, look);
        column->addSpacing(pad);
        column->addWidget(button);
        column->addSpacing(pad);
    };
    add_button(btn_add, "add_pdf", style::ButtonLook(), 5);
    add_button(btn_remove, "remove", style::ButtonLook(theme::color("danger")), 5);
    add_button(btn_clear, "clear_all",
               style::ButtonLook("transparent", {}, {}, style::default_text_color(), 1), 5);
    add_button(btn_merge, "merge", style::ButtonLook(theme::color("success")), 15);
    btn_merge->setFont(style::arial(12, true));
    column->addStretch(1);
    grid->addWidget(left, 0, 0);
    grid->setAlignment(left, Qt::AlignTop);
    // These widget margins come on top of the layout's: with the 10 px added above the title, it
    // starts 20 px below the top.
    left->setContentsMargins(0, 10, 0, 10);

    // Right: the list box and the thumbnail area.
    auto* right = new QWidget(parent_);
    right->setAttribute(Qt::WA_TranslucentBackground);
    auto* inner = new QGridLayout(right);
    inner->setContentsMargins(10, 10, 10, 10);
    inner->setSpacing(0);
    inner->setColumnStretch(1, 1);
    inner->setRowStretch(0, 1);

    listbox = new QListWidget(right);
    // A click toggles one row and leaves the others selected, so _remove can receive several rows
    // at once.
    listbox->setSelectionMode(QAbstractItemView::MultiSelection);
    listbox->setFont(style::arial(12));
    listbox->setFrameShape(QFrame::NoFrame);
    listbox->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The palette's text colour on its list fill (white on #E8E8E8 could not
    // be read in the light theme), the selection as the default buttons, and
    // a border that shows the list even while it is empty (its fill is the
    // tab's own in the dark theme).
    listbox->setStyleSheet(QStringLiteral("QListWidget { background-color: %1; color: %2;"
                                          " border: 1px solid %3; outline: 0; }"
                                          " QListWidget::item:selected { background-color: %4;"
                                          " color: #FFFFFF; }")
                               .arg(theme::color("bg_dark"), style::css_color(theme::color("text", "white")),
                                    style::field_border(), style::default_button_fill()));
    // Long names keep their start and their end; the full path is the tooltip.
    listbox->setTextElideMode(Qt::ElideMiddle);
    // Nothing to scroll to sideways: ListRowDelegate keeps rows within the viewport.
    listbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // setItemDelegate does not take ownership; the delegate is freed through its parent, the list.
    listbox->setItemDelegate(new ListRowDelegate(listbox));
    // Measured with the font set above, so the font must come first. With an average character of
    // 7 px the box is 7 * 22 + 8 = 162 px wide, and its grid column at least 172.
    listbox->setFixedWidth(QFontMetrics(listbox->font()).averageCharWidth() * LIST_WIDTH_CHARS + 8);
    inner->addWidget(listbox, 0, 0);
    inner->setColumnMinimumWidth(0, listbox->width() + 10);  // 10 px to its right

    content_frame = new ThumbnailGrid(right);
    grid_alive_ = content_frame;
    // The callback captures this, and the grid may outlive the tab, which is why the destructor
    // replaces it with an empty one.
    content_frame->set_image_source([this](const GridCard& card) { return _thumbnail_for(card); });
    inner->addWidget(content_frame, 0, 1);
    grid->addWidget(right, 0, 1);

    connect(btn_add, &QPushButton::clicked, this, [this] { _add_files(); });
    connect(btn_remove, &QPushButton::clicked, this, [this] { _remove(); });
    connect(btn_clear, &QPushButton::clicked, this, [this] { _clear(); });
    connect(btn_merge, &QPushButton::clicked, this, [this] { _run_merge(); });
    // This signal names a page by its source and its index there; the signals below that carry
    // lists give places in page_order instead. The two kinds of index must not be mixed.
    connect(content_frame, &ThumbnailGrid::drop_requested, this,
            [this](int source, int page) { _remove_page(source, page); });
    connect(content_frame, &ThumbnailGrid::view_changed, this, [this] { _request_thumbnails(); });
    const auto places = [](const QList<int>& list) { return std::vector<int>(list.begin(), list.end()); };
    connect(content_frame, &ThumbnailGrid::drop_places_requested, this,
            [this, places](const QList<int>& list) { drop_places(places(list)); });
    // Unlike the drag below, this move does not wait for the renderer to be idle.
    connect(content_frame, &ThumbnailGrid::move_requested, this,
            [this, places](const QList<int>& list, int before) { move_places_before(places(list), before); });
    connect(content_frame, &ThumbnailGrid::drag_move_requested, this,
            [this, places](const QList<int>& list, int before) {
                // A drag that ends while thumbnails are still being drawn
                // changes nothing: what it was dropped on may not be what
                // the user saw.
                if (renderer_->idle())
                    move_places_before(places(list), before);
            });
    connect(content_frame, &ThumbnailGrid::turn_requested, this,
            [this, places](const QList<int>& list, int degrees) { turn_places_by(places(list), degrees); });
    connect(content_frame, &ThumbnailGrid::undo_requested, this, [this] { undo(); });
    connect(content_frame, &ThumbnailGrid::redo_requested, this, [this] { redo(); });
    _set_grid_texts();
}

// Each text falls back on the default GridTexts was built with, so a catalogue lacking a key still
// leaves the grid usable. Runs at building and again at each language change.
void ModifyTab::_set_grid_texts() {
    const i18n::Catalogue t = get_t_();
    GridTexts texts;
    texts.grid_name = i18n::tr_or(t, "pages_grid", texts.grid_name);
    texts.card_name = i18n::tr_or(t, "page_card_name", texts.card_name);
    texts.drop_page = i18n::tr_or(t, "drop_page", texts.drop_page);
    texts.turn_right = i18n::tr_or(t, "turn_right", texts.turn_right);
    texts.turn_left = i18n::tr_or(t, "turn_left", texts.turn_left);
    texts.turn_half = i18n::tr_or(t, "turn_half", texts.turn_half);
    content_frame->set_texts(std::move(texts));
}

// ---- List commands -----------------------------------------------------------

void ModifyTab::_add_files() {
    // A cancelled dialog gives an empty list: nothing is added and no step is recorded, only the
    // display is rebuilt.
    _add_paths(_ask_open_pdfs());
    _refresh_display();
}

// The whole batch is one undo step, recorded only if the list grew. With three paths, one already
// listed and one unreadable, one entry is added, one error box is shown and a single undo takes
// the entry away.
void ModifyTab::_add_paths(const QStringList& paths) {
    ListState before = _list_state();
    for (const QString& path : paths) {
        // Checked against the list as it grows, so a path given twice in one call is added once.
        if (has_path(sources, path))
            continue;
        // Inside the loop, so a file that fails is reported and the next paths are still tried.
        try {
            pdf::Document document = pdf::Document::open_file(path);
            const int pages = document.page_count();
            // Handled by the catch below like a file that cannot be opened, so no entry without
            // pages enters the list this way.
            if (pages == 0)
                throw pdf::PdfError("the document has no pages");
            // Measured now, while it is open: the grid needs every page's
            // size, and the first thumbnails come from this same reading.
            SourceEntry entry = SourceEntry::from_file(path, pages);
            // The document is moved away here, so its page count had to be read earlier. Without
            // an identity the entry is still added, but this open document is not kept.
            if (const std::optional<QString> identity = source_identity(entry))
                _remember_source(*identity, std::move(document));
            sources.push_back(std::move(entry));
            // Giving the list as parent appends the item. Items and sources must stay in the same
            // order, since _remove uses row numbers as indices in sources.
            auto* item = new QListWidgetItem(QFileInfo(path).fileName(), listbox);
            item->setToolTip(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
            // Saved for each file added, so the folder of the last one remains.
            prefs::save_preferences({{"last_directory", QFileInfo(path).absolutePath().toStdString()}});
        } catch (const std::exception& e) {
            _show_error("err_pdf_open", QStringLiteral("Impossible d'ouvrir le PDF."),
                        QString::fromUtf8(e.what()), path);
        }
    }
    if (sources.size() != before.sources.size()) {
        settle_order(sources, page_order);
        _record_step(std::move(before));
    }
}

// Removes the selected rows as one step; with nothing removed, no step is recorded.
void ModifyTab::_remove() {
    std::vector<int> rows;
    for (const QModelIndex& index : listbox->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Settled before the snapshot, so the state undo returns to has an order in line with its
    // sources.
    settle_order(sources, page_order);
    ListState before = _list_state();
    const std::vector<int> removed = remove_rows(sources, page_order, rows);
    // takeItem hands the item over, hence the delete. It also moves later rows up by one, so
    // removed has to run from the highest row down: taking row 1 first would turn row 3 into row
    // 2.
    for (int row : removed)
        delete listbox->takeItem(row);
    if (!removed.empty())
        _record_step(std::move(before));
    _refresh_display();
}

void ModifyTab::_clear() {
    // Clearing an empty list is not a step, so it adds nothing to undo and leaves redo as it was.
    if (!sources.empty()) {
        settle_order(sources, page_order);
        _record_step(_list_state());
    }
    // The list box, sources and page order are emptied together, since a snapshot holds all three
    // as one state.
    listbox->clear();
    sources.clear();
    page_order.clear();
    _refresh_display();
}

void ModifyTab::_remove_page(int src_idx, int page_idx) {
    settle_order(sources, page_order);
    ListState before = _list_state();
    // drop_page tells whether it changed anything; only then is the snapshot moved into the
    // history.
    if (drop_page(sources, page_order, src_idx, page_idx))
        _record_step(std::move(before));
    _refresh_display();
}

// The list box is left alone, as its rows are file names. The grid's texts are set before the
// rebuild.
void ModifyTab::update_language() {
    const i18n::Catalogue t = get_t_();
    btn_add->setText(i18n::tr(t, "add_pdf"));
    btn_remove->setText(i18n::tr(t, "remove"));
    btn_clear->setText(i18n::tr(t, "clear_all"));
    btn_merge->setText(i18n::tr(t, "merge"));
    lbl_title->setText(i18n::tr(t, "tab_merge"));
    _set_grid_texts();
    _refresh_display();
}

QString ModifyTab::_get_initial_dir() const {
    // The last folder used, or the home folder: the same rule as every file
    // dialog of the program.
    return prefs::get_initial_dir();
}

// ---- Boxes and dialogs ---------------------------------------------------------

void ModifyTab::_show_box(QMessageBox::Icon icon, const QString& title, const QString& message) {
    // Any icon other than Critical or Warning uses the on_info hook.
    const auto& script = icon == QMessageBox::Critical  ? dialog_script.on_error
                         : icon == QMessageBox::Warning ? dialog_script.on_warning
                                                        : dialog_script.on_info;
    if (script) {
        script(title, message);
        return;
    }
    exec_plain_message(parent_->window(), icon, title, message);
}

void ModifyTab::_show_error(const std::string& key, const QString& fallback, const QString& raw,
                            const QString& path, errors::FileKind kind) {
    const i18n::Catalogue t = get_t_();
    const errors::UserError e = errors::describe_error(t, key, fallback, raw, path, kind);
    const QString title = i18n::tr_or(t, "error", QStringLiteral("Erreur"));
    // Either hook alone is enough to keep the modal box from opening; each set hook gets its own
    // part, the message or the details.
    if (dialog_script.on_error || dialog_script.on_error_details) {
        if (dialog_script.on_error)
            dialog_script.on_error(title, e.message);
        if (dialog_script.on_error_details)
            dialog_script.on_error_details(e.details);
        return;
    }
    exec_plain_error(parent_->window(), title, e.message, e.details);
}

// Bears the same title as an error box; the icon tells them apart.
void ModifyTab::_show_warning(const std::string& key, const QString& fallback) {
    const i18n::Catalogue t = get_t_();
    _show_box(QMessageBox::Warning, i18n::tr_or(t, "error", QStringLiteral("Erreur")),
              i18n::tr_or(t, key, fallback));
}

void ModifyTab::_show_info(const std::string& key, const QString& fallback) {
    const i18n::Catalogue t = get_t_();
    _show_box(QMessageBox::Information, i18n::tr_or(t, "success", QStringLiteral("Succès")),
              i18n::tr_or(t, key, fallback));
}

// An empty list means the user cancelled.
QStringList ModifyTab::_ask_open_pdfs() {
    if (dialog_script.open_pdfs)
        return dialog_script.open_pdfs();
    return QFileDialog::getOpenFileNames(parent_->window(), QString(), _get_initial_dir(), "PDF (*.pdf)");
}

QString ModifyTab::_ask_save_pdf() {
    if (dialog_script.save_pdf)
        return dialog_script.save_pdf();
    // A dialog object instead of the static call, so that a default suffix can be set: "report"
    // becomes "report.pdf", while a name that already has a suffix keeps it.
    QFileDialog dialog(parent_->window(), QString(), _get_initial_dir(), "PDF (*.pdf)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("pdf");
    // Cancelling gives a null string, which callers must take as no file chosen.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

}  // namespace korvane
