#pragma once
// A temporary data folder, keyword tables and option records for the option-file tests.
#include "bidding/KeywordOptions.h"
#include "bidding/OptionFilePath.h"
#include "common/FileWrite.h"
#include "common/Table.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <array>

namespace velbrin::testing {

inline const QString kAccount = QStringLiteral("jinho123");
inline const QString kGroup = QStringLiteral("grp-a001-01-000000012345678");

// One record as the save writes it: fields 0..11 joined by '^', ended by "||".
struct OptionRecord {
    std::array<QString, 12> f{QStringLiteral("False"),    kGroup,
                              QStringLiteral("k1"),       QStringLiteral("키워드"),
                              QStringLiteral("3"),        QStringLiteral("0"),
                              QStringLiteral("5000"),     QStringLiteral("100"),
                              QStringLiteral("PC"),       QStringLiteral("20"),
                              QStringLiteral("09680101"), QStringLiteral("False")};
    OptionRecord& set(int field, const QString& text) {
        f[static_cast<size_t>(field)] = text;
        return *this;
    }
    QString text() const {
        return QStringList(f.begin(), f.end()).join(QLatin1Char('^')) + QStringLiteral("||");
    }
};

// A row per keyword id, as retrieval leaves it (option cells empty).
inline void AddKeywordRows(KeywordGrid& grid, const QStringList& ids) {
    for (const QString& id : ids) {
        const int row = grid.addRow();
        grid.setCell(KeywordGrid::AdgroupId, row, kGroup);
        grid.setCell(KeywordGrid::KeywordId, row, id);
        grid.setCell(KeywordGrid::Keyword, row, QStringLiteral("키워드 ") + id);
    }
}

struct OptionFiles : ::testing::Test {
    QTemporaryDir dir;
    QString data() const { return dir.path(); }
    QString path(const QString& account = kAccount, const QString& key = kGroup) const {
        return OptionFilePath(data(), account, key);
    }
    void writeRaw(const QByteArray& bytes, const QString& account = kAccount,
                  const QString& key = kGroup) const {
        QDir().mkpath(OptionFolder(data()));
        WriteFileAtomically(path(account, key), bytes);
    }
    void writeRecords(const QString& records) const { writeRaw((records + QStringLiteral("\r\n")).toUtf8()); }
    // The option cells of a row: TargetRank, MaxBid, MinBid, Device, BidStep, Region.
    static QStringList options(const KeywordGrid& grid, int row) {
        QStringList out;
        for (int c : {KeywordGrid::TargetRank, KeywordGrid::MaxBid, KeywordGrid::MinBid, KeywordGrid::Device,
                      KeywordGrid::BidStep, KeywordGrid::Region})
            out.append(grid.cell(c, row));
        return out;
    }
};

}  // namespace velbrin::testing
