#include "assembly/page_assembly.h"

namespace korvane {

pdf::Document open_source(const SourceEntry& entry) {
    if (entry.reads_bytes())
        return pdf::Document::open_bytes(entry.data);
    if (!entry.path)
        throw pdf::PdfError("the source has neither a file nor bytes");
    return pdf::Document::open_file(*entry.path);
}

pdf::SaveOptions assembly_save_options() {
    return pdf::complete_write(false);
}

pdf::Document assemble(const std::vector<SourceEntry>& sources) {
    const std::vector<MergePart> parts = parts_to_merge(sources);
    if (parts.empty())
        throw pdf::PdfError("no pages to assemble");
    pdf::Document out = pdf::Document::create_new();
    for (const MergePart& part : parts) {
        // Closed at the end of each turn: one source open at a time.
        const pdf::Document source = open_source(sources[static_cast<std::size_t>(part.source)]);
        out.append_pages(source, part.pages);
    }
    return out;
}

std::optional<AssembledDocument> assemble_in_memory(const std::vector<SourceEntry>& sources) {
    if (parts_to_merge(sources).empty())
        return std::nullopt;
    AssembledDocument result;
    result.bytes = assemble(sources).save_and_close(assembly_save_options());
    result.document = pdf::Document::open_bytes(result.bytes);
    return result;
}

void merge_to_file(const std::vector<SourceEntry>& sources, const QString& destination) {
    // Written to memory first: the destination may be one of the sources.
    pdf::write_file_atomically(destination, assemble(sources).save_and_close(assembly_save_options()));
}

}  // namespace korvane
