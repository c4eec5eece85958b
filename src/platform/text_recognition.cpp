#include "platform/text_recognition.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>

namespace korvane::ocr {
namespace {

// Loads take turns: Tesseract keeps some of its settings process-wide.
std::mutex g_load_mutex;
// Where Tesseract's messages go is one of those; it is set once, before the
// first load, so that no recognition under way reads it while it changes.
std::once_flag g_quiet_once;

// Smallest render side worth handing to Tesseract, in pixels.
constexpr int kMinRenderSide = 8;

// Tesseract built with OpenMP (Debian's is) shares the work of its network
// layers among threads that wait for each other actively. On two cores
// shared with the interface and the page renders, that turned a page of
// 1.7 s of work into 16 s; one thread per recognition keeps it at its work.
// OpenMP's runtime comes with Tesseract, so it is looked up, not linked:
// nothing to do when it is absent. Set before every reading, on the reading
// thread: depending on the runtime the setting is the thread's or the
// process's (nothing else in the program uses OpenMP).
void one_thread_for_tesseract() {
    using SetMaxActiveLevels = void (*)(int);
    static const auto set_max_active_levels =
        reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (set_max_active_levels)
        set_max_active_levels(0);  // no parallel region runs on more than one thread
}

bool asked_to_stop(const CancelCheck& cancelled) {
    if (!cancelled)
        return false;
    try {
        return cancelled();
    } catch (...) {
        return true;  // a check that cannot answer stops the work
    }
}

// What Tesseract's monitor hands back to us at every word.
struct CancelState {
    const CancelCheck* cancelled = nullptr;
    bool stopped = false;
};

bool cancel_from_monitor(void* data, int) {
    auto* state = static_cast<CancelState*>(data);
    if (!state->stopped)
        state->stopped = asked_to_stop(*state->cancelled);
    return state->stopped;
}

PageRecognition with_status(Status status, std::string message = {}) {
    PageRecognition out;
    out.status = status;
    out.message = std::move(message);
    return out;
}

bool only_spaces(const char* text) {
    for (const char* c = text; *c; ++c)
        if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r')
            return false;
    return true;
}

}  // namespace

AreaPicture render_area(const pdf::Page& page, const pdf::Rect& area, bool pictures_only,
                        const RecognitionOptions& options) {
    AreaPicture out;
    out.wanted_zoom = options.dpi / 72.0;
    out.grey = page.render_grey(area, out.wanted_zoom, options.max_pixels, pictures_only);
    return out;
}

std::string languages_for(const QString& interface_language) {
    const QString code = interface_language.left(2).toLower();
    if (code == QLatin1String("fr"))
        return "fra+eng";
    return "eng";
}

bool needs_recognition(const pdf::ContentSummary& summary, double min_picture_coverage) {
    return summary.usable_characters() == 0 && summary.pictures > 0 &&
           summary.picture_coverage >= min_picture_coverage;
}

struct TextRecogniser::Impl {
    RecognitionOptions options;
    tesseract::TessBaseAPI api;
    bool tried = false;
    bool loaded = false;
    std::string unavailable;

    bool load();
    PageRecognition read(const pdf::Page& page, const pdf::Rect& area, bool pictures_only,
                         tesseract::PageSegMode mode, const CancelCheck& cancelled);
    PageRecognition recognise(AreaPicture picture, tesseract::PageSegMode mode, const CancelCheck& cancelled);
};

bool TextRecogniser::Impl::load() {
    if (tried)
        return loaded;
    tried = true;
    const std::string& langs = options.languages;
    const std::string& path = options.data_path;
    std::string where = path;
    if (where.empty()) {
        const char* env = std::getenv("TESSDATA_PREFIX");
        where = env && *env ? env : "the system's language folder";
    }
    if (langs.empty()) {
        unavailable = "no language data: no language asked";
        return false;
    }
    try {
        const std::lock_guard lock(g_load_mutex);
        // Tesseract's messages (missing files, empty pages) would go to the
        // standard error of a desktop program; what matters comes back here.
        // So would those of its picture library ("Error in
        // pixScanForForeground: invalid box" for each blank area read).
        std::call_once(g_quiet_once, [this] {
            api.SetVariable("debug_file", "/dev/null");
            setMsgSeverity(L_SEVERITY_NONE);
        });
        const int failed = api.Init(path.empty() ? nullptr : path.c_str(), langs.c_str(), tesseract::OEM_LSTM_ONLY);
        if (failed) {
            unavailable = "no language data: none of " + langs + " in " + where;
            return false;
        }
    } catch (const std::exception& e) {
        unavailable = "no language data: loading " + langs + " failed: " + e.what();
        return false;
    }
    loaded = true;
    return true;
}

PageRecognition TextRecogniser::Impl::read(const pdf::Page& page, const pdf::Rect& area, bool pictures_only,
                                           tesseract::PageSegMode mode, const CancelCheck& cancelled) {
    if (!load())
        return with_status(Status::Unavailable, unavailable);
    if (asked_to_stop(cancelled))
        return with_status(Status::Cancelled);

    return recognise(render_area(page, area, pictures_only, options), mode, cancelled);
}

PageRecognition TextRecogniser::Impl::recognise(AreaPicture picture, tesseract::PageSegMode mode,
                                                const CancelCheck& cancelled) {
    if (!load())
        return with_status(Status::Unavailable, unavailable);
    if (asked_to_stop(cancelled))
        return with_status(Status::Cancelled);

    const double wanted_zoom = picture.wanted_zoom;
    pdf::GreyPixels grey = std::move(picture.grey);
    PageRecognition out;
    out.status = Status::Recognised;
    out.dpi = grey.zoom * 72.0;
    out.scaled_down = grey.zoom < wanted_zoom * 0.999;
    if (out.scaled_down)
        out.message = "read at " + std::to_string(static_cast<int>(std::lround(out.dpi))) +
                      " dpi to stay within the pixel cap";
    if (grey.width < kMinRenderSide || grey.height < kMinRenderSide) {
        out.message = "the area is too small to hold text";
        return out;
    }
    if (asked_to_stop(cancelled))
        return with_status(Status::Cancelled);

    const int width = grey.width, height = grey.height;
    const double zoom = grey.zoom;
    const pdf::Point origin = grey.origin;
    api.SetPageSegMode(mode);
    // Tesseract keeps its own copy of the pixels: ours go at once.
    api.SetImage(grey.samples.data(), width, height, 1, width);
    std::vector<unsigned char>().swap(grey.samples);
    api.SetSourceResolution(static_cast<int>(std::lround(out.dpi)));

    // Whatever happens below, the page's pixels and results go with it.
    struct ClearAfter {
        tesseract::TessBaseAPI& api;
        ~ClearAfter() { api.Clear(); }
    } clear_after{api};

    one_thread_for_tesseract();
    CancelState state;
    state.cancelled = &cancelled;
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = cancel_from_monitor;
    monitor.cancel_this = &state;
    const int failed = api.Recognize(&monitor);
    if (state.stopped || asked_to_stop(cancelled))
        return with_status(Status::Cancelled);
    if (failed)
        return with_status(Status::Failed, "the text recognition engine could not read the page");

    // Boxes are on the cracks between pixels; one pixel more each way, and
    // never past what was rendered.
    const double left = origin.x, top = origin.y;
    const double right = origin.x + width / zoom, bottom = origin.y + height / zoom;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            if (!text || only_spaces(text.get()))
                continue;
            int l = 0, t = 0, r = 0, b = 0;
            if (!it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b))
                continue;
            RecognisedWord word;
            word.text = text.get();
            word.confidence = it->Confidence(tesseract::RIL_WORD);
            word.box.x0 = std::max(left, origin.x + (l - 1) / zoom);
            word.box.y0 = std::max(top, origin.y + (t - 1) / zoom);
            word.box.x1 = std::min(right, origin.x + (r + 1) / zoom);
            word.box.y1 = std::min(bottom, origin.y + (b + 1) / zoom);
            out.words.push_back(std::move(word));
        } while (it->Next(tesseract::RIL_WORD));
    }
    return out;
}

TextRecogniser::TextRecogniser(RecognitionOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

TextRecogniser::~TextRecogniser() = default;

bool TextRecogniser::load() {
    return impl_->load();
}

const std::string& TextRecogniser::unavailable() const {
    return impl_->unavailable;
}

std::vector<std::string> TextRecogniser::loaded_languages() const {
    std::vector<std::string> out;
    if (impl_->loaded)
        impl_->api.GetLoadedLanguagesAsVector(&out);
    return out;
}

PageRecognition TextRecogniser::recognise_page(const pdf::Page& page, const CancelCheck& cancelled) {
    try {
        if (asked_to_stop(cancelled))
            return with_status(Status::Cancelled);
        const pdf::ContentSummary summary = page.summarise_content();
        if (summary.usable_characters() > 0)
            return with_status(Status::NotNeeded, "the page has text");
        if (!needs_recognition(summary, impl_->options.min_picture_coverage))
            return with_status(Status::NotNeeded,
                               summary.pictures == 0 && summary.small_pictures > 0
                                   ? "the page's pictures are too small to hold text"
                                   : "no picture covers most of the page");
        return impl_->read(page, summary.picture_bounds, false, tesseract::PSM_AUTO, cancelled);
    } catch (const std::bad_alloc&) {
        return with_status(Status::Failed, "not enough memory to read the page");
    } catch (const std::exception& e) {
        return with_status(Status::Failed, e.what());
    }
}

PageRecognition TextRecogniser::recognise_picture(AreaPicture picture, const CancelCheck& cancelled) {
    try {
        if (asked_to_stop(cancelled))
            return with_status(Status::Cancelled);
        return impl_->recognise(std::move(picture), tesseract::PSM_SPARSE_TEXT, cancelled);
    } catch (const std::bad_alloc&) {
        return with_status(Status::Failed, "not enough memory to read the page");
    } catch (const std::exception& e) {
        return with_status(Status::Failed, e.what());
    }
}

PageRecognition TextRecogniser::recognise_area(const pdf::Page& page, const pdf::Rect& area, bool pictures_only,
                                               const CancelCheck& cancelled) {
    try {
        if (asked_to_stop(cancelled))
            return with_status(Status::Cancelled);
        return impl_->read(page, area, pictures_only, tesseract::PSM_SPARSE_TEXT, cancelled);
    } catch (const std::bad_alloc&) {
        return with_status(Status::Failed, "not enough memory to read the page");
    } catch (const std::exception& e) {
        return with_status(Status::Failed, e.what());
    }
}

}  // namespace korvane::ocr
