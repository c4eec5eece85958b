// Page numbers "<n>/<N>" in the chosen corner of every page.
#include "editor/editor.h"

#include "editor/page_numbering.h"
#include "resources/translations.h"

namespace korvane {

// The numbers become ordinary annotations in the list; the PDF itself gets them only when a save
// draws that list into its output.
void Editor::add_page_numbers() {
    if (!has_document())
        return;

    const i18n::Catalogue cat = ui_.catalogue();
    // The corner arrives as displayed text, so it is matched against labels from the current
    // catalogue, with French as the fallback.
    const PageNumberLabels labels{
        i18n::tr_or(cat, "pos_bottom_left", QStringLiteral("bas gauche")).toStdString(),
        i18n::tr_or(cat, "pos_bottom_right", QStringLiteral("bas droite")).toStdString(),
        i18n::tr_or(cat, "pos_top_left", QStringLiteral("haut gauche")).toStdString(),
        i18n::tr_or(cat, "pos_top_right", QStringLiteral("haut droite")).toStdString()};
    const PageNumberCorner corner =
        corner_from_label(ui_.page_number_position_text().toStdString(), labels);

    // Must come before the list grows, so that the whole set of numbers is one undo step.
    save_undo_state();
    std::vector<PageSizeUnits> sizes;
    sizes.reserve(static_cast<std::size_t>(doc_.page_count()));
    for (const pdf::Size& s : doc_.page_sizes())
        sizes.push_back({s.width, s.height});
    AnnotationList numbers = make_page_number_annotations(sizes, corner);
    // Pages draw annotations in list order, so numbers appended here lie above earlier objects.
    annotations_.insert(annotations_.end(), std::make_move_iterator(numbers.begin()),
                       std::make_move_iterator(numbers.end()));

    update_view();
    ui_.show_info(i18n::tr_or(cat, "success", QStringLiteral("Succès")),
                  i18n::tr_or(cat, "page_numbers_added", QStringLiteral("Numéros ajoutés.")));
}

}  // namespace korvane
