#pragma once
// A host that records what the window model asked of it and answers questions as told.
#include "app/FormHost.h"
#include "app/WindowBrowser.h"

#include <QStringList>
#include <utility>
#include <vector>

namespace velbrin::test {

struct FakeHost : FormHost {
    bool answerYes = false;
    QStringList questions, messages, errors, opened;
    void ShowMessage(const QString& text) override { messages << text; }
    bool AskYesCancel(const QString& text) override {
        questions << text;
        return answerYes;
    }
    void ReportError(const QString& message) override { errors << message; }
    void OpenUrl(const QString& url) override { opened << url; }
    // Records the program and its arguments instead of starting it.
    std::vector<std::pair<QString, QStringList>> started;
    bool StartDetached(const QString& program, const QStringList& arguments) override {
        started.emplace_back(program, arguments);
        return true;
    }
};

struct FakeBrowser : WindowBrowser {
    bool createSucceeds = true;
    int createCalls = 0;
    QStringList loaded;
    bool CreateBrowser() override {
        ++createCalls;
        return createSucceeds;
    }
    void LoadUrl(const QString& url) override { loaded << url; }
};

}  // namespace velbrin::test
