// Writes the documents bench/side_by_side.sh scrolls through into the folder
// given: text.pdf (1,000 text pages) and scan.pdf (100 letter pages, each a
// 300-dpi JPEG picture), and prints their sizes.
#include "support/bench_docs.h"

#include "platform/pdf_engine.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <exception>

using namespace korvane;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    try {
        const QByteArray text = bench::make_text_document(1000);
        pdf::write_file_atomically(dir.filePath("text.pdf"), text);
        bench::report("side_by_side_text_size", static_cast<double>(text.size()) / (1 << 20), "MiB");
        const QByteArray scan = bench::make_scan_document(100);
        pdf::write_file_atomically(dir.filePath("scan.pdf"), scan);
        bench::report("side_by_side_scan_size", static_cast<double>(scan.size()) / (1 << 20), "MiB");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
