// Redaction: marks, and applying them to the page content.
//
// The engine's redaction filter loses track of the text matrix when it drops
// a whole text object (BT ... ET): the next BT does not reset the matrix it
// keeps, so a relative move such as "330 400 Td" in the following text object
// is written out added to the dropped one's, and text beside the mark is
// pushed off the page. Before applying, every text object of the page (and of
// the forms it draws) is re-serialised with an explicit identity Tm right
// after BT, which is what BT means anyway; the filter then always starts a
// text object from a known matrix.
#include "platform/pdf_internal.h"

#include <algorithm>
#include <cmath>

namespace korvane::pdf {

using detail::engine_call;
using detail::fail;

namespace {

// The buffer processor's own operators, saved once; ours wrap them. The
// engine is used from one thread only, so plain statics do.
struct Ops {
    decltype(pdf_processor::op_BT) BT = nullptr;
    decltype(pdf_processor::op_Tm) Tm = nullptr;
    decltype(pdf_processor::op_Td) Td = nullptr;
    decltype(pdf_processor::op_TD) TD = nullptr;
    decltype(pdf_processor::op_Tstar) Tstar = nullptr;
    decltype(pdf_processor::op_TJ) TJ = nullptr;
    decltype(pdf_processor::op_Tj) Tj = nullptr;
    decltype(pdf_processor::op_squote) squote = nullptr;
    decltype(pdf_processor::op_dquote) dquote = nullptr;
};
thread_local Ops g_ops;  // one save at a time per thread
// True while the text matrix is known to be the identity set at BT: a Tm to
// the identity is then redundant, which keeps repeated passes from piling up
// Tm operators.
thread_local bool g_tm_is_identity = false;

void my_BT(fz_context* ctx, pdf_processor* p) {
    g_ops.BT(ctx, p);
    g_ops.Tm(ctx, p, 1, 0, 0, 1, 0, 0);
    g_tm_is_identity = true;
}
void my_Tm(fz_context* ctx, pdf_processor* p, float a, float b, float c, float d, float e, float f) {
    if (g_tm_is_identity && a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0)
        return;
    g_tm_is_identity = false;
    g_ops.Tm(ctx, p, a, b, c, d, e, f);
}
void my_Td(fz_context* ctx, pdf_processor* p, float x, float y) {
    g_tm_is_identity = false;
    g_ops.Td(ctx, p, x, y);
}
void my_TD(fz_context* ctx, pdf_processor* p, float x, float y) {
    g_tm_is_identity = false;
    g_ops.TD(ctx, p, x, y);
}
void my_Tstar(fz_context* ctx, pdf_processor* p) {
    g_tm_is_identity = false;
    g_ops.Tstar(ctx, p);
}
void my_TJ(fz_context* ctx, pdf_processor* p, pdf_obj* array) {
    g_tm_is_identity = false;
    g_ops.TJ(ctx, p, array);
}
void my_Tj(fz_context* ctx, pdf_processor* p, char* s, size_t n) {
    g_tm_is_identity = false;
    g_ops.Tj(ctx, p, s, n);
}
void my_squote(fz_context* ctx, pdf_processor* p, char* s, size_t n) {
    g_tm_is_identity = false;
    g_ops.squote(ctx, p, s, n);
}
void my_dquote(fz_context* ctx, pdf_processor* p, float aw, float ac, char* s, size_t n) {
    g_tm_is_identity = false;
    g_ops.dquote(ctx, p, aw, ac, s, n);
}

// New buffer holding contents (a stream or an array of streams) with an
// identity Tm after every BT. Engine errors propagate (called inside fz_try).
fz_buffer* with_explicit_text_matrix(fz_context* ctx, pdf_document* doc, pdf_obj* res, pdf_obj* contents) {
    fz_buffer* buf = fz_new_buffer(ctx, 1024);
    pdf_processor* proc = nullptr;
    fz_var(proc);
    fz_try(ctx) {
        proc = pdf_new_buffer_processor(ctx, buf, 0, 0);
        // Pictures are written back by name only: nothing needs them decoded.
        // Left on, the interpreter loads every picture the content draws, and
        // a picture loaded here is never released (it stays referenced from
        // the resource store after the document is gone).
        proc->requirements = static_cast<pdf_processor_requirements>(0);
        g_ops = {proc->op_BT,    proc->op_Tm, proc->op_Td,     proc->op_TD,    proc->op_Tstar,
                 proc->op_TJ,    proc->op_Tj, proc->op_squote, proc->op_dquote};
        proc->op_BT = my_BT;
        proc->op_Tm = my_Tm;
        proc->op_Td = my_Td;
        proc->op_TD = my_TD;
        proc->op_Tstar = my_Tstar;
        proc->op_TJ = my_TJ;
        proc->op_Tj = my_Tj;
        proc->op_squote = my_squote;
        proc->op_dquote = my_dquote;
        g_tm_is_identity = false;
        pdf_process_contents(ctx, proc, doc, res, contents, nullptr, nullptr);
        pdf_close_processor(ctx, proc);
    }
    fz_always(ctx) {
        pdf_drop_processor(ctx, proc);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, buf);
        fz_rethrow(ctx);
    }
    return buf;
}

// The same for every form XObject reachable from res. Rewriting a form shared
// with other pages is harmless: the result draws exactly the same.
void normalise_forms(fz_context* ctx, pdf_document* doc, pdf_obj* res, int depth) {
    if (depth > 16)
        return;
    pdf_obj* xobjects = pdf_dict_get(ctx, res, PDF_NAME(XObject));
    const int n = pdf_dict_len(ctx, xobjects);
    for (int i = 0; i < n; ++i) {
        pdf_obj* form = pdf_dict_get_val(ctx, xobjects, i);
        if (!pdf_is_stream(ctx, form) || !pdf_name_eq(ctx, pdf_dict_get(ctx, form, PDF_NAME(Subtype)), PDF_NAME(Form)))
            continue;
        if (pdf_mark_obj(ctx, form))
            continue;  // already on the way down: a cycle
        fz_buffer* buf = nullptr;
        fz_var(buf);
        fz_try(ctx) {
            pdf_obj* form_res = pdf_dict_get(ctx, form, PDF_NAME(Resources));
            if (!form_res)
                form_res = res;
            buf = with_explicit_text_matrix(ctx, doc, form_res, form);
            pdf_update_stream(ctx, doc, form, buf, 0);
            normalise_forms(ctx, doc, form_res, depth + 1);
        }
        fz_always(ctx) {
            fz_drop_buffer(ctx, buf);
            pdf_unmark_obj(ctx, form);
        }
        fz_catch(ctx) {
            fz_rethrow(ctx);
        }
    }
}

void normalise_text_objects(fz_context* ctx, pdf_document* doc, pdf_page* page) {
    pdf_obj* res = pdf_page_resources(ctx, page);
    pdf_obj* contents = pdf_page_contents(ctx, page);
    fz_buffer* buf = with_explicit_text_matrix(ctx, doc, res, contents);
    fz_try(ctx) {
        pdf_dict_put_drop(ctx, page->obj, PDF_NAME(Contents), pdf_add_stream(ctx, doc, buf, nullptr, 0));
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    normalise_forms(ctx, doc, res, 0);
}

}  // namespace

namespace {

// A redaction mark over area, limited to quad when one is given. Both are in
// page units (as shown, y down): the engine turns them into the page's own
// space, rotation and offset boxes included.
void add_mark(detail::PageState& p, const fz_rect& area, const fz_quad* quad) {
    p.marks.push_back(quad ? *quad : fz_quad_from_rect(area));
    pdf_page* page = p.ppage;
    pdf_annot* annot = nullptr;
    fz_var(annot);
    engine_call(
        [&](fz_context* ctx) {
            annot = pdf_create_annot(ctx, page, PDF_ANNOT_REDACT);
            pdf_set_annot_rect(ctx, annot, area);
            if (quad)
                pdf_set_annot_quad_points(ctx, annot, 1, quad);
        },
        [&](fz_context* ctx) { pdf_drop_annot(ctx, annot); });
}

}  // namespace

void Page::add_redaction(const Rect& r) {
    detail::PageState& p = detail::need(impl_);
    for (double v : {r.x0, r.y0, r.x1, r.y1})
        if (!std::isfinite(v))
            fail("invalid rectangle");
    add_mark(p,
             fz_make_rect(static_cast<float>(std::min(r.x0, r.x1)), static_cast<float>(std::min(r.y0, r.y1)),
                          static_cast<float>(std::max(r.x0, r.x1)), static_cast<float>(std::max(r.y0, r.y1))),
             nullptr);
}

void Page::add_redaction(std::span<const Point> quad) {
    detail::PageState& p = detail::need(impl_);
    if (quad.size() != 4)
        fail("a redaction quadrilateral needs four corners");
    fz_quad q{};
    fz_point* corners[4] = {&q.ul, &q.ur, &q.lr, &q.ll};
    double x0 = quad[0].x, y0 = quad[0].y, x1 = x0, y1 = y0;
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(quad[i].x) || !std::isfinite(quad[i].y))
            fail("invalid quadrilateral");
        *corners[i] = fz_make_point(static_cast<float>(quad[i].x), static_cast<float>(quad[i].y));
        x0 = std::min(x0, quad[i].x);
        y0 = std::min(y0, quad[i].y);
        x1 = std::max(x1, quad[i].x);
        y1 = std::max(y1, quad[i].y);
    }
    add_mark(p,
             fz_make_rect(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                          static_cast<float>(y1)),
             &q);
}

void Page::apply_redactions() {
    detail::PageState& p = detail::need(impl_);
    pdf_redact_options opts{};
    opts.black_boxes = 1;
    opts.image_method = PDF_REDACT_IMAGE_PIXELS;  // blank the picture pixels under a mark
    // Drawings lying wholly under a mark go; one that crosses a mark's edge
    // stays, as it shows outside the mark, and is painted over inside it.
    opts.line_art = PDF_REDACT_LINE_ART_REMOVE_IF_COVERED;
    pdf_document* doc = p.pdf_doc();
    pdf_page* page = p.ppage;
    const std::vector<fz_quad>& marks = p.marks;
    engine_call([&](fz_context* ctx) {
        bool marked = false;
        for (pdf_annot* a = pdf_first_annot(ctx, page); a && !marked; a = pdf_next_annot(ctx, a))
            marked = pdf_annot_type(ctx, a) == PDF_ANNOT_REDACT;
        if (!marked)
            return;  // leaves the lambda, not the fz_try block
        normalise_text_objects(ctx, doc, page);
        pdf_redact_page(ctx, doc, page, &opts);
        // Notes, links, stamps and form fields over a mark would still show
        // or carry what it hides.
        detail::remove_annotations_over(ctx, page, marks);
    });
    p.marks.clear();
}

}  // namespace korvane::pdf
