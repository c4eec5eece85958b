// The search bar over the page view.
#include "app/find_bar.h"

#include "editor/editor.h"
#include "search/patterns.h"
#include "widgets/plain_text.h"
#include "widgets/style.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// "<n> things" with the singular text for one.
QString counted_text(const i18n::Catalogue& t, const std::string& key, int n, const QString& one,
                const QString& many) {
    // The singular has its own key and no %1: for "find_unreadable", 1 looks up
    // "find_unreadable_one", while 4 goes into the %1 of "find_unreadable". Zero would take the
    // plural; on_find_changed leaves such notes out.
    if (n == 1)
        return i18n::tr_or(t, key + "_one", one);
    return i18n::tr_or(t, key, many).arg(n);
}

QToolButton* tool_button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setAutoRaise(true);
    // A click leaves the focus in the field, so typing and Enter go on working after a button or
    // an option is used.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QCheckBox* option_box(const char* name, bool checked, QWidget* parent) {
    auto* c = new QCheckBox(parent);
    c->setObjectName(name);
    c->setChecked(checked);
    c->setFocusPolicy(Qt::NoFocus);
    return c;
}

// The field: Enter and Shift+Enter step through the matches.
class FindField : public QLineEdit {
public:
    FindField(FindBar& bar, QWidget* parent) : QLineEdit(parent), bar_(bar) {}

protected:
    // Enter, on the main keys or the keypad, is used up here and never reaches QLineEdit, so the
    // field emits no returnPressed. The other keys edit as usual.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (e->modifiers() & Qt::ShiftModifier)
                bar_.previous();
            else
                bar_.next();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    FindBar& bar_;
};

}  // namespace

FindBar::FindBar(Editor& editor, std::function<i18n::Catalogue()> get_t, FindResultsPane& pane,
                 QWidget* parent)
    : QFrame(parent), editor_(editor), get_t_(std::move(get_t)), pane_(pane) {
    setObjectName("find_bar");
    // The widgets must exist before relabel() writes their texts, and relabel() ends by filling
    // the count and refreshing the pane. The timer comes after both, so nothing in them may start
    // a search.
    build();
    relabel();
    hide();
    pane_.hide();
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(FIND_DEBOUNCE_MS);
    connect(debounce_, &QTimer::timeout, this, &FindBar::search_now);
    connect(&editor_, &Editor::find_changed, this, &FindBar::on_find_changed);
    // A new or saved document: the open search runs again over it.
    connect(&editor_, &Editor::document_changed, this, [this] {
        if (isVisible())
            search_now();
    });
}

FindBar::~FindBar() = default;

void FindBar::build() {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(6, 4, 6, 4);
    col->setSpacing(2);

    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    field_ = new FindField(*this, this);
    field_->setObjectName("find_field");
    field_->setClearButtonEnabled(true);
    count_ = plain_label(QStringLiteral("0 / 0"), this);
    count_->setObjectName("lbl_find_count");
    count_->setMinimumWidth(70);
    count_->setAlignment(Qt::AlignCenter);
    previous_ = tool_button(QStringLiteral("▲"), "btn_find_previous", this);
    next_ = tool_button(QStringLiteral("▼"), "btn_find_next", this);
    patterns_ = tool_button(QString(), "btn_find_patterns", this);
    patterns_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(patterns_);
    menu->setObjectName("menu_find_patterns");
    for (const search::Pattern& p : search::builtin_patterns()) {
        // Left without text here: relabel() fills it in by position, which is why pattern_actions_
        // keeps the order of builtin_patterns().
        QAction* a = menu->addAction(QString());
        a->setCheckable(true);
        // The id travels with the action; search_now() reads it back for the query.
        a->setData(p.id);
        a->setObjectName(QStringLiteral("find_pattern_") + p.id);
        connect(a, &QAction::toggled, this, [this] { search_now(); });
        pattern_actions_.push_back(a);
    }
    patterns_->setMenu(menu);
    close_ = tool_button(QStringLiteral("✕"), "btn_find_close", this);
    row->addWidget(field_, 1);
    row->addWidget(count_);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(patterns_);
    row->addWidget(close_);
    col->addLayout(row);

    auto* options = new QHBoxLayout();
    options->setSpacing(10);
    case_ = option_box("chk_find_case", false, this);
    accents_ = option_box("chk_find_accents", true, this);
    whole_words_ = option_box("chk_find_whole_words", false, this);
    regex_ = option_box("chk_find_regex", false, this);
    for (QCheckBox* c : {case_, accents_, whole_words_, regex_}) {
        options->addWidget(c);
        // Connected after option_box() has set the starting state: the toggle of the accents box,
        // on from the start, would otherwise run search_now() before debounce_ exists.
        connect(c, &QCheckBox::toggled, this, [this] { search_now(); });
    }
    options->addStretch(1);
    col->addLayout(options);

    error_ = plain_label(QString(), this);
    error_->setObjectName("lbl_find_error");
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #E53935;"));
    error_->hide();
    col->addWidget(error_);
    status_ = plain_label(QString(), this);
    status_->setObjectName("lbl_find_status");
    status_->setWordWrap(true);
    status_->hide();
    col->addWidget(status_);

    // textEdited comes from the user's edits only; a text set by code would start no search.
    connect(field_, &QLineEdit::textEdited, this, &FindBar::schedule_search);
    connect(previous_, &QToolButton::clicked, this, &FindBar::previous);
    connect(next_, &QToolButton::clicked, this, &FindBar::next);
    connect(close_, &QToolButton::clicked, this, &FindBar::close_bar);

    // Escape anywhere in the bar or the pane closes them.
    for (QWidget* w : std::initializer_list<QWidget*>{this, &pane_}) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, &FindBar::close_bar);
    }
}

void FindBar::relabel() {
    const i18n::Catalogue t = get_t_();
    field_->setPlaceholderText(i18n::tr(t, "find_placeholder"));
    case_->setText(i18n::tr(t, "find_case"));
    accents_->setText(i18n::tr(t, "find_accents"));
    whole_words_->setText(i18n::tr(t, "find_whole_words"));
    regex_->setText(i18n::tr(t, "find_regex"));
    patterns_->setText(i18n::tr(t, "find_patterns") + QStringLiteral(" ▾"));
    previous_->setToolTip(i18n::tr(t, "find_previous"));
    next_->setToolTip(i18n::tr(t, "find_next"));
    close_->setToolTip(i18n::tr(t, "find_close"));
    const auto& patterns = search::builtin_patterns();
    for (std::size_t i = 0; i < pattern_actions_.size() && i < patterns.size(); ++i)
        pattern_actions_[i]->setText(i18n::tr(t, patterns[i].label_key));
    pane_.relabel();
    // The count and the notes are composed texts, so they are built again in the new language.
    on_find_changed();
}

bool FindBar::open() {
    if (!editor_.has_document())
        return false;
    // Read before show(). A bar already open keeps its results and current match and only gets the
    // focus back; one that was closed searches for the text still in its field.
    const bool was_open = isVisible();
    show();
    pane_.show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    // Must follow show(), since search_now() does nothing while the bar is hidden.
    if (!was_open)
        search_now();
    return true;
}

void FindBar::close_bar() {
    debounce_->stop();
    hide();
    pane_.hide();
    editor_.stop_find();
    // The bar holds no pointer to the canvas and finds it by its object name; renaming the canvas
    // would leave the focus to Qt's choice here.
    if (QWidget* canvas = window()->findChild<QWidget*>(QStringLiteral("canvas")))
        canvas->setFocus(Qt::OtherFocusReason);
}

// Starting a running timer restarts it: keys at 0, 100 and 200 ms give one search, at 450 ms.
void FindBar::schedule_search() { debounce_->start(); }

void FindBar::search_now() {
    // This search covers the pending one too: an option toggled during the pause does not search
    // twice. It also tells next() and previous() that the results match the field.
    debounce_->stop();
    if (!isVisible())
        return;
    FindQuery q;
    q.text = field_->text();
    q.options.case_sensitive = case_->isChecked();
    q.options.ignore_accents = accents_->isChecked();
    q.options.whole_words = whole_words_->isChecked();
    q.options.regular_expression = regex_->isChecked();
    // Checked patterns are sent along with the text, in menu order.
    for (QAction* a : pattern_actions_)
        if (a->isChecked())
            q.pattern_ids.push_back(a->data().toString());
    const std::optional<search::QueryError> error = editor_.find(q);
    if (error && error->kind == search::QueryError::Kind::InvalidExpression) {
        // The last results would mislead: they are not this expression's.
        editor_.stop_find();
        show_error(i18n::tr(get_t_(), "find_invalid_regex").arg(error->detail));
    } else if (error) {
        // Any other error also drops the old results, but shows no message.
        editor_.stop_find();
        show_error(QString());
    } else {
        // Takes down the message an earlier expression may have left.
        show_error(QString());
    }
}

void FindBar::next() {
    // While the pause runs, the results are still those of the old text, so stepping through them
    // would be wrong. Enter 100 ms after the last key searches at once; the next Enter steps.
    if (debounce_->isActive()) {
        search_now();  // the first match of the new query becomes current
        return;
    }
    editor_.find_next();
}

void FindBar::previous() {
    // As in next(): during the pause this starts the new search and does not step back.
    if (debounce_->isActive()) {
        search_now();
        return;
    }
    editor_.find_previous();
}

void FindBar::show_error(const QString& text) {
    error_->setText(text);
    // An empty text hides the label, so the bar keeps no blank line for it.
    error_->setVisible(!text.isEmpty());
}

void FindBar::on_find_changed() {
    const FindResults& r = editor_.find_results();
    const i18n::Catalogue t = get_t_();
    QString count = r.count_text();
    // The dots say that pages are still being searched and the total may grow, as in "3 / 41 …".
    if (r.page_count() > 0 && !r.finished())
        count += QStringLiteral(" …");
    count_->setText(count);
    QStringList notes;
    // A count of zero adds no note. With the French texts, two pages without text and one
    // unreadable page give "2 pages sans texte exploitable · 1 page illisible".
    if (const int n = static_cast<int>(r.pages_without_usable_text().size()))
        notes << counted_text(t, "find_no_text", n, QStringLiteral("1 page sans texte exploitable"),
                         QStringLiteral("%1 pages sans texte exploitable"));
    if (const int n = static_cast<int>(r.unreadable_pages().size()))
        notes << counted_text(t, "find_unreadable", n, QStringLiteral("1 page illisible"),
                         QStringLiteral("%1 pages illisibles"));
    if (const int n = static_cast<int>(r.incomplete_pages().size()))
        notes << counted_text(t, "find_incomplete", n,
                         QStringLiteral("1 page n'a pas pu être entièrement cherchée"),
                         QStringLiteral("%1 pages n'ont pas pu être entièrement cherchées"));
    status_->setText(notes.join(QStringLiteral(" · ")));
    status_->setVisible(!notes.isEmpty());
    // Refreshed last, from the same results, so the pane's list and the bar's count change
    // together.
    pane_.refresh();
}

}  // namespace korvane
