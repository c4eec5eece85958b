/*
 * Reads the pattern list out of the program's resources and turns its JSON into Pattern values.
 * Bad input gives a shorter or empty list, not an error.
 */
#include "search/patterns.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace korvane::search {

std::vector<Pattern> parse_patterns(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    std::vector<Pattern> out;
    if (!doc.isObject())
        return out;
    // A wrong type reads as empty here: a missing list gives no turns, and an entry that is not an
    // object gets an empty id and is dropped below.
    for (const QJsonValue& entry : doc.object().value(QStringLiteral("patterns")).toArray()) {
        const QJsonObject o = entry.toObject();
        Pattern p;
        p.id = o.value(QStringLiteral("id")).toString();
        p.label_key = o.value(QStringLiteral("label")).toString().toStdString();
        p.regex = o.value(QStringLiteral("regex")).toString();
        p.validator = o.value(QStringLiteral("validator")).toString();
        if (!p.id.isEmpty() && !p.regex.isEmpty())
            out.push_back(std::move(p));
    }
    return out;
}

const std::vector<Pattern>& builtin_patterns() {
    // Filled on the first call, and by one thread even if several arrive together. A failed open
    // is kept too, as an empty list.
    static const std::vector<Pattern> patterns = [] {
        QFile file(QStringLiteral(":/korvane/search_patterns.json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::vector<Pattern>{};
        return parse_patterns(file.readAll());
    }();
    return patterns;
}

}  // namespace korvane::search
