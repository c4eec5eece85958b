#pragma once
// The Modify tab: assembles pages from several PDFs. For now it holds only
// its frame; the source list and thumbnails come with the assembly work.

#include "resources/translations.h"

#include <QObject>

#include <functional>

class QWidget;

namespace korvane {

class ModifyTab : public QObject {
    Q_OBJECT
public:
    ModifyTab(QWidget* parent, std::function<i18n::Catalogue()> get_translations);

    QWidget* parent_widget() const { return parent_; }

    // Relabels the tab's texts in the current language.
    void update_language();

private:
    QWidget* parent_;
    std::function<i18n::Catalogue()> get_t_;
};

}  // namespace korvane
