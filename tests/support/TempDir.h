#pragma once

#include <QTemporaryDir>
#include <gtest/gtest.h>

// A fresh temporary folder per test, removed afterwards.
class TempDirTest : public testing::Test
{
protected:
    QTemporaryDir m_temp;
    QString tempPath(const QString &name = {}) const
    {
        return name.isEmpty() ? m_temp.path() : m_temp.filePath(name);
    }
};
