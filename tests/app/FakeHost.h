#pragma once
// A host that records what the window model asked of it and answers questions as told.
#include "app/model/FormHost.h"
#include "session/Browser.h"

#include <QStringList>
#include <utility>
#include <vector>

namespace velbrin::testing {

struct FakeHost : FormHost {
    bool answerYes = false;
    QStringList questions, messages, errors, opened;
    void ShowMessage(const QString& text) override { messages << text; }
    bool AskYesCancel(const QString& text) override {
        questions << text;
        return answerYes;
    }
    // Unsaved edits before a loop starts: saved unless a test answers otherwise.
    Answer yesNoCancel = Answer::Yes;
    Answer AskYesNoCancel(const QString& text) override {
        questions << text;
        return yesNoCancel;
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

// A browser that records what it was asked and lets a test raise its events.
struct FakeBrowser : Browser {
    bool createSucceeds = true;
    bool initialized = false;
    int createCalls = 0;
    QStringList loaded, scripts;
    QString currentUrl;
    std::vector<QPoint> devToolsAt;
    BrowserEvents events;
    void setEvents(BrowserEvents e) override { events = std::move(e); }
    bool CreateBrowser() override {
        ++createCalls;
        if (createSucceeds) initialized = true;
        return createSucceeds;
    }
    bool Initialized() const override { return initialized; }
    void LoadUrl(const QString& url) override {
        loaded << url;
        currentUrl = url;
    }
    QString CurrentUrl() const override { return currentUrl; }
    void ExecuteJavaScript(const QString& code, const QString&, int,
                           std::function<void(const QVariant&)> done) override {
        scripts << code;
        if (done) done(QVariant());
    }
    void ShowDevTools(const QPoint& at) override { devToolsAt.push_back(at); }
};

}  // namespace velbrin::testing
