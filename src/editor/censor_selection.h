#pragma once
// Censor-selection mode: an invisible box over every printed word of the
// pages, a sweep of the pointer highlights the words under it, and the
// release turns the swept words into censor boxes.
//
// It owns the word layer on the canvas and the words swept; the Editor turns
// the boxes it gives into objects (with one undo snapshot). GUI thread only.

#include "canvas/canvas.h"
#include "editor/annotation.h"
#include "editor/editor_document.h"
#include "editor/geometry.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

class CensorSelection {
public:
    explicit CensorSelection(Canvas& canvas) : canvas_(canvas) {}
    CensorSelection(const CensorSelection&) = delete;
    CensorSelection& operator=(const CensorSelection&) = delete;

    bool active() const { return active_; }
    // Turns the mode on or off; either way no word stays collected. Off, the
    // word layer and the text cursor go.
    void set_active(bool on);

    // Lays an invisible box over every word of the document's pages at their
    // placements (a page whose text cannot be read offers none), replacing
    // any layer of an earlier drawing.
    void build_word_layer(const EditorDocument& document,
                          const std::map<int, PagePlacement>& placements, double zoom);
    // Every word box back to invisible; no word collected.
    void clear_highlights();
    // Highlights the words under the pointer and collects them, each once
    // per sweep. True when the sweep has collected words.
    bool sweep(const CanvasEvent& e);
    // Censor boxes over the words collected (page units: each box is the
    // word's box on the canvas, taken back to its page), in sweep order.
    // The highlights and the collected words are cleared.
    AnnotationList take_censor_boxes(const std::map<int, PagePlacement>& placements, double zoom);

    // What the layer holds: the word boxes collected by the sweep, in sweep
    // order, and each word box's text and page.
    const std::vector<ItemId>& swept_words() const { return swept_; }
    const std::map<ItemId, std::string>& word_texts() const { return word_text_; }
    const std::map<ItemId, int>& word_pages() const { return word_page_; }

private:
    Canvas& canvas_;
    bool active_ = false;
    std::vector<ItemId> swept_;
    std::map<ItemId, std::string> word_text_;
    std::map<ItemId, int> word_page_;
};

}  // namespace korvane
