#pragma once
// The one way the windows show a message box, ask for a file or open a web link. Tests put a
// recorder in its place, so they see which text and icon were shown without a modal box blocking
// them.

#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

class QWidget;

enum class TBox_Icon { Error, Question, Information };

// A question with Yes and No.
struct TQuestion {
    TQuestion(QString Text) : Text(std::move(Text)) {} // a plain question: Yes is the default
    QString Text;
    // The question would end work the user started: Enter and Escape answer No, which keeps it.
    bool Keeps_Work = false;
    // Asked while the work runs on: once this holds, the question no longer stands and the box
    // goes as if answered No. Called on the interface thread while the box is open.
    std::function<bool()> Withdrawn;
};

struct TUi_Seam { // replaced by tests; default shows real boxes / opens the browser
    virtual ~TUi_Seam() = default;
    virtual void Message(QWidget* Parent, const QString& Text, TBox_Icon Icon) = 0; // one OK button
    virtual bool Ask_Yes_No(QWidget* Parent, const TQuestion& Question) = 0;        // true for Yes
    virtual bool Open_Link(const QUrl& Url) = 0; // false when no browser took the address
    // The file the user chose to open, or to save to (a file already there is confirmed by the
    // dialog), or empty when the user chose none. Title heads the dialog, which opens at Start (a
    // folder, or a file in one) and lists the files that Filter names ("Profiles (*.json)"). A
    // seam that does not know files chooses none, so no dialog blocks a test that does not expect
    // one.
    virtual QString Open_File_Name(QWidget* Parent, const QString& Title, const QString& Start,
                                   const QString& Filter);
    virtual QString Save_File_Name(QWidget* Parent, const QString& Title, const QString& Start,
                                   const QString& Filter);
};

TUi_Seam& Ui_Seam();              // the one in use
void Set_Ui_Seam(TUi_Seam* Seam); // nullptr restores the default
