// What a screen reader finds in the three windows: every control it can land on has a name in the
// window's language, and the fields are tied to the labels that say what they hold. The language
// page's flags are reached and chosen from the keyboard.

#include "app_fixture.h"

#include "update_check.h"
#include "working_folders.h"

#include <QAccessible>
#include <QApplication>
#include <QDirIterator>
#include <QTabBar>
#include <QTabWidget>

#include <functional>

namespace {

// Roles of what a screen reader lands on and has to call by name.
bool interactive(QAccessible::Role Role) {
    switch (Role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::ProgressBar:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::Graphic:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::EditableText:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

// What is on screen, as the accessibility bus shows it.
void walk(QAccessibleInterface* Node, const std::function<void(QAccessibleInterface&)>& Visit) {
    if (!Node || !Node->isValid() || Node->state().invisible) return;
    Visit(*Node);
    for (int i = 0; i < Node->childCount(); ++i)
        walk(Node->child(i), Visit);
}

QString object_name(const QAccessibleInterface& Node) {
    const QObject* Object = Node.object();
    return Object ? Object->objectName() : QStringLiteral("(a part of its parent)");
}

// The text of the label that says what the control holds. Qt offers the group box around a
// control as its label as well, which names the group, not the field.
QString label_of(const QAccessibleInterface& Node) {
    for (const auto& [Label, Relation] : Node.relations(QAccessible::Label))
        if (Label && qobject_cast<QLabel*>(Label->object())) return Label->text(QAccessible::Name);
    return {};
}

// The faults of one window: nameless controls, fields without a label, picture buttons whose
// tooltip says something else than their name. Empty when there are none.
QStringList faults(QWidget& Window, int& Controls) {
    QStringList Found;
    walk(QAccessible::queryAccessibleInterface(&Window), [&](QAccessibleInterface& Node) {
        const QAccessible::Role Role = Node.role();
        const QString Name = Node.text(QAccessible::Name).trimmed();
        const bool Labelled = !label_of(Node).trimmed().isEmpty();
        if (Role == QAccessible::ComboBox || Role == QAccessible::ProgressBar) {
            ++Controls;
            if (!Labelled) Found << object_name(Node) + QStringLiteral(": no label");
            // Qt names a combo box on Linux after its current item and leaves its label to the
            // relation; an empty port box is then named by its label alone.
            if (Name.isEmpty() && !Labelled) Found << object_name(Node) + QStringLiteral(": no name");
            return;
        }
        if (!interactive(Role)) return;
        ++Controls;
        if (Name.isEmpty()) {
            Found << object_name(Node) + QStringLiteral(": no name");
            return;
        }
        if (auto* Button = qobject_cast<QAbstractButton*>(Node.object());
            Button && Button->text().isEmpty() && Button->toolTip() != Node.text(QAccessible::Name))
            Found << object_name(Node) + QStringLiteral(": tooltip \"") + Button->toolTip() +
                         QStringLiteral("\", name \"") + Node.text(QAccessible::Name) + u'"';
    });
    return Found;
}

void copy_shipped_languages(const TApp_Fixture& F) {
    QVERIFY(QDir().mkpath(F.Path(QStringLiteral("LANGUAGE"))));
    QDirIterator Files(QStringLiteral(SW_DIST_LANGUAGE_DIR), QDir::Files);
    while (Files.hasNext()) {
        const QFileInfo Info(Files.next());
        QVERIFY(QFile::copy(Info.filePath(), F.Path(QStringLiteral("LANGUAGE/") + Info.fileName())));
    }
}

void show_and_wait(QWidget& Window) {
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window, 30000));
}

} // namespace

class TAccessibility : public QObject {
    Q_OBJECT

private slots:
    // "" is the program's built-in English, with no language file at hand.
    void Every_Control_Has_A_Name_And_Its_Label_data() {
        QTest::addColumn<QString>("Language");
        QTest::newRow("built-in") << QString();
        for (const char* Language : {"English", "Deutsch", "Español", "Français", "Italiano"})
            QTest::newRow(Language) << QString::fromUtf8(Language);
    }
    void Every_Control_Has_A_Name_And_Its_Label() {
        QFETCH(QString, Language);
        TApp_Fixture F;
        if (!Language.isEmpty()) copy_shipped_languages(F);
        TFTessaroFirmWare& W = F.Open_Window();
        // The windows are built in English and then follow the choice, as at a change on the
        // language page.
        if (!Language.isEmpty()) {
            Language_Name = Language;
            Load_Language(Language_Folders(), Language_Name);
            QCOMPARE(Lang_Name, Language);
            W.Change_Language();
        }
        Show_Download_Link(*W.LL_Update, entry(leLL_Update));
        W.LL_Update->show();
        show_and_wait(W);

        int Controls = 0;
        QStringList Found = faults(W, Controls);
        show_and_wait(*F.Options);
        auto* Pages = F.Options->findChild<QTabWidget*>(QStringLiteral("PC_Options"));
        QVERIFY(Pages);
        for (int Page = 0; Page < Pages->count(); ++Page) {
            Pages->setCurrentIndex(Page);
            Found << faults(*F.Options, Controls);
        }
        F.Options->hide();
        show_and_wait(*F.About);
        Found << faults(*F.About, Controls);
        QVERIFY2(Found.isEmpty(), qPrintable(Found.join(QStringLiteral("; "))));
        // the walk went through the windows; without a language file there are no flags
        QVERIFY2(Controls >= 25, qPrintable(QString::number(Controls)));
        // The names are the language's, not the ones the window was built with.
        QCOMPARE(W.Btn_Info->accessibleName(), entry(leBtn_Info));
        QCOMPARE(W.Btn_RefreshCOM->accessibleName(), entry(leBtn_RefreshCOM));
        QCOMPARE(W.GPB->accessibleName(), entry(leAcc_Progress));
        // A status line is named by what it says, and described by what it is.
        W.L_SP_Status->setText(entry(leParams_Written));
        auto* Status = QAccessible::queryAccessibleInterface(W.L_SP_Status);
        QCOMPARE(Status->text(QAccessible::Name), entry(leParams_Written));
        QCOMPARE(Status->text(QAccessible::Description), entry(leAcc_Command_Status));
        QCOMPARE(W.L_Con_Res->accessibleDescription(), entry(leAcc_Connection_State));
        QCOMPARE(W.L_Status->accessibleDescription(), entry(leAcc_Firmware_Status));
    }

    // A label tied to a field would take "&" for the mark of a shortcut key and swallow it.
    void A_Label_Of_A_Field_Shows_An_Ampersand_As_Written() {
        TApp_Fixture F;
        F.Write_File(QStringLiteral("LANGUAGE/Test.lng"), "STR12 = Baud & rate\n");
        F.Write_File(QStringLiteral("Tessaro.xml"),
                     "<Conf_Settings><lastlang><language>Test</language></lastlang></Conf_Settings>");
        TFTessaroFirmWare& W = F.Open_Window();
        show_and_wait(W);
        QCOMPARE(label_of(*QAccessible::queryAccessibleInterface(W.CB_Baud_Ser)),
                 QStringLiteral("Baud & rate"));
    }

    // Tab stops at each flag in turn, the focused one is drawn framed, and Space or Enter chooses
    // its language as a click does, after the question, without closing the window.
    void Tab_Reaches_Each_Flag_And_A_Key_Chooses_It_data() {
        QTest::addColumn<int>("Key");
        QTest::addColumn<QString>("Language");
        QTest::newRow("Space") << int(Qt::Key_Space) << QStringLiteral("Deutsch");
        QTest::newRow("Return") << int(Qt::Key_Return) << QStringLiteral("Italiano");
        QTest::newRow("Enter") << int(Qt::Key_Enter) << QStringLiteral("Español");
    }
    void Tab_Reaches_Each_Flag_And_A_Key_Chooses_It() {
        QFETCH(int, Key);
        QFETCH(QString, Language);
        TApp_Fixture F;
        copy_shipped_languages(F);
        TFTessaroFirmWare& W = F.Open_Window();
        QCOMPARE(Lang_Name, QStringLiteral("English"));
        TFSoftOptions& Options = *F.Options;
        Options.show();
        Options.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Options, 30000));
        QTabBar* Tabs = Options.findChild<QTabWidget*>(QStringLiteral("PC_Options"))->tabBar();
        Tabs->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), Tabs, 30000);

        // Twice round the window's tab order at most.
        QList<QWidget*> Reached;
        for (int i = 0; i < 40 && Reached.count(QApplication::focusWidget()) < 2; ++i) {
            Reached << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QStringList Flags;
        QWidget* Chosen = nullptr;
        for (QWidget* Control : Reached) {
            if (!Control || !Control->objectName().startsWith(QStringLiteral("I_L")) ||
                Flags.contains(Control->objectName()))
                continue;
            Flags << Control->objectName();
            QCOMPARE(Control->toolTip(), Control->accessibleName());
            if (Control->accessibleName() == Language) Chosen = Control;
        }
        QCOMPARE(Flags, (QStringList{"I_L1", "I_L2", "I_L3", "I_L4", "I_L5"}));
        QVERIFY(Chosen);

        const QImage Unfocused = Chosen->grab().toImage();
        for (int i = 0; i < 40 && QApplication::focusWidget() != Chosen; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Chosen);
        QVERIFY(Chosen->grab().toImage() != Unfocused);

        const QString Question = Lang_Confirm_Text(QStringLiteral("English"), Language);
        QTest::keyClick(Chosen, Qt::Key(Key));
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(F.Boxes.Boxes[0].Text, Question);
        QCOMPARE(Options.Language_In_Use, Language);
        QCOMPARE(Lang_Name, Language);
        QCOMPARE(W.Btn_Opz->accessibleName(), entry(leBtn_Opz));
        QVERIFY(Options.isVisible());
    }
};

QTEST_MAIN(TAccessibility)
#include "tst_accessibility.moc"
