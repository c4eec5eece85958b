#pragma once
// Annotation records: one object laid over a page (text, shape, picture,
// censor box). Plain values; copying a record is a deep copy.
//
// Positions and sizes are page units (points, origin top-left, y down).
// Optional fields are std::optional so that "absent" and "present" differ:
// fallbacks apply to absent fields only, and a resize removes `size`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct PagePlacement;

// The kinds of object. A record keeps its kind as text ("text", "shape",
// "image"): the form it has in copies, snapshots and the clipboard. A record
// may hold a text that names no kind; such a record is neither drawn nor
// saved. The program decides by the kind, never by comparing the text.
enum class AnnotationKind { Text, Shape, Image, Unknown };
AnnotationKind annotation_kind(std::string_view type);
// The text form of a kind; "" for Unknown.
const char* to_text(AnnotationKind kind);

// The shapes of a shape record, kept as text ("rectangle", "circle",
// "triangle", "line"); a record whose text names no shape is not drawn.
enum class ShapeKind { Rectangle, Circle, Triangle, Line };
std::optional<ShapeKind> shape_kind(std::string_view text);
const char* to_text(ShapeKind shape);

// A colour as records keep it: "#RRGGBB", any number of leading '#', digits
// of either case.
struct Color {
    int red = 0, green = 0, blue = 0;  // 0 to 255
    // nullopt for a text that does not hold exactly six hexadecimal digits
    // after its leading '#'.
    static std::optional<Color> from_text(std::string_view text);
    // "#rrggbb".
    std::string text() const;
    bool operator==(const Color&) const = default;
};

struct Annotation {
    // Common fields.
    std::string id;    // random UUID v4, lower-case text form
    std::string type;  // "text", "shape" or "image"
    int page = 0;      // zero-based page index
    std::optional<double> x;
    std::optional<double> y;

    // Text.
    std::optional<std::string> text;
    std::optional<std::string> font;  // font code, e.g. "helv"
    std::optional<int> fontsize;
    std::optional<std::string> color;  // "#RRGGBB" (texts and shapes)

    // Shape (and censor box) and image size.
    std::optional<std::string> shape;  // "rectangle", "circle", "triangle", "line"
    std::optional<double> width;
    std::optional<double> height;
    std::optional<int> thickness;
    std::optional<bool> filled;
    std::optional<double> rotation;  // degrees, clockwise on the page
    std::optional<bool> is_redaction;
    std::optional<double> size;  // single side, read only when width or height is absent

    // Image.
    std::optional<std::string> image_path;

    bool operator==(const Annotation&) const = default;

    // Fallback readers.
    double x_or(double fallback) const { return x.value_or(fallback); }
    double y_or(double fallback) const { return y.value_or(fallback); }
    // Shapes and censor boxes: width/height, else size, else 50.
    double shape_width() const;
    double shape_height() const;
    // Pictures: width/height, else 100.
    double image_width() const { return width.value_or(100.0); }
    double image_height() const { return height.value_or(100.0); }
    double rotation_or_zero() const { return rotation.value_or(0.0); }
    bool is_filled() const { return filled.value_or(false); }
    bool is_censor_box() const { return is_redaction.value_or(false); }

    // Typed readers of the text fields.
    AnnotationKind kind() const { return annotation_kind(type); }
    // The shape named by `shape`; nullopt when absent or no known shape.
    std::optional<ShapeKind> shape_kind() const;
    // The colour named by `color`; nullopt when absent or not a colour.
    std::optional<Color> color_value() const;
};

using AnnotationList = std::vector<Annotation>;

// Fields a caller sets over a factory's result; every present field replaces
// the record's, base fields (id, type, page, x, y) included.
struct AnnotationOverrides {
    std::optional<std::string> id, type;
    std::optional<int> page;
    std::optional<double> x, y;
    std::optional<std::string> text, font;
    std::optional<int> fontsize;
    std::optional<std::string> color, shape;
    std::optional<double> width, height;
    std::optional<int> thickness;
    std::optional<bool> filled;
    std::optional<double> rotation;
    std::optional<bool> is_redaction;
    std::optional<double> size;
    std::optional<std::string> image_path;
};
void apply_overrides(Annotation& a, const AnnotationOverrides& o);

// The default maps.
const AnnotationOverrides& DEFAULT_TEXT();
const AnnotationOverrides& DEFAULT_SHAPE();
const AnnotationOverrides& DEFAULT_CENSURE();
// The default text is the same in every language.
inline constexpr const char* DEFAULT_TEXT_STRING = "Nouveau texte";

// Fresh identifier: random UUID v4, 36 characters, lower-case.
std::string new_annotation_id();

// Factories: base fields, then the kind's default map, then the overrides.
Annotation create_text_annotation(int page, double x = 50, double y = 50,
                                  const AnnotationOverrides& overrides = {});
Annotation create_shape_annotation(int page, ShapeKind shape, double x = 100, double y = 100,
                                   const AnnotationOverrides& overrides = {});
// The same with the shape's text as it is, whatever it names.
Annotation create_shape_annotation(int page, const std::string& shape, double x = 100,
                                   double y = 100, const AnnotationOverrides& overrides = {});
Annotation create_image_annotation(int page, double x = 50, double y = 50,
                                   const std::string& image_path = {}, double width = 100,
                                   double height = 100,
                                   const AnnotationOverrides& overrides = {});
Annotation create_censure_annotation(int page, double x = 100, double y = 100,
                                     const AnnotationOverrides& overrides = {});

// Censor box over a canvas box (x0, y0, x1, y1) of a page shown at placement
// and zoom.
Annotation create_redaction_from_bbox(int page, double x0, double y0, double x1, double y1,
                                      const PagePlacement& placement, double zoom);

// Deep copies with fresh ids, all on target_page, each offset from its
// source's position (50 when absent). The sources are not changed.
AnnotationList duplicate_annotations(const AnnotationList& sources, int target_page,
                                     double dx = 15, double dy = 15);

// Font codes.
struct FontCode {
    const char* code;         // "helv"
    const char* label;        // "Arial" (same in every language)
    const char* family;       // screen family, "Arial"
    const char* style;        // "normal", "bold" or "italic"
    const char* pdf_base_font;  // standard PDF font, "Helvetica"
};
const std::vector<FontCode>& FONT_CHOICES();
std::vector<std::string> font_values();  // the labels, in table order
// Unknown code: nullptr.
const FontCode* find_font_code(const std::string& code);
// Label of a code; the first label ("Arial") for an unknown code.
std::string font_label_for_code(const std::string& code);
// Code of a label; "helv" for an unknown label.
std::string font_code_for_label(const std::string& label);
// Screen family and style of a code; "Arial", "normal" for an unknown code.
std::pair<std::string, std::string> screen_font_for_code(const std::string& code);
// Standard PDF font of a code; "Helvetica" for an unknown code.
std::string pdf_font_for_code(const std::string& code);

}  // namespace korvane
