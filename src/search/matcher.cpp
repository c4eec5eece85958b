#include "search/matcher.h"

#include <algorithm>

namespace korvane::search {

namespace {

bool is_word_unit(QChar c) { return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_'); }

bool is_separator(QChar c) {
    return c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('/');
}

// The end of the longest prefix of [start, end) that passes the check,
// cut just before a separator; -1 when none does.
qsizetype validated_end(const QString& s, qsizetype start, qsizetype end, Validator check) {
    const QStringView all(s);
    if (check(all.sliced(start, end - start)))
        return end;
    for (qsizetype e = end - 1; e > start; --e) {
        if (is_separator(s[e]) && !is_separator(s[e - 1]) && check(all.sliced(start, e - start)))
            return e;
    }
    return -1;
}

// The next place a match may start after pos, on a character boundary.
qsizetype step_after(const QString& s, qsizetype pos) {
    if (pos < s.size() && s[pos].isHighSurrogate())
        return pos + 2;
    return pos + 1;
}

}  // namespace

std::variant<Matcher, QueryError> Matcher::compile(const QString& expression, bool case_sensitive,
                                                   Folding folding, Validator validator) {
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!case_sensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    const QString bounded = QStringLiteral("(*LIMIT_MATCH=%1)").arg(LIMIT_MATCH) + expression;
    Matcher m;
    m.re_ = QRegularExpression(bounded, options);
    if (!m.re_.isValid()) {
        QueryError e;
        e.kind = QueryError::Kind::InvalidExpression;
        e.detail = m.re_.errorString();
        e.offset = static_cast<int>(m.re_.patternErrorOffset() - (bounded.size() - expression.size()));
        return e;
    }
    m.re_.optimize();
    m.folding_ = folding;
    m.validator_ = validator;
    return m;
}

std::variant<Matcher, QueryError> Matcher::from_query(const QString& text, const MatchOptions& options) {
    const Folding folding = options.ignore_accents ? Folding::IgnoreAccents : Folding::Exact;
    QString expression;
    int offset_shift = 0;  // units put before the typed text
    if (options.regular_expression) {
        if (text.trimmed().isEmpty())
            return QueryError{QueryError::Kind::Empty, {}, -1};
        // Characters are read as the page's are (an accent typed in the
        // expression is dropped as it is from the text); nothing else of
        // the expression changes.
        const QString folded = fold_characters(text, folding);
        if (options.whole_words) {
            const QString before = QStringLiteral("(?<!\\w)(?:");
            expression = before + folded + QStringLiteral(")(?!\\w)");
            offset_shift = static_cast<int>(before.size());
        } else {
            expression = folded;
        }
    } else {
        const QString folded = fold_query(text, folding);
        if (folded.isEmpty())
            return QueryError{QueryError::Kind::Empty, {}, -1};
        expression = QRegularExpression::escape(folded);
        // A whole word is bounded only where the query itself starts or
        // ends with a word character: "@acme" is found in "x@acme".
        if (options.whole_words) {
            if (is_word_unit(folded.front()))
                expression.prepend(QStringLiteral("(?<!\\w)"));
            if (is_word_unit(folded.back()))
                expression.append(QStringLiteral("(?!\\w)"));
        }
    }
    auto result = compile(expression, options.case_sensitive, folding, nullptr);
    if (auto* e = std::get_if<QueryError>(&result)) {
        if (e->offset >= 0)
            e->offset = std::clamp(e->offset - offset_shift, 0, static_cast<int>(text.size()));
    }
    return result;
}

std::variant<Matcher, QueryError> Matcher::from_pattern(const Pattern& pattern) {
    Validator validator = nullptr;
    if (!pattern.validator.isEmpty()) {
        validator = find_validator(pattern.validator);
        if (!validator)
            return QueryError{QueryError::Kind::UnknownValidator, pattern.validator, -1};
    }
    if (pattern.regex.isEmpty())
        return QueryError{QueryError::Kind::Empty, {}, -1};
    auto result = compile(pattern.regex, false, Folding::IgnoreAccents, validator);
    if (auto* m = std::get_if<Matcher>(&result))
        m->pattern_id_ = pattern.id;
    return result;
}

std::vector<Span> Matcher::find(const JoinedText& text, const std::atomic<bool>* cancel, bool* complete) const {
    std::vector<Span> out;
    const QString& s = text.text;
    qsizetype pos = 0;
    while (pos <= s.size()) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            if (complete)
                *complete = false;
            break;
        }
        // The joined text is valid UTF-16 by construction and every offset
        // lies on a character boundary: no need to check it at each attempt.
        const QRegularExpressionMatch m =
            re_.match(s, pos, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!m.isValid()) {
            // The attempt reached the match limit.
            if (complete)
                *complete = false;
            break;
        }
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedStart();
        qsizetype end = m.capturedEnd();
        if (end == start) {
            pos = step_after(s, end);
            continue;
        }
        if (validator_) {
            end = validated_end(s, start, end, validator_);
            if (end < 0) {
                // A number may start inside a refused look-alike.
                pos = step_after(s, start);
                continue;
            }
        }
        out.push_back({start, end});
        pos = end;
    }
    return out;
}

}  // namespace korvane::search
