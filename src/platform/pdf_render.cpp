// Rendering pages to pixels, and reading their words.
#include "platform/pdf_internal.h"

#include <cstdlib>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <QChar>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#define KORVANE_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANE_UNDER_TSAN 1
#endif
#endif
#ifndef KORVANE_UNDER_TSAN
#define KORVANE_UNDER_TSAN 0
#endif
#if KORVANE_UNDER_TSAN
// ThreadSanitizer's runtime: the given memory is written and read by two
// threads on purpose.
extern "C" void AnnotateBenignRaceSized(const char* file, int line, const volatile void* mem,
                                        long size, const char* description);
#endif

namespace korvane::pdf {

using detail::engine_call;
using detail::fail;
using detail::Held;

namespace {

// Pixel extent of [lo, hi] scaled by z, rounded outward as the engine rounds
// (with its small tolerance), in double so that absurd pages cannot overflow.
struct Span {
    double first = 0;
    double count = 0;
};

Span pixel_span(double lo, double hi, double z) {
    const double a = std::floor(lo * z + 0.001);
    const double b = std::ceil(hi * z - 0.001);
    return {a, std::max(0.0, b - a)};
}

struct Frame {
    fz_rect bounds{};
    Span x, y;
    double pixels() const { return x.count * y.count; }
};

Frame frame_at(const fz_rect& bounds, double z) {
    return {bounds, pixel_span(bounds.x0, bounds.x1, z), pixel_span(bounds.y0, bounds.y1, z)};
}

int clamp_to_int(double v) {
    return v >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

fz_rect bounds_of(const detail::PageState& p) {
    fz_rect r{};
    engine_call([&](fz_context* ctx) { r = fz_bound_page(ctx, p.page); });
    return r;
}

void check_zoom(double zoom) {
    if (!std::isfinite(zoom) || zoom <= 0)
        fail("invalid zoom factor");
}

// Largest zoom not above z whose render holds at most max_pixels pixels
// (at least one pixel each way).
double capped_zoom(const fz_rect& bounds, double z, double max_pixels) {
    auto pixels = [&](double zz) {
        const Frame f = frame_at(bounds, zz);
        return std::max(1.0, f.x.count) * std::max(1.0, f.y.count);
    };
    double lo = 0, hi = z;
    for (int i = 0; i < 80; ++i) {
        const double mid = (lo + hi) / 2;
        (pixels(mid) <= max_pixels ? lo : hi) = mid;
    }
    return lo;
}


// A page image's pixel buffer. Large buffers are mapped on their own and,
// on Linux, offered to transparent huge pages: a fresh page image is written
// once from end to end, and touching new memory 4 KB at a time costs as
// much as rendering it on some machines. Their own mapping also gives the
// memory back to the system when the image goes: from the heap, page
// images of one size freed and allocated again while scrolling leave holes
// the allocator keeps, and the process grows past what it holds.
QImage new_page_image(int w, int h) {
    constexpr std::size_t kHuge = 2u << 20;
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    const std::size_t size = stride * static_cast<std::size_t>(h);
    if (size < kHuge)
        return QImage(w, h, QImage::Format_RGB32);
    const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
#ifdef __linux__
    void* data = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return QImage();
#ifdef MADV_HUGEPAGE
    madvise(data, rounded, MADV_HUGEPAGE);
#endif
    struct Mapping {
        void* data;
        std::size_t size;
    };
    auto* mapping = new Mapping{data, rounded};
    return QImage(static_cast<uchar*>(data), w, h, static_cast<qsizetype>(stride),
                  QImage::Format_RGB32,
                  [](void* m) {
                      auto* map = static_cast<Mapping*>(m);
                      munmap(map->data, map->size);
                      delete map;
                  },
                  mapping);
#else
    void* data = std::aligned_alloc(kHuge, rounded);
    if (!data)
        return QImage();
    return QImage(static_cast<uchar*>(data), w, h, static_cast<qsizetype>(stride),
                  QImage::Format_RGB32, [](void* p) { std::free(p); }, data);
#endif
}

}  // namespace

namespace {

// The page image a render at zoom fills, and the transform from page space
// to its pixels. The image is allocated here, not yet drawn.
struct Target {
    RenderedPage out;
    fz_matrix ctm{};
};

Target make_target(const detail::PageState& p, double zoom, long long max_pixels) {
    check_zoom(zoom);
    if (max_pixels < 1)
        fail("invalid pixel limit");
    const fz_rect bounds = bounds_of(p);

    const Frame wanted = frame_at(bounds, zoom);
    Target t;
    t.out.width = clamp_to_int(wanted.x.count);
    t.out.height = clamp_to_int(wanted.y.count);

    double z = zoom;
    if (std::max(1.0, wanted.x.count) * std::max(1.0, wanted.y.count) >
        static_cast<double>(max_pixels)) {
        z = capped_zoom(bounds, zoom, static_cast<double>(max_pixels));
        t.out.capped = true;
    }
    const Frame f = frame_at(bounds, z);
    const double w = std::max(1.0, f.x.count), h = std::max(1.0, f.y.count);
    if (w > INT_MAX / 4 || h > INT_MAX)
        fail("page too large to render");

    // The engine draws straight into the image: BGRA with opaque alpha is
    // Format_RGB32's byte layout on little-endian machines.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRA rendering assumes little-endian");
    t.out.image = new_page_image(static_cast<int>(w), static_cast<int>(h));
    if (t.out.image.isNull())
        fail("not enough memory to render the page");
    t.ctm = fz_concat(fz_scale(static_cast<float>(z), static_cast<float>(z)),
                      fz_translate(static_cast<float>(-f.x.first), static_cast<float>(-f.y.first)));
    return t;
}

}  // namespace

// ---- Stopping a render from another thread -------------------------------------

namespace {

// Flags are never freed but kept for the next one: under ThreadSanitizer the
// engine's cookie is marked as written by two threads on purpose, and such a
// mark cannot be taken back from memory that is reused for something else.
// The pool itself is never destroyed either (a flag may go after static
// destruction began), and stays reachable, so a leak checker does not count
// the flags it keeps.
std::mutex g_flag_pool_mutex;
std::vector<AbortFlag::Impl*>& flag_pool() {
    static auto* pool = new std::vector<AbortFlag::Impl*>();
    return *pool;
}

}  // namespace

AbortFlag::AbortFlag() {
    {
        std::lock_guard lock(g_flag_pool_mutex);
        if (!flag_pool().empty()) {
            impl_.reset(flag_pool().back());
            flag_pool().pop_back();
        }
    }
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
#if KORVANE_UNDER_TSAN
        AnnotateBenignRaceSized(__FILE__, __LINE__, &impl_->cookie.abort, sizeof impl_->cookie.abort,
                                "the engine's cookie: set by one thread, read by the rendering one");
#endif
    }
    impl_->cookie = fz_cookie{};
    impl_->requested.store(false, std::memory_order_relaxed);
}

AbortFlag::~AbortFlag() {
    std::lock_guard lock(g_flag_pool_mutex);
    flag_pool().push_back(impl_.release());
}

void AbortFlag::request() {
    impl_->requested.store(true, std::memory_order_release);
    __atomic_store_n(&impl_->cookie.abort, 1, __ATOMIC_RELAXED);
}

bool AbortFlag::requested() const { return impl_->requested.load(std::memory_order_acquire); }

namespace {

// Rows of about band_pixels pixels (at least one).
int band_rows(const RenderedPage& out, long long band_pixels) {
    return static_cast<int>(std::max(1LL, band_pixels / std::max(1, out.image.width())));
}

// Draws rows y0 .. y0 + h of the page image from its display list.
void draw_band(fz_display_list* list, RenderedPage& out, const fz_matrix& ctm, int y0, int h,
               fz_cookie* cookie) {
    const int iw = out.image.width();
    const int stride = static_cast<int>(out.image.bytesPerLine());
    unsigned char* bits = out.image.bits() + static_cast<std::ptrdiff_t>(stride) * y0;
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    fz_var(pix);
    fz_var(dev);
    engine_call(
        [&](fz_context* ctx) {
            pix = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), iw, h, nullptr, 1, stride, bits);
            // The band's place on the page: the engine draws only inside it.
            pix->x = 0;
            pix->y = y0;
            fz_clear_pixmap_with_value(ctx, pix, 255);
            dev = fz_new_draw_device(ctx, fz_identity, pix);
            const fz_rect band = fz_make_rect(0, static_cast<float>(y0), static_cast<float>(iw),
                                              static_cast<float>(y0 + h));
            fz_run_display_list(ctx, list, dev, ctm, band, cookie);
            fz_close_device(ctx, dev);
        },
        [&](fz_context* ctx) {
            fz_drop_device(ctx, dev);
            fz_drop_pixmap(ctx, pix);  // the samples belong to the image
        });
}

// Rows drawn between two looks at the abort flag when a render may be
// stopped: one picture's painting is not interrupted by the engine, so a
// large one is painted a band at a time.
constexpr long long kAbortableBandPixels = 1'000'000;

}  // namespace

RenderedPage Page::render(double zoom, long long max_pixels, const AbortFlag* abort) const {
    const detail::PageState& p = detail::need(impl_);
    if (abort && abort->requested())
        throw Aborted("the render was stopped");
    Target t = make_target(p, zoom, max_pixels);
    RenderedPage& out = t.out;
    if (abort) {
        // Read into a display list, then drawn in bands, looking at the flag
        // between them; the engine looks at it between drawing operations.
        fz_cookie* cookie = &abort->impl_->cookie;
        Held<fz_display_list, fz_drop_display_list> list;
        fz_device* dev = nullptr;
        fz_var(dev);
        fz_page* page = p.page;
        engine_call(
            [&](fz_context* ctx) {
                list.slot() = fz_new_display_list(ctx, fz_bound_page(ctx, page));
                dev = fz_new_list_device(ctx, list.get());
                fz_run_page(ctx, page, dev, fz_identity, cookie);
                fz_close_device(ctx, dev);
            },
            [&](fz_context* ctx) { fz_drop_device(ctx, dev); });
        const int ih = out.image.height();
        const int rows = band_rows(out, kAbortableBandPixels);
        for (int y0 = 0; y0 < ih; y0 += rows) {
            if (abort->requested())
                throw Aborted("the render was stopped");
            draw_band(list.get(), out, t.ctm, y0, std::min(rows, ih - y0), cookie);
        }
        // A stopped render ends without an error, its image half drawn.
        if (abort->requested())
            throw Aborted("the render was stopped");
        return std::move(out);
    }
    const fz_matrix ctm = t.ctm;
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    fz_var(pix);
    fz_var(dev);
    const int iw = out.image.width(), ih = out.image.height();
    const int stride = static_cast<int>(out.image.bytesPerLine());
    unsigned char* bits = out.image.bits();
    fz_page* page = p.page;
    engine_call(
        [&](fz_context* ctx) {
            pix = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), iw, ih, nullptr, 1, stride, bits);
            fz_clear_pixmap_with_value(ctx, pix, 255);
            dev = fz_new_draw_device(ctx, ctm, pix);
            fz_run_page(ctx, page, dev, fz_identity, nullptr);
            fz_close_device(ctx, dev);
        },
        [&](fz_context* ctx) {
            fz_drop_device(ctx, dev);
            fz_drop_pixmap(ctx, pix);  // the samples belong to the image
        });
    return std::move(out);
}

// ---- Banded rendering ---------------------------------------------------------

struct BandedRender::Impl {
    std::shared_ptr<detail::DocState> doc;  // keeps the engine document alive
    fz_display_list* list = nullptr;        // owned reference
    RenderedPage out;
    fz_matrix ctm{};
    int next_row = 0;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (list)
            fz_drop_display_list(detail::engine(), list);
    }
};

BandedRender::BandedRender(const Page& page, double zoom, long long max_pixels)
    : impl_(std::make_unique<Impl>()) {
    const detail::PageState& p = detail::need(page.impl_);
    Target t = make_target(p, zoom, max_pixels);
    impl_->doc = p.doc;
    impl_->out = std::move(t.out);
    impl_->ctm = t.ctm;
    fz_page* fzpage = p.page;
    fz_display_list* list = nullptr;
    fz_var(list);
    engine_call([&](fz_context* ctx) { list = fz_new_display_list_from_page(ctx, fzpage); });
    impl_->list = list;
}

BandedRender::BandedRender(BandedRender&&) noexcept = default;
BandedRender& BandedRender::operator=(BandedRender&&) noexcept = default;
BandedRender::~BandedRender() = default;

bool BandedRender::done() const {
    return impl_ && impl_->next_row >= impl_->out.image.height();
}

bool BandedRender::step(long long band_pixels) {
    if (!impl_)
        fail("no page");
    Impl& r = *impl_;
    const int ih = r.out.image.height();
    if (r.next_row >= ih)
        return true;
    const int y0 = r.next_row;
    const int h = std::min(band_rows(r.out, band_pixels), ih - y0);
    draw_band(r.list, r.out, r.ctm, y0, h, nullptr);
    r.next_row = y0 + h;
    return r.next_row >= ih;
}

RenderedPage BandedRender::take() {
    if (!done())
        return {};
    RenderedPage out = std::move(impl_->out);
    impl_.reset();
    return out;
}

RgbPixels Page::render_rgb(double zoom) const {
    const detail::PageState& p = detail::need(impl_);
    check_zoom(zoom);
    const Frame f = frame_at(bounds_of(p), zoom);
    if (f.pixels() > static_cast<double>(kMaxRenderPixels))
        fail("page too large to render at this zoom");

    Held<fz_pixmap, fz_drop_pixmap> pix;
    fz_page* page = p.page;
    const float z = static_cast<float>(zoom);
    engine_call([&](fz_context* ctx) {
        pix.slot() = fz_new_pixmap_from_page(ctx, page, fz_scale(z, z), fz_device_rgb(ctx), 0);
    });
    fz_pixmap* px = pix.get();
    RgbPixels out;
    out.width = px->w;
    out.height = px->h;
    const size_t row = static_cast<size_t>(px->w) * 3;
    out.samples.resize(row * static_cast<size_t>(px->h));
    for (int y = 0; y < px->h; ++y)
        std::memcpy(out.samples.data() + row * y, px->samples + static_cast<ptrdiff_t>(px->stride) * y,
                    row);
    return out;
}

std::vector<Word> Page::words() const {
    const detail::PageState& p = detail::need(impl_);
    Held<fz_stext_page, fz_drop_stext_page> text;
    fz_page* page = p.page;
    // Default options: the engine inserts the spaces it infers from gaps, and
    // hyphenated words stay as printed.
    engine_call([&](fz_context* ctx) { text.slot() = fz_new_stext_page_from_page(ctx, page, nullptr); });
    std::vector<Word> out;
    detail::for_each_word(text.get(), [&](const detail::TextWord& w) {
        out.push_back(Word{{w.box.x0, w.box.y0, w.box.x1, w.box.y1}, w.text});
    });
    return out;
}

namespace detail {

void put_utf8(std::string& out, int c) {
    if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_space(int c) { return c >= 0 && c <= 0x10FFFF && QChar::isSpace(static_cast<char32_t>(c)); }

void for_each_word(const fz_stext_page* text, const std::function<void(const TextWord&)>& visit) {
    TextWord word;
    auto flush = [&] {
        if (!word.characters.empty())
            visit(word);
        word.text.clear();
        word.characters.clear();
        word.glyphs.clear();
        word.box = fz_rect{};
    };
    for (const fz_stext_block* b = text->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (const fz_stext_line* line = b->u.t.first_line; line; line = line->next) {
            word.line = line;
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                if (is_space(ch->c)) {
                    flush();
                    continue;
                }
                word.glyphs.push_back(ch);
                const fz_rect r = fz_rect_from_quad(ch->quad);
                if (word.characters.empty()) {
                    word.box = r;
                } else {
                    word.box.x0 = std::min(word.box.x0, r.x0);
                    word.box.y0 = std::min(word.box.y0, r.y0);
                    word.box.x1 = std::max(word.box.x1, r.x1);
                    word.box.y1 = std::max(word.box.y1, r.y1);
                }
                word.characters.push_back(r);
                put_utf8(word.text, ch->c);
            }
            flush();  // a word never runs on from one line to the next
        }
    }
}

}  // namespace detail

}  // namespace korvane::pdf
