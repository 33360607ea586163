#pragma once
// Entry numbers of the interface texts, and which control of each window shows which entry.
// Code names an entry through these constants only, so a number is written once.

#include <cstddef>
#include <cstdint>

enum TLang_Entry : std::int32_t {
    // main window: hints of the icon buttons, port selection, connection
    leBtn_Info = 0,
    leBtn_Opz = 1,
    leBtn_Close = 2,
    leGB_Select_COM = 3,
    leL_SelCOM_COMList = 4,
    leBtn_RefreshCOM = 5,
    leBtn_Connect = 6,
    leBtn_Disconnect = 7,
    leCon_Initialized = 8,
    leCon_Init_Error = 9,
    // main window: converter parameters
    leGB_SerPar = 10,
    leL_SP_SerPar = 11,
    leL_SP_Ser_Baud = 12,
    leL_SP_Ser_Par = 13,
    leL_SP_MBusPar = 14,
    leL_SP_MBus_Baud = 15,
    leL_SP_MBus_Par = 16,
    leBtn_WriteData = 17,
    leBtn_ReadData = 18,
    leL_SP_Read = 19,
    leL_SP_R_Ser_Baud = 20,
    leL_SP_R_Ser_Par = 21,
    leL_SP_R_MBus_Baud = 22,
    leL_SP_R_MBus_Par = 23,
    // main window: firmware update
    leGB_Firmware = 24,
    leBtn_UpdateFirm = 25,
    leCB_Firm_Read = 26,
    leL_Firm_Progress = 27,
    // options window
    leSoftOptions_Title = 28,
    leL_SW_Desc = 29,
    leTS_Language = 30,
    leTS_Con_Options = 31,
    leL_Sel_Lang = 32,
    leL_Page_Lang = 33,
    leL_Page_Lang_Of = 34,
    leBtn_Prev = 35,
    leBtn_Next = 36,
    leCB_En_Con = 37,
    leCB_Update = 38,
    leBtn_Check_Update = 39,
    leBtn_OK = 40,
    leBtn_Cancel = 41,
    leLL_Check_Update_New = 42,
    leLL_Check_Update_None = 43,
    // language confirmation: entry 44, current name, entry 45, new name, entry 46
    leLang_Confirm_From = 44,
    leLang_Confirm_To = 45,
    leLang_Confirm_End = 46,
    // connection status, message boxes, firmware status, update link
    leCon_Disconnected = 47,
    leProtection = 48,
    leRead_Data_Error = 49,
    leFirmware_Missing = 50,
    leWrite_Firmware = 51,
    leWrite_Firmware_Error = 52,
    leRead_Firmware = 53,
    leRead_Firmware_Error = 54,
    leUpdate_Done = 55,
    leRead_Back_Error = 56,
    leLL_Update = 57,
    // parameters group: how the last Write Data ended
    leParams_Written = 58,
    leParams_Not_Acknowledged = 59,
    leNo_Answer = 60, // also the firmware group's, when the protection word got no answer
    // firmware transfer: %1 blocks done, %2 blocks in all, %3 time left
    leWrite_Progress = 61,
    leWrite_Progress_Left = 62,
    leRead_Progress = 63,
    leRead_Progress_Left = 64,
    // the converter silent: %1 seconds, %2 blocks done, %3 blocks in all
    leWrite_Silent = 65,
    leRead_Silent = 66,
    // how a transfer that did not finish ended
    leWrite_Stalled = 67,
    leRead_Stalled = 68,
    leWrite_Interrupted = 69,
    leRead_Interrupted = 70,
    // message box: the link went during a command
    leAdapter_Lost = 71,
    // questions before a running transfer is left
    leConfirm_Stop_Write = 72,
    leConfirm_Stop_Read = 73,
    // the on-demand update check: the server could not be asked; a newer version, %1 its number
    leCheck_Update_Failed = 74,
    leCheck_Update_Version = 75,
    // message box at start: %1 the settings file, %2 why it cannot be read, %3 where it was kept
    leSettings_Kept = 76,
    leSettings_Not_Kept = 77,
    // where the firmware image is expected when it is missing and the program keeps its folders
    // in the user's data folder; %1 is the image's path
    leFirmware_Missing_At = 78,
    // the connection doctor's findings: what was seen (named after the finding), what to do
    leDoc_Port_Unknown = 79,
    leDoc_Choose_Port,
    leDoc_Device_Missing,
    leDoc_Plug_In,
    leDoc_No_Ports,
    leDoc_Access_Root,
    leDoc_Run_As_User,
    leDoc_Access_Ok,
    leDoc_Access_Relogin,
    leDoc_Log_In_Again,
    leDoc_Access_Group,
    leDoc_Join_Group,
    leDoc_Access_Seat,
    leDoc_Seat_Rule,
    leDoc_Access_Nobody,
    leDoc_Dialout_Rule,
    leDoc_Brltty_None,
    leDoc_Brltty_Rules,
    leDoc_Remove_Or_Mask_Brltty,
    leDoc_Brltty_Took,
    leDoc_Remove_Brltty,
    leDoc_MM_Off,
    leDoc_MM_Ignores,
    leDoc_MM_Probes,
    leDoc_MM_Ignore_Rule,
    leDoc_Not_Held,
    leDoc_Held_Locked,
    leDoc_Close_Program,
    leDoc_Held_Open,
    leDoc_Stale_Lock,
    leDoc_Remove_Lock,
    leDoc_Latency_Low,
    leDoc_Latency_Asked,
    leDoc_Latency_High,
    leDoc_Set_Latency,
    leDoc_Latency_Refused,
    leDoc_Pinned,
    leDoc_Stable_Path,
    leDoc_Pin_Link,
    leDoc_No_Stable_Path,
    leDoc_Check_Udev,
    // the connection label after a failed Connect, when the connection doctor found why; %1 is what
    // it found
    leCon_Init_Error_Seen = 120,
    // a port in the port box with what the system knows of its adapter; %1 the port's name ("COM3"),
    // %2 the adapter ("FTDI FT232R (A50285BI)")
    lePort_With_Adapter = 121,
    // message box when the settings could not be saved: %1 the settings file, %2 the system's reason
    leSettings_Not_Saved = 122,
    // message box at start when a settings file that is not the program's to set aside cannot be
    // read: %1 the file, %2 why
    leSettings_Not_Read = 123,
    // the connection doctor: the port is no serial device; %2 its path
    leDoc_Not_Serial = 124,
    // the connection label's tooltip when the port did not open, one entry per cause; %1 is the
    // port's path, %2 for entry 126 the programs holding it (each as entry 127 or 128, joined by "; ")
    leOpen_In_Use = 125,
    leOpen_In_Use_By,
    leOpen_Holder,
    leOpen_Holder_Unnamed,
    leOpen_No_Device,
    leOpen_Not_Serial,
    leOpen_Access_Denied,
    leOpen_Other,
    leOpen_Slow,
    leOpen_No_Port,
    // the connection label after a Connect whose port opened: a converter answered the protection read
    leCon_Init_Answered = 135,
    // ... no valid answer came to the protection read
    leCon_Init_Silent = 136,
    // ... a converter answered whose protection word refuses this configurator; %1 the word
    leCon_Init_Refuses = 137,
    // status line and message box when the converter refuses a command; %1 the protection word
    leProtection_Why = 138,
    // a command got answers that could not be read
    leAnswer_Garbled = 139,
    // the firmware group: the image that an update writes; %1 its file name, %2 its size in bytes, %3 its
    // date
    leImage_Info = 140,
    // the firmware image is empty; %1 its path
    leImage_Empty = 141,
    // the firmware image is larger than the program region; %1 its path, %2 its size, %3 the most the region
    // holds, both in bytes
    leImage_Too_Large = 142,
    // the firmware read back differs from the image; %1 the blocks that differ, %2 the blocks in all, %3 the
    // first address that differs
    leRead_Back_Differs = 143,
    // the blocks that differed are read once more before the difference is believed; %1 how many
    leRead_Again = 144,
    // the update check has begun and waits for the server
    leCheck_Update_Asking = 145,
    // the update server answered, but with an error; %1 its status code
    leCheck_Update_Http_Error = 146,
    // message box: no web browser opened the link; %1 the address
    leLink_No_Browser = 147,
    // the About window: its title and the labels of its codes
    leAbout_Title = 148,
    leAbout_Software_Code = 149,
    leAbout_Version = 150,
    leAbout_Document_Code = 151,
    // what a screen reader says the main window's status lines and its progress bar are
    leAcc_Connection_State = 152,
    leAcc_Command_Status = 153,
    leAcc_Firmware_Status = 154,
    leAcc_Progress = 155,
    // the connection doctor: a program has the port open as well, which did not stop this program opening it;
    // %1 the device, %2 the process number, %3 the program
    leDoc_Held_Open_Too = 156,
    // connect failed: the system's error code of the failed open, after the cause; %1 the code
    leOpen_Code = 157,
    // the connection label after a Connect whose port opened: characters came back to the protection read but
    // made no valid answer
    leCon_Init_Garbled = 158,
    // the connection doctor on Windows, each finding with what to do after it: an adapter whose driver is
    // not installed (%1 the adapter, %2 its USB id, %3 the chip's maker, %4 the maker's driver page)
    leDoc_Driver_Missing = 159,
    leDoc_Install_Driver,
    // ... a device with a problem code (%1 the device, %2 its id, %3 the code)
    leDoc_Driver_Problem,
    leDoc_Device_Manager,
    // ... a port whose adapter is not plugged in (%1 the port, %2 the adapter)
    leDoc_Adapter_Gone,
    leDoc_Plug_In_Again,
    // ... no COM port at all
    leDoc_No_Com_Ports,
    leDoc_Plug_In_Driver,
    // ... a port another program holds (%1 the port, %2 the system's error code)
    leDoc_Held_Unnamed,
    leDoc_Close_Other,
    // ... the FTDI latency timer (%1 the port, %2 the milliseconds, %3 the port's name in the Device Manager)
    leDoc_Latency_Timer,
    leDoc_Set_Latency_Timer,
    // ... how the port keeps its number: by the serial number (%1 the port, %2 the serial number), or by the
    // socket
    leDoc_Serial_Key,
    leDoc_No_Serial_Key,
    leDoc_Same_Socket,
    // main window: hints of the picture buttons that save the parameters read as a profile and load one into
    // the M-Bus choices (also the titles of their file dialogs)
    leBtn_SaveProfile = 174,
    leBtn_LoadProfile = 175,
    // the file dialogs' list of profiles; %1 the pattern of their names ("*.json")
    leProfile_Filter = 176,
    // the parameters' status line: a profile saved, or loaded into the M-Bus choices; %1 its file name
    leProfile_Saved = 177,
    leProfile_Loaded = 178,
    // message box: a profile could not be saved; %1 the file, %2 the system's reason
    leProfile_Not_Saved = 179,
    // message box: a profile that cannot be loaded; %1 the file, %2 why (one of the entries after it)
    leProfile_Refused = 180,
    leProfile_Missing = 181,
    leProfile_Unreadable = 182, // %1 the system's reason
    leProfile_Too_Large = 183,  // %1 the most a profile may have, in bytes
    leProfile_Not_Json = 184,
    leProfile_Foreign = 185,
    leProfile_Newer = 186,       // %1 the profile's version
    leProfile_No_Value = 187,    // %1 the value's name ("mbus.baud")
    leProfile_Bad_Value = 188,   // %1 the value's name, %2 what the file holds
    leProfile_Serial_Side = 189, // %1 the profile's serial baud rate, %2 its serial parity
};

inline constexpr std::int32_t Lang_Entry_Count = leProfile_Serial_Side + 1;

// How a window puts an entry on a control.
enum TLang_Property : std::uint8_t {
    lpHint,    // tool-tip of a button without caption, and the name a screen reader gives it
    lpCaption, // text of a label, button, check box or group box
    lpTab,     // title of a tab page
    lpTitle,   // title of the window itself (Control is null)
    lpPage,    // page label: the entry, "1", the entry after it, "1" (see Lang_Page_Text)
    lpName,    // the name a screen reader gives a control that shows no words of its own
    lpRole,    // what a screen reader says a status line is; the line's text stays its name
};

struct TLang_Target {
    TLang_Entry Entry;
    const char* Control; // the control's object name
    TLang_Property Property;
};

// What the main window's Set_Lang copies, in the order it copies it.
inline constexpr TLang_Target Main_Lang_Targets[] = {
    {leBtn_Info, "Btn_Info", lpHint},
    {leBtn_Opz, "Btn_Opz", lpHint},
    {leBtn_Close, "Btn_Close", lpHint},
    {leGB_Select_COM, "GB_Select_COM", lpCaption},
    {leL_SelCOM_COMList, "L_SelCOM_COMList", lpCaption},
    {leBtn_RefreshCOM, "Btn_RefreshCOM", lpHint},
    {leBtn_Connect, "Btn_Connect", lpCaption},
    {leBtn_Disconnect, "Btn_Disconnect", lpCaption},
    {leGB_SerPar, "GB_SerPar", lpCaption},
    {leL_SP_SerPar, "L_SP_SerPar", lpCaption},
    {leL_SP_Ser_Baud, "L_SP_Ser_Baud", lpCaption},
    {leL_SP_Ser_Par, "L_SP_Ser_Par", lpCaption},
    {leL_SP_MBusPar, "L_SP_MBusPar", lpCaption},
    {leL_SP_MBus_Baud, "L_SP_MBus_Baud", lpCaption},
    {leL_SP_MBus_Par, "L_SP_MBus_Par", lpCaption},
    {leBtn_WriteData, "Btn_WriteData", lpCaption},
    {leBtn_ReadData, "Btn_ReadData", lpCaption},
    {leL_SP_Read, "L_SP_Read", lpCaption},
    {leL_SP_R_Ser_Baud, "L_SP_R_Ser_Baud", lpCaption},
    {leL_SP_R_Ser_Par, "L_SP_R_Ser_Par", lpCaption},
    {leL_SP_R_MBus_Baud, "L_SP_R_MBus_Baud", lpCaption},
    {leL_SP_R_MBus_Par, "L_SP_R_MBus_Par", lpCaption},
    {leGB_Firmware, "GB_Firmware", lpCaption},
    {leBtn_UpdateFirm, "Btn_UpdateFirm", lpCaption},
    {leCB_Firm_Read, "CB_Firm_Read", lpCaption},
    {leL_Firm_Progress, "L_Firm_Progress", lpCaption},
    {leAcc_Connection_State, "L_Con_Res", lpRole},
    {leAcc_Command_Status, "L_SP_Status", lpRole},
    {leAcc_Firmware_Status, "L_Status", lpRole},
    {leAcc_Progress, "GPB", lpName},
    {leBtn_SaveProfile, "Btn_SaveProfile", lpHint},
    {leBtn_LoadProfile, "Btn_LoadProfile", lpHint},
};

// What the options window's Set_Lang copies, in the order it copies it.
inline constexpr TLang_Target Options_Lang_Targets[] = {
    {leSoftOptions_Title, nullptr, lpTitle},
    {leL_SW_Desc, "L_SW_Desc", lpCaption},
    {leTS_Language, "TS_Language", lpTab},
    {leTS_Con_Options, "TS_Con_Options", lpTab},
    {leL_Sel_Lang, "L_Sel_Lang", lpCaption},
    {leL_Page_Lang, "L_Page_Lang", lpPage},
    {leBtn_Prev, "Btn_Prev", lpCaption},
    {leBtn_Next, "Btn_Next", lpCaption},
    {leCB_En_Con, "CB_En_Con", lpCaption},
    {leCB_Update, "CB_Update", lpCaption},
    {leBtn_Check_Update, "Btn_Check_Update", lpCaption},
    {leBtn_OK, "Btn_OK", lpCaption},
    {leBtn_Cancel, "Btn_Cancel", lpCaption},
};

// Set_Lang assigns in increasing entry order; keep the tables that way.
template <std::size_t N> constexpr bool lang_targets_ascending(const TLang_Target (&Targets)[N]) {
    for (std::size_t i = 1; i < N; ++i)
        if (Targets[i].Entry <= Targets[i - 1].Entry) return false;
    return true;
}
static_assert(lang_targets_ascending(Main_Lang_Targets));
static_assert(lang_targets_ascending(Options_Lang_Targets));
