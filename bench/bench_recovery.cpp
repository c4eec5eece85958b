// Writing a recovery record: 50 objects (and 1,000) over a 1,000-page
// document, without pictures. The write runs off the GUI thread; what the
// GUI thread pays is the snapshot (a copy of the annotation list). Each
// write syncs the record and its folder, so the figures depend on the disk.
//   - with a file: the record names the file, the document is not copied;
//   - from the Modify tab (no file): the document is kept as a blob, once
//     (first write), then named by its digest (later writes).
#include "support/bench_docs.h"

#include "editor/annotation_json.h"
#include "editor/recovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <vector>

using namespace korvane;

namespace {

constexpr int SAMPLES = 21;

template <class F>
double median_ms(int samples, F&& work) {
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
        QElapsedTimer t;
        t.start();
        work(i);
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    return bench::median(times);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QByteArray pdf = bench::make_text_document(1000, 10);
    const QString pdf_path = dir.filePath("document.pdf");
    {
        QFile f(pdf_path);
        if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
            return 1;
    }
    bench::report("document_bytes", static_cast<double>(pdf.size()) / (1 << 20), "MiB");
    const std::optional<FileIdentity> identity = identify_file(pdf_path);
    if (!identity)
        return 1;

    for (const int count : {50, 1000}) {
        const AnnotationList annotations = bench::make_annotations(count, 1000, {});
        const std::string n = std::to_string(count);

        recovery::Snapshot with_file;
        with_file.source_path = pdf_path;
        with_file.source_identity = identity;
        with_file.document_bytes = pdf;
        with_file.view = recovery::View{500, 1.5};

        const double snapshot_ms = median_ms(SAMPLES, [&](int) {
            recovery::Snapshot s = with_file;
            s.annotations = annotations;
        });
        bench::report(("snapshot_copy_" + n + "_objects").c_str(), snapshot_ms, "ms", 3);
        // The text of the objects alone; the rest of a write is mostly the
        // three syncs (record, folder before and after).
        const double text_ms = median_ms(SAMPLES, [&](int) {
            const std::string text = annotations_to_json(annotations).dump(1, '\t');
            if (text.empty())
                std::abort();
        });
        bench::report(("objects_text_" + n + "_objects").c_str(), text_ms, "ms", 3);

        recovery::Journal journal(dir.filePath("recovery"));
        with_file.annotations = annotations;
        const double file_ms = median_ms(SAMPLES, [&](int i) {
            with_file.annotations.front().x = i;
            journal.write(with_file);
        });
        bench::report(("record_write_" + n + "_objects_with_file").c_str(), file_ms, "ms");

        recovery::Snapshot no_file;
        no_file.annotations = annotations;
        // A fresh buffer each time: the first write digests and keeps it.
        const double first_ms = median_ms(5, [&](int i) {
            QByteArray copy = pdf;
            copy.detach();
            copy[copy.size() - 2] = char('0' + i);
            no_file.document_bytes = copy;
            journal.write(no_file);
        });
        bench::report(("record_first_write_" + n + "_objects_no_file").c_str(), first_ms, "ms");
        const double later_ms = median_ms(SAMPLES, [&](int i) {
            no_file.annotations.front().x = i;
            journal.write(no_file);
        });
        bench::report(("record_later_write_" + n + "_objects_no_file").c_str(), later_ms, "ms");
        journal.remove();
    }
    return 0;
}
