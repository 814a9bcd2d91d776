#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qs::test {

// How a run of a program ended, with all it wrote.
struct Outcome
{
    int exitCode = -1; // -1 when the program crashed or did not end within a minute
    QString out;       // standard output as UTF-8 text
    QString err;
    QByteArray outBytes; // standard output as written
};

// Waits for a started program to end and collects what it wrote.
inline Outcome finish(QProcess &process)
{
    Outcome outcome;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = process.exitCode();
    outcome.outBytes = process.readAllStandardOutput();
    outcome.out = QString::fromUtf8(outcome.outBytes);
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// Runs `program` with `args` in `environment` to its end.
inline Outcome
runProgram(const QString &program, const QStringList &args,
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    return finish(process);
}

} // namespace qs::test
