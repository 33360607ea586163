#include "lang_apply.h"

#include "ULanguage.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTextDocument>

namespace {

void set_caption(QWidget& Control, const QString& Text) {
    if (auto* label = qobject_cast<QLabel*>(&Control))
        // A label with a buddy reads "&" as the mark of a shortcut key; the program has none, so
        // a language's "&" is shown as written.
        label->setText(label->buddy() ? QString(Text).replace(u'&', QStringLiteral("&&")) : Text);
    else if (auto* button = qobject_cast<QAbstractButton*>(&Control))
        button->setText(Text);
    else if (auto* group = qobject_cast<QGroupBox*>(&Control))
        group->setTitle(Text);
}

void set_tab_title(QWidget& Page, const QString& Text) {
    // A page sits in the tab widget's stack, so the tab widget is two levels up.
    for (QWidget* w = Page.parentWidget(); w; w = w->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            const int index = tabs->indexOf(&Page);
            if (index >= 0) tabs->setTabText(index, Text);
            return;
        }
    }
}

} // namespace

void Apply_Lang_Targets(QWidget& Window, std::span<const TLang_Target> Targets) {
    for (const TLang_Target& t : Targets) {
        const QString text = Lang_Strings.value(t.Entry);
        if (t.Property == lpTitle) {
            Window.setWindowTitle(text);
            continue;
        }
        auto* control = Window.findChild<QWidget*>(QString::fromLatin1(t.Control));
        if (!control) continue;
        switch (t.Property) {
        case lpHint:
            // A tooltip that looks like markup is drawn as rich text; escaped, it reads as written.
            control->setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text);
            // The hint is all the button says, so a screen reader names it by the same words.
            control->setAccessibleName(text);
            break;
        case lpName:
            control->setAccessibleName(text);
            break;
        case lpRole:
            // As a description, so the line's text stays its name, which Qt announces at each change.
            control->setAccessibleDescription(text);
            break;
        case lpCaption:
            set_caption(*control, text);
            break;
        case lpTab:
            set_tab_title(*control, text);
            break;
        case lpPage:
            set_caption(*control, Lang_Page_Text(1, 1));
            break;
        case lpTitle:
            break;
        }
    }
}
