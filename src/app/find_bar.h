#pragma once
// Find and censor in the Editor tab: the search bar over the page view and
// the results pane beside it. The bar opens with Ctrl+F or the side
// panel's "🔍 Rechercher" (only with a document open) and closes with
// Escape or its ✕; it searches as the user types (after a short pause),
// shows "3 / 41", steps through the matches (Enter, Shift+Enter, F3,
// Shift+F3), and says under the field what went wrong (an expression that
// does not compile) or what could not be searched (pages without usable
// text). The pane lists every match with its page and a few words around
// it, a check box each, and censors the checked ones in one step.
//
// The widgets only wire: the search, its results and the censor boxes are
// the Editor's (Editor::find, find_results, censor_checked_matches).
// Controls carry their roles as object names ("find_bar", "find_field",
// "lbl_find_count", "btn_censor_checked", ...). GUI thread only.

#include "resources/translations.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;
class QToolButton;

namespace korvane {

class Editor;
class FindResultsModel;

// How long typing must pause before the search starts again.
inline constexpr int FIND_DEBOUNCE_MS = 250;

class FindResultsPane : public QFrame {
    Q_OBJECT
public:
    FindResultsPane(Editor& editor, std::function<i18n::Catalogue()> get_t, QWidget* parent);
    ~FindResultsPane() override;
    void relabel();
    // The Editor's results changed.
    void refresh();

private:
    Editor& editor_;
    std::function<i18n::Catalogue()> get_t_;
    FindResultsModel* model_ = nullptr;
    QLabel* title_ = nullptr;
    QCheckBox* check_all_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* censor_ = nullptr;
};

class FindBar : public QFrame {
    Q_OBJECT
public:
    // pane: the results pane the bar shows and hides with itself.
    FindBar(Editor& editor, std::function<i18n::Catalogue()> get_t, FindResultsPane& pane,
            QWidget* parent);
    ~FindBar() override;

    // Opens the bar with the field focused and its text selected; nothing
    // happens without a document. True when the bar is open.
    bool open();
    // Closes the bar and the pane; the search stops and its highlights go.
    void close_bar();
    void relabel();
    // The search runs again with the bar's query now (no pause).
    void search_now();
    void next();
    void previous();

private:
    void build();
    void schedule_search();
    void on_find_changed();
    void show_error(const QString& text);

    Editor& editor_;
    std::function<i18n::Catalogue()> get_t_;
    FindResultsPane& pane_;
    QTimer* debounce_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* count_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* close_ = nullptr;
    QCheckBox* case_ = nullptr;
    QCheckBox* accents_ = nullptr;
    QCheckBox* whole_words_ = nullptr;
    QCheckBox* regex_ = nullptr;
    QToolButton* patterns_ = nullptr;
    std::vector<QAction*> pattern_actions_;
    QLabel* error_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace korvane
