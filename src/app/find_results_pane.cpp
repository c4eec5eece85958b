// The results pane beside the page view: every match with its page and a
// few words around it, a check box each, and the censor button.
#include "app/find_bar.h"

#include "app/panel_widgets.h"
#include "editor/editor.h"
#include "resources/theme.h"
#include "widgets/plain_text.h"
#include "widgets/style.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

// Characters of context a row shows before its match.
constexpr int ROW_CONTEXT_BEFORE = 16;

// The Editor's results as rows of a list: text, check box, current match.
class FindResultsModel : public QAbstractListModel {
public:
    // The model holds no copy of the matches: data() reads them from the Editor on each call. The
    // reference is not owned, so the Editor must outlive the model.
    FindResultsModel(Editor& editor, std::function<i18n::Catalogue()> get_t, QObject* parent)
        : QAbstractListModel(parent), editor_(editor), get_t_(std::move(get_t)) {
        // New matches come in as inserted rows, which keeps the list's scroll position and
        // selection, where a reset would drop them. With rows_ at 5, first 5 and count 3 announce
        // rows 5 to 7 and rows_ becomes 8; a first of 9 would leave a gap, so sync() compares the
        // totals instead.
        connect(&editor_, &Editor::find_matches_added, this, [this](int first, int count) {
            if (count <= 0 || first < 0 || first > rows_) {
                sync();
                return;
            }
            beginInsertRows(QModelIndex(), first, first + count - 1);
            rows_ += count;
            endInsertRows();
        });
    }

    // Rows again after any other change: all of them when their number no
    // longer matches, their check boxes and texts otherwise.
    void sync() {
        const int n = editor_.find_results().size();
        if (n != rows_) {
            beginResetModel();
            rows_ = n;
            endResetModel();
        } else if (rows_ > 0) {
            // An equal count says nothing about the content, so the whole range is announced as
            // changed.
            emit dataChanged(index(0), index(rows_ - 1));
        }
    }

    void relabel() {
        page_word_ = i18n::tr(get_t_(), "page");
        sync();
    }

    // A flat list: a valid parent has no children. The count is the announced one, not the
    // Editor's live one.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }

    QVariant data(const QModelIndex& index, int role) const override {
        const FindResults& r = editor_.find_results();
        // Until sync() runs, the Editor's results can be shorter than the announced rows; a row
        // past their end gives an empty value and never reaches at().
        if (!index.isValid() || index.row() >= r.size())
            return {};
        const FoundMatch& f = r.at(index.row());
        switch (role) {
            case Qt::DisplayRole: {
                // The words just before the match, so that it shows in a
                // narrow pane; the tool tip has them all.
                QString before = f.match.before;
                // Twenty characters of context become the ellipsis and the last 16; 16 or fewer
                // stay whole.
                if (before.size() > ROW_CONTEXT_BEFORE)
                    before = QStringLiteral("…") + before.right(ROW_CONTEXT_BEFORE);
                // Pages count from 0 inside and from 1 on screen. The three texts go in through
                // one arg() call, which fills its places in a single pass, so a "%4" in the
                // document's own words is not taken for a place.
                return QStringLiteral("%1 %2 — %3[%4]%5")
                    .arg(page_word_)
                    .arg(f.match.page + 1)
                    .arg(before, f.match.text, f.match.after);
            }
            case Qt::ToolTipRole:
                return QStringLiteral("%1 %2 — %3[%4]%5")
                    .arg(page_word_)
                    .arg(f.match.page + 1)
                    .arg(f.match.before, f.match.text, f.match.after);
            case Qt::CheckStateRole:
                return f.checked ? Qt::Checked : Qt::Unchecked;
            case Qt::FontRole:
                // Only bold is set on this font; the delegate takes the family and size from the
                // view's font.
                if (index.row() == r.current()) {
                    QFont bold;
                    bold.setBold(true);
                    return bold;
                }
                return {};
            default:
                return {};
        }
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::CheckStateRole || !index.isValid())
            return false;
        editor_.set_find_checked(index.row(), value.toInt() == Qt::Checked);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    }

private:
    Editor& editor_;
    std::function<i18n::Catalogue()> get_t_;
    // The number of rows the view has been told of; it changes only between a begin and an end
    // call, as Qt's models require.
    int rows_ = 0;
    QString page_word_ = QStringLiteral("Page");
};

// The title and the check box stay blank until relabel() runs, and the button until refresh()
// does.
FindResultsPane::FindResultsPane(Editor& editor, std::function<i18n::Catalogue()> get_t, QWidget* parent)
    : QFrame(parent), editor_(editor), get_t_(std::move(get_t)) {
    setObjectName("find_results_pane");
    setMinimumWidth(260);
    setMaximumWidth(360);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(6, 6, 6, 6);
    col->setSpacing(6);
    title_ = plain_label(QString(), this);
    title_->setObjectName("lbl_find_results");
    title_->setFont(style::arial(12, true));
    col->addWidget(title_);
    check_all_ = new QCheckBox(this);
    check_all_->setObjectName("chk_find_all");
    check_all_->setFocusPolicy(Qt::NoFocus);
    col->addWidget(check_all_);
    model_ = new FindResultsModel(editor_, get_t_, this);
    list_ = new QListView(this);
    list_->setObjectName("find_results_list");
    list_->setModel(model_);
    // One row is measured for all of them, which holds because no row wraps.
    list_->setUniformItemSizes(true);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    col->addWidget(list_, 1);
    censor_ = panel::make_button(QString(), this,
                                 style::ButtonLook(theme::fixed::CENSOR_FILL, theme::fixed::CENSOR_HOVER,
                                                   theme::fixed::CENSOR_TEXT, theme::fixed::CENSOR_BORDER, 1),
                                 "btn_censor_checked");
    col->addWidget(censor_);

    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            editor_.go_to_match(index.row());
    });
    // clicked, unlike toggled, stays silent when refresh() calls setChecked(), so showing the
    // state does not write it back to the matches.
    connect(check_all_, &QCheckBox::clicked, this, [this](bool on) { editor_.set_all_find_checked(on); });
    connect(censor_, &QPushButton::clicked, this, [this] {
        editor_.censor_checked_matches();
        // Ctrl+Z next takes the boxes back, not the find field's typing.
        if (QWidget* canvas = window()->findChild<QWidget*>(QStringLiteral("canvas")))
            canvas->setFocus(Qt::OtherFocusReason);
    });
}

FindResultsPane::~FindResultsPane() = default;

void FindResultsPane::relabel() {
    const i18n::Catalogue t = get_t_();
    title_->setText(i18n::tr(t, "find_results"));
    check_all_->setText(i18n::tr(t, "find_check_all"));
    model_->relabel();
    refresh();
}

void FindResultsPane::refresh() {
    // Goes first: the current row is looked up in the model below, so its count must match the
    // Editor's by then.
    model_->sync();
    const FindResults& r = editor_.find_results();
    const int checked = r.checked_count();
    const i18n::Catalogue t = get_t_();
    censor_->setText(checked == 1 ? i18n::tr(t, "find_censor_checked_one")
                                  : i18n::tr(t, "find_censor_checked").arg(checked));
    censor_->setEnabled(checked > 0);
    check_all_->setEnabled(!r.empty());
    // Ticked only when every match is: 3 of 3 ticks it, 2 of 3 or an empty list does not.
    check_all_->setChecked(!r.empty() && checked == r.size());
    const int current = r.current();
    if (current >= 0 && current < model_->rowCount(QModelIndex())) {
        const QModelIndex index = model_->index(current);
        // The list moves only when its current row differs, so a refresh after a tick does not
        // pull the view away from where the user scrolled. A negative current leaves the selection
        // as it is.
        if (list_->currentIndex() != index) {
            list_->setCurrentIndex(index);
            list_->scrollTo(index);
        }
    }
}

}  // namespace korvane
