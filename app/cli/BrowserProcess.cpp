/*
 * Runs the browser in a child process and translates between the Browser interface and the pipe's
 * JSON line messages. Each call becomes a message written to the child's standard input.
 * ReadReplies gathers the child's standard output, and Handle dispatches each complete message.
 * Request notifications go to a one-thread pool, so the hook runs off the UI thread in arrival
 * order, while every other event is handled on the thread that reads the output. ChildEnded is
 * where a child's state is torn down, reached from the finished signal or from End.
 */
#include "app/cli/BrowserProcess.h"

#include "common/Log.h"
#include "session/BrowserPipe.h"

#include <QJsonObject>
#include <utility>

namespace velbrin {

namespace {

constexpr int kStartMs = 10000;
constexpr int kEndMs = 5000;  // for the child to end on its own before it is killed

}  // namespace

BrowserProcess::BrowserProcess(QString program, QStringList arguments, std::chrono::milliseconds pageBound,
                               QObject* parent)
    : QObject(parent), program_(std::move(program)), arguments_(std::move(arguments)), pageBound_(pageBound) {
    // A single thread keeps the request hook's calls in the order the child reported them.
    hookThread_.setMaxThreadCount(1);
}

// The child is ended first. Then queued hook tasks are dropped and the running one is awaited,
// because each task uses this object.
BrowserProcess::~BrowserProcess() {
    ReleaseEngine();
    hookThread_.clear();
    hookThread_.waitForDone();
}

void BrowserProcess::setEvents(BrowserEvents events) {
    std::lock_guard guard(hookLock_);
    events_ = std::move(events);
}

bool BrowserProcess::CreateBrowser() {
    // Only a created message from the child makes this return true. Each call that starts a child
    // returns false, so the caller has to call again.
    if (created_) return true;
    if (child_) {
        // started_ counts from the successful start, so a child has pageBound_ (60 s by default)
        // to make its page before it is replaced.
        if (!started_.hasExpired(pageBound_.count())) return false;  // its page is on the way
        // A child that never makes its page would hold every later sign-in of the run: it is ended
        // and a new one started.
        logw(QStringLiteral("브라우저 프로세스가 %1초 안에 준비되지 않아 다시 시작합니다")
                 .arg(pageBound_.count() / 1000),
             LogChannel::Main);
        End(false);
    }
    child_ = std::make_unique<QProcess>();
    child_->setProcessChannelMode(QProcess::ForwardedErrorChannel);  // the engine's warnings
    connect(child_.get(), &QProcess::readyReadStandardOutput, this, &BrowserProcess::ReadReplies);
    connect(child_.get(), &QProcess::finished, this, &BrowserProcess::ChildEnded);
    child_->start(program_, arguments_);
    // A child that does not start within 10 s is dropped. pendingUrl_ is kept for the next
    // attempt.
    if (!child_->waitForStarted(kStartMs)) {
        logw(QStringLiteral("브라우저 프로세스를 시작하지 못했습니다 [%1]").arg(child_->errorString()),
             LogChannel::Main);
        child_.reset();
        return false;
    }
    started_.start();
    // A URL asked for before any child ran is sent once the child is up, and std::exchange clears
    // it so it is not sent twice.
    if (!pendingUrl_.isEmpty()) Send(browserpipe::Load(std::exchange(pendingUrl_, QString())));
    return false;
}

bool BrowserProcess::Initialized() const {
    return created_;
}

void BrowserProcess::LoadUrl(const QString& url) {
    if (!child_) {
        // While no child runs, only the latest URL asked for is kept.
        pendingUrl_ = url;
        return;
    }
    Send(browserpipe::Load(url));  // the child keeps it until its page exists
}

QString BrowserProcess::CurrentUrl() const {
    return url_;
}

void BrowserProcess::ExecuteJavaScript(const QString& code, const QString& scriptUrl, int startLine,
                                       std::function<void(const QVariant&)> done) {
    // Before the page exists the callback gets an empty QVariant at once, so a caller never waits
    // on a child that has no page.
    if (!created_) {
        if (done) done(QVariant());
        return;
    }
    // Id 0 means no reply is wanted. Ids with a callback count up from 1 and are matched in
    // Handle's result branch.
    qint64 id = 0;
    if (done) {
        id = ++lastScript_;
        waiting_.emplace(id, std::move(done));
    }
    Send(browserpipe::Run(code, scriptUrl, startLine, id));
}

void BrowserProcess::ReleaseEngine() {
    End(true);
}

void BrowserProcess::End(bool asked) {
    if (!child_) return;
    // releasing_ keeps ChildEnded from logging an end that this object caused. An asked end closes
    // the input and waits up to 5 s; a child still running is then killed and waited on up to 5 s
    // more.
    releasing_ = true;
    if (asked) {
        child_->closeWriteChannel();  // the child ends when its input does
        child_->waitForFinished(kEndMs);
    }
    if (child_ && child_->state() != QProcess::NotRunning) {
        child_->kill();
        child_->waitForFinished(kEndMs);
    }
    if (child_) ChildEnded();  // finished came while waiting, or never
    releasing_ = false;
}

qint64 BrowserProcess::processId() const {
    return child_ ? child_->processId() : 0;
}

void BrowserProcess::Send(const QJsonObject& message) {
    if (child_) child_->write(browserpipe::Line(message));
}

void BrowserProcess::ReadReplies() {
    if (!child_) return;
    // pending_ keeps the incomplete tail between reads, so a message split across two reads is
    // parsed whole.
    pending_ += child_->readAllStandardOutput();
    for (const QJsonObject& message : browserpipe::TakeMessages(pending_)) Handle(message);
}

void BrowserProcess::Handle(const QJsonObject& message) {
    const QString kind = browserpipe::Kind(message);
    const QString url = message.value(QStringLiteral("url")).toString();
    if (kind == QLatin1String("request")) {
        RequestHeaders headers = browserpipe::Headers(message);
        // The hook is read under hookLock_ inside the task, so setEvents can replace it while
        // requests are in flight. url and headers are captured by value.
        hookThread_.start([this, url, headers = std::move(headers)] {
            RequestHookFunction hook;
            {
                std::lock_guard guard(hookLock_);
                hook = events_.beforeResourceLoad;
            }
            if (hook) hook(url, headers);
        });
    } else if (kind == QLatin1String("created")) {
        // This flag is what CreateBrowser and ExecuteJavaScript wait for.
        created_ = true;
        if (events_.created) events_.created();
    } else if (kind == QLatin1String("address")) {
        url_ = url;
        if (events_.addressChanged) events_.addressChanged(url);
    } else if (kind == QLatin1String("loaded")) {
        url_ = url;
        if (events_.loadFinished) events_.loadFinished(url, message.value(QStringLiteral("ok")).toBool());
    } else if (kind == QLatin1String("message")) {
        if (events_.pageMessage) events_.pageMessage(message.value(QStringLiteral("text")).toString());
    } else if (kind == QLatin1String("result")) {
        const auto it = waiting_.find(message.value(QStringLiteral("id")).toInteger());
        // An unknown id is ignored, for example one that ChildEnded already answered. The entry is
        // erased before the callback runs, so a callback that starts another script does not
        // change the map while it is used.
        if (it == waiting_.end()) return;
        const auto done = std::move(it->second);
        waiting_.erase(it);
        done(message.value(QStringLiteral("value")).toVariant());
    }
}

void BrowserProcess::ChildEnded() {
    if (!child_) return;
    // What the child said last still counts (a sign-in's final requests).
    ReadReplies();
    if (!releasing_)
        logw(QStringLiteral("브라우저 프로세스가 끝났습니다 [종료 코드 %1]").arg(child_->exitCode()),
             LogChannel::Main);
    // Disconnecting stops late output or finished signals of this process from reaching
    // ReadReplies or ChildEnded again.
    child_->disconnect(this);
    child_.release()->deleteLater();  // finished may be what called this
    pending_.clear();
    // With created_ false and no child, the next CreateBrowser starts a new child and returns
    // false until that child reports its page.
    created_ = false;
    url_.clear();
    // Scripts still waiting get no result, as on a page that is gone.
    for (auto& [id, done] : std::exchange(waiting_, {})) done(QVariant());
}

}  // namespace velbrin
