// Reading hand-edited preferences and language files: a preferences file of
// 50,000 members (under the 1 MiB limit) through load_preferences, the same
// text through the JSON library's ordered parser (the former reader, whose
// time grows with the square of the members), and a language file of 30,000
// members through get_translations.
#include "support/bench_docs.h"
#include "support/temp_home.h"

#include "resources/preferences.h"
#include "resources/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace korvane;

namespace {

constexpr int SAMPLES = 5;

QByteArray many_members(int count) {
    QByteArray text = "{";
    for (int i = 0; i < count; ++i)
        text += "\"key" + QByteArray::number(i) + "\": \"value\", ";
    return text + "\"language\": \"en\"}";
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

template <class F>
double median_ms(F&& work) {
    std::vector<double> samples;
    for (int i = 0; i < SAMPLES; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        samples.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    return bench::median(samples);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const korvane::testing::TempHome home;  // nothing reaches the real settings
    QTemporaryDir lang;
    if (!home.isValid() || !lang.isValid())
        return 1;

    const QByteArray prefs_text = many_members(50000);
    if (!QDir().mkpath(QString::fromStdString(prefs::CONFIG_DIR())) ||
        !write(QString::fromStdString(prefs::CONFIG_FILE()), prefs_text))
        return 1;
    if (prefs::get_string(prefs::load_preferences(), "language") != "en") {
        std::fprintf(stderr, "the file was not read\n");
        return 1;
    }
    bench::report("preferences_file_50000_members_kb", prefs_text.size() / 1024.0, "kB", 0);
    bench::report("load_preferences_50000_members",
                  median_ms([] { (void)prefs::load_preferences(); }), "ms");
    // One sample: it takes seconds.
    QElapsedTimer t;
    t.start();
    const auto parsed = prefs::Preferences::parse(prefs_text.cbegin(), prefs_text.cend());
    bench::report("library_ordered_parse_50000_members",
                  static_cast<double>(t.nsecsElapsed()) / 1e6, "ms");
    (void)parsed;

    i18n::set_lang_dir_for_testing(lang.path().toStdString());
    if (!write(lang.filePath("en.json"), many_members(30000)))
        return 1;
    bench::report("get_translations_30000_members",
                  median_ms([] { (void)i18n::get_translations("en"); }), "ms");
    return 0;
}
