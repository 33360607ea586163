; Installer of the program folder: the configurator's window sw40815.exe with the Qt libraries,
; plugins, runtime DLLs, languages and translations it loads, when the build has the window, and
; the command-line tool sw40815-cli.exe, which goes onto the system's search path. A Start-menu
; entry opens the window; the uninstaller, registered with Windows, takes all of it away again and
; leaves what the program made there for the user: Tessaro.xml, MASTER, PROJECTS and the user's
; own language files. The build passes
;   VERSION  the program's version      PRODUCT  the name Windows shows
;   FILES    the list of the folder's files (cmake/windows_program_folder.cmake)
;   ICON     the program's icon, when the window is there
;   OUTFILE  the installer to write
; "/S" installs and uninstalls without a window.

; A 64-bit installer for a 64-bit program: it sees the 64-bit registry and program files.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"
!include "StrFunc.nsh"
${StrRep}
${UnStrRep}

!include "${FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SW40815"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; Room for the separators around our folder and the string's end.
!define /math PATH_LIMIT ${NSIS_MAX_STRLEN} - 4

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\SW40815"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

!ifdef ICON
    !define MUI_ICON "${ICON}"
    !define MUI_UNICON "${ICON}"
!endif
!define USER_FILES "Your settings (Tessaro.xml), the folders MASTER and PROJECTS and your own language files stay in the program folder."
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT} will be removed. ${USER_FILES}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The search path is one registry value that every program shares. It is read into $0 and
; changed only when it fits in the installer's strings together with our folder: a longer one
; comes back empty or cut short, and writing that back would lose everybody's path. $3 is 1 when
; it may be changed, else 0.
!macro ReadSystemPath
    StrCpy $3 0
    ClearErrors
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    ${IfNot} ${Errors}
        StrLen $1 $0
        StrLen $2 $INSTDIR
        IntOp $1 $1 + $2
        ${If} $1 < ${PATH_LIMIT}
            StrCpy $3 1
        ${EndIf}
    ${EndIf}
!macroend

; The Start-menu entry is everybody's, as the program folder is.
Function .onInit
    SetShellVarContext all
FunctionEnd
Function un.onInit
    SetShellVarContext all
FunctionEnd

!macro AnnouncePathChange
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend

Section "Install"
    !insertmacro SW_INSTALL_FILES
    WriteUninstaller "$INSTDIR\Uninstall.exe"
!ifdef SW_WINDOW
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\sw40815.exe" "" "$INSTDIR\sw40815.exe" 0
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sw40815.exe"
!endif

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Velmora"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SW_ESTIMATED_SIZE}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    !insertmacro ReadSystemPath
    ${If} $3 == 0
        DetailPrint "The system path is too long to change safely; add $INSTDIR to it by hand."
    ${Else}
        ; Once only, however often the installer runs.
        ${StrRep} $1 ";$0;" ";$INSTDIR;" ""
        ${If} $1 == ";$0;"
            StrCpy $1 $0 1 -1
            ${If} $0 == ""
            ${OrIf} $1 == ";"
                StrCpy $0 "$0$INSTDIR"
            ${Else}
                StrCpy $0 "$0;$INSTDIR"
            ${EndIf}
            WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
            !insertmacro AnnouncePathChange
        ${EndIf}
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "OnPath" 1
    ${EndIf}
SectionEnd

Section "Uninstall"
    ReadRegDWORD $2 HKLM "${UNINSTALL_KEY}" "OnPath"
    ${If} $2 == 1
        !insertmacro ReadSystemPath
        ${If} $3 == 1
            ; Every entry of our folder goes, and the separators around it with it.
            ${UnStrRep} $1 ";$0;" ";$INSTDIR;" ";"
            ${UnStrRep} $1 $1 ";$INSTDIR;" ";"
            StrCpy $1 $1 "" 1
            StrCpy $1 $1 -1
            ${If} $1 != $0
                WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$1"
                !insertmacro AnnouncePathChange
            ${EndIf}
        ${EndIf}
    ${EndIf}

!ifdef SW_WINDOW
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
!endif
    !insertmacro SW_UNINSTALL_FILES
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${If} ${FileExists} "$INSTDIR\*.*"
        DetailPrint "${USER_FILES}"
    ${EndIf}
SectionEnd
