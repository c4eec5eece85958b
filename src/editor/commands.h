#pragma once
// The annotation-list side of the Editor's commands, free of widgets: each
// function changes the list (and sometimes the selection) and nothing else.
// The caller records the undo snapshot first and redraws afterwards.

#include "editor/annotation.h"

#include <string>
#include <vector>

namespace korvane {

using Selection = std::vector<std::string>;  // identifiers, in selection order

// Target page: text read as a decimal whole number (white space around it
// allowed), minus 1, clamped to 0 .. page_count-1; 0 when not a number.
int parse_target_page(const std::string& text, int page_count);

// Picture size in page units from its pixel size: the larger side brought
// down to 200 when above it, each side truncated.
std::pair<int, int> picture_size_to_page_units(int pixel_width, int pixel_height);

Annotation* find_annotation(AnnotationList& list, const std::string& id);
const Annotation* find_annotation(const AnnotationList& list, const std::string& id);
bool is_selected(const Selection& sel, const std::string& id);

// Removes every selected annotation.
void delete_annotations(AnnotationList& list, const Selection& sel);
// Others then selected (front) or selected then others (back), each part in
// list order.
void bring_to_front(AnnotationList& list, const Selection& sel);
void send_to_back(AnnotationList& list, const Selection& sel);

// Deep copies of the selected annotations, in selection order.
AnnotationList copy_selection(const AnnotationList& list, const Selection& sel);
// Appends copies of clipboard on target_page, +15/+15; returns their ids.
Selection paste_annotations(AnnotationList& list, const AnnotationList& clipboard,
                            int target_page);

// Restyling, acting on the selected annotations of the kinds each names.
void set_color(AnnotationList& list, const Selection& sel, const std::string& color);
void set_font_family(AnnotationList& list, const Selection& sel, const std::string& label);
// Only the first selected text in list order: fontsize = max(6, size + delta).
void change_font_size(AnnotationList& list, const Selection& sel, int delta);
// Every selected shape: thickness = max(1, thickness + delta).
void change_thickness(AnnotationList& list, const Selection& sel, int delta);
// Every selected shape: filled flipped (absent counts as false).
void toggle_filled(AnnotationList& list, const Selection& sel);

}  // namespace korvane
