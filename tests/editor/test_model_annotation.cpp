// Annotation records: factories, fallbacks, duplication, font codes.
#include "editor/annotation.h"
#include "editor/geometry.h"

#include <gtest/gtest.h>

#include <set>

namespace korvane {
namespace {

// 8-4-4-4-12 lower-case hex digits, version 4, variant 10xx.
bool is_uuid_v4_text(const std::string& s) {
    // Settled first, because the last line reads s[14] and s[19] without a bounds check. 36 is 32
    // digits plus four dashes.
    if (s.size() != 36)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // A dash is required at these four indexes and refused elsewhere, since the other branch
        // takes only 0-9 and a-f. An upper-case digit fails there too.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    // Index 14 opens the third group and holds the version digit. Index 19 opens the fourth group,
    // where leading bits 10 leave only 8, 9, a or b.
    return s[14] == '4' && std::string("89ab").find(s[19]) != std::string::npos;
}

// Expected records are compared field by field (absent fields included);
// only the random id is taken over from the actual record.
struct FactoryCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything. The record
    // is built when the test calls it, not when the table is set up.
    Annotation (*make)();
    // Its id stays unset in the table, as the real one is random and known only after make() has
    // run.
    Annotation expected;
};

// Sets only the four fields given here and leaves the rest at their defaults. A builder below must
// therefore name each further field it expects, or the comparison fails.
Annotation expected_record(const char* type, int page, double x, double y) {
    Annotation a;
    a.type = type;
    a.page = page;
    a.x = x;
    a.y = y;
    return a;
}

// The values are written out rather than read from DEFAULT_TEXT(), so a changed default shows up
// as a failing case instead of moving both sides together.
Annotation text_p0() {
    Annotation a = expected_record("text", 0, 50, 50);
    a.text = "Nouveau texte";
    a.font = "helv";
    a.fontsize = 24;
    a.color = "#FF0000";
    return a;
}

// filled and rotation are set although they are false and 0: an optional holding false does not
// equal an empty one, so the factory has to store them.
Annotation triangle_p2() {
    Annotation a = expected_record("shape", 2, 100, 100);
    a.shape = "triangle";
    a.width = 100;
    a.height = 100;
    a.thickness = 2;
    a.color = "#0000FF";
    a.filled = false;
    a.rotation = 0;
    return a;
}

// Only the width departs from the censor defaults, 40 instead of 150. The shape is a filled
// rectangle marked as a redaction.
Annotation censor_w40() {
    Annotation a = expected_record("shape", 1, 100, 100);
    a.shape = "rectangle";
    a.width = 40;
    a.height = 20;
    a.thickness = 0;
    a.color = "#000000";
    a.filled = true;
    a.is_redaction = true;
    a.rotation = 0;
    return a;
}

// Colour, fill, thickness and rotation are left absent on purpose of the comparison: a factory
// that filled one of them in would no longer match.
Annotation image_200x66() {
    Annotation a = expected_record("image", 0, 50, 50);
    a.image_path = "/tmp/pic.png";
    a.width = 200;
    a.height = 66;
    return a;
}

// Position 50, 50 and a size of 100 x 100 are what a caller gets by passing the page alone.
Annotation image_defaults() {
    Annotation a = expected_record("image", 4, 50, 50);
    a.image_path = "";
    a.width = 100;
    a.height = 100;
    return a;
}

// y stays 50 and font and colour stay at the text defaults, because the overrides of this case do
// not mention them.
Annotation text_with_base_overrides() {
    Annotation a = text_p0();
    a.page = 7;
    a.x = 1;
    a.text = "Bonjour";
    a.fontsize = 12;
    return a;
}

// Canvas coordinates lose the page offset of 20 and are divided by the zoom of 2: x is (120 - 20)
// / 2 = 50 and y is (240 - 20) / 2 = 110. The size needs no offset: (180 - 120) / 2 = 30 and (252
// - 240) / 2 = 6.
Annotation redaction_box() {
    Annotation a = censor_w40();
    a.page = 3;
    a.x = 50;
    a.y = 110;
    a.width = 30;
    a.height = 6;
    return a;
}

const FactoryCase kFactoryCases[] = {
    {"text, page 0, no arguments", [] { return create_text_annotation(0); }, text_p0()},
    {"triangle on page 2", [] { return create_shape_annotation(2, "triangle"); },
     triangle_p2()},
    {"censor box with width 40",
     [] {
         // Width alone is overridden, so height 20, thickness 0 and the black fill have to come
         // through from the defaults.
         AnnotationOverrides o;
         o.width = 40;
         return create_censure_annotation(1, 100, 100, o);
     },
     censor_w40()},
    {"image 200 x 66", [] { return create_image_annotation(0, 50, 50, "/tmp/pic.png", 200, 66); },
     image_200x66()},
    {"image with every default", [] { return create_image_annotation(4); }, image_defaults()},
    {"overrides replace base fields",
     [] {
         // page and x are also passed as arguments, 0 and 50. The expected 7 and 1 show that
         // overrides are applied after the base fields.
         AnnotationOverrides o;
         o.page = 7;
         o.x = 1;
         o.text = "Bonjour";
         o.fontsize = 12;
         return create_text_annotation(0, 50, 50, o);
     },
     text_with_base_overrides()},
    {"censor box from a canvas box",
     [] {
         return create_redaction_from_bbox(3, 120, 240, 180, 252, PagePlacement{20, 20, 612, 792},
                                           2.0);
     },
     redaction_box()},
};

// Records keep kind and shape as text: the typed readers name the known
// ones, and a text that names none stays in the record as it is.
TEST(AnnotationKinds, TypedReadersAndTheTextFormsAgree) {
    // "Text" gives Unknown, so matching is case-sensitive.
    const struct {
        const char* type;
        AnnotationKind kind;
    } kinds[] = {{"text", AnnotationKind::Text},
                 {"shape", AnnotationKind::Shape},
                 {"image", AnnotationKind::Image},
                 {"sticker", AnnotationKind::Unknown},
                 {"Text", AnnotationKind::Unknown},
                 {"", AnnotationKind::Unknown}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.type);
        Annotation a;
        a.type = k.type;
        EXPECT_EQ(a.kind(), k.kind);
        // Several texts read as Unknown, so there is no single text it could be turned back into.
        if (k.kind != AnnotationKind::Unknown) {
            EXPECT_EQ(std::string(to_text(k.kind)), k.type);
        }
    }
    const struct {
        const char* text;
        std::optional<ShapeKind> shape;
    } shapes[] = {{"rectangle", ShapeKind::Rectangle}, {"circle", ShapeKind::Circle},
                  {"triangle", ShapeKind::Triangle},   {"line", ShapeKind::Line},
                  {"hexagon", std::nullopt},            {"Circle", std::nullopt}};
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.text);
        // The std::string argument selects the text form of the factory. The ShapeKind form is
        // called further down and has to give an equal record.
        const Annotation a = create_shape_annotation(0, std::string(c.text));
        EXPECT_EQ(a.shape, std::optional<std::string>(c.text)) << "kept as given";
        EXPECT_EQ(a.shape_kind(), c.shape);
        if (c.shape) {
            Annotation typed = create_shape_annotation(0, *c.shape);
            // Each call draws its own random id, so the ids are made equal before the whole
            // records are compared.
            typed.id = a.id;
            EXPECT_EQ(typed, a) << "the same record either way";
        }
    }
    // A text record has no shape, and the reader answers with an empty optional instead of some
    // default kind.
    EXPECT_FALSE(create_text_annotation(0).shape_kind());
    EXPECT_EQ(create_censure_annotation(0).shape_kind(), ShapeKind::Rectangle);
}

TEST(AnnotationFactories, BuildBaseThenDefaultsThenOverrides) {
    for (const FactoryCase& c : kFactoryCases) {
        SCOPED_TRACE(c.name);
        const Annotation got = c.make();
        EXPECT_TRUE(is_uuid_v4_text(got.id)) << got.id;
        // A copy, because the table is const and the random id has to be written in before the
        // comparison.
        Annotation expected = c.expected;
        expected.id = got.id;
        EXPECT_EQ(got, expected);
    }
}

TEST(AnnotationFactories, ImageCarriesNoStyleFields) {
    const Annotation img = create_image_annotation(0, 50, 50, "/tmp/pic.png", 200, 66);
    EXPECT_FALSE(img.color.has_value());
    EXPECT_FALSE(img.filled.has_value());
    EXPECT_FALSE(img.thickness.has_value());
    EXPECT_FALSE(img.rotation.has_value());
}

// Overriding the type does not clear what the shape factory set: the record says "image" and still
// carries the shape "line".
TEST(AnnotationFactories, OverrideOfIdAndTypeWins) {
    AnnotationOverrides o;
    o.id = "fixed";
    o.type = "image";
    const Annotation a = create_shape_annotation(0, "line", 100, 100, o);
    EXPECT_EQ(a.id, "fixed");
    EXPECT_EQ(a.type, "image");
    EXPECT_EQ(a.shape, "line");
}

TEST(AnnotationIds, FreshLowerCaseUuidV4Text) {
    // A set drops duplicates, so its size equals the number of rounds only if no id came up twice.
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = create_text_annotation(0).id;
        ASSERT_EQ(id.size(), 36u);
        ASSERT_TRUE(is_uuid_v4_text(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(AnnotationOverridesApply, OnlyPresentFieldsReplace) {
    Annotation a = create_shape_annotation(1, "circle", 10, 20);
    const Annotation before = a;
    apply_overrides(a, AnnotationOverrides{});
    EXPECT_EQ(a, before);

    AnnotationOverrides o;
    o.color = "#123456";
    o.filled = true;
    // size is absent from the shape defaults, so this checks that an override can add a field as
    // well as replace one.
    o.size = 30;
    apply_overrides(a, o);
    Annotation expected = before;
    expected.color = "#123456";
    expected.filled = true;
    expected.size = 30;
    EXPECT_EQ(a, expected);
}

TEST(AnnotationDefaults, MapsHoldTheirValues) {
    // An empty optional never equals a plain value, so each EXPECT_EQ below checks that the field
    // is present as well as what it holds.
    const AnnotationOverrides& t = DEFAULT_TEXT();
    EXPECT_EQ(t.fontsize, 24);
    EXPECT_EQ(t.color, "#FF0000");
    EXPECT_EQ(t.font, "helv");
    EXPECT_EQ(t.text, "Nouveau texte");
    // The || tests presence and not value: a stored false or 0 would count as present and fail
    // here.
    EXPECT_FALSE(t.width || t.height || t.thickness || t.filled || t.rotation || t.is_redaction);

    const AnnotationOverrides& s = DEFAULT_SHAPE();
    EXPECT_EQ(s.width, 100);
    EXPECT_EQ(s.height, 100);
    EXPECT_EQ(s.thickness, 2);
    EXPECT_EQ(s.color, "#0000FF");
    EXPECT_EQ(s.filled, false);
    EXPECT_EQ(s.rotation, 0);
    EXPECT_FALSE(s.is_redaction.has_value());

    const AnnotationOverrides& c = DEFAULT_CENSURE();
    EXPECT_EQ(c.width, 150);
    EXPECT_EQ(c.height, 20);
    EXPECT_EQ(c.thickness, 0);
    EXPECT_EQ(c.color, "#000000");
    EXPECT_EQ(c.filled, true);
    EXPECT_EQ(c.is_redaction, true);
    EXPECT_EQ(c.rotation, 0);
}

struct ShapeSizeCase {
    const char* name;
    std::optional<double> width, height, size;
    double expected_w, expected_h;
};

TEST(AnnotationFallbacks, ShapeSizeFromWidthHeightElseSizeElse50) {
    // Each side is resolved by itself: own value, then size, then 50. With width 80, no height and
    // size 30 the result is 80 x 30; with height 60 alone it is 50 x 60.
    const ShapeSizeCase cases[] = {
        {"size only", std::nullopt, std::nullopt, 30.0, 30, 30},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, 50, 50},
        {"width and height beat size", 80.0, 60.0, 30.0, 80, 60},
        {"height absent takes size", 80.0, std::nullopt, 30.0, 80, 30},
        {"width absent, no size", std::nullopt, 60.0, std::nullopt, 50, 60},
    };
    for (const ShapeSizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Annotation a;
        a.type = "shape";
        a.width = c.width;
        a.height = c.height;
        a.size = c.size;
        EXPECT_DOUBLE_EQ(a.shape_width(), c.expected_w);
        EXPECT_DOUBLE_EQ(a.shape_height(), c.expected_h);
    }
}

TEST(AnnotationFallbacks, ImageRotationFillRedaction) {
    Annotation img;
    img.type = "image";
    img.size = 30;  // not read for pictures
    // Still 100 although size is 30; the shape fallback would have given 30.
    EXPECT_DOUBLE_EQ(img.image_width(), 100);
    EXPECT_DOUBLE_EQ(img.image_height(), 100);
    EXPECT_DOUBLE_EQ(img.rotation_or_zero(), 0);
    EXPECT_FALSE(img.is_filled());
    EXPECT_FALSE(img.is_censor_box());

    Annotation box = create_censure_annotation(0);
    box.rotation = 45;
    EXPECT_DOUBLE_EQ(box.rotation_or_zero(), 45);
    EXPECT_TRUE(box.is_filled());
    EXPECT_TRUE(box.is_censor_box());
}

class Duplication : public ::testing::Test {
protected:
    void SetUp() override {
        a = create_text_annotation(0, 70, 90);
        b = create_shape_annotation(1, "rectangle");
        // The position is removed after creation, since the factory fills one in. This record
        // exercises the fallback position during duplication.
        no_pos = create_censure_annotation(2);
        no_pos.x.reset();
        no_pos.y.reset();
    }
    Annotation a, b, no_pos;
};

TEST_F(Duplication, CopiesGetFreshIdsTargetPageAndOffset) {
    const AnnotationList sources{a, b, no_pos};
    const AnnotationList sources_before = sources;
    const AnnotationList copies = duplicate_annotations(sources, 3);

    EXPECT_EQ(sources, sources_before);
    ASSERT_EQ(copies.size(), 3u);
    // The default offset is 15 on both axes: 70 + 15 = 85 and 90 + 15 = 105 for the text, 100 + 15
    // = 115 for the shape. A source without a position counts as 50, 50 and gives 65.
    const double expected_xy[3][2] = {{85, 105}, {115, 115}, {65, 65}};
    for (std::size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(is_uuid_v4_text(copies[i].id));
        EXPECT_NE(copies[i].id, sources[i].id);
        // Everything else equals the source, apart from page and position.
        Annotation expected = sources[i];
        expected.id = copies[i].id;
        expected.page = 3;
        expected.x = expected_xy[i][0];
        expected.y = expected_xy[i][1];
        EXPECT_EQ(copies[i], expected);
    }
}

TEST_F(Duplication, CustomOffsetsAndRepeatedSourcesGetDistinctIds) {
    // Offsets may be negative or fractional: 70 - 5 = 65 and 90 + 2.5 = 92.5. Naming the same
    // source twice yields two copies, each with its own id.
    const AnnotationList copies = duplicate_annotations({a, a}, 0, -5, 2.5);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NE(copies[0].id, copies[1].id);
    EXPECT_DOUBLE_EQ(*copies[0].x, 65);
    EXPECT_DOUBLE_EQ(*copies[0].y, 92.5);
    EXPECT_TRUE(duplicate_annotations({}, 2).empty());
}

TEST_F(Duplication, CopiesDoNotAliasTheirSources) {
    AnnotationList sources{a, b};
    AnnotationList copies = duplicate_annotations(sources, 1);
    // Both a text and a shape are altered in fields the factories had filled, so storage shared
    // with the source would show in the checks below.
    copies[0].text = "changed";
    copies[0].fontsize = 99;
    copies[1].width = 1;
    copies[1].filled = true;
    EXPECT_EQ(sources[0], a);
    EXPECT_EQ(sources[1], b);
    // And the other way round.
    sources[0].color = "#00FF00";
    EXPECT_EQ(copies[0].color, "#FF0000");
}

// One font as seen by each lookup: the stored code, the label offered to the user, the family and
// style for the screen, and the name for the PDF.
struct FontRow {
    const char* code;
    const char* label;
    const char* family;
    const char* style;
    const char* pdf;
};

TEST(FontCodes, TableInChoiceOrder) {
    // Row order matters, because font_values() is compared by position. A new font needs its row
    // at the same place as in the choices.
    const FontRow rows[] = {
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
    const std::vector<std::string> labels = font_values();
    ASSERT_EQ(FONT_CHOICES().size(), std::size(rows));
    // Fatal on purpose of the loop below, which indexes labels by row and would run past its end
    // if it were shorter.
    ASSERT_EQ(labels.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const FontRow& r = rows[i];
        SCOPED_TRACE(r.code);
        EXPECT_EQ(labels[i], r.label);
        // The other lookups fall back to Arial for an unknown code, so the helv row would pass
        // even with its code missing. This check rules that out.
        ASSERT_NE(find_font_code(r.code), nullptr);
        EXPECT_EQ(font_label_for_code(r.code), r.label);
        EXPECT_EQ(font_code_for_label(r.label), r.code);
        EXPECT_EQ(screen_font_for_code(r.code),
                  std::make_pair(std::string(r.family), std::string(r.style)));
        EXPECT_EQ(pdf_font_for_code(r.code), r.pdf);
    }
}

TEST(FontCodes, Fallbacks) {
    // "HELV" has the wrong case and "Arial" is a label, not a code. Both count as unknown.
    for (const char* unknown : {"", "zapf", "HELV", "Arial"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(find_font_code(unknown), nullptr);
        EXPECT_EQ(screen_font_for_code(unknown), std::make_pair(std::string("Arial"),
                                                                std::string("normal")));
        EXPECT_EQ(font_label_for_code(unknown), "Arial");
        EXPECT_EQ(pdf_font_for_code(unknown), "Helvetica");
    }
    // The mirror case: "helvb" is a code and "arial gras" a label in the wrong case, so neither is
    // found and the result is helv.
    for (const char* unknown_label : {"", "helvb", "arial gras", "Comic Sans"}) {
        SCOPED_TRACE(unknown_label);
        EXPECT_EQ(font_code_for_label(unknown_label), "helv");
    }
}

}  // namespace
}  // namespace korvane
