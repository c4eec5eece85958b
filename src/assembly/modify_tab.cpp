#include "assembly/modify_tab.h"

#include <QWidget>

namespace korvane {

ModifyTab::ModifyTab(QWidget* parent, std::function<i18n::Catalogue()> get_translations)
    : QObject(parent), parent_(parent), get_t_(std::move(get_translations)) {}

void ModifyTab::update_language() {}

}  // namespace korvane
