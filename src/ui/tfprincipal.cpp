#include "tfprincipal.h"

#include "connection/ports.h"
#include "connection/session.h"
#include "entry_rules.h"
#include "lists.h"
#include "message_boxes.h"
#include "protocol/answers.h"
#include "protocol/conversions.h"
#include "protocol/event_report.h"
#include "protocol/records.h"
#include "registration/registration.h"
#include "ui_principal.h"
#include "window_look.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace brevast::ui {

namespace {

namespace p = protocol;
namespace reg = registration;

const QString kConnectCaption = QStringLiteral("Conectar");
const QString kDisconnectCaption = QStringLiteral("Desconectar");
// How long a record of a download may wait to be added to the device list.
constexpr int kDeviceBatchMs = 50;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The session's views of the window: each report lands on the controls it names.
class Tfprincipal::WindowView : public connection::EveryView {
public:
    explicit WindowView(Tfprincipal& window) : m_window(window) {}

    void setConnected(bool connected) override { m_window.setConnected(connected); }
    void showMessage(const std::string& text, std::function<void()> closed) override
    {
        m_window.showMessage(qs(text), std::move(closed));
    }
    void confirm(const std::string& question, const std::string& caption,
                 std::function<void(bool)> answered) override
    {
        m_window.askYesNo(qs(question), qs(caption), std::move(answered));
    }
    void setBusy(bool busy) override { m_window.setBusy(busy); }
    void showEvent(const p::EventTexts& texts, std::span<const std::uint8_t>) override
    {
        m_window.showEventTexts(texts);
    }
    void clearDevices() override { m_window.clearDevices(); }
    void showDeviceCount(int count) override { m_window.showDeviceCount(count); }
    void appendDevice(const std::string& recordText) override { m_window.appendDevice(recordText); }
    void presentDevice(const p::PresentedDevice& device) override
    {
        m_window.presentDevice(device);
    }
    void setCounterText(const std::string& text) override { m_window.setCounterText(qs(text)); }
    void setDigitalMessage(const std::string& text) override
    {
        m_window.setDigitalMessage(qs(text));
    }

private:
    Tfprincipal& m_window;
};

Tfprincipal::Tfprincipal(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::Tfprincipal>()),
      m_view(std::make_unique<WindowView>(*this))
{
    // The controls are made with the first font to try, which most often fits: each font
    // tried later is handed down to all of them again.
    const QList<QFont> generalFonts = generalFontCandidates();
    setFont(generalFonts.front());
    m_ui->setupUi(this);
    for (const p::EventField& field : p::kEventFields)
        m_eventFields.push_back(findChild<QWidget*>(
            QLatin1String(field.widget.data(), qsizetype(field.widget.size()))));
    m_boxes = new MessageBoxes(this);
    m_deviceBatch = new QTimer(this);
    m_deviceBatch->setSingleShot(true);
    m_deviceBatch->setInterval(kDeviceBatchMs);
    connect(m_deviceBatch, &QTimer::timeout, this, [this] { addWaitingDevices(); });
    m_eventRefresh = new QTimer(this);
    m_eventRefresh->setSingleShot(true);
    m_eventRefresh->setInterval(0);
    connect(m_eventRefresh, &QTimer::timeout, this, [this] { showWaitingEvent(); });
    for (const std::string_view entry : p::kDeviceTypeEntries)
        m_ui->cbDisp2->addItem(qs(entry));
    m_ui->cbDisp2->setCurrentIndex(0);
    setUpEntries();
    setUpEvents();
    setUpDeviceMenu();
    FormCreate();
    setUpLook(generalFonts);
}

Tfprincipal::~Tfprincipal() = default;

connection::Views Tfprincipal::views()
{
    return m_view->views();
}

void Tfprincipal::bind(connection::Session& session)
{
    m_session = &session;
}

connection::Session& Tfprincipal::session()
{
    if (!m_session)
        throw std::logic_error("Nenhuma sessão ligada à janela!");
    return *m_session;
}

void Tfprincipal::setAddress(const QString& ip, const QString& port)
{
    write(m_ui->edIP, ip);
    write(m_ui->edPorta, port);
}

// --- Look ----------------------------------------------------------------------------------

void Tfprincipal::setUpLook(const QList<QFont>& generalFonts)
{
    // The shell around the window carries the title, the border and the flags.
    setFixedSize(size());

    m_ui->lsDisp->setItemDelegate(
        new FixedRowHeight(m_ui->lsDisp->property("itemHeight").toInt(), m_ui->lsDisp));
    m_ui->lsDisp->setUniformItemSizes(true);
    new BlankAreaKeepsSelection(m_ui->lsDisp);
    m_ui->clRecs->setItemDelegate(
        new FixedRowHeight(m_ui->clRecs->property("itemHeight").toInt(), m_ui->clRecs));
    chooseFonts(generalFonts);
}

void Tfprincipal::chooseFonts(const QList<QFont>& generalFonts)
{
    // A fixed-pitch field's fit depends on its own font and place alone: its font is chosen
    // once, and a general font set later leaves it as it is.
    QList<QWidget*> fixedPitch;
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget->property("fixedFont").toBool())
            fixedPitch << widget;
    }
    for (const QFont& pitch : fixedFontCandidates()) {
        for (QWidget* widget : fixedPitch)
            widget->setFont(pitch);
        if (std::all_of(fixedPitch.cbegin(), fixedPitch.cend(),
                        [](const QWidget* widget) { return fitsItsPlace(*widget); }))
            break;
    }
    for (const QFont& font : generalFonts) {
        setFont(font);
        sizeLabelsToText(*this);
        // Told at the first caption out of place: most fonts tried are left at once.
        if (fingerprintLineFits() && ui::allCaptionsFit(*this))
            return;
    }
    // None fits: the last, smallest candidate stays.
}

bool Tfprincipal::fingerprintLineFits() const
{
    // The fingerprint line shows the longest of its texts within its two lines.
    const QLabel* line = m_ui->lblMsgDigital;
    const QFontMetrics metrics(line->font());
    for (const QString& text :
         {QStringLiteral("Confirme Dedo 2 na Bio. Mestre..."), qs(p::alreadyRegisteredText(65535)),
          qs(connection::kFingersIncompatible), qs(connection::kLinking)}) {
        const QRect needed = metrics.boundingRect(QRect(0, 0, line->width(), 100000),
                                                  int(line->alignment()) | Qt::TextWordWrap, text);
        if (needed.width() > line->width() || needed.height() > line->height())
            return false;
    }
    return true;
}

QStringList Tfprincipal::captionsOutOfPlace() const
{
    QStringList out = ui::captionsOutOfPlace(*this);
    if (!fingerprintLineFits())
        out << m_ui->lblMsgDigital->objectName();
    return out;
}

// --- Entry fields ----------------------------------------------------------------------------

void Tfprincipal::setUpEntries()
{
    using Keys = std::optional<reg::KeyClass>;
    for (QLineEdit* edit : {m_ui->edIP, m_ui->edPorta, m_ui->edIdentificacao, m_ui->edPlacaV})
        new EntryValidator(edit);
    m_serialRules = new EntryValidator(m_ui->edSerial, [this]() -> Keys {
        return reg::serialKeyClass(m_ui->cbDisp2->currentIndex());
    });
    new EntryValidator(m_ui->edContador, [this]() -> Keys {
        return reg::counterKeyClass(m_ui->cbDisp2->currentIndex());
    });
    for (QLineEdit* edit : {m_ui->edWie1, m_ui->edWie2})
        new EntryValidator(edit, []() -> Keys { return reg::kWiegandKeys; });

    const auto filter = [this](QLineEdit* edit, bool (Tfprincipal::*handler)(char16_t)) {
        new KeyFilter(edit, [this, handler](char16_t key) {
            bool passes = false;
            guarded([&] { passes = (this->*handler)(key); });
            return passes;
        });
    };
    filter(m_ui->edSerial, &Tfprincipal::edSerialKeyPress);
    filter(m_ui->edContador, &Tfprincipal::edContadorKeyPress);
    filter(m_ui->edWie1, &Tfprincipal::edWie1KeyPress);
    filter(m_ui->edWie2, &Tfprincipal::edWie2KeyPress);
}

void Tfprincipal::write(QLineEdit* edit, const QString& text)
{
    if (EntryValidator* rules = entryValidator(edit))
        rules->write(text);
    else
        edit->setText(text);
}

void Tfprincipal::setValue(QLabel* label, const QString& text)
{
    label->setText(text);
    label->resize(label->sizeHint());
}

// --- Events ----------------------------------------------------------------------------------

void Tfprincipal::guarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        showMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        showMessage(QStringLiteral("Erro desconhecido!"));
    }
}

void Tfprincipal::onClick(QPushButton* button, void (Tfprincipal::*handler)())
{
    connect(button, &QPushButton::clicked, this,
            [this, handler] { guarded([&] { (this->*handler)(); }); });
}

void Tfprincipal::setUpEvents()
{
    onClick(m_ui->btConectar, &Tfprincipal::btConectarClick);
    onClick(m_ui->btLerRelogio, &Tfprincipal::btLerRelogioClick);
    onClick(m_ui->btEnviarRelogio, &Tfprincipal::btEnviarRelogioClick);
    onClick(m_ui->btR1, &Tfprincipal::btR1Click);
    onClick(m_ui->btR2, &Tfprincipal::btR2Click);
    onClick(m_ui->btR3, &Tfprincipal::btR3Click);
    onClick(m_ui->btR4, &Tfprincipal::btR4Click);
    onClick(m_ui->btModoRemoto, &Tfprincipal::btModoRemotoClick);
    onClick(m_ui->btAtualizar, &Tfprincipal::btAtualizarClick);
    onClick(m_ui->btLerDisp, &Tfprincipal::btLerDispClick);
    onClick(m_ui->btApagarDisp, &Tfprincipal::btApagarDispClick);
    onClick(m_ui->btConvWie, &Tfprincipal::btConvWieClick);
    onClick(m_ui->btCadastrar, &Tfprincipal::btCadastrarClick);
    onClick(m_ui->btIdVago, &Tfprincipal::btIdVagoClick);
    onClick(m_ui->btVincularDigital, &Tfprincipal::btVincularDigitalClick);

    // The operator's pick only: an index set from code raises no change event.
    connect(m_ui->cbDisp2, &QComboBox::activated, this,
            [this] { guarded([&] { cbDisp2Change(); }); });
    // The details follow the selected line: a click on a line or an arrow key selects one;
    // the keyboard focus alone makes a line current without selecting it, and shows nothing.
    connect(m_ui->lsDisp, &QListWidget::itemSelectionChanged, this,
            [this] { guarded([&] { lsDispClick(); }); });
}

void Tfprincipal::FormCreate()
{
    m_ui->cbUnidade->setModel(new UnitListModel(m_ui->cbUnidade));
    if (auto* list = qobject_cast<QListView*>(m_ui->cbUnidade->view()))
        list->setUniformItemSizes(true);
    m_ui->cbUnidade->setCurrentIndex(0);

    QStringList blocks;
    for (int block = 0; block < reg::kBlockEntries; ++block)
        blocks << qs(reg::blockEntry(block));
    m_ui->cbBloco->addItems(blocks);
    m_ui->cbBloco->setCurrentIndex(0);

    for (int code = 0; code <= 31; ++code)
        m_ui->cbMarcaV->addItem(qs(p::MarcaVeiculo(p::toHex(static_cast<std::uint32_t>(code), 2))));
    m_ui->cbMarcaV->setCurrentIndex(p::kNoVehicleBrand);

    for (int code = 0; code <= 15; ++code)
        m_ui->cbCorV->addItem(qs(p::CorVeiculo(p::toHex(static_cast<std::uint32_t>(code), 1))));
    m_ui->cbCorV->setCurrentIndex(0);

    for (int group = 0; group <= 15; ++group)
        m_ui->cbGrupo->addItem(QString::number(group));
    m_ui->cbGrupo->setCurrentIndex(0);

    m_ui->pcGuias->setCurrentIndex(0);
}

void Tfprincipal::closeEvent(QCloseEvent* event)
{
    shutDown();
    event->accept();
}

void Tfprincipal::shutDown()
{
    guarded([&] { FormClose(); });
}

void Tfprincipal::FormClose()
{
    if (m_session)
        m_session->close();
    m_busy.set(false);
}

// --- Connection --------------------------------------------------------------------------------

void Tfprincipal::btConectarClick()
{
    if (m_ui->btConectar->text() == kConnectCaption) {
        const QString ip = m_ui->edIP->text();
        const QString port = m_ui->edPorta->text();
        // The port as the session reads it: "09000" connects to 9000.
        const std::optional<std::uint16_t> number = connection::parsePort(port.toStdString());
        m_address = ip + u':' + (number ? QString::number(*number) : port);
        session().connectTo(ip.toStdString(), port.toStdString());
    } else {
        session().disconnect();
    }
}

void Tfprincipal::setConnected(bool connected)
{
    m_ui->btConectar->setText(connected ? kDisconnectCaption : kConnectCaption);
    m_ui->GroupBox1->setEnabled(!connected);
    m_ui->pcGuias->setVisible(connected);
    emit connectionShown(connected, connected ? m_address : QString());
}

// --- Clock, outputs, receivers -------------------------------------------------------------

void Tfprincipal::btLerRelogioClick()
{
    session().readClock();
}

void Tfprincipal::btEnviarRelogioClick()
{
    session().sendClock();
}

void Tfprincipal::fireRelay(int relay)
{
    session().fireRelay(m_ui->cbDisp->currentIndex(), m_ui->cbCAN->currentIndex(), relay,
                        m_ui->cxEVT->isChecked());
}

void Tfprincipal::btR1Click()
{
    fireRelay(1);
}

void Tfprincipal::btR2Click()
{
    fireRelay(2);
}

void Tfprincipal::btR3Click()
{
    fireRelay(3);
}

void Tfprincipal::btR4Click()
{
    fireRelay(4);
}

void Tfprincipal::btModoRemotoClick()
{
    session().remoteMode();
}

void Tfprincipal::btAtualizarClick()
{
    session().updateReceivers();
}

// --- Events page -----------------------------------------------------------------------------

void Tfprincipal::showEventTexts(const p::EventTexts& texts)
{
    // A flood brings a report every few microseconds, and nine labels measured again for
    // each cost more than decoding it (the window took in 40,000 reports a second). The
    // reports of one read are shown together, the last one's texts, once the read is taken
    // in and before the window paints; each is still journaled and traced on its way here.
    m_waitingEvent = texts;
    if (!m_eventRefresh->isActive())
        m_eventRefresh->start();
}

void Tfprincipal::showWaitingEvent()
{
    if (!m_waitingEvent)
        return;
    const p::EventTexts texts = std::move(*m_waitingEvent);
    m_waitingEvent.reset();
    for (std::size_t i = 0; i < p::kEventFields.size(); ++i) {
        const QString text = qs(texts.*p::kEventFields[i].text);
        // edFrame is a field, the others value labels.
        if (auto* label = qobject_cast<QLabel*>(m_eventFields[i]))
            setValue(label, text);
        else
            static_cast<QLineEdit*>(m_eventFields[i])->setText(text);
    }
}

// --- Device list ---------------------------------------------------------------------------------

void Tfprincipal::btLerDispClick()
{
    session().readDevices();
}

void Tfprincipal::clearDevices()
{
    m_waitingDevices.clear();
    m_deviceBatch->stop();
    if (m_downloadTotal > 0) {
        m_downloadTotal = 0;
        emit downloadProgress(0, 0);
    }
    // Emptied from code: that is no click on the list, but no line is selected any more.
    {
        const QSignalBlocker quiet(m_ui->lsDisp);
        m_ui->lsDisp->clear();
    }
    lsDispClick();
}

void Tfprincipal::showDeviceCount(int count)
{
    setValue(m_ui->lbQuantDisp, QString::number(count));
    m_downloadTotal = count;
    emit downloadProgress(m_ui->lsDisp->count(), count);
}

void Tfprincipal::appendDevice(const std::string& recordText)
{
    // A download brings a record every few tens of microseconds. Added one by one, each would
    // lay the whole list out again and repaint it, so the download would slow down as the
    // list grows; added together a few times a second, the list keeps up at no cost.
    m_waitingDevices.append(qs(recordText));
    if (!m_deviceBatch->isActive())
        m_deviceBatch->start();
}

void Tfprincipal::addWaitingDevices()
{
    m_deviceBatch->stop();
    if (m_waitingDevices.isEmpty())
        return;
    const QSignalBlocker quiet(m_ui->lsDisp);
    m_ui->lsDisp->addItems(m_waitingDevices);
    m_waitingDevices.clear();
    // Told with each batch, so the progress costs nothing per record.
    if (m_downloadTotal > 0)
        emit downloadProgress(m_ui->lsDisp->count(), m_downloadTotal);
}

void Tfprincipal::lsDispClick()
{
    const QList<QListWidgetItem*> selected = m_ui->lsDisp->selectedItems();
    if (selected.isEmpty()) {
        // No line, no details: nothing on screen may stand for a record nobody picked.
        for (QLabel* label : {m_ui->lbTipoD, m_ui->lbSerialD, m_ui->lbContaD, m_ui->lbUnidD,
                              m_ui->lbBlocoD, m_ui->lbGrupoD, m_ui->lbHabD, m_ui->lbLabelD,
                              m_ui->lbAcionD, m_ui->lbBatD, m_ui->lbVeiculoD})
            setValue(label, qs(p::kNoValue));
        return;
    }
    const p::RecordTexts texts = p::decodeRecord(selected.constFirst()->text().toStdString());
    if (!texts.tipo.empty())
        setValue(m_ui->lbTipoD, qs(texts.tipo));
    setValue(m_ui->lbSerialD, qs(texts.serial));
    setValue(m_ui->lbContaD, qs(texts.conta));
    setValue(m_ui->lbUnidD, qs(texts.unid));
    setValue(m_ui->lbBlocoD, qs(texts.bloco));
    setValue(m_ui->lbGrupoD, qs(texts.grupo));
    setValue(m_ui->lbHabD, qs(texts.hab));
    setValue(m_ui->lbLabelD, qs(texts.label));
    setValue(m_ui->lbAcionD, qs(texts.acion));
    setValue(m_ui->lbBatD, qs(texts.bat));
    setValue(m_ui->lbVeiculoD, qs(texts.veiculo));
}

void Tfprincipal::btApagarDispClick()
{
    // The selected line only: the current one may be merely where the keyboard focus is.
    std::optional<std::string> selected;
    const QList<QListWidgetItem*> lines = m_ui->lsDisp->selectedItems();
    if (!lines.isEmpty())
        selected = lines.constFirst()->text().toStdString();
    session().deleteDevice(selected);
}

void Tfprincipal::setBusy(bool busy)
{
    m_busy.set(busy);
    // A download waits with the busy cursor from its count to its last record; the cursor's
    // end is the download's end, however it ended.
    if (busy || m_downloadTotal == 0)
        return;
    addWaitingDevices();
    m_downloadTotal = 0;
    emit downloadProgress(0, 0);
}

std::vector<std::string> Tfprincipal::deviceRecords()
{
    addWaitingDevices();
    std::vector<std::string> records;
    records.reserve(std::size_t(m_ui->lsDisp->count()));
    for (int row = 0; row < m_ui->lsDisp->count(); ++row)
        records.push_back(m_ui->lsDisp->item(row)->text().toStdString());
    return records;
}

void Tfprincipal::setUpDeviceMenu()
{
    m_deviceMenu = new QMenu(this);
    m_deviceMenu->setObjectName(QStringLiteral("mnDispositivos"));
    m_copyRecord = m_deviceMenu->addAction(QStringLiteral("Copiar registro"));
    m_copyRecord->setObjectName(QStringLiteral("miCopiarRegistro"));
    connect(m_copyRecord, &QAction::triggered, this,
            [this] { guarded([&] { copyDeviceRecord(); }); });
    m_exportList = m_deviceMenu->addAction(QStringLiteral("Exportar lista (CSV)..."));
    m_exportList->setObjectName(QStringLiteral("miExportarLista"));
    connect(m_exportList, &QAction::triggered, this, &Tfprincipal::deviceListExportAsked);
    m_exportXlsx = m_deviceMenu->addAction(QStringLiteral("Exportar lista (XLSX)..."));
    m_exportXlsx->setObjectName(QStringLiteral("miExportarListaXlsx"));
    connect(m_exportXlsx, &QAction::triggered, this, &Tfprincipal::deviceListXlsxExportAsked);
    m_ui->lsDisp->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->lsDisp, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { guarded([&] { showDeviceMenu(position); }); });
}

void Tfprincipal::showDeviceMenu(const QPoint& position)
{
    addWaitingDevices();
    m_copyRecord->setEnabled(!m_ui->lsDisp->selectedItems().isEmpty());
    m_exportList->setEnabled(m_ui->lsDisp->count() > 0);
    m_exportXlsx->setEnabled(m_ui->lsDisp->count() > 0);
    // Opened, not executed: the session goes on while the menu is open.
    m_deviceMenu->popup(m_ui->lsDisp->viewport()->mapToGlobal(position));
}

void Tfprincipal::copyDeviceRecord()
{
    QList<QListWidgetItem*> lines = m_ui->lsDisp->selectedItems();
    if (lines.isEmpty())
        return;
    // In the list's order, one record text a line, as they are pasted elsewhere.
    std::sort(lines.begin(), lines.end(), [this](QListWidgetItem* a, QListWidgetItem* b) {
        return m_ui->lsDisp->row(a) < m_ui->lsDisp->row(b);
    });
    QStringList texts;
    for (const QListWidgetItem* line : lines)
        texts << line->text();
    QGuiApplication::clipboard()->setText(texts.join(u'\n'));
}

// --- Registration ------------------------------------------------------------------------------

void Tfprincipal::cbDisp2Change()
{
    const reg::TypeState state = reg::typeState(m_ui->cbDisp2->currentIndex());
    setValue(m_ui->lblSerial, qs(state.serialCaption));
    m_ui->lblSerial->setEnabled(state.serialLabelEnabled);
    m_serialRules->setLimit(state.serialMaxLength);
    write(m_ui->edSerial, qs(state.serialText));
    m_ui->edSerial->setEnabled(state.serialEnabled);
    setValue(m_ui->lblContador, qs(state.counterCaption));
    m_ui->lblContador->setEnabled(state.counterLabelEnabled);
    write(m_ui->edContador, qs(state.counterText));
    m_ui->edContador->setEnabled(state.counterEnabled);
    m_ui->btIdVago->setEnabled(state.idVagoEnabled);
    m_ui->btConvWie->setEnabled(state.convWieEnabled);
    m_ui->btVincularDigital->setEnabled(state.vincularEnabled);
}

bool Tfprincipal::edSerialKeyPress(char16_t key)
{
    return reg::keyPasses(reg::serialKeyClass(m_ui->cbDisp2->currentIndex()), key);
}

bool Tfprincipal::edContadorKeyPress(char16_t key)
{
    return reg::keyPasses(reg::counterKeyClass(m_ui->cbDisp2->currentIndex()), key);
}

bool Tfprincipal::edWie1KeyPress(char16_t key)
{
    return reg::keyPasses(reg::kWiegandKeys, key);
}

bool Tfprincipal::edWie2KeyPress(char16_t key)
{
    return reg::keyPasses(reg::kWiegandKeys, key);
}

void Tfprincipal::btConvWieClick()
{
    // The padding is written back first and stays even when the conversion then fails.
    const std::string facility = reg::padWiegandFacility(m_ui->edWie1->text().toStdString());
    write(m_ui->edWie1, qs(facility));
    const std::string card = reg::padWiegandCard(m_ui->edWie2->text().toStdString());
    write(m_ui->edWie2, qs(card));
    write(m_ui->edSerial, qs(reg::wiegandSerial(facility, card)));
}

void Tfprincipal::btCadastrarClick()
{
    p::RecordInputs inputs;
    inputs.typeIndex = m_ui->cbDisp2->currentIndex();
    inputs.serial = m_ui->edSerial->text().toStdString();
    inputs.counter = m_ui->edContador->text().toStdString();
    inputs.unit = m_ui->cbUnidade->currentIndex();
    inputs.block = m_ui->cbBloco->currentIndex();
    inputs.group = m_ui->cbGrupo->currentIndex();
    for (int i = 0; i < static_cast<int>(inputs.receivers.size()); ++i) {
        const QListWidgetItem* receiver = m_ui->clRecs->item(i);
        inputs.receivers[static_cast<std::size_t>(i)] =
            receiver && receiver->checkState() == Qt::Checked;
    }
    inputs.label = m_ui->edIdentificacao->text().toStdU16String();
    inputs.brand = m_ui->cbMarcaV->currentIndex();
    inputs.color = m_ui->cbCorV->currentIndex();
    inputs.plate = m_ui->edPlacaV->text().toStdU16String();

    const reg::Registration registration = reg::prepareRegistration(std::move(inputs));
    write(m_ui->edSerial, qs(registration.serial));
    write(m_ui->edContador, qs(registration.counter));
    if (!registration.record) {
        showMessage(qs(registration.problem));
        return;
    }
    session().registerDevice(*registration.record);
}

void Tfprincipal::btIdVagoClick()
{
    session().requestFreeId();
}

void Tfprincipal::btVincularDigitalClick()
{
    session().linkFingerprints(m_ui->edContador->text().toStdString());
}

void Tfprincipal::presentDevice(const p::PresentedDevice& device)
{
    if (device.typeIndex < 0 || device.typeIndex >= m_ui->cbDisp2->count())
        return;
    // Selected from code, which raises no change event: the change rules run here, also
    // when the type was already selected.
    m_ui->cbDisp2->setCurrentIndex(device.typeIndex);
    cbDisp2Change();
    write(m_ui->edSerial, qs(device.serial));
    if (device.counter)
        write(m_ui->edContador, qs(*device.counter));
}

void Tfprincipal::setCounterText(const QString& text)
{
    write(m_ui->edContador, text);
}

void Tfprincipal::setDigitalMessage(const QString& text)
{
    m_ui->lblMsgDigital->setText(text);
}

// --- Message boxes -------------------------------------------------------------------------------

void Tfprincipal::showMessage(const QString& text, std::function<void()> closed)
{
    // A box is read over the list: the records that came before it are in the list by then.
    addWaitingDevices();
    if (!closed) {
        m_boxes->message(text);
        return;
    }
    m_boxes->message(text, [this, closed = std::move(closed)] { guarded(closed); });
}

void Tfprincipal::askYesNo(const QString& question, const QString& caption,
                           std::function<void(bool)> answered)
{
    m_boxes->question(question, caption, [this, answered = std::move(answered)](bool yes) {
        guarded([&] { answered(yes); });
    });
}

} // namespace brevast::ui
