// The process-wide engine context and its counting, capped allocator.
#include "platform/pdf_internal.h"

#include <cstddef>
#include <cstdlib>

namespace korvane::pdf {
namespace {

// Each block carries its size in a header; the header keeps the 16-byte
// alignment malloc gives.
constexpr std::size_t kHeader = 16;
static_assert(kHeader >= sizeof(std::size_t) && kHeader % alignof(std::max_align_t) == 0);

std::size_t g_in_use = 0;
std::size_t g_cap = std::size_t{2} << 30;  // 2 GiB
fz_context* g_ctx = nullptr;
// The engine's resource store (fonts, decoded pictures) shared by every
// document. Rendered pages are kept by the page view's own cache, so the
// store needs to hold what the pages around the view share, not every
// decoded scan: half the engine's default.
constexpr std::size_t kStoreBytes = std::size_t{128} << 20;

bool fits(std::size_t more) {
    return more <= g_cap && g_in_use <= g_cap - more;
}

void* counted_malloc(void*, std::size_t size) {
    if (size > SIZE_MAX - kHeader || !fits(size))
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    g_in_use += size;
    return block + kHeader;
}

void counted_free(void*, void* ptr) {
    if (!ptr)
        return;
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    g_in_use -= size;
    std::free(block);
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
    if (size > SIZE_MAX - kHeader || (size > old && !fits(size - old)))
        return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!grown)
        return nullptr;  // the old block stays valid and counted
    std::memcpy(grown, &size, sizeof size);
    g_in_use = g_in_use - old + size;
    return grown + kHeader;
}

const fz_alloc_context kAllocator = {nullptr, counted_malloc, counted_realloc, counted_free};

// Errors travel to the caller inside PdfError; MuPDF's own printing to
// stderr would only duplicate them.
void quiet(void*, const char*) {}

}  // namespace

namespace detail {

fz_context* engine() {
    if (g_ctx)
        return g_ctx;
    fz_context* ctx = fz_new_context(&kAllocator, nullptr, kStoreBytes);
    if (!ctx)
        fail("cannot create the PDF engine context (out of memory)");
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
        fail("cannot register the PDF engine's document handlers");
    }
    g_ctx = ctx;
    return g_ctx;
}

void fail(const std::string& message) {
    throw PdfError(message);
}

}  // namespace detail

std::size_t engine_memory_in_use() {
    return g_in_use;
}

std::size_t engine_memory_cap() {
    return g_cap;
}

void set_engine_memory_cap(std::size_t bytes) {
    g_cap = bytes;
}

}  // namespace korvane::pdf
