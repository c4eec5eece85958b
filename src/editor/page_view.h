#pragma once
// The page view: every page of the open document on the canvas, two to a
// row, each with its label; the page-image cache within its byte budget; the
// render passes that fill it, nearest the view first (on the render worker,
// or a band per timer slice on the GUI thread where the worker cannot be
// used), behind the loading overlay after a load or a zoom step; the zoom.
//
// It draws pages and labels. The objects over each page are drawn by its
// host (the Editor) as the page is laid out, and the host finishes each
// complete drawing (selection decorations, word layer, control states).
//
// GUI thread only. The render worker's results come back through the event
// loop; progress on the overlay is painted when the loop next runs. Render
// failures are reported through the EditorUi's error box once the pass that
// met them is over (or thrown to the caller of a redraw that asked for it).

#include "canvas/canvas.h"
#include "editor/editor_document.h"
#include "editor/editor_ui.h"
#include "editor/geometry.h"
#include "editor/page_image_cache.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace korvane {

class PageRenderWorker;
struct PageRenderResult;

inline constexpr int RENDER_BATCH_THRESHOLD = 6;
inline constexpr int RENDER_BATCH_SIZE = 10;
inline constexpr int RENDER_BATCH_DELAY_MS = 10;
// Pause between two page renders of a pass: input waiting meanwhile runs first.
inline constexpr int RENDER_SLICE_DELAY_MS = 1;
// Pixels a slice draws of a page at most: a large page is rendered over
// several slices, so that no input waits long behind it.
inline constexpr long long RENDER_BAND_PIXELS = 1'000'000;
// Pages of a pass handed to the render worker at a time: one under way on
// each of its two threads, the next one waiting, so no thread idles between
// two results.
inline constexpr std::size_t RENDER_PAGES_IN_FLIGHT = 4;
// Pages a slice lays out at most (images or placeholders, labels, objects).
inline constexpr int LAYOUT_SLICE_PAGES = 50;
inline constexpr double ZOOM_MIN = 0.2;
inline constexpr double ZOOM_MAX = 4.0;
inline constexpr double ZOOM_STEP_BUTTON = 0.2;
inline constexpr double ZOOM_STEP_WHEEL = 0.15;

// What the page view asks of the Editor around it, from inside a redraw or
// a pass.
class PageViewHost {
public:
    // Draws the objects over page `page`, just drawn at `placement`.
    virtual void draw_page_objects(int page, const PagePlacement& placement) = 0;
    // Every page of the drawing is on the canvas.
    virtual void drawing_complete() = 0;
    // The canvas scrolled (what floats over it follows).
    virtual void view_scrolled() = 0;

protected:
    ~PageViewHost() = default;
};

class PageView : public QObject {
    Q_OBJECT
public:
    // document is the Editor's, read only and replaced in place.
    PageView(Canvas& canvas, EditorUi& ui, PageViewHost& host, const EditorDocument& document,
             double zoom);
    ~PageView() override;
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    double zoom() const { return zoom_; }
    // The screen's device pixel ratio the page images are rendered for:
    // zoom x ratio pixels per page point, shown at zoom canvas pixels per
    // point, so the layout and every coordinate stay those of the zoom.
    double device_pixel_ratio() const { return pixel_ratio_; }

    // ---- Drawing ---------------------------------------------------------------
    // Clears the canvas and draws the document again: the layout, then every
    // page at once when its images are cached (or it is short), else a pass
    // behind the loading overlay. With errors_to_caller, a page that fails
    // in a drawing done at once is thrown (PdfError) once the drawing is
    // complete; otherwise failures are shown in the error box.
    void redraw(bool errors_to_caller = false);
    // Before another document is taken: the pass stops, the overlay goes and
    // the cache is emptied.
    void stop_for_new_document();
    // The document was replaced: the worker lets the old one go now.
    void document_replaced();
    // Takes a zoom level: the pages in view keep their old images, stretched,
    // until the sharp ones arrive; the cache is emptied. The caller redraws.
    void set_zoom(double level);
    // Takes the screen's ratio (the window moved to another screen): like a
    // zoom step, the pages in view stand in stretched and the cache is
    // emptied. False when the ratio is the one already used (nothing done);
    // otherwise the caller redraws.
    bool set_device_pixel_ratio(double ratio);

    // ---- What the drawing shows ------------------------------------------------
    // Placement of each page (canvas pixels) in the current drawing.
    const std::map<int, PagePlacement>& page_positions() const { return page_positions_; }
    // Every page of the current drawing is on the canvas.
    bool laid_out() const { return !layout_pending_ && !page_items_.empty(); }
    // Pages of the current drawing that meet the visible part of the canvas.
    PageRange visible_pages() const;
    // Pages to render next, nearest the view first, within the budget.
    std::vector<int> render_plan() const;
    // The image each page of the current drawing shows at this zoom, in page
    // order; null for a placeholder or a stretched stand-in.
    const std::vector<QImage>& shown_images() const { return shown_; }

    // ---- Cache and passes ------------------------------------------------------
    const PageImageCache& cache() const { return cache_; }
    // By default the budget follows the screen: the pages within
    // SCREENS_AROUND_VIEW screens of the view at the current zoom (at most
    // the machine's cap). This fixes it instead; a smaller budget takes
    // effect at the next page stored.
    void set_cache_budget(std::size_t bytes);
    // The small images that stand in for the pages rendered since the
    // document was taken (page index to image), drawn stretched while a
    // page's sharp image is missing. Kept across zoom steps.
    const std::map<int, QImage>& stand_in_images() const { return seen_; }
    // Page n of the current drawing shows a stand-in (its image at the last
    // zoom, or its small image), stretched, while its sharp image is missing.
    bool shows_stand_in(int n) const {
        return !cache_.contains(n) && (stand_ins_.count(n) != 0 || seen_.count(n) != 0);
    }
    // The direction the view last moved in: +1 down, -1 up, 0 not since the
    // last load or zoom step. The plan renders ahead of it first.
    int scroll_direction() const { return scroll_direction_; }
    // The cached image of page n, rendered at once when missing. Throws
    // PdfError; the page is then remembered as failed.
    const CachedPage& page_image(int page);
    // A render pass is under way (after a load, a zoom step or a scroll):
    // pages are still to be drawn or rendered.
    bool batch_pending() const { return render_timer_ != nullptr || worker_pass_; }
    // While on (a save runs beside the view), passes render only the pages
    // in view, so the save has the cores; the pages ahead come once it is
    // turned off again.
    void keep_to_view(bool on);
    bool kept_to_view() const { return view_only_; }
    // Long documents render on a worker thread; off, they render in bands on
    // the GUI thread (as when the worker cannot be used).
    void set_render_worker_enabled(bool on);
    // The worker is started and renders the passes of this document.
    bool renders_on_worker() const {
        return render_worker_ != nullptr && render_worker_enabled_ && !worker_failed_;
    }

private:
    int page_count() const;
    // Renders what the view now needs, when no pass is under way.
    void follow_view();
    // Pixels rendered per page point.
    double render_scale() const { return zoom_ * pixel_ratio_; }
    // The images of the pages in view, kept to stand in after a change of scale.
    std::map<int, QImage> images_in_view() const;
    void clear_cache();
    void draw_page(int n);
    void render_all_pages_sync(bool errors_to_caller);
    // One step of a pass: the first lays out every page (images from the
    // cache, placeholders for the rest), each later one renders the page
    // nearest the view that is missing, until the plan is done.
    void render_slice();
    void show_loading();
    void schedule_slice(int delay_ms);
    void cancel_pass();
    void stop_timer();
    void report_render_failures(bool to_caller);
    void on_scrolled();
    // Renders page n into the cache (a failure is recorded, not thrown) and
    // shows the result and any page it evicted in the current drawing.
    void render_into_view(int n);
    // One band of the page the pass renders (started for plan.front() when
    // none is under way, or when a page in view must go first).
    void render_band(const std::vector<int>& plan);
    void record_render_failure(int n, const std::exception& e);
    // Stores a rendered page; the pages it evicts fall back to placeholders.
    void store_page(int n, CachedPage entry);
    // Stores a page the engine rendered, or the failed mark for one it could not.
    // stand_in: the page's small image when the worker made it already.
    void store_render(int n, pdf::RenderedPage rendered, QImage stand_in = {});
    // The budget that follows the screen, for the view as it is now (unless fixed).
    void follow_screen();
    void store_failed(int n);
    // Puts the cached image of page n (or a placeholder) in its canvas item,
    // keeping the item's place in the stacking order.
    void show_page_item(int n);
    ItemId create_page_item(int n);
    void end_pass();
    // The loading text with the pages done and planned in this pass.
    void show_pass_progress(std::size_t pages_left);
    // Ends a pass an unexpected failure stopped, remembering the reason.
    void abandon_pass(const std::exception& e);
    // ---- The render worker (page_view_worker.cpp) ------------------------------
    // The worker, started on first use; null when it is off or cannot be used.
    PageRenderWorker* render_worker();
    // Hands the worker the first pages of plan (the current render plan), or
    // ends the pass when the plan is done.
    void continue_worker_pass(const std::vector<int>& plan);
    void on_page_rendered(PageRenderResult result);
    void store_rendered_page(PageRenderResult& result);

    Canvas& canvas_;
    EditorUi& ui_;
    PageViewHost& host_;
    const EditorDocument& document_;
    double zoom_;
    bool view_only_ = false;  // see keep_to_view()
    double pixel_ratio_ = 1.0;
    // Page images within a byte budget; pages far from the view are evicted
    // and rendered again when they come back into it.
    PageImageCache cache_;
    std::map<int, PagePlacement> page_positions_;  // of the current drawing
    std::vector<PagePlacement> placements_;        // the same, in page order
    std::vector<QImage> shown_;       // the image each page shows (held while it is on the canvas)
    std::vector<ItemId> page_items_;  // canvas item of each page, 0 before it is drawn
    std::vector<std::size_t> page_bytes_;  // image bytes each page needs at this zoom
    QTimer* render_timer_ = nullptr;       // the one pending slice
    bool layout_pending_ = false;          // the pass has not drawn every page yet
    int layout_next_ = 0;                  // the next page it draws
    bool loading_pass_ = false;            // the pass shows the loading overlay
    bool drawing_ = false;                 // inside redraw
    int pass_done_ = 0;                    // pages rendered by the loading pass
    // After a zoom step, the images of the pages then in view, shown
    // stretched until their sharp ones arrive.
    std::map<int, QImage> stand_ins_;
    // The small stand-in of every page rendered for this document.
    std::map<int, QImage> seen_;
    std::optional<std::size_t> fixed_budget_;  // set_cache_budget's, when given
    std::size_t budget_cap_ = 0;                // the most the screen's budget takes
    int scroll_direction_ = 0;
    double last_view_y_ = 0;
    std::optional<pdf::BandedRender> band_job_;  // the page being rendered in bands
    int band_page_ = -1;
    // Render failures not reported yet (pages in failed_pages_): the engine's
    // reason for the first one. A failed page stays cached as failed until
    // the cache is emptied, so each failure is reported once.
    std::vector<int> failed_pages_;
    QString render_error_;
    std::unique_ptr<PageRenderWorker> render_worker_;
    // Names the document and zoom the pages are rendered for: bumped
    // whenever the cache is emptied, so no late result lands in another.
    std::uint64_t render_generation_ = 1;
    bool worker_pass_ = false;    // the pass waits on the worker's results
    bool worker_failed_ = false;  // the worker could not open the document
    bool render_worker_enabled_ = true;
};

}  // namespace korvane
