#pragma once
// Reading the small JSON files a user may edit by hand (preferences and
// language files) without trusting what is on disk: only regular files of a
// bounded size are read, and parsing takes time linear in the file's size.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace korvane::json_file {

using Value = nlohmann::ordered_json;

// Deepest nesting accepted: keeps a hand-edited file from exhausting the
// stack of later copies and writers.
constexpr int MAX_DEPTH = 512;
// Largest file read. The files the program writes are a few hundred bytes
// and a complete language file a few kilobytes.
constexpr std::int64_t MAX_BYTES = 1 << 20;

// The whole content of path when it is a regular file (symbolic links
// followed) of at most max_bytes. Empty for a missing or unreadable file, a
// folder, a FIFO, a device or socket, or a larger file. Never blocks on a
// FIFO and never reads more than max_bytes + 1 bytes.
std::optional<QByteArray> read_regular_file(const QString& path,
                                            std::int64_t max_bytes = MAX_BYTES);

// Parses UTF-8 JSON text, keeping the members of each object in the order
// of the text; a key given twice keeps its first place and its last value.
// Empty for anything that is not valid JSON (bytes that are not UTF-8,
// NaN, numbers out of the range of a double, trailing text) or that nests
// deeper than MAX_DEPTH.
std::optional<Value> parse(const char* begin, const char* end);
std::optional<Value> parse(const QByteArray& bytes);

// read_regular_file then parse.
std::optional<Value> read(const QString& path);

}  // namespace korvane::json_file
