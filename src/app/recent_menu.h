#pragma once
// The menu of recent files under "Ouvrir PDF": the stored list, newest
// first, read afresh each time the menu opens. Each entry shows the file's
// path, shortened in the middle when long, with the full path as its
// tooltip. A file no longer there is shown greyed; it can still be chosen,
// so that choosing it takes it out of the list (the window says so).
//
// The menu only tells which path was chosen; the window opens it. GUI
// thread only.

#include "resources/translations.h"

#include <QMenu>
#include <QString>

#include <functional>

namespace korvane {

class RecentFilesMenu : public QMenu {
    Q_OBJECT
public:
    RecentFilesMenu(QWidget* parent, std::function<i18n::Catalogue()> get_t);

    // Fills the menu from the stored list (done again before each showing).
    void refill();
    // Whether the entry stands for a file that was missing when the menu
    // was filled.
    static bool is_missing(const QAction* action);

signals:
    void file_chosen(const QString& path);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    std::function<i18n::Catalogue()> get_t_;
};

}  // namespace korvane
