/*
 * Shows the recent files as a menu that is rebuilt each time it opens, so its entries follow the
 * stored list. Each entry carries its full path as data, which is what a choice sends out, while
 * the visible text may be shortened. Files that no longer exist are drawn grey but can still be
 * chosen.
 */
#include "app/recent_menu.h"

#include "resources/recent_files.h"

#include <QAction>
#include <QDir>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionMenuItem>

namespace korvane {

namespace {

// Widest entry text, in average characters: a long path keeps its start
// and its end.
constexpr int ENTRY_WIDTH_CHARS = 60;
const char* const MISSING_PROPERTY = "korvane_missing";

}  // namespace

RecentFilesMenu::RecentFilesMenu(QWidget* parent, std::function<i18n::Catalogue()> get_t)
    : QMenu(parent), get_t_(std::move(get_t)) {
    setObjectName("menu_recent_files");
    setToolTipsVisible(true);
    connect(this, &QMenu::aboutToShow, this, [this] { refill(); });
    connect(this, &QMenu::triggered, this, [this](QAction* action) {
        const QString path = action->data().toString();
        if (!path.isEmpty())
            emit file_chosen(path);
    });
    // Fills the menu at once, so it has entries before its first opening.
    refill();
}

void RecentFilesMenu::refill() {
    // Deletes the menu's earlier actions, so no pointer to an entry may be kept past a refill.
    clear();
    const i18n::Catalogue t = get_t_();
    const std::vector<prefs::RecentFile> entries = prefs::recent_files_for_menu();
    if (entries.empty()) {
        QAction* none = addAction(i18n::tr_or(t, "recent_files_empty", QStringLiteral("Aucun fichier récent")));
        none->setEnabled(false);
        return;
    }
    const QFontMetrics metrics(font());
    const int width = metrics.averageCharWidth() * ENTRY_WIDTH_CHARS;
    for (const prefs::RecentFile& entry : entries) {
        const QString shown = QDir::toNativeSeparators(entry.path);
        // Menus read "&" as a shortcut mark: a path shows as it is.
        QString text = metrics.elidedText(shown, Qt::ElideMiddle, width);
        // Doubled after the shortening, so the cut is measured on the text as shown and cannot
        // split a pair: "R&D.pdf" becomes "R&&D.pdf".
        text.replace('&', QStringLiteral("&&"));
        QAction* action = addAction(text);
        action->setData(entry.path);
        action->setToolTip(shown);
        action->setProperty(MISSING_PROPERTY, !entry.exists);
    }
}

bool RecentFilesMenu::is_missing(const QAction* action) {
    return action && action->property(MISSING_PROPERTY).toBool();
}

void RecentFilesMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    if (!is_missing(action))
        return;
    // Drawn as a disabled entry, yet it can be chosen.
    option->state &= ~QStyle::State_Enabled;
    // setColor() without a group writes to all groups, so the text is grey whichever one the style
    // draws with.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        option->palette.setColor(role, option->palette.color(QPalette::Disabled, role));
}

}  // namespace korvane
