#include "ui_seam.h"

#include "UComon.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

// A box takes the width of its text, and a short text left its title cut off by the window
// manager; a row across the whole box keeps it wide enough for the title, drawn bold by many
// window managers, beside the title bar's own buttons.
void fit_title(QMessageBox& Box) {
    auto* Grid = qobject_cast<QGridLayout*>(Box.layout());
    if (!Grid) return;
    QFont Title_Font = Box.font();
    Title_Font.setBold(true);
    constexpr int Title_Bar_Buttons = 120;
    const int Width = QFontMetrics(Title_Font).horizontalAdvance(Box.windowTitle()) + Title_Bar_Buttons;
    Grid->addItem(new QSpacerItem(Width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), Grid->rowCount(), 0, 1,
                  Grid->columnCount());
}

// How often an open question looks whether it still stands: soon enough to seem at once.
constexpr int Withdrawn_Check_ms = 50;

// A box is placed before it has taken the size of its text, which leaves it off the centre of its
// window; once shown, it is placed again. Its text comes from a language file or the system, so
// markup in it is text.
int run_centred(QMessageBox& Box, QWidget* Parent) {
    Box.setTextFormat(Qt::PlainText);
    fit_title(Box);
    if (Parent)
        QTimer::singleShot(0, &Box, [&Box, Window = QPointer<QWidget>(Parent->window())] {
            if (!Window || !Window->isVisible()) return;
            const QRect Frame = Box.frameGeometry();
            Box.move(Window->frameGeometry().center() - QPoint(Frame.width() / 2, Frame.height() / 2));
        });
    return Box.exec();
}

struct TDefault_Ui_Seam final : TUi_Seam {
    void Message(QWidget* Parent, const QString& Text, TBox_Icon Icon) override {
        const QMessageBox::Icon Box_Icon = Icon == TBox_Icon::Error      ? QMessageBox::Critical
                                           : Icon == TBox_Icon::Question ? QMessageBox::Question
                                                                         : QMessageBox::Information;
        QMessageBox Box(Box_Icon, SW_Title, Text, QMessageBox::Ok, Parent);
        // A path or an address in a box is there to be copied.
        Box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        run_centred(Box, Parent);
    }
    bool Ask_Yes_No(QWidget* Parent, const TQuestion& Question) override {
        QMessageBox Box(QMessageBox::Question, SW_Title, Question.Text, QMessageBox::Yes | QMessageBox::No,
                        Parent);
        if (Question.Keeps_Work) {
            Box.setDefaultButton(QMessageBox::No);
            Box.setEscapeButton(QMessageBox::No);
        }
        QTimer Watch;
        if (Question.Withdrawn) {
            QObject::connect(&Watch, &QTimer::timeout, &Box, [&Box, &Question] {
                if (Question.Withdrawn()) Box.done(QMessageBox::No);
            });
            Watch.start(Withdrawn_Check_ms);
        }
        return run_centred(Box, Parent) == QMessageBox::Yes;
    }
    bool Open_Link(const QUrl& Url) override { return QDesktopServices::openUrl(Url); }
    QString Open_File_Name(QWidget* Parent, const QString& Title, const QString& Start,
                           const QString& Filter) override {
        return QFileDialog::getOpenFileName(Parent, Title, Start, Filter);
    }
    QString Save_File_Name(QWidget* Parent, const QString& Title, const QString& Start,
                           const QString& Filter) override {
        return QFileDialog::getSaveFileName(Parent, Title, Start, Filter);
    }
};

TDefault_Ui_Seam Default_Seam;
TUi_Seam* Current_Seam = &Default_Seam;

} // namespace

QString TUi_Seam::Open_File_Name(QWidget*, const QString&, const QString&, const QString&) {
    return {};
}

QString TUi_Seam::Save_File_Name(QWidget*, const QString&, const QString&, const QString&) {
    return {};
}

TUi_Seam& Ui_Seam() {
    return *Current_Seam;
}

void Set_Ui_Seam(TUi_Seam* Seam) {
    Current_Seam = Seam ? Seam : &Default_Seam;
}
