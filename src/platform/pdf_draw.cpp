// Drawing into page content: text, pictures and vector shapes.
#include "platform/pdf_internal.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvane::pdf {

using detail::append_page_content;
using detail::engine_call;
using detail::fail;
using detail::num;
using detail::rgb;

namespace {

Rect normalized(const Rect& r) {
    for (double v : {r.x0, r.y0, r.x1, r.y1})
        if (!std::isfinite(v))
            fail("invalid rectangle");
    return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

std::string pt(double x, double y) {
    return num(x) + " " + num(y);
}

// Stroke colour, optional fill colour and line width. A negative width is
// taken as 0, which PDF draws as the thinnest line the device can show.
std::string paint_state(Rgb stroke, const std::optional<Rgb>& fill, double width) {
    if (!std::isfinite(width))
        fail("invalid line width");
    std::string s = rgb(stroke) + " RG\n";
    if (fill)
        s += rgb(*fill) + " rg\n";
    s += num(std::max(0.0, width)) + " w\n";
    return s;
}

constexpr std::array<const char*, 14> kBase14 = {
    "Courier",     "Courier-Bold",     "Courier-Oblique",     "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold",   "Helvetica-Oblique",   "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",       "Times-Italic",        "Times-BoldItalic",
    "Symbol",      "ZapfDingbats"};

// Indirect font object for a standard font, one per document and name.
pdf_obj* standard_font(detail::DocState& doc, const std::string& base_font) {
    if (std::find(kBase14.begin(), kBase14.end(), base_font) == kBase14.end())
        fail("not a standard PDF font: " + base_font);
    auto it = doc.fonts.find(base_font);
    if (it != doc.fonts.end())
        return it->second;
    pdf_obj* ref = nullptr;
    fz_font* font = nullptr;
    fz_var(font);
    pdf_document* pdf = doc.pdf;
    const char* name = base_font.c_str();
    engine_call(
        [&](fz_context* ctx) {
            font = fz_new_base14_font(ctx, name);
            ref = pdf_add_simple_font(ctx, pdf, font, PDF_SIMPLE_ENCODING_LATIN);
        },
        [&](fz_context* ctx) { fz_drop_font(ctx, font); });
    try {
        doc.fonts.emplace(base_font, ref);
    } catch (...) {
        pdf_drop_obj(detail::engine(), ref);
        throw;
    }
    return ref;
}

// A PDF string literal in WinAnsi bytes; what WinAnsi cannot hold becomes '?'.
std::string winansi_literal(const std::string& utf8) {
    std::string out = "(";
    for (char32_t u : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4()) {
        int b = fz_windows_1252_from_unicode(static_cast<int>(u));
        if (b < 0 || b > 255)
            b = '?';
        if (b == '(' || b == ')' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b < 32 || b > 126) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", b);
            out += esc;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out + ")";
}

}  // namespace

void Page::insert_text(Point baseline_start, const std::string& utf8_text, double size,
                       const std::string& base_font, Rgb color) {
    detail::PageState& p = detail::need(impl_);
    // Every number is checked before the page is touched.
    const std::string size_op = " " + num(size) + " Tf\n";
    // 1 0 0 -1 Tm: glyphs upright in the y-down page units.
    const std::string rest = rgb(color) + " rg\n1 0 0 -1 " + pt(baseline_start.x, baseline_start.y) + " Tm\n" +
                             winansi_literal(utf8_text) + " Tj\nET\n";
    pdf_obj* font = standard_font(*p.doc, base_font);
    const std::string name = detail::add_page_resource(p, PDF_NAME(Font), "F", font);
    append_page_content(p, "BT\n/" + name + size_op + rest);
}

void Page::draw_polyline(std::span<const Point> points, Rgb stroke, std::optional<Rgb> fill,
                         double width) {
    detail::PageState& p = detail::need(impl_);
    if (points.size() < 2)
        return;
    const bool closed = points.size() > 2 && points.front().x == points.back().x &&
                        points.front().y == points.back().y;
    const size_t n = closed ? points.size() - 1 : points.size();
    std::string ops = paint_state(stroke, fill, width);
    ops += pt(points[0].x, points[0].y) + " m\n";
    for (size_t i = 1; i < n; ++i)
        ops += pt(points[i].x, points[i].y) + " l\n";
    if (closed)
        ops += "h\n";
    ops += fill ? "B\n" : "S\n";
    append_page_content(p, ops);
}

void Page::draw_oval(const Rect& r, Rgb stroke, std::optional<Rgb> fill, double width) {
    detail::PageState& p = detail::need(impl_);
    const Rect b = normalized(r);
    const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
    const double rx = b.width() / 2, ry = b.height() / 2;
    const double k = 0.5523;  // Bezier handle length of a quarter circle
    auto c = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
        return pt(x1, y1) + " " + pt(x2, y2) + " " + pt(x3, y3) + " c\n";
    };
    std::string ops = paint_state(stroke, fill, width);
    ops += pt(cx + rx, cy) + " m\n";
    ops += c(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    ops += c(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    ops += c(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    ops += c(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    ops += "h\n";
    ops += fill ? "B\n" : "S\n";
    append_page_content(p, ops);
}

void Page::draw_line(Point a, Point b, Rgb color, double width) {
    detail::PageState& p = detail::need(impl_);
    append_page_content(p, paint_state(color, std::nullopt, width) + pt(a.x, a.y) + " m\n" +
                               pt(b.x, b.y) + " l\nS\n");
}

}  // namespace korvane::pdf
