// Taking censored words out of the places of a document that are not page
// content: document information, XMP metadata, bookmarks, page labels,
// annotations, form fields and attached files.
#include "platform/pdf_internal.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace korvane::pdf {

using detail::engine_call;

namespace {

// Three characters whatever the length of the word, so a blot does not give that length away. Used
// for text strings; byte strings and the XMP packet take the ASCII "xxx" instead.
const QString kBlot = QStringLiteral("\u2588\u2588\u2588");  // what a removed word becomes
// The walks start at depth 0, so levels 0 to 63 are handled.
constexpr int kMaxDepth = 64;                                 // trees nested deeper are not followed

// One pass over one document. The walkers find strings through borrowed engine objects, replace
// them in place and count in report. They share visited_, so an indirect object marked by one
// walker is passed over by the next, which makes the order of the calls in scrub_words matter.
class Scrubber {
public:
    Scrubber(pdf_document* doc, const std::vector<std::string>& words,
             const std::function<bool(const std::string&)>& keep)
        : doc_(doc), keep_(keep) {
        for (const std::string& w : words)
            words_.push_back(QString::fromStdString(w));
    }

    // Counts changed objects, not replaced words: an annotation with hits in both Contents and T
    // adds one. The document information adds one for each changed entry other than the title,
    // which is only a flag.
    ScrubReport report;

    // Replaces the words in text; true when it changed.
    bool scrub(QString& text, const QString& blot) {
        bool changed = false;
        // Matches are substrings in either case, not whole words: with the word "art", "Party"
        // becomes "P" + blot + "y".
        for (const QString& w : words_) {
            // The text is tested first, so keep_ is asked only about words that really occur
            // somewhere.
            if (!text.contains(w, Qt::CaseInsensitive) || kept(w))
                continue;
            text.replace(w, blot, Qt::CaseInsensitive);
            changed = true;
        }
        return changed;
    }

    // The string under key of dict, scrubbed in place; true when it changed.
    bool scrub_key(pdf_obj* dict, const char* key) {
        pdf_obj* v = nullptr;
        engine_call([&](fz_context* ctx) { v = pdf_dict_gets(ctx, dict, key); });
        const std::optional<std::string> fresh = scrubbed_text(v);
        if (!fresh)
            return false;
        // The engine reports errors by longjmp, which skips C++ destructors. The string is
        // therefore built out here and only a plain pointer goes into the call; fresh must outlive
        // it.
        const char* value = fresh->c_str();
        // The engine call takes UTF-8 and picks a PDF text encoding that can hold the blot. The
        // _drop form hands our reference to the new string over to the dictionary.
        engine_call([&](fz_context* ctx) { pdf_dict_puts_drop(ctx, dict, key, pdf_new_text_string(ctx, value)); });
        return true;
    }

    // A byte string (a web address, a file name): removed words become "xxx".
    bool scrub_bytes_key(pdf_obj* dict, const char* key) {
        const char* raw = nullptr;
        size_t len = 0;
        engine_call([&](fz_context* ctx) {
            pdf_obj* v = pdf_dict_gets(ctx, dict, key);
            // The pointer is into the string object itself and is valid only until that object is
            // replaced. The length goes with it because a byte string may hold zero bytes.
            if (pdf_is_string(ctx, v))
                raw = pdf_to_str_buf(ctx, v), len = pdf_to_str_len(ctx, v);
        });
        if (!raw)
            return false;
        QString text = QString::fromUtf8(raw, static_cast<qsizetype>(len));
        // Nothing is written back without a match, so an untouched string keeps its exact bytes,
        // even when they are not valid UTF-8.
        if (!scrub(text, QStringLiteral("xxx")))
            return false;
        const QByteArray bytes = text.toUtf8();
        const char* value = bytes.constData();
        const size_t n = static_cast<size_t>(bytes.size());
        engine_call([&](fz_context* ctx) { pdf_dict_puts_drop(ctx, dict, key, pdf_new_string(ctx, value, n)); });
        return true;
    }

    void info() {
        pdf_obj* info = get_path("Info");
        std::vector<const char*> keys;
        int n = 0;
        // A missing Info dictionary has length 0, which leaves both loops below with nothing to
        // do.
        engine_call([&](fz_context* ctx) { n = std::min(pdf_dict_len(ctx, info), 1000); });
        keys.resize(static_cast<std::size_t>(n));
        // The keys are gathered before anything is replaced, so the dictionary is not changed
        // while it is being walked by index.
        engine_call([&](fz_context* ctx) {
            for (int i = 0; i < n; ++i)
                keys[static_cast<std::size_t>(i)] = pdf_to_name(ctx, pdf_dict_get_key(ctx, info, i));
        });
        for (const char* key : keys) {
            if (!*key || !scrub_key(info, key))
                continue;
            if (std::strcmp(key, "Title") == 0)
                report.title = true;
            else
                ++report.metadata;
        }
    }

    void xmp() {
        pdf_obj* stream = get_path("Root/Metadata");
        fz_buffer* buf = nullptr;
        engine_call([&](fz_context* ctx) {
            // Loading gives the decoded bytes in a buffer that we own and must drop.
            if (pdf_is_stream(ctx, stream))
                buf = pdf_load_stream(ctx, stream);
        });
        if (!buf)
            return;
        QString text;
        {
            unsigned char* data = nullptr;
            const size_t len = fz_buffer_storage(detail::engine(), buf, &data);
            // Copies the bytes, so the buffer can be dropped right after.
            text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
            fz_drop_buffer(detail::engine(), buf);
        }
        if (!scrub(text, QStringLiteral("xxx")))
            return;
        const QByteArray bytes = text.toUtf8();
        fz_buffer* fresh = nullptr;
        // fresh is set inside the guarded call and read in its cleanup; without this its value
        // after a longjmp would be undefined.
        fz_var(fresh);
        pdf_document* doc = doc_;
        engine_call(
            [&](fz_context* ctx) {
                fresh = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                       static_cast<size_t>(bytes.size()));
                // The 0 says the data is not compressed, so the engine removes the old filter
                // entries; left in place, they would make readers decode plain text. The stream
                // takes its own reference and the cleanup drops ours.
                pdf_update_stream(ctx, doc, stream, fresh, 0);
            },
            [&](fz_context* ctx) { fz_drop_buffer(ctx, fresh); });
        ++report.metadata;
    }

    void outline(pdf_obj* item, int depth) {
        // Siblings are followed by the loop and only children by recursion, so a long flat list
        // uses no depth. first_visit comes last because it also marks the item; a Next leading
        // back to a met item ends the loop.
        while (item && depth < kMaxDepth && first_visit(item)) {
            if (scrub_key(item, "Title"))
                ++report.bookmarks;
            outline(get(item, PDF_NAME(First)), depth + 1);
            item = get(item, PDF_NAME(Next));
        }
    }

    // Number and name trees: each leaf value handed to f (with its key for
    // name trees).
    template <class F>
    void tree(pdf_obj* node, pdf_obj* leaf_key, int depth, const F& f) {
        if (!node || depth >= kMaxDepth || !first_visit(node))
            return;
        pdf_obj* leaves = get(node, leaf_key);
        const int n = len(leaves);
        // Leaves are flat key and value pairs, so f gets the array and the key's index and can
        // write either one back. An odd last entry is ignored: with n = 5 the calls are for 0 and
        // 2.
        for (int i = 0; i + 1 < n; i += 2)
            f(leaves, i);
        pdf_obj* kids = get(node, PDF_NAME(Kids));
        for (int i = 0, k = len(kids); i < k; ++i)
            tree(at(kids, i), leaf_key, depth + 1, f);
    }

    void labels() {
        tree(get_path("Root/PageLabels"), PDF_NAME(Nums), 0, [&](pdf_obj* nums, int i) {
            // The entry at i is a page index; the label dictionary follows it, and P is the prefix
            // shown before the number.
            if (scrub_key(at(nums, i + 1), "P"))
                ++report.labels;
        });
    }

    void files() {
        tree(get_path("Root/Names/EmbeddedFiles"), PDF_NAME(Names), 0, [&](pdf_obj* names, int i) {
            bool changed = false;
            // The key of the name tree is a file name too.
            const char* raw = nullptr;
            size_t n = 0;
            engine_call([&](fz_context* ctx) {
                pdf_obj* k = pdf_array_get(ctx, names, i);
                if (pdf_is_string(ctx, k))
                    raw = pdf_to_str_buf(ctx, k), n = pdf_to_str_len(ctx, k);
            });
            if (raw) {
                QString key = QString::fromUtf8(raw, static_cast<qsizetype>(n));
                if (scrub(key, QStringLiteral("xxx"))) {
                    const QByteArray bytes = key.toUtf8();
                    const char* v = bytes.constData();
                    const size_t vn = static_cast<size_t>(bytes.size());
                    engine_call([&](fz_context* ctx) {
                        pdf_array_put_drop(ctx, names, i, pdf_new_string(ctx, v, vn));
                    });
                    changed = true;
                }
            }
            pdf_obj* spec = at(names, i + 1);
            // |= evaluates its right side even when changed is already true. With || the first hit
            // would leave the remaining strings unscrubbed.
            changed |= scrub_bytes_key(spec, "F");
            changed |= scrub_key(spec, "UF");
            changed |= scrub_key(spec, "Desc");
            report.files += changed ? 1 : 0;
        });
    }

    void annotations(int page_count) {
        for (int p = 0; p < page_count; ++p) {
            pdf_obj* annots = nullptr;
            pdf_document* doc = doc_;
            engine_call([&](fz_context* ctx) {
                annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, p), PDF_NAME(Annots));
            });
            for (int i = 0, n = len(annots); i < n; ++i) {
                pdf_obj* a = at(annots, i);
                // Names known to the engine are constants, so comparing pointers is enough. The
                // Widget test must come before first_visit: a field and its widget are often one
                // object, and marking it here would make fields() skip it.
                if (get(a, PDF_NAME(Subtype)) == PDF_NAME(Widget) || !first_visit(a))
                    continue;  // form fields are done with the form
                bool changed = false;
                for (const char* key : {"Contents", "T", "Subj", "RC"})
                    changed |= scrub_key(a, key);
                changed |= scrub_bytes_key(get(a, PDF_NAME(A)), "URI");
                report.annotations += changed ? 1 : 0;
            }
        }
    }

    void fields(pdf_obj* list, int depth) {
        for (int i = 0, n = len(list); i < n && depth < kMaxDepth; ++i) {
            pdf_obj* field = at(list, i);
            if (!first_visit(field))
                continue;
            bool changed = false;
            // Contents is an annotation key, taken here because annotations() leaves widgets to
            // this walk.
            for (const char* key : {"V", "DV", "T", "TU", "TM", "Contents"})
                changed |= scrub_key(field, key);
            // Choices: strings, or [export shown] pairs.
            pdf_obj* opts = get(field, PDF_NAME(Opt));
            for (int k = 0, m = len(opts); k < m; ++k) {
                pdf_obj* o = at(opts, k);
                changed |= scrub_array_item(opts, k);
                for (int j = 0, pairs = len(o); j < pairs; ++j)
                    changed |= scrub_array_item(o, j);
            }
            report.fields += changed ? 1 : 0;
            // Kids may be child fields or widgets; both go through the same steps.
            fields(get(field, PDF_NAME(Kids)), depth + 1);
        }
    }

    // The structure tree of a tagged file: alternate descriptions,
    // replacement text, titles and expansions of its elements.
    void structure(pdf_obj* node, int depth) {
        // K may be a single element, an array or a plain content number. A number has no keys and
        // no K, so the walk ends there by itself.
        if (!node || depth >= kMaxDepth || !first_visit(node))
            return;
        bool is_array = false;
        engine_call([&](fz_context* ctx) { is_array = pdf_is_array(ctx, node); });
        if (is_array) {
            // An array takes a level of its own: an element at depth 0 with an array under K has
            // its children at depth 2.
            for (int i = 0, n = len(node); i < n; ++i)
                structure(at(node, i), depth + 1);
            return;
        }
        bool changed = false;
        for (const char* key : {"Alt", "ActualText", "T", "E"})
            changed |= scrub_key(node, key);
        report.structure += changed ? 1 : 0;
        structure(get(node, PDF_NAME(K)), depth + 1);
    }

    // Follows a slash-separated path from the trailer. A missing step gives null, which the
    // walkers accept as nothing to do.
    pdf_obj* get_path(const char* path) {
        pdf_obj* out = nullptr;
        pdf_document* doc = doc_;
        engine_call([&](fz_context* ctx) { out = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), path); });
        return out;
    }

private:
    // Asks keep_ once per word and remembers the answer, so a word is treated alike throughout the
    // pass.
    bool kept(const QString& word) {
        auto it = kept_.find(word);
        if (it == kept_.end())
            it = kept_.emplace(word, keep_(word.toStdString())).first;
        return it->second;
    }

    bool scrub_array_item(pdf_obj* array, int i) {
        const std::optional<std::string> fresh = scrubbed_text(at(array, i));
        if (!fresh)
            return false;
        const char* value = fresh->c_str();
        engine_call([&](fz_context* ctx) { pdf_array_put_drop(ctx, array, i, pdf_new_text_string(ctx, value)); });
        return true;
    }

    // A text string with the words blotted out (UTF-8); none when v is no
    // text string or holds none of the words.
    std::optional<std::string> scrubbed_text(pdf_obj* v) {
        const char* raw = nullptr;
        engine_call([&](fz_context* ctx) {
            // The engine decodes the string to UTF-8 and keeps the result with the object, so it
            // is borrowed and must be copied before the object is replaced.
            if (pdf_is_string(ctx, v))
                raw = pdf_to_text_string(ctx, v);
        });
        if (!raw)
            return std::nullopt;
        QString text = QString::fromUtf8(raw);
        if (!scrub(text, kBlot))
            return std::nullopt;
        return text.toStdString();
    }

    // Like at(), returns a borrowed reference that must not be dropped, and null when there is no
    // entry. The reference is not resolved, which lets first_visit see its object number.
    static pdf_obj* get(pdf_obj* dict, pdf_obj* key) {
        pdf_obj* out = nullptr;
        engine_call([&](fz_context* ctx) { out = pdf_dict_get(ctx, dict, key); });
        return out;
    }
    static pdf_obj* at(pdf_obj* array, int i) {
        pdf_obj* out = nullptr;
        engine_call([&](fz_context* ctx) { out = pdf_array_get(ctx, array, i); });
        return out;
    }
    // 0 for null or anything that is not an array, so callers loop without checking.
    static int len(pdf_obj* array) {
        int n = 0;
        engine_call([&](fz_context* ctx) { n = pdf_array_len(ctx, array); });
        return n;
    }
    // False for an indirect object met before: loops in a broken file end.
    bool first_visit(pdf_obj* obj) {
        int num = 0;
        // Direct objects have no number and give 0, so they pass each time; the depth limit bounds
        // those. If item 12 names 12 as its Next, the second insert fails and the walk stops.
        engine_call([&](fz_context* ctx) { num = pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : 0; });
        return num == 0 || visited_.insert(num).second;
    }

    pdf_document* doc_;
    std::function<bool(const std::string&)> keep_;
    std::vector<QString> words_;
    std::map<QString, bool> kept_;
    std::set<int> visited_;
};

}  // namespace

ScrubReport Document::scrub_words(const std::vector<std::string>& words,
                                  const std::function<bool(const std::string&)>& keep) {
    detail::DocState& d = detail::need(impl_);
    // Without words nothing is walked and the report stays empty.
    if (words.empty())
        return {};
    Scrubber s(d.pdf, words, keep);
    s.info();
    s.xmp();
    s.outline(s.get_path("Root/Outlines/First"), 0);
    s.labels();
    s.files();
    s.annotations(page_count());
    s.fields(s.get_path("Root/AcroForm/Fields"), 0);
    s.structure(s.get_path("Root/StructTreeRoot/K"), 0);
    return s.report;
}

bool Document::text_contains(const std::string& word) const {
    const QString needle = QString::fromStdString(word);
    for (int i = 0, n = page_count(); i < n; ++i) {
        QString text;
        // The space keeps neighbours apart: "to" and "day" do not match "today", while a phrase of
        // two words is found even across a line break. Each page is tested by itself.
        for (const Word& w : load_page(i).words())
            text += QString::fromStdString(w.text) + ' ';
        if (text.contains(needle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

}  // namespace korvane::pdf
