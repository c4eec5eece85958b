// Two mends of files that lie about their structure, made when a document
// is opened or before it is edited:
//
// - A page tree whose counts claim pages it does not hold (a 600-byte file
//   can claim a million) is rebuilt from the pages it really holds, so that
//   every page the engine reports can be loaded and nothing sized by the
//   count grows without bound.
// - References to objects the file does not hold become null before the
//   document is edited. The engine numbers new objects from the end of the
//   cross-reference table; a reference past that end would otherwise name
//   whatever the edit creates next (a page of another page's content).
#include "platform/pdf_internal.h"

#include <vector>

namespace korvane::pdf::detail {

namespace {

// Pages of the tree in order, as the engine finds them: /Pages nodes are
// walked, /Page leaves taken; a kid without /Type counts as a node when it
// has /Kids and no /MediaBox (as the engine's own look-up decides). Each
// object is taken once: a node or page listed twice, or a cycle, adds
// nothing the second time. Missing kids and other objects are passed over.
// Returns false when the tree is not exactly what the count says.
bool collect_pages(fz_context* ctx, pdf_document* doc, unsigned char* seen, int xref_len, pdf_obj** stack,
                   int capacity, pdf_obj** pages, int* found, int claimed) {
    bool exact = true;
    int top = 0;
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    if (!pdf_is_dict(ctx, root))
        return claimed == 0;
    stack[top++] = root;
    while (top > 0) {
        pdf_obj* node = stack[--top];
        if (!pdf_is_dict(ctx, node)) {
            exact = false;  // a missing or broken kid
            continue;
        }
        const int num = pdf_to_num(ctx, node);
        if (pdf_is_indirect(ctx, node)) {
            if (num <= 0 || num >= xref_len || seen[num]) {
                exact = false;
                continue;
            }
            seen[num] = 1;
        }
        pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        const bool is_node = node == root || (type ? pdf_name_eq(ctx, type, PDF_NAME(Pages))
                                                   : pdf_is_array(ctx, kids) &&
                                                         !pdf_dict_get(ctx, node, PDF_NAME(MediaBox)));
        if (!is_node) {
            if (type && !pdf_name_eq(ctx, type, PDF_NAME(Page))) {
                exact = false;  // something else hung in the tree
                continue;
            }
            if (!pdf_is_indirect(ctx, node))
                exact = false;  // a page written inline: made an object of its own below
            if (*found >= capacity) {
                exact = false;  // more inline pages than objects: the rest are left out
                continue;
            }
            pages[(*found)++] = node;
            continue;
        }
        const int n = pdf_array_len(ctx, kids);
        if (n > capacity - top) {
            exact = false;
            continue;
        }
        for (int i = n - 1; i >= 0; --i)  // first kid on top: pages come out in order
            stack[top++] = pdf_array_get(ctx, kids, i);
    }
    return exact && *found == claimed;
}

}  // namespace

void settle_page_tree(DocState& state) {
    pdf_document* doc = state.pdf;
    if (!doc)
        return;
    int xref_len = 0;
    int claimed = 0;
    engine_call([&](fz_context* ctx) {
        xref_len = pdf_xref_len(ctx, doc);
        // The count as the file states it: negative and absent ones included.
        claimed = pdf_to_int(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages/Count"));
    });
    if (xref_len <= 0)
        return;
    // Every distinct object is visited once, so the walk is bounded by the
    // file's own objects, whatever the counts say.
    const auto size = static_cast<std::size_t>(xref_len) + 1;
    std::vector<unsigned char> seen(size, 0);
    std::vector<pdf_obj*> stack(size, nullptr);
    std::vector<pdf_obj*> pages(size, nullptr);
    int found = 0;
    bool exact = true;
    unsigned char* seen_at = seen.data();
    pdf_obj** stack_at = stack.data();
    pdf_obj** pages_at = pages.data();
    const int capacity = static_cast<int>(size);
    engine_call([&](fz_context* ctx) {
        exact = collect_pages(ctx, doc, seen_at, xref_len, stack_at, capacity, pages_at, &found, claimed);
    });
    if (exact)
        return;

    // Rebuilt as one node holding the pages found, each carrying what it
    // inherited from the nodes it hung from.
    engine_call([&](fz_context* ctx) {
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        if (!pdf_is_dict(ctx, root)) {
            pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
            if (!pdf_is_dict(ctx, catalog))
                fz_throw(ctx, FZ_ERROR_FORMAT, "the document has no catalogue");
            root = pdf_add_new_dict(ctx, doc, 3);
            pdf_dict_put_drop(ctx, catalog, PDF_NAME(Pages), root);
        }
        pdf_obj* kids = pdf_new_array(ctx, doc, found > 0 ? found : 1);
        fz_try(ctx) {
            for (int i = 0; i < found; ++i) {
                pdf_obj* page = pages_at[i];
                pdf_flatten_inheritable_page_items(ctx, page);
                if (!pdf_is_indirect(ctx, page))
                    page = pdf_add_object(ctx, doc, page);
                else
                    pdf_keep_obj(ctx, page);
                // The new tree holds the page before it is changed: the
                // change can fail (a damaged file repaired on the way may no
                // longer hold the page), and the reference taken above must
                // not be lost with it.
                pdf_array_push_drop(ctx, kids, page);
                pdf_dict_put(ctx, page, PDF_NAME(Parent), root);
            }
            pdf_dict_put(ctx, root, PDF_NAME(Type), PDF_NAME(Pages));
            pdf_dict_put(ctx, root, PDF_NAME(Kids), kids);
            pdf_dict_put_int(ctx, root, PDF_NAME(Count), found);
            pdf_dict_del(ctx, root, PDF_NAME(Parent));
        }
        fz_always(ctx) {
            pdf_drop_obj(ctx, kids);
        }
        fz_catch(ctx) {
            fz_rethrow(ctx);
        }
    });
}

void drop_dangling_references(DocState& state) {
    pdf_document* doc = state.pdf;
    if (!doc)
        return;
    int xref_len = 0;
    engine_call([&](fz_context* ctx) { xref_len = pdf_xref_len(ctx, doc); });
    if (xref_len <= 0)
        return;
    // Objects reachable from the trailer, each once; direct arrays and
    // dictionaries are walked inside the object that holds them.
    const auto size = static_cast<std::size_t>(xref_len) + 1;
    std::vector<unsigned char> seen(size, 0);
    std::vector<pdf_obj*> stack;
    stack.reserve(1024);
    engine_call([&](fz_context* ctx) { stack.push_back(pdf_trailer(ctx, doc)); });
    std::vector<pdf_obj*> found;  // containers met in one object, walked next
    while (!stack.empty()) {
        pdf_obj* container = stack.back();
        stack.pop_back();
        found.clear();
        int len = 0;
        bool is_dict = false;
        engine_call([&](fz_context* ctx) {
            is_dict = pdf_is_dict(ctx, container);
            len = is_dict ? pdf_dict_len(ctx, container) : pdf_array_len(ctx, container);
        });
        // One entry at a time: the loop stays in C++, each engine call
        // touches one value.
        for (int i = 0; i < len; ++i) {
            pdf_obj* value = nullptr;
            bool dangling = false, walk = false;
            engine_call([&](fz_context* ctx) {
                value = is_dict ? pdf_dict_get_val(ctx, container, i) : pdf_array_get(ctx, container, i);
                if (pdf_is_indirect(ctx, value)) {
                    const int num = pdf_to_num(ctx, value);
                    if (num <= 0 || num >= pdf_xref_len(ctx, doc)) {
                        dangling = true;
                    } else if (num < xref_len && !seen[static_cast<std::size_t>(num)]) {
                        seen[static_cast<std::size_t>(num)] = 1;
                        pdf_obj* target = pdf_resolve_indirect(ctx, value);
                        walk = pdf_is_dict(ctx, target) || pdf_is_array(ctx, target);
                        value = target;
                    }
                } else {
                    walk = pdf_is_dict(ctx, value) || pdf_is_array(ctx, value);
                }
                if (dangling) {
                    if (is_dict)
                        pdf_dict_put(ctx, container, pdf_dict_get_key(ctx, container, i), PDF_NULL);
                    else
                        pdf_array_put(ctx, container, i, PDF_NULL);
                }
            });
            if (walk)
                found.push_back(value);
        }
        stack.insert(stack.end(), found.begin(), found.end());
    }
}

}  // namespace korvane::pdf::detail
