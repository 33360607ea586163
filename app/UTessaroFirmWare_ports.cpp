#include "UTessaroFirmWare.h"
#include "UTessaroFirmWare_parts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSignalBlocker>
#include <QSocketNotifier>

using namespace main_window;

QString main_window::port_caption(const TPortEntry& Port) {
    const QString Name = QString::fromStdString(Port.Name);
    const std::string Adapter = Adapter_Description(Port.Adapter);
    return Adapter.empty() ? Name : lang(lePort_With_Adapter).arg(Name, QString::fromStdString(Adapter));
}

QStringList TFTessaroFirmWare::EnumPorts() {
    FPorts = FPort_List->List();
    QStringList Numbers;
    for (const TPortEntry& Port : FPorts)
        Numbers << QString::number(Port.Number);
    return Numbers;
}

void TFTessaroFirmWare::ReFresh_ComList() {
    const QString Kept = Selected_Port();
    EnumPorts();
    // Rebuilt without a word, so that only a selection that differs in the end counts as a change.
    const QSignalBlocker Quiet(CB_ComPort);
    // The box holds each port's name as its data and shows it with what the system knows of the
    // adapter; the tooltip names the device and the stable paths that lead to it.
    CB_ComPort->clear();
    for (const TPortEntry& Port : FPorts) {
        QStringList Tip{QString::fromStdString(Port.Path)};
        for (const std::string* Link : {&Port.Adapter.By_Id, &Port.Adapter.By_Path})
            if (!Link->empty()) Tip << QString::fromStdString(*Link);
        CB_ComPort->addItem(port_caption(Port), QString::fromStdString(Port.Name));
        CB_ComPort->setItemData(CB_ComPort->count() - 1, Tip.join(QLatin1Char('\n')), Qt::ToolTipRole);
    }
    const int Again = Kept.isEmpty() ? -1 : CB_ComPort->findData(Kept);
    CB_ComPort->setCurrentIndex(Again >= 0 ? Again : (CB_ComPort->count() > 0 ? 0 : -1));
    // The open list is as wide as its longest line, though the box itself may be narrower.
    CB_ComPort->view()->setMinimumWidth(CB_ComPort->view()->sizeHintForColumn(0) + 24);
    Port_Chosen();
}

void TFTessaroFirmWare::Port_Chosen() {
    const QString Port = Selected_Port();
    if (Port == FChosen_Port) return;
    FChosen_Port = Port;
    // A running command's group is its own to its end.
    if (!FCommand_Running) Clear_Firmware_Group();
}

QString TFTessaroFirmWare::Selected_Port() const {
    return CB_ComPort->currentData().toString();
}

void TFTessaroFirmWare::Ports_Changed(const std::vector<TPortEvent>& Events) {
    if (Events.empty()) return;
    ReFresh_ComList();
    if (Do_init) return;
    // The adapter plugged in last is the one the user is about to use.
    for (auto Event = Events.rbegin(); Event != Events.rend(); ++Event) {
        if (Event->Kind != TPortEvent::TKind::pkAdded) continue;
        for (std::size_t i = 0; i < FPorts.size(); ++i) {
            const TPortEntry& Port = FPorts[i];
            if (Port.Adapter.Tty == Event->Tty || Port.Path == Event->Device) {
                CB_ComPort->setCurrentIndex(static_cast<int>(i));
                return;
            }
        }
    }
}

void TFTessaroFirmWare::Watch_Ports_Folder() {
    delete FPorts_Watch;
    FPorts_Watch = new QFileSystemWatcher(this);
    // The program folder as well, for a PORTS folder made while the program runs.
    FPorts_Watch->addPath(QFileInfo(FPorts_Dir).path());
    if (QFileInfo(FPorts_Dir).isDir()) FPorts_Watch->addPath(FPorts_Dir);
    connect(FPorts_Watch, &QFileSystemWatcher::directoryChanged, this,
            &TFTessaroFirmWare::Ports_Folder_Changed);
}

void TFTessaroFirmWare::Ports_Folder_Changed(const QString& Changed) {
    if (Changed != FPorts_Dir) {
        // Of the program folder's own changes (the settings saved, …) only a new PORTS matters.
        if (FPorts_Watch->directories().contains(FPorts_Dir) || !QFileInfo(FPorts_Dir).isDir()) return;
        FPorts_Watch->addPath(FPorts_Dir);
    }
    // A pin added, removed or pointed elsewhere: the list as a Refresh makes it, which keeps the
    // selection and leaves a running connection alone.
    ReFresh_ComList();
}

void TFTessaroFirmWare::Start_Port_Monitor() {
    Watch_Ports_Folder();
    delete FPort_Notifier;
    FPort_Notifier = nullptr;
    FPort_Monitor = std::make_unique<TPortMonitor>();
    if (FPort_Monitor->Descriptor() < 0) return; // the list then follows Refresh only
    FPort_Notifier = new QSocketNotifier(FPort_Monitor->Descriptor(), QSocketNotifier::Read, this);
    connect(FPort_Notifier, &QSocketNotifier::activated, this,
            [this] { Ports_Changed(FPort_Monitor->Take_Events()); });
}

void TFTessaroFirmWare::Use_System(const QString& Root) {
    delete FPort_Notifier;
    FPort_Notifier = nullptr;
    FPort_Monitor.reset();
    FSystem_Root = Root.toStdString();
    FPort_List = std::make_unique<TPortList>(FPorts_Dir.toStdString(), FSystem_Root);
    ReFresh_ComList();
}
