#pragma once

#include <QByteArray>

#include <cstdlib>
#include <optional>
#include <string>

namespace qs::test {

// Sets (or, with nothing, removes) one environment variable for the life of the object and puts
// the old value back afterwards.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, std::optional<QByteArray> value) : m_name(name)
    {
        if (const char *old = std::getenv(name))
            m_old = QByteArray(old);
        if (value)
            ::setenv(name, value->constData(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->constData(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string m_name;
    std::optional<QByteArray> m_old;
};

} // namespace qs::test
