#pragma once
// What the information box says after a successful save.

#include "editor/find_results.h"
#include "editor/save_pipeline.h"
#include "resources/translations.h"

#include <QString>

#include <utility>
#include <vector>

namespace korvane {

// "Fichier sauvegardé !", then what the censor boxes did ("3 zones
// censurées et vérifiées ; titre et 2 signets nettoyés."), then anything
// left out or replaced, each on its own paragraph. The boxes searches made
// are named after the count, with how many each made ("12 zones censurées
// et vérifiées (recherche « Dupont » : 9 ; IBAN : 3)").
QString save_success_message(const i18n::Catalogue& cat, const SaveReport& report,
                             const std::vector<std::pair<CensorOrigin, int>>& searched = {});

// The name of a search in the interface language: « recherche « Dupont » »
// for a typed text, the pattern's name for a pattern.
QString censor_origin_label(const i18n::Catalogue& cat, const CensorOrigin& origin);

}  // namespace korvane
