/*
 * Edits a list of annotations whose order is the stacking order, with the last element on top.
 * Most of the functions take the list and a selection of identifiers, and match the two through
 * is_selected or find_annotation, so an identifier no longer in the list simply has no effect. The
 * selection is read and never altered; paste_annotations instead returns a new one for the caller
 * to adopt. Two helpers turn typed page text and picture pixel sizes into bounded numbers.
 */
#include "editor/commands.h"

#include <algorithm>
#include <climits>

namespace korvane {

namespace {

// A fixed ASCII set, so the result does not depend on the locale and negative char values from
// UTF-8 bytes need no cast.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Fallbacks for records that lack the field a restyle steps from.
constexpr int FONTSIZE_FALLBACK = 24;
constexpr int THICKNESS_FALLBACK = 2;

constexpr int MIN_FONTSIZE = 6;
constexpr int MIN_THICKNESS = 1;

// The sum is formed in long long so that it cannot overflow before the clamp: 7 with delta -3 and
// minimum 6 gives 6, and INT_MAX plus 1 stays INT_MAX.
int step_clamped(int value, int delta, int minimum) {
    const long long v = static_cast<long long>(value) + delta;
    return static_cast<int>(std::clamp<long long>(v, minimum, INT_MAX));
}

}  // namespace

// With 10 pages, " 3 " gives index 2, "99" gives 9, "-4" gives 0 and "3a" gives 0. The early
// return also keeps the final clamp from getting an upper bound below its lower one.
int parse_target_page(const std::string& text, int page_count) {
    if (page_count <= 0)
        return 0;
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && is_space(text[b]))
        ++b;
    while (e > b && is_space(text[e - 1]))
        --e;
    bool negative = false;
    if (b < e && (text[b] == '+' || text[b] == '-')) {
        negative = text[b] == '-';
        ++b;
    }
    if (b == e)
        return 0;
    // Saturates: a huge number still lands on the last (or first) page.
    long long number = 0;
    for (std::size_t i = b; i < e; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return 0;
        // Growth stops here but the loop runs on, so a stray character after many digits still
        // rejects the text.
        if (number < INT_MAX)
            number = number * 10 + (c - '0');
    }
    if (negative)
        number = -number;
    return static_cast<int>(std::clamp<long long>(number - 1, 0, page_count - 1));
}

// Negative sides count as 0. For example 334 x 500 becomes 133 x 200, and 1000 x 2 becomes 200 x
// 1.
std::pair<int, int> picture_size_to_page_units(int pixel_width, int pixel_height) {
    const long long w = std::max(pixel_width, 0);
    const long long h = std::max(pixel_height, 0);
    const long long larger = std::max(w, h);
    if (larger <= 200)
        return {static_cast<int>(w), static_cast<int>(h)};
    // Integer arithmetic: a floating ratio can land just below a whole number
    // (334 * (200 / 334) < 200) and the truncation would lose a point.
    // A side of at least one pixel keeps at least one point, or a very thin
    // picture would become an empty box that draws nothing.
    auto side = [&](long long v) { return static_cast<int>(v > 0 ? std::max(1LL, v * 200 / larger) : 0); };
    return {side(w), side(h)};
}

// The pointer addresses the element inside the list, so use it before the list is next reordered,
// grown or shrunk.
Annotation* find_annotation(AnnotationList& list, const std::string& id) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Annotation& a) { return a.id == id; });
    return it == list.end() ? nullptr : &*it;
}

const Annotation* find_annotation(const AnnotationList& list, const std::string& id) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Annotation& a) { return a.id == id; });
    return it == list.end() ? nullptr : &*it;
}

bool is_selected(const Selection& sel, const std::string& id) {
    return std::find(sel.begin(), sel.end(), id) != sel.end();
}

void delete_annotations(AnnotationList& list, const Selection& sel) {
    std::erase_if(list, [&](const Annotation& a) { return is_selected(sel, a.id); });
}

void bring_to_front(AnnotationList& list, const Selection& sel) {
    // The partition puts unselected objects first: A, B, C, D with B selected becomes A, C, D, B.
    std::stable_partition(list.begin(), list.end(),
                          [&](const Annotation& a) { return !is_selected(sel, a.id); });
}

void send_to_back(AnnotationList& list, const Selection& sel) {
    std::stable_partition(list.begin(), list.end(),
                          [&](const Annotation& a) { return is_selected(sel, a.id); });
}

AnnotationList copy_selection(const AnnotationList& list, const Selection& sel) {
    AnnotationList copies;
    // Looping over the selection rather than the list is what gives the copies selection order.
    for (const std::string& id : sel)
        if (const Annotation* a = find_annotation(list, id))
            copies.push_back(*a);
    return copies;
}

Selection paste_annotations(AnnotationList& list, const AnnotationList& clipboard,
                            int target_page) {
    AnnotationList copies = duplicate_annotations(clipboard, target_page);
    Selection ids;
    ids.reserve(copies.size());
    for (Annotation& c : copies) {
        // The identifier is read before the move, which may leave the copy's string empty.
        ids.push_back(c.id);
        list.push_back(std::move(c));
    }
    return ids;
}

void set_color(AnnotationList& list, const Selection& sel, const std::string& color) {
    for (Annotation& a : list)
        if (is_selected(sel, a.id))
            a.color = color;
}

void set_font_family(AnnotationList& list, const Selection& sel, const std::string& label) {
    const std::string code = font_code_for_label(label);
    for (Annotation& a : list)
        if (a.kind() == AnnotationKind::Text && is_selected(sel, a.id))
            a.font = code;
}

void change_font_size(AnnotationList& list, const Selection& sel, int delta) {
    for (Annotation& a : list) {
        if (a.kind() == AnnotationKind::Text && is_selected(sel, a.id)) {
            a.fontsize = step_clamped(a.fontsize.value_or(FONTSIZE_FALLBACK), delta, MIN_FONTSIZE);
            // Stops at the first match, leaving further selected texts unchanged.
            return;
        }
    }
}

void change_thickness(AnnotationList& list, const Selection& sel, int delta) {
    for (Annotation& a : list)
        if (a.kind() == AnnotationKind::Shape && is_selected(sel, a.id))
            a.thickness =
                step_clamped(a.thickness.value_or(THICKNESS_FALLBACK), delta, MIN_THICKNESS);
}

// Each shape flips on its own, so a mixed selection stays mixed.
void toggle_filled(AnnotationList& list, const Selection& sel) {
    for (Annotation& a : list)
        if (a.kind() == AnnotationKind::Shape && is_selected(sel, a.id))
            a.filled = !a.is_filled();
}

}  // namespace korvane
