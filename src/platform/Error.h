#pragma once

#include <QString>
#include <exception>
#include <string>

namespace qs {

// The one exception type of the program. Its message is the text a person is shown,
// exactly as the window's error display or the command line prints it.
class Error : public std::exception
{
public:
    explicit Error(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// An error's text as people are shown it: a "." is appended when the text is not empty and
// its last character comes after "." (a letter or digit does; ".", ",", "!", ")" or a blank
// does not).
QString displayText(const QString &message);

} // namespace qs
