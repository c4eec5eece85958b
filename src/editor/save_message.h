#pragma once
// What the information box says after a successful save.

#include "editor/save_pipeline.h"
#include "resources/translations.h"

#include <QString>

namespace korvane {

// "Fichier sauvegardé !", then what the censor boxes did ("3 zones
// censurées et vérifiées ; titre et 2 signets nettoyés."), then anything
// left out or replaced, each on its own paragraph.
QString save_success_message(const i18n::Catalogue& cat, const SaveReport& report);

}  // namespace korvane
