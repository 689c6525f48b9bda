#pragma once
// printf-style log formats as the log lines are written down: %s and %d take the next argument,
// "%%" is one '%', a '%' before anything else stays as it is.
#include <QString>
#include <initializer_list>

namespace velbrin {

QString Fmt(QStringView format, std::initializer_list<QString> args = {});

}  // namespace velbrin
