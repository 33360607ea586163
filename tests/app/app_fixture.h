#pragma once
// What the main window's tests share: a program folder of their own, a recorder in place of the
// message boxes, the simulated converter pinned as COM9, and waits that keep the events running.

#include "UAbout.h"
#include "UComon.h"
#include "ULanguage.h"
#include "USoftOptions.h"
#include "UTessaroFirmWare.h"
#include "sim_converter.h"
#include "ui_seam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

struct TShown_Box {
    QString Text;
    TBox_Icon Icon;
    bool Over_Shown_Window = false; // its parent was on screen
    bool Keeps_Work = false;        // a question whose Enter and Escape answer No
    bool Withdrawn = false;         // a question that went unanswered, as no longer standing
};

// Records every message box instead of showing it; questions are answered with Answer.
struct TBox_Recorder final : TUi_Seam {
    std::vector<TShown_Box> Boxes;
    std::vector<QUrl> Links;
    bool Answer = true;
    // When set, a question stays open with the events running, as a modal box does, until this
    // holds (answered with Answer) or the question is withdrawn (No); at most 30 s.
    std::function<bool()> Answered_When;
    // Questions go on to this seam, e.g. the real one, and are recorded as well.
    TUi_Seam* Ask_Through = nullptr;
    bool Asking = false; // a question is open now
    void Message(QWidget* Parent, const QString& Text, TBox_Icon Icon) override {
        Boxes.push_back({Text, Icon, Parent && Parent->isVisible()});
    }
    bool Ask_Yes_No(QWidget* Parent, const TQuestion& Question) override {
        Boxes.push_back(
            {Question.Text, TBox_Icon::Question, Parent && Parent->isVisible(), Question.Keeps_Work});
        const std::size_t Shown = Boxes.size() - 1;
        Asking = true;
        const auto Closed = qScopeGuard([this] { Asking = false; });
        if (Ask_Through) return Ask_Through->Ask_Yes_No(Parent, Question);
        if (!Answered_When) return Answer;
        const auto Withdrawn = [&] { return Question.Withdrawn && Question.Withdrawn(); };
        bool Answered = false;
        (void)QTest::qWaitFor([&] { return (Answered = Answered_When()) || Withdrawn(); }, 30000);
        if (Answered) return Answer;
        Boxes[Shown].Withdrawn = Withdrawn();
        return false;
    }
    bool Open_Link(const QUrl& Url) override {
        Links.push_back(Url);
        return true;
    }
    // A file dialog asked for: to save to or to open a file, and where it opened.
    struct TFile_Ask {
        bool Save;
        QString Title, Start, Filter;
    };
    std::vector<TFile_Ask> File_Asks;
    QString File_Answer; // the file every file dialog chooses; empty: the user cancels
    QString Open_File_Name(QWidget*, const QString& Title, const QString& Start,
                           const QString& Filter) override {
        File_Asks.push_back({false, Title, Start, Filter});
        return File_Answer;
    }
    QString Save_File_Name(QWidget*, const QString& Title, const QString& Start,
                           const QString& Filter) override {
        File_Asks.push_back({true, Title, Start, Filter});
        return File_Answer;
    }
};

// A tooltip's text as read, without the marks that keep its paths from breaking mid-name.
inline QString tip_of(const QWidget* Widget) {
    return Widget->toolTip().remove(QChar(u'\u2060'));
}

inline QString entry(TLang_Entry Entry) {
    return Lang_Strings.value(Entry);
}

// Runs Action once, from inside whatever event loop is running, as soon as Condition holds.
class TWhen : public QObject {
public:
    TWhen(std::function<bool()> Condition, std::function<void()> Action)
        : FCondition(std::move(Condition)), FAction(std::move(Action)) {
        connect(&FTimer, &QTimer::timeout, this, [this] {
            if (FDone || !FCondition()) return;
            FDone = true;
            FTimer.stop();
            FAction();
        });
        FTimer.start(2);
    }
    bool Done() const { return FDone; }
    // Waits for the condition again, to act once more.
    void Rearm() {
        FDone = false;
        FTimer.start(2);
    }

private:
    std::function<bool()> FCondition;
    std::function<void()> FAction;
    QTimer FTimer;
    bool FDone = false;
};

class TApp_Fixture {
public:
    TApp_Fixture() {
        Set_Ui_Seam(&Boxes);
        Folder = Dir.path();
    }
    ~TApp_Fixture() {
        Close_Window();
        if (Sim) Sim->Stop();
        Set_Ui_Seam(nullptr);
    }
    TApp_Fixture(const TApp_Fixture&) = delete;
    TApp_Fixture& operator=(const TApp_Fixture&) = delete;

    QString Path(const QString& Name) const { return QDir(Folder).filePath(Name); }
    void Write_File(const QString& Name, const QByteArray& Bytes) const {
        QDir().mkpath(QFileInfo(Path(Name)).path());
        QFile File(Path(Name));
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(Bytes);
    }
    QByteArray Read_File(const QString& Name) const {
        QFile File(Path(Name));
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }

    // The simulated converter as COM9 in the folder's PORTS.
    TSimConverter& Start_Sim(TSimOptions Options = {}) {
        QDir().mkpath(Path(QStringLiteral("PORTS")));
        Options.Link = Path(QStringLiteral("PORTS/COM9")).toStdString();
        Sim = std::make_unique<TSimConverter>(std::move(Options));
        Sim->Start();
        return *Sim;
    }

    // The program start: main window, then About, then options.
    TFTessaroFirmWare& Open_Window() {
        Window = std::make_unique<TFTessaroFirmWare>(Folder);
        FTessaroFirmWare = Window.get();
        About = std::make_unique<TFAbout>(Window.get());
        FAbout = About.get();
        Options = std::make_unique<TFSoftOptions>(*Window, Window.get());
        FSoftOptions = Options.get();
        return *Window;
    }
    void Close_Window() {
        if (Window) Window->close();
        FSoftOptions = nullptr;
        FAbout = nullptr;
        Options.reset();
        About.reset();
        Window.reset();
    }

    // Opens the window on COM9 and connects. The Connect reads the protection word once; the
    // frames of a fault plan are counted from the next one, the first of the commands a test runs.
    TFTessaroFirmWare& Connected_Window(TSimOptions Sim_Options = {}) {
        for (TSimFault& Fault : Sim_Options.Fault_Plan.Faults) {
            const bool Writes_Only = Fault.Kind == TSimFaultKind::fkDropAck ||
                                     Fault.Kind == TSimFaultKind::fkSplitAck ||
                                     Fault.Kind == TSimFaultKind::fkFlip;
            if (Writes_Only || Fault.Probability > 0) continue;
            ++Fault.First;
            if (Fault.Last != TSimFault::No_End) ++Fault.Last;
        }
        Start_Sim(std::move(Sim_Options));
        TFTessaroFirmWare& W = Open_Window();
        Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        return W;
    }
    void Select_Port(const QString& Name) {
        Window->CB_ComPort->setCurrentIndex(Window->CB_ComPort->findData(Name));
    }

    std::vector<std::uint8_t> Image_Bytes(std::size_t N, unsigned Seed = 1) const {
        std::vector<std::uint8_t> V(N);
        for (std::size_t i = 0; i < N; ++i)
            V[i] = static_cast<std::uint8_t>((i * 131 + Seed * 7 + i / 97) & 0xFF);
        return V;
    }
    void Write_Image(const std::vector<std::uint8_t>& Bytes) const {
        Write_File(
            QStringLiteral("MASTER/Sim40815.sim"),
            QByteArray(reinterpret_cast<const char*>(Bytes.data()), static_cast<qsizetype>(Bytes.size())));
    }
    QStringList Readback_Files() const {
        return QDir(Path(QStringLiteral("MASTER"))).entryList({QStringLiteral("*.b79")}, QDir::Files);
    }

    QTemporaryDir Dir;
    QString Folder;
    TBox_Recorder Boxes;
    std::unique_ptr<TSimConverter> Sim;
    std::unique_ptr<TFTessaroFirmWare> Window;
    std::unique_ptr<TFAbout> About;
    std::unique_ptr<TFSoftOptions> Options;
};
