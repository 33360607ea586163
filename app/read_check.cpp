#include "read_check.h"

#include "ULanguage.h"
#include "UTessaroFirmWare.h"
#include "ui_seam.h"
#include "wait_for.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QWindow>

#include <cstdio>

namespace {

// Generous: the first window of a fresh Wine prefix on a busy machine takes its time.
constexpr qint64 Longest_Wait_Ms = 120'000;

// Boxes would wait for a click nobody gives: their texts are reported instead, questions are
// answered No and no browser is opened.
struct TReporting_Seam : TUi_Seam {
    void Message(QWidget*, const QString& Text, TBox_Icon) override {
        std::fprintf(stderr, "read check: message: %s\n", qPrintable(Text));
    }
    bool Ask_Yes_No(QWidget*, const TQuestion& Question) override {
        std::fprintf(stderr, "read check: question answered No: %s\n", qPrintable(Question.Text));
        return false;
    }
    bool Open_Link(const QUrl&) override { return false; }
};

bool fail(const char* Why) {
    std::fprintf(stderr, "read check: %s\n", Why);
    return false;
}

bool check(TFTessaroFirmWare& Main, const QString& Port) {
    if (!wait_for([&] { return Main.isVisible() && Main.windowHandle() && Main.windowHandle()->isExposed(); },
                  Longest_Wait_Ms))
        return fail("the main window was not shown");
    std::fprintf(stderr, "read check: window shown\n");
    // Where Qt's own texts (the buttons of message boxes) come from, and whether they follow the
    // window's language: they are files beside the program that the packages must bring along.
    std::fprintf(stderr, "read check: Qt's translations in %s\n",
                 qPrintable(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    std::fprintf(stderr, "read check: language %s, Qt's Cancel reads %s\n", qPrintable(Lang_Name),
                 qPrintable(QCoreApplication::translate("QPlatformTheme", "Cancel")));
    Main.ReFresh_ComList();
    const int Index = Main.CB_ComPort->findData(Port);
    if (Index < 0) return fail("the port is not in the port list");
    Main.CB_ComPort->setCurrentIndex(Index);
    Main.Btn_Connect->click();
    if (!wait_for([&] { return Main.Connected(); }, Longest_Wait_Ms)) return fail("Connect did not connect");
    std::fprintf(stderr, "read check: connected on %s\n", qPrintable(Port));
    Main.Btn_ReadData->click();
    // Read Data leaves a blank in each value that it could not confirm.
    for (QLabel* Value : {Main.L_SP_R_Ser_Baud_Val, Main.L_SP_R_Ser_Par_Val, Main.L_SP_R_MBus_Baud_Val,
                          Main.L_SP_R_MBus_Par_Val})
        if (Value->text().trimmed().isEmpty()) return fail("Read Data brought back no values");
    std::fprintf(stderr, "read check: read %s %s, %s %s\n", qPrintable(Main.L_SP_R_Ser_Baud_Val->text()),
                 qPrintable(Main.L_SP_R_Ser_Par_Val->text()), qPrintable(Main.L_SP_R_MBus_Baud_Val->text()),
                 qPrintable(Main.L_SP_R_MBus_Par_Val->text()));
    return true;
}

} // namespace

bool Run_Read_Check(TFTessaroFirmWare& Main, const QString& Port) {
    TReporting_Seam Seam;
    Set_Ui_Seam(&Seam);
    const bool Passed = check(Main, Port);
    Main.close();
    Set_Ui_Seam(nullptr);
    std::fprintf(stderr, "read check: window closed\n");
    return Passed;
}
