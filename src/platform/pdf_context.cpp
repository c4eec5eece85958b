// The engine's contexts and their counting, capped allocator.
//
// One root context is made on first use and does no work itself; every
// thread that calls the engine gets its own clone of it, made on its first
// call and dropped when the thread ends (the main thread's is kept). The clones share the allocator, the resource store and
// the locks below, and each has its own error stack. A document is still
// used by one thread at a time: a thread that needs one opens its own.
// A thread may instead work in an engine of its own (SeparateEngine): a
// root with its own locks and store, cloned for it and for the threads it
// starts inside the engine code, sharing only the allocator with the rest.
#include "platform/pdf_internal.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace korvane::pdf {
namespace {

// Each block carries its size in a header; the header keeps the 16-byte
// alignment malloc gives.
constexpr std::size_t kHeader = 16;
static_assert(kHeader >= sizeof(std::size_t) && kHeader % alignof(std::max_align_t) == 0);

std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_cap{std::size_t{2} << 30};  // 2 GiB
fz_context* g_root = nullptr;  // never dropped once made
std::mutex g_root_mutex;
// The engine's resource store (fonts, decoded pictures) shared by every
// document. Rendered pages are kept by the page view's own cache, so the
// store needs to hold what the pages around the view share, not every
// decoded scan: the two pictures of 300-dpi scan pages the two render
// threads decode at once (25 MB each), fonts beside them.
constexpr std::size_t kStoreBytes = std::size_t{64} << 20;

// Counts more bytes as in use if the cap allows them; false otherwise.
bool reserve(std::size_t more) {
    const std::size_t cap = g_cap.load(std::memory_order_relaxed);
    std::size_t used = g_in_use.load(std::memory_order_relaxed);
    do {
        if (more > cap || used > cap - more)
            return false;
    } while (!g_in_use.compare_exchange_weak(used, used + more, std::memory_order_relaxed));
    return true;
}

void release(std::size_t bytes) {
    g_in_use.fetch_sub(bytes, std::memory_order_relaxed);
}

// Blocks from this size on (a page's decoded picture, a rendered page) ask
// the kernel for huge pages: a fresh 25 MB block otherwise costs some 6,000
// page faults at first touch, and a thread other than the main one gets
// fresh blocks at every save (its malloc arena hands empty heaps back).
constexpr std::size_t kHugeFrom = std::size_t{4} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

void advise_huge(void* block, std::size_t size) {
    if (size < kHugeFrom)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = (start + size) & ~(kHugePage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // a hint: failure is harmless
}

void* counted_malloc(void*, std::size_t size) {
    if (size > SIZE_MAX - kHeader || !reserve(size))
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) {
        release(size);
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    advise_huge(block, size + kHeader);
    return block + kHeader;
}

void counted_free(void*, void* ptr) {
    if (!ptr)
        return;
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    std::free(block);
    release(size);
}

void* counted_realloc(void* user, void* ptr, std::size_t size) {
    if (!ptr)
        return counted_malloc(user, size);
    if (size == 0) {
        counted_free(user, ptr);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t old;
    std::memcpy(&old, block, sizeof old);
    if (size > SIZE_MAX - kHeader || (size > old && !reserve(size - old)))
        return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!grown) {
        if (size > old)
            release(size - old);
        return nullptr;  // the old block stays valid and counted
    }
    std::memcpy(grown, &size, sizeof size);
    if (size > old)
        advise_huge(grown, size + kHeader);
    if (size < old)
        release(old - size);
    return grown + kHeader;
}

const fz_alloc_context kAllocator = {nullptr, counted_malloc, counted_realloc, counted_free};

// The engine's locks: one set shared by the program's contexts, and one
// for each separate engine.
using LockSet = std::mutex[FZ_LOCK_MAX];
LockSet g_locks;
void lock(void* user, int n) { (*static_cast<LockSet*>(user))[n].lock(); }
void unlock(void* user, int n) { (*static_cast<LockSet*>(user))[n].unlock(); }

// Errors travel to the caller inside PdfError; MuPDF's own printing to
// stderr would only duplicate them.
void quiet(void*, const char*) {}

fz_context* make_root(LockSet* locks, std::size_t store_bytes = kStoreBytes) {
    const fz_locks_context with = {locks, lock, unlock};
    fz_context* ctx = fz_new_context(&kAllocator, &with, store_bytes);
    if (!ctx)
        return nullptr;
    fz_set_error_callback(ctx, quiet, nullptr);
    fz_set_warning_callback(ctx, quiet, nullptr);
    bool failed = false;
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) {
        fz_drop_context(ctx);
        return nullptr;
    }
    return ctx;
}

// The main thread's clone, held here too so that it stays reachable (it is
// never dropped, like the root). Under g_root_mutex.
fz_context* g_main_context = nullptr;

bool is_main_thread() {
    // On Linux the main thread's id is the process id.
    return ::gettid() == ::getpid();
}

// This thread's context, a clone of the root. The root itself does no
// work: a clone copies its source whole, so cloning a context while
// another thread uses it would read what that thread is writing. The main
// thread's clone is kept for the life of the process, as the root is
// (objects that outlive main() may still use it); every other is dropped
// as its thread ends (after everything the thread held in it, which is
// gone by then).
struct ThreadContext {
    fz_context* ctx = nullptr;
    fz_context* root = nullptr;  // what ctx was cloned from
    bool dropped_at_exit = false;
    ~ThreadContext() {
        if (dropped_at_exit)
            fz_drop_context(ctx);
    }
};
thread_local ThreadContext t_context;

}  // namespace

namespace detail {

namespace {

// Gives this thread a clone of root as its context.
void use_clone_of(fz_context* root, bool dropped_at_exit) {
    fz_context* clone = fz_clone_context(root);
    if (!clone)
        fail("cannot create the PDF engine context for this thread (out of memory)");
    t_context.ctx = clone;
    t_context.root = root;
    t_context.dropped_at_exit = dropped_at_exit;
}

}  // namespace

fz_context* engine() {
    if (t_context.ctx)
        return t_context.ctx;
    // The root is made by the first thread that gets it made; a failure
    // (memory refused) is tried again at the next call, as is a clone.
    const std::lock_guard lock(g_root_mutex);
    if (!g_root) {
        g_root = make_root(&g_locks);
        if (!g_root)
            fail("cannot create the PDF engine context (out of memory)");
    }
    use_clone_of(g_root, !is_main_thread());
    if (!t_context.dropped_at_exit)
        g_main_context = t_context.ctx;
    return t_context.ctx;
}

void fail(const std::string& message) {
    throw PdfError(message);
}

fz_context* engine_root() {
    engine();
    return t_context.root;
}

void work_in_clone_of(fz_context* root) {
    if (t_context.ctx)
        fail("this thread already has an engine context");
    use_clone_of(root, true);
}

}  // namespace detail

struct SeparateEngine::State {
    std::mutex locks[FZ_LOCK_MAX];
    fz_context* root = nullptr;
    // The thread's context before, set aside.
    fz_context* before_ctx = nullptr;
    fz_context* before_root = nullptr;
    bool before_dropped_at_exit = false;
};

SeparateEngine::SeparateEngine(std::size_t store_bytes) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.root = make_root(&s.locks, store_bytes);
    if (!s.root)
        detail::fail("cannot create the PDF engine context (out of memory)");
    fz_context* clone = fz_clone_context(s.root);
    if (!clone) {
        fz_drop_context(s.root);
        detail::fail("cannot create the PDF engine context for this thread (out of memory)");
    }
    s.before_ctx = t_context.ctx;
    s.before_root = t_context.root;
    s.before_dropped_at_exit = t_context.dropped_at_exit;
    t_context.ctx = clone;
    t_context.root = s.root;
    t_context.dropped_at_exit = false;
}

SeparateEngine::~SeparateEngine() {
    State& s = *state_;
    fz_drop_context(t_context.ctx);
    fz_drop_context(s.root);
    t_context.ctx = s.before_ctx;
    t_context.root = s.before_root;
    t_context.dropped_at_exit = s.before_dropped_at_exit;
}

std::size_t engine_memory_in_use() {
    return g_in_use.load();
}

std::size_t engine_memory_cap() {
    return g_cap.load();
}

void set_engine_memory_cap(std::size_t bytes) {
    g_cap.store(bytes);
}

}  // namespace korvane::pdf
