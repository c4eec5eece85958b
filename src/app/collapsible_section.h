#pragma once
// One collapsible section of the side panel: a header button reading
// "▼ " or "▶ " and the section's title, and the content it shows or hides.
// The three sections (Add, Shapes, Properties) are made by this one class.
// GUI thread only.

#include "resources/translations.h"

#include <QString>

class QPushButton;
class QWidget;

namespace korvane {

class CollapsibleSection {
public:
    // The header reads the catalogue text of title_key; content is shown
    // when expanded. Neither is owned (both are widgets with parents).
    CollapsibleSection(QPushButton* header, QWidget* content, const char* title_key, bool expanded,
                       const i18n::Catalogue& t);

    bool expanded() const { return expanded_; }
    // Opens or closes it; the header's text follows, in the given language.
    void toggle(const i18n::Catalogue& t);
    // The header's text again (a language change).
    void relabel(const i18n::Catalogue& t);

private:
    QPushButton* header_;
    QWidget* content_;
    const char* title_key_;
    bool expanded_;
};

}  // namespace korvane
