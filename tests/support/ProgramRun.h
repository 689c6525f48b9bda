#pragma once
// One run of a program of the project as a process: its input, its environment, its exit status and
// what it wrote.
#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace velbrin::testing {

struct ProgramRun {
    int exitCode = -1;  // -1: it crashed or was killed
    QString out, err;
};

inline ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& env, const QByteArray& input, int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        ADD_FAILURE() << program.toStdString() << ' ' << arguments.join(QLatin1Char(' ')).toStdString()
                      << " did not end in time";
        process.kill();
        process.waitForFinished(10000);
    }
    ProgramRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace velbrin::testing
