/*
 * Turns an ordered list of kept pages into one new PDF, handed back as a document, as bytes with a
 * reopened copy, or as a written file. The order is cut into stretches by parts_to_merge, each
 * stretch is copied from its opened source, and its turns are applied to the copies. The overloads
 * without an order go through natural_order. Nothing is kept between calls.
 */
#include "assembly/page_assembly.h"

#include <map>

namespace korvane {

pdf::Document open_source(const SourceEntry& entry) {
    if (entry.reads_bytes())
        return pdf::Document::open_bytes(entry.data);
    // Reached when data is empty and no path is set, as for an editor entry made from empty bytes.
    if (!entry.path)
        throw pdf::PdfError("the source has neither a file nor bytes");
    return pdf::Document::open_file(*entry.path);
}

pdf::SaveOptions assembly_save_options() {
    return pdf::complete_write(false);
}

pdf::Document assemble(const std::vector<SourceEntry>& sources, const PageOrder& order) {
    const std::vector<MergePart> parts = parts_to_merge(sources, order);
    if (parts.empty())
        throw pdf::PdfError("no pages to assemble");
    pdf::Document out = pdf::Document::create_new();
    // A source whose pages come back after another's is read once: each is
    // kept open until its last stretch is copied.
    std::map<int, int> last_part;
    // Later stretches overwrite earlier ones, so the highest index remains. Stretches from sources
    // 0, 1, 0 give 0 -> 2 and 1 -> 1: source 1 closes after its only stretch, source 0 after the
    // third.
    for (std::size_t i = 0; i < parts.size(); ++i)
        last_part[parts[i].source] = static_cast<int>(i);
    std::map<int, pdf::Document> open;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const MergePart& part = parts[i];
        auto it = open.find(part.source);
        if (it == open.end())
            it = open.emplace(part.source, open_source(sources[static_cast<std::size_t>(part.source)])).first;
        // Taken before the append, so it is the index of the first copied page: with 5 pages
        // already in out, turns[2] applies to page 7.
        const int first = out.page_count();
        out.append_pages(it->second, part.pages);
        for (std::size_t k = 0; k < part.turns.size(); ++k)
            if (part.turns[k] != 0)
                out.turn_page(first + static_cast<int>(k), part.turns[k]);
        if (last_part[part.source] == static_cast<int>(i))
            open.erase(it);
    }
    return out;
}

pdf::Document assemble(const std::vector<SourceEntry>& sources) {
    return assemble(sources, natural_order(sources));
}

std::optional<AssembledDocument> assemble_in_memory(const std::vector<SourceEntry>& sources,
                                                    const PageOrder& order) {
    // Tested first because assemble throws on an empty order, while here that case is an absent
    // result.
    if (parts_to_merge(sources, order).empty())
        return std::nullopt;
    AssembledDocument result;
    result.bytes = assemble(sources, order).save_and_close(assembly_save_options());
    result.document = pdf::Document::open_bytes(result.bytes);
    return result;
}

std::optional<AssembledDocument> assemble_in_memory(const std::vector<SourceEntry>& sources) {
    return assemble_in_memory(sources, natural_order(sources));
}

void merge_to_file(const std::vector<SourceEntry>& sources, const PageOrder& order,
                   const QString& destination) {
    // Written to memory first: the destination may be one of the sources.
    pdf::write_file_atomically(destination,
                               assemble(sources, order).save_and_close(assembly_save_options()));
}

void merge_to_file(const std::vector<SourceEntry>& sources, const QString& destination) {
    merge_to_file(sources, natural_order(sources), destination);
}

}  // namespace korvane
