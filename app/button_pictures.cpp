#include "button_pictures.h"

#include <QPixmap>

QIcon Button_Picture(const QString& Name, int Size) {
    // The pictures live in a static library, whose resources are not registered by themselves.
    Q_INIT_RESOURCE(button_pictures);
    QIcon Icon;
    for (int Scale : {1, 2}) {
        const QString File = Scale == 1 ? QStringLiteral(":/icons/%1-%2.png").arg(Name).arg(Size)
                                        : QStringLiteral(":/icons/%1-%2@2x.png").arg(Name).arg(Size);
        QPixmap Picture(File);
        if (Picture.isNull()) return {};
        Picture.setDevicePixelRatio(Scale);
        Icon.addPixmap(Picture);
    }
    return Icon;
}
