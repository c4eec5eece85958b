/*
 * Creates, overrides and copies annotation records, and translates between their stored texts
 * (type, shape, colour, font code) and typed values. A new record gets its id, type, page and
 * position first, then a table of defaults where its sort has one, then the caller's overrides; a
 * later layer wins, so the order decides the result. Unrecognised texts raise no error: they give
 * Unknown, an empty optional or a null pointer, or fall back to the first font entry. The default
 * and font tables are built at first use and then shared by reference.
 */
#include "editor/annotation.h"

#include "editor/geometry.h"

#include <QUuid>

namespace korvane {

namespace {

template <typename T>
void take(std::optional<T>& field, const std::optional<T>& value) {
    // An absent override leaves the field alone, so overrides can set or replace a value but
    // cannot clear one.
    if (value)
        field = value;
}

// Side of a shape's box when width or height is absent and so is `size`.
constexpr double SHAPE_SIDE_FALLBACK = 50.0;

// Position duplication assumes for a record without x or y.
constexpr double DUPLICATE_POSITION_FALLBACK = 50.0;

}  // namespace

AnnotationKind annotation_kind(std::string_view type) {
    if (type == "text")
        return AnnotationKind::Text;
    if (type == "shape")
        return AnnotationKind::Shape;
    if (type == "image")
        return AnnotationKind::Image;
    return AnnotationKind::Unknown;
}

const char* to_text(AnnotationKind kind) {
    switch (kind) {
        case AnnotationKind::Text:
            return "text";
        case AnnotationKind::Shape:
            return "shape";
        case AnnotationKind::Image:
            return "image";
        // Unknown becomes an empty text, so an unrecognised type cannot be rebuilt from its kind.
        case AnnotationKind::Unknown:
            break;
    }
    return "";
}

std::optional<ShapeKind> shape_kind(std::string_view text) {
    // Comparing with to_text keeps both directions in step, but a new kind must be added to this
    // list too, or its name would not be recognised.
    for (ShapeKind k : {ShapeKind::Rectangle, ShapeKind::Circle, ShapeKind::Triangle, ShapeKind::Line})
        if (text == to_text(k))
            return k;
    return std::nullopt;
}

const char* to_text(ShapeKind shape) {
    switch (shape) {
        case ShapeKind::Rectangle:
            return "rectangle";
        case ShapeKind::Circle:
            return "circle";
        case ShapeKind::Triangle:
            return "triangle";
        case ShapeKind::Line:
            return "line";
    }
    return "";
}

namespace {

int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Color> Color::from_text(std::string_view text) {
    // Leading # signs are optional and may repeat. A text of nothing but # gives npos and so no
    // digits, and the three-digit form fails the length check.
    const std::size_t start = text.find_first_not_of('#');
    const std::string_view digits = start == std::string_view::npos ? std::string_view() : text.substr(start);
    if (digits.size() != 6)
        return std::nullopt;
    int channel[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hex_digit(digits[2 * i]);
        const int lo = hex_digit(digits[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        channel[i] = hi * 16 + lo;
    }
    return Color{channel[0], channel[1], channel[2]};
}

std::string Color::text() const {
    static const char hex[] = "0123456789abcdef";
    std::string out = "#";
    for (int c : {red, green, blue}) {
        // The masks keep the index inside the table, so a channel above 255 loses its higher bits:
        // 300 is written as 2c.
        out += hex[(c >> 4) & 0xF];
        out += hex[c & 0xF];
    }
    return out;
}

std::optional<ShapeKind> Annotation::shape_kind() const {
    if (!shape)
        return std::nullopt;
    // The qualifier reaches the free function, which the member of the same name hides here. An
    // unknown name and an absent one both come back empty.
    return korvane::shape_kind(*shape);
}

std::optional<Color> Annotation::color_value() const {
    if (!color)
        return std::nullopt;
    return Color::from_text(*color);
}

double Annotation::shape_width() const {
    // The record's own width wins, then size, then 50: width 80, size 30 and no height give a box
    // 80 wide and 30 high. A stored 0 counts as present.
    return width.value_or(size.value_or(SHAPE_SIDE_FALLBACK));
}

double Annotation::shape_height() const {
    return height.value_or(size.value_or(SHAPE_SIDE_FALLBACK));
}

// id, type and page are plain values in the record, so they are assigned directly. A field added
// to the overrides has no effect until it is copied here.
void apply_overrides(Annotation& a, const AnnotationOverrides& o) {
    if (o.id)
        a.id = *o.id;
    if (o.type)
        a.type = *o.type;
    if (o.page)
        a.page = *o.page;
    take(a.x, o.x);
    take(a.y, o.y);
    take(a.text, o.text);
    take(a.font, o.font);
    take(a.fontsize, o.fontsize);
    take(a.color, o.color);
    take(a.shape, o.shape);
    take(a.width, o.width);
    take(a.height, o.height);
    take(a.thickness, o.thickness);
    take(a.filled, o.filled);
    take(a.rotation, o.rotation);
    take(a.is_redaction, o.is_redaction);
    take(a.size, o.size);
    take(a.image_path, o.image_path);
}

const AnnotationOverrides& DEFAULT_TEXT() {
    static const AnnotationOverrides m = [] {
        AnnotationOverrides d;
        d.fontsize = 24;
        d.color = "#FF0000";
        d.font = "helv";
        d.text = DEFAULT_TEXT_STRING;
        return d;
    }();
    return m;
}

const AnnotationOverrides& DEFAULT_SHAPE() {
    // No shape name is set here, so the one stored before these defaults survives them.
    static const AnnotationOverrides m = [] {
        AnnotationOverrides d;
        d.width = 100;
        d.height = 100;
        d.thickness = 2;
        d.color = "#0000FF";
        d.filled = false;
        d.rotation = 0;
        return d;
    }();
    return m;
}

const AnnotationOverrides& DEFAULT_CENSURE() {
    static const AnnotationOverrides m = [] {
        AnnotationOverrides d;
        d.width = 150;
        d.height = 20;
        d.thickness = 0;
        d.color = "#000000";
        d.filled = true;
        // This flag sets the record apart from an ordinary filled rectangle, as its type is still
        // "shape".
        d.is_redaction = true;
        d.rotation = 0;
        return d;
    }();
    return m;
}

std::string new_annotation_id() {
    // Qt writes the hexadecimal digits in lower case.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

namespace {

Annotation base_record(const char* type, int page, double x, double y) {
    Annotation a;
    a.id = new_annotation_id();
    a.type = type;
    a.page = page;
    a.x = x;
    a.y = y;
    return a;
}

}  // namespace

Annotation create_text_annotation(int page, double x, double y,
                                  const AnnotationOverrides& overrides) {
    Annotation a = base_record(to_text(AnnotationKind::Text), page, x, y);
    apply_overrides(a, DEFAULT_TEXT());
    apply_overrides(a, overrides);
    return a;
}

Annotation create_shape_annotation(int page, ShapeKind shape, double x, double y,
                                   const AnnotationOverrides& overrides) {
    return create_shape_annotation(page, std::string(to_text(shape)), x, y, overrides);
}

Annotation create_shape_annotation(int page, const std::string& shape, double x, double y,
                                   const AnnotationOverrides& overrides) {
    Annotation a = base_record(to_text(AnnotationKind::Shape), page, x, y);
    // The name is stored as given; one that shape_kind() does not know shows up there as an empty
    // result.
    a.shape = shape;
    apply_overrides(a, DEFAULT_SHAPE());
    apply_overrides(a, overrides);
    return a;
}

Annotation create_image_annotation(int page, double x, double y, const std::string& image_path,
                                   double width, double height,
                                   const AnnotationOverrides& overrides) {
    Annotation a = base_record(to_text(AnnotationKind::Image), page, x, y);
    a.image_path = image_path;
    a.width = width;
    a.height = height;
    // Images have no default table; the width and height arguments give way to overrides.
    apply_overrides(a, overrides);
    return a;
}

Annotation create_censure_annotation(int page, double x, double y,
                                     const AnnotationOverrides& overrides) {
    Annotation a = base_record(to_text(AnnotationKind::Shape), page, x, y);
    a.shape = to_text(ShapeKind::Rectangle);
    apply_overrides(a, DEFAULT_CENSURE());
    apply_overrides(a, overrides);
    return a;
}

Annotation create_redaction_from_bbox(int page, double x0, double y0, double x1, double y1,
                                      const PagePlacement& placement, double zoom) {
    AnnotationOverrides size;
    // zoom must not be 0, and the corners must be ordered or the size turns negative. The
    // placement offset cancels out of a difference, so just the position subtracts it: offset 20,
    // zoom 2 and x from 120 to 220 give x = 50 and width 50.
    size.width = (x1 - x0) / zoom;
    size.height = (y1 - y0) / zoom;
    return create_censure_annotation(page, (x0 - placement.x) / zoom,
                                     (y0 - placement.y) / zoom, size);
}

AnnotationList duplicate_annotations(const AnnotationList& sources, int target_page, double dx,
                                     double dy) {
    AnnotationList copies;
    copies.reserve(sources.size());
    for (const Annotation& src : sources) {
        Annotation c = src;
        c.id = new_annotation_id();
        c.page = target_page;
        // A source without x lands at 50 + dx, so a copy has a position even when its source has
        // none.
        c.x = src.x_or(DUPLICATE_POSITION_FALLBACK) + dx;
        c.y = src.y_or(DUPLICATE_POSITION_FALLBACK) + dy;
        copies.push_back(std::move(c));
    }
    return copies;
}

const std::vector<FontCode>& FONT_CHOICES() {
    // The first row is the fallback of font_label_for_code, and row order is the order of the
    // labels in font_values.
    static const std::vector<FontCode> table = {
        {"helv", "Arial", "Arial", "normal", "Helvetica"},
        {"helvb", "Arial Gras", "Arial", "bold", "Helvetica-Bold"},
        {"helvi", "Arial Italique", "Arial", "italic", "Helvetica-Oblique"},
        {"tiro", "Times New Roman", "Times", "normal", "Times-Roman"},
        {"tirob", "Times Gras", "Times", "bold", "Times-Bold"},
        {"tiroi", "Times Italique", "Times", "italic", "Times-Italic"},
        {"cour", "Courier", "Courier", "normal", "Courier"},
        {"courb", "Courier Gras", "Courier", "bold", "Courier-Bold"},
        {"couri", "Courier Italique", "Courier", "italic", "Courier-Oblique"},
    };
    return table;
}

std::vector<std::string> font_values() {
    std::vector<std::string> labels;
    for (const FontCode& f : FONT_CHOICES())
        labels.emplace_back(f.label);
    return labels;
}

const FontCode* find_font_code(const std::string& code) {
    for (const FontCode& f : FONT_CHOICES())
        if (code == f.code)
            return &f;
    return nullptr;
}

std::string font_label_for_code(const std::string& code) {
    const FontCode* f = find_font_code(code);
    return f ? f->label : FONT_CHOICES().front().label;
}

std::string font_code_for_label(const std::string& label) {
    // Labels have to be unique, since the first match wins.
    for (const FontCode& f : FONT_CHOICES())
        if (label == f.label)
            return f.code;
    return "helv";
}

std::pair<std::string, std::string> screen_font_for_code(const std::string& code) {
    const FontCode* f = find_font_code(code);
    // Spells out the first row's family and style, so an unknown code looks on screen as its
    // fallback label says; a new first row needs the same change here.
    if (!f)
        return {"Arial", "normal"};
    return {f->family, f->style};
}

std::string pdf_font_for_code(const std::string& code) {
    const FontCode* f = find_font_code(code);
    return f ? f->pdf_base_font : "Helvetica";
}

}  // namespace korvane
