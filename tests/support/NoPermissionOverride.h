// Root reads every file whatever its permissions. For one scope, this drops
// the two capabilities that allow it (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH)
// from the calling thread's effective set, so that a file with mode 0000 is
// unreadable to the test as it is to a user; threads started meanwhile
// inherit it. The permitted set stays, and the scope's end raises them again.
// Without those capabilities (an ordinary user) it does nothing.
// A program run by the test regains them at exec; dropInChild, as a
// QProcess child process modifier, takes them out of its bounding set.
#pragma once

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

class NoPermissionOverride
{
public:
    NoPermissionOverride()
    {
        m_ok = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        EXPECT_TRUE(m_ok);
        if (!m_ok)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        __user_cap_header_struct header = m_header;
        EXPECT_EQ(::syscall(SYS_capset, &header, lowered), 0);
    }
    ~NoPermissionOverride()
    {
        if (m_ok)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    static void dropInChild()
    {
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }

    NoPermissionOverride(const NoPermissionOverride &) = delete;
    NoPermissionOverride &operator=(const NoPermissionOverride &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};
