// brevast-bench-window: the device list download in the window, as the operator runs it.
// The program is put together as main() puts it (plain mode, no central of its own), its
// window shown on the current platform (offscreen in the benchmarks) with the device page
// in front. It connects to a central on 127.0.0.1, then presses "Ler Dispositivos" a
// number of times; each download is timed from the press to "Leitura finalizada!" with
// the list laid out (every event the download left behind handled), and printed in
// nanoseconds, one line each, with the processor time the program used meanwhile and the
// number of rows in the list. A message box is shown and closed first, so the first box's
// one-time cost does not land on the first download.
//
// A time is printed only for a download that is whole: the only box is "Leitura
// finalizada!", the count shown is N and the list holds N distinct records. Anything else
// ends the program with status 1 and the reason, before any figure of that download.
//
//   brevast-bench-window --port N --records N [--repeat N]
//   brevast-bench-window --print-size      the window's width and height, menus and status bar
//   included
#include "app/composition.h"
#include "connection/session.h"
#include "ui/message_boxes.h"
#include "window_bench.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace {

using brevast::bench::waitFor;

using brevast::app::Composition;

constexpr int kGiveUpMs = 300000;

template <class T> T* control(Composition& program, const char* name)
{
    T* found = program.window().findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "no control %s\n", name);
        std::exit(1);
    }
    return found;
}

// The processor time this process has used.
std::chrono::nanoseconds cpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micro = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return micro(usage.ru_utime) + micro(usage.ru_stime);
}

// Handles whatever is left to do without waiting for anything new: the list's layout,
// deferred deletions, repaints.
void settle()
{
    QCoreApplication::sendPostedEvents();
    while (QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents))
        QCoreApplication::sendPostedEvents();
}

// Why the finished download is not whole, or an empty text when it is. The list's rows are
// the records' bytes in hexadecimal, as long for every record; the simulated central's
// records differ from one another, so a repeated row is a record read twice.
QString incomplete(const QStringList& boxTexts, const QString& finished, const QLabel& count,
                   const QListWidget& list, int records)
{
    if (boxTexts != QStringList{finished})
        return QStringLiteral("the boxes said \"%1\"").arg(boxTexts.join(QStringLiteral(" / ")));
    if (count.text() != QString::number(records))
        return QStringLiteral("the count shown is \"%1\"").arg(count.text());
    if (list.count() != records)
        return QStringLiteral("the list holds %1 rows").arg(list.count());
    const qsizetype digits = records > 0 ? list.item(0)->text().size() : 0;
    QSet<QString> seen;
    seen.reserve(records);
    for (int row = 0; row < list.count(); ++row) {
        const QString text = list.item(row)->text();
        const bool hex = text.size() == digits && digits > 0 && digits % 2 == 0 &&
                         std::all_of(text.begin(), text.end(), [](QChar c) {
                             const char16_t u = c.toUpper().unicode();
                             return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F');
                         });
        if (!hex)
            return QStringLiteral("row %1 is \"%2\"").arg(row).arg(text);
        if (seen.contains(text))
            return QStringLiteral("row %1 repeats an earlier record").arg(row);
        seen.insert(text);
    }
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(brevast::ui::kApplicationTitle));
    const QStringList args = QCoreApplication::arguments();
    const auto number = [&](const QString& option, int fallback) {
        return brevast::bench::numberOption(args, option, fallback);
    };

    // What this measures leaves the event journal out, and the user's journal alone.
    Composition::Options options;
    options.journal = Composition::JournalChoice::None;
    Composition program(options);
    if (args.contains(QStringLiteral("--print-size"))) {
        QTextStream(stdout) << program.shell().width() << ' ' << program.shell().height() << '\n';
        return 0;
    }
    const int port = number(QStringLiteral("--port"), 0);
    const int records = number(QStringLiteral("--records"), -1);
    const int repeat = number(QStringLiteral("--repeat"), 1);
    if (port <= 0 || records < 0 || repeat <= 0) {
        std::fprintf(stderr, "usage: brevast-bench-window --port N --records N [--repeat N]\n");
        return 2;
    }

    auto* pages = control<QTabWidget>(program, "pcGuias");
    auto* list = control<QListWidget>(program, "lsDisp");
    auto* count = control<QLabel>(program, "lbQuantDisp");
    auto* read = control<QPushButton>(program, "btLerDisp");
    program.shell().show();
    program.window().setAddress(QStringLiteral("127.0.0.1"), QString::number(port));
    control<QPushButton>(program, "btConectar")->click();
    if (!waitFor([&] { return program.session().isConnected(); }, kGiveUpMs)) {
        std::fprintf(stderr, "no connection to 127.0.0.1:%d\n", port);
        return 1;
    }
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->widget(i)->isAncestorOf(list))
            pages->setCurrentIndex(i);
    }
    settle();

    // The first message box of a run costs its own start-up (style, icons, fonts); one is
    // shown and closed before the clock runs, so each download is timed alike.
    brevast::ui::MessageBoxes& boxes = program.window().messageBoxes();
    boxes.message(QStringLiteral("Brevast"));
    settle();
    boxes.close(QMessageBox::Ok);
    settle();

    const QString finished =
        QString::fromUtf8(brevast::connection::kReadingFinished.data(),
                          qsizetype(brevast::connection::kReadingFinished.size()));
    for (int run = 0; run < repeat; ++run) {
        // Nothing else runs meanwhile: the loop ends on the first box shown.
        QEventLoop loop;
        QObject::connect(&boxes, &brevast::ui::MessageBoxes::shown, &loop, [&] { loop.quit(); });
        QTimer::singleShot(kGiveUpMs, &loop, [&] { loop.exit(1); });
        QElapsedTimer clock;
        const std::chrono::nanoseconds cpuBefore = cpuTime();
        clock.start();
        read->click();
        if (!boxes.current() && loop.exec() != 0) {
            std::fprintf(stderr, "the download did not end\n");
            return 1;
        }
        settle();
        const qint64 elapsed = clock.nsecsElapsed();
        const std::chrono::nanoseconds cpu = cpuTime() - cpuBefore;
        const QString problem = incomplete(boxes.texts(), finished, *count, *list, records);
        if (!problem.isEmpty()) {
            QTextStream(stderr) << "download " << run + 1 << " of " << records
                                << " records not whole: " << problem << '\n';
            return 1;
        }
        while (boxes.current())
            boxes.close(QMessageBox::Ok);
        settle();
        std::printf("%lld %lld %d\n", static_cast<long long>(elapsed),
                    static_cast<long long>(cpu.count()), list->count());
        std::fflush(stdout);
    }
    return 0;
}
