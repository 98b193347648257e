// A fixture for the online glue: a fresh scripted kit, the glue as at
// program start, a fixed host, and the network dvars the session reads.
#pragma once

#include "online/live_local.h"

#include "network/net_address.h"
#include "tests/support/error_capture.h"
#include "tests/support/live_fake_kit.h"
#include "tests/support/print_capture.h"
#include "universal/dvar.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

inline void LiveTest_FixedHost(LiveHostEntry *entry)
{
    entry->hasName = true;
    entry->resolved = true;
    entry->ipv4 = true;
    std::strcpy(entry->name, "arena.example");
    entry->aliasCount = 1;
    std::strcpy(entry->aliases[0], "arena");
    const uint8_t address[4] = {192, 168, 7, 20};
    std::memcpy(entry->firstAddress, address, 4);
}

class LiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        net_ip = Dvar_DeclareString("net_ip", "localhost", DVAR_FLAG_LATCHED, "Network IP Address");
        net_port = Dvar_DeclareInt("net_port", NET_DEFAULT_PORT, 0, 999999, DVAR_FLAG_LATCHED, "Network port");
        Dvar_AssignText(net_ip, "localhost");
        Dvar_AssignInt(net_port, NET_DEFAULT_PORT);
        kit_ = &FakeKit_Install();
        Live_ResetForTest();
        Live_SetHostLookup(LiveTest_FixedHost);
    }

    void TearDown() override
    {
        Live_SetHostLookup(nullptr);
        FakeKit_Uninstall();
        Live_ResetForTest();
        TestClock_Release();
    }

    // Starts the layer for an internet server and pumps it ready.
    void StartOnline()
    {
        Live_NetStart(true);
        ASSERT_TRUE(Live_WaitForNetStart(LIVE_NET_START_WAIT_MS));
        ASSERT_EQ(Live_NetStartState(), LIVE_NETSTART_ONLINE_READY);
    }

    FakeKit &kit() { return *kit_; }

    // The "developer" dvar, for the messages printed only while it is set.
    static void SetDeveloper(bool on)
    {
        const DvarRecord *developer = Dvar_Lookup("developer");
        ASSERT_NE(developer, nullptr);
        if (developer->type == DVAR_TYPE_BOOL)
            Dvar_AssignBool(developer, on);
        else
            Dvar_AssignInt(developer, on ? 1 : 0);
    }

    FakeKit *kit_ = nullptr;
};
