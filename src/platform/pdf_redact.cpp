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
#include <type_traits>

namespace korvane::pdf {

using detail::engine_call;
using detail::fail;

namespace {

// A processor of ours in front of the engine's buffer processor: every
// operator goes on to it, and a text object always starts from an identity
// matrix. Its state is its own, so passes on several threads never meet.
struct TextMatrixFix {
    pdf_processor super;
    pdf_processor* chain;  // kept reference
    // True while the text matrix is known to be the identity set at BT: a Tm
    // to the identity is then redundant, which keeps repeated passes from
    // piling up Tm operators.
    bool tm_is_identity;
};

pdf_processor* chain_of(pdf_processor* p) {
    return reinterpret_cast<TextMatrixFix*>(p)->chain;
}

// Passes operator Member on to the chained processor.
template <auto Member>
struct Forward;
template <class R, class... Args, R (*pdf_processor::*Member)(fz_context*, pdf_processor*, Args...)>
struct Forward<Member> {
    static R call(fz_context* ctx, pdf_processor* p, Args... args) {
        pdf_processor* chain = chain_of(p);
        if (chain->*Member)
            return (chain->*Member)(ctx, chain, args...);
        if constexpr (!std::is_void_v<R>)
            return R();
    }
};

// The operators that move the text position leave the identity behind.
template <auto Member>
struct Moves;
template <class... Args, void (*pdf_processor::*Member)(fz_context*, pdf_processor*, Args...)>
struct Moves<Member> {
    static void call(fz_context* ctx, pdf_processor* p, Args... args) {
        reinterpret_cast<TextMatrixFix*>(p)->tm_is_identity = false;
        Forward<Member>::call(ctx, p, args...);
    }
};

void fix_BT(fz_context* ctx, pdf_processor* p) {
    auto* fix = reinterpret_cast<TextMatrixFix*>(p);
    pdf_processor* chain = fix->chain;
    chain->op_BT(ctx, chain);
    chain->op_Tm(ctx, chain, 1, 0, 0, 1, 0, 0);
    fix->tm_is_identity = true;
}

void fix_Tm(fz_context* ctx, pdf_processor* p, float a, float b, float c, float d, float e, float f) {
    auto* fix = reinterpret_cast<TextMatrixFix*>(p);
    if (fix->tm_is_identity && a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0)
        return;
    fix->tm_is_identity = false;
    fix->chain->op_Tm(ctx, fix->chain, a, b, c, d, e, f);
}

void fix_close(fz_context* ctx, pdf_processor* p) {
    pdf_close_processor(ctx, chain_of(p));
}

void fix_drop(fz_context* ctx, pdf_processor* p) {
    pdf_drop_processor(ctx, chain_of(p));
}

// Takes the reference to chain (also on failure).
pdf_processor* new_text_matrix_fix(fz_context* ctx, pdf_processor* chain) {
    TextMatrixFix* fix = nullptr;
    fz_var(fix);
    fz_try(ctx) {
        fix = static_cast<TextMatrixFix*>(pdf_new_processor(ctx, sizeof(TextMatrixFix)));
    }
    fz_catch(ctx) {
        pdf_drop_processor(ctx, chain);
        fz_rethrow(ctx);
    }
    fix->chain = chain;
    pdf_processor* p = &fix->super;
    p->close_processor = fix_close;
    p->drop_processor = fix_drop;
    p->push_resources = Forward<&pdf_processor::push_resources>::call;
    p->pop_resources = Forward<&pdf_processor::pop_resources>::call;
#define KORVANE_FORWARD(op) p->op = Forward<&pdf_processor::op>::call;
#define KORVANE_MOVES(op) p->op = Moves<&pdf_processor::op>::call;
    KORVANE_FORWARD(op_w) KORVANE_FORWARD(op_j) KORVANE_FORWARD(op_J) KORVANE_FORWARD(op_M) KORVANE_FORWARD(op_d)
    KORVANE_FORWARD(op_ri) KORVANE_FORWARD(op_i) KORVANE_FORWARD(op_gs_begin) KORVANE_FORWARD(op_gs_BM)
    KORVANE_FORWARD(op_gs_ca) KORVANE_FORWARD(op_gs_CA) KORVANE_FORWARD(op_gs_SMask) KORVANE_FORWARD(op_gs_end)
    KORVANE_FORWARD(op_q) KORVANE_FORWARD(op_Q) KORVANE_FORWARD(op_cm) KORVANE_FORWARD(op_m) KORVANE_FORWARD(op_l)
    KORVANE_FORWARD(op_c) KORVANE_FORWARD(op_v) KORVANE_FORWARD(op_y) KORVANE_FORWARD(op_h) KORVANE_FORWARD(op_re)
    KORVANE_FORWARD(op_S) KORVANE_FORWARD(op_s) KORVANE_FORWARD(op_F) KORVANE_FORWARD(op_f) KORVANE_FORWARD(op_fstar)
    KORVANE_FORWARD(op_B) KORVANE_FORWARD(op_Bstar) KORVANE_FORWARD(op_b) KORVANE_FORWARD(op_bstar)
    KORVANE_FORWARD(op_n) KORVANE_FORWARD(op_W) KORVANE_FORWARD(op_Wstar) KORVANE_FORWARD(op_ET)
    KORVANE_FORWARD(op_Tc) KORVANE_FORWARD(op_Tw) KORVANE_FORWARD(op_Tz) KORVANE_FORWARD(op_TL)
    KORVANE_FORWARD(op_Tf) KORVANE_FORWARD(op_Tr) KORVANE_FORWARD(op_Ts) KORVANE_MOVES(op_Td) KORVANE_MOVES(op_TD)
    KORVANE_MOVES(op_Tstar) KORVANE_MOVES(op_TJ) KORVANE_MOVES(op_Tj) KORVANE_MOVES(op_squote)
    KORVANE_MOVES(op_dquote) KORVANE_FORWARD(op_d0) KORVANE_FORWARD(op_d1) KORVANE_FORWARD(op_CS)
    KORVANE_FORWARD(op_cs) KORVANE_FORWARD(op_SC_pattern) KORVANE_FORWARD(op_sc_pattern)
    KORVANE_FORWARD(op_SC_shade) KORVANE_FORWARD(op_sc_shade) KORVANE_FORWARD(op_SC_color)
    KORVANE_FORWARD(op_sc_color) KORVANE_FORWARD(op_G) KORVANE_FORWARD(op_g) KORVANE_FORWARD(op_RG)
    KORVANE_FORWARD(op_rg) KORVANE_FORWARD(op_K) KORVANE_FORWARD(op_k) KORVANE_FORWARD(op_BI)
    KORVANE_FORWARD(op_sh) KORVANE_FORWARD(op_Do_image) KORVANE_FORWARD(op_Do_form) KORVANE_FORWARD(op_MP)
    KORVANE_FORWARD(op_DP) KORVANE_FORWARD(op_BMC) KORVANE_FORWARD(op_BDC) KORVANE_FORWARD(op_EMC)
    KORVANE_FORWARD(op_BX) KORVANE_FORWARD(op_EX) KORVANE_FORWARD(op_gs_OP) KORVANE_FORWARD(op_gs_op)
    KORVANE_FORWARD(op_gs_OPM) KORVANE_FORWARD(op_gs_UseBlackPtComp) KORVANE_FORWARD(op_END)
#undef KORVANE_FORWARD
#undef KORVANE_MOVES
    p->op_BT = fix_BT;
    p->op_Tm = fix_Tm;
    // Pictures are written back by name only: nothing needs them decoded.
    // Left on, the interpreter loads every picture the content draws, and
    // a picture loaded here is never released (it stays referenced from
    // the resource store after the document is gone).
    p->requirements = static_cast<pdf_processor_requirements>(0);
    return p;
}

// New buffer holding contents (a stream or an array of streams) with an
// identity Tm after every BT. Engine errors propagate (called inside fz_try).
fz_buffer* with_explicit_text_matrix(fz_context* ctx, pdf_document* doc, pdf_obj* res, pdf_obj* contents) {
    fz_buffer* buf = fz_new_buffer(ctx, 1024);
    pdf_processor* proc = nullptr;
    fz_var(proc);
    fz_try(ctx) {
        proc = new_text_matrix_fix(ctx, pdf_new_buffer_processor(ctx, buf, 0, 0));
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
        // A page's thumbnail and an application's private copy of it would
        // still show what the marks took away.
        pdf_dict_del(ctx, page->obj, PDF_NAME(Thumb));
        pdf_dict_del(ctx, page->obj, PDF_NAME(PieceInfo));
        // Notes, links, stamps and form fields over a mark would still show
        // or carry what it hides.
        detail::remove_annotations_over(ctx, page, marks);
    });
    p.marks.clear();
}

}  // namespace korvane::pdf
