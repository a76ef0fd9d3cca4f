// central-sim: the simulated central as a program. It listens on 127.0.0.1 only, prints the
// port on the first line of its output and serves until it is killed.
#include "central_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

bool readCount(const QCommandLineParser& parser, const QString& name, int minimum, int maximum,
               int& value)
{
    // An absent option is valid and leaves the default in place. The minimum applies only to a
    // given value: --piece 0 is refused although 0 is the default that means off.
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    value = parser.value(name).toInt(&ok);
    return ok && value >= minimum && value <= maximum;
}

// "0C", "0x0C" or several of them separated by commas.
bool readCommands(const QStringList& texts, QSet<std::uint8_t>& commands)
{
    // Commas and repeated options add to one set: "0C,0x43" and then "46" give three commands. On
    // failure the set may already hold the earlier ones.
    for (const QString& option : texts) {
        for (QString text : option.split(',', Qt::SkipEmptyParts)) {
            text = text.trimmed();
            if (text.startsWith("0x", Qt::CaseInsensitive))
                text = text.mid(2);
            bool ok = false;
            const uint value = text.toUInt(&ok, 16);
            // The length is tested as well as the value: "00C" is refused although it is 12, and a
            // bare "0x" is left empty by the step above.
            if (!ok || text.isEmpty() || text.size() > 2)
                return false;
            commands.insert(static_cast<std::uint8_t>(value));
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // No GLib main loop: Qt's own event dispatcher makes fewer system calls per request.
    qputenv("QT_NO_GLIB", "1");
    // Creates the event dispatcher, so the environment variable has to be set before it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("central-sim");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulated central for Brevast: a TCP server on 127.0.0.1 that speaks the central's "
        "protocol. Prints the port it listens on, then serves until killed.");
    parser.addHelpOption();
    parser.addOptions({
        {"port", "Port to listen on (0: any free port).", "N", "0"},
        {"records", "Fill the device memory with N generated records.", "N"},
        {"events-every", "Send an event report every MS milliseconds.", "MS"},
        {"piece", "Fault: write every frame in pieces of N bytes.", "N"},
        {"join", "Fault: join frames two by two into one write."},
        {"silent", "Fault: never send frames with this command byte (hex; repeatable).", "CMDHEX"},
        {"close-after", "Fault: close each connection after N frames.", "N"},
        {"delay", "Fault: send every frame MS milliseconds late.", "MS"},
        {"wrong-checksum", "Fault: corrupt the checksum of every frame."},
        {"repeat-answers",
         "Fault: send every answer twice: in the same write (same-read), or the copy before "
         "the answer to the next request (next-request).",
         "MODE"},
    });
    // Ends the program by itself for --help and for unknown options.
    parser.process(app);

    int port = 0;
    int records = 0;
    int eventsEvery = 0;
    brevast::sim::Faults faults;
    // The rows hold references, so readCount writes straight into the variables and fault fields
    // above; a failed read ends the program before they are used.
    const struct {
        const char* name;
        int minimum;
        int maximum;
        int& value;
    } counts[] = {
        {"port", 0, 65535, port},
        {"records", 0, 65535, records},
        {"events-every", 1, 86400000, eventsEvery},
        {"piece", 1, 1000, faults.pieceSize},
        {"close-after", 1, 1000000000, faults.closeAfterFrames},
        {"delay", 0, 3600000, faults.delayMs},
    };
    for (const auto& c : counts) {
        if (!readCount(parser, c.name, c.minimum, c.maximum, c.value)) {
            QTextStream(stderr) << "central-sim: invalid --" << c.name << " value\n";
            return 2;
        }
    }
    if (!readCommands(parser.values("silent"), faults.silentCommands)) {
        QTextStream(stderr) << "central-sim: invalid --silent value (a command byte in hex)\n";
        return 2;
    }
    if (parser.isSet("repeat-answers")) {
        const QString mode = parser.value("repeat-answers");
        if (mode == "same-read") {
            faults.repeatAnswers = brevast::sim::Faults::Repeat::SameRead;
        } else if (mode == "next-request") {
            faults.repeatAnswers = brevast::sim::Faults::Repeat::AfterNextRequest;
        } else {
            QTextStream(stderr) << "central-sim: invalid --repeat-answers value (same-read or "
                                   "next-request)\n";
            return 2;
        }
    }
    faults.joinFrames = parser.isSet("join");
    faults.wrongChecksum = parser.isSet("wrong-checksum");

    brevast::sim::CentralSim sim;
    // Records and faults are in place before listen(), so the first connection already meets them.
    sim.fillRecords(records);
    sim.setFaults(faults);
    // The range check on --port makes the narrowing lossless. Exit code 1 means that listening
    // failed; 2 means a bad option.
    if (!sim.listen(static_cast<std::uint16_t>(port))) {
        QTextStream(stderr) << "central-sim: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    // Zero is possible only when the option is absent, as its minimum is 1.
    if (eventsEvery > 0)
        sim.startEvents(eventsEvery);

    QTextStream out(stdout);
    // Asks the simulator because --port 0 lets the system choose. Printed only after listen()
    // succeeded, so a script that has read the line can connect.
    out << sim.port() << Qt::endl; // flushed: scripts wait for this line
    return app.exec();
}
