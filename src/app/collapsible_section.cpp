/*
 * Keeps the content's visibility and the header's arrow in step with one flag. The constructor and
 * toggle apply the flag to the content, then rebuild the whole header text through relabel, which
 * needs the catalogue passed each time.
 */
#include "app/collapsible_section.h"

#include <QPushButton>
#include <QWidget>

namespace korvane {

CollapsibleSection::CollapsibleSection(QPushButton* header, QWidget* content, const char* title_key,
                                       bool expanded, const i18n::Catalogue& t)
    : header_(header), content_(content), title_key_(title_key), expanded_(expanded) {
    content_->setVisible(expanded_);
    relabel(t);
}

void CollapsibleSection::toggle(const i18n::Catalogue& t) {
    expanded_ = !expanded_;
    content_->setVisible(expanded_);
    relabel(t);
}

void CollapsibleSection::relabel(const i18n::Catalogue& t) {
    header_->setText(QString::fromUtf8(expanded_ ? "▼ " : "▶ ") + i18n::tr(t, title_key_));
}

}  // namespace korvane
