#pragma once
// Page assembly: the kept pages of the Modify tab's sources copied, in the
// order given (by default: list order, ascending within a source) and turned
// as placed, into a new PDF, through the engine's page copying. Every failure is a pdf::PdfError carrying its reason. Each
// source is read afresh (its file, or its bytes), so a file deleted or
// damaged since it was added makes the assembly fail rather than skip it.

#include "assembly/source_list.h"
#include "platform/pdf_engine.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace korvane {

// What a source is read with: its bytes when it holds them, else its file.
pdf::Document open_source(const SourceEntry& entry);

// How assembled documents are written: as every complete write of the
// program (see pdf::complete_write), pictures left as they are.
pdf::SaveOptions assembly_save_options();

// A new document of the kept pages in this order, each turned by its
// place's turn over its own rotation; throws when nothing is kept.
pdf::Document assemble(const std::vector<SourceEntry>& sources, const PageOrder& order);
pdf::Document assemble(const std::vector<SourceEntry>& sources);

struct AssembledDocument {
    pdf::Document document;  // opened afresh from bytes
    QByteArray bytes;
};

// The assembled document written to memory and opened again from those
// bytes; absent when no entry keeps a page. Throws on any failure.
std::optional<AssembledDocument> assemble_in_memory(const std::vector<SourceEntry>& sources,
                                                    const PageOrder& order);
std::optional<AssembledDocument> assemble_in_memory(const std::vector<SourceEntry>& sources);

// The assembled document written to destination atomically: every source is
// read before the destination is touched (it may be one of the sources), and
// a failure leaves the destination as it was.
void merge_to_file(const std::vector<SourceEntry>& sources, const PageOrder& order,
                   const QString& destination);
void merge_to_file(const std::vector<SourceEntry>& sources, const QString& destination);

}  // namespace korvane
