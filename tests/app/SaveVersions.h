/*
 * Builds each file's rows from a version number, so the save loop and the kill test derive the
 * same expected content from the same functions. Version 0 gives 3 rows and version 1 gives 400.
 * Every row carries its version in some field, so rows of the two versions never compare equal.
 * Some values hold double quotes, a semicolon or a comma.
 */
#pragma once
// Two versions of each file the window saves (account list, bid-group list, one group's options): a short
// one and a long one. The save loop (SaveLoop.cpp) writes them in turn until it is killed; the kill test
// reads back what it left.
#include "common/Table.h"
#include "session/AccountList.h"

#include <QString>
#include <QStringList>
#include <cstdlib>
#include <vector>

namespace velbrin::testing {

// The save loop saves under these ids, and the kill test rebuilds the same file paths from them.
inline const QString kSaveLoopLogin = QStringLiteral("save-loop-id");
inline const QString kSaveLoopGroup = QStringLiteral("grp-save-loop");

// Any version other than 0 gives 400 rows, so the two versions differ in length as well as
// content.
inline int RowsOf(int version) {
    return version == 0 ? 3 : 400;
}
inline std::vector<QStringList> AccountRows(int version) {
    std::vector<QStringList> rows;
    for (int i = 0; i < RowsOf(version); ++i)
        rows.push_back({QStringLiteral("TRUE"), QStringLiteral("계정%1-v%2").arg(i).arg(version),
                        QStringLiteral("pw\"%1;v%2").arg(i).arg(version), QString::number(i % 2), QString()});
    return rows;
}
inline std::vector<QStringList> GroupRows(int version) {
    std::vector<QStringList> rows;
    for (int i = 0; i < RowsOf(version); ++i) {
        QStringList row(GroupTable::ColumnCount);
        row[GroupTable::Selected] = QStringLiteral("False");
        row[GroupTable::CampaignName] = QStringLiteral("캠페인 v%1").arg(version);
        row[GroupTable::CampaignId] = QStringLiteral("cmp-%1").arg(i);
        // Group names hold a comma and double quotes: row 2 of version 1 is `그룹 2, "v1"`.
        row[GroupTable::GroupName] = QStringLiteral("그룹 %1, \"v%2\"").arg(i).arg(version);
        row[GroupTable::AdgroupId] = QStringLiteral("grp-%1-v%2").arg(i).arg(version);
        rows.push_back(row);
    }
    return rows;
}
inline std::vector<QStringList> KeywordRows(int version) {
    std::vector<QStringList> rows;
    for (int i = 0; i < RowsOf(version); ++i) {
        QStringList row(KeywordGrid::ColumnCount);
        row[KeywordGrid::Selected] = QStringLiteral("False");
        row[KeywordGrid::AdgroupId] = kSaveLoopGroup;
        row[KeywordGrid::KeywordId] = QStringLiteral("kwd-%1").arg(i);
        row[KeywordGrid::Keyword] = QStringLiteral("키워드 %1 v%2").arg(i).arg(version);
        // Target rank cycles from 1 to 15, so row 14 gets 15 and row 15 gets 1. MaxBid is 1000 or
        // 1001 depending on the version.
        row[KeywordGrid::TargetRank] = QString::number(i % 15 + 1);
        row[KeywordGrid::MaxBid] = QString::number(1000 + version);
        row[KeywordGrid::MinBid] = QStringLiteral("70");
        row[KeywordGrid::Device] = QStringLiteral("PC");
        row[KeywordGrid::BidStep] = QStringLiteral("10");
        row[KeywordGrid::Region] = QStringLiteral("09680101");
        rows.push_back(row);
    }
    return rows;
}

inline void Fill(Table& table, const std::vector<QStringList>& rows) {
    // `held` lives to the end of the function, so the clear and the refill both happen under one
    // hold.
    auto held = table.hold();
    table.clear();
    for (const QStringList& row : rows) table.addRow(row);
}

}  // namespace velbrin::testing
