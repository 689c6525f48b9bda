#pragma once
// One font for the texts that mix Korean and Latin (log views, tables). The Korean face carries Latin
// glyphs as well, so no line falls back to another face and every line keeps one size.
#include <QString>

class QWidget;

namespace velbrin {

QString TextFontFamily();  // "Noto Sans CJK KR"

// Gives the widget (and its children) the text font at the widget's own size; leaves the widget as it
// is when the family is not installed.
void UseTextFont(QWidget* widget);

}  // namespace velbrin
