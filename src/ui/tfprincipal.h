#pragma once

#include "busy_cursor.h"
#include "protocol/event_report.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace Ui {
class Tfprincipal;
}

namespace brevast::connection {
class Session;
struct Views;
} // namespace brevast::connection

namespace brevast::protocol {
struct PresentedDevice;
} // namespace brevast::protocol

namespace brevast::ui {

class EntryValidator;
class MessageBoxes;

// The main window fprincipal: the connection panel and the four pages. Its handlers read
// the form and call the session; what the session reports comes back through views() and
// is written into the controls. Controls carry their established names (edIP, lsDisp,
// cbDisp2, ...), so they can be found with findChild<>() by name.
class Tfprincipal : public QWidget {
    Q_OBJECT
public:
    explicit Tfprincipal(QWidget* parent = nullptr);
    ~Tfprincipal() override;

    // What the session reports to the operator: every view of it lands here.
    connection::Views views();
    // The session the handlers call; it must outlive the window's use of it.
    void bind(connection::Session& session);

    // Fills the address panel (demo mode: the simulated central's address).
    void setAddress(const QString& ip, const QString& port);

    // The message boxes, on screen and waiting.
    MessageBoxes& messageBoxes() { return *m_boxes; }

    // The controls whose caption does not fit its place in the chosen fonts.
    QStringList captionsOutOfPlace() const;

    // The window's shut-down (FormClose): as the window, or the shell that holds it, closes.
    void shutDown();

    // The record texts of the device list, in the order they came, those still on their way
    // to the list included.
    std::vector<std::string> deviceRecords();
    // The device list's context menu ("Copiar registro", "Exportar lista (CSV)...").
    QMenu* deviceMenu() const { return m_deviceMenu; }

signals:
    // The connected look was taken ("Conectado a HOST:PORT", with the address of the attempt
    // that connected) or left (address empty).
    void connectionShown(bool connected, const QString& address);
    // A device download has `done` of its `total` records on the list; done >= total (also
    // 0 of 0) means no download is going on any more.
    void downloadProgress(int done, int total);
    // "Exportar lista (CSV)..." was picked in the device list's context menu.
    void deviceListExportAsked();
    // "Exportar lista (XLSX)..." was picked there.
    void deviceListXlsxExportAsked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class WindowView;

    // The general error handler: an error inside a handler ends it and is shown in a
    // message box with its text; the window goes on.
    void guarded(const std::function<void()>& body);
    void onClick(QPushButton* button, void (Tfprincipal::*handler)());
    connection::Session& session();

    void setUpLook(const QList<QFont>& generalFonts);
    void setUpEntries();
    void setUpEvents();
    void chooseFonts(const QList<QFont>& generalFonts);
    bool fingerprintLineFits() const;

    // Part of the window's start-up and shut-down.
    void FormCreate();
    void FormClose();

    // Connection.
    void btConectarClick();
    // Clock, outputs, receivers.
    void btLerRelogioClick();
    void btEnviarRelogioClick();
    void fireRelay(int relay);
    void btR1Click();
    void btR2Click();
    void btR3Click();
    void btR4Click();
    void btModoRemotoClick();
    void btAtualizarClick();
    // Device list.
    void btLerDispClick();
    void lsDispClick();
    void btApagarDispClick();
    // The device list's context menu and the download's progress.
    void setUpDeviceMenu();
    void showDeviceMenu(const QPoint& position);
    void copyDeviceRecord();
    void setBusy(bool busy);
    // Registration.
    void cbDisp2Change();
    bool edSerialKeyPress(char16_t key);
    bool edContadorKeyPress(char16_t key);
    bool edWie1KeyPress(char16_t key);
    bool edWie2KeyPress(char16_t key);
    void btConvWieClick();
    void btCadastrarClick();
    void btIdVagoClick();
    void btVincularDigitalClick();

    // What the session reports.
    void showMessage(const QString& text, std::function<void()> closed = {});
    void askYesNo(const QString& question, const QString& caption,
                  std::function<void(bool)> answered);
    void setConnected(bool connected);
    void showEventTexts(const protocol::EventTexts& texts);
    // Shows the last report that waits for the "Eventos" page.
    void showWaitingEvent();
    void clearDevices();
    void showDeviceCount(int count);
    void appendDevice(const std::string& recordText);
    // Adds the records that wait for the list, at once.
    void addWaitingDevices();
    void presentDevice(const protocol::PresentedDevice& device);
    void setCounterText(const QString& text);
    void setDigitalMessage(const QString& text);

    // A text of the tool's own into a field, kept whole whatever the field's typing limit.
    static void write(QLineEdit* edit, const QString& text);
    // A value label takes the size of its text.
    static void setValue(QLabel* label, const QString& text);

    std::unique_ptr<Ui::Tfprincipal> m_ui;
    // The "Eventos" page's widget of each field, in the order of protocol::kEventFields.
    std::vector<QWidget*> m_eventFields;
    std::unique_ptr<WindowView> m_view;
    MessageBoxes* m_boxes; // owned by the window
    BusyCursor m_busy;
    connection::Session* m_session = nullptr;
    // HOST:PORT of the last connection attempt.
    QString m_address;
    EntryValidator* m_serialRules = nullptr;
    // Records of a download on their way to lsDisp, and the timer that adds them.
    QStringList m_waitingDevices;
    QTimer* m_deviceBatch = nullptr; // owned by the window
    // The last report not shown yet, and the timer that shows it once the read is taken in.
    std::optional<protocol::EventTexts> m_waitingEvent;
    QTimer* m_eventRefresh = nullptr; // owned by the window
    // Records the download in progress announced; 0 when none is going on.
    int m_downloadTotal = 0;
    QMenu* m_deviceMenu = nullptr; // owned by the window
    QAction* m_copyRecord = nullptr;
    QAction* m_exportList = nullptr;
    QAction* m_exportXlsx = nullptr;
};

} // namespace brevast::ui
