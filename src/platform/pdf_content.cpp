// Page content plumbing shared by the drawing operations: appending content
// streams in page units and naming new resources.
#include "platform/pdf_internal.h"

#include <cmath>
#include <cstdio>

namespace korvane::pdf::detail {

// Prints four decimals, then strips trailing zeros and a bare point: 12.5 goes from "12.5000" to
// "12.5", and 3 from "3.0000" through "3." to "3". The fixed format matters because PDF numbers
// have no exponent form.
std::string num(double v) {
    if (!std::isfinite(v))
        fail("invalid number in drawing");
    // The largest double prints 309 digits before the point, so sign, point, decimals and
    // terminator still fit.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    // Stripping stops at the decimal point, so the zeros of 100 survive: "100.0000" becomes
    // "100.", not "1".
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative such as -0.00001 rounds to "-0.0000" and is down to "-0" by now.
    if (s == "-0")
        s = "0";
    return s;
}

std::string rgb(Rgb c) {
    // The check comes before the clamp, which would quietly turn an infinity into 0 or 1. Finite
    // values out of range are accepted and clamped, so 1.2 is written as 1.
    auto channel = [](double v) {
        if (!std::isfinite(v))
            fail("invalid colour");
        return num(std::clamp(v, 0.0, 1.0));
    };
    return channel(c.r) + " " + channel(c.g) + " " + channel(c.b);
}

namespace {

// Matrix taking page units (as the page is shown: after /Rotate and the crop
// box, y down) to the page's own PDF space.
std::string page_to_pdf_cm(const PageState& p) {
    fz_matrix ctm{};
    pdf_page* page = p.ppage;
    engine_call([&](fz_context* ctx) { pdf_page_transform(ctx, page, nullptr, &ctm); });
    // The engine's matrix goes from PDF space to the page as shown, so drawing needs its inverse.
    // For an unrotated page 792 units high with its crop box at the origin, both are 1 0 0 -1 0
    // 792: y = 0 at the top maps to 792.
    const fz_matrix inv = fz_invert_matrix(ctm);
    return num(inv.a) + " " + num(inv.b) + " " + num(inv.c) + " " + num(inv.d) + " " +
           num(inv.e) + " " + num(inv.f) + " cm\n";
}

// New indirect stream holding text; the caller drops the reference.
pdf_obj* add_text_stream(fz_context* ctx, pdf_document* doc, const char* text, size_t len) {
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(text), len);
    pdf_obj* ref = nullptr;
    fz_try(ctx) {
        ref = pdf_add_stream(ctx, doc, buf, nullptr, 0);
    }
    // The new stream object holds its own reference to the buffer, so this one is dropped on
    // success and failure alike.
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return ref;
}

// Appends the page's current content streams (an array's items, or the one
// stream) to arr.
void push_contents(fz_context* ctx, pdf_obj* arr, pdf_obj* contents) {
    // Items are pushed as the references they are, so the streams themselves are not copied. A
    // page without contents adds nothing to arr.
    if (pdf_is_array(ctx, contents)) {
        const int n = pdf_array_len(ctx, contents);
        for (int i = 0; i < n; ++i)
            pdf_array_push(ctx, arr, pdf_array_get(ctx, contents, i));
    } else if (contents) {
        pdf_array_push(ctx, arr, contents);
    }
}

// Brackets the old streams between q and Q, so that a matrix, clip or colour they leave set cannot
// affect what is appended later: [a b] becomes [q a b Q]. The page is changed only by the last
// step, and the flag is set after that, so a failure leaves the old contents in place and the next
// append tries again.
void wrap_existing_contents(PageState& p) {
    pdf_document* doc = p.pdf_doc();
    pdf_obj* page_obj = p.ppage->obj;
    pdf_obj* arr = nullptr;
    // Assigned inside the engine call and read by its cleanup, possibly after a longjmp, so the
    // value must not be lost in a register.
    fz_var(arr);
    engine_call(
        [&](fz_context* ctx) {
            pdf_obj* contents = pdf_dict_get(ctx, page_obj, PDF_NAME(Contents));
            arr = pdf_new_array(ctx, doc, 4);
            pdf_array_push_drop(ctx, arr, add_text_stream(ctx, doc, "q\n", 2));
            push_contents(ctx, arr, contents);
            pdf_array_push_drop(ctx, arr, add_text_stream(ctx, doc, "\nQ\n", 3));
            // A fresh array: a /Contents array shared with other pages stays as it was.
            pdf_dict_put(ctx, page_obj, PDF_NAME(Contents), arr);
        },
        [&](fz_context* ctx) { pdf_drop_obj(ctx, arr); });
    p.contents_wrapped = true;
}

// Gives the page its own resource dictionary, so that names added to it do not appear on other
// pages that inherit or share the old one.
void make_resources_own(PageState& p) {
    pdf_document* doc = p.pdf_doc();
    pdf_obj* page_obj = p.ppage->obj;
    engine_call([&](fz_context* ctx) {
        pdf_obj* inherited = pdf_resolve_indirect(ctx, pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources)));
        pdf_obj* own = pdf_is_dict(ctx, inherited) ? pdf_copy_dict(ctx, inherited) : pdf_new_dict(ctx, doc, 4);
        pdf_dict_put_drop(ctx, page_obj, PDF_NAME(Resources), own);
        // The copy above is shallow, so these dictionaries would still be shared and are copied
        // too. Other kinds stay shared: a new kind passed to add_page_resource has to be listed
        // here first.
        pdf_obj* kinds[] = {PDF_NAME(Font), PDF_NAME(XObject)};
        for (pdf_obj* kind : kinds) {
            pdf_obj* sub = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, own, kind));
            if (pdf_is_dict(ctx, sub))
                pdf_dict_put_drop(ctx, own, kind, pdf_copy_dict(ctx, sub));
            else if (sub)
                pdf_dict_del(ctx, own, kind);  // not a dictionary: unusable anyway
        }
    });
    p.own_resources = true;
}

}  // namespace

// Adds ops as a stream of its own, with its own q and Q, so that no state carries over to the next
// append. Wrapping has to come first, or the new stream would end up inside the bracket around the
// old content.
void append_page_content(PageState& p, const std::string& ops) {
    if (!p.contents_wrapped)
        wrap_existing_contents(p);
    if (p.to_pdf_cm.empty())
        p.to_pdf_cm = page_to_pdf_cm(p);  // the page's transform does not change
    // ops must end in white space, or its last operator would run into the closing Q.
    const std::string stream = p.doc->added_mark + ("q\n" + p.to_pdf_cm + ops + "Q\n");
    pdf_document* doc = p.pdf_doc();
    pdf_obj* page_obj = p.ppage->obj;
    pdf_obj* arr = nullptr;
    fz_var(arr);
    engine_call(
        [&](fz_context* ctx) {
            pdf_obj* contents = pdf_dict_get(ctx, page_obj, PDF_NAME(Contents));
            // Only an array held directly by the page is extended in place. An indirect one may
            // serve other pages too, so its items go into a new array instead.
            if (pdf_is_array(ctx, contents) && !pdf_is_indirect(ctx, contents)) {
                pdf_array_push_drop(ctx, contents, add_text_stream(ctx, doc, stream.data(), stream.size()));
            } else {
                // Applying redactions replaced the array by one stream.
                arr = pdf_new_array(ctx, doc, 2);
                push_contents(ctx, arr, contents);
                pdf_array_push_drop(ctx, arr, add_text_stream(ctx, doc, stream.data(), stream.size()));
                pdf_dict_put(ctx, page_obj, PDF_NAME(Contents), arr);
            }
        },
        [&](fz_context* ctx) { pdf_drop_obj(ctx, arr); });
}

// Returns the name under which content streams can refer to obj. With prefix "F" and the counter
// at 3 it tries FK3, then FK4 if that is taken, and leaves the counter at 5.
std::string add_page_resource(PageState& p, pdf_obj* kind, const char* prefix, pdf_obj* obj) {
    if (!p.own_resources)
        make_resources_own(p);
    pdf_obj* page_obj = p.ppage->obj;
    char name[64] = {};
    int n = p.next_name;
    engine_call([&](fz_context* ctx) {
        pdf_obj* res = pdf_dict_get(ctx, page_obj, PDF_NAME(Resources));
        pdf_obj* dict = pdf_dict_get(ctx, res, kind);
        if (!dict)
            dict = pdf_dict_put_dict(ctx, res, kind, 4);
        // Names such as F1 or Im1 may already be taken by the page's own content.
        do {
            std::snprintf(name, sizeof name, "%sK%d", prefix, n++);
        } while (pdf_dict_gets(ctx, dict, name));
        pdf_dict_puts(ctx, dict, name, obj);
    });
    // Stored only once the engine call has succeeded. The counter is shared by all kinds and
    // prefixes, so gaps in the numbering are normal.
    p.next_name = n;
    return name;
}

// A stream that already has a filter is left alone, so compressed data is not packed twice.
void deflate_if_raw(fz_context* ctx, pdf_document* doc, pdf_obj* ref) {
    if (!ref || !pdf_is_stream(ctx, ref) || pdf_dict_get(ctx, ref, PDF_NAME(Filter)))
        return;
    fz_buffer* raw = nullptr;
    fz_buffer* packed = nullptr;
    unsigned char* data = nullptr;
    fz_var(raw);
    fz_var(packed);
    fz_var(data);
    fz_try(ctx) {
        raw = pdf_load_raw_stream(ctx, ref);
        size_t len = 0;
        data = fz_new_deflated_data_from_buffer(ctx, &len, raw, FZ_DEFLATE_DEFAULT);
        packed = fz_new_buffer_from_data(ctx, data, len);
        data = nullptr;  // owned by packed now
        pdf_dict_put(ctx, ref, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        pdf_dict_del(ctx, ref, PDF_NAME(DecodeParms));
        pdf_update_stream(ctx, doc, ref, packed, 1);
    }
    fz_always(ctx) {
        fz_free(ctx, data);
        fz_drop_buffer(ctx, packed);
        fz_drop_buffer(ctx, raw);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

}  // namespace korvane::pdf::detail
