#pragma once

#include <QString>
#include <exception>
#include <string>

namespace qs {

// The one exception type of the program. Its message is the text a person is shown,
// exactly as the window's error display or the command line prints it; its explanation, when
// there is one, is a second line in plain words saying what happened and where.
class Error : public std::exception
{
public:
    explicit Error(QString message, QString explanation = {});

    const QString &message() const noexcept { return m_message; }
    // "" when the message says it all.
    const QString &explanation() const noexcept { return m_explanation; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    QString m_explanation;
    std::string m_utf8;
};

// An error's text as people are shown it: a "." is appended when the text is not empty and
// its last character comes after "." (a letter or digit does; ".", ",", "!", ")" or a blank
// does not).
QString displayText(const QString &message);

} // namespace qs
