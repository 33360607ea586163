#pragma once
// The one way the windows show a message box or open a web link. Tests put a recorder in its
// place, so they see which text and icon were shown without a modal box blocking them.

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
};

TUi_Seam& Ui_Seam();              // the one in use
void Set_Ui_Seam(TUi_Seam* Seam); // nullptr restores the default
