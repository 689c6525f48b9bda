/*
 * Names the text font family and sets it on a copy of the widget's current font, so the widget
 * keeps its size, weight and other settings.
 */
#include "app/qt/ViewFont.h"

#include <QFontDatabase>
#include <QWidget>

namespace velbrin {

QString TextFontFamily() {
    return QStringLiteral("Noto Sans CJK KR");
}

void UseTextFont(QWidget* widget) {
    if (!QFontDatabase::hasFamily(TextFontFamily())) return;
    QFont font = widget->font();
    font.setFamilies({TextFontFamily()});
    widget->setFont(font);
}

}  // namespace velbrin
