#!/bin/sh
# Builds the test suite with ThreadSanitizer (clang; the PDF engine is built
# from source and instrumented too) into ./build-tsan and runs the tests
# that use more than one thread: the engine's per-thread contexts, the job
# runner, the page render worker, the page view's worker passes, the
# thumbnail worker and the reading of scans.
# Any report fails the run. Not part of CI (a third build of the engine);
# run it after changing anything the worker threads touch.
set -eu
cd "$(dirname "$0")/.."
if [ ! -f build-tsan/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DKORVANE_TSAN=ON -DKORVANE_BUILD_BENCH=OFF -DCMAKE_UNITY_BUILD=ON
fi
cmake --build build-tsan "$@"
export QT_QPA_PLATFORM=offscreen
# Qt and the system libraries are not instrumented: their own locking is
# invisible to the sanitizer, so what their code allocates, frees or copies
# is left out (a block Qt makes on the GUI thread and frees on one of its
# pooled threads would otherwise be reported). Our code and the engine are
# checked whole.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
cd build-tsan
# Tests that start a checker program (qpdf, pdftotext) are left out: the
# sanitizer's runtime stops in Qt's way of starting a process.
ctest --output-on-failure -j"$(nproc)" \
  -R 'GuiMailbox|PdfEngineThreads|BoxedPageProofs|JobRunner|PageRenderWorker|PageViewBudget|PageViewTest|ThumbnailRenderer|ModifyTab|ScanReading|ScanCensor|TextRecognition|YesToTheQuestionGoesOnOnceTheBackgroundSaveSucceeded|CancelledSaveLeavesTheFileAsItWas|ScanRereading|WrittenCheck' \
  -E 'FilesThatCannotBeOpened|MergeAsksWarnsAndReports|TheEditorsDocumentReplacesTheWholeList|BadInputIsRefused'
