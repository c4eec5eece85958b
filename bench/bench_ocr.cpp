// Reading scanned pages: an A4 page of ordinary text (Helvetica 11 on 15,
// French), rendered at 300 and at 150 dpi, turned by 1 degree, with noise
// added, wrapped as a picture-only page and read back with Tesseract
// (French and English). Figures per resolution: the share of the known
// words read (same text, same place), how far the boxes of the words read
// lie from their ink (pixels at 300 dpi, margin included), the time to read
// the page (wall and CPU: the machine may be shared) and the peak resident
// memory while reading it; at 300 dpi, how soon a cancelled reading stops.
#include "platform/pdf_engine.h"
#include "platform/text_recognition.h"
#include "support/bench_docs.h"
#include "platform/process_memory.h"
#include "support/pdf_fixtures.h"
#include "support/scan_fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTransform>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace korvane;

namespace {

constexpr double kWidth = 595.276, kHeight = 841.89;  // A4
constexpr double kAngle = 1.0;                          // degrees, clockwise as shown
constexpr double kNoise = 12.0;                         // standard deviation, grey levels
constexpr int kSamples = 3;

// UTF-8 here; the page is written in Latin-1 (WinAnsi).
const char* const kText =
    "Madame, Monsieur, nous avons bien reçu votre courrier du 14 mars dernier concernant le "
    "renouvellement du contrat de location de l'appartement situé au troisième étage de "
    "l'immeuble. Après examen de votre dossier par notre service juridique, nous sommes en mesure "
    "de vous proposer les conditions suivantes pour la période allant du premier avril au trente "
    "et un mars de l'année prochaine. Le loyer mensuel reste fixé au montant indiqué dans le "
    "bail initial, hors charges, et sera révisé chaque année selon l'indice de référence "
    "publié par l'administration. Les charges locatives comprennent l'entretien des parties "
    "communes, l'eau froide, le chauffage collectif et l'enlèvement des ordures ménagères. "
    "Nous vous rappelons que le dépôt de garantie vous sera restitué dans un délai de deux "
    "mois après la remise des clés, déduction faite des sommes restant dues. Nous vous prions "
    "de bien vouloir nous retourner un exemplaire signé du présent avenant avant la fin du mois, "
    "accompagné d'une attestation d'assurance habitation en cours de validité et d'un justificatif "
    "de domicile récent. Pour toute question relative à ce dossier, notre gestionnaire Madame "
    "Christine Lefebvre se tient à votre disposition du lundi au vendredi, de neuf heures à midi "
    "et de quatorze heures à dix-sept heures. Nous vous remercions de la confiance que vous nous "
    "accordez et vous prions d'agréer, Madame, Monsieur, l'expression de nos salutations "
    "distinguées. Le présent document annule et remplace toute proposition antérieure. Il est "
    "établi en deux exemplaires originaux, dont un pour chacune des parties. Toute modification "
    "ultérieure fera l'objet d'un avenant écrit et signé par le bailleur et le locataire. En cas "
    "de litige, les parties s'engagent à rechercher une solution amiable avant toute action devant "
    "les tribunaux compétents. The English summary of this letter is attached for the convenience "
    "of the tenant, who asked for it during the meeting held on the fourth of March at our office "
    "in the city centre. It has no legal value of its own.";

// The text in lines of at most `chars` characters, then Helvetica 11 on 15
// points from the top margin down.
test::FixturePage text_page() {
    const QByteArray latin1 = QString::fromUtf8(kText).toLatin1();
    std::vector<std::string> words;
    std::string word;
    for (const char* c = latin1.constData();; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*c == '\0')
                break;
        } else {
            word += *c;
        }
    }
    test::FixturePage page;
    page.media = {0, 0, kWidth, kHeight};
    std::string line;
    double y = kHeight - 80;
    constexpr std::size_t kChars = 86;
    for (const std::string& w : words) {
        if (!line.empty() && line.size() + 1 + w.size() > kChars) {
            page.lines.push_back({64, y, 11, line});
            y -= 15;
            line.clear();
        }
        line += (line.empty() ? "" : " ") + w;
    }
    page.lines.push_back({64, y, 11, line});
    return page;
}

// The page turned by kAngle about its centre, as the scanner saw it.
QTransform turning(const QSize& size) {
    QTransform t;
    t.translate(size.width() / 2.0, size.height() / 2.0);
    t.rotate(kAngle);
    t.translate(-size.width() / 2.0, -size.height() / 2.0);
    return t;
}

QImage turned(const QImage& page) {
    QImage out(page.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(turning(page.size()));
    painter.drawImage(0, 0, page);
    painter.end();
    return out.convertToFormat(QImage::Format_Grayscale8);
}

QImage with_noise(QImage grey, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0, kNoise);
    for (int y = 0; y < grey.height(); ++y) {
        uchar* line = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            line[x] = static_cast<uchar>(std::clamp(line[x] + noise(gen), 0.0, 255.0));
    }
    return grey;
}

struct Known {
    std::string text;
    pdf::Rect ink;  // page units, on the turned page without noise
};

// Where each word's ink lies on the clean turned page: the dark pixels
// inside the word's turned box.
std::vector<Known> known_words(const std::vector<pdf::Word>& words, const QImage& clean, double zoom) {
    const QTransform t = turning(clean.size());
    const QTransform back = t.inverted();
    std::vector<Known> out;
    for (const pdf::Word& w : words) {
        const QRectF box(w.box.x0 * zoom - 1, w.box.y0 * zoom, w.box.width() * zoom + 2, w.box.height() * zoom);
        const QRect reach = t.mapRect(box).toAlignedRect().intersected(clean.rect());
        int l = INT_MAX, top = INT_MAX, r = INT_MIN, b = INT_MIN;
        for (int y = reach.top(); y <= reach.bottom(); ++y)
            for (int x = reach.left(); x <= reach.right(); ++x)
                if (clean.constScanLine(y)[x] < 128 && box.contains(back.map(QPointF(x + 0.5, y + 0.5)))) {
                    l = std::min(l, x);
                    top = std::min(top, y);
                    r = std::max(r, x + 1);
                    b = std::max(b, y + 1);
                }
        if (l <= r)
            out.push_back({w.text, {l / zoom, top / zoom, r / zoom, b / zoom}});
    }
    return out;
}

// Typographic apostrophes and quotes as the plain ones the page was typed
// with: the French model reads an apostrophe as U+2019.
std::string plain_quotes(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QChar(0x2019), QLatin1Char('\'')).replace(QChar(0x2018), QLatin1Char('\''));
    s.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
    return s.toStdString();
}

bool overlaps(const pdf::Rect& a, const pdf::Rect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Starts the peak resident memory afresh, so that the next reading of it
// is the peak since now; false where the system does not allow it.
bool reset_peak_resident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// CPU time of the whole process (every thread), in ms: on a shared
// machine the wall time also holds the other programs' turns.
double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// How soon a flag raised while a page is read stops the reading: raised
// on the main thread at a tenth, three tenths ... nine tenths of the time a
// reading takes, while a worker thread reads the page from its own
// document; the longest wait from the flag to the worker's return.
void report_cancel_waits(ocr::TextRecogniser& recogniser, const QByteArray& pdf, double reading_ms) {
    std::vector<double> waits;
    for (const double share : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        std::atomic<bool> stop{false};
        ocr::Status status = ocr::Status::Failed;
        std::thread worker([&] {
            const pdf::Document doc = pdf::Document::open_bytes(pdf);
            status = recogniser.recognise_page(doc.load_page(0), [&] { return stop.load(); }).status;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(share * reading_ms)));
        QElapsedTimer t;
        t.start();
        stop = true;
        worker.join();
        if (status == ocr::Status::Cancelled)
            waits.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    bench::report("ocr_cancel_wait_max_300dpi", bench::percentile(waits, 100), "ms", 0);
    bench::report("ocr_cancel_wait_median_300dpi", bench::median(waits), "ms", 0);
    bench::report("ocr_cancels_that_stopped_a_reading", static_cast<double>(waits.size()), "of 5", 0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::touch_fresh_memory(std::size_t{512} << 20);

    const test::FixturePage page = text_page();
    const pdf::Document text_doc = pdf::Document::open_bytes(test::make_pdf({page}));
    const pdf::Page text = text_doc.load_page(0);
    const std::vector<pdf::Word> words = text.words();
    bench::report("ocr_known_words", static_cast<double>(words.size()), "words", 0);

    ocr::RecognitionOptions options;
    options.languages = ocr::languages_for(QStringLiteral("fr"));
    ocr::TextRecogniser recogniser(options);
    QElapsedTimer load_timer;
    load_timer.start();
    if (!recogniser.load()) {
        std::fprintf(stderr, "%s\n", recogniser.unavailable().c_str());
        return 1;
    }
    bench::report("ocr_load_languages", static_cast<double>(load_timer.nsecsElapsed()) / 1e6, "ms", 0);

    int status = 0;
    for (const int dpi : {300, 150}) {
        const double scan_zoom = dpi / 72.0;
        const QImage clean = turned(text.render(scan_zoom).image);
        const std::vector<Known> known = known_words(words, clean, scan_zoom);
        test::ScanPage scan;
        scan.media = page.media;
        scan.picture = with_noise(clean, 7);
        const QByteArray pdf = test::make_scan_pdf({scan});
        const pdf::Document doc = pdf::Document::open_bytes(pdf);
        const pdf::Page scanned = doc.load_page(0);
        const std::string at = "_" + std::to_string(dpi) + "dpi";

        std::vector<double> times, cpu_times;
        ocr::PageRecognition result;
        long peak_kb = -1, before_kb = -1;
        for (int i = 0; i < kSamples; ++i) {
            malloc_trim(0);
            before_kb = platform::resident_kb();
            const bool peak_known = reset_peak_resident();
            QElapsedTimer t;
            t.start();
            const double cpu = process_cpu_ms();
            result = recogniser.recognise_page(scanned);
            times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            cpu_times.push_back(process_cpu_ms() - cpu);
            if (peak_known)
                peak_kb = std::max(peak_kb, platform::peak_resident_kb());
        }
        if (result.status != ocr::Status::Recognised) {
            std::fprintf(stderr, "%d dpi: not read: %s\n", dpi, result.message.c_str());
            status = 1;
            continue;
        }

        // A known word is read when a word of the same text overlaps its ink;
        // strictly: the same characters, apostrophes included.
        int found = 0, strict = 0;
        std::vector<double> distances;  // pixels at 300 dpi, the farthest edge of each word
        const double px = 300.0 / 72.0;
        for (const Known& k : known) {
            const ocr::RecognisedWord* best = nullptr;
            for (const ocr::RecognisedWord& w : result.words)
                if (plain_quotes(w.text) == k.text && overlaps(w.box, k.ink))
                    best = &w;
            if (!best)
                continue;
            ++found;
            strict += best->text == k.text ? 1 : 0;
            const double edges[4] = {std::abs(best->box.x0 - k.ink.x0), std::abs(best->box.y0 - k.ink.y0),
                                     std::abs(best->box.x1 - k.ink.x1), std::abs(best->box.y1 - k.ink.y1)};
            distances.push_back(*std::max_element(std::begin(edges), std::end(edges)) * px);
        }
        const double within = static_cast<double>(std::count_if(distances.begin(), distances.end(),
                                                                [](double d) { return d <= 3.0; }));
        bench::report(("ocr_word_recall" + at).c_str(), 100.0 * found / static_cast<double>(known.size()), "%", 1);
        bench::report(("ocr_word_recall_strict" + at).c_str(), 100.0 * strict / static_cast<double>(known.size()),
                      "%", 1);
        bench::report(("ocr_words_read" + at).c_str(), static_cast<double>(result.words.size()), "words", 0);
        bench::report(("ocr_box_distance_median" + at).c_str(), bench::median(distances), "px", 2);
        bench::report(("ocr_box_distance_p95" + at).c_str(), bench::percentile(distances, 95), "px", 2);
        bench::report(("ocr_box_distance_max" + at).c_str(), bench::percentile(distances, 100), "px", 2);
        bench::report(("ocr_boxes_within_3px" + at).c_str(),
                      distances.empty() ? 0 : 100.0 * within / static_cast<double>(distances.size()), "%", 1);
        bench::report(("ocr_page_time_median" + at).c_str(), bench::median(times), "ms", 0);
        bench::report(("ocr_page_time_min" + at).c_str(), bench::percentile(times, 0), "ms", 0);
        bench::report(("ocr_page_cpu_time_median" + at).c_str(), bench::median(cpu_times), "ms", 0);
        if (peak_kb > 0) {
            bench::report(("ocr_peak_rss" + at).c_str(), peak_kb / 1024.0, "MB", 0);
            bench::report(("ocr_peak_rss_above_start" + at).c_str(), (peak_kb - before_kb) / 1024.0, "MB", 0);
        }
        if (dpi == 300)
            report_cancel_waits(recogniser, pdf, bench::median(times));
    }
    return status;
}
