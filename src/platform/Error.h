#pragma once

#include <QString>
#include <QVariant>

#include <exception>
#include <string>

namespace qs {

// The kinds of error that a front end tells apart by more than their text, each with its datum
// (Error::detail()).
enum class ErrorCode
{
    General,   // told by its text alone; no datum
    Request,   // a request that failed (http::RequestError): its http::Problem
    Signature, // a pinned key that does not vouch for a catalogue (SignatureError): why, as text
};

// The one exception type of the program. Its message is the text a person is shown,
// exactly as the window's error display or the command line prints it; its explanation, when
// there is one, is a second line in plain words saying what happened and where.
class Error : public std::exception
{
public:
    explicit Error(QString message, QString explanation = {});

    // What kind of error this is, and the datum that goes with its kind (an empty one for
    // ErrorCode::General), for a front end that decides by them and not by the text.
    ErrorCode code() const noexcept { return m_code; }
    const QVariant &detail() const noexcept { return m_detail; }

    const QString &message() const noexcept { return m_message; }
    // "" when the message says it all.
    const QString &explanation() const noexcept { return m_explanation; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

protected:
    Error(ErrorCode code, QVariant detail, QString message, QString explanation = {});

private:
    ErrorCode m_code = ErrorCode::General;
    QVariant m_detail;
    QString m_message;
    QString m_explanation;
    std::string m_utf8;
};

// An error's text as people are shown it: a "." is appended when the text is not empty and
// its last character comes after "." (a letter or digit does; ".", ",", "!", ")" or a blank
// does not).
QString displayText(const QString &message);

} // namespace qs
