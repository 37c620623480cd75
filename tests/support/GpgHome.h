// A keyring directory of its own for every gpg that a test program starts,
// and the agent that gpg may start stopped at the end. Including this header
// registers it for the whole program.
#pragma once

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

class GpgHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_dir.emplace();
        ASSERT_TRUE(m_dir->isValid());
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("GNUPGHOME", QFile::encodeName(m_dir->path()));
    }
    void TearDown() override
    {
        QProcess::execute(QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
        m_dir.reset();
    }

private:
    std::optional<QTemporaryDir> m_dir;
};

inline ::testing::Environment *const TheGpgHome = ::testing::AddGlobalTestEnvironment(new GpgHome);
