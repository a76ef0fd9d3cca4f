#pragma once

#include "cli/online_run.h"
#include "verbs.h"

#include <string>
#include <vector>

// What the `devices` actions share.
namespace brevast::cli {

// Usage error when one of `options` is given to `devices ACTION`.
void refuseOptions(const Context& context, const QList<QCommandLineOption>& options);
// --out, --in, --force, --no-verify, --dry-run, --report, --xlsx.
QList<QCommandLineOption> fileOptions(const Options& o);

// The backup file of --in, checked whole: a usage error names its first fault.
std::vector<std::string> backupRecords(const Context& context);

// The device list as `devices list` prints it as it comes: "Quantidade: N" and a line per
// record in text, an object per record in JSON, with the progress bar; "Leitura
// finalizada!" once the whole list came. Prints from listen() on.
class ListPrinter : public connection::DeviceListView {
public:
    OnlineRun* run = nullptr;
    void listen() { m_listening = true; }
    // --xlsx: the records kept as they come, written once the whole list came.
    QString xlsx;
    // The reading ended whole.
    void finished(const connection::Result& result);

    void clearDevices() override {}
    void showDeviceCount(int count) override;
    void appendDevice(const std::string& recordText) override;

private:
    bool printing() const { return m_listening && !run->finished(); }

    bool m_listening = false;
    qint64 m_announced = 0;
    qint64 m_read = 0;
    std::vector<std::string> m_kept;
};

} // namespace brevast::cli
