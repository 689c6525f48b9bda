#pragma once
// The log lines every bid loop writes when it holds off: outside the bidding hours, and below the
// balance floor. Written out here, not taken from the program, so that a changed text fails the tests.
#include <QString>

namespace velbrin::testing {

inline const QString kWindowLine = QString::fromUtf8(
    "입찰시간확인! 10초 대기 - 홈-탭 서비스신청 -> 환경설정 -> 입찰시간설정   확인 하세요.");
inline const QString kFloorLine =
    QString::fromUtf8("비즈머니 확인 하세요! 30초 대기  - 홈-탭 서비스신청 -> 환경설정 -> 비즈머니");

}  // namespace velbrin::testing
