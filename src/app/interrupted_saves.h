#pragma once
// At start: saves that were written in place and interrupted (the program
// was killed halfway) leave the file's old content kept aside. Writes that
// completed, or never began, are tidied away silently; for each file left
// damaged the user is asked whether to put the old content back, and told
// where it stays otherwise.

#include "resources/translations.h"

#include <QString>

class QWidget;

namespace korvane {

// Runs on the GUI thread, modal boxes over parent. kept_folder: where the
// copies are (pdf::kept_copies_folder() in the program).
void offer_interrupted_saves(QWidget* parent, const i18n::Catalogue& cat, const QString& kept_folder);

}  // namespace korvane
