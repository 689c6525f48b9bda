#include "app/qt/KoreanLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>
#include <utility>

namespace velbrin {

namespace {

// Qt's Korean catalog of some releases (Debian's for Qt 6.4) lacks the file icon provider's texts, which
// the file dialogs show as a folder's or drive's type: this supplies them.
class FileIconTexts : public QTranslator {
  public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override {
        if (!context || !sourceText || std::strcmp(context, "QAbstractFileIconProvider") != 0) return {};
        static constexpr std::pair<const char*, const char*> kTexts[] = {
            {"Drive", "드라이브"},     {"Folder", "폴더"}, {"File Folder", "파일 폴더"},
            {"Shortcut", "바로 가기"}, {"Alias", "별칭"},
        };
        for (const auto& [english, korean] : kTexts)
            if (std::strcmp(sourceText, english) == 0) return QString::fromUtf8(korean);
        return {};
    }
    bool isEmpty() const override { return false; }
};

}  // namespace

bool UseKoreanLanguage() {
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    QLocale::setDefault(korean);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool all = true;
    for (const char* catalog : {"qtbase", "qtwebengine"}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(korean, QString::fromLatin1(catalog), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator))
            continue;
        delete translator;
        all = false;
    }
    QCoreApplication::installTranslator(new FileIconTexts(QCoreApplication::instance()));
    return all;
}

}  // namespace velbrin
