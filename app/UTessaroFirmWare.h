#pragma once
// The configurator's main window: start-up and close, the settings file, the port list and the
// connection, the converter parameters and the firmware update.

#include "USoftOptions.h"
#include "arm_usb.h"
#include "converter.h"
#include "lang_entries.h"
#include "port_doctor.h"
#include "port_list.h"
#include "port_monitor.h"
#include "port_open_reason.h"
#include "settings_file.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileSystemWatcher;
class QGroupBox;
class QLabel;
class QProgressBar;
class QSocketNotifier;
class QPushButton;
class QTimer;
class QTranslator;
class TComm;
class TUi_Dispatcher;

class TFTessaroFirmWare : public QWidget, public TOptions_Host {
    Q_OBJECT
public:
    // Program_Folder is the folder of the program file; empty takes the running program's.
    explicit TFTessaroFirmWare(const QString& Program_Folder = {}, QWidget* Parent = nullptr);
    ~TFTessaroFirmWare() override;

    void Btn_Click(QObject* Sender);
    void Save_Setting();
    QStringList EnumPorts();
    // Lists the ports anew; the selected port stays selected while it is present.
    void ReFresh_ComList();
    // The name ("COM3") of the port selected in the port box; empty when none is.
    QString Selected_Port() const;
    // Adapters plugged in or pulled: the list follows, and a newly plugged adapter is selected
    // while nothing is connected.
    void Ports_Changed(const std::vector<TPortEvent>& Events);
    // The port list and the connection doctor read the system in the folder Root (laid out as
    // "/") instead of this machine's; such a system sends no plug events. For tests and pictures.
    void Use_System(const QString& Root);
    void Connect_COM_Port();
    void Disconnect_COM_Port();
    void Write_Data();
    void Read_Data();
    // Saves the parameters the last Read Data of this connection read as a profile, in a file the
    // user chooses (in PROJECTS at first).
    void Save_Profile();
    // Sets the M-Bus choices from a profile the user chooses; nothing is written to the converter
    // until Write Data. A file that is no usable profile is refused in a box, changing nothing.
    void Load_Profile();
    void Update_Firmware();
    void T_AutoTimer(QObject* Sender);
    void Set_Lang();
    void Change_Language() override;
    void Set_Update_Timer() override;
    void Timer_UpdateTimer(QObject* Sender);
    void LL_UpdateLinkClick(const QString& Link);

    // The current worker (none while not connected) and whether the converter commands may use it.
    Tarm_SER* Worker() const { return arm.get(); }
    bool Connected() const { return Do_init; }
    // A firmware transfer that has taken no block for this long is given up as failed.
    std::int64_t Stall_Limit_ms = Default_Stall_Limit_ms;
    // Makes the port of each Connect; tests give one whose open they hold.
    std::function<std::unique_ptr<TComm>()> Make_Port;

    // Header
    QLabel* L_SW_Code;
    QLabel* L_SW_Desc;
    QLabel* LL_Update;
    QPushButton* Btn_Info;
    QPushButton* Btn_Opz;
    QPushButton* Btn_Close;
    // Port selection
    QGroupBox* GB_Select_COM;
    QLabel* L_SelCOM_COMList;
    QComboBox* CB_ComPort;
    QPushButton* Btn_RefreshCOM;
    QPushButton* Btn_Connect;
    QPushButton* Btn_Disconnect;
    QLabel* L_Con_Res;
    // Serial parameters
    QGroupBox* GB_SerPar;
    QLabel* L_SP_SerPar;
    QLabel* L_SP_MBusPar;
    QLabel* L_SP_Ser_Baud;
    QLabel* L_SP_MBus_Baud;
    QLabel* L_SP_Ser_Par;
    QLabel* L_SP_MBus_Par;
    QComboBox* CB_Baud_Ser;
    QComboBox* CB_Par_Ser;
    QComboBox* CB_Baud_MBus;
    QComboBox* CB_Par_MBus;
    QPushButton* Btn_WriteData;
    QPushButton* Btn_ReadData;
    QPushButton* Btn_SaveProfile;
    QPushButton* Btn_LoadProfile;
    QLabel* L_SP_Read;
    QLabel* L_SP_R_Ser_Baud;
    QLabel* L_SP_R_MBus_Baud;
    QLabel* L_SP_R_Ser_Par;
    QLabel* L_SP_R_MBus_Par;
    QLabel* L_SP_R_Ser_Baud_Val;
    QLabel* L_SP_R_Ser_Par_Val;
    QLabel* L_SP_R_MBus_Baud_Val;
    QLabel* L_SP_R_MBus_Par_Val;
    QLabel* L_SP_Status; // how the last Write Data or Read Data ended
    // Firmware update
    QGroupBox* GB_Firmware;
    QPushButton* Btn_UpdateFirm;
    QCheckBox* CB_Firm_Read;
    QLabel* L_Firm_Progress;
    QLabel* L_Firm_Image; // the image an update writes: its name, size and date
    QLabel* L_Status;
    QProgressBar* GPB;
    // Timers
    QTimer* Timer_Update;
    QTimer* T_Auto;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    class TCommand_Scope;
    class TCommand;
    enum class TStep { None, Write, Read_Back };
    // What became of a command's worker while the command waited.
    enum class TLink { Kept, Released, Lost };
    // How a block transfer ended.
    enum class TTransfer_End { Done, Failed, Stalled, Released, Lost };

    void Build_Controls();
    void FormCreate(const QString& Program_Folder);
    void FormClose();
    // The waits' event processing: one 10 ms pause, then the pending events.
    void Process_Events();
    // True when a command or transfer runs; the buttons that would start another are disabled
    // then, so this only stops a call that bypasses them.
    bool Busy() const;
    // Each command button's state from the window's: Connect while no command runs, the three
    // commands while connected as well. Called wherever either changes.
    void Set_Command_Buttons();
    // An empty firmware group (no status, the bar at 0), so no result stands beside an attempt
    // it does not belong to.
    void Clear_Firmware_Group();
    // The port box's selection changed: the firmware group no longer speaks of the chosen port.
    void Port_Chosen();
    // Looks after the command's worker: a link that dropped releases it and says so in the
    // connection label. A Lost link still needs the command's message (Say_Link_Lost).
    TLink Check_Link(const std::shared_ptr<Tarm_SER>& Worker);
    // The same question without an answer: whether a wait for Worker should end at once.
    bool Worker_Left(const std::shared_ptr<Tarm_SER>& Worker) const;
    // Whether the adapter of Worker went: the worker or the port's monitor saw it.
    bool Link_Gone(const Tarm_SER& Worker) const;
    // The adapter went while a command holds the worker: the window says the truth at once,
    // though the command, which tells it in a box, may still be inside a wait or a question.
    void Show_Link_Gone();
    void Say_Link_Lost();
    // True when the command must end because its worker went: Check_Link, and the message for a
    // lost link.
    bool Command_Ended(const std::shared_ptr<Tarm_SER>& Worker);
    // Releases the worker, without touching the connection label.
    void Release_Worker();
    void Clear_Read_Values();
    // Where the profile dialogs open: the last profile used, or the PROJECTS folder.
    QString Profile_Start() const;
    // The profile File becomes the settings' last project: its name when it lies in PROJECTS.
    void Remember_Profile(const QString& File);
    // The port's monitor saw the device of the connection numbered Link go.
    void Port_Gone(std::uint64_t Link);
    // Releases the worker and says so in the connection label.
    void End_Connection();
    // True when no transfer runs, or the user agrees to leave the running one.
    bool Leave_Transfer();
    // Follows an accepted block transfer to its end, its progress in L_Status and GPB.
    TTransfer_End Run_Transfer(TStep Step, const std::shared_ptr<Tarm_SER>& Worker);
    void Show_Transfer(const TTransfer_State& State);
    void Load_Qt_Texts();
    void Start_Port_Monitor();
    // Asks the connection doctor about Port (a COM name, or every port when empty) after a Connect
    // and keeps what it found that stands in the way or needs care; Opened: the port did open;
    // Open_Error: the system's error code of its failed open.
    void Examine_Connect(const QString& Port, bool Opened,
                         std::optional<std::int32_t> Open_Error = std::nullopt);
    // Why the Connect of the current worker failed, from its port and, once its open has ended,
    // from the doctor; Known_Tty: the port is a terminal the system lists.
    void Explain_Failed_Connect(const QString& Port, bool Known_Tty);
    // The same once the open of the Link-th connection ends, unless that open succeeded or
    // another connection came meanwhile.
    void Explain_When_Open_Ends(std::uint64_t Link, const QString& Port, bool Known_Tty);
    // The failed Connect in the connection label: the first problem found, and in the tooltip
    // each problem and warning with what to do, then why the port did not open.
    void Show_Connect_Failure();
    // Asks the converter just connected on Port for its protection word as a command would (the
    // window going on, the command buttons disabled) and says in the connection label whether
    // one answered; a silent port gets the doctor's warnings in the tooltip.
    void Probe_Converter(const QString& Port);
    // The warnings found on a port that opened, in the connection label's tooltip.
    void Show_Connect_Warnings();
    // The PORTS folder is watched, so that a pin added, removed or changed shows at once.
    void Watch_Ports_Folder();
    void Ports_Folder_Changed(const QString& Changed);
    void Show_Settings_Notice();
    // Shows the firmware image's name, size and date in the language's date format, and keeps
    // watching the MASTER folder and the image for changes.
    void Show_Image_Info();
    // A status label shows an entry with values in its places (at most three), or a blank.
    void Say(QLabel* Label, TLang_Entry Entry, const QStringList& Values = {});
    void Blank(QLabel* Label);

    // The worker is shared with a running command, so a Disconnect inside the command's wait
    // cannot pull it from under it: it is destroyed when the last of the two lets go.
    std::shared_ptr<Tarm_SER> arm;
    bool Do_init = false;
    bool FCommand_Running = false;
    // What the last Read Data of this connection read, while it stands on show; Save Profile saves it.
    std::optional<TLineParams> FLast_Read;
    // Numbers the connections, so a late word from the monitor of an earlier port is ignored.
    std::uint64_t FLink = 0;
    bool FLink_Gone = false; // the monitor or the transfer saw the device go while a command ran
    QString FChosen_Port;    // the port box's selection the firmware group speaks of
    TStep FStep = TStep::None;
    std::optional<TTransfer_Watch> FWatch;
    bool FGiven_Up = false;
    std::vector<TPortEntry> FPorts;
    QString FPorts_Dir;
    std::string FSystem_Root = "/";
    // One list for the whole run, so an adapter plugged in again gets its number back.
    std::unique_ptr<TPortList> FPort_List;
    std::unique_ptr<TPortMonitor> FPort_Monitor;
    QSocketNotifier* FPort_Notifier = nullptr;
    QFileSystemWatcher* FPorts_Watch = nullptr;
    // What the doctor found behind the last Connect that failed or found no converter, and why
    // a failed one did not open.
    std::vector<TFinding> FConnect_Findings;
    std::optional<TPortOpenFacts> FConnect_Detail;
    TSettings_File FSettings;
    std::unique_ptr<QTranslator> FQt_Texts;
    // Where the port's line events reach the interface thread; a child, so it outlives the worker.
    TUi_Dispatcher* FLine_Events = nullptr;
    // What each status label says, to be told again in another language.
    struct TStatus {
        TLang_Entry Entry;
        QStringList Values;
    };
    std::map<QLabel*, TStatus> FStatus;
    // A settings file that could not be read, told once the window is on screen.
    struct TSettings_Notice {
        QString File, Error, Kept;
        bool Own; // the user's file, which was to be set aside
    };
    std::optional<TSettings_Notice> FSettings_Notice;
    QFileSystemWatcher* FImage_Watch = nullptr;
};

extern TFTessaroFirmWare* FTessaroFirmWare;
