// Censor-selection mode: the word layer, the sweep and the boxes it gives.
#include "editor/censor_selection.h"

#include "editor/canvas_tags.h"
#include "platform/pdf_engine.h"

#include <QStringList>

namespace korvane {

namespace {

const QString HIGHLIGHT_FILL = QStringLiteral("#0078D7");
const QString HIGHLIGHT_STIPPLE = QStringLiteral("gray50");

}  // namespace

void CensorSelection::set_active(bool on) {
    active_ = on;
    swept_.clear();
    word_text_.clear();
    word_page_.clear();
    if (on) {
        canvas_.set_cursor_name(QStringLiteral("xterm"));
        return;
    }
    canvas_.set_cursor_name(QString());
    canvas_.delete_tag(tags::SELECTABLE_WORD);
}

void CensorSelection::build_word_layer(const EditorDocument& document,
                                       const std::map<int, PagePlacement>& placements,
                                       double zoom) {
    if (!document.is_open() || placements.empty())
        return;
    // A layer left from an earlier build of the same drawing would otherwise
    // lie twice over the words.
    canvas_.delete_tag(tags::SELECTABLE_WORD);
    word_text_.clear();
    word_page_.clear();
    swept_.clear();

    // One shared tag list and style for every item: nothing is allocated per
    // word beyond the canvas item itself.
    const QStringList word_tags{tags::SELECTABLE_WORD};
    const ShapeStyle invisible;  // neither fill nor outline
    const int pages = document.page_count();
    for (int p = 0; p < pages; ++p) {
        const auto placement = placements.find(p);
        if (placement == placements.end())
            continue;
        const double ox = placement->second.x, oy = placement->second.y;
        const std::vector<pdf::Word>* words = nullptr;
        try {
            words = &document.words(p);
        } catch (const std::exception&) {
            continue;  // a page whose text cannot be read offers no words
        }
        for (const pdf::Word& w : *words) {
            const ItemId id = canvas_.create_rectangle(
                QPointF(w.box.x0 * zoom + ox, w.box.y0 * zoom + oy),
                QPointF(w.box.x1 * zoom + ox, w.box.y1 * zoom + oy), invisible, word_tags);
            word_text_.emplace_hint(word_text_.end(), id, w.text);
            word_page_.emplace_hint(word_page_.end(), id, p);
        }
    }
}

void CensorSelection::clear_highlights() {
    canvas_.set_fill_for_tag(tags::SELECTABLE_WORD, QString());
    canvas_.set_outline_for_tag(tags::SELECTABLE_WORD, QString());
    swept_.clear();
}

bool CensorSelection::sweep(const CanvasEvent& e) {
    const double cx = canvas_.canvasx(e.x);
    const double cy = canvas_.canvasy(e.y);
    for (const ItemId id : canvas_.find_overlapping(cx - 1, cy - 1, cx + 1, cy + 1)) {
        const auto text = word_text_.find(id);
        if (text == word_text_.end() || !canvas_.tags_of(id).contains(tags::SELECTABLE_WORD))
            continue;
        // Already highlighted in this sweep: collected once only.
        if (!canvas_.item_fill(id).isEmpty())
            continue;
        canvas_.set_fill(id, HIGHLIGHT_FILL, HIGHLIGHT_STIPPLE);
        if (!text->second.empty())
            swept_.push_back(id);
    }
    return !swept_.empty();
}

AnnotationList CensorSelection::take_censor_boxes(const std::map<int, PagePlacement>& placements,
                                                  double zoom) {
    AnnotationList boxes;
    for (const ItemId id : swept_) {
        const auto page = word_page_.find(id);
        if (page == word_page_.end())
            continue;
        const auto placement = placements.find(page->second);
        if (placement == placements.end())
            continue;
        const std::optional<BBox> box = canvas_.bbox(id);
        if (!box)
            continue;
        boxes.push_back(create_redaction_from_bbox(page->second, box->x1, box->y1, box->x2, box->y2,
                                                   placement->second, zoom));
    }
    clear_highlights();
    return boxes;
}

}  // namespace korvane
