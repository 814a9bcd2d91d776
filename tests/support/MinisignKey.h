#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qs::test {

// A key pair made by the real `minisign` program in a folder of the test's, without a password
// (-W), and signatures made with it.
class MinisignKey
{
public:
    // Makes the pair as `<folder>/<name>.pub` and `<folder>/<name>.key`; valid() tells whether
    // minisign ran.
    MinisignKey(const QString &folder, const QString &name)
        : m_publicFile(QDir(folder).filePath(name + QStringLiteral(".pub"))),
          m_secretFile(QDir(folder).filePath(name + QStringLiteral(".key")))
    {
        m_valid = run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"),
                       QStringLiteral("-p"), m_publicFile, QStringLiteral("-s"), m_secretFile});
        QFile file(m_publicFile);
        if (m_valid && file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.readAll().split('\n');
            // The comment drops leading zeros; the id is 16 hex digits.
            m_keyId = QString::fromLatin1(lines.value(0).trimmed().split(' ').last())
                          .rightJustified(16, u'0');
            m_publicKey = QString::fromLatin1(lines.value(1).trimmed());
        }
        m_valid = m_valid && !m_publicKey.isEmpty();
    }

    bool valid() const { return m_valid; }
    // The base64 line of the .pub file, as CatalogueKey and --catalogue-key take it.
    const QString &publicKey() const { return m_publicKey; }
    // The key id of the .pub file's comment, as 16 hex digits.
    const QString &keyId() const { return m_keyId; }

    // Signs `file` into `file`.minisig (pre-hashed, or the legacy form) and returns the
    // signature file's bytes; "" when minisign failed.
    QByteArray sign(const QString &file, const QString &trustedComment, bool legacy = false) const
    {
        QStringList args{
            QStringLiteral("-S"), QStringLiteral("-s"), m_secretFile, QStringLiteral("-m"), file,
            QStringLiteral("-t"), trustedComment};
        if (legacy)
            args << QStringLiteral("-l");
        if (!run(args))
            return {};
        QFile signature(file + QStringLiteral(".minisig"));
        return signature.open(QIODevice::ReadOnly) ? signature.readAll() : QByteArray();
    }

    // Writes `bytes` to `file`, signs it and returns the signature file's bytes.
    QByteArray signBytes(const QString &file, const QByteArray &bytes,
                         const QString &trustedComment, bool legacy = false) const
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return {};
        out.close();
        return sign(file, trustedComment, legacy);
    }

private:
    static bool run(const QStringList &args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("minisign"), args);
        process.closeWriteChannel();
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QString m_publicFile;
    QString m_secretFile;
    QString m_publicKey;
    QString m_keyId;
    bool m_valid = false;
};

} // namespace qs::test
